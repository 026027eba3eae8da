// Pulldown: the read-only scan of the whole source before a pulldown is
// added or removed, and the picture headers read during the pass (their
// temporal_reference gives each picture's place in display order).
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/Checked.h"
#include "engine/Engine.h"
#include "engine/SyntaxVisitors.h"

namespace {

// What the scan keeps of each picture, by display position.
enum : uint8_t {
    // One byte of these bits for each display position. A zero byte means no picture has taken
    // that position yet, and the gap check after the scan relies on this.
    PicPresent = 1,
    PicTff = 2,
    PicRff = 4,
    PicProgressive = 8,
};

// The picture header during the pass: copied, temporal_reference noted.
struct TPictureHeaderEdit : TKeepFields {
    uint16_t TemporalReference = 0;
    uint32_t Type = 0;
    // Observes selects at compile time the members Seen is told of: temporal_reference and
    // picture_coding_type. The other fields only pass through.
    template <auto M>
    static constexpr bool Observes =
        Is<M, &TPictureHeader::TemporalReference> || Is<M, &TPictureHeader::PictureCodingType>;
    template <auto M>
    void Seen(uint32_t Old)
    {
        // Old is the value read from the source, and it is kept as it stands.
        if constexpr (Is<M, &TPictureHeader::TemporalReference>)
            TemporalReference = static_cast<uint16_t>(Old);
        else if constexpr (Is<M, &TPictureHeader::PictureCodingType>)
            Type = Old;
    }
};

std::string Nth(int64_t N) { return std::to_string(N); }

// The fields per display frame from frame From on, as text (at most Count).
std::string FieldCounts(const std::vector<uint8_t> &Fields, size_t From, size_t Count)
{
    // With Fields {2,3,2,3,2}, From 1 and Count 3, this gives "3 2 3 ...". The trailing "..." is
    // added only when frames remain past From + Count.
    std::string S;
    for (size_t K = From; K < Fields.size() && K < From + Count; ++K)
        S += (S.empty() ? "" : " ") + std::to_string(Fields[K]);
    return S + (Fields.size() > From + Count ? " ..." : "");
}

// "23.976", "23.976 and 25", "24, 25 and 29.97": the rates of codes.
std::string RatesText(const std::vector<uint8_t> &Codes, const char *Last)
{
    // Last goes only before the final rate. Codes {1,3} with " and " give "23.976 and 25", and a
    // single code gives its rate alone.
    std::string S;
    for (size_t I = 0; I < Codes.size(); ++I)
        S += (I == 0 ? "" : I + 1 == Codes.size() ? Last : ", ") + RateText(RateOf(Codes[I]));
    return S;
}

// Why the fields per display frame, shown at Display, fit no single coded
// rate (nothing when they do).
std::string Unfit(const TCadenceFit &Fit, const std::vector<uint8_t> &Fields, const TRate &Display)
{
    const std::string At = RateText(Display) + " frames/s";
    // A Fits result breaks out to the empty string at the end, so a caller treats empty as no
    // problem.
    switch (Fit.Kind) {
    case TCadenceFit::Fits: break;
    case TCadenceFit::NoRepeat: return "no picture repeats a field: there is no pulldown to remove";
    case TCadenceFit::Several:
        return "the repeated fields fit the cadences of " + RatesText(Fit.Codes, " and ") + " frames/s at " + At +
               " alike over its " + Nth(static_cast<int64_t>(Fields.size())) +
               " display frames: too few to tell its coded rate";
    case TCadenceFit::Breaks: {
        // The window starts 8 frames before the break (clamped at 0) and shows up to 16 counts, so
        // the break sits in its middle. BreakFrame 20 shows frames 12 to 27.
        const size_t From = Fit.BreakFrame > 8 ? static_cast<size_t>(Fit.BreakFrame - 8) : 0;
        return "the repeated fields follow the cadence of no coded rate at " + At + ": that of " +
               RateText(RateOf(Fit.BreakCode)) + " frames/s breaks at display frame " + Nth(Fit.BreakFrame) +
               " (fields per display frame from " + Nth(static_cast<int64_t>(From)) + ": " +
               FieldCounts(Fields, From, 16) + ")";
    }
    case TCadenceFit::Regular: {
        char Rate[32];
        // The implied rate is printed with one decimal, for example 26.7.
        std::snprintf(Rate, sizeof Rate, "%.1f", Fit.Implied);
        return std::string("no coded rate gives ") + Rate + " frames/s (the repeated fields follow a regular " +
               "cadence at " + At + ": fields per display frame " + FieldCounts(Fields, 0, 16) + ")";
    }
    case TCadenceFit::Irregular:
        return "the repeated fields follow no regular cadence at " + At +
               " (fields per display frame: " + FieldCounts(Fields, 0, 16) + ")";
    }
    return std::string();
}

} // namespace

// Writes the held prefix and the picture start code, then copies the header. The picture's
// temporal_reference is kept for the rewriters and counted in the GOP, and copying goes on to the
// next start code.
void TEngine::RewritePictureHeader()
{
    WriteStartCode(PictureStartCode);
    FWindowCount = 0; // the held prefix has just been written
    TPictureHeaderEdit Edit;
    RewriteFields(*FReader, *FWriter, Edit, [](auto &S) { PictureHeaderSyntax(S); });
    FTemporalRef = Edit.TemporalReference;
    ++FGopPictures;
    CopyToStartCode();
}

std::string TEngine::CheckPulldownSource(const std::string &SrcName, TPassSettings &Set)
{
    // With no pulldown change the source is not opened at all.
    if (Set.Pulldown == TPulldownMode::None)
        return std::string();
    // A source that can't be opened is the pass's to report.
    if (OpenSource(SrcName) != 0) {
        FreeReader();
        // Clears the code the failed open left, so this check ends with no result of its own.
        FErrorCode = 0;
        return std::string();
    }
    TRBuff &R = *FReader;
    const bool Add = Set.Pulldown == TPulldownMode::Add;
    // The index is the GOP's display base plus temporal_reference, so pictures land in display
    // order whatever their coded order.
    std::vector<uint8_t> Frames; // by display position
    // Base is the pictures of earlier GOPs and InGop those of the current GOP. Coded counts all
    // pictures so far, so a message's picture number starts at 1.
    int64_t Base = 0, InGop = 0, Coded = 0, Sequences = 0;
    uint16_t Tr = 0;
    bool PictureOpen = false; // a picture header without its coding extension yet
    bool ProgressiveSequence = false;
    // The frame_rate_code of the latest sequence header, combined with the extension that follows
    // it.
    uint8_t SeqCode = 0;
    TRate FirstRate;
    std::string Problem;

    // Only the first problem is kept, and the read loop stops on its next turn once one is set.
    const auto Fail = [&Problem](const std::string &Text) {
        if (Problem.empty())
            Problem = Text;
    };
    try {
        SkipToStartCode();
        while (Problem.empty()) {
            const uint8_t Code = R.ReadByte();
            if (Code == PictureStartCode) {
                // A second picture header arrives while the previous picture still lacks its
                // coding extension.
                if (PictureOpen)
                    Fail("picture " + Nth(Coded) + " has no picture coding extension (an MPEG-1 picture)");
                TPictureHeader H;
                TFieldReader<TPictureHeader, &TPictureHeader::PictureCodingType> Reader(R, H);
                PictureHeaderSyntax(Reader);
                Tr = H.TemporalReference;
                ++Coded;
                ++InGop;
                PictureOpen = true;
            } else if (Code == GroupStartCode) {
                // temporal_reference restarts in each GOP, so the base moves past the previous
                // GOP's pictures. After a GOP of 12 pictures, temporal_reference 0 lands at
                // position 12.
                Base += InGop;
                InGop = 0;
            } else if (Code == SequenceHeaderCode) {
                TFilm Seq;
                TFieldReader<TFilm, &TFilm::FrameRateCode> Reader(R, Seq);
                SequenceHeaderSyntax(Reader);
                SeqCode = Seq.FrameRateCode;
                ++Sequences;
            } else if (Code == ExtensionStartCode) {
                // The 4-bit extension_start_code_identifier follows the start code.
                const uint32_t Id = R.ReadBits(4);
                if (Id == SequenceExtensionId) {
                    TFilm Ext;
                    TFieldReader<TFilm, &TFilm::FrameRateExtD> Reader(R, Ext);
                    SequenceExtensionSyntax(Reader);
                    ProgressiveSequence = Ext.ProgressiveSequence == 1;
                    const TRate Rate = RateOf(SeqCode, Ext.FrameRateExtN, Ext.FrameRateExtD);
                    // The first sequence's rate is the reference that removal compares every later
                    // sequence against.
                    if (Sequences == 1)
                        FirstRate = Rate;
                    // Adding needs every sequence coded at the rate to be pulled down. Removing
                    // needs every sequence displayed at the first's rate, since one cadence must
                    // cover them all.
                    if (Add && !(Rate == Set.PulldownFrom))
                        Fail("sequence " + Nth(Sequences) + " is coded at " + RateText(Rate) + " frames/s, not " +
                             RateText(Set.PulldownFrom));
                    else if (!Add && !(Rate == FirstRate))
                        Fail("sequence " + Nth(Sequences) + " displays at " + RateText(Rate) +
                             " frames/s, the first at " + RateText(FirstRate) + ": no single cadence");
                } else if (Id == PictureCodingExtensionId && PictureOpen) {
                    PictureOpen = false;
                    TFilm Pce;
                    TFieldReader<TFilm, &TFilm::ProgressiveFrame> Reader(R, Pce);
                    PictureCodingExtensionSyntax(Reader);
                    const std::string Picture = "picture " + Nth(Coded) + " (in coded order)";
                    // picture_structure 3 is a frame picture; 1 and 2 are field pictures.
                    if (Pce.PicStructure != 3)
                        Fail(Picture + " is a field picture: a pulldown repeats fields of frame pictures only");
                    else if (Add && Pce.ProgressiveFrame != 1)
                        Fail(Picture + " is not a progressive frame (progressive_frame 0): its fields can't be repeated");
                    else if (Add && Pce.RepeatFirstField != 0)
                        Fail(Picture + " repeats a field already (repeat_first_field 1): remove that pulldown first");
                    else if (!Add && ProgressiveSequence && Pce.RepeatFirstField != 0)
                        Fail(Picture + " repeats whole frames (repeat_first_field 1 in a progressive sequence), "
                                       "not fields");
                    // The picture is still placed after a failed check, but the loop ends before
                    // reading more.
                    const int64_t K = Base + Tr;
                    // Growing with zero bytes leaves skipped positions without PicPresent, so the
                    // gap check below finds them.
                    if (static_cast<size_t>(K) >= Frames.size())
                        Frames.resize(static_cast<size_t>(K) + 1, 0);
                    uint8_t &F = Frames[static_cast<size_t>(K)];
                    if (F & PicPresent)
                        Fail(Picture + " has the display position of another one (temporal_reference " + Nth(Tr) +
                             ")");
                    F = static_cast<uint8_t>(PicPresent | (Pce.TopFieldFirst ? PicTff : 0) |
                                             (Pce.RepeatFirstField ? PicRff : 0) |
                                             (Pce.ProgressiveFrame ? PicProgressive : 0));
                }
            }
            SkipToStartCode();
        }
    } catch (const EAbort &) {
        // the end of the source
    } catch (const ERangeError &) {
        Fail("a header can't be read");
    }
    // A read failure is left for the pass to report. It is checked before Problem, so it wins over
    // any problem found before it.
    const bool ReadFailed = R.FReadFailed;
    FreeReader();
    if (ReadFailed)
        return std::string(); // the pass reports it
    if (!Problem.empty())
        return Problem;
    // The source ended right after a picture header with no coding extension.
    if (PictureOpen)
        return "picture " + Nth(Coded) + " has no picture coding extension (an MPEG-1 picture)";
    for (size_t K = 0; K < Frames.size(); ++K)
        if (!(Frames[K] & PicPresent))
            return "no picture has display position " + Nth(static_cast<int64_t>(K)) +
                   " (the temporal references leave a gap)";
    // A source with no pictures gives nothing to check.
    if (Frames.empty())
        return std::string();
    std::vector<uint8_t> Fields(Frames.size());
    // Example: adding 23.976 to 29.97 gives fields 2 3 2 3. FitCadence at 29.97 must name 23.976
    // as the only fitting code, or removal could not tell the rate.
    if (Add) {
        // What the removal will read of the cadence written: it must give
        // the coded rate back.
        for (size_t K = 0; K < Frames.size(); ++K)
            Fields[K] = static_cast<uint8_t>(Set.Cadence.Fields(static_cast<int64_t>(K)));
        const TRate To = RateOf(Set.Dst.FrameRateCode);
        const TCadenceFit Fit = FitCadence(Fields, To);
        if (Fit.Kind == TCadenceFit::Fits && RateOf(Fit.Code) == Set.PulldownFrom)
            return std::string();
        const std::string Shown = Nth(static_cast<int64_t>(Frames.size())) + " display frames";
        if (Fit.Kind == TCadenceFit::NoRepeat) {
            // Walks on past the source's last display frame until the cadence gives a 3-field
            // frame, to say where the first repeat would fall.
            int64_t First = static_cast<int64_t>(Frames.size());
            while (Set.Cadence.Fields(First) != 3)
                ++First;
            return "the cadence repeats no field in the " + Shown + " of this source (the first at display frame " +
                   Nth(First) + "): --pulldown remove could not take it back";
        }
        std::vector<uint8_t> Others = Fit.Codes;
        // The rate being added is dropped from the codes, so the message names only the rates the
        // cadence is confused with.
        std::erase_if(Others, [&Set](uint8_t Code) { return RateOf(Code) == Set.PulldownFrom; });
        return "over the " + Shown + " of this source the cadence can't be told from that of " +
               RatesText(Others, " or ") + " frames/s: --pulldown remove could not take it back";
    }

    // Removal: the fields must alternate without a break, and their counts
    // follow the cadence of one coded rate, from any phase.
    bool AllProgressive = true;
    int64_t FieldSum = 0;
    const bool Tff0 = (Frames[0] & PicTff) != 0;
    for (size_t K = 0; K < Frames.size(); ++K) {
        const uint8_t F = Frames[K];
        // Frame K must start on the field parity the fields before it give. With Tff0 set and
        // frame 0 lasting 3 fields, frame 1 must be bottom field first.
        const bool Expected = (FieldSum % 2 == 0) == Tff0;
        if (((F & PicTff) != 0) != Expected)
            return "display frame " + Nth(static_cast<int64_t>(K)) +
                   " breaks the alternation of top and bottom fields (top_field_first): no regular cadence";
        // A repeated first field makes a frame last 3 fields, otherwise 2.
        Fields[K] = (F & PicRff) ? 3 : 2;
        FieldSum += Fields[K];
        AllProgressive = AllProgressive && (F & PicProgressive);
    }
    // The counts are fitted at the display rate of the first sequence, which every sequence was
    // checked to share.
    const TCadenceFit Fit = FitCadence(Fields, FirstRate);
    if (Fit.Kind != TCadenceFit::Fits)
        return Unfit(Fit, Fields, FirstRate);
    // The coded rate, progressive_sequence and top_field_first of a
    // progressive source, time codes in coded frames.
    const uint8_t Code = Fit.Code;
    TFilm &Dst = Set.Dst;
    Dst.FrameRateCode = Code;
    // The rate and extension flags are set only where the source differs. The extension is always
    // cleared, since a code from FitCadence stands alone.
    Set.ChangeFrameRate = Code != FSrcFilm.FrameRateCode;
    Dst.FrameRateExtN = 0;
    Dst.FrameRateExtD = 0;
    Set.ChangeFrameRateExt = FSrcFilm.FrameRateExtN != 0 || FSrcFilm.FrameRateExtD != 0;
    // Where every frame is progressive, the output becomes a progressive sequence with
    // top_field_first 0. Otherwise the first frame's field order is kept.
    if (AllProgressive) {
        Dst.ProgressiveSequence = 1;
        Set.ChangeProgSeq = FSrcFilm.ProgressiveSequence != 1;
        Set.PulldownTff = 0;
    } else {
        Set.PulldownTff = Tff0 ? 1 : 0;
    }
    // Time codes count coded frames. Code 1 (23.976) gives nominal 24 without drop-frame, and code
    // 4 (29.97) gives 30 with drop-frame unless NoDropFrame is set.
    Set.TimeCodeNominal = NominalRate(RateOf(Code));
    Set.TimeCodeDrop = DropFrameRate(RateOf(Code)) && !Set.NoDropFrame;
    return std::string();
}
