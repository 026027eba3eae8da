// Soft pulldown, time codes in displayed frames, any frame rate through
// frame_rate_extension and the values of the sequence display extension,
// written by quodlify-cli and read back by ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Trace.h"

namespace {

// Runs the binary whose path QUODLIFY_CLI holds, with Args after it. Callers read Status, Out and
// Err of the result as the exit status, standard output and standard error.
TProcessRun RunCli(const std::vector<std::string> &Args)
{
    std::vector<std::string> Argv{QUODLIFY_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunProcess(Argv);
}

// True when stat finds the path. The refusals use it to show that no output file was left behind.
bool Exists(const std::string &Name)
{
    struct stat St;
    return ::stat(Name.c_str(), &St) == 0;
}

// Writes Source into Dst with Args; the write must succeed.
void Write(const std::string &Source, const std::string &Dst, std::vector<std::string> Args)
{
    // The fixed "-q" and "-y" go before Args, so callers pass only the options under test.
    std::vector<std::string> All{"write", Source, Dst, "-q", "-y"};
    All.insert(All.end(), Args.begin(), Args.end());
    // In a void helper the ASSERT ends only the helper, with the CLI's stderr as the failure
    // message.
    const TProcessRun R = RunCli(All);
    ASSERT_EQ(R.Status, 0) << R.Err;
}

// The same options in place on a copy of Source: equals Expected.
void ExpectInPlaceEquals(const TTempDir &Tmp, const std::string &Source, std::vector<std::string> Args,
                         const std::string &Expected)
{
    // Source itself is never written, only its copy. Every call writes the same name, inplace.m2v.
    const std::string Copy = Tmp.File("inplace.m2v");
    WriteFileBytes(Copy, ReadFileBytes(Source));
    // The in-place run names only one file. Args are the options Expected was written with, so
    // writing in place and writing to a new file must agree byte for byte.
    std::vector<std::string> All{"write", Copy, "--in-place", "-q"};
    All.insert(All.end(), Args.begin(), Args.end());
    const TProcessRun R = RunCli(All);
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadFileBytes(Copy) == ReadFileBytes(Expected));
}

// One picture in display order, as the trace shows it.
struct TShown {
    // Tff and Rff stay -1 when no picture coding extension gave them, and Type stays 0 when no
    // picture_coding_type was read. A display slot that no picture filled keeps these values.
    int64_t Tff = -1, Rff = -1, Type = 0;
};

// The pictures in display order: the GOPs before a picture's GOP plus its
// temporal_reference; also how many GOPs were closed and open.
std::vector<TShown> DisplayOrder(const TTrace &T, int &Closed, int &Open)
{
    // Base counts the pictures of all earlier GOPs and InGop those of the current one, so a
    // picture's slot is Base plus its temporal_reference. For example, after a GOP of 12 pictures,
    // a picture with temporal_reference 1 lands at slot 13.
    std::vector<TShown> Shown;
    int64_t Base = 0, InGop = 0, Index = 0, Type = 0;
    Closed = Open = 0;
    for (const TTraceRecord &R : T.Records) {
        // Each GOP header has one closed_gop field, so that record marks the start of a GOP. With
        // no GOP headers Base stays 0, and temporal_reference alone gives the slot.
        if (R.HeaderName == "Group of Pictures Header" && R.Field == "closed_gop") {
            Base += InGop;
            InGop = 0;
            // The conditional yields Closed or Open as an lvalue and increments whichever matches
            // the flag.
            ++(R.Value ? Closed : Open);
        } else if (R.HeaderName == "Picture Header" && R.Field == "temporal_reference") {
            // Index stays set until the next temporal_reference, so the later fields of this
            // picture's header and coding extension land in the same slot. This relies on the
            // trace listing records in stream order.
            Index = Base + R.Value;
            ++InGop;
            // Coded order runs ahead of display order, since a reference picture is coded before
            // the B pictures shown ahead of it. The vector grows to the largest slot seen and
            // never shrinks.
            if (static_cast<size_t>(Index) >= Shown.size())
                Shown.resize(static_cast<size_t>(Index) + 1);
        } else if (R.HeaderName == "Picture Header" && R.Field == "picture_coding_type") {
            Type = R.Value;
            // Type 3 is a B picture in H.262's picture_coding_type; the cadence test counts these.
            Shown[static_cast<size_t>(Index)].Type = Type;
        } else if (R.HeaderName == "Picture Coding Extension" && R.Field == "top_field_first") {
            Shown[static_cast<size_t>(Index)].Tff = R.Value;
        } else if (R.HeaderName == "Picture Coding Extension" && R.Field == "repeat_first_field") {
            Shown[static_cast<size_t>(Index)].Rff = R.Value;
        }
    }
    return Shown;
}

// ffprobe's frame durations in seconds, in output order.
std::vector<double> FrameDurations(const std::string &File)
{
    // With -of csv=p=0, ffprobe prints one bare value per decoded frame with no section name, so
    // each line is one duration in seconds.
    const TProcessRun R = RunProcess({"ffprobe", "-v", "error", "-show_entries", "frame=pkt_duration_time", "-of",
                                      "csv=p=0", File});
    // EXPECT rather than ASSERT lets the function still return what it parsed.
    EXPECT_EQ(R.Status, 0) << R.Err;
    std::vector<double> D;
    std::istringstream In(R.Out);
    // Lines that are empty or start with a comma hold no duration and are skipped. The vector can
    // then be shorter than the frame count, which the caller's size check catches.
    for (std::string L; std::getline(In, L);)
        if (!L.empty() && L[0] != ',')
            D.push_back(std::stod(L));
    return D;
}

double Sum(const std::vector<double> &V)
{
    double S = 0;
    for (double X : V)
        S += X;
    return S;
}

// The pairs, each on a progressive stream coded at FROM.
struct TPair {
    // File names the test data, Pair is the FROM:TO argument to --pulldown, From and To are the
    // two rates as numerator and denominator, and ToCode is the frame_rate_code expected in every
    // sequence header after the pulldown.
    const char *File;
    const char *Pair;
    int64_t FromNum, FromDen, ToNum, ToDen;
    int ToCode;
};

const TPair Pairs[] = {
    {"film_2398.m2v", "23.976:29.97", 24000, 1001, 30000, 1001, 4}, // ffmpeg: closed, then open GOPs
    {"film_24p.m2v", "23.976:29.97", 24000, 1001, 30000, 1001, 4},  // mpeg2enc: one sequence header
    {"film_24.m2v", "24:30", 24, 1, 30, 1, 5},
    {"prog_gopseq.m2v", "25:29.97", 25, 1, 30000, 1001, 4},
    {"film_24.m2v", "24:25", 24, 1, 25, 1, 3},
};

// floor(K x 2 x TO / FROM)
int64_t FieldsBefore(const TPair &P, int64_t K)
{
    // The integer division floors, since every term is positive. For 23.976:29.97 the ratio
    // TO/FROM is 1.25, so K = 1, 2, 3, 4 give 2, 5, 7, 10 fields, and the display frames show 2,
    // 3, 2, 3. For 24:25, K = 12 gives 600/24 = 25, so one frame in 12 shows an extra field.
    return K * 2 * P.ToNum * P.FromDen / (P.ToDen * P.FromNum);
}

} // namespace

// The flags in display order over several GOPs follow the formula; the
// rate, progressive_sequence and the displayed duration are as ffmpeg and
// ffprobe read them.
TEST(CliPulldown, CadenceInDisplayOrderFollowsTheFormula)
{
    TTempDir Tmp;
    for (const TPair &P : Pairs) {
        SCOPED_TRACE(std::string(P.File) + " " + P.Pair);
        const std::string Src = DataFile(P.File);
        const std::string Dst = Tmp.File("pulldown.m2v");
        Write(Src, Dst, {"--pulldown", P.Pair});
        const TTrace T = TraceHeaders(Dst, false);
        ASSERT_TRUE(T.Ok()) << T.Errors;
        int Closed = 0, Open = 0;
        const std::vector<TShown> Shown = DisplayOrder(T, Closed, Open);
        // At least two GOPs are needed so that the cadence is also checked across a GOP boundary,
        // where Base carries the display count on.
        EXPECT_GE(Closed + Open, 2);
        int64_t Fields = 0, BPictures = 0;
        for (size_t K = 0; K < Shown.size(); ++K) {
            // The fields frame K shows are the difference of two floors. With TO/FROM between 1
            // and 1.5 that difference is 2 or 3, so a 3 means repeat_first_field 1.
            const int64_t Expected = FieldsBefore(P, static_cast<int64_t>(K) + 1) - FieldsBefore(P, K);
            ASSERT_EQ(Shown[K].Rff, Expected == 3 ? 1 : 0) << "display frame " << K;
            // Fields alternate top and bottom over the whole display, so a frame starts on top
            // when an even number of fields went before. For example, frames showing 2, 3, 2
            // fields start top, top, bottom, because the three-field frame ends on a top field.
            ASSERT_EQ(Shown[K].Tff, Fields % 2 == 0 ? 1 : 0) << "display frame " << K;
            Fields += 2 + Shown[K].Rff;
            BPictures += Shown[K].Type == 3;
        }
        // The fields summed over all frames must equal the formula's total; for example, 48 frames
        // at 23.976:29.97 give 120 fields.
        EXPECT_EQ(Fields, FieldsBefore(P, static_cast<int64_t>(Shown.size())));
        // B pictures make coded order differ from display order, so the checks above ran on
        // reordered pictures.
        EXPECT_GT(BPictures, 0);
        for (int64_t Code : AllValues(T, "Sequence Header", "frame_rate_code"))
            EXPECT_EQ(Code, P.ToCode);
        // repeat_first_field repeats a field only when progressive_sequence is 0. With 1 it
        // repeats whole frames, which the refusal test below relies on.
        for (int64_t Ps : AllValues(T, "Sequence Extension", "progressive_sequence"))
            EXPECT_EQ(Ps, 0);
        EXPECT_TRUE(DecodesCleanly(Dst));

        // ffprobe: a frame of two fields lasts 1/TO, the whole the source's time.
        const std::vector<double> Durations = FrameDurations(Dst);
        ASSERT_EQ(Durations.size(), Shown.size());
        // A frame of two fields at TO lasts ToDen/ToNum seconds, about 0.03337 s at 29.97. Frames
        // with a repeated field last 1.5 times that, so they are left out of the per-frame check.
        const double Frame = static_cast<double>(P.ToDen) / static_cast<double>(P.ToNum);
        for (size_t K = 0; K < Shown.size(); ++K) {
            if (Shown[K].Rff == 0) {
                EXPECT_NEAR(Durations[K], Frame, 1e-5) << K;
            }
        }
        const double SourceFrame = static_cast<double>(P.FromDen) / static_cast<double>(P.FromNum);
        // The total must match the source's within one source frame. For example, 48 frames at
        // 24000/1001 and 60 frame times at 30000/1001 (24 two-field frames plus 24 three-field
        // ones) both come to about 2.002 s.
        EXPECT_NEAR(Sum(Durations), Sum(FrameDurations(Src)), SourceFrame);
    }
}

// Adding then removing returns the source byte for byte; both also in place.
TEST(CliPulldown, RoundTripReturnsTheSource)
{
    TTempDir Tmp;
    for (const TPair &P : Pairs) {
        SCOPED_TRACE(std::string(P.File) + " " + P.Pair);
        const std::string Src = DataFile(P.File);
        const std::string Added = Tmp.File("added.m2v"), Removed = Tmp.File("removed.m2v");
        Write(Src, Added, {"--pulldown", P.Pair});
        Write(Added, Removed, {"--pulldown", "remove"});
        // Byte equality with Src means the removal restored every flag the addition changed, not
        // only the cadence.
        EXPECT_TRUE(ReadFileBytes(Removed) == ReadFileBytes(Src));
        // Both in-place directions are compared with the files just written, so in-place and
        // new-file writes must produce the same bytes.
        ExpectInPlaceEquals(Tmp, Src, {"--pulldown", P.Pair}, Added);
        ExpectInPlaceEquals(Tmp, Added, {"--pulldown", "remove"}, Src);
    }
    // mpeg2enc's own 2:3 pulldown comes out as 23.976 progressive film.
    const std::string Removed = Tmp.File("film.m2v");
    Write(DataFile("film_pulldown.m2v"), Removed, {"--pulldown", "remove"});
    const TTrace T = TraceHeaders(Removed, false);
    // frame_rate_code 1 is 24000/1001 in H.262. After removal every picture must have both flags 0
    // in a progressive sequence.
    EXPECT_EQ(First(T, "frame_rate_code"), 1);
    EXPECT_EQ(First(T, "progressive_sequence"), 1);
    for (int64_t V : AllValues(T, "repeat_first_field"))
        EXPECT_EQ(V, 0);
    for (int64_t V : AllValues(T, "top_field_first"))
        EXPECT_EQ(V, 0);
}

// Sources that don't fit are refused with one line, and nothing is written.
TEST(CliPulldown, UnfitSourcesAreRefused)
{
    TTempDir Tmp;
    const std::string Added = Tmp.File("added.m2v");
    // Added is a valid 2:3 pulldown; the next three files each break it in a different way.
    Write(DataFile("film_2398.m2v"), Added, {"--pulldown", "23.976:29.97"});
    // The fields no longer alternate.
    const std::string Broken = Tmp.File("broken.m2v");
    // The removal reports the first display frame whose top_field_first does not continue the
    // alternation. Here that is frame 2, right after the three-field frame 1.
    Write(Added, Broken, {"--top-field-first", "0"});
    // Repeated frames of a progressive sequence are no pulldown.
    const std::string Frames = Tmp.File("frames.m2v");
    Write(Added, Frames, {"--progressive-sequence", "1"});
    // Two cadences one after the other: 2:3, then 25 shown at 29.97.
    const std::string Other = Tmp.File("other.m2v");
    // Other repeats fields at the 25:29.97 cadence. Appending its bytes to Added gives one stream
    // whose cadence changes partway through.
    Write(DataFile("prog_gopseq.m2v"), Other, {"--pulldown", "25:29.97"});
    std::vector<uint8_t> Mixed = ReadFileBytes(Added);
    const std::vector<uint8_t> Tail = ReadFileBytes(Other);
    Mixed.insert(Mixed.end(), Tail.begin(), Tail.end());
    const std::string Irregular = Tmp.File("irregular.m2v");
    // Added holds the 48 display frames of film_2398.m2v, so Other starts at display frame 48. 2:3
    // wants 3 fields at odd frames, but 25:29.97 gives floor(120000/25025) = 4 fields before
    // Other's third frame, so both 48 and 49 show 2 and the break falls at 49.
    WriteFileBytes(Irregular, Mixed);

    // Status 1 marks findings about the source's content. Status 2 marks a FROM:TO refused on its
    // values alone.
    const struct {
        std::string Source;
        const char *Pulldown;
        int Status;
        std::string Message;
    } Cases[] = {
        {Broken, "remove", 1,
         "--pulldown remove: display frame 2 breaks the alternation of top and bottom fields (top_field_first): "
         "no regular cadence; nothing written\n"},
        {Irregular, "remove", 1,
         "--pulldown remove: the repeated fields follow the cadence of no coded rate at 29.97 frames/s: that of "
         "23.976 frames/s breaks at display frame 49 (fields per display frame from 41: 3 2 3 2 3 2 3 2 2 3 2 2 3 2 "
         "3 2 ...); nothing written\n"},
        {Frames, "remove", 1,
         "--pulldown remove: picture 2 (in coded order) repeats whole frames (repeat_first_field 1 in a "
         "progressive sequence), not fields; nothing written\n"},
        {DataFile("no_gop.m2v"), "25:29.97", 1,
         "--pulldown 25:29.97: picture 13 (in coded order) has the display position of another one "
         "(temporal_reference 2); nothing written\n"},
        {DataFile("film_2398.m2v"), "remove", 1,
         "--pulldown remove: no picture repeats a field: there is no pulldown to remove; nothing written\n"},
        {DataFile("fields_tff.m2v"), "remove", 1,
         "--pulldown remove: picture 1 (in coded order) is a field picture: a pulldown repeats fields of frame "
         "pictures only; nothing written\n"},
        {DataFile("ilace_tff.m2v"), "25:29.97", 1,
         "--pulldown 25:29.97: picture 1 (in coded order) is not a progressive frame (progressive_frame 0): its "
         "fields can't be repeated; nothing written\n"},
        {Added, "29.97:60", 2,
         "--pulldown 29.97:60: a frame can only be shown for 2 or 3 fields: TO must be above FROM and at most 1.5 "
         "x FROM\n"},
        // The source doesn't fit: status 1 as for the scan's findings.
        {DataFile("film_2398.m2v"), "25:29.97", 1,
         "--pulldown 25:29.97: the source is coded at 23.976 frames/s, not 25; nothing written\n"},
        {Added, "23.976:29.97", 1,
         "--pulldown 23.976:29.97: the source is coded at 29.97 frames/s, not 23.976; nothing written\n"},
        // A pulldown that the removal would not take back to FROM is not added.
        {DataFile("film_2398.m2v"), "23.976:24", 1,
         "--pulldown 23.976:24: the cadence repeats no field in the 48 display frames of this source (the first "
         "at display frame 499): --pulldown remove could not take it back; nothing written\n"},
        {DataFile("film_24.m2v"), "24:29.97", 2,
         "--pulldown 24:29.97: --pulldown remove takes a pulldown at 29.97 frames/s back to 23.976 or 25 frames/s, "
         "so it could not take this one back\n"},
        {DataFile("film_2398.m2v"), "23.976:30", 2,
         "--pulldown 23.976:30: --pulldown remove takes a pulldown at 30 frames/s back to 24, 25 or 29.97 "
         "frames/s, so it could not take this one back\n"},
        {DataFile("film_2398.m2v"), "24-30", 2,
         "--pulldown 24-30: give FROM:TO (each one of 23.976|24|25|29.97|30|50|59.94|60) or remove\n"},
    };
    // For 23.976:24 the fields before frame K are floor(K x 2.002), so frame 499 is the first to
    // show 3 (1001 minus 998). A 48-frame source never reaches it, so status is 1, as for the
    // other findings about the source.
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Source + " " + C.Pulldown);
        const std::string Dst = Tmp.File("refused.m2v");
        // Every case uses the same destination. Since no case may write, none finds a file left by
        // another.
        const TProcessRun R = RunCli({"write", C.Source, Dst, "-y", "--pulldown", C.Pulldown});
        EXPECT_EQ(R.Status, C.Status);
        EXPECT_EQ(R.Err, C.Message);
        EXPECT_FALSE(Exists(Dst));
    }
    // A source that already repeats fields is refused too.
    const TProcessRun R = RunCli({"write", Added, Tmp.File("twice.m2v"), "--pulldown", "29.97:30"});
    EXPECT_EQ(R.Status, 1);
    // The message names the first picture in coded order that has repeat_first_field 1.
    EXPECT_EQ(R.Err, "--pulldown 29.97:30: picture 2 (in coded order) repeats a field already (repeat_first_field "
                     "1): remove that pulldown first; nothing written\n");
}

// A GOP cut out of a 2:3 pulldown (7 frames of 18 fields: the parity stays)
// breaks the cadence of 23.976; the removal is refused where the fields
// per display frame, read from the trace, break 2:3, and not written at
// another rate.
TEST(CliPulldown, AnEditedCadenceIsRefusedWhereItBreaks)
{
    TTempDir Tmp;
    const std::string Added = Tmp.File("added.m2v");
    Write(DataFile("film_2398_gop7.m2v"), Added, {"--pulldown", "23.976:29.97"});
    const std::vector<uint8_t> Bytes = ReadFileBytes(Added);
    // 00 00 01 B3 is H.262's sequence_header_code.
    const std::vector<uint8_t> Seq = {0x00, 0x00, 0x01, 0xB3};
    std::vector<size_t> Sequences;
    // Each search starts one byte past the previous match, collecting the offset of every sequence
    // header.
    for (auto It = Bytes.begin(); (It = std::search(It, Bytes.end(), Seq.begin(), Seq.end())) != Bytes.end(); ++It)
        Sequences.push_back(static_cast<size_t>(It - Bytes.begin()));
    ASSERT_EQ(Sequences.size(), 4u); // a sequence header before each GOP of 7 pictures
    // This keeps the bytes before the second header and from the third onward. The second GOP and
    // its sequence header are cut, leaving three GOPs of 7, the 21 pictures asserted below.
    std::vector<uint8_t> Edited(Bytes.begin(), Bytes.begin() + static_cast<long>(Sequences[1]));
    Edited.insert(Edited.end(), Bytes.begin() + static_cast<long>(Sequences[2]), Bytes.end());
    const std::string Cut = Tmp.File("cut.m2v");
    WriteFileBytes(Cut, Edited);

    // The oracle: the fields per display frame as ffmpeg reads them, and the
    // first frame whose count differs from 2:3 in either phase's longer run.
    int Closed = 0, Open = 0;
    const std::vector<TShown> Shown = DisplayOrder(TraceHeaders(Cut, false), Closed, Open);
    ASSERT_EQ(Shown.size(), 21u);
    size_t Break = 0;
    // For each phase, K runs while Rff equals (K + Phase) % 2, which is 2:3 starting on 2 fields
    // (phase 0) or on 3 (phase 1); Break is the longer run. For example, Rff 0 1 0 1 0 1 0 0 runs
    // to 7 in phase 0 and 0 in phase 1, so Break is 7.
    for (int Phase = 0; Phase < 2; ++Phase) {
        size_t K = 0;
        while (K < Shown.size() && Shown[K].Rff == static_cast<int64_t>((K + Phase) % 2))
            ++K;
        Break = std::max(Break, K);
    }
    // Break below the size shows that the cut really breaks the cadence.
    ASSERT_LT(Break, Shown.size());
    std::string Counts;
    // These are the first 16 display frames as fields per frame, space separated, as the message
    // lists them after "from 0".
    for (size_t K = 0; K < 16; ++K)
        Counts += (K ? " " : "") + std::to_string(2 + Shown[K].Rff);

    const TProcessRun R = RunCli({"write", Cut, Tmp.File("out.m2v"), "-y", "--pulldown", "remove"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "--pulldown remove: the repeated fields follow the cadence of no coded rate at 29.97 frames/s: "
                     "that of 23.976 frames/s breaks at display frame " +
                         std::to_string(Break) + " (fields per display frame from 0: " + Counts +
                         " ...); nothing written\n");
    EXPECT_FALSE(Exists(Tmp.File("out.m2v")));
}

// The summary counts the fields displayed besides the fields coded, as the
// trace's repeat_first_field adds them up.
TEST(CliPulldown, SummaryCountsTheFieldsDisplayed)
{
    TTempDir Tmp;
    const std::string Added = Tmp.File("added.m2v");
    // The last two rows take a stream that already repeats fields, written once unchanged and once
    // with the pulldown removed.
    for (const auto &[Source, Args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {DataFile("film_2398.m2v"), {"--pulldown", "23.976:29.97"}},
             {DataFile("prog_gopseq.m2v"), {"--pulldown", "25:29.97"}},
             {DataFile("film_pulldown.m2v"), {}},
             {DataFile("film_pulldown.m2v"), {"--pulldown", "remove"}},
         }) {
        SCOPED_TRACE(Source + (Args.empty() ? "" : " " + Args[1]));
        // Unlike Write, this passes no -q, and R.Out is compared with the expected summary.
        std::vector<std::string> All{"write", Source, Added, "-y"};
        All.insert(All.end(), Args.begin(), Args.end());
        const TProcessRun R = RunCli(All);
        ASSERT_EQ(R.Status, 0) << R.Err;
        int Closed = 0, Open = 0;
        int64_t Coded = 0, Displayed = 0;
        for (const TShown &P : DisplayOrder(TraceHeaders(Added, false), Closed, Open)) {
            // Each picture counts as a frame of two coded fields; a repeated field adds one more
            // to the displayed count.
            Coded += 2;
            Displayed += 2 + P.Rff;
        }
        // The displayed line appears only when it differs from the total. For example, 48 frames
        // at 2:3 give 96 coded and 120 displayed fields, while after removal only the total is
        // printed.
        EXPECT_EQ(R.Out, "fields total: " + std::to_string(Coded) + "\n" +
                             (Displayed != Coded ? "fields displayed: " + std::to_string(Displayed) + "\n" : "") +
                             "sequences total: 0\n");
    }
}

namespace {

struct TLabel {
    // H, M, S and F are compared with time_code_hours, minutes, seconds and pictures.
    int H = 0, M = 0, S = 0, F = 0;
};

// Labels stepped one frame at a time (the oracle): with Drop, ;00 and ;01
// don't exist in minutes not divisible by ten.
TLabel Step(TLabel L, int64_t Frames, int Nominal, bool Drop)
{
    // Frames are added one at a time so every rollover passes through the same rules. With Drop,
    // 00:00:59;29 plus one gives 00:01:00;02, and 00:09:59;29 plus one gives 00:10:00;00.
    for (int64_t I = 0; I < Frames; ++I) {
        if (++L.F < Nominal)
            continue;
        L.F = 0;
        if (++L.S < 60)
            continue;
        L.S = 0;
        L.M = (L.M + 1) % 60;
        if (L.M == 0)
            L.H = (L.H + 1) % 24; // H.262: hours 0..23
        // Nominal / 15 is 2 at a nominal 30, the count of labels drop-frame numbering skips at
        // such a minute.
        if (Drop && L.M % 10 != 0)
            L.F = Nominal / 15;
    }
    return L;
}

} // namespace

// Time codes in displayed frames at 29.97, drop-frame across a minute and a
// ten-minute boundary, and counted without drop with --no-drop-frame.
TEST(CliPulldown, TimeCodesCountDisplayedFrames)
{
    TTempDir Tmp;
    const struct {
        const char *File;
        const char *Pair;
        const char *Start; // --timecode; empty: the source's first
        TLabel First;
        bool Drop;
    } Cases[] = {
        {"film_2398.m2v", "23.976:29.97", "", {0, 0, 0, 0}, true},
        {"film_2398.m2v", "23.976:29.97", "00:00:59;20", {0, 0, 59, 20}, true},
        {"film_2398.m2v", "23.976:29.97", "23:59:59;20", {23, 59, 59, 20}, true}, // past midnight
        {"film_2398.m2v", "23.976:29.97", "00:09:59;20", {0, 9, 59, 20}, true},
        {"prog_gopseq.m2v", "25:29.97", "01:00:59:25", {1, 0, 59, 25}, true},
        {"film_2398.m2v", "23.976:29.97", "00:00:59:20", {0, 0, 59, 20}, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.File) + " " + C.Start + (C.Drop ? " drop" : " non-drop"));
        // The case's file and pair are looked up in Pairs, so FieldsBefore uses the same rates as
        // the cadence test.
        const TPair *P = nullptr;
        for (const TPair &Q : Pairs)
            if (std::string(Q.File) == C.File && std::string(Q.Pair) == C.Pair)
                P = &Q;
        ASSERT_NE(P, nullptr);
        const std::string Dst = Tmp.File("tc.m2v");
        std::vector<std::string> Args{"--pulldown", C.Pair};
        if (*C.Start) {
            Args.push_back("--timecode");
            Args.push_back(C.Start);
        }
        if (!C.Drop)
            Args.push_back("--no-drop-frame");
        Write(DataFile(C.File), Dst, Args);
        ExpectInPlaceEquals(Tmp, DataFile(C.File), Args, Dst);
        const TTrace T = TraceHeaders(Dst, false);
        int Closed = 0, Open = 0;
        DisplayOrder(T, Closed, Open);
        // Pictures before each GOP in display order, from the source.
        std::vector<int64_t> Bases;
        int64_t Base = 0, InGop = 0;
        for (const TTraceRecord &R : TraceHeaders(DataFile(C.File), false).Records) {
            if (R.HeaderName == "Group of Pictures Header" && R.Field == "closed_gop") {
                Base += InGop;
                InGop = 0;
                Bases.push_back(Base);
            } else if (R.HeaderName == "Picture Header" && R.Field == "temporal_reference") {
                ++InGop;
            }
        }
        const std::vector<int64_t> Drop = AllValues(T, "drop_frame_flag"), H = AllValues(T, "time_code_hours"),
                                   M = AllValues(T, "time_code_minutes"), S = AllValues(T, "time_code_seconds"),
                                   F = AllValues(T, "time_code_pictures");
        ASSERT_EQ(H.size(), Bases.size());
        bool CrossedMinute = false;
        for (size_t G = 0; G < Bases.size(); ++G) {
            // Bases[G] source frames fill FieldsBefore fields, which is half as many frames at the
            // nominal 30. For example, 12 frames at 23.976:29.97 give 30 fields, or 15 frames, so
            // the label is First stepped by 15.
            const TLabel L = Step(C.First, FieldsBefore(*P, Bases[G]) / 2, 30, C.Drop);
            EXPECT_EQ(Drop[G], C.Drop ? 1 : 0);
            EXPECT_EQ(H[G], L.H) << G;
            EXPECT_EQ(M[G], L.M) << G;
            EXPECT_EQ(S[G], L.S) << G;
            EXPECT_EQ(F[G], L.F) << G;
            // With a given start, the labels must reach another minute, so the drop rule at the
            // boundary is exercised.
            CrossedMinute = CrossedMinute || L.M != C.First.M;
        }
        if (*C.Start) {
            EXPECT_TRUE(CrossedMinute);
        }
    }
}

// A --timecode label that drop-frame numbering skips is refused, naming the
// next one; with --no-drop-frame it is a label like any other.
TEST(CliPulldown, ASkippedDropFrameLabelIsRefused)
{
    TTempDir Tmp;
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    } Cases[] = {
        {{"--timecode", "00:01:00;00"}, 2,
         "--timecode 00:01:00;00: drop-frame numbering at 29.97 frames/s skips this label: the next one is "
         "00:01:00;02\n"},
        {{"--timecode", "10:59:00:01"}, 2,
         "--timecode 10:59:00:01: drop-frame numbering at 29.97 frames/s skips this label: the next one is "
         "10:59:00;02\n"},
        {{"--timecode", "00:01:00;02"}, 0, ""},
        {{"--timecode", "00:10:00;00"}, 0, ""},
        {{"--timecode", "00:01:00;00", "--no-drop-frame"}, 0, ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Args[1]);
        std::vector<std::string> All{"write", DataFile("film_2398.m2v"), Tmp.File("tc.m2v"), "-y", "-q",
                                     "--pulldown", "23.976:29.97"};
        All.insert(All.end(), C.Args.begin(), C.Args.end());
        const TProcessRun R = RunCli(All);
        EXPECT_EQ(R.Status, C.Status);
        EXPECT_EQ(R.Err, C.Err);
        // The output exists exactly when the run succeeded. unlink clears it so the next case
        // starts without one.
        EXPECT_EQ(Exists(Tmp.File("tc.m2v")), C.Status == 0);
        ::unlink(Tmp.File("tc.m2v").c_str());
    }
}

// Removal starts the time codes from the first GOP's label: a source whose
// first label both numberings have comes back byte for byte; one that
// drop-frame numbering skips comes back from the label it became.
TEST(CliPulldown, RemovalStartsFromTheFirstLabel)
{
    TTempDir Tmp;
    const struct {
        const char *First;    // the source's first label (its time codes count on from it)
        const char *Back;     // the first label after adding and removing
    } Cases[] = {
        {"00:00:10:05", "00:00:10:05"},
        {"01:00:00:00", "01:00:00:00"},
        {"00:09:59:23", "00:09:59:23"},
        {"00:01:00:00", "00:01:00:02"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.First);
        const std::string Src = Tmp.File("src.m2v"), Added = Tmp.File("added.m2v"), Back = Tmp.File("back.m2v");
        // Src is film_2398.m2v relabelled from First, so each case starts from a known first
        // label.
        Write(DataFile("film_2398.m2v"), Src, {"--reset-timestamps", "--timecode", C.First});
        Write(Src, Added, {"--pulldown", "23.976:29.97"});
        Write(Added, Back, {"--pulldown", "remove"});
        const TTrace T = TraceHeaders(Back, false);
        char Label[32];
        // The label is printed with colons whatever drop_frame_flag says, to match the spelling of
        // Back.
        std::snprintf(Label, sizeof Label, "%02d:%02d:%02d:%02d", static_cast<int>(First(T, "time_code_hours")),
                      static_cast<int>(First(T, "time_code_minutes")), static_cast<int>(First(T, "time_code_seconds")),
                      static_cast<int>(First(T, "time_code_pictures")));
        EXPECT_EQ(std::string(Label), C.Back);
        // The bytes must equal the source's exactly when the label came back unchanged. Only the
        // last case, whose label drop-frame numbering skips, differs.
        EXPECT_EQ(ReadFileBytes(Back) == ReadFileBytes(Src), std::string(C.First) == C.Back);
    }
}

// ---------------------------------------------------------------- the values other tools set

// Each option against the trace of every sequence display extension; the
// ones that keep the length also in place, the others refused there.
TEST(CliDisplayValues, SequenceDisplayExtensionValues)
{
    TTempDir Tmp;
    const struct {
        const char *File;
        std::vector<std::string> Args;
        // video_format, colour_description, primaries, transfer, matrix, display width, height
        std::vector<int64_t> Values;
        const char *InPlaceRefusedAs; // nullptr: taken in place
    } Cases[] = {
        {"sde_colour.m2v", {"--video-format", "ntsc"}, {2, 1, 1, 1, 1, 352, 288}, nullptr},
        {"sde_colour.m2v",
         {"--colour-primaries", "smpte170m", "--transfer-characteristics", "bt470bg", "--matrix-coefficients", "6"},
         {1, 1, 6, 5, 6, 352, 288},
         nullptr},
        {"sde_colour.m2v", {"--display-size", "540x576"}, {1, 1, 1, 1, 1, 540, 576}, nullptr},
        {"prog_oneseq.m2v", {"--video-format", "component", "--colour-primaries", "255"}, {0, 1, 255, 5, 5, 352, 288},
         nullptr},
        {"sde_nocolour.m2v", {"--video-format", "secam", "--display-size", "300x200"}, {3, 0, -1, -1, -1, 300, 200},
         nullptr},
        {"sde_nocolour.m2v", {"--colour-primaries", "bt709"}, {1, 1, 1, 2, 2, 352, 288}, "--colour-primaries"},
        {"sde_none.m2v", {"--video-format", "pal"}, {1, 0, -1, -1, -1, 352, 288}, "--video-format"},
        {"sde_none.m2v", {"--matrix-coefficients", "bt709", "--display-size", "720x576"}, {1, 1, 2, 2, 1, 720, 576},
         "--matrix-coefficients"},
    };
    const char *const Fields[] = {"video_format",        "colour_description",      "colour_primaries",
                                  "transfer_characteristics", "matrix_coefficients", "display_horizontal_size",
                                  "display_vertical_size"};
    for (const auto &C : Cases) {
        std::string Shown;
        for (const std::string &A : C.Args)
            Shown += " " + A;
        SCOPED_TRACE(C.File + Shown);
        const std::string Src = DataFile(C.File);
        const std::string Dst = Tmp.File("sde.m2v");
        Write(Src, Dst, C.Args);
        const TTrace T = TraceHeaders(Dst, false);
        ASSERT_TRUE(T.Ok()) << T.Errors;
        // As many sequence display extensions as sequence extensions means the option reached
        // every sequence, not just the first.
        const int Extensions = CountHeaders(T, "Sequence Display Extension");
        EXPECT_EQ(Extensions, CountHeaders(T, "Sequence Extension"));
        for (size_t I = 0; I < 7; ++I) {
            const std::vector<int64_t> Values = AllValues(T, "Sequence Display Extension", Fields[I]);
            // A negative expected value means the field must be absent, as when colour_description
            // is 0 and the three colour fields are not coded.
            if (C.Values[I] < 0) {
                EXPECT_TRUE(Values.empty()) << Fields[I];
                continue;
            }
            // Each extension must hold the same value, one entry per sequence.
            EXPECT_EQ(Values, std::vector<int64_t>(static_cast<size_t>(Extensions), C.Values[I])) << Fields[I];
        }
        // Nothing else changed.
        for (const TTraceDiff &D : DiffTraces(TraceHeaders(Src, false), T))
            EXPECT_EQ(D.HeaderName, "Sequence Display Extension") << D.Describe();
        // The in-place refusals are the rows that add bytes: colour fields to an extension that
        // had none, or an extension to a stream without one. In these rows the message names the
        // first option given.
        if (!C.InPlaceRefusedAs) {
            ExpectInPlaceEquals(Tmp, Src, C.Args, Dst);
        } else {
            const std::string Copy = Tmp.File("copy.m2v");
            WriteFileBytes(Copy, ReadFileBytes(Src));
            std::vector<std::string> All{"write", Copy, "--in-place"};
            All.insert(All.end(), C.Args.begin(), C.Args.end());
            const TProcessRun R = RunCli(All);
            EXPECT_EQ(R.Status, 2);
            EXPECT_EQ(R.Err, std::string(C.InPlaceRefusedAs) +
                                 ": changes the stream's length, so it can't be written in place: write to a new "
                                 "file instead\n");
            // A refused in-place run must leave the copy as it was.
            EXPECT_TRUE(ReadFileBytes(Copy) == ReadFileBytes(Src));
        }
    }
}

TEST(CliDisplayValues, RefusedValues)
{
    TTempDir Tmp;
    const struct {
        std::vector<std::string> Args;
        const char *Message;
    } Cases[] = {
        {{"--colour-primaries", "0"},
         "--colour-primaries 0: give a number 1..255 or one of bt709|unspecified|bt470m|bt470bg|smpte170m|"
         "smpte240m|film|bt2020\n"},
        {{"--transfer-characteristics", "256"},
         "--transfer-characteristics 256: give a number 1..255 or one of bt709|unspecified|bt470m|bt470bg|"
         "smpte170m|smpte240m|linear\n"},
        {{"--matrix-coefficients", "linear"},
         "--matrix-coefficients linear: give a number 1..255 or one of bt709|unspecified|fcc|bt470bg|smpte170m|"
         "smpte240m\n"},
        {{"--display-size", "0x576"}, "--display-size 0x576: give WxH, each 1..16383\n"},
        {{"--display-size", "720"}, "--display-size 720: give WxH, each 1..16383\n"},
        {{"--video-format", "pal", "--seq-disp-ext", "remove"},
         "--video-format pal: not together with --seq-disp-ext remove\n"},
        {{"--frame-rate", "7/3"},
         "--frame-rate 7/3: no frame_rate_code with frame_rate_extension_n/d gives this rate; the nearest possible "
         "rates are 72/31 (2.323) and 75/32 (2.344)\n"},
        {{"--frame-rate", "1000"},
         "--frame-rate 1000: no frame_rate_code with frame_rate_extension_n/d gives this rate; the nearest possible "
         "rates are 240\n"},
        {{"--frame-rate", "fast"},
         "--frame-rate fast: not a frame rate: give 23.976|24|25|29.97|30|50|59.94|60, N/D or a decimal number\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Args[0] + " " + C.Args[1]);
        std::vector<std::string> All{"write", DataFile("sde_colour.m2v"), Tmp.File("out.m2v")};
        All.insert(All.end(), C.Args.begin(), C.Args.end());
        const TProcessRun R = RunCli(All);
        // Every refusal here exits with status 2 and leaves no output file.
        EXPECT_EQ(R.Status, 2);
        EXPECT_EQ(R.Err, C.Message);
        EXPECT_FALSE(Exists(Tmp.File("out.m2v")));
    }
}

// Any rate frame_rate_code and frame_rate_extension express; the same rate
// written in any form gives the same bytes; in place as written.
TEST(CliDisplayValues, FrameRatesThroughTheExtension)
{
    TTempDir Tmp;
    const struct {
        const char *Rate;
        int64_t Code, N, D;
    } Cases[] = {
        {"29.97", 4, 0, 0}, {"30000/1001", 4, 0, 0}, {"29.970", 4, 0, 0}, {"15", 3, 2, 4},
        {"12.5", 3, 0, 1},  {"14.985", 4, 0, 1},     {"120", 8, 1, 0},
    };
    // Ntsc holds the bytes of the first spelling of 29.97; each other spelling with code 4 and no
    // extension must match them.
    std::vector<uint8_t> Ntsc;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Rate);
        const std::string Src = DataFile("prog_gopseq.m2v");
        const std::string Dst = Tmp.File("rate.m2v");
        Write(Src, Dst, {"--frame-rate", C.Rate});
        const TTrace T = TraceHeaders(Dst, false);
        // The rate is frame_rate_code's value times (N+1)/(D+1). So 15 is code 3 (25) times 3/5,
        // 12.5 is 25 times 1/2, and 120 is code 8 (60) times 2/1. Four values each follow from the
        // four sequence headers.
        EXPECT_EQ(AllValues(T, "frame_rate_code"), std::vector<int64_t>(4, C.Code));
        EXPECT_EQ(AllValues(T, "frame_rate_extension_n"), std::vector<int64_t>(4, C.N));
        EXPECT_EQ(AllValues(T, "frame_rate_extension_d"), std::vector<int64_t>(4, C.D));
        // Only rows with code 4 and D 0 spell 29.97 itself; 14.985 also has code 4 but D 1.
        if (C.Code == 4 && C.D == 0) {
            if (Ntsc.empty())
                Ntsc = ReadFileBytes(Dst);
            EXPECT_TRUE(ReadFileBytes(Dst) == Ntsc);
        }
        ExpectInPlaceEquals(Tmp, Src, {"--frame-rate", C.Rate}, Dst);
    }
}

// info: the cadence of the first GOP and the rate the stream displays at.
TEST(CliInfoPulldown, CadenceAndDisplayRate)
{
    TTempDir Tmp;
    const std::string Pal = Tmp.File("pal.m2v");
    // Pal carries the 25:29.97 cadence, which info reports as other rather than 2:3.
    Write(DataFile("prog_gopseq.m2v"), Pal, {"--pulldown", "25:29.97"});
    const std::string Rate15 = Tmp.File("rate15.m2v");
    Write(DataFile("prog_gopseq.m2v"), Rate15, {"--frame-rate", "15"});
    const std::string Intra = Tmp.File("intra.m2v");
    Write(DataFile("film_2398_intra.m2v"), Intra, {"--pulldown", "23.976:29.97"});
    const struct {
        std::string File;
        const char *Cadence;
        const char *Rate;
        const char *Exact;
    } Cases[] = {
        {DataFile("film_pulldown.m2v"), "2:3", "29.97", "30000/1001"},
        {DataFile("film_24p.m2v"), "none", "23.976", "24000/1001"},
        {Pal, "other", "29.97", "30000/1001"},
        {Rate15, "none", "15", "15/1"},
        // Intra-only: a GOP per picture; the pulldown of the first GOPs.
        {Intra, "2:3", "29.97", "30000/1001"},
        {DataFile("film_2398_intra.m2v"), "none", "23.976", "24000/1001"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.File);
        const TProcessRun Text = RunCli({"info", C.File});
        // The text output must carry both lines next to each other, cadence first, with the rate
        // both rounded and as an exact fraction.
        EXPECT_NE(Text.Out.find(std::string("\nPulldown (first GOP): ") + C.Cadence + "\nDisplay rate: " + C.Rate +
                                " frames/s (" + C.Exact + ")\n"),
                  std::string::npos)
            << Text.Out;
        const TProcessRun Json = RunCli({"info", C.File, "--json"});
        // The JSON output must name the cadence and give the rate as the exact fraction.
        EXPECT_NE(Json.Out.find(std::string("\"PulldownCadence\": \"") + C.Cadence + "\""), std::string::npos);
        EXPECT_NE(Json.Out.find(std::string("\"DisplayRate\": \"") + C.Exact + "\""), std::string::npos);
    }
}
