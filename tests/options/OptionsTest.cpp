/*
 * Tests CheckOptions, which turns the window's and the command line's input (texts, list indices,
 * flags and values marked as given) into TPassSettings or refuses it, naming the first bad field
 * with its message, icon, reset values and a range or a reason. SourceDefaults fills the input
 * from a source TFilm, so an unedited input changes nothing, and PrepareWriting turns the
 * destination's display values into sequence display extension bytes. The fixture keeps one PAL
 * source and its defaults, and each Check call replaces Settings and Refusal. Tests that edit
 * Source rebuild In before checking. The parsers for numbers, hexadecimal user data, list words
 * and frame rates are also tested on their own.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/Messages.h"
#include "options/Options.h"

namespace {

// A PAL DVD source: 720x576, 4:3, 25 fps, 9.8 Mbit/s, time code 01:02:03:04,
// with a sequence display extension 720 wide and an intra matrix.
TFilm PalSource()
{
    TFilm F;
    F.HorizontalSize = 720;
    F.VerticalSize = 576;
    F.AspectRatio = 2;
    F.FrameRateCode = 3;
    // Bit rates are stored in units of 400 bit/s: 24500 × 400 = 9800000, the text that
    // SourceDefaults shows.
    F.BitRate = 24500;
    F.SeqExtFound = true;
    F.SeqDispExtFound = true;
    F.DisplayHorizontalSize = 720;
    F.DisplayVerticalSize = 576;
    F.TimeCodeHours = 1;
    F.TimeCodeMinutes = 2;
    F.TimeCodeSeconds = 3;
    F.TimeCodePictures = 4;
    F.TopFieldFirst = 1;
    F.LoadIntraMatrix = 1;
    F.IntraMatrix.fill(16);
    F.UserDataFound = true;
    // The length constructor keeps the NUL and the 0xFF byte, which SourceDefaults shows as
    // 414200FF.
    F.UserData = std::string("AB\0\xff", 4);
    return F;
}

class OptionsTest : public ::testing::Test {
protected:
    // CheckOptions of I against the source: whether it made settings; the
    // settings (as far as it came) and the refusal are kept.
    bool Check(const TOptionInput &I)
    {
        // Settings and Refusal are overwritten on every call, so an assertion sees only the last
        // check. On a refusal, Settings holds what was taken up to the bad field.
        const TOptionCheck C = CheckOptions(Source, I);
        Settings = C.Settings;
        Refusal = C.Refusal;
        return C.Ok();
    }
    // Source is declared before In, so it is initialised first and SourceDefaults reads the PAL
    // source. A test that edits Source afterwards has to rebuild In itself.
    TFilm Source = PalSource();
    TOptionInput In = SourceDefaults(Source);
    TOptionRefusal Refusal;
    TPassSettings Settings;
};

TEST_F(OptionsTest, SourceDefaultsMirrorTheWindowAndChangeNothing)
{
    // Here the list indices equal the source's codes: aspect_ratio 2 and frame_rate_code 3.
    EXPECT_EQ(In.AspectIndex, 2);
    EXPECT_EQ(In.FrameRateIndex, 3);
    EXPECT_EQ(In.ResX, "720");
    EXPECT_EQ(In.ResY, "576");
    EXPECT_EQ(In.Bitrate, "9800000");
    EXPECT_EQ(In.DisplayWidth, "720");
    EXPECT_EQ(In.TimeCodeHours, "1");
    EXPECT_EQ(In.TimeCodeFrames, "4");
    EXPECT_TRUE(In.TopFieldFirst);
    EXPECT_EQ(In.IntraMatrixMode, TMatrixMode::SameAsSource); // as the window selects it
    EXPECT_EQ(In.NonIntraMatrixMode, TMatrixMode::Standard);
    EXPECT_EQ(In.UserDataHex, "414200FF");

    // An input left as SourceDefaults made it sets no change flag and keeps the extension and the
    // user data, so a pass with it writes back what it read.
    ASSERT_TRUE(Check(In));
    EXPECT_EQ(Refusal.Field, TOptionField::None);
    EXPECT_FALSE(Settings.ChangeSize || Settings.ChangeAspect || Settings.ChangeFrameRate || Settings.ChangeBitRate ||
                 Settings.ChangeIntraMatrix || Settings.ChangeNonIntraMatrix || Settings.ChangeProgSeq ||
                 Settings.ChangeTff || Settings.ChangeProgFrame);
    EXPECT_EQ(Settings.SeqDispExt, TChangeMode::Keep);
    EXPECT_EQ(Settings.UserData, TChangeMode::Keep);
    EXPECT_EQ(Settings.Dst.UserData, Source.UserData);
    EXPECT_EQ(Settings.Dst.BitRate, 24500);
}

TEST(SourceDefaults, NoDisplayExtensionNoUserDataReservedCodes)
{
    TFilm F;
    F.AspectRatio = 7;     // reserved: the list shows no selection
    F.FrameRateCode = 12;
    F.UserData = "ignored";
    const TOptionInput In = SourceDefaults(F);
    // Without an extension, the width shown is 540, the same value that refused display widths are
    // reset to.
    EXPECT_EQ(In.DisplayWidth, "540");
    EXPECT_EQ(In.UserDataHex, "");
    // A code with no list item gives index -1, not the nearest item.
    EXPECT_EQ(In.AspectIndex, -1);
    EXPECT_EQ(In.FrameRateIndex, -1);
    EXPECT_EQ(In.IntraMatrixMode, TMatrixMode::Standard);
}

// One bad value per case; every case names the field refused, the message,
// the icon and what goes back into the field.
struct TRefusalCase {
    // Text points to the language string, so the expectation reads its current value. ResetText2
    // is used only for the height box of the resolution, and ResetIndex only for the two list
    // fields.
    const char *Name;
    std::function<void(TOptionInput &)> Edit;
    TOptionField Field;
    const std::string *Text;
    TMsgIcon Icon;
    int ResetIndex;
    std::string ResetText;
    std::string ResetText2;
};

TEST_F(OptionsTest, EachBadFieldIsRefusedWithItsMessageAndReset)
{
    // List refusals are errors that reset to the source's index (2 for aspect, 3 for frame rate).
    // Text refusals are warnings that reset to the source's text. 104857600 is 262144 × 400, one
    // past the largest bit rate taken. 4294967696 is 2^32 + 400, which would read as 400 if cut to
    // 32 bits.
    const std::vector<TRefusalCase> Cases = {
        {"aspect ---", [](TOptionInput &I) { I.AspectIndex = 0; }, TOptionField::Aspect, &L_InvalidAspect,
         TMsgIcon::Error, 2, "", ""},
        {"aspect none", [](TOptionInput &I) { I.AspectIndex = -1; }, TOptionField::Aspect, &L_InvalidAspect,
         TMsgIcon::Error, 2, "", ""},
        {"aspect beyond list", [](TOptionInput &I) { I.AspectIndex = 5; }, TOptionField::Aspect,
         &L_InvalidAspect, TMsgIcon::Error, 2, "", ""},
        {"aspect before resolution",
         [](TOptionInput &I) {
             // Both the aspect and the width are bad; the aspect is the one refused, so it is
             // checked first.
             I.AspectIndex = 0;
             I.ResX = "x";
         },
         TOptionField::Aspect, &L_InvalidAspect, TMsgIcon::Error, 2, "", ""},
        {"frame rate ---", [](TOptionInput &I) { I.FrameRateIndex = 0; }, TOptionField::FrameRate,
         &L_InvalidFrameRate, TMsgIcon::Error, 3, "", ""},
        {"frame rate none", [](TOptionInput &I) { I.FrameRateIndex = -1; }, TOptionField::FrameRate,
         &L_InvalidFrameRate, TMsgIcon::Error, 3, "", ""},
        {"width empty", [](TOptionInput &I) { I.ResX = ""; }, TOptionField::Resolution, &L_InvalidRes,
         TMsgIcon::Warning, -1, "720", "576"},
        {"height 12a resets both", [](TOptionInput &I) { I.ResY = "12a"; }, TOptionField::Resolution,
         &L_InvalidRes, TMsgIcon::Warning, -1, "720", "576"},
        {"width 4096", [](TOptionInput &I) { I.ResX = "4096"; }, TOptionField::Resolution, &L_InvalidRes,
         TMsgIcon::Warning, -1, "720", "576"},
        {"width trailing blank", [](TOptionInput &I) { I.ResX = "720 "; }, TOptionField::Resolution,
         &L_InvalidRes, TMsgIcon::Warning, -1, "720", "576"},
        {"bit rate -400", [](TOptionInput &I) { I.Bitrate = "-400"; }, TOptionField::Bitrate,
         &L_InvalidBitrate, TMsgIcon::Warning, -1, "9800000", ""},
        {"bit rate 104857600", [](TOptionInput &I) { I.Bitrate = "104857600"; }, TOptionField::Bitrate,
         &L_InvalidBitrate, TMsgIcon::Warning, -1, "9800000", ""},
        {"bit rate beyond 32 bits", [](TOptionInput &I) { I.Bitrate = "4294967696"; }, TOptionField::Bitrate,
         &L_InvalidBitrate, TMsgIcon::Warning, -1, "9800000", ""},
        {"bit rate with unit", [](TOptionInput &I) { I.Bitrate = "9800k"; }, TOptionField::Bitrate,
         &L_InvalidBitrate, TMsgIcon::Warning, -1, "9800000", ""},
        {"display width", [](TOptionInput &I) { I.DisplayWidth = "-1"; }, TOptionField::DisplayWidth,
         &L_InvalidPanScanRes, TMsgIcon::Warning, -1, "540", ""},
        {"hours 32", [](TOptionInput &I) { I.TimeCodeHours = "32"; }, TOptionField::TimeCodeHours,
         &L_InvalidGOPHours, TMsgIcon::Warning, -1, "1", ""},
        {"minutes 60", [](TOptionInput &I) { I.TimeCodeMinutes = "60"; }, TOptionField::TimeCodeMinutes,
         &L_InvalidGOPMinutes, TMsgIcon::Warning, -1, "2", ""},
        {"seconds empty", [](TOptionInput &I) { I.TimeCodeSeconds = ""; }, TOptionField::TimeCodeSeconds,
         &L_InvalidGOPSeconds, TMsgIcon::Warning, -1, "3", ""},
        {"frames 64", [](TOptionInput &I) { I.TimeCodeFrames = "64"; }, TOptionField::TimeCodeFrames,
         &L_InvalidGOPFrames, TMsgIcon::Warning, -1, "4", ""},
        {"hours before minutes",
         [](TOptionInput &I) {
             // Both time code fields are bad, and the hours are refused first.
             I.TimeCodeHours = "99";
             I.TimeCodeMinutes = "99";
         },
         TOptionField::TimeCodeHours, &L_InvalidGOPHours, TMsgIcon::Warning, -1, "1", ""},
        {"cut at 1",
         [](TOptionInput &I) {
             // A cut point of 1 is refused here and 0 is refused further down, while 2 is taken.
             // The reset value 2 also goes into Settings.CutSequence.
             I.CutEnabled = true;
             I.CutSequence = "1";
         },
         TOptionField::CutPoint, &L_InvalidSeqCutPoint, TMsgIcon::Warning, -1, "2", ""},
        {"cut with blanks around",
         [](TOptionInput &I) {
             I.CutEnabled = true;
             // The number itself is fine, and StrToIntStrict allows leading blanks, but the
             // trailing blank makes it refused.
             I.CutSequence = " 3 ";
         },
         TOptionField::CutPoint, &L_InvalidSeqCutPoint, TMsgIcon::Warning, -1, "2", ""},
    };
    for (const TRefusalCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptionInput I = SourceDefaults(Source);
        C.Edit(I);
        EXPECT_FALSE(Check(I));
        EXPECT_EQ(Refusal.Field, C.Field);
        EXPECT_EQ(Refusal.Text, *C.Text);
        EXPECT_EQ(Refusal.Icon, C.Icon);
        // ResetIndex is compared only where a list item is reset.
        if (C.Field == TOptionField::Aspect || C.Field == TOptionField::FrameRate) {
            EXPECT_EQ(Refusal.ResetIndex, C.ResetIndex);
        }
        EXPECT_EQ(Refusal.ResetText, C.ResetText);
        EXPECT_EQ(Refusal.ResetText2, C.ResetText2);
        if (C.Field == TOptionField::CutPoint) {
            // A refused cut point leaves its reset value 2 in the settings.
            EXPECT_EQ(Settings.CutSequence, 2);
        }
        // Nothing after the bad field was taken over.
        EXPECT_FALSE(Settings.ChangeSize);
        EXPECT_EQ(Settings.Dst.SeqDispExtBytes, Source.SeqDispExtBytes);
    }
}

// A refused number carries its field's range, a refusal in the options'
// own words (values no field of the window holds) its reason: the command
// line says them in its own line.
TEST_F(OptionsTest, RefusalsCarryTheRangeOrTheReason)
{
    // Ranged refusals carry Low and High for the command line to print. Reason is set only for
    // texts that the command line alone can give, and then it equals Text.
    const struct {
        const char *Name;
        std::function<void(TOptionInput &)> Edit;
        TOptionField Field;
        bool Ranged;
        int64_t Low, High;
        bool Reason;
    } Cases[] = {
        {"width", [](TOptionInput &I) { I.ResX = "4096"; }, TOptionField::Resolution, true, 0, 4095, false},
        {"height", [](TOptionInput &I) { I.ResY = "x"; }, TOptionField::Resolution, true, 0, 4095, false},
        {"bit rate", [](TOptionInput &I) { I.Bitrate = "-400"; }, TOptionField::Bitrate, true, 0, 104857599, false},
        {"display width in the window", [](TOptionInput &I) { I.DisplayWidth = "4096"; }, TOptionField::DisplayWidth,
         true, 0, 4095, false},
        {"display width in the command line",
         [](TOptionInput &I) {
             // DisplayWidthMax 16383 is the command line's wider limit, so 16384 is the first
             // value past it; the window's limit is 4095.
             I.DisplayWidth = "16384";
             I.DisplayWidthMax = 16383;
         },
         TOptionField::DisplayWidth, true, 0, 16383, false},
        {"hours", [](TOptionInput &I) { I.TimeCodeHours = "32"; }, TOptionField::TimeCodeHours, true, 0, 31, false},
        {"minutes", [](TOptionInput &I) { I.TimeCodeMinutes = "60"; }, TOptionField::TimeCodeMinutes, true, 0, 59,
         false},
        {"seconds", [](TOptionInput &I) { I.TimeCodeSeconds = "x"; }, TOptionField::TimeCodeSeconds, true, 0, 59,
         false},
        {"frames", [](TOptionInput &I) { I.TimeCodeFrames = "64"; }, TOptionField::TimeCodeFrames, true, 0, 63, false},
        {"aspect", [](TOptionInput &I) { I.AspectIndex = 0; }, TOptionField::Aspect, false, 0, 0, false},
        {"cut point",
         [](TOptionInput &I) {
             I.CutEnabled = true;
             I.CutSequence = "1";
         },
         TOptionField::CutPoint, false, 0, 0, false},
        {"user data", [](TOptionInput &I) { I.UserDataHex = "00 00 01 B3"; }, TOptionField::UserData, false, 0, 0,
         false},
        {"frame rate as typed", [](TOptionInput &I) { I.FrameRateText = "0"; }, TOptionField::FrameRate, false, 0, 0,
         true},
        {"pulldown", [](TOptionInput &I) { I.Pulldown = "25"; }, TOptionField::Pulldown, false, 0, 0, true},
        {"display size", [](TOptionInput &I) { I.DisplaySize = "720x16384"; }, TOptionField::DisplaySize, false, 0, 0,
         true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptionInput I = SourceDefaults(Source);
        C.Edit(I);
        EXPECT_FALSE(Check(I));
        EXPECT_EQ(Refusal.Field, C.Field);
        EXPECT_EQ(Refusal.Ranged, C.Ranged);
        if (C.Ranged) {
            EXPECT_EQ(Refusal.Low, C.Low);
            EXPECT_EQ(Refusal.High, C.High);
        }
        // A reason is present exactly where the case expects one.
        EXPECT_EQ(!Refusal.Reason.empty(), C.Reason);
        if (C.Reason) {
            // For these refusals the reason and the message are the same text, shown as a warning.
            EXPECT_EQ(Refusal.Reason, Refusal.Text);
            EXPECT_EQ(Refusal.Icon, TMsgIcon::Warning);
        }
    }
}

// Refusal texts are read from the language strings when the check runs, so a changed string shows
// up at once.
TEST_F(OptionsTest, MessagesAreTheCurrentLanguageTexts)
{
    const std::string Saved = L_InvalidRes;
    L_InvalidRes = "Aufloesung!";
    In.ResX = "abc";
    EXPECT_FALSE(Check(In));
    EXPECT_EQ(Refusal.Text, "Aufloesung!");
    // The expectations above are EXPECT, not ASSERT, so this restore always runs and later tests
    // see the original text.
    L_InvalidRes = Saved;
}

// 9 is a code with no aspect list item, so the refusal resets to no selection while Dst still
// holds the source's code.
TEST_F(OptionsTest, AReservedSourceCodeResetsToNoSelection)
{
    Source.AspectRatio = 9;
    In.AspectIndex = -1;
    EXPECT_FALSE(Check(In));
    EXPECT_EQ(Refusal.Field, TOptionField::Aspect);
    EXPECT_EQ(Refusal.ResetIndex, -1);
    EXPECT_EQ(Settings.Dst.AspectRatio, 9);
}

// The stored value is the text divided by 400, cut toward zero: -399 and 399 give 0, "  +800"
// gives 2, and "$190" (hex 0x190 = 400) gives 1. -400 would give -1 and is refused.
TEST_F(OptionsTest, BitRateEdges)
{
    const struct {
        const char *Text;
        int32_t Stored;
    } Cases[] = {{"-399", 0}, {"399", 0}, {"0", 0}, {"400", 1}, {"9800000", 24500},
                 {"104857599", 262143}, {"  +800", 2}, {"$190", 1}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        In.Bitrate = C.Text;
        ASSERT_TRUE(Check(In));
        EXPECT_EQ(Settings.Dst.BitRate, C.Stored);
        // ChangeBitRate compares the stored value with the source's 24500, not the text, so any
        // text that gives 24500 changes nothing.
        EXPECT_EQ(Settings.ChangeBitRate, C.Stored != 24500);
    }
}

TEST_F(OptionsTest, CutPointReadOnlyWhenBoxChecked)
{
    // With the box cleared the text is never parsed, so garbage passes and CutSequence keeps
    // TPassSettings' default.
    In.CutEnabled = false;
    In.CutSequence = "garbage";
    ASSERT_TRUE(Check(In));
    EXPECT_FALSE(Settings.Cut);
    EXPECT_EQ(Settings.CutSequence, TPassSettings{}.CutSequence);

    In.CutEnabled = true;
    In.CutSequence = "2";
    ASSERT_TRUE(Check(In));
    EXPECT_TRUE(Settings.Cut);
    EXPECT_EQ(Settings.CutSequence, 2);

    // A refused point still sets Cut and puts the reset value 2 into CutSequence.
    In.CutSequence = "0";
    EXPECT_FALSE(Check(In));
    EXPECT_TRUE(Settings.Cut);
    EXPECT_EQ(Settings.CutSequence, 2);
}

// A bad field is reported before the multiplexed source, so that refusal is seen only once every
// field passes.
TEST_F(OptionsTest, MultiplexedRefusedOnlyAfterAllFields)
{
    Source.Multiplexed = true;
    In.TimeCodeMinutes = "75";
    EXPECT_FALSE(Check(In));
    EXPECT_EQ(Refusal.Field, TOptionField::TimeCodeMinutes);

    In = SourceDefaults(Source);
    In.ResX = "352";
    In.RemoveSeqEnd = true;
    In.UserDataHex = "01 02";
    EXPECT_FALSE(Check(In));
    EXPECT_EQ(Refusal.Field, TOptionField::Multiplexed);
    EXPECT_EQ(Refusal.Text, L_ErrQuodlifyMultiplexed);
    EXPECT_EQ(Refusal.Icon, TMsgIcon::Error);
    // Every value was transferred; change flags and the extension were not.
    EXPECT_EQ(Settings.Dst.HorizontalSize, 352);
    EXPECT_TRUE(Settings.RemoveSeqEnd);
    EXPECT_EQ(Settings.Dst.UserData, std::string("\x01\x02"));
    EXPECT_FALSE(Settings.ChangeSize);
    // A field refusal leaves the source's extension bytes, but this refusal leaves them empty.
    EXPECT_TRUE(Settings.Dst.SeqDispExtBytes.empty());
}

// A bad hexadecimal pair is a refusal of the user data that says which
// pair, with nothing to reset.
TEST_F(OptionsTest, BadHexPairIsRefused)
{
    // The text is read in pairs: "99" passes, and the next pair, "-0", is the one the message
    // quotes.
    In.UserDataHex = "99-02";
    In.RemoveJunk = true;
    EXPECT_FALSE(Check(In));
    EXPECT_EQ(Refusal.Field, TOptionField::UserData);
    EXPECT_TRUE(Refusal.NotANumber);
    EXPECT_EQ(Refusal.Text, "'-0' is not a valid hexadecimal value");
    EXPECT_TRUE(Refusal.ResetText.empty());
    // Before a multiplexed source is refused.
    Source.Multiplexed = true;
    EXPECT_FALSE(Check(In));
    EXPECT_TRUE(Refusal.NotANumber);
    // A start code in good pairs is no such refusal.
    In.UserDataHex = "00 00 01 B3";
    EXPECT_FALSE(Check(In));
    EXPECT_EQ(Refusal.Field, TOptionField::UserData);
    EXPECT_FALSE(Refusal.NotANumber);
}

// User data must not hold a start code, whatever the user data mode; ending
// in zeros is fine.
TEST_F(OptionsTest, UserDataWithAStartCodeRefused)
{
    // A start code is 00 00 01 anywhere in the bytes, with or without separators, including at the
    // very end or after a further zero. 00 01 00 01 and trailing zeros are fine. Modes 0 and 3 are
    // refused like 1 and 2.
    const struct {
        const char *Hex;
        int Mode;
        bool Refused;
    } Cases[] = {
        {"00 00 01 B3", 1, true},
        {"00 00 01 B3", 2, true},
        {"41 42 00 00 01", 1, true},
        {"41000001B842", 2, true},
        {"41 42 00 00 00 01 43", 1, true},
        {"41 42 00", 1, false},
        {"41 42 00 00", 2, false},
        {"00 00 00 00", 1, false},
        {"00 01 00 01", 1, false},
        {"01 00 00", 2, false},
        {"", 1, false},
        {"00 00 01 B3", 0, true},
        {"00 00 01 B3", 3, true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Hex) + " mode " + std::to_string(C.Mode));
        In = SourceDefaults(Source);
        In.UserDataMode = C.Mode;
        In.UserDataHex = C.Hex;
        // RemoveJunk is set so that its absence from the settings shows the check stopped at the
        // user data.
        In.RemoveJunk = true;
        EXPECT_EQ(Check(In), !C.Refused);
        if (C.Refused) {
            EXPECT_EQ(Refusal.Field, TOptionField::UserData);
            EXPECT_EQ(Refusal.Text, L_InvalidUserData);
            EXPECT_EQ(Refusal.Icon, TMsgIcon::Warning);
            EXPECT_TRUE(Refusal.ResetText.empty());
            // Nothing after the user data was looked at.
            EXPECT_FALSE(Settings.RemoveJunk);
        } else {
            EXPECT_EQ(Refusal.Field, TOptionField::None);
            // Accepted text becomes the bytes that UserDataFromHex makes of it.
            EXPECT_EQ(Settings.Dst.UserData, UserDataFromHex(C.Hex));
        }
    }
    // Before the multiplexed source is refused.
    Source.Multiplexed = true;
    In.UserDataMode = 1;
    In.UserDataHex = "00 00 01 B3";
    EXPECT_FALSE(Check(In));
    EXPECT_EQ(Refusal.Field, TOptionField::UserData);
    // The message is taken anew on each check, so the changed text appears in the next refusal.
    L_InvalidUserData = "Keine Startcodes!";
    EXPECT_FALSE(Check(In));
    EXPECT_EQ(Refusal.Text, "Keine Startcodes!");
    // ResetMessages puts back every language text, including the one changed above.
    ResetMessages();
}

TEST_F(OptionsTest, TransferOfBoxesListsAndFlags)
{
    In.ResX = "704";
    In.AspectIndex = 3;
    // Index 4 of the frame-rate list is 29.97, which the extension bytes below reflect.
    In.FrameRateIndex = 4;
    In.ProgressiveSequence = true;
    In.TopFieldFirst = false;
    In.ProgressiveFrame = true;
    In.ResetTimeStamps = true;
    In.ZeroBrokenLink = true;
    // Mode index 2 is Change and UserDataMode 1 is Add; UserDataRepeat 2 is EveryPicture.
    In.SeqDispExtMode = 2;
    In.Colour = true;
    In.CorrectSeqExtLength = true;
    In.UserDataMode = 1;
    In.UserDataRepeat = 2;
    In.RemoveJunk = true;
    In.RemoveSeqEnd = true;
    In.TimeCodeHours = "10";
    In.DisplayWidth = "540";
    ASSERT_TRUE(Check(In));
    const TFilm &D = Settings.Dst;
    EXPECT_EQ(D.HorizontalSize, 704);
    EXPECT_EQ(D.AspectRatio, 3);
    EXPECT_EQ(D.FrameRateCode, 4);
    EXPECT_EQ(D.TimeCodeHours, 10);
    EXPECT_EQ(D.DisplayHorizontalSize, 540);
    // The height keeps the source's 576, since only the width was typed.
    EXPECT_EQ(D.DisplayVerticalSize, 576);
    EXPECT_TRUE(Settings.ChangeSize && Settings.ChangeAspect && Settings.ChangeFrameRate);
    // The bit rate text still reads 9800000, so the bit rate doesn't change.
    EXPECT_FALSE(Settings.ChangeBitRate);
    EXPECT_TRUE(Settings.ChangeProgSeq && Settings.ChangeTff && Settings.ChangeProgFrame);
    EXPECT_TRUE(Settings.ResetTimeStamps && Settings.ZeroBrokenLink && Settings.CorrectSeqExtLength);
    EXPECT_TRUE(Settings.RemoveJunk && Settings.RemoveSeqEnd);
    EXPECT_EQ(Settings.SeqDispExt, TChangeMode::Change);
    EXPECT_EQ(Settings.UserData, TChangeMode::Add);
    EXPECT_EQ(Settings.UserDataRepeat, TUserDataRepeat::EveryPicture);
    EXPECT_EQ(D.ColourDescription, 1);
    // 29.97 fps with colour: NTSC plus the colour bit, then 5, 5, 5.
    EXPECT_EQ(D.SeqDispExtBytes, std::string("\x00\x00\x01\xb5\x25\x05\x05\x05\x08\x72\x12\x00", 12));
    EXPECT_EQ(Source.HorizontalSize, 720); // the source record is untouched
}

// Indices outside a list's range map to its first item instead of being refused.
TEST_F(OptionsTest, ListIndicesBeyondTheirListsMeanTheFirstItem)
{
    In.SeqDispExtMode = 9;
    In.UserDataMode = -1;
    In.UserDataRepeat = 3;
    ASSERT_TRUE(Check(In));
    EXPECT_EQ(Settings.SeqDispExt, TChangeMode::Keep);
    EXPECT_EQ(Settings.UserData, TChangeMode::Keep);
    EXPECT_EQ(Settings.UserDataRepeat, TUserDataRepeat::Once);
}

TEST_F(OptionsTest, MatrixDecision)
{
    // Flat is all 16, like the source's intra matrix.
    const TQuantMatrix Flat = [] {
        TQuantMatrix M;
        M.fill(16);
        return M;
    }();
    const struct {
        TMatrixMode Mode;
        uint8_t SrcLoad;
        TMatrixMode SettingsMode;
        bool Changed;
    } Cases[] = {
        {TMatrixMode::SameAsSource, 1, TMatrixMode::SameAsSource, false},
        // the source loads none: its own is the standard matrix, left as it is
        {TMatrixMode::SameAsSource, 0, TMatrixMode::Standard, false},
        {TMatrixMode::Standard, 0, TMatrixMode::Standard, false},
        {TMatrixMode::Standard, 1, TMatrixMode::Standard, true},
        {TMatrixMode::Manual, 0, TMatrixMode::Manual, true},
        {TMatrixMode::Manual, 1, TMatrixMode::Manual, true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << int(C.Mode) << int(C.SrcLoad));
        Source.LoadIntraMatrix = C.SrcLoad;
        Source.LoadNonIntraMatrix = C.SrcLoad;
        In.IntraMatrixMode = In.NonIntraMatrixMode = C.Mode;
        In.ManualIntraMatrix = Flat;
        // The manual matrices are copied into the settings in every mode, even where they go
        // unused.
        In.ManualNonIntraMatrix[0] = 9;
        ASSERT_TRUE(Check(In));
        EXPECT_EQ(Settings.IntraMatrix, C.SettingsMode);
        EXPECT_EQ(Settings.NonIntraMatrix, C.SettingsMode);
        EXPECT_EQ(Settings.ChangeIntraMatrix, C.Changed);
        EXPECT_EQ(Settings.ChangeNonIntraMatrix, C.Changed);
        // Only the standard matrix clears the load flag.
        EXPECT_EQ(Settings.Dst.LoadIntraMatrix, C.SettingsMode == TMatrixMode::Standard ? 0 : 1);
        EXPECT_EQ(Settings.ManualIntraMatrix, Flat);
        EXPECT_EQ(Settings.ManualNonIntraMatrix[0], 9);
    }
}

// A value the command line's options give is written into every header of
// its kind, also where it equals the source's first header's; the window's
// values (none given) only where they differ from it.
TEST_F(OptionsTest, ValuesGivenChangeEveryHeaderWhateverTheFirstHolds)
{
    const struct {
        const char *Name;
        std::function<void(TGivenValues &)> Give;
        std::function<bool(const TPassSettings &)> Changed;
    } Cases[] = {
        {"size", [](TGivenValues &G) { G.Size = true; }, [](const TPassSettings &S) { return S.ChangeSize; }},
        {"aspect", [](TGivenValues &G) { G.Aspect = true; }, [](const TPassSettings &S) { return S.ChangeAspect; }},
        {"frame rate, with its extension", [](TGivenValues &G) { G.FrameRate = true; },
         [](const TPassSettings &S) { return S.ChangeFrameRate && S.ChangeFrameRateExt; }},
        {"bit rate", [](TGivenValues &G) { G.Bitrate = true; }, [](const TPassSettings &S) { return S.ChangeBitRate; }},
        {"standard non-intra matrix where the first header loads none",
         [](TGivenValues &G) { G.NonIntraMatrix = true; },
         [](const TPassSettings &S) { return S.ChangeNonIntraMatrix && S.NonIntraMatrix == TMatrixMode::Standard; }},
        {"progressive_sequence", [](TGivenValues &G) { G.ProgressiveSequence = true; },
         [](const TPassSettings &S) { return S.ChangeProgSeq; }},
        {"top_field_first", [](TGivenValues &G) { G.TopFieldFirst = true; },
         [](const TPassSettings &S) { return S.ChangeTff; }},
        {"progressive_frame", [](TGivenValues &G) { G.ProgressiveFrame = true; },
         [](const TPassSettings &S) { return S.ChangeProgFrame; }},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        In = SourceDefaults(Source);
        // "25" equals the source's rate, so without Given nothing would change.
        In.FrameRateText = "25";
        ASSERT_TRUE(Check(In));
        EXPECT_FALSE(C.Changed(Settings)) << "the window's rule: the same values change nothing";
        C.Give(In.Given);
        ASSERT_TRUE(Check(In));
        EXPECT_TRUE(C.Changed(Settings));
        // Given rewrites headers with the same value: Dst keeps the source's aspect and bit rate.
        EXPECT_EQ(Settings.Dst.AspectRatio, Source.AspectRatio);
        EXPECT_EQ(Settings.Dst.BitRate, Source.BitRate);
    }
    // "source" given keeps each header's own matrix.
    In = SourceDefaults(Source);
    // Given together with SameAsSource still changes no matrix.
    In.Given.IntraMatrix = In.Given.NonIntraMatrix = true;
    In.IntraMatrixMode = In.NonIntraMatrixMode = TMatrixMode::SameAsSource;
    ASSERT_TRUE(Check(In));
    EXPECT_FALSE(Settings.ChangeIntraMatrix || Settings.ChangeNonIntraMatrix);
}

// display_horizontal_size holds 14 bits: the source's own width always
// passes; a width typed in the window lies in 0..4095, one given to the
// command line in the field's 0..16383.
TEST_F(OptionsTest, DisplayWidthsAboveTheWindowsRange)
{
    // 4200 is above the window's 4095, but as the source's own width it is taken at either limit.
    Source.DisplayHorizontalSize = 4200;
    const struct {
        const char *Width;
        int32_t Max;
        bool Taken;
    } Cases[] = {
        {"4200", 4095, true},   // the source's, in the window
        {"4200", 16383, true},  // and in the command line
        {"4096", 4095, false},  // typed in the window
        {"4096", 16383, true},
        {"16383", 16383, true},
        {"16384", 16383, false},
        {"-1", 16383, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Width) + " up to " + std::to_string(C.Max));
        In = SourceDefaults(Source);
        EXPECT_EQ(In.DisplayWidth, "4200");
        In.DisplayWidth = C.Width;
        In.DisplayWidthMax = C.Max;
        // Change makes the width part of the extension that is written.
        In.SeqDispExtMode = static_cast<int>(TChangeMode::Change);
        EXPECT_EQ(Check(In), C.Taken);
        if (C.Taken) {
            EXPECT_EQ(Settings.Dst.DisplayHorizontalSize, std::stoi(C.Width));
        } else {
            EXPECT_EQ(Refusal.Field, TOptionField::DisplayWidth);
            EXPECT_EQ(Refusal.Text, L_InvalidPanScanRes);
            // The reset text is 540, not the source's 4200.
            EXPECT_EQ(Refusal.ResetText, "540");
        }
    }
    // Without a display extension in the source, 4200 is no value of its.
    Source.SeqDispExtFound = false;
    In = SourceDefaults(Source);
    In.DisplayWidth = "4200";
    EXPECT_FALSE(Check(In));
}

// Each call rebuilds SeqDispExtBytes from Dst's display size, frame rate code and colour flag on
// the same settings. The colour description adds three bytes, taking the length from 9 to 12.
TEST(PrepareWriting, ExtensionBytes)
{
    TPassSettings Settings;
    TFilm &D = Settings.Dst;
    D.DisplayHorizontalSize = 540;
    D.DisplayVerticalSize = 576;
    D.FrameRateCode = 3;
    PrepareWriting(Settings);
    EXPECT_EQ(D.SeqDispExtBytes, std::string("\x00\x00\x01\xb5\x22\x08\x72\x12\x00", 9));
    D.ColourDescription = 1;
    PrepareWriting(Settings);
    EXPECT_EQ(D.SeqDispExtBytes, std::string("\x00\x00\x01\xb5\x23\x05\x05\x05\x08\x72\x12\x00", 12));
    D.FrameRateCode = 6;
    D.ColourDescription = 0;
    D.DisplayHorizontalSize = 4095;
    D.DisplayVerticalSize = 4095;
    PrepareWriting(Settings);
    // 4095 = 111111111111: 0x3F, 0xFE (6 bits, marker, V's top bit 0), 0x7F, 0xF8.
    EXPECT_EQ(D.SeqDispExtBytes, std::string("\x00\x00\x01\xb5\x22\x3f\xfe\x7f\xf8", 9));
    D.FrameRateCode = 1;
    PrepareWriting(Settings);
    // Only byte 4 is checked: it follows the frame rate code, 0x24 for code 1 against 0x22 for
    // codes 3 and 6.
    EXPECT_EQ(static_cast<uint8_t>(D.SeqDispExtBytes[4]), 0x24);
}

TEST(StrToIntStrict, Conversions)
{
    // Accepted are leading spaces, one sign and a $ before hexadecimal digits. Rejected are any
    // trailing or inner character, tabs, a 0x prefix and values outside int32; $80000000 is 2^31.
    const struct {
        const char *Text;
        bool Ok;
        int32_t Value;
    } Cases[] = {
        {"0", true, 0},           {"  42", true, 42},     {"-7", true, -7},
        {"+7", true, 7},          {"$1F", true, 31},      {"-$10", true, -16},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"99999999999", false, 0}, {"$80000000", false, 0},
        {"", false, 0},           {" ", false, 0},        {"-", false, 0},
        {"$", false, 0},          {"42 ", false, 0},      {"4 2", false, 0},
        {"12a", false, 0},        {"1F", false, 0},       {"0x10", false, 0},
        {"\t5", false, 0},        {"--5", false, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        // Starting V at -99 shows that it is left untouched on every failure.
        int32_t V = -99;
        EXPECT_EQ(StrToIntStrict(C.Text, V), C.Ok);
        EXPECT_EQ(V, C.Ok ? C.Value : -99);
    }
}

TEST(HexStrToInt, ValuesAndFailures)
{
    // Only bare hexadecimal digits are taken, in either case; a $, a sign or a blank throws
    // EConvertError.
    EXPECT_EQ(HexStrToInt("AA"), 170);
    EXPECT_EQ(HexStrToInt("0d"), 13);
    EXPECT_EQ(HexStrToInt("7"), 7);
    for (const char *Bad : {"G1", "", "$A", " A", "-1", "A "}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(HexStrToInt(Bad), EConvertError);
    }
    // The exception's message quotes the whole text.
    try {
        HexStrToInt("4G");
        FAIL();
    } catch (const EConvertError &E) {
        EXPECT_STREQ(E.what(), "'4G' is not a valid hexadecimal value");
    }
}

TEST(UserDataHex, FromHex)
{
    // Pairs of digits make bytes, and blanks, commas and periods separate them. A digit alone
    // before a separator is one byte, and a digit alone at the end is dropped: "414" gives A, and
    // "9 9" gives 0x09.
    const struct {
        const char *Hex;
        std::string Bytes;
    } Cases[] = {
        {"41 42,43.44", "ABCD"},
        {"414", "A"},
        {"aa", "\xaa"},
        {"", ""},
        {"4", ""},
        {" , .", ""},
        {"99028080AA0280800000", std::string("\x99\x02\x80\x80\xaa\x02\x80\x80\x00\x00", 10)},
        {"9 9", "\x09"},      // a lone digit before a separator is a one-digit value;
        {"1,2,", "\x01\x02"}, // the last character alone is dropped
        {"41 ", "A"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Hex);
        EXPECT_EQ(UserDataFromHex(C.Hex), C.Bytes);
    }
    // A bad digit throws even after good pairs.
    EXPECT_THROW(UserDataFromHex("414G"), EConvertError);
    EXPECT_THROW(UserDataFromHex("G,"), EConvertError);
}

TEST(UserDataHex, ToHexRoundTrip)
{
    // Each byte becomes two uppercase digits.
    EXPECT_EQ(BytesToHex("AB"), "4142");
    EXPECT_EQ(BytesToHex(""), "");
    std::string All;
    for (int B = 0; B < 256; ++B)
        All.push_back(static_cast<char>(B));
    const std::string Hex = BytesToHex(All);
    EXPECT_EQ(Hex.substr(0, 6), "000102");
    EXPECT_EQ(Hex.substr(Hex.size() - 4), "FEFF");
    // All 256 byte values, NUL and 0xFF among them, survive the round trip.
    EXPECT_EQ(UserDataFromHex(Hex), All);
}

} // namespace

// The command line's words select the window's items; the window's own
// items are taken for the aspect ratio and the frame rate only.
TEST(OptionLists, WordsSelectItems)
{
    // Words match item texts exactly, except that frame rates compare as numbers, so 24.000 finds
    // 24 but 29.9 finds nothing. "---" is item 0, and a word no item has gives -1.
    const struct {
        const TOptionList *List;
        const char *Word;
        int Index;
    } Cases[] = {
        {&AspectList, "16:9", 3},        {&AspectList, "---", 0},        {&AspectList, "", -1},
        {&AspectList, "5:4", -1},        {&FrameRateList, "24", 2},      {&FrameRateList, "24.000", 2},
        {&FrameRateList, "29.97", 4},    {&FrameRateList, "29.970", 4},  {&FrameRateList, "29.9", -1},
        {&ModeList, "keep", static_cast<int>(TChangeMode::Keep)},
        {&ModeList, "remove", static_cast<int>(TChangeMode::Remove)},
        {&ModeList, "don't change", -1},
        {&RepeatList, "gop", static_cast<int>(TUserDataRepeat::EveryGop)},
        {&RepeatList, "every GOP", -1},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(WordIndexOf(*C.List, C.Word), C.Index) << C.Word;
    // The shown words leave out the "---" item.
    EXPECT_EQ(WordsShown(AspectList), "1:1|4:3|16:9|2.21:1");
    EXPECT_EQ(WordsShown(FrameRateList), "23.976|24|25|29.97|30|50|59.94|60");
    EXPECT_EQ(WordsShown(RepeatList), "once|gop|picture");
    EXPECT_EQ(AspectText(3), "16:9");
    // A code without an item is shown as reserved with its number.
    EXPECT_EQ(AspectText(5), "reserved (5)");
    EXPECT_EQ(FrameRateText(8), "60.000");
    EXPECT_EQ(FrameRateText(9), "reserved (9)");
}

// The command line's pulldown, frame rate and display values, as the
// settings hold them.
TEST_F(OptionsTest, PulldownIntoTheSettings)
{
    In.Pulldown = "25:29.97";
    In.TimeCodeHours = "10";
    ASSERT_TRUE(Check(In)) << Refusal.Text;
    EXPECT_EQ(Settings.Pulldown, TPulldownMode::Add);
    // 2 × (30000/1001) / 25 = 2400/1001 ≈ 2.3976, which lies between the 2 and 3 fields a frame
    // may be shown for.
    EXPECT_EQ(Settings.Cadence.Num, 2400);
    EXPECT_EQ(Settings.Cadence.Den, 1001);
    EXPECT_EQ(Settings.PulldownFrom, (TRate{25, 1}));
    // Code 4, the 29.97 of the list, is written as the new rate.
    EXPECT_EQ(Settings.Dst.FrameRateCode, 4);
    EXPECT_TRUE(Settings.ChangeFrameRate);
    EXPECT_EQ(Settings.Dst.ProgressiveSequence, 0);
    // TO's rate and progressive_sequence 0 in every sequence, whatever the first holds.
    EXPECT_TRUE(Settings.ChangeProgSeq && Settings.ChangeFrameRateExt);
    // The time code counts 30 per second with dropped frames, as at 29.97; NoDropFrame turns the
    // drop flag off.
    EXPECT_EQ(Settings.TimeCodeNominal, 30);
    EXPECT_TRUE(Settings.TimeCodeDrop);
    EXPECT_EQ(Settings.Dst.TimeCodeHours, 10);

    In.NoDropFrame = true;
    ASSERT_TRUE(Check(In));
    EXPECT_FALSE(Settings.TimeCodeDrop);

    In.Pulldown = "remove";
    ASSERT_TRUE(Check(In));
    EXPECT_EQ(Settings.Pulldown, TPulldownMode::Remove);
    EXPECT_FALSE(Settings.ChangeFrameRate); // the scan of the source decides

    // Each check starts afresh: nothing of an earlier one stays.
    In = SourceDefaults(Source);
    ASSERT_TRUE(Check(In));
    EXPECT_EQ(Settings.Pulldown, TPulldownMode::None);
    EXPECT_FALSE(Settings.SeqDisp.Any());
    EXPECT_FALSE(Settings.ChangeFrameRateExt);
}

TEST_F(OptionsTest, PulldownAndDisplayValuesRefused)
{
    // Only the first case has a good value that the source doesn't fit; the others are bad values
    // or pairs. The removal texts say which FROM rates each TO rate can be taken back to.
    const struct {
        std::function<void(TOptionInput &)> Set;
        TOptionField Field;
        std::string Text;
        bool SourceUnfit = false; // the value is good: the source doesn't fit it
    } Cases[] = {
        {[](TOptionInput &I) { I.Pulldown = "23.976:29.97"; }, TOptionField::Pulldown,
         "the source is coded at 25 frames/s, not 23.976", true},
        // Pulldowns the removal would take back to another rate.
        {[](TOptionInput &I) { I.Pulldown = "24:29.97"; }, TOptionField::Pulldown,
         "--pulldown remove takes a pulldown at 29.97 frames/s back to 23.976 or 25 frames/s, so it could not take "
         "this one back"},
        {[](TOptionInput &I) { I.Pulldown = "23.976:30"; }, TOptionField::Pulldown,
         "--pulldown remove takes a pulldown at 30 frames/s back to 24, 25 or 29.97 frames/s, so it could not take "
         "this one back"},
        {[](TOptionInput &I) { I.Pulldown = "23.976:25"; }, TOptionField::Pulldown,
         "--pulldown remove takes a pulldown at 25 frames/s back to 24 frames/s, so it could not take this one back"},
        {[](TOptionInput &I) { I.Pulldown = "25:25"; }, TOptionField::Pulldown,
         "a frame can only be shown for 2 or 3 fields: TO must be above FROM and at most 1.5 x FROM"},
        {[](TOptionInput &I) { I.Pulldown = "25"; }, TOptionField::Pulldown,
         "give FROM:TO (each one of 23.976|24|25|29.97|30|50|59.94|60) or remove"},
        {[](TOptionInput &I) {
             // A given progressive_frame 0 conflicts with both adding and removing a pulldown.
             I.Pulldown = "25:29.97";
             I.Given.ProgressiveFrame = true;
             I.ProgressiveFrame = false;
         },
         TOptionField::Pulldown,
         "not together with --progressive-frame 0: repeated fields and progressive sequences need progressive "
         "frames (progressive_frame 1)"},
        {[](TOptionInput &I) {
             I.Pulldown = "remove";
             I.Given.ProgressiveFrame = true;
             I.ProgressiveFrame = false;
         },
         TOptionField::Pulldown,
         "not together with --progressive-frame 0: repeated fields and progressive sequences need progressive "
         "frames (progressive_frame 1)"},
        {[](TOptionInput &I) { I.FrameRateText = "0"; }, TOptionField::FrameRate,
         "not a frame rate: give 23.976|24|25|29.97|30|50|59.94|60, N/D or a decimal number"},
        {[](TOptionInput &I) { I.FrameRateText = "30/0"; }, TOptionField::FrameRate,
         "not a frame rate: give 23.976|24|25|29.97|30|50|59.94|60, N/D or a decimal number"},
        {[](TOptionInput &I) { I.FrameRateText = "23.9"; }, TOptionField::FrameRate,
         "no frame_rate_code with frame_rate_extension_n/d gives this rate; the nearest possible rates are "
         "45/2 (22.5) and 24000/1001 (23.976)"},
        {[](TOptionInput &I) { I.VideoFormat = "PAL"; }, TOptionField::VideoFormat,
         "give one of component|pal|ntsc|secam|mac|unspecified"},
        {[](TOptionInput &I) { I.ColourPrimaries = "-1"; }, TOptionField::ColourPrimaries,
         "give a number 1..255 or one of bt709|unspecified|bt470m|bt470bg|smpte170m|smpte240m|film|bt2020"},
        {[](TOptionInput &I) { I.DisplaySize = "720x16384"; }, TOptionField::DisplaySize,
         "give WxH, each 1..16383"},
        {[](TOptionInput &I) {
             // A colour value can't go into an extension that is being removed.
             I.SeqDispExtMode = static_cast<int>(TChangeMode::Remove);
             I.MatrixCoefficients = "bt709";
         },
         TOptionField::MatrixCoefficients, "not together with --seq-disp-ext remove"},
    };
    for (const auto &C : Cases) {
        In = SourceDefaults(Source);
        C.Set(In);
        EXPECT_FALSE(Check(In)) << C.Text;
        EXPECT_EQ(Refusal.Field, C.Field) << C.Text;
        EXPECT_EQ(Refusal.Text, C.Text);
        EXPECT_EQ(Refusal.SourceUnfit, C.SourceUnfit) << C.Text;
    }
}

// The values written into the extension the source has, or a new one.
TEST_F(OptionsTest, DisplayValuesIntoTheExtension)
{
    In.VideoFormat = "ntsc";
    // "linear" becomes transfer_characteristics 8.
    In.TransferCharacteristics = "linear";
    In.DisplaySize = "540x576";
    ASSERT_TRUE(Check(In));
    const TSeqDispOverrides &Set = Settings.SeqDisp;
    EXPECT_TRUE(Set.VideoFormat && Set.TransferCharacteristics && Set.DisplaySize);
    // Only the values given are marked for writing; the others keep the extension's own.
    EXPECT_FALSE(Set.ColourPrimaries || Set.MatrixCoefficients || Set.Added);
    EXPECT_EQ(Set.TransferCharacteristicsValue, 8);
    // The mode stays Keep, because the source's extension takes the values.
    EXPECT_EQ(Settings.SeqDispExt, TChangeMode::Keep);
    // A transfer value comes with the colour description, so Dst's colour flag is 1.
    EXPECT_EQ(Settings.Dst.ColourDescription, 1);
    // video_format 2 with colour, 2 (unspecified), 8, 2, then 540 x 576.
    EXPECT_EQ(Settings.Dst.SeqDispExtBytes, std::string("\x00\x00\x01\xb5\x25\x02\x08\x02\x08\x72\x12\x00", 12));

    // Without an extension, a video format alone makes a new one, with the Add mode.
    Source.SeqDispExtFound = false;
    In = SourceDefaults(Source);
    In.VideoFormat = "secam";
    ASSERT_TRUE(Check(In));
    EXPECT_TRUE(Settings.SeqDisp.Added);
    EXPECT_EQ(Settings.SeqDispExt, TChangeMode::Add);
    // The whole frame, no colour description.
    EXPECT_EQ(Settings.Dst.SeqDispExtBytes, std::string("\x00\x00\x01\xb5\x26\x0b\x42\x12\x00", 9));
}

TEST_F(OptionsTest, FrameRateTextThroughTheExtension)
{
    In.FrameRateText = "15";
    ASSERT_TRUE(Check(In));
    // 15 = 25 × (2+1)/(4+1) by MPEG-2's frame-rate formula, so the source's code 3 stays and only
    // frame_rate_extension_n and _d change.
    EXPECT_EQ(Settings.Dst.FrameRateCode, 3);
    EXPECT_EQ(Settings.Dst.FrameRateExtN, 2);
    EXPECT_EQ(Settings.Dst.FrameRateExtD, 4);
    EXPECT_FALSE(Settings.ChangeFrameRate);
    EXPECT_TRUE(Settings.ChangeFrameRateExt);
    // 25 needs no extension and matches the source, so neither flag is set.
    In.FrameRateText = "25";
    ASSERT_TRUE(Check(In));
    EXPECT_FALSE(Settings.ChangeFrameRate || Settings.ChangeFrameRateExt);
}

// A decimal number is the expressible rate nearest to it of those that
// give it rounded, with any number of decimals.
TEST_F(OptionsTest, DecimalFrameRatesTakeTheNearestRate)
{
    // Each expected rate is the nearest of the rates that round to the text: 2.9 gives 2.90032,
    // not the 2.88462 of 75/26.
    const struct {
        const char *Text;
        TRate Rate;
    } Cases[] = {
        {"2.9", {90000, 31031}}, // 2.90032; 75/26 (2.88462) rounds to 2.9 too
        {"29.97002997", {30000, 1001}},
        {"25.0000000", {25, 1}},
        {"14.985", {15000, 1001}},
        {"14.9850", {15000, 1001}},
        {"23.976023976023976023976", {24000, 1001}},
        {"0023.976", {24000, 1001}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        In.FrameRateText = C.Text;
        ASSERT_TRUE(Check(In)) << Refusal.Text;
        const TFilm &D = Settings.Dst;
        EXPECT_EQ(RateOf(D.FrameRateCode, D.FrameRateExtN, D.FrameRateExtD), C.Rate);
    }
    // More decimals than the nearest rate matches are refused.
    for (const char *Text : {"23.9761", "29.970029971", "23.976023976023976023977"}) {
        SCOPED_TRACE(Text);
        In.FrameRateText = Text;
        EXPECT_FALSE(Check(In));
        EXPECT_EQ(Refusal.Field, TOptionField::FrameRate);
    }
}
