// A whole pass on arbitrary bytes, with every option drawn from the input,
// and the pass's properties checked on the same bytes (tests/support/
// PassOracles.h): (a) exact copy without options, (b) a stopped pass leaves
// a prefix, (c) idempotent options applied twice change nothing more,
// (d) the parts of a cut are the uncut result.
#include <cstdio>

#include "FuzzSupport.h"
#include "support/PassOracles.h"

namespace {

struct TPicker {
    const uint8_t *Data;
    size_t Size;
    size_t Pos = 0;
    uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
    bool Bit() { return (Byte() & 1) != 0; }
};

void Require(const std::string &Why)
{
    if (Why.empty())
        return;
    std::fprintf(stderr, "oracle failed: %s\n", Why.c_str());
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    constexpr size_t OptionBytes = 48;
    if (Size < OptionBytes)
        return 0;
    TPicker P{Data, OptionBytes};
    const std::string Stream(reinterpret_cast<const char *>(Data) + OptionBytes, Size - OptionBytes);
    const std::string Src = WriteScratch("pass.m2v", Data + OptionBytes, Size - OptionBytes);

    TPassOptions O;
    O.LogVisible = P.Bit();
    // Small blocks, so that headers straddle block boundaries.
    O.ReadBufSize = 100 + P.Byte();
    O.WriteBufSize = 100 + P.Byte();
    O.HorizontalSize = static_cast<uint16_t>((P.Byte() << 4 | P.Byte()) & 0xFFF);
    O.VerticalSize = static_cast<uint16_t>((P.Byte() << 4 | P.Byte()) & 0xFFF);
    O.AspectRatio = P.Byte() % 5;
    O.FrameRateCode = P.Byte() % 9;
    O.BitRate = (P.Byte() << 10 | P.Byte() << 2) & 0x3FFFF;
    O.ProgressiveSequence = P.Bit();
    O.TopFieldFirst = P.Bit();
    O.ProgressiveFrame = P.Bit();
    O.ColourDescription = P.Bit();
    O.DisplayHorizontalSize = static_cast<uint16_t>((P.Byte() << 4 | P.Byte()) & 0xFFF);
    O.TimeCodeHours = P.Byte() % 32;
    O.TimeCodeMinutes = P.Byte() % 60;
    O.TimeCodeSeconds = P.Byte() % 60;
    O.TimeCodePictures = P.Byte() % 64;
    O.UserData.assign(P.Byte() % 12, static_cast<char>(P.Byte()));
    O.ChangeSize = P.Bit();
    O.ChangeAspect = P.Bit();
    O.ChangeFrameRate = P.Bit();
    O.ChangeBitRate = P.Bit();
    O.ChangeProgSeq = P.Bit();
    O.ChangeProgFrame = P.Bit();
    O.ChangeTff = P.Bit();
    O.SeqDispExtMode = static_cast<TChangeMode>(P.Byte() % 4);
    O.CorrectSeqExtLength = P.Bit();
    O.RemoveJunk = P.Bit();
    O.UserDataMode = static_cast<TChangeMode>(P.Byte() % 4);
    O.UserDataRepeat = static_cast<TUserDataRepeat>(P.Byte() % 3);
    O.RemoveSeqEnd = P.Bit();
    O.ResetTimeStamps = P.Bit();
    O.ZeroBrokenLink = P.Bit();
    O.CutEnabled = P.Bit();
    O.CutSequence = 2 + P.Byte() % 4;
    O.IntraMatrixMode = static_cast<TMatrixMode>(P.Byte() % 3);
    O.NonIntraMatrixMode = static_cast<TMatrixMode>(P.Byte() % 3);
    const int64_t StopAt = 1 + P.Byte() % (CountStartCodes(Stream) + 1);
    O.EventsAtEverySlice = P.Bit();

    const std::string Dir = ScratchDir();
    const TOracleRun R = RunPass(Src, Dir, O);
    if (!R.Released)
        __builtin_trap(); // the analysis and the pass close every file they open
    if (R.Analysis != 0)
        return 0;

    Require(OracleNoOption(Src, Dir, O.ReadBufSize, O.WriteBufSize));
    Require(OracleStopPrefix(Src, Dir, O, {StopAt}));
    if (!EndsInFieldByFieldHeader(Stream))
        Require(OracleIdempotent(Src, Dir, O));
    Require(OracleCutJoin(Src, Dir, O, O.CutSequence));
    Require(OracleEventsAtSlices(Src, Dir, O));
    return 0;
}
