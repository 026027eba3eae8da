#include "options/Options.h"

#include <cstddef>
#include <limits>

#include "engine/Syntax.h"
#include "lang/Messages.h"

namespace {

bool IsBlank(char C) { return C == ' '; }

int HexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

bool IsSeparator(char C) { return C == ' ' || C == ',' || C == '.'; }

// A list index the list does not hold means its first item.
int16_t IndexOrFirst(int Index, const TOptionList &List)
{
    return static_cast<int16_t>(Index >= 0 && Index < ItemCount(List) ? Index : 0);
}

// The matrix a sequence header gets: "Same as source" needs the source's
// first sequence header to load one; without it, the standard matrix.
TMatrixMode MatrixModeFor(TMatrixMode Mode, uint8_t SrcLoad)
{
    return Mode == MatrixSameAsSource && SrcLoad != 1 ? MatrixStandard : Mode;
}

// Converts Text and checks it against Low..High.
bool ReadRange(const std::string &Text, int32_t Low, int32_t High, int32_t &Value)
{
    int32_t V = 0;
    if (!StrToIntStrict(Text, V) || V < Low || V > High)
        return false;
    Value = V;
    return true;
}

bool Refuse(TOptionRefusal &Refusal, TOptionField Field, const std::string &Text, TMsgIcon Icon)
{
    Refusal.Field = Field;
    Refusal.Text = Text;
    Refusal.Icon = Icon;
    return false;
}

// Whether the matrix part of the sequence headers is to be rewritten.
bool MatrixChanged(uint8_t Mode, uint8_t SrcLoad, uint8_t NewLoad)
{
    if (Mode == MatrixSameAsSource)
        return false;
    if (Mode == MatrixStandard && SrcLoad == NewLoad)
        return false;
    return true;
}

} // namespace

bool StrToIntStrict(const std::string &Text, int32_t &Value)
{
    std::size_t I = 0;
    const std::size_t N = Text.size();
    while (I < N && IsBlank(Text[I]))
        ++I;
    bool Negative = false;
    if (I < N && (Text[I] == '+' || Text[I] == '-')) {
        Negative = Text[I] == '-';
        ++I;
    }
    int Base = 10;
    if (I < N && Text[I] == '$') {
        Base = 16;
        ++I;
    }
    if (I >= N)
        return false;
    // The magnitude may reach 2^31 only for a negative value.
    const int64_t Limit = Negative ? int64_t{1} << 31 : std::numeric_limits<int32_t>::max();
    int64_t Magnitude = 0;
    for (; I < N; ++I) {
        int D = HexDigitValue(Text[I]);
        if (D < 0 || D >= Base)
            return false;
        Magnitude = Magnitude * Base + D;
        if (Magnitude > Limit)
            return false;
    }
    Value = static_cast<int32_t>(Negative ? -Magnitude : Magnitude);
    return true;
}

int32_t HexStrToInt(const std::string &Text)
{
    const auto Fail = [&Text]() {
        return EConvertError("'" + Text + "' is not a valid hexadecimal value");
    };
    if (Text.empty())
        throw Fail();
    int64_t Value = 0;
    for (char C : Text) {
        const int D = HexDigitValue(C);
        if (D < 0)
            throw Fail();
        Value = Value * 16 + D;
        if (Value > std::numeric_limits<int32_t>::max())
            throw Fail();
    }
    return static_cast<int32_t>(Value);
}

std::string UserDataFromHex(const std::string &Hex)
{
    std::string Bytes;
    std::size_t I = 0;
    const std::size_t N = Hex.size();
    while (N - I > 1) {
        if (IsSeparator(Hex[I])) {
            ++I;
        } else if (IsSeparator(Hex[I + 1])) {
            // A digit standing alone before a separator is a one-digit value.
            Bytes.push_back(static_cast<char>(HexStrToInt(Hex.substr(I, 1))));
            ++I;
        } else {
            Bytes.push_back(static_cast<char>(HexStrToInt(Hex.substr(I, 2))));
            I += 2;
        }
    }
    // A single character left at the end is dropped.
    return Bytes;
}

std::string BytesToHex(const std::string &Bytes)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string Hex;
    Hex.reserve(Bytes.size() * 2);
    for (char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        Hex.push_back(Digits[B >> 4]);
        Hex.push_back(Digits[B & 0x0F]);
    }
    return Hex;
}

void PrepareWriting(TQuodlify &Engine)
{
    TFilm &D = Engine.FDstFilm;
    const bool Pal = D.FrameRateCode == 3 || D.FrameRateCode == 6;
    TSeqDispExt Ext;
    Ext.VideoFormat = Pal ? VideoFormatPal : VideoFormatNtsc;
    Ext.ColourDescription = D.ColourDescription != 0 ? 1 : 0;
    Ext.ColourPrimaries = 5;
    Ext.TransferCharacteristics = 5;
    Ext.MatrixCoefficients = 5;
    Ext.DisplayHorizontalSize = D.DisplayHorizontalSize;
    Ext.DisplayVerticalSize = D.DisplayVerticalSize;
    D.SeqDispExtBytes = SeqDispExtBytes(Ext);
}

bool CheckOptions(TQuodlify &Engine, const TOptionInput &In, TOptionRefusal &Refusal)
{
    Refusal = TOptionRefusal{};
    Engine.ResetDstFilm();
    TFilm &Dst = Engine.FDstFilm;
    const TFilm &Src = Engine.FSrcFilm;
    int32_t V = 0;

    // Aspect and frame rate: "---" (index 0), no selection (-1) and an index
    // beyond the list are all refused and put back to the source's code.
    if (In.AspectIndex <= 0 || In.AspectIndex >= ItemCount(AspectList)) {
        Dst.AspectRatio = Src.AspectRatio;
        Refusal.ResetIndex = ItemIndexOf(AspectList, Src.AspectRatio);
        return Refuse(Refusal, TOptionField::Aspect, L_InvalidAspect, TMsgIcon::Error);
    }
    Dst.AspectRatio = static_cast<uint8_t>(In.AspectIndex);

    if (In.FrameRateIndex <= 0 || In.FrameRateIndex >= ItemCount(FrameRateList)) {
        Dst.FrameRateCode = Src.FrameRateCode;
        Refusal.ResetIndex = ItemIndexOf(FrameRateList, Src.FrameRateCode);
        return Refuse(Refusal, TOptionField::FrameRate, L_InvalidFrameRate, TMsgIcon::Error);
    }
    Dst.FrameRateCode = static_cast<uint8_t>(In.FrameRateIndex);

    // Resolution: one block for both fields; either failing resets both.
    {
        bool Ok = ReadRange(In.ResX, 0, 4095, V);
        if (Ok) {
            Dst.HorizontalSize = static_cast<uint16_t>(V);
            Ok = ReadRange(In.ResY, 0, 4095, V);
            if (Ok)
                Dst.VerticalSize = static_cast<uint16_t>(V);
        }
        if (!Ok) {
            Refusal.ResetText = std::to_string(Src.HorizontalSize);
            Refusal.ResetText2 = std::to_string(Src.VerticalSize);
            return Refuse(Refusal, TOptionField::Resolution, L_InvalidRes, TMsgIcon::Warning);
        }
    }

    // Bit rate in bit/s, stored in units of 400 bit/s (truncated toward zero).
    if (!StrToIntStrict(In.Bitrate, V) || V / 400 < 0 || V / 400 > 262143) {
        Refusal.ResetText = std::to_string(int64_t{Src.BitRate} * 400);
        return Refuse(Refusal, TOptionField::Bitrate, L_InvalidBitrate, TMsgIcon::Warning);
    }
    Dst.BitRate = V / 400;

    if (!ReadRange(In.DisplayWidth, 0, 4095, V)) {
        Refusal.ResetText = "540";
        return Refuse(Refusal, TOptionField::DisplayWidth, L_InvalidPanScanRes, TMsgIcon::Warning);
    }
    Dst.DisplayHorizontalSize = static_cast<uint16_t>(V);
    Dst.DisplayVerticalSize = Dst.VerticalSize;

    // The first time code, each part in its range.
    const struct {
        const std::string &Text;
        int32_t High;
        uint8_t TFilm::*Part;
        TOptionField Field;
        const std::string &Message;
    } TimeCode[] = {
        {In.TimeCodeHours, 31, &TFilm::TimeCodeHours, TOptionField::TimeCodeHours, L_InvalidGOPHours},
        {In.TimeCodeMinutes, 59, &TFilm::TimeCodeMinutes, TOptionField::TimeCodeMinutes, L_InvalidGOPMinutes},
        {In.TimeCodeSeconds, 59, &TFilm::TimeCodeSeconds, TOptionField::TimeCodeSeconds, L_InvalidGOPSeconds},
        {In.TimeCodeFrames, 63, &TFilm::TimeCodePictures, TOptionField::TimeCodeFrames, L_InvalidGOPFrames},
    };
    for (const auto &T : TimeCode) {
        if (!ReadRange(T.Text, 0, T.High, V)) {
            Refusal.ResetText = std::to_string(Src.*T.Part);
            return Refuse(Refusal, T.Field, T.Message, TMsgIcon::Warning);
        }
        Dst.*T.Part = static_cast<uint8_t>(V);
    }

    // Cut point: read only when cutting is on.
    Engine.FCutEnabled = In.CutEnabled;
    if (In.CutEnabled) {
        bool Ok = StrToIntStrict(In.CutSequence, V) && V >= 0;
        if (Ok) {
            Engine.FCutSequence = V;
            Ok = V >= 2;
        }
        if (!Ok) {
            Engine.FCutSequence = 2;
            Refusal.ResetText = "2";
            return Refuse(Refusal, TOptionField::CutPoint, L_InvalidSeqCutPoint, TMsgIcon::Warning);
        }
    }

    Dst.ProgressiveSequence = In.ProgressiveSequence ? 1 : 0;
    Engine.FChangeProgSeq = Dst.ProgressiveSequence != Src.ProgressiveSequence;
    Dst.TopFieldFirst = In.TopFieldFirst ? 1 : 0;
    Engine.FChangeTff = Dst.TopFieldFirst != Src.TopFieldFirst;
    Dst.ProgressiveFrame = In.ProgressiveFrame ? 1 : 0;
    Engine.FChangeProgFrame = Dst.ProgressiveFrame != Src.ProgressiveFrame;
    Engine.FResetTimeStamps = In.ResetTimeStamps;
    Engine.FZeroBrokenLink = In.ZeroBrokenLink;
    Engine.FSeqDispExtMode = IndexOrFirst(In.SeqDispExtMode, ModeList);
    Dst.ColourDescription = In.Colour ? 1 : 0;
    Engine.FCorrectSeqExtLength = In.CorrectSeqExtLength;
    Engine.FUserDataMode = IndexOrFirst(In.UserDataMode, ModeList);
    Engine.FUserDataRepeat = IndexOrFirst(In.UserDataRepeat, RepeatList);
    Engine.FUserDataDone = false;
    Engine.FUserDataDue = false;
    Engine.FUserDataBytes.clear();
    Engine.FUserDataBytes = UserDataFromHex(In.UserDataHex); // may throw EConvertError
    Dst.UserData = Engine.FUserDataBytes;
    // User data are written as they are: a start code in them would be taken
    // for one by every reader of the stream. (A source's own user data never
    // hold one: they end at the next start code.)
    if (HoldsStartCode(Engine.FUserDataBytes))
        return Refuse(Refusal, TOptionField::UserData, L_InvalidUserData, TMsgIcon::Warning);
    Engine.FRemoveJunk = In.RemoveJunk;
    Engine.FRemoveSeqEnd = In.RemoveSeqEnd;
    Engine.FIntraMatrixMode = MatrixModeFor(In.IntraMatrixMode, Src.LoadIntraMatrix);
    Engine.FNonIntraMatrixMode = MatrixModeFor(In.NonIntraMatrixMode, Src.LoadNonIntraMatrix);
    Engine.FManualIntraMatrix = In.ManualIntraMatrix;
    Engine.FManualNonIntraMatrix = In.ManualNonIntraMatrix;
    Dst.LoadIntraMatrix = Engine.FIntraMatrixMode == MatrixStandard ? 0 : 1;
    Dst.LoadNonIntraMatrix = Engine.FNonIntraMatrixMode == MatrixStandard ? 0 : 1;

    if (Src.Multiplexed)
        return Refuse(Refusal, TOptionField::Multiplexed, L_ErrQuodlifyMultiplexed, TMsgIcon::Error);

    Engine.FChangeSize = Dst.HorizontalSize != Src.HorizontalSize || Dst.VerticalSize != Src.VerticalSize;
    Engine.FChangeAspect = Dst.AspectRatio != Src.AspectRatio;
    Engine.FChangeFrameRate = Dst.FrameRateCode != Src.FrameRateCode;
    Engine.FChangeBitRate = Dst.BitRate != Src.BitRate;
    Engine.FChangeIntraMatrix = MatrixChanged(Engine.FIntraMatrixMode, Src.LoadIntraMatrix, Dst.LoadIntraMatrix);
    Engine.FChangeNonIntraMatrix =
        MatrixChanged(Engine.FNonIntraMatrixMode, Src.LoadNonIntraMatrix, Dst.LoadNonIntraMatrix);

    PrepareWriting(Engine);
    return true;
}

TLengthOption LengthChangingOption(const TQuodlify &Engine)
{
    const TFilm &Src = Engine.FSrcFilm;
    const TFilm &Dst = Engine.FDstFilm;
    // A changed matrix is dropped (standard) or written into every header:
    // the same length only where the source's header loads one already.
    const auto MatrixLength = [](bool Changed, uint8_t Mode, uint8_t SrcLoad) {
        return Changed && (Mode != 2 || SrcLoad != 1);
    };
    if (MatrixLength(Engine.FChangeIntraMatrix, Engine.FIntraMatrixMode, Src.LoadIntraMatrix))
        return TLengthOption::IntraMatrix;
    if (MatrixLength(Engine.FChangeNonIntraMatrix, Engine.FNonIntraMatrixMode, Src.LoadNonIntraMatrix))
        return TLengthOption::NonIntraMatrix;
    if (Engine.FCorrectSeqExtLength)
        return TLengthOption::FixSeqExtLength;
    if (Engine.FSeqDispExtMode == 1 || Engine.FSeqDispExtMode == 3)
        return TLengthOption::SeqDispExt;
    if (Engine.FSeqDispExtMode == 2 && Src.SeqDispExtFound && Dst.ColourDescription != Src.ColourDescription)
        return TLengthOption::Colour;
    if (Engine.FUserDataMode != 0)
        return TLengthOption::UserData;
    if (Engine.FRemoveSeqEnd)
        return TLengthOption::RemoveSeqEnd;
    if (Engine.FRemoveJunk)
        return TLengthOption::RemoveJunk;
    if (Engine.FCutEnabled)
        return TLengthOption::CutAt;
    return TLengthOption::None;
}

bool HoldsStartCode(const std::string &Bytes)
{
    return Bytes.find(std::string("\x00\x00\x01", 3)) != std::string::npos;
}

TOptionInput SourceDefaults(const TFilm &Src)
{
    TOptionInput In;
    In.AspectIndex = ItemIndexOf(AspectList, Src.AspectRatio);
    In.FrameRateIndex = ItemIndexOf(FrameRateList, Src.FrameRateCode);
    In.ResX = std::to_string(Src.HorizontalSize);
    In.ResY = std::to_string(Src.VerticalSize);
    In.Bitrate = std::to_string(int64_t{Src.BitRate} * 400);
    In.DisplayWidth = Src.SeqDispExtFound ? std::to_string(Src.DisplayHorizontalSize) : "540";
    In.TimeCodeHours = std::to_string(Src.TimeCodeHours);
    In.TimeCodeMinutes = std::to_string(Src.TimeCodeMinutes);
    In.TimeCodeSeconds = std::to_string(Src.TimeCodeSeconds);
    In.TimeCodeFrames = std::to_string(Src.TimeCodePictures);
    In.CutEnabled = false;
    In.CutSequence = "2";
    In.ProgressiveSequence = Src.ProgressiveSequence != 0;
    In.TopFieldFirst = Src.TopFieldFirst != 0;
    In.ProgressiveFrame = Src.ProgressiveFrame != 0;
    In.ResetTimeStamps = false;
    In.ZeroBrokenLink = false;
    In.SeqDispExtMode = ModeKeep;
    In.Colour = Src.ColourDescription != 0;
    In.CorrectSeqExtLength = false;
    In.UserDataMode = ModeKeep;
    In.UserDataRepeat = RepeatOnce;
    In.UserDataHex = Src.UserDataFound ? BytesToHex(Src.UserData) : std::string();
    In.RemoveJunk = false;
    In.RemoveSeqEnd = false;
    // The window selects "Same as source" for a matrix the source loads.
    In.IntraMatrixMode = Src.LoadIntraMatrix == 1 ? MatrixSameAsSource : MatrixStandard;
    In.NonIntraMatrixMode = Src.LoadNonIntraMatrix == 1 ? MatrixSameAsSource : MatrixStandard;
    return In;
}

std::string LocalPath(const std::string &Name)
{
    if (Name.empty() || Name.find('/') != std::string::npos)
        return Name;
    return "./" + Name;
}
