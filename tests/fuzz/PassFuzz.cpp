// A whole pass on arbitrary bytes, with every option drawn from the input.
#include <cstring>

#include "FuzzSupport.h"
#include "engine/Quodlify.h"
#include "engine/Syntax.h"

namespace {

struct TPicker {
    const uint8_t *Data;
    size_t Size;
    size_t Pos = 0;
    uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
    bool Bit() { return (Byte() & 1) != 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    constexpr size_t OptionBytes = 48;
    if (Size < OptionBytes)
        return 0;
    TPicker P{Data, OptionBytes};
    const std::string Src = WriteScratch("pass.m2v", Data + OptionBytes, Size - OptionBytes);
    const std::string Dst = ScratchDir() + "/out.0.m2v";

    TSilentHost Host;
    Host.AnswerYes = P.Bit();
    Host.LogIsVisible = P.Bit();
    TQuodlify Engine(100 + P.Byte(), 100 + P.Byte(), Host);
    if (Engine.AnalyseSource(Src) != 0)
        return 0;
    Engine.ResetDstFilm();
    TFilm &F = Engine.FDstFilm;
    F.HorizontalSize = static_cast<uint16_t>((P.Byte() << 4 | P.Byte()) & 0xFFF);
    F.VerticalSize = static_cast<uint16_t>((P.Byte() << 4 | P.Byte()) & 0xFFF);
    F.AspectRatio = P.Byte() % 5;
    F.FrameRateCode = P.Byte() % 9;
    F.BitRate = (P.Byte() << 10 | P.Byte() << 2) & 0x3FFFF;
    F.ProgressiveSequence = P.Bit();
    F.TopFieldFirst = P.Bit();
    F.ProgressiveFrame = P.Bit();
    F.ColourDescription = P.Bit();
    F.DisplayHorizontalSize = static_cast<uint16_t>((P.Byte() << 4 | P.Byte()) & 0xFFF);
    F.DisplayVerticalSize = F.VerticalSize;
    F.TimeCodeHours = P.Byte() % 32;
    F.TimeCodeMinutes = P.Byte() % 60;
    F.TimeCodeSeconds = P.Byte() % 60;
    F.TimeCodePictures = P.Byte() % 64;
    F.UserData.assign(P.Byte() % 12, static_cast<char>(P.Byte()));
    F.SeqDispExtBytes = SeqDispExtBytes({VideoFormatNtsc, F.ColourDescription, 5, 5, 5, 540, 576});
    Engine.FChangeSize = P.Bit();
    Engine.FChangeAspect = P.Bit();
    Engine.FChangeFrameRate = P.Bit();
    Engine.FChangeBitRate = P.Bit();
    Engine.FChangeIntraMatrix = P.Bit();
    Engine.FChangeNonIntraMatrix = P.Bit();
    Engine.FChangeProgSeq = P.Bit();
    Engine.FChangeProgFrame = P.Bit();
    Engine.FChangeTff = P.Bit();
    Engine.FSeqDispExtMode = P.Byte() % 4;
    Engine.FCorrectSeqExtLength = P.Bit();
    Engine.FRemoveJunk = P.Bit();
    Engine.FUserDataMode = P.Byte() % 4;
    Engine.FUserDataRepeat = P.Byte() % 3;
    Engine.FRemoveSeqEnd = P.Bit();
    Engine.FResetTimeStamps = P.Bit();
    Engine.FZeroBrokenLink = P.Bit();
    Engine.FCutEnabled = P.Bit();
    Engine.FCutSequence = 2 + P.Byte() % 4;
    Engine.FIntraMatrixMode = P.Byte() % 3;
    Engine.FNonIntraMatrixMode = P.Byte() % 3;
    for (size_t I = 0; I < 64; ++I) {
        Engine.FManualIntraMatrix[I] = static_cast<uint8_t>(8 + I);
        Engine.FManualNonIntraMatrix[I] = 16;
    }
    Engine.RewriteStream(Src, Dst);
    if (Engine.FReader || Engine.FWriter)
        __builtin_trap(); // both are released at the end of every pass
    return 0;
}
