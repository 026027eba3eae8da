// The arithmetic of pulldown cadences, frame rates and time codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/Cadence.h"

namespace {

// Drop-frame labels counted one by one, the way a time code generator
// steps: the labels ;00 and ;01 (at 60: ;00 to ;03) of every minute not
// divisible by ten don't exist.
TTimeCodeValue StepLabels(TTimeCodeValue L, int64_t Steps, int Nominal, bool Drop)
{
    for (int64_t I = 0; I < Steps; ++I) {
        if (++L.Pictures == Nominal) {
            L.Pictures = 0;
            if (++L.Seconds == 60) {
                L.Seconds = 0;
                if (++L.Minutes == 60) {
                    L.Minutes = 0;
                    L.Hours = static_cast<uint8_t>((L.Hours + 1) % 32);
                }
                if (Drop && L.Minutes % 10 != 0)
                    L.Pictures = static_cast<uint8_t>(Nominal / 15);
            }
        }
    }
    return L;
}

std::string Text(const TTimeCodeValue &L)
{
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d%c%02d", L.Hours, L.Minutes, L.Seconds, L.Drop ? ';' : ':',
                  L.Pictures);
    return Buf;
}

} // namespace

TEST(Cadence, TwoThreeIsTheClassicFlagsInDisplayOrder)
{
    TCadence C;
    ASSERT_TRUE(CadenceOf(RateOf(1), RateOf(4), C));
    std::string Tff, Rff;
    for (int K = 0; K < 8; ++K) {
        Tff += C.TopFieldFirst(K) ? '1' : '0';
        Rff += C.Fields(K) == 3 ? '1' : '0';
    }
    EXPECT_EQ(Tff, "11001100");
    EXPECT_EQ(Rff, "01010101");
}

// For each pair the fields of every frame are 2 or 3, sum to the formula
// and alternate in parity without a break.
TEST(Cadence, FieldsFollowTheFormulaForEveryPair)
{
    const struct {
        uint8_t From, To;
        int64_t Frames, Fields; // frames coded at From, fields shown at To
    } Cases[] = {
        {1, 4, 24000, 60000},   // 1001 s: 23.976 -> 29.97
        {2, 5, 240, 600},       // 24 -> 30
        {3, 4, 25 * 1001, 60000}, // 25 -> 29.97
        {2, 3, 24, 50},         // 24 -> 25
        {6, 7, 50 * 1001, 120000}, // 50 -> 59.94
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.From) + ":" + std::to_string(Case.To));
        TCadence C;
        ASSERT_TRUE(CadenceOf(RateOf(Case.From), RateOf(Case.To), C));
        int64_t Sum = 0;
        for (int64_t K = 0; K < Case.Frames; ++K) {
            const int F = C.Fields(K);
            ASSERT_TRUE(F == 2 || F == 3) << K;
            ASSERT_EQ(C.TopFieldFirst(K), Sum % 2 == 0) << K;
            Sum += F;
        }
        EXPECT_EQ(Sum, Case.Fields);
        EXPECT_EQ(C.FieldsBefore(Case.Frames), Case.Fields);
    }
}

TEST(Cadence, PairsOutsideTwoToThreeFieldsAreRefused)
{
    TCadence C;
    EXPECT_FALSE(CadenceOf(RateOf(4), RateOf(4), C));  // no repeat at all
    EXPECT_FALSE(CadenceOf(RateOf(4), RateOf(1), C));  // slower
    EXPECT_FALSE(CadenceOf(RateOf(2), RateOf(8), C));  // 24 -> 60: 5 fields a frame
    EXPECT_TRUE(CadenceOf(RateOf(2), RateOf(5), C));
    EXPECT_TRUE(CadenceOf(TRate{20, 1}, RateOf(5), C)); // exactly 3 fields
}

TEST(Cadence, RatesOfCodesAndExtensions)
{
    EXPECT_EQ(RateOf(4), (TRate{30000, 1001}));
    EXPECT_EQ(RateOf(3, 2, 4), (TRate{15, 1}));
    EXPECT_EQ(RateText(RateOf(4)), "29.97");
    EXPECT_EQ(RateText(RateOf(1)), "23.976");
    EXPECT_EQ(RateText(RateOf(3)), "25");

    const struct {
        TRate Rate;
        bool Found;
        uint8_t Code, N, D;
    } Cases[] = {
        {{30000, 1001}, true, 4, 0, 0}, // a plain code
        {{25, 1}, true, 3, 0, 0},
        {{15, 1}, true, 3, 2, 4},       // 25 x 3/5: the code nearest to 15
        {{12, 1}, true, 2, 0, 1},       // 24 x 1/2
        {{15000, 1001}, true, 4, 0, 1}, // 29.97 / 2
        {{120, 1}, true, 8, 1, 0},      // 60 x 2
        {{7, 3}, false, 0, 0, 0},
        {{1000, 1}, false, 0, 0, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Rate.Num) + "/" + std::to_string(Case.Rate.Den));
        TRateCode Code;
        ASSERT_EQ(CodeOfRate(Case.Rate, Code), Case.Found);
        if (!Case.Found)
            continue;
        EXPECT_EQ(Code.Code, Case.Code);
        EXPECT_EQ(Code.ExtN, Case.N);
        EXPECT_EQ(Code.ExtD, Case.D);
        EXPECT_EQ(RateOf(Code.Code, Code.ExtN, Code.ExtD), Case.Rate);
    }
}

TEST(Cadence, NearestRatesLieOnEitherSide)
{
    const std::vector<TRate> Near = NearestRates(TRate{7, 3});
    ASSERT_EQ(Near.size(), 2u);
    EXPECT_EQ(Near[0], (TRate{72, 31}));
    EXPECT_EQ(Near[1], (TRate{75, 32}));
    const std::vector<TRate> Top = NearestRates(TRate{1000, 1});
    ASSERT_EQ(Top.size(), 1u);
    EXPECT_EQ(Top[0], (TRate{240, 1})); // 60 x 4
}

// Every frame number's label against labels stepped one by one, across
// minute, ten-minute and hour boundaries, drop-frame and not.
TEST(Cadence, TimeCodeLabelsCountFramesAcrossMinuteBoundaries)
{
    const struct {
        int Nominal;
        bool Drop;
        TTimeCodeValue Start;
    } Cases[] = {
        {30, true, {1, 0, 0, 59, 20}},   // a minute boundary: ;00 and ;01 skipped
        {30, true, {1, 0, 9, 59, 20}},   // a ten-minute boundary: nothing skipped
        {30, true, {1, 0, 59, 59, 10}},  // the hour
        {60, true, {1, 0, 0, 59, 50}},   // 59.94: four labels skipped
        {30, false, {0, 0, 0, 59, 20}},
        {24, false, {0, 9, 59, 59, 20}},
        {25, false, {0, 0, 0, 0, 0}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Text(Case.Start));
        const int64_t First = TimeCodeFrames(Case.Start, Case.Nominal, Case.Drop);
        EXPECT_EQ(TimeCodeLabel(First, Case.Nominal, Case.Drop), Case.Start);
        for (int64_t Step : {1, 9, 10, 11, 12, 40, 100, 1800, 17982, 107892}) {
            const TTimeCodeValue Expected = StepLabels(Case.Start, Step, Case.Nominal, Case.Drop);
            EXPECT_EQ(Text(TimeCodeLabel(First + Step, Case.Nominal, Case.Drop)), Text(Expected)) << Step;
            EXPECT_EQ(TimeCodeFrames(Expected, Case.Nominal, Case.Drop), First + Step) << Step;
        }
    }
}

TEST(Cadence, DropFrameLabelsAtTheBoundaries)
{
    // Frame 1800 of a 29.97 count is 00:01:00;02; frame 17982 is 00:10:00;00.
    EXPECT_EQ(Text(TimeCodeLabel(1799, 30, true)), "00:00:59;29");
    EXPECT_EQ(Text(TimeCodeLabel(1800, 30, true)), "00:01:00;02");
    EXPECT_EQ(Text(TimeCodeLabel(17981, 30, true)), "00:09:59;29");
    EXPECT_EQ(Text(TimeCodeLabel(17982, 30, true)), "00:10:00;00");
    EXPECT_EQ(Text(TimeCodeLabel(17984, 30, true)), "00:10:00;02");
    EXPECT_EQ(Text(TimeCodeLabel(107892, 30, true)), "01:00:00;00");
    EXPECT_EQ(Text(TimeCodeLabel(3600, 60, true)), "00:01:00;04");
    EXPECT_EQ(Text(TimeCodeLabel(1800, 30, false)), "00:01:00:00");
    // Labels the numbering skips stand for the next one.
    EXPECT_EQ(TimeCodeFrames({1, 0, 1, 0, 0}, 30, true), 1800);
    EXPECT_EQ(TimeCodeFrames({1, 0, 1, 0, 1}, 30, true), 1800);
    EXPECT_EQ(TimeCodeFrames({1, 0, 1, 0, 2}, 30, true), 1800);
    EXPECT_EQ(TimeCodeFrames({1, 0, 10, 0, 0}, 30, true), 17982);
    EXPECT_EQ(TimeCodeFrames({1, 0, 1, 0, 3}, 60, true), 3600);
}

TEST(Cadence, NominalAndDropFrameRates)
{
    EXPECT_EQ(NominalRate(RateOf(1)), 24);
    EXPECT_EQ(NominalRate(RateOf(4)), 30);
    EXPECT_EQ(NominalRate(RateOf(7)), 60);
    EXPECT_TRUE(DropFrameRate(RateOf(4)));
    EXPECT_TRUE(DropFrameRate(RateOf(7)));
    EXPECT_FALSE(DropFrameRate(RateOf(1)));
    EXPECT_FALSE(DropFrameRate(RateOf(5)));
}

// The first GOP's field map as info reads it.
TEST(Cadence, FirstGopCadenceFromTheFieldMap)
{
    const auto Film = [](const std::string &Tff, const std::string &Rff) {
        TFilm F;
        for (size_t R = 0; R < Tff.size(); ++R) {
            F.TopFieldTypes[R] = Tff[R] == '1' ? 'I' : ' ';
            F.BottomFieldTypes[R] = Tff[R] == '1' ? ' ' : 'I';
            F.RepeatFieldMap[R] = Rff[R];
        }
        return F;
    };
    EXPECT_EQ(FirstGopCadence(Film("0000", "0000")), "none");
    EXPECT_EQ(FirstGopCadence(Film("11001100", "01010101")), "2:3");
    EXPECT_EQ(FirstGopCadence(Film("0110", "1010")), "2:3");    // from another phase
    EXPECT_EQ(FirstGopCadence(Film("11110", "00010")), "other"); // 24 shown at 25
    EXPECT_EQ(FirstGopCadence(Film("1111", "0101")), "other");   // the parity breaks
    EXPECT_EQ(FirstGopCadence(TFilm{}), "none");
}

// The rates a pulldown is taken back to: of twins (23.976 and 24, 29.97
// and 30, 59.94 and 60) the one of the display rate's kind.
TEST(Cadence, RemovalCodesOfEachDisplayRate)
{
    const struct {
        TRate Display;
        std::vector<uint8_t> Codes;
    } Cases[] = {
        {RateOf(4), {1, 3}},    // 29.97: 23.976, 25 (not 24)
        {RateOf(5), {2, 3, 4}}, // 30: 24, 25, 29.97 (not 23.976)
        {RateOf(3), {2}},       // 25: 24
        {RateOf(2), {1}},       // 24: 23.976, whose twin can't be shown at 24
        {RateOf(7), {6}},       // 59.94: 50
        {RateOf(8), {6, 7}},    // 60: 50, 59.94
        {RateOf(6), {}},        // 50
        {RateOf(1), {}},        // 23.976
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(RateText(Case.Display));
        EXPECT_EQ(RemovalCodes(Case.Display), Case.Codes);
    }
}

namespace {

// The fields per display frame of Count frames of a pair's cadence from
// Phase, or of a pattern repeated.
std::vector<uint8_t> CadenceFields(uint8_t From, uint8_t To, int64_t Count, int64_t Phase = 0)
{
    TCadence C;
    EXPECT_TRUE(CadenceOf(RateOf(From), RateOf(To), C));
    C.Phase = Phase;
    std::vector<uint8_t> Fields;
    for (int64_t K = 0; K < Count; ++K)
        Fields.push_back(static_cast<uint8_t>(C.Fields(K)));
    return Fields;
}

std::vector<uint8_t> Pattern(const std::vector<uint8_t> &Period, size_t Count)
{
    std::vector<uint8_t> Fields;
    for (size_t K = 0; K < Count; ++K)
        Fields.push_back(Period[K % Period.size()]);
    return Fields;
}

// Fields with the frames [From, From + Count) cut out.
std::vector<uint8_t> Cut(std::vector<uint8_t> Fields, size_t From, size_t Count)
{
    Fields.erase(Fields.begin() + static_cast<long>(From), Fields.begin() + static_cast<long>(From + Count));
    return Fields;
}

} // namespace

// What the fields per display frame say about the coded rate, at the
// display rate: one rate of the removal's, none (where the cadence breaks,
// or the rate a regular cadence would need), several, or no repeat.
TEST(Cadence, FitOfTheFieldsToACodedRate)
{
    const struct {
        const char *Name;
        std::vector<uint8_t> Fields;
        uint8_t Display;
        TCadenceFit::TKind Kind;
        uint8_t Code;       // Fits: the code; Breaks: the code whose cadence breaks
        int64_t BreakFrame; // Breaks
        double Implied;     // Regular
    } Cases[] = {
        {"2:3 at 29.97", CadenceFields(1, 4, 100), 4, TCadenceFit::Fits, 1, 0, 0},
        {"3:2, the other phase", CadenceFields(1, 4, 100, 1), 4, TCadenceFit::Fits, 1, 0, 0},
        {"25 shown at 29.97", CadenceFields(3, 4, 1100, 417), 4, TCadenceFit::Fits, 3, 0, 0},
        {"24 shown at 30", CadenceFields(2, 5, 300), 5, TCadenceFit::Fits, 2, 0, 0},
        {"29.97 shown at 30", CadenceFields(4, 5, 1200), 5, TCadenceFit::Fits, 4, 0, 0},
        {"23.976 shown at 24", CadenceFields(1, 2, 600), 2, TCadenceFit::Fits, 1, 0, 0},
        {"24 shown at 25", CadenceFields(2, 3, 48), 3, TCadenceFit::Fits, 2, 0, 0},
        // 2:3 with frames 7..13 (3 2 3 2 3 2 3: 18 fields) cut out: 2 2 at 6, 7.
        {"2:3 with an edit", Cut(CadenceFields(1, 4, 600), 7, 7), 4, TCadenceFit::Breaks, 1, 7, 0},
        // The same late in a long stream: 24 shown at 29.97 would hold.
        {"2:3 with a late edit", Cut(CadenceFields(1, 4, 2000), 701, 7), 4, TCadenceFit::Breaks, 1, 701, 0},
        {"24 shown at 29.97 is taken for 23.976's broken", CadenceFields(2, 4, 1200), 4, TCadenceFit::Breaks, 1,
         1, 0},
        {"2:2:2:2:3 at 25", Pattern({2, 2, 2, 2, 3}, 100), 3, TCadenceFit::Regular, 0, 0, 22.727},
        {"2:2:2:2:2:3 at 25", Pattern({2, 2, 2, 2, 2, 3}, 100), 3, TCadenceFit::Regular, 0, 0, 23.077},
        {"2:3 at 50: no rate can be shown there", Pattern({2, 3}, 100), 6, TCadenceFit::Regular, 0, 0, 40},
        {"irregular at 50", Pattern({2, 3, 3, 2, 2, 2, 3, 2}, 20), 6, TCadenceFit::Irregular, 0, 0, 0},
        {"no repeat", Pattern({2}, 100), 4, TCadenceFit::NoRepeat, 0, 0, 0},
        {"too few frames to tell 24 from 25 at 30", Pattern({2, 3}, 4), 5, TCadenceFit::Several, 0, 0, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TCadenceFit Fit = FitCadence(Case.Fields, RateOf(Case.Display));
        ASSERT_EQ(Fit.Kind, Case.Kind);
        if (Case.Kind == TCadenceFit::Fits) {
            EXPECT_EQ(Fit.Code, Case.Code);
        } else if (Case.Kind == TCadenceFit::Breaks) {
            EXPECT_EQ(Fit.BreakCode, Case.Code);
            EXPECT_EQ(Fit.BreakFrame, Case.BreakFrame);
        } else if (Case.Kind == TCadenceFit::Regular) {
            EXPECT_NEAR(Fit.Implied, Case.Implied, 0.001);
        } else if (Case.Kind == TCadenceFit::Several) {
            EXPECT_EQ(Fit.Codes, (std::vector<uint8_t>{2, 3}));
        }
    }
}

TEST(Cadence, LabelsThatDropFrameNumberingSkips)
{
    const struct {
        TTimeCodeValue Label;
        int Nominal;
        bool Skipped;
        TTimeCodeValue Next;
    } Cases[] = {
        {{1, 0, 1, 0, 0}, 30, true, {1, 0, 1, 0, 2}},
        {{1, 0, 1, 0, 1}, 30, true, {1, 0, 1, 0, 2}},
        {{1, 0, 1, 0, 2}, 30, false, {}},
        {{1, 0, 10, 0, 0}, 30, false, {}},
        {{1, 0, 1, 1, 0}, 30, false, {}},
        {{1, 23, 59, 0, 3}, 60, true, {1, 23, 59, 0, 4}},
        {{1, 0, 0, 0, 0}, 30, false, {}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Text(Case.Label));
        TTimeCodeValue Next;
        EXPECT_EQ(SkippedLabel(Case.Label, Case.Nominal, Next), Case.Skipped);
        if (Case.Skipped) {
            EXPECT_EQ(Next, Case.Next);
            // The frame count takes a skipped label for the next one.
            EXPECT_EQ(TimeCodeFrames(Case.Label, Case.Nominal, true), TimeCodeFrames(Next, Case.Nominal, true));
        }
    }
    // A day of labels: the count at which 24:00:00 would begin, stepped.
    for (const auto &[Nominal, Drop] : {std::pair{30, true}, {30, false}, {24, false}, {60, true}}) {
        const int64_t Day = DayFrames(Nominal, Drop);
        EXPECT_EQ(Text(TimeCodeLabel(Day - 1, Nominal, Drop)),
                  Text(StepLabels({static_cast<uint8_t>(Drop), 0, 0, 0, 0}, Day - 1, Nominal, Drop)));
        EXPECT_EQ(TimeCodeLabel(Day, Nominal, Drop).Hours, 24);
    }
}
