#include "engine/Cadence.h"

#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace {

constexpr int64_t CodeRates[9][2] = {{0, 1},     {24000, 1001}, {24, 1}, {25, 1},   {30000, 1001},
                                     {30, 1},    {50, 1},       {60000, 1001}, {60, 1}};

// floor(A / B) for B > 0.
int64_t FloorDiv(int64_t A, int64_t B)
{
    const int64_t Q = A / B;
    return (A % B != 0 && A < 0) ? Q - 1 : Q;
}

// Sign of A - B.
int Compare(const TRate &A, const TRate &B)
{
    const TWide L = static_cast<TWide>(A.Num) * B.Den;
    const TWide R = static_cast<TWide>(B.Num) * A.Den;
    return L < R ? -1 : L > R ? 1 : 0;
}

// |A - B| as a fraction compared: whether A lies nearer to T than B.
bool Nearer(const TRate &A, const TRate &B, const TRate &T)
{
    // |A - T| < |B - T| with exact products.
    const auto Diff = [&T](const TRate &X) {
        const TWide N = static_cast<TWide>(X.Num) * T.Den - static_cast<TWide>(T.Num) * X.Den;
        return std::pair<TWide, TWide>{N < 0 ? -N : N, static_cast<TWide>(X.Den) * T.Den};
    };
    const auto [An, Ad] = Diff(A);
    const auto [Bn, Bd] = Diff(B);
    return An * Bd < Bn * Ad;
}

} // namespace

TRate MakeRate(int64_t Num, int64_t Den)
{
    if (Den < 0) {
        Num = -Num;
        Den = -Den;
    }
    const int64_t G = std::gcd(Num, Den);
    return G > 1 ? TRate{Num / G, Den / G} : TRate{Num, Den};
}

TRate RateOf(uint8_t Code, uint8_t ExtN, uint8_t ExtD)
{
    if (Code < 1 || Code > 8)
        return {0, 1};
    return MakeRate(CodeRates[Code][0] * (ExtN + 1), CodeRates[Code][1] * (ExtD + 1));
}

std::string RateText(const TRate &Rate)
{
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "%.3f", static_cast<double>(Rate.Num) / static_cast<double>(Rate.Den));
    std::string S = Buf;
    while (S.back() == '0')
        S.pop_back();
    if (S.back() == '.')
        S.pop_back();
    return S;
}

bool CodeOfRate(const TRate &Rate, TRateCode &Code)
{
    bool Found = false;
    for (uint8_t C = 1; C <= 8; ++C)
        for (uint8_t N = 0; N <= 3; ++N)
            for (uint8_t D = 0; D <= 31; ++D) {
                if (!(RateOf(C, N, D) == Rate))
                    continue;
                if (!Found || Nearer(RateOf(C), RateOf(Code.Code), Rate)) {
                    Code = {C, N, D};
                    Found = true;
                }
            }
    return Found;
}

std::vector<TRate> NearestRates(const TRate &Rate)
{
    bool HasBelow = false, HasAbove = false;
    TRate Below, Above;
    for (uint8_t C = 1; C <= 8; ++C)
        for (uint8_t N = 0; N <= 3; ++N)
            for (uint8_t D = 0; D <= 31; ++D) {
                const TRate R = RateOf(C, N, D);
                const int Cmp = Compare(R, Rate);
                if (Cmp < 0 && (!HasBelow || Compare(R, Below) > 0)) {
                    Below = R;
                    HasBelow = true;
                } else if (Cmp > 0 && (!HasAbove || Compare(R, Above) < 0)) {
                    Above = R;
                    HasAbove = true;
                }
            }
    std::vector<TRate> Rates;
    if (HasBelow)
        Rates.push_back(Below);
    if (HasAbove)
        Rates.push_back(Above);
    return Rates;
}

int64_t TCadence::FieldsBefore(int64_t Frame) const
{
    return FloorDiv((Frame + Phase) * Num, Den) - FloorDiv(Phase * Num, Den);
}

bool CadenceOf(const TRate &From, const TRate &To, TCadence &Cadence)
{
    if (From.Num <= 0 || To.Num <= 0)
        return false;
    // 2 x To / From, between 2 (exclusive) and 3.
    const TRate R = MakeRate(2 * To.Num * From.Den, To.Den * From.Num);
    if (Compare(R, TRate{2, 1}) <= 0 || Compare(R, TRate{3, 1}) > 0)
        return false;
    Cadence = TCadence{R.Num, R.Den, 0, true};
    return true;
}

int64_t TimeCodeFrames(const TTimeCodeValue &Label, int Nominal, bool Drop)
{
    const int64_t Minutes = int64_t{Label.Hours} * 60 + Label.Minutes;
    int64_t Frames = (Minutes * 60 + Label.Seconds) * Nominal + Label.Pictures;
    if (Drop) {
        const int64_t Dropped = Nominal / 15; // 2 at 30, 4 at 60
        Frames -= Dropped * (Minutes - Minutes / 10);
        // A label that drop-frame numbering skips stands for the next one.
        if (Minutes % 10 != 0 && Label.Seconds == 0 && Label.Pictures < Dropped)
            Frames += Dropped - Label.Pictures;
    }
    return Frames;
}

TTimeCodeValue TimeCodeLabel(int64_t Frames, int Nominal, bool Drop)
{
    if (Frames < 0)
        Frames = 0;
    if (Drop) {
        // Put the skipped labels back: 9 minutes of each ten skip Dropped each.
        const int64_t Dropped = Nominal / 15;
        const int64_t PerMinute = int64_t{Nominal} * 60 - Dropped;
        const int64_t PerTenMinutes = PerMinute * 10 + Dropped;
        const int64_t Tens = Frames / PerTenMinutes;
        const int64_t Rest = Frames % PerTenMinutes;
        Frames += 9 * Dropped * Tens;
        if (Rest > Dropped)
            Frames += Dropped * ((Rest - Dropped) / PerMinute);
    }
    TTimeCodeValue L;
    L.Drop = Drop ? 1 : 0;
    L.Pictures = static_cast<uint8_t>(Frames % Nominal);
    const int64_t Seconds = Frames / Nominal;
    L.Seconds = static_cast<uint8_t>(Seconds % 60);
    L.Minutes = static_cast<uint8_t>(Seconds / 60 % 60);
    L.Hours = static_cast<uint8_t>(Seconds / 3600 % 32);
    return L;
}

bool DropFrameRate(const TRate &Rate) { return Rate == TRate{30000, 1001} || Rate == TRate{60000, 1001}; }

int NominalRate(const TRate &Rate)
{
    if (Rate.Num <= 0)
        return 1;
    return static_cast<int>((2 * Rate.Num + Rate.Den) / (2 * Rate.Den));
}

std::string FirstGopCadence(const TFilm &Film)
{
    std::vector<int> Fields;
    std::vector<bool> TopFirst;
    for (size_t R = 0; R < Film.TopFieldTypes.size(); ++R) {
        const char Top = Film.TopFieldTypes[R], Bottom = Film.BottomFieldTypes[R];
        if (Top == '\0' && Bottom == '\0') {
            if (Fields.empty())
                continue; // an open GOP's pictures before the first analysed one
            break;
        }
        const bool Frame = Top == ' ' || Bottom == ' ';
        Fields.push_back(Frame && Film.RepeatFieldMap[R] == '1' ? 3 : 2);
        TopFirst.push_back(Bottom == ' ' || (!Frame && Film.TopFieldTff[R] == '+'));
    }
    bool Repeats = false, TwoThree = true;
    int Sum = 0;
    for (size_t K = 0; K < Fields.size(); ++K) {
        Repeats = Repeats || Fields[K] == 3;
        if (K > 0 && Fields[K] == Fields[K - 1])
            TwoThree = false;
        if (TopFirst[K] != ((Sum % 2 == 0) == TopFirst[0]))
            TwoThree = false;
        Sum += Fields[K];
    }
    if (!Repeats)
        return "none";
    return TwoThree ? "2:3" : "other";
}
