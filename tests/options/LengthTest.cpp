// Which option sets keep the stream's length (an in-place change takes only
// those): decided from the options and the source's first headers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "options/Options.h"

namespace {

// A source with a sequence display extension with colour, an intra matrix
// and no non-intra matrix.
TFilm Source()
{
    // The loop builds a fresh record for each case, so a case that clears SeqDispExtFound or
    // ColourDescription on Src changes only its own copy.
    TFilm F;
    F.HorizontalSize = 720;
    F.VerticalSize = 576;
    F.AspectRatio = 2;
    F.FrameRateCode = 3;
    F.BitRate = 24500;
    F.SeqExtFound = true;
    F.SeqDispExtFound = true;
    F.ColourDescription = 1;
    F.DisplayHorizontalSize = 720;
    F.DisplayVerticalSize = 576;
    F.TopFieldFirst = 1;
    // With an intra matrix loaded, a manual intra matrix only overwrites it and the standard one
    // drops it. The non-intra matrix, which the source doesn't load, can only be added.
    F.LoadIntraMatrix = 1;
    F.IntraMatrix.fill(16);
    return F;
}

// The list index of a mode (TOptionInput holds indices).
int Index(TChangeMode Mode) { return static_cast<int>(Mode); }

// Each case edits the source's own defaults. A case expecting None sets only options that rewrite
// bytes in place; any other expects LengthChangingOption to name the option that changes the
// stream's length.
TEST(LengthChangingOption, NamesTheFirstOptionThatChangesTheLength)
{
    struct TCase {
        const char *What;
        std::function<void(TOptionInput &, TFilm &)> Set;
        TLengthOption Expected;
    };
    const TCase Cases[] = {
        {"nothing", [](TOptionInput &, TFilm &) {}, TLengthOption::None},
        {"size, aspect, rate, bit rate",
         [](TOptionInput &In, TFilm &) {
             // These values go into fields the sequence header already has, and the expected None
             // says they move no bytes.
             In.ResX = "704";
             In.AspectIndex = 3;
             In.FrameRateIndex = 4;
             In.Bitrate = "8000000";
         },
         TLengthOption::None},
        {"field flags, time codes, broken link",
         [](TOptionInput &In, TFilm &) {
             In.ProgressiveSequence = true;
             In.TopFieldFirst = false;
             In.ProgressiveFrame = true;
             In.ResetTimeStamps = true;
             In.TimeCodeHours = "10";
             In.ZeroBrokenLink = true;
         },
         TLengthOption::None},
        {"display extension changed, colour kept",
         [](TOptionInput &In, TFilm &) {
             // Change with the colour flag left as the source's writes a new width into the
             // extension the source already has, keeping its size.
             In.SeqDispExtMode = Index(TChangeMode::Change);
             In.DisplayWidth = "540";
         },
         TLengthOption::None},
        {"colour without changing the extension", [](TOptionInput &In, TFilm &) { In.Colour = false; },
         TLengthOption::None},
        {"a matrix file over the source's matrix",
         [](TOptionInput &In, TFilm &) {
             In.IntraMatrixMode = TMatrixMode::Manual;
             In.ManualIntraMatrix.fill(20);
         },
         TLengthOption::None},
        {"intra matrix dropped",
         [](TOptionInput &In, TFilm &) { In.IntraMatrixMode = TMatrixMode::Standard; },
         TLengthOption::IntraMatrix},
        {"non-intra matrix loaded",
         [](TOptionInput &In, TFilm &) {
             In.NonIntraMatrixMode = TMatrixMode::Manual;
             In.ManualNonIntraMatrix.fill(20);
         },
         TLengthOption::NonIntraMatrix},
        {"every value given as the first headers hold it, the standard matrix where they load none",
         [](TOptionInput &In, TFilm &) {
             // Given forces every header to be rewritten even where the values are equal. "25"
             // matches the source's frame_rate_code 3, which is 25 in the frame-rate list, so no
             // value differs in size.
             In.Given = {.Size = true, .Aspect = true, .FrameRate = true, .Bitrate = true, .IntraMatrix = true,
                         .NonIntraMatrix = true, .ProgressiveSequence = true, .TopFieldFirst = true,
                         .ProgressiveFrame = true};
             In.FrameRateText = "25";
         },
         TLengthOption::None},
        {"extension length fix", [](TOptionInput &In, TFilm &) { In.CorrectSeqExtLength = true; },
         TLengthOption::FixSeqExtLength},
        {"display extension added", [](TOptionInput &In, TFilm &) { In.SeqDispExtMode = Index(TChangeMode::Add); },
         TLengthOption::SeqDispExt},
        {"display extension removed", [](TOptionInput &In, TFilm &) { In.SeqDispExtMode = Index(TChangeMode::Remove); },
         TLengthOption::SeqDispExt},
        {"colour switched",
         [](TOptionInput &In, TFilm &) {
             // Switching colour off under Change takes the colour description out of the
             // extension: PrepareWriting makes 12 bytes with colour and 9 without.
             In.SeqDispExtMode = Index(TChangeMode::Change);
             In.Colour = false;
         },
         TLengthOption::Colour},
        {"display values written into the source's extensions, frame rate through the extension, pulldown",
         [](TOptionInput &In, TFilm &) {
             // The source has an extension with colour, so each display value has a field to go
             // into, and the rate and pulldown only change codes and flags.
             In.VideoFormat = "ntsc";
             In.ColourPrimaries = "bt709";
             In.TransferCharacteristics = "8";
             In.MatrixCoefficients = "smpte170m";
             In.DisplaySize = "540x576";
             In.FrameRateText = "12.5";
             In.Pulldown = "25:29.97";
         },
         TLengthOption::None},
        {"colour value where the source's extension has no colour",
         [](TOptionInput &In, TFilm &Src) {
             // With ColourDescription 0 the video format still fits the extension, but a transfer
             // characteristic needs colour bytes the source lacks, so that is the option named.
             Src.ColourDescription = 0;
             In.Colour = false;
             In.VideoFormat = "pal";
             In.TransferCharacteristics = "linear";
         },
         TLengthOption::TransferCharacteristics},
        {"display value where the source has no extension",
         [](TOptionInput &In, TFilm &Src) {
             // Without an extension in the source, any display value has to add one.
             Src.SeqDispExtFound = false;
             In.DisplaySize = "720x576";
         },
         TLengthOption::DisplaySize},
        {"video format where the source has no extension",
         [](TOptionInput &In, TFilm &Src) {
             // Both values need the new extension, and the expected VideoFormat shows it is
             // checked before MatrixCoefficients.
             Src.SeqDispExtFound = false;
             In.VideoFormat = "pal";
             In.MatrixCoefficients = "1";
         },
         TLengthOption::VideoFormat},
        {"user data added", [](TOptionInput &In, TFilm &) { In.UserDataMode = Index(TChangeMode::Add); },
         TLengthOption::UserData},
        {"user data changed", [](TOptionInput &In, TFilm &) { In.UserDataMode = Index(TChangeMode::Change); },
         TLengthOption::UserData},
        {"user data removed", [](TOptionInput &In, TFilm &) { In.UserDataMode = Index(TChangeMode::Remove); },
         TLengthOption::UserData},
        {"sequence end codes", [](TOptionInput &In, TFilm &) { In.RemoveSeqEnd = true; },
         TLengthOption::RemoveSeqEnd},
        {"junk", [](TOptionInput &In, TFilm &) { In.RemoveJunk = true; }, TLengthOption::RemoveJunk},
        {"cut",
         [](TOptionInput &In, TFilm &) {
             In.CutEnabled = true;
             In.CutSequence = "3";
         },
         TLengthOption::CutAt},
    };
    for (const TCase &C : Cases) {
        // SourceDefaults runs before Set, so a case's edits to Src don't reach the defaults
        // already built from it.
        TFilm Src = Source();
        TOptionInput In = SourceDefaults(Src);
        C.Set(In, Src);
        const TOptionCheck Check = CheckOptions(Src, In);
        // ASSERT ends the test at the first refused case and prints its refusal text, because only
        // settings that CheckOptions accepted are passed to LengthChangingOption.
        ASSERT_TRUE(Check.Ok()) << C.What << ": " << Check.Refusal.Text;
        EXPECT_EQ(LengthChangingOption(Src, Check.Settings), C.Expected) << C.What;
    }
}

} // namespace
