/*
 * Converts among frame rates, frame-rate codes and field cadences, and between time code labels
 * and frame counts. Each code's rate is scaled by (ExtN + 1) / (ExtD + 1) and reduced by MakeRate,
 * and the searches try all 8 × 4 × 32 combinations. Cadences give Num/Den fields per frame, and
 * FitCadence tests the stream's per-frame field counts (2 or 3) against those that let a code be
 * shown at the display rate. Drop-frame time codes skip Nominal / 15 labels in each minute not
 * divisible by ten.
 */
#include "engine/Cadence.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace {

// Row C holds code C's rate as Num, Den; row 0 is never read for a rate, because RateOf turns
// codes outside 1..8 into 0/1 first.
constexpr int64_t CodeRates[9][2] = {{0, 1},     {24000, 1001}, {24, 1}, {25, 1},   {30000, 1001},
                                     {30, 1},    {50, 1},       {60000, 1001}, {60, 1}};

// floor(A / B) for B > 0.
int64_t FloorDiv(int64_t A, int64_t B)
{
    const int64_t Q = A / B;
    // Truncating division rounded down for negative A: FloorDiv(-7, 2) gives -3, remainder -1, so
    // -4.
    return (A % B != 0 && A < 0) ? Q - 1 : Q;
}

// Sign of A - B.
int Compare(const TRate &A, const TRate &B)
{
    // Cross-multiplied in the wide type, so nothing is rounded; the sign is right for positive
    // denominators, which MakeRate gives.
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
    // An/Ad < Bn/Bd compared by cross-multiplying.
    return An * Bd < Bn * Ad;
}

} // namespace

TRate MakeRate(int64_t Num, int64_t Den)
{
    // The sign goes to the numerator so every rate has Den > 0, which Compare and Nearer need.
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
    // Code 4 with ExtN 1 and ExtD 0: 30000 × 2 / (1001 × 1) = 60000/1001, already reduced.
    return MakeRate(CodeRates[Code][0] * (ExtN + 1), CodeRates[Code][1] * (ExtD + 1));
}

std::string RateText(const TRate &Rate)
{
    char Buf[48];
    // Three decimals, then trailing zeros and a bare point are cut: 24000/1001 gives "23.976" and
    // 25/1 gives "25".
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
    // Of all combinations that equal Rate exactly, the one whose base code rate lies nearest Rate
    // is kept; on a tie the first found stays. For 50/1, code 3 with ExtN 1 matches, but code 6
    // (base 50) wins. Code is untouched when nothing matches.
    bool Found = false;
    for (uint8_t C = 1; C <= 8; ++C)
        for (uint8_t N = 0; N <= 3; ++N)
            for (uint8_t D = 0; D <= 31; ++D) {
                if (!(RateOf(C, N, D) == Rate))
                    continue;
                // On the first match Code.Code is not yet set; !Found short-circuits before it is
                // read.
                if (!Found || Nearer(RateOf(C), RateOf(Code.Code), Rate)) {
                    Code = {C, N, D};
                    Found = true;
                }
            }
    return Found;
}

std::vector<TRate> NearestRates(const TRate &Rate)
{
    // The greatest codable rate below Rate and the least above it, equal rates skipped; the result
    // holds zero, one or two rates, the lower first.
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
    // Fields shown before frame Frame at Num/Den fields per frame, shifted by Phase. For 5/2 at
    // phase 0 the values for frames 1, 2, 3 are 2, 5, 7, so counts 2, 3, 2; at phase 1 the first
    // frame gets 3.
    return FloorDiv((Frame + Phase) * Num, Den) - FloorDiv(Phase * Num, Den);
}

bool CadenceOf(const TRate &From, const TRate &To, TCadence &Cadence)
{
    // R is the fields per source frame: 24000/1001 shown at 30000/1001 gives 5/2. At 2 nothing
    // repeats; above 3 one repeated field per frame is not enough.
    if (From.Num <= 0 || To.Num <= 0)
        return false;
    // 2 x To / From, between 2 (exclusive) and 3.
    const TRate R = MakeRate(2 * To.Num * From.Den, To.Den * From.Num);
    if (Compare(R, TRate{2, 1}) <= 0 || Compare(R, TRate{3, 1}) > 0)
        return false;
    Cadence = TCadence{R.Num, R.Den, 0, true};
    return true;
}

namespace {

// Whether the field counts follow some cadence Num/Den (2 < Num/Den <= 3)
// from any phase: every FieldsBefore(k) - k x Num/Den lies within less
// than one field of the others. The simplest such cadence (the smallest
// Den up to 64) into Cadence; the counts must cover two of its periods (a
// few frames follow many cadences).
bool RegularCadence(const std::vector<uint8_t> &Fields, TCadence &Cadence)
{
    // Den is bounded by half the counts, and Den 1 tries only 3/1 first.
    for (int64_t Den = 1; Den <= 64 && 2 * Den <= static_cast<int64_t>(Fields.size()); ++Den) {
        for (int64_t Num = 2 * Den + 1; Num <= 3 * Den; ++Num) {
            if (std::gcd(Num, Den) != 1)
                continue;
            // Den x FieldsBefore(k) - k x Num, spread less than Den.
            int64_t Sum = 0, Low = 0, High = 0;
            bool Fits = true;
            for (size_t K = 0; K < Fields.size() && Fits; ++K) {
                Sum += Fields[K];
                // V = Den × fields so far − frames × Num; Low and High start at 0, the value
                // before any frame. Counts 2, 3, 2, 3 at 5/2 give -1, 0, -1, 0: spread 1 < 2, so
                // they fit.
                const int64_t V = Sum * Den - static_cast<int64_t>(K + 1) * Num;
                Low = std::min(Low, V);
                High = std::max(High, V);
                Fits = High - Low < Den;
            }
            if (Fits) {
                Cadence = TCadence{Num, Den, 0, true};
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The codes whose rate CadenceOf can show at Display. At 30000/1001 codes 1, 2 and 3 pass; code 2
// is not a 1001 rate while Display is, and its twin 1 is present, so the result is {1, 3}.
std::vector<uint8_t> RemovalCodes(const TRate &Display)
{
    std::vector<uint8_t> Shown;
    TCadence C;
    for (uint8_t Code = 1; Code <= 8; ++Code)
        if (CadenceOf(RateOf(Code), Display, C))
            Shown.push_back(Code);
    // The twins: 23.976 and 24 (codes 1, 2), 29.97 and 30 (4, 5), 59.94 and 60 (7, 8).
    const bool Display1001 = Display.Den % 1001 == 0;
    std::vector<uint8_t> Codes;
    for (const uint8_t Code : Shown) {
        const bool Is1001 = RateOf(Code).Den == 1001;
        const bool Twinned = Code != 3 && Code != 6;
        const uint8_t Twin = static_cast<uint8_t>(Is1001 ? Code + 1 : Code - 1);
        if (Twinned && Is1001 != Display1001 && std::find(Shown.begin(), Shown.end(), Twin) != Shown.end())
            continue;
        Codes.push_back(Code);
    }
    return Codes;
}

TCadenceFit FitCadence(const std::vector<uint8_t> &Fields, const TRate &Display)
{
    TCadenceFit Fit;
    // No frame with three fields: nothing is repeated, so no cadence is looked for.
    if (std::find(Fields.begin(), Fields.end(), 3) == Fields.end()) {
        Fit.Kind = TCadenceFit::NoRepeat;
        return Fit;
    }
    const int64_t N = static_cast<int64_t>(Fields.size());
    int64_t Total = 0;
    for (const uint8_t F : Fields)
        Total += F;
    const std::vector<uint8_t> Codes = RemovalCodes(Display);
    // Where a cadence breaks is told for the code whose fields per frame
    // lie nearest to the stream's mean (an edit in 2:3 breaks 23.976's
    // cadence, though another one may hold a few frames longer).
    TRate Nearest;
    for (const uint8_t Code : Codes) {
        TCadence C;
        CadenceOf(RateOf(Code), Display, C);
        int64_t Longest = 0;
        // Each phase is tried; the first one matching all N counts records the code, and
        // Fit.Cadence keeps the first such code's cadence. Otherwise Longest keeps the longest
        // matched prefix over all phases.
        for (C.Phase = 0; C.Phase < C.Den; ++C.Phase) {
            int64_t K = 0;
            while (K < N && C.Fields(K) == Fields[static_cast<size_t>(K)])
                ++K;
            if (K == N) {
                if (Fit.Codes.empty())
                    Fit.Cadence = C;
                Fit.Codes.push_back(Code);
                break;
            }
            Longest = std::max(Longest, K);
        }
        const TRate Ratio{C.Num, C.Den};
        // The first code is taken without reading Nearest, which is unset until then; later ones
        // replace it only when their Num/Den lies nearer the mean Total / N.
        if (Fit.BreakCode == 0 || Nearer(Ratio, Nearest, TRate{Total, N})) {
            Nearest = Ratio;
            Fit.BreakCode = Code;
            Fit.BreakFrame = Longest;
        }
    }
    if (Fit.Codes.size() == 1) {
        Fit.Kind = TCadenceFit::Fits;
        Fit.Code = Fit.Codes[0];
    } else if (Fit.Codes.size() > 1) {
        Fit.Kind = TCadenceFit::Several;
    } else {
        // A regular cadence that shows a rate no code has (2 x Display /
        // (Num / Den) frames/s); one near a code's rate is that code's
        // cadence broken (a few frames of 2:3 with an edit look like 25
        // shown at 29.97).
        TCadence Regular;
        const bool IsRegular = RegularCadence(Fields, Regular);
        // For a regular 5/2 at 30000/1001: 2 × 30000 × 2 / (1001 × 5) ≈ 23.976, which lies within
        // 1% of code 1's rate.
        const double Implied = 2.0 * static_cast<double>(Display.Num) * static_cast<double>(Regular.Den) /
                               (static_cast<double>(Display.Den) * static_cast<double>(Regular.Num));
        bool NearACode = false;
        for (uint8_t Code = 1; Code <= 8; ++Code) {
            const TRate R = RateOf(Code);
            const double Rate = static_cast<double>(R.Num) / static_cast<double>(R.Den);
            NearACode = NearACode || (Implied > Rate * 0.99 && Implied < Rate * 1.01);
        }
        // A regular cadence is reported only when its implied rate lies near no code, or when no
        // code can be shown at Display at all; otherwise the counts are a broken cadence.
        if (IsRegular && (!NearACode || Codes.empty())) {
            Fit.Kind = TCadenceFit::Regular;
            Fit.Cadence = Regular;
            Fit.Implied = Implied;
        } else {
            Fit.Kind = Codes.empty() ? TCadenceFit::Irregular : TCadenceFit::Breaks;
        }
    }
    return Fit;
}

int64_t TimeCodeFrames(const TTimeCodeValue &Label, int Nominal, bool Drop)
{
    const int64_t Minutes = int64_t{Label.Hours} * 60 + Label.Minutes;
    // Drop at 30: 00:01:00;02 gives 60 × 30 + 2 = 1802, minus 2 for one minute, so 1800.
    int64_t Frames = (Minutes * 60 + Label.Seconds) * Nominal + Label.Pictures;
    if (Drop) {
        const int64_t Dropped = Nominal / 15; // 2 at 30, 4 at 60
        // A skipped label is moved forward: 00:01:00;00 gives 1798 + 2 = 1800, the same as ;02.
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
        // The inverse of TimeCodeFrames: frame 1800 at drop 30 has Tens 0 and Rest 1800, so 2 ×
        // (1798 / 1798) labels are put back, giving 1802, which is 00:01:00;02.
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
    // Hours wrap at 32.
    L.Hours = static_cast<uint8_t>(Seconds / 3600 % 32);
    return L;
}

int64_t DayFrames(int Nominal, bool Drop) { return TimeCodeFrames({0, 24, 0, 0, 0}, Nominal, Drop); }

bool SkippedLabel(const TTimeCodeValue &Label, int Nominal, TTimeCodeValue &Next)
{
    const int Dropped = Nominal / 15; // 2 at 30, 4 at 60
    // Only the first Dropped labels of a second 0 in a minute not divisible by ten are skipped;
    // the label's own drop flag is not checked.
    if (Label.Minutes % 10 == 0 || Label.Seconds != 0 || Label.Pictures >= Dropped)
        return false;
    Next = Label;
    Next.Pictures = static_cast<uint8_t>(Dropped);
    return true;
}

// Only 30000/1001 and 60000/1001 count as drop-frame rates.
bool DropFrameRate(const TRate &Rate) { return Rate == TRate{30000, 1001} || Rate == TRate{60000, 1001}; }

int NominalRate(const TRate &Rate)
{
    if (Rate.Num <= 0)
        return 1;
    // Rounded to the nearest integer: 30000/1001 gives 61001 / 2002 = 30. A non-positive rate
    // gives 1, so callers never divide by zero.
    return static_cast<int>((2 * Rate.Num + Rate.Den) / (2 * Rate.Den));
}

std::string CadenceName(const std::vector<uint8_t> &Fields, const std::vector<bool> &TopFirst)
{
    // "2:3" needs neighbouring counts to differ and each frame's top-first flag to follow the
    // parity of the fields before it. For 2, 3, 2, 3 those totals are 0, 2, 5, 7, so the flags
    // must be T, T, F, F when the first is T. Empty counts give "none" without reading TopFirst.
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

std::string FirstGopCadence(const TFilm &Film)
{
    std::vector<uint8_t> Fields;
    std::vector<bool> TopFirst;
    // Reads the field map MapPicture fills: a blank in either field type marks a frame picture.
    // The entries before the first mapped one are skipped, and the map is read up to the next
    // unmapped entry.
    for (size_t R = 0; R < Film.TopFieldTypes.size(); ++R) {
        const char Top = Film.TopFieldTypes[R], Bottom = Film.BottomFieldTypes[R];
        if (Top == '\0' && Bottom == '\0') {
            if (Fields.empty())
                continue; // an open GOP's pictures before the first analysed one
            break;
        }
        const bool Frame = Top == ' ' || Bottom == ' ';
        Fields.push_back(Frame && Film.RepeatFieldMap[R] == '1' ? 3 : 2);
        // A frame picture is top-first when its type sits in the top column; a field picture is
        // top-first by its '+'.
        TopFirst.push_back(Bottom == ' ' || (!Frame && Film.TopFieldTff[R] == '+'));
    }
    return CadenceName(Fields, TopFirst);
}
