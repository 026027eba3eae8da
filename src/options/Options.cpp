#include "options/Options.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>

#include "engine/Cadence.h"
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
    return Mode == TMatrixMode::SameAsSource && SrcLoad != 1 ? TMatrixMode::Standard : Mode;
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

// A refusal of a number outside Low..High, with the window's message.
bool RefuseRange(TOptionRefusal &Refusal, TOptionField Field, int64_t Low, int64_t High, const std::string &Text)
{
    Refusal.Ranged = true;
    Refusal.Low = Low;
    Refusal.High = High;
    return Refuse(Refusal, Field, Text, TMsgIcon::Warning);
}

// A refusal that the options say in their own words (values of the command
// line's that no field of the window holds).
bool RefuseWhy(TOptionRefusal &Refusal, TOptionField Field, const std::string &Why)
{
    Refusal.Reason = Why;
    return Refuse(Refusal, Field, Why, TMsgIcon::Warning);
}

// Whether the matrix part of the sequence headers is to be rewritten.
bool MatrixChanged(TMatrixMode Mode, uint8_t SrcLoad, uint8_t NewLoad)
{
    if (Mode == TMatrixMode::SameAsSource)
        return false;
    if (Mode == TMatrixMode::Standard && SrcLoad == NewLoad)
        return false;
    return true;
}

// A frame rate as typed: a word or item of FrameRateList, N/D, or a
// decimal number with any number of decimals. Rate is the rate exactly
// where Exact, else the decimal number cut after its twelfth decimal
// (whole numbers above 999999 taken as 999999: no rate lies near them);
// Whole and Part are a decimal number's digits (Decimal).
struct TTypedRate {
    TRate Rate;
    bool Exact = true;
    bool Decimal = false;
    std::string Whole, Part;
};

bool ParseRate(const std::string &Text, TTypedRate &Typed)
{
    Typed = TTypedRate{};
    const int Index = WordIndexOf(FrameRateList, Text);
    if (Index > 0) {
        Typed.Rate = RateOf(static_cast<uint8_t>(Index));
        return true;
    }
    const auto Digits = [](const std::string &S, size_t Most) {
        return !S.empty() && S.size() <= Most && S.find_first_not_of("0123456789") == std::string::npos;
    };
    const size_t Slash = Text.find('/');
    if (Slash != std::string::npos) {
        const std::string N = Text.substr(0, Slash), D = Text.substr(Slash + 1);
        if (!Digits(N, 9) || !Digits(D, 9) || std::stoll(D) == 0 || std::stoll(N) == 0)
            return false;
        Typed.Rate = MakeRate(std::stoll(N), std::stoll(D));
        return true;
    }
    const size_t Point = Text.find('.');
    const std::string Whole = Text.substr(0, Point);
    const std::string Part = Point == std::string::npos ? std::string() : Text.substr(Point + 1);
    if (!Digits(Whole, 9) || (Point != std::string::npos && !Digits(Part, std::string::npos)))
        return false;
    if (Whole.find_first_not_of('0') == std::string::npos && Part.find_first_not_of('0') == std::string::npos)
        return false; // zero
    constexpr size_t Kept = 12;
    int64_t Value = std::min<int64_t>(std::stoll(Whole), 999999);
    for (size_t I = 0; I < Kept; ++I)
        Value = Value * 10 + (I < Part.size() ? Part[I] - '0' : 0);
    Typed.Rate = MakeRate(Value, 1000000000000);
    Typed.Exact =
        std::stoll(Whole) <= 999999 && (Part.size() <= Kept || Part.find_first_not_of('0', Kept) == std::string::npos);
    Typed.Decimal = Point != std::string::npos;
    Typed.Whole = Whole;
    Typed.Part = Part;
    return true;
}

// Decimal digits without leading zeros ("0" for zero).
std::string Significant(const std::string &Digits)
{
    const size_t First = Digits.find_first_not_of('0');
    return First == std::string::npos ? "0" : Digits.substr(First);
}

// Digits plus one.
std::string PlusOne(std::string Digits)
{
    for (size_t I = Digits.size(); I-- > 0;) {
        if (Digits[I] != '9') {
            ++Digits[I];
            return Digits;
        }
        Digits[I] = '0';
    }
    return "1" + Digits;
}

// Whether Rate, rounded to the decimals of Typed, gives Typed (lies less
// than half a unit of its last decimal from it); Distance its distance in
// those units, as Num/Den.
bool RoundsTo(const TRate &Rate, const TTypedRate &Typed, TRate &Distance)
{
    // Rate x 10^decimals = Units + Rest / Rate.Den
    std::string Units = std::to_string(Rate.Num / Rate.Den);
    int64_t Rest = Rate.Num % Rate.Den;
    for (size_t I = 0; I < Typed.Part.size(); ++I) {
        Rest *= 10;
        Units += static_cast<char>('0' + Rest / Rate.Den);
        Rest %= Rate.Den;
    }
    const std::string Shown = Significant(Typed.Whole + Typed.Part);
    if (Significant(Units) == Shown && 2 * Rest < Rate.Den) {
        Distance = TRate{Rest, Rate.Den};
        return true;
    }
    if (Significant(PlusOne(Units)) == Shown && 2 * (Rate.Den - Rest) < Rate.Den) {
        Distance = TRate{Rate.Den - Rest, Rate.Den};
        return true;
    }
    return false;
}

// "24000/1001 (23.976)", "25".
std::string RateShown(const TRate &Rate)
{
    if (Rate.Den == 1)
        return std::to_string(Rate.Num);
    return std::to_string(Rate.Num) + "/" + std::to_string(Rate.Den) + " (" + RateText(Rate) + ")";
}

// The codes of a typed frame rate: an exact rate, or for a decimal number
// the expressible rate nearest to it that gives it rounded.
bool FrameRateCodes(const std::string &Text, TRateCode &Code, std::string &Why)
{
    TTypedRate Typed;
    if (!ParseRate(Text, Typed)) {
        Why = "not a frame rate: give " + WordsShown(FrameRateList) + ", N/D or a decimal number";
        return false;
    }
    if (Typed.Exact && CodeOfRate(Typed.Rate, Code))
        return true;
    const std::vector<TRate> Near = NearestRates(Typed.Rate);
    if (Typed.Decimal) {
        // Near lies on either side of the cut number; the typed one may lie
        // beyond a rate that equals the cut number.
        std::vector<TRate> Candidates = Near;
        TRateCode Cut;
        if (CodeOfRate(Typed.Rate, Cut))
            Candidates.push_back(Typed.Rate);
        bool Found = false;
        TRate Best, BestDistance;
        for (const TRate &R : Candidates) {
            TRate Distance;
            if (!RoundsTo(R, Typed, Distance))
                continue;
            if (!Found || static_cast<TWide>(Distance.Num) * BestDistance.Den <
                              static_cast<TWide>(BestDistance.Num) * Distance.Den) {
                Best = R;
                BestDistance = Distance;
                Found = true;
            }
        }
        if (Found && CodeOfRate(Best, Code))
            return true;
    }
    Why = "no frame_rate_code with frame_rate_extension_n/d gives this rate; the nearest possible rates are ";
    for (size_t I = 0; I < Near.size(); ++I)
        Why += (I > 0 ? " and " : "") + RateShown(Near[I]);
    return false;
}

// A value of the colour description: a number 1..255 or one of Names.
bool ColourValue(const std::string &Text, const std::vector<TNamedValue> &Names, uint8_t &Value)
{
    const int Named = NamedValueOf(Names, Text);
    if (Named >= 0) {
        Value = static_cast<uint8_t>(Named);
        return true;
    }
    int32_t V = 0;
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos || !ReadRange(Text, 1, 255, V))
        return false;
    Value = static_cast<uint8_t>(V);
    return true;
}

// The pulldown options into the engine (after the other values).
bool CheckPulldown(const TFilm &Src, TPassSettings &S, const TOptionInput &In, TOptionRefusal &Refusal)
{
    TFilm &Dst = S.Dst;
    S.NoDropFrame = In.NoDropFrame;
    if (In.Pulldown.empty())
        return true;
    // A repeated field needs a progressive frame; the pulldown decides
    // which fields are shown, and how progressive the sequence is.
    if (In.Given.ProgressiveFrame && !In.ProgressiveFrame)
        return RefuseWhy(Refusal, TOptionField::Pulldown, "not together with --progressive-frame 0: repeated fields and progressive sequences need "
                      "progressive frames (progressive_frame 1)");
    if (In.Pulldown == "remove") {
        // The scan of the source decides the rest.
        S.Pulldown = TPulldownMode::Remove;
        return true;
    }
    const size_t Colon = In.Pulldown.find(':');
    const int From = Colon == std::string::npos ? -1 : WordIndexOf(FrameRateList, In.Pulldown.substr(0, Colon));
    const int To = Colon == std::string::npos ? -1 : WordIndexOf(FrameRateList, In.Pulldown.substr(Colon + 1));
    if (From <= 0 || To <= 0)
        return RefuseWhy(Refusal, TOptionField::Pulldown, "give FROM:TO (each one of " + WordsShown(FrameRateList) + ") or remove");
    const TRate FromRate = RateOf(static_cast<uint8_t>(From));
    const TRate ToRate = RateOf(static_cast<uint8_t>(To));
    TCadence Cadence;
    if (!CadenceOf(FromRate, ToRate, Cadence))
        return RefuseWhy(Refusal, TOptionField::Pulldown, "a frame can only be shown for 2 or 3 fields: TO must be above FROM and at most 1.5 x FROM");
    // Only a pulldown that the removal takes back to FROM is added.
    const std::vector<uint8_t> Back = RemovalCodes(ToRate);
    if (std::find(Back.begin(), Back.end(), static_cast<uint8_t>(From)) == Back.end()) {
        std::string Rates;
        for (size_t I = 0; I < Back.size(); ++I)
            Rates += (I == 0 ? "" : I + 1 == Back.size() ? " or " : ", ") + RateText(RateOf(Back[I]));
        return RefuseWhy(Refusal, TOptionField::Pulldown, "--pulldown remove takes a pulldown at " + RateText(ToRate) + " frames/s back to " + Rates +
                          " frames/s, so it could not take this one back");
    }
    const TRate SrcRate = RateOf(Src.FrameRateCode, Src.FrameRateExtN, Src.FrameRateExtD);
    if (!(SrcRate == FromRate)) {
        Refusal.SourceUnfit = true;
        return RefuseWhy(Refusal, TOptionField::Pulldown, "the source is coded at " + RateText(SrcRate) + " frames/s, not " + RateText(FromRate));
    }
    S.Pulldown = TPulldownMode::Add;
    S.Cadence = Cadence;
    S.PulldownFrom = FromRate;
    Dst.FrameRateCode = static_cast<uint8_t>(To);
    Dst.FrameRateExtN = 0;
    Dst.FrameRateExtD = 0;
    // TO's rate and an interlaced sequence in every sequence.
    S.ChangeFrameRateExt = true;
    Dst.ProgressiveSequence = 0;
    S.ChangeProgSeq = true;
    S.TimeCodeNominal = NominalRate(ToRate);
    S.TimeCodeDrop = DropFrameRate(ToRate) && !In.NoDropFrame;
    return true;
}

// The values of the sequence display extensions into FSeqDisp; with a
// source that has none, the extension is added.
bool CheckSeqDisp(const TFilm &Src, TPassSettings &S, const TOptionInput &In, TOptionRefusal &Refusal)
{
    TSeqDispOverrides &Set = S.SeqDisp;
    TFilm &Dst = S.Dst;
    if (!In.VideoFormat.empty()) {
        const int V = WordIndexOf(VideoFormatList, In.VideoFormat);
        if (V < 0)
            return RefuseWhy(Refusal, TOptionField::VideoFormat, "give one of " + WordsShown(VideoFormatList));
        Set.VideoFormat = true;
        Set.VideoFormatValue = static_cast<uint8_t>(V);
    }
    const struct {
        const std::string &Text;
        const std::vector<TNamedValue> &Names;
        bool TSeqDispOverrides::*Flag;
        uint8_t TSeqDispOverrides::*Value;
        TOptionField Field;
    } Colours[] = {
        {In.ColourPrimaries, ColourPrimariesNames, &TSeqDispOverrides::ColourPrimaries,
         &TSeqDispOverrides::ColourPrimariesValue, TOptionField::ColourPrimaries},
        {In.TransferCharacteristics, TransferCharacteristicsNames, &TSeqDispOverrides::TransferCharacteristics,
         &TSeqDispOverrides::TransferCharacteristicsValue, TOptionField::TransferCharacteristics},
        {In.MatrixCoefficients, MatrixCoefficientsNames, &TSeqDispOverrides::MatrixCoefficients,
         &TSeqDispOverrides::MatrixCoefficientsValue, TOptionField::MatrixCoefficients},
    };
    for (const auto &C : Colours) {
        if (C.Text.empty())
            continue;
        if (!ColourValue(C.Text, C.Names, Set.*C.Value))
            return RefuseWhy(Refusal, C.Field, "give a number 1..255 or one of " + NamesShown(C.Names));
        Set.*C.Flag = true;
    }
    if (!In.DisplaySize.empty()) {
        const size_t X = In.DisplaySize.find_first_of("xX");
        int32_t W = 0, H = 0;
        if (X == std::string::npos || !ReadRange(In.DisplaySize.substr(0, X), 1, 16383, W) ||
            !ReadRange(In.DisplaySize.substr(X + 1), 1, 16383, H))
            return RefuseWhy(Refusal, TOptionField::DisplaySize, "give WxH, each 1..16383");
        Set.DisplaySize = true;
        Set.DisplayWidth = static_cast<uint16_t>(W);
        Set.DisplayHeight = static_cast<uint16_t>(H);
    }
    if (!Set.Any())
        return true;
    if (S.SeqDispExt == TChangeMode::Remove) {
        const TOptionField Field = Set.VideoFormat         ? TOptionField::VideoFormat
                                   : Set.ColourPrimaries   ? TOptionField::ColourPrimaries
                                   : Set.TransferCharacteristics ? TOptionField::TransferCharacteristics
                                   : Set.MatrixCoefficients ? TOptionField::MatrixCoefficients
                                                            : TOptionField::DisplaySize;
        return RefuseWhy(Refusal, Field, "not together with --seq-disp-ext remove");
    }
    if (Set.AnyColour())
        Dst.ColourDescription = 1;
    if (S.SeqDispExt == TChangeMode::Keep && !Src.SeqDispExtFound) {
        // A new extension after every sequence extension, showing the whole frame.
        S.SeqDispExt = TChangeMode::Add;
        Set.Added = true;
        Dst.DisplayHorizontalSize = Dst.HorizontalSize;
        Dst.DisplayVerticalSize = Dst.VerticalSize;
    }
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

void PrepareWriting(TPassSettings &S)
{
    TFilm &D = S.Dst;
    const TSeqDispOverrides &Set = S.SeqDisp;
    const bool Pal = D.FrameRateCode == 3 || D.FrameRateCode == 6;
    TSeqDispExt Ext;
    Ext.VideoFormat = Set.VideoFormat ? Set.VideoFormatValue : Pal ? VideoFormatPal : VideoFormatNtsc;
    Ext.ColourDescription = D.ColourDescription != 0 ? 1 : 0;
    const uint8_t Unset = Set.AnyColour() ? 2 : 5;
    Ext.ColourPrimaries = Set.ColourPrimaries ? Set.ColourPrimariesValue : Unset;
    Ext.TransferCharacteristics = Set.TransferCharacteristics ? Set.TransferCharacteristicsValue : Unset;
    Ext.MatrixCoefficients = Set.MatrixCoefficients ? Set.MatrixCoefficientsValue : Unset;
    Ext.DisplayHorizontalSize = Set.DisplaySize ? Set.DisplayWidth : D.DisplayHorizontalSize;
    Ext.DisplayVerticalSize = Set.DisplaySize ? Set.DisplayHeight : D.DisplayVerticalSize;
    D.SeqDispExtBytes = SeqDispExtBytes(Ext);
}

namespace {

// CheckOptions into S; false and Refusal filled on the first bad value.
bool CheckInto(const TFilm &Src, const TOptionInput &In, TPassSettings &S, TOptionRefusal &Refusal)
{
    S.Dst = Src;
    TFilm &Dst = S.Dst;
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
    S.ChangeFrameRateExt = false;
    if (!In.FrameRateText.empty()) {
        TRateCode Code;
        std::string Why;
        if (WordIndexOf(FrameRateList, In.FrameRateText) == 0) {
            // the window's "---"
            Dst.FrameRateCode = Src.FrameRateCode;
            Refusal.ResetIndex = ItemIndexOf(FrameRateList, Src.FrameRateCode);
            return Refuse(Refusal, TOptionField::FrameRate, L_InvalidFrameRate, TMsgIcon::Error);
        }
        if (!FrameRateCodes(In.FrameRateText, Code, Why)) {
            Dst.FrameRateCode = Src.FrameRateCode;
            Refusal.ResetIndex = ItemIndexOf(FrameRateList, Src.FrameRateCode);
            return RefuseWhy(Refusal, TOptionField::FrameRate, Why);
        }
        Dst.FrameRateCode = Code.Code;
        Dst.FrameRateExtN = Code.ExtN;
        Dst.FrameRateExtD = Code.ExtD;
        S.ChangeFrameRateExt = Code.ExtN != Src.FrameRateExtN || Code.ExtD != Src.FrameRateExtD;
    }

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
            return RefuseRange(Refusal, TOptionField::Resolution, 0, 4095, L_InvalidRes);
        }
    }

    // Bit rate in bit/s, stored in units of 400 bit/s (truncated toward zero).
    if (!StrToIntStrict(In.Bitrate, V) || V / 400 < 0 || V / 400 > 262143) {
        Refusal.ResetText = std::to_string(int64_t{Src.BitRate} * 400);
        return RefuseRange(Refusal, TOptionField::Bitrate, 0, 104857599, L_InvalidBitrate);
    }
    Dst.BitRate = V / 400;

    // display_horizontal_size holds 14 bits: the source's own value passes
    // whatever the range of typed ones.
    const bool SourceWidth =
        Src.SeqDispExtFound && StrToIntStrict(In.DisplayWidth, V) && V == Src.DisplayHorizontalSize;
    if (!SourceWidth && !ReadRange(In.DisplayWidth, 0, std::min(In.DisplayWidthMax, int32_t{16383}), V)) {
        Refusal.ResetText = "540";
        return RefuseRange(Refusal, TOptionField::DisplayWidth, 0, std::min(In.DisplayWidthMax, int32_t{16383}), L_InvalidPanScanRes);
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
            return RefuseRange(Refusal, T.Field, 0, T.High, T.Message);
        }
        Dst.*T.Part = static_cast<uint8_t>(V);
    }

    // Cut point: read only when cutting is on.
    S.Cut = In.CutEnabled;
    if (In.CutEnabled) {
        bool Ok = StrToIntStrict(In.CutSequence, V) && V >= 0;
        if (Ok) {
            S.CutSequence = V;
            Ok = V >= 2;
        }
        if (!Ok) {
            S.CutSequence = 2;
            Refusal.ResetText = "2";
            return Refuse(Refusal, TOptionField::CutPoint, L_InvalidSeqCutPoint, TMsgIcon::Warning);
        }
    }

    const TGivenValues &Given = In.Given;
    Dst.ProgressiveSequence = In.ProgressiveSequence ? 1 : 0;
    S.ChangeProgSeq = Given.ProgressiveSequence || Dst.ProgressiveSequence != Src.ProgressiveSequence;
    Dst.TopFieldFirst = In.TopFieldFirst ? 1 : 0;
    S.ChangeTff = Given.TopFieldFirst || Dst.TopFieldFirst != Src.TopFieldFirst;
    Dst.ProgressiveFrame = In.ProgressiveFrame ? 1 : 0;
    S.ChangeProgFrame = Given.ProgressiveFrame || Dst.ProgressiveFrame != Src.ProgressiveFrame;
    S.ResetTimeStamps = In.ResetTimeStamps;
    S.ZeroBrokenLink = In.ZeroBrokenLink;
    S.SeqDispExt = static_cast<TChangeMode>(IndexOrFirst(In.SeqDispExtMode, ModeList));
    Dst.ColourDescription = In.Colour ? 1 : 0;
    S.CorrectSeqExtLength = In.CorrectSeqExtLength;
    S.UserData = static_cast<TChangeMode>(IndexOrFirst(In.UserDataMode, ModeList));
    S.UserDataRepeat = static_cast<TUserDataRepeat>(IndexOrFirst(In.UserDataRepeat, RepeatList));
    Dst.UserData = UserDataFromHex(In.UserDataHex); // may throw EConvertError
    // User data are written as they are: a start code in them would be taken
    // for one by every reader of the stream. (A source's own user data never
    // hold one: they end at the next start code.)
    if (HoldsStartCode(Dst.UserData))
        return Refuse(Refusal, TOptionField::UserData, L_InvalidUserData, TMsgIcon::Warning);
    S.RemoveJunk = In.RemoveJunk;
    S.RemoveSeqEnd = In.RemoveSeqEnd;
    S.IntraMatrix = MatrixModeFor(In.IntraMatrixMode, Src.LoadIntraMatrix);
    S.NonIntraMatrix = MatrixModeFor(In.NonIntraMatrixMode, Src.LoadNonIntraMatrix);
    S.ManualIntraMatrix = In.ManualIntraMatrix;
    S.ManualNonIntraMatrix = In.ManualNonIntraMatrix;
    Dst.LoadIntraMatrix = S.IntraMatrix == TMatrixMode::Standard ? 0 : 1;
    Dst.LoadNonIntraMatrix = S.NonIntraMatrix == TMatrixMode::Standard ? 0 : 1;

    if (Src.Multiplexed)
        return Refuse(Refusal, TOptionField::Multiplexed, L_ErrQuodlifyMultiplexed, TMsgIcon::Error);

    S.ChangeSize = Given.Size || Dst.HorizontalSize != Src.HorizontalSize || Dst.VerticalSize != Src.VerticalSize;
    S.ChangeAspect = Given.Aspect || Dst.AspectRatio != Src.AspectRatio;
    S.Pulldown = TPulldownMode::None;
    S.SeqDisp = TSeqDispOverrides{};
    if (!CheckPulldown(Src, S, In, Refusal) || !CheckSeqDisp(Src, S, In, Refusal))
        return false;
    S.ChangeFrameRate = Given.FrameRate || Dst.FrameRateCode != Src.FrameRateCode;
    if (Given.FrameRate)
        S.ChangeFrameRateExt = true; // the rate exactly: its extension too
    S.ChangeBitRate = Given.Bitrate || Dst.BitRate != Src.BitRate;
    // Standard given: no matrix in any sequence header; a file: that matrix
    // in every one.
    S.ChangeIntraMatrix = (Given.IntraMatrix && In.IntraMatrixMode != TMatrixMode::SameAsSource) ||
                                MatrixChanged(S.IntraMatrix, Src.LoadIntraMatrix, Dst.LoadIntraMatrix);
    S.ChangeNonIntraMatrix =
        (Given.NonIntraMatrix && In.NonIntraMatrixMode != TMatrixMode::SameAsSource) ||
        MatrixChanged(S.NonIntraMatrix, Src.LoadNonIntraMatrix, Dst.LoadNonIntraMatrix);

    PrepareWriting(S);
    // A first time code that drop-frame numbering skips would be taken for
    // the next one.
    TTimeCodeValue Next;
    if (In.Given.TimeCode && S.Pulldown == TPulldownMode::Add && S.TimeCodeDrop &&
        SkippedLabel({1, Dst.TimeCodeHours, Dst.TimeCodeMinutes, Dst.TimeCodeSeconds, Dst.TimeCodePictures},
                     S.TimeCodeNominal, Next))
        return RefuseWhy(Refusal, TOptionField::TimeCodeHours,
                         "drop-frame numbering at " + RateText(RateOf(Dst.FrameRateCode)) +
                             " frames/s skips this label: the next one is " + LabelText(Next));
    return true;
}

} // namespace

std::string LabelText(const TTimeCodeValue &L)
{
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d%c%02d", L.Hours, L.Minutes, L.Seconds, L.Drop ? ';' : ':',
                  L.Pictures);
    return Buf;
}

TOptionCheck CheckOptions(const TFilm &Source, const TOptionInput &In)
{
    TOptionCheck C;
    try {
        CheckInto(Source, In, C.Settings, C.Refusal);
    } catch (const EConvertError &E) {
        // A hexadecimal pair that isn't one.
        C.Refusal = TOptionRefusal{};
        C.Refusal.Field = TOptionField::UserData;
        C.Refusal.Text = E.what();
        C.Refusal.Icon = TMsgIcon::Error;
        C.Refusal.NotANumber = true;
    }
    return C;
}

TLengthOption LengthChangingOption(const TFilm &Src, const TPassSettings &S)
{
    const TFilm &Dst = S.Dst;
    // A changed matrix is dropped (standard) or written into every header:
    // the first header keeps its length where it loads one (a file) or none
    // (standard) already.
    const auto MatrixLength = [](bool Changed, TMatrixMode Mode, uint8_t SrcLoad) {
        return Changed && (Mode == TMatrixMode::Manual) != (SrcLoad == 1);
    };
    if (MatrixLength(S.ChangeIntraMatrix, S.IntraMatrix, Src.LoadIntraMatrix))
        return TLengthOption::IntraMatrix;
    if (MatrixLength(S.ChangeNonIntraMatrix, S.NonIntraMatrix, Src.LoadNonIntraMatrix))
        return TLengthOption::NonIntraMatrix;
    if (S.CorrectSeqExtLength)
        return TLengthOption::FixSeqExtLength;
    // A display option adding the extension or a colour description names itself.
    const TSeqDispOverrides &Set = S.SeqDisp;
    const bool ColourAdded = Set.AnyColour() && Src.SeqDispExtFound && Src.ColourDescription == 0 &&
                             S.SeqDispExt != TChangeMode::Add;
    if (Set.Added || ColourAdded) {
        if (Set.VideoFormat && Set.Added)
            return TLengthOption::VideoFormat;
        if (Set.ColourPrimaries)
            return TLengthOption::ColourPrimaries;
        if (Set.TransferCharacteristics)
            return TLengthOption::TransferCharacteristics;
        if (Set.MatrixCoefficients)
            return TLengthOption::MatrixCoefficients;
        if (Set.DisplaySize)
            return TLengthOption::DisplaySize;
    }
    if (S.SeqDispExt == TChangeMode::Add || S.SeqDispExt == TChangeMode::Remove)
        return TLengthOption::SeqDispExt;
    if (S.SeqDispExt == TChangeMode::Change && Src.SeqDispExtFound && Dst.ColourDescription != Src.ColourDescription)
        return TLengthOption::Colour;
    if (S.UserData != TChangeMode::Keep)
        return TLengthOption::UserData;
    if (S.RemoveSeqEnd)
        return TLengthOption::RemoveSeqEnd;
    if (S.RemoveJunk)
        return TLengthOption::RemoveJunk;
    if (S.Cut)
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
    In.SeqDispExtMode = static_cast<int>(TChangeMode::Keep);
    In.Colour = Src.ColourDescription != 0;
    In.CorrectSeqExtLength = false;
    In.UserDataMode = static_cast<int>(TChangeMode::Keep);
    In.UserDataRepeat = static_cast<int>(TUserDataRepeat::Once);
    In.UserDataHex = Src.UserDataFound ? BytesToHex(Src.UserData) : std::string();
    In.RemoveJunk = false;
    In.RemoveSeqEnd = false;
    // The window selects "Same as source" for a matrix the source loads.
    In.IntraMatrixMode = Src.LoadIntraMatrix == 1 ? TMatrixMode::SameAsSource : TMatrixMode::Standard;
    In.NonIntraMatrixMode = Src.LoadNonIntraMatrix == 1 ? TMatrixMode::SameAsSource : TMatrixMode::Standard;
    return In;
}

std::string LocalPath(const std::string &Name)
{
    if (Name.empty() || Name.find('/') != std::string::npos)
        return Name;
    return "./" + Name;
}
