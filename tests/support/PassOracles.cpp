/*
 * Runs the engine's analysis and rewrite pass on a stream file through a scripted host, then
 * checks the result against properties that hold for any input. RunPass is the one entry every
 * oracle uses. It clears Dir's old out.N.m2v parts, analyses the source, turns TPassOptions into
 * TPassSettings with SettingsOf, runs the pass and joins the parts it wrote. The host counts
 * ProcessEvents calls so that it can stop the pass at a chosen start code. Each oracle runs one or
 * two passes and returns the first mismatch as text, or an empty string.
 */
#include "support/PassOracles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Host.h"
#include "engine/Quodlify.h"
#include "options/Options.h"
#include "support/OpenFiles.h"

namespace {

// Answers every question with yes and stops the pass at a given start code
// (the pass lets events through once per start code).
class TOracleHost : public IHost {
public:
    TMsgResult MessageBox(const std::string &, const std::string &, TMsgIcon, TMsgButtons Buttons) override
    {
        return Buttons == TMsgButtons::Ok ? TMsgResult::Ok : TMsgResult::Yes;
    }
    void ProcessEvents() override
    {
        // StopAt 0 never matches, because Calls is at least 1 after the increment, so such a pass
        // runs to its end.
        if (Engine && ++Calls == StopAt)
            Engine->Stop();
    }
    void WaitForEvents() override {}
    bool EventsAtEverySlice() const override { return EverySlice; }
    void LogClear() override {}
    void LogAdd(const std::string &) override {}
    bool LogVisible() override { return Log; }

    TQuodlify *Engine = nullptr;
    int64_t StopAt = 0;
    int64_t Calls = 0;
    bool Log = false;
    bool EverySlice = true;
};

// Reads the whole file as raw bytes; a file that can't be opened gives an empty string.
std::string ReadFile(const std::string &Name)
{
    std::ifstream In(Name, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

void WriteFile(const std::string &Name, const std::string &Data)
{
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

// The bound test means a prefix cut short by the end of D never matches, and no byte past D's end
// is read.
bool IsPrefixAt(const std::string &D, size_t I)
{
    return I + 2 < D.size() && D[I] == 0 && D[I + 1] == 0 && D[I + 2] == 1;
}

// Whether a matrix part of the sequence headers is to be rewritten, as the
// options layer decides it.
bool MatrixChange(TMatrixMode Mode, uint8_t SourceLoad)
{
    // Manual always rewrites. Standard rewrites only when the source loads its own matrix (load
    // flag 1), since a source without one already uses the standard matrix. Any other mode never
    // rewrites.
    return Mode == TMatrixMode::Manual || (Mode == TMatrixMode::Standard && SourceLoad == 1);
}

// The settings of O for a source whose first headers are S.
TPassSettings SettingsOf(const TFilm &S, const TPassOptions &O)
{
    // Dst starts as a copy of the source's headers. Size, aspect, rate and bit rate are replaced
    // only under their flags. The values from ChangeProgSeq on are copied unconditionally, and
    // only the separate flags in Set decide whether they are written.
    TPassSettings Set;
    Set.Dst = S;
    TFilm &D = Set.Dst;
    Set.ChangeSize = O.ChangeSize;
    if (O.ChangeSize) {
        D.HorizontalSize = O.HorizontalSize;
        D.VerticalSize = O.VerticalSize;
    }
    Set.ChangeAspect = O.ChangeAspect;
    if (O.ChangeAspect)
        D.AspectRatio = O.AspectRatio;
    Set.ChangeFrameRate = O.ChangeFrameRate;
    if (O.ChangeFrameRate)
        D.FrameRateCode = O.FrameRateCode;
    Set.ChangeBitRate = O.ChangeBitRate;
    if (O.ChangeBitRate)
        D.BitRate = O.BitRate;
    Set.IntraMatrix = O.IntraMatrixMode;
    Set.NonIntraMatrix = O.NonIntraMatrixMode;
    Set.ChangeIntraMatrix = MatrixChange(O.IntraMatrixMode, S.LoadIntraMatrix);
    Set.ChangeNonIntraMatrix = MatrixChange(O.NonIntraMatrixMode, S.LoadNonIntraMatrix);
    for (size_t I = 0; I < 64; ++I) {
        Set.ManualIntraMatrix[I] = static_cast<uint8_t>(8 + I);
        Set.ManualNonIntraMatrix[I] = static_cast<uint8_t>(16 + I / 8);
    }
    Set.ChangeProgSeq = O.ChangeProgSeq;
    D.ProgressiveSequence = O.ProgressiveSequence;
    Set.ChangeTff = O.ChangeTff;
    D.TopFieldFirst = O.TopFieldFirst;
    Set.ChangeProgFrame = O.ChangeProgFrame;
    D.ProgressiveFrame = O.ProgressiveFrame;
    Set.SeqDispExt = O.SeqDispExtMode;
    D.ColourDescription = O.ColourDescription;
    D.DisplayHorizontalSize = O.DisplayHorizontalSize;
    // Follows the destination's vertical size, which is the new one when ChangeSize is on.
    D.DisplayVerticalSize = D.VerticalSize;
    Set.CorrectSeqExtLength = O.CorrectSeqExtLength;
    Set.RemoveJunk = O.RemoveJunk;
    Set.RemoveSeqEnd = O.RemoveSeqEnd;
    Set.ZeroBrokenLink = O.ZeroBrokenLink;
    Set.ResetTimeStamps = O.ResetTimeStamps;
    D.TimeCodeHours = O.TimeCodeHours;
    D.TimeCodeMinutes = O.TimeCodeMinutes;
    D.TimeCodeSeconds = O.TimeCodeSeconds;
    D.TimeCodePictures = O.TimeCodePictures;
    Set.UserData = O.UserDataMode;
    Set.UserDataRepeat = O.UserDataRepeat;
    D.UserData = O.UserData;
    Set.Cut = O.CutEnabled;
    Set.CutSequence = O.CutSequence;
    // Comes last so that it sees every field of Set and Dst already filled in.
    PrepareWriting(Set);
    return Set;
}

// Where the fields of an extension end, in bits after 00 00 01 B5; 0 for an
// extension without padding or of unknown length. Ext points at the byte
// after B5 (Avail bytes).
int ExtensionFieldBits(const std::string &D, size_t Ext)
{
    // Bit N counts from the most significant bit of the byte at Ext and reads as 0 past the end of
    // D. D[Ext] itself is read unchecked, so callers must pass an Ext inside D.
    const auto Bit = [&D, Ext](int N) {
        const size_t I = Ext + static_cast<size_t>(N / 8);
        return I < D.size() ? (static_cast<unsigned char>(D[I]) >> (7 - N % 8)) & 1 : 0;
    };
    // The upper four bits of the first byte are the extension id. With colour_description set, a
    // sequence display extension gives 8 + 24 + 29 = 61 bits, ending 5 bits into byte 7 and
    // leaving 3 padding bits. A picture coding extension without composite fields gives 34 bits,
    // ending 2 bits into byte 4 and leaving 6 padding bits.
    switch (static_cast<unsigned char>(D[Ext]) >> 4) {
    case 2: // sequence display: id, video_format, colour_description [24], sizes 29
        return 8 + (Bit(7) ? 24 : 0) + 29;
    case 8: // picture coding: 33 bits and composite_display_flag [20]
        return 34 + (Bit(33) ? 20 : 0);
    default:
        return 0;
    }
}

// The parts of a pass into Dir: out.0.m2v, out.1.m2v, ...
std::string PartName(const std::string &Dir, int Part) { return Dir + "/out." + std::to_string(Part) + ".m2v"; }

std::string Hex(unsigned char C)
{
    static const char Digits[] = "0123456789ABCDEF";
    return std::string{Digits[C >> 4], Digits[C & 15]};
}

} // namespace

TPassOptions IdempotentPart(const TPassOptions &O)
{
    TPassOptions I = O;
    // Only the Change mode edits the display extension in place; any other mode becomes Keep.
    if (I.SeqDispExtMode != TChangeMode::Change)
        I.SeqDispExtMode = TChangeMode::Keep;
    I.CorrectSeqExtLength = false;
    I.RemoveJunk = false;
    I.RemoveSeqEnd = false;
    I.UserDataMode = TChangeMode::Keep;
    I.UserData.clear();
    I.CutEnabled = false;
    // Time codes count at the source's rate: after a new rate the second
    // pass counts at that one.
    if (I.ResetTimeStamps)
        I.ChangeFrameRate = false;
    return I;
}

TOracleRun RunPass(const std::string &Src, const std::string &Dir, const TPassOptions &O, int64_t StopAt)
{
    TOracleRun R;
    // Clears the parts of an earlier pass so that stale later parts aren't read back after this
    // one. Parts 0 and 1 are always tried. From part 2 on, the first name that can't be removed
    // ends the loop.
    for (int Part = 0; Part < 256; ++Part) {
        std::error_code Ec;
        if (!std::filesystem::remove(PartName(Dir, Part), Ec) && Part > 1)
            break;
    }
    // Counted before the engine exists, so Released reports any file that the analysis or the pass
    // left open.
    const int FilesBefore = OpenFileCount();
    TOracleHost Host;
    TQuodlify Engine(O.ReadBufSize, O.WriteBufSize, Host);
    R.Analysis = Engine.AnalyseSource(Src).Code;
    R.Released = OpenFileCount() == FilesBefore;
    if (R.Analysis != 0)
        return R;
    const TPassSettings Settings = SettingsOf(Engine.Source(), O);
    // The host is tied to the engine only now, so ProcessEvents calls made during the analysis
    // neither count toward StopAt nor stop anything.
    Host.Engine = &Engine;
    Host.StopAt = StopAt;
    Host.Log = O.LogVisible;
    Host.EverySlice = O.EventsAtEverySlice;
    R.Error = Engine.RewriteStream(Src, PartName(Dir, 0), Settings).Error.Code;
    R.Released = R.Released && OpenFileCount() == FilesBefore;
    // Reads out.0, out.1, ... in order until the first missing name, so Bytes is the parts of a
    // cut joined together.
    for (; std::filesystem::exists(PartName(Dir, R.Parts)); ++R.Parts)
        R.Bytes += ReadFile(PartName(Dir, R.Parts));
    return R;
}

int64_t CountStartCodes(const std::string &Data)
{
    int64_t N = 0;
    // I + 3 < size demands a value byte after the prefix, so a trailing 00 00 01 isn't counted. In
    // 00 00 00 01 B3, only the prefix starting at the second zero matches.
    for (size_t I = 0; I + 3 < Data.size(); ++I)
        if (IsPrefixAt(Data, I))
            ++N;
    return N;
}

bool EndsInFieldByFieldHeader(const std::string &Data)
{
    // Scans backwards for the last prefix that has a value byte. A trailing 00 00 01 without one
    // is skipped, so in ... 00 00 01 B8 xx 00 00 01 the GOP header decides.
    for (size_t I = Data.size(); I-- > 0;) {
        if (IsPrefixAt(Data, I)) {
            if (I + 3 >= Data.size())
                continue; // a prefix without a value
            const auto Code = static_cast<unsigned char>(Data[I + 3]);
            return Code == SequenceHeaderCode || Code == ExtensionStartCode || Code == GroupStartCode;
        }
    }
    return false;
}

std::string CheckExactCopy(const std::string &Src, const std::string &Dst)
{
    if (Src.size() != Dst.size())
        return "length " + std::to_string(Dst.size()) + " instead of the source's " + std::to_string(Src.size());
    size_t Unit = std::string::npos; // start of the current start code's prefix
    for (size_t I = 0; I < Src.size(); ++I) {
        if (IsPrefixAt(Src, I))
            Unit = I;
        if (Src[I] == Dst[I])
            continue;
        const std::string At = "byte " + std::to_string(I) + ": " + Hex(static_cast<unsigned char>(Src[I])) +
                               " became " + Hex(static_cast<unsigned char>(Dst[I]));
        // A differing byte is allowed only inside an extension whose start code and id byte both
        // lie in Src; any other changed byte breaks (a).
        if (Unit == std::string::npos || Unit + 4 >= Src.size() ||
            static_cast<unsigned char>(Src[Unit + 3]) != ExtensionStartCode)
            return At + " (not in an extension)";
        // An unknown extension gives 0, and fields that end on a byte boundary leave Bits % 8 at
        // 0. Both fail the test below, since no padding bits exist there.
        const int Bits = ExtensionFieldBits(Src, Unit + 4);
        // The padding bits: from the end of the fields to the byte's end,
        // inside this extension (before the next prefix).
        const size_t PadByte = Unit + 4 + static_cast<size_t>(Bits / 8);
        // A prefix that starts at I, I - 1 or I - 2 covers byte I, so a change to a following
        // start code is never taken for padding.
        if (Bits % 8 == 0 || I != PadByte || IsPrefixAt(Src, I) || (I >= 1 && IsPrefixAt(Src, I - 1)) ||
            (I >= 2 && IsPrefixAt(Src, I - 2)))
            return At + " (not a padding bit of the extension at " + std::to_string(Unit) + ")";
        // The low 8 - Bits % 8 bits are the padding. For a 34-bit picture coding extension the
        // mask is 0x3F, so a source byte 0xBF must become exactly 0x80: field bits kept, padding
        // zeroed.
        const auto Mask = static_cast<unsigned char>((1u << (8 - Bits % 8)) - 1);
        if (static_cast<unsigned char>(Dst[I]) != (static_cast<unsigned char>(Src[I]) & ~Mask))
            return At + " (padding bits of the extension at " + std::to_string(Unit) + " not zero, or more changed)";
    }
    return "";
}

std::string OracleNoOption(const std::string &Src, const std::string &Dir, int32_t ReadBufSize, int32_t WriteBufSize)
{
    TPassOptions O;
    O.ReadBufSize = ReadBufSize;
    O.WriteBufSize = WriteBufSize;
    // Default options change nothing, so the destination must match the source byte for byte,
    // apart from extension padding.
    const TOracleRun R = RunPass(Src, Dir, O);
    if (R.Analysis != 0)
        return "";
    if (R.Error != 0)
        return "(a) the pass without options failed with " + std::to_string(R.Error);
    const std::string Why = CheckExactCopy(ReadFile(Src), R.Bytes);
    return Why.empty() ? "" : "(a) without options: " + Why;
}

std::string OracleStopPrefix(const std::string &Src, const std::string &Dir, const TPassOptions &O,
                             const std::vector<int64_t> &Stops)
{
    const TOracleRun Full = RunPass(Src, Dir, O);
    if (Full.Analysis != 0)
        return "";
    const std::string &F = Full.Bytes;
    // Each stopped run reuses Dir, which is fine because RunPass has already read the full result
    // into memory. Only the stopped pass's bytes are judged, not its error code.
    for (const int64_t StopAt : Stops) {
        const std::string S = RunPass(Src, Dir, O, StopAt).Bytes;
        // A stopped result passes when it is a prefix of F, including when it is empty or all of
        // F.
        if (F.compare(0, S.size(), S) == 0 && S.size() <= F.size())
            continue;
        // The start code at the stop is one that an option removes: the held
        // prefix 00 00 01 it ends with is the only surplus.
        if (S.size() >= 3 && S.compare(S.size() - 3, 3, std::string("\0\0\1", 3)) == 0 &&
            F.compare(0, S.size() - 3, S, 0, S.size() - 3) == 0 && S.size() - 3 <= F.size())
            continue;
        // The first differing index, or the shorter length when one string is a prefix of the
        // other, reported in the message.
        size_t I = 0;
        while (I < S.size() && I < F.size() && S[I] == F[I])
            ++I;
        return "(b) stopped at start code " + std::to_string(StopAt) + ": " + std::to_string(S.size()) +
               " bytes, not a prefix of the full result (" + std::to_string(F.size()) +
               " bytes), first difference at " + std::to_string(I);
    }
    return "";
}

std::string OracleEventsAtSlices(const std::string &Src, const std::string &Dir, const TPassOptions &O)
{
    // The two runs differ only in the host's answer to EventsAtEverySlice. Codes and part counts
    // are compared before the bytes, so the message names the first kind of difference.
    TPassOptions Every = O, Fewer = O;
    Every.EventsAtEverySlice = true;
    Fewer.EventsAtEverySlice = false;
    const TOracleRun A = RunPass(Src, Dir, Every);
    const TOracleRun B = RunPass(Src, Dir, Fewer);
    if (A.Analysis != B.Analysis || A.Error != B.Error || A.Parts != B.Parts)
        return "(d) events at every slice or not: error " + std::to_string(A.Error) + " against " +
               std::to_string(B.Error) + ", parts " + std::to_string(A.Parts) + " against " + std::to_string(B.Parts);
    if (A.Bytes != B.Bytes)
        return "(d) events at every slice or not: " + std::to_string(A.Bytes.size()) + " bytes against " +
               std::to_string(B.Bytes.size());
    return "";
}

std::string OracleIdempotent(const std::string &Src, const std::string &Dir, const TPassOptions &O)
{
    const TPassOptions I = IdempotentPart(O);
    const TOracleRun Once = RunPass(Src, Dir, I);
    if (Once.Analysis != 0 || Once.Error != 0)
        return "";
    // The first result is written under a name the part clean-up never removes, so it survives
    // into the second run as that run's source.
    const std::string OnceFile = Dir + "/once.m2v";
    WriteFile(OnceFile, Once.Bytes);
    const TOracleRun Twice = RunPass(OnceFile, Dir, I);
    // A refused analysis of the first pass's output also holds; only a failure of the pass itself
    // is reported.
    if (Twice.Analysis != 0)
        return "";
    if (Twice.Error != 0)
        return "(c) the second pass failed with " + std::to_string(Twice.Error);
    if (Twice.Bytes == Once.Bytes)
        return "";
    size_t At = 0;
    while (At < Once.Bytes.size() && At < Twice.Bytes.size() && Once.Bytes[At] == Twice.Bytes[At])
        ++At;
    return "(c) applied twice: " + std::to_string(Twice.Bytes.size()) + " bytes instead of " +
           std::to_string(Once.Bytes.size()) + ", first difference at " + std::to_string(At);
}

std::string OracleCutJoin(const std::string &Src, const std::string &Dir, const TPassOptions &O, int32_t CutAt)
{
    TPassOptions Uncut = O;
    Uncut.CutEnabled = false;
    // The uncut run is the reference. The cut run's joined parts must equal it byte for byte, with
    // the same error code.
    const TOracleRun Whole = RunPass(Src, Dir, Uncut);
    if (Whole.Analysis != 0)
        return "";
    TPassOptions Cut = O;
    Cut.CutEnabled = true;
    Cut.CutSequence = CutAt;
    const TOracleRun Parts = RunPass(Src, Dir, Cut);
    if (Parts.Error != Whole.Error)
        return "(d) cut at " + std::to_string(CutAt) + ": error " + std::to_string(Parts.Error) + ", uncut " +
               std::to_string(Whole.Error);
    if (Parts.Bytes == Whole.Bytes)
        return "";
    size_t At = 0;
    while (At < Whole.Bytes.size() && At < Parts.Bytes.size() && Whole.Bytes[At] == Parts.Bytes[At])
        ++At;
    return "(d) cut at " + std::to_string(CutAt) + " into " + std::to_string(Parts.Parts) + " parts: " +
           std::to_string(Parts.Bytes.size()) + " bytes instead of " + std::to_string(Whole.Bytes.size()) +
           ", first difference at " + std::to_string(At);
}
