// The options layer on arbitrary text: the integer and hexadecimal readers
// and CheckOptions through TOptionInput, the model the window and the
// command line fill.
//
// Input: lines (LF) in this order: aspect index, frame-rate index (numbers;
// anything else is "no selection", -1), ResX, ResY, Bitrate, DisplayWidth,
// time code hours, minutes, seconds, frames, cut sequence (texts as typed),
// a line whose bytes give the switches and list indices, then the
// hexadecimal user data (the rest). The source's header record is drawn
// from the switch bytes too; after them a byte for --no-drop-frame and the
// command line's texts (frame rate as typed, pulldown, video format, the
// three colour values, display size), separated by ';'.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Cadence.h"
#include "options/Options.h"

namespace {

struct TPicker {
    const std::string &Data;
    size_t Pos = 0;
    uint8_t Byte() { return Pos < Data.size() ? static_cast<uint8_t>(Data[Pos++]) : 0; }
    bool Bit() { return (Byte() & 1) != 0; }
};

void Require(bool Ok)
{
    if (!Ok)
        __builtin_trap();
}

// StrToIntStrict against std::from_chars on texts of the plain decimal form
// (blanks, an optional sign, digits), and read back from its own result.
void CheckInteger(const std::string &Text)
{
    int32_t V = 0;
    const bool Ok = StrToIntStrict(Text, V);
    if (Ok) {
        int32_t Back = 0;
        Require(StrToIntStrict(std::to_string(V), Back) && Back == V);
    }
    size_t I = Text.find_first_not_of(' ');
    if (I == std::string::npos)
        return Require(!Ok);
    const bool Plus = Text[I] == '+';
    if (Plus)
        ++I;
    const std::string Rest = Text.substr(I);
    if (Rest.empty() || Rest.find_first_not_of("0123456789", Rest[0] == '-' && !Plus ? 1 : 0) != std::string::npos ||
        Rest == "-")
        return;
    int32_t Ref = 0;
    const auto R = std::from_chars(Rest.data(), Rest.data() + Rest.size(), Ref);
    const bool RefOk = R.ec == std::errc() && R.ptr == Rest.data() + Rest.size();
    Require(Ok == RefOk);
    if (Ok)
        Require(V == Ref);
}

void CheckHex(const std::string &Hex)
{
    std::string Bytes;
    try {
        Bytes = UserDataFromHex(Hex);
    } catch (const EConvertError &) {
        return;
    }
    Require(Bytes.size() <= Hex.size() / 2 + 1);
    Require(UserDataFromHex(BytesToHex(Bytes)) == Bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char *>(Data), Size);
    std::vector<std::string> Lines;
    size_t From = 0;
    while (Lines.size() < 12) {
        const size_t Eol = Text.find('\n', From);
        Lines.push_back(Text.substr(From, Eol == std::string::npos ? std::string::npos : Eol - From));
        From = Eol == std::string::npos ? Text.size() : Eol + 1;
    }
    const std::string Hex = Text.substr(From);

    for (size_t I = 0; I < 11; ++I)
        CheckInteger(Lines[I]);
    CheckHex(Hex);

    const auto Index = [](const std::string &S) {
        int32_t V = -1;
        return StrToIntStrict(S, V) ? V : -1;
    };
    TOptionInput In;
    In.AspectIndex = Index(Lines[0]);
    In.FrameRateIndex = Index(Lines[1]);
    In.ResX = Lines[2];
    In.ResY = Lines[3];
    In.Bitrate = Lines[4];
    In.DisplayWidth = Lines[5];
    In.TimeCodeHours = Lines[6];
    In.TimeCodeMinutes = Lines[7];
    In.TimeCodeSeconds = Lines[8];
    In.TimeCodeFrames = Lines[9];
    In.CutSequence = Lines[10];
    TPicker P{Lines[11]};
    In.CutEnabled = P.Bit();
    In.ProgressiveSequence = P.Bit();
    In.TopFieldFirst = P.Bit();
    In.ProgressiveFrame = P.Bit();
    In.ResetTimeStamps = P.Bit();
    In.ZeroBrokenLink = P.Bit();
    In.SeqDispExtMode = static_cast<int8_t>(P.Byte());
    In.Colour = P.Bit();
    In.CorrectSeqExtLength = P.Bit();
    In.UserDataMode = static_cast<int8_t>(P.Byte());
    In.UserDataRepeat = static_cast<int8_t>(P.Byte());
    In.UserDataHex = Hex;
    In.RemoveJunk = P.Bit();
    In.RemoveSeqEnd = P.Bit();
    In.IntraMatrixMode = static_cast<TMatrixMode>(P.Byte() % 3);
    In.NonIntraMatrixMode = static_cast<TMatrixMode>(P.Byte() % 3);
    for (size_t I = 0; I < In.ManualIntraMatrix.size(); ++I) {
        In.ManualIntraMatrix[I] = P.Byte();
        In.ManualNonIntraMatrix[I] = P.Byte();
    }

    TFilm S;
    S.Multiplexed = (P.Byte() & 7) == 0;
    S.HorizontalSize = static_cast<uint16_t>((P.Byte() << 4 | P.Byte()) & 0xFFF);
    S.VerticalSize = static_cast<uint16_t>((P.Byte() << 4 | P.Byte()) & 0xFFF);
    S.AspectRatio = P.Byte() & 15;
    S.FrameRateCode = P.Byte() & 15;
    S.BitRate = (P.Byte() << 10 | P.Byte() << 2) & 0x3FFFF;
    S.SeqDispExtFound = P.Bit();
    S.DisplayHorizontalSize = static_cast<uint16_t>((P.Byte() << 6 | P.Byte()) & 0x3FFF);
    S.ColourDescription = P.Bit();
    S.ProgressiveSequence = P.Bit();
    S.TopFieldFirst = P.Bit();
    S.ProgressiveFrame = P.Bit();
    S.TimeCodeHours = P.Byte() & 31;
    S.TimeCodeMinutes = P.Byte() & 63;
    S.TimeCodeSeconds = P.Byte() & 63;
    S.TimeCodePictures = P.Byte() & 63;
    S.LoadIntraMatrix = P.Bit();
    S.LoadNonIntraMatrix = P.Bit();
    S.UserDataFound = P.Bit();
    S.UserData = Hex.substr(0, 16);
    // The command line's texts: the rest of the switch line, split at ';',
    // in this order.
    std::string TOptionInput::*const TextFields[] = {
        &TOptionInput::FrameRateText,   &TOptionInput::Pulldown,
        &TOptionInput::VideoFormat,     &TOptionInput::ColourPrimaries,
        &TOptionInput::TransferCharacteristics, &TOptionInput::MatrixCoefficients,
        &TOptionInput::DisplaySize,
    };
    In.NoDropFrame = P.Bit();
    size_t At = P.Pos < Lines[11].size() ? P.Pos : Lines[11].size();
    for (auto Field : TextFields) {
        if (At >= Lines[11].size())
            break;
        const size_t End = std::min(Lines[11].find(';', At), Lines[11].size());
        In.*Field = Lines[11].substr(At, End - At);
        At = End + 1;
    }

    // Arbitrary values: refused with a field and a message, or taken within
    // their ranges with change flags that say what differs. Nothing throws:
    // user data that are no hexadecimal pairs are a refusal too.
    const TOptionCheck C = CheckOptions(S, In);
    const TPassSettings &Set = C.Settings;
    const TFilm &D = Set.Dst;
    if (C.Ok()) {
        Require(!S.Multiplexed);
        Require(D.HorizontalSize <= 4095 && D.VerticalSize <= 4095 && D.DisplayHorizontalSize <= 4095);
        Require(D.AspectRatio >= 1 && D.AspectRatio <= 4 && D.FrameRateCode >= 1 && D.FrameRateCode <= 8);
        Require(D.BitRate >= 0 && D.BitRate <= 0x3FFFF);
        Require(D.TimeCodeHours <= 31 && D.TimeCodeMinutes <= 59 && D.TimeCodeSeconds <= 59 &&
                D.TimeCodePictures <= 63);
        Require(!Set.Cut || Set.CutSequence >= 2);
        Require(static_cast<int>(Set.SeqDispExt) >= 0 && static_cast<int>(Set.SeqDispExt) <= 3);
        Require(static_cast<int>(Set.UserData) >= 0 && static_cast<int>(Set.UserData) <= 3);
        Require(static_cast<int>(Set.UserDataRepeat) >= 0 && static_cast<int>(Set.UserDataRepeat) <= 2);
        Require(Set.ChangeAspect == (D.AspectRatio != S.AspectRatio));
        Require(Set.ChangeFrameRate == (D.FrameRateCode != S.FrameRateCode));
        Require(Set.ChangeBitRate == (D.BitRate != S.BitRate));
        Require(Set.ChangeSize == (D.HorizontalSize != S.HorizontalSize || D.VerticalSize != S.VerticalSize));
        Require(D.SeqDispExtBytes.size() == (D.ColourDescription ? 12u : 9u));
        // A rate as typed is written as the canonical codes of its rate.
        TRateCode Code;
        Require(CodeOfRate(RateOf(D.FrameRateCode, D.FrameRateExtN, D.FrameRateExtD), Code));
        if (!In.FrameRateText.empty() && In.Pulldown.empty())
            Require(Code.Code == D.FrameRateCode && Code.ExtN == D.FrameRateExtN && Code.ExtD == D.FrameRateExtD);
        // A pulldown shows each frame for 2 or 3 fields and starts from the source's rate.
        if (Set.Pulldown == TPulldownMode::Add)
            Require(Set.Cadence.Num > 2 * Set.Cadence.Den && Set.Cadence.Num <= 3 * Set.Cadence.Den &&
                    Set.PulldownFrom == RateOf(S.FrameRateCode, S.FrameRateExtN, S.FrameRateExtD) &&
                    D.ProgressiveSequence == 0);
        Require((Set.Pulldown != TPulldownMode::None) == !In.Pulldown.empty());
        const TSeqDispOverrides &Disp = Set.SeqDisp;
        Require(!Disp.DisplaySize || (Disp.DisplayWidth >= 1 && Disp.DisplayWidth <= 16383 && Disp.DisplayHeight >= 1 &&
                                      Disp.DisplayHeight <= 16383));
        Require(!Disp.VideoFormat || Disp.VideoFormatValue <= 5);
        Require(!Disp.AnyColour() || D.ColourDescription == 1);
    } else {
        Require(!C.Refusal.Text.empty());
        // A refused number says its range where the field has one.
        Require(!C.Refusal.Ranged || C.Refusal.Low <= C.Refusal.High);
    }

    // The values a freshly analysed source shows are taken as they are and
    // change nothing, whenever they are valid values at all.
    const bool SourceValid = !S.Multiplexed && S.AspectRatio >= 1 && S.AspectRatio <= 4 && S.FrameRateCode >= 1 &&
                             S.FrameRateCode <= 8 && S.TimeCodeMinutes <= 59 && S.TimeCodeSeconds <= 59 &&
                             (!S.SeqDispExtFound || S.DisplayHorizontalSize <= 4095) &&
                             // user data end at the next start code, so none holds one
                             (!S.UserDataFound || S.UserData.find(std::string("\0\0\1", 3)) == std::string::npos);
    if (SourceValid) {
        const TOptionCheck Same = CheckOptions(S, SourceDefaults(S));
        Require(Same.Ok());
        const TPassSettings &N = Same.Settings;
        Require(!N.ChangeSize && !N.ChangeAspect && !N.ChangeFrameRate && !N.ChangeBitRate && !N.ChangeIntraMatrix &&
                !N.ChangeNonIntraMatrix && !N.ChangeProgSeq && !N.ChangeTff && !N.ChangeProgFrame);
        Require(!S.UserDataFound || N.Dst.UserData == S.UserData);
    }
    return 0;
}
