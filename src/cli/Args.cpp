/*
 * Turns the write command's options into the input of the options' check. AddWriteOptions
 * registers each option with CLI11 and keeps the CLI::Option pointers in TWriteArgs. After
 * parsing, OptionsOf starts from SourceDefaults for the analysed source and overwrites only the
 * fields whose option was given, then sets the matching Given flags. Numbers and values pass on as
 * trimmed text; a text that can't be a value becomes NoValue, so the field's own check refuses it
 * later with its reason. OptionsOf itself refuses only a matrix file or hexadecimal user data that
 * can't be taken, and prints the refusal to standard error.
 */
#include "cli/Args.h"

#include <iostream>
#include <vector>

#include "cli/InfoText.h"
#include "lang/Cp1252.h"
#include "matrix/ExtraJobs.h"

namespace {

// The type shown for a colour description value: its names or a number.
std::string ColourType(const std::vector<TNamedValue> &Names) { return NamesShown(Names) + "|N"; }

// The values of a 0|1 option.
const TOptionList BitList = {{"0", "1"}, {"0", "1"}, false};

// Accepts the command line's words of List.
CLI::Validator OneOf(const TOptionList &List)
{
    // The lambda holds List by reference, so List must outlive every parse that runs this check.
    // An empty returned string tells CLI11 that the value passes.
    return CLI::Validator(
        [&List](std::string &Value) -> std::string {
            // A non-negative index means the value is one of List's words; anything else is
            // refused, and the refusal lists the accepted words.
            if (WordIndexOf(List, Value) >= 0)
                return std::string();
            return ShownValue(Value, '\'') + " is not one of " + WordsShown(List);
        },
        std::string());
}

// Text without the blanks (spaces, tabs) around it.
std::string Trimmed(const std::string &Text)
{
    // Blanks are only spaces and tabs. Example: "  12\t" gives First 2 and last non-blank 3, so
    // the result is substr(2, 2), which is "12". An all-blank or empty text gives an empty string.
    const size_t First = Text.find_first_not_of(" \t");
    if (First == std::string::npos)
        return std::string();
    return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

// A value that every check refuses: what an option gets for a text that is
// no value at all (the refusal names the text as given).
const std::string NoValue = "-";

// A whole number as given: decimal digits, blanks around them allowed,
// nothing else; anything else (an empty text, a sign, other characters)
// becomes NoValue. The range is the field's check.
std::string Number(const std::string &Text)
{
    // Example: " 720 " becomes "720". "", "-5", "+5" and "7 2" all become NoValue, because inner
    // blanks and signs are not digits. The length is not limited here, so "99999999999" passes as
    // text for the range check to refuse.
    const std::string Digits = Trimmed(Text);
    if (Digits.empty() || Digits.find_first_not_of("0123456789") != std::string::npos)
        return NoValue;
    return Digits;
}

// A value as given without the blanks around it; an empty one becomes
// NoValue.
std::string Value(const std::string &Text)
{
    const std::string V = Trimmed(Text);
    return V.empty() ? NoValue : V;
}

// (VideoNumber below)
CLI::Validator VideoNumberCheck()
{
    return CLI::Validator(
        [](std::string &Value) -> std::string {
            // Fewer than six digits keeps std::stoi far below int's limit (at most 99999), and ">=
            // 1" refuses "0" and "000". A NoValue result is refused before stoi can see it.
            const std::string Digits = Number(Value);
            if (Digits != NoValue && Digits.size() < 6 && std::stoi(Digits) >= 1) {
                // The option uses this as a transform, so writing the trimmed digits back means "
                // 2 " reaches the int field as "2".
                Value = Digits;
                return std::string();
            }
            return ShownValue(Value, '\'') + " is not a video stream's number (1 is the first)";
        },
        std::string());
}

// An option whose value is one of List's words.
CLI::Option *AddListOption(CLI::App *App, const std::string &Name, std::string &Value, const std::string &Help,
                           const TOptionList &List)
{
    // The type name shows List's words in the help, and OneOf refuses any other word when the
    // command line is parsed.
    return App->add_option(Name, Value, Help)->type_name(WordsShown(List))->check(OneOf(List));
}

// Prints "OPTION VALUE: reason" for a refused value.
void PrintRefusal(const std::string &Option, const std::string &Value, const std::string &Reason)
{
    // Goes to standard error as, for example, --intra-matrix m.txt: can't load the matrix-file:
    // reason.
    std::cerr << TerminalText(OptionText(Option, Value) + ": " + Reason) << std::endl;
}

// Splits Text at the first Count-1 occurrences of Delim into Count parts;
// missing parts are empty.
std::vector<std::string> SplitParts(const std::string &Text, const std::string &Delims, size_t Count)
{
    // Every character in Delims counts as a delimiter. Example: "720x576" with "xX" and Count 2
    // gives {"720", "576"}. "720" alone gives {"720", ""} after resize, and Number turns that ""
    // into NoValue.
    std::vector<std::string> Parts;
    size_t Start = 0;
    // The loop stops after Count-1 cuts, so the rest stays in the last part. Example: "1:2:3:4:5"
    // with Count 4 gives {"1", "2", "3", "4:5"}, and Number then refuses "4:5".
    while (Parts.size() + 1 < Count) {
        const size_t At = Text.find_first_of(Delims, Start);
        if (At == std::string::npos)
            break;
        Parts.push_back(Text.substr(Start, At - Start));
        Start = At + 1;
    }
    Parts.push_back(Start <= Text.size() ? Text.substr(Start) : std::string());
    Parts.resize(Count);
    return Parts;
}

// The matrix choice of one group, as the window's radio buttons would
// leave it. False when a file can't be read or is no matrix file (the line
// that is wrong named).
bool ApplyMatrix(const std::string &Option, const std::string &Choice, TMatrixMode &Mode, TQuantMatrix &Manual)
{
    // Only the exact words "standard" and "source" pick a mode; any other text, even a misspelt
    // word, is taken as a matrix file's name.
    if (Choice == "standard") {
        Mode = TMatrixMode::Standard;
    } else if (Choice == "source") {
        Mode = TMatrixMode::SameAsSource;
    } else {
        std::string Why;
        // On failure Mode is left as it was and false is returned, so OptionsOf stops and the
        // write is refused.
        if (!LoadMatrixFile(Choice, Manual, &Why)) {
            PrintRefusal(Option, Choice, std::string("can't load the matrix-file") + (Why.empty() ? "" : ": " + Why));
            return false;
        }
        Mode = TMatrixMode::Manual;
    }
    return true;
}

// User data as the command line takes them: pairs of hexadecimal digits,
// blanks, commas or full stops between pairs (none needed); nothing else.
bool HexPairs(const std::string &Hex, std::string &Bytes)
{
    // Both digits of a pair must be adjacent. Example: "0A,ff 1b" gives the three bytes 0A, FF,
    // 1B. "0 A" and the odd "ABC" both fail. Separators may lead, trail or repeat, and an empty
    // text succeeds with no bytes.
    const auto Digit = [](char C) {
        return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
    };
    const auto Separator = [](char C) { return C == ' ' || C == ',' || C == '.'; };
    // Bytes is emptied first, so a failed call never leaves bytes from an earlier call.
    Bytes.clear();
    for (size_t I = 0; I < Hex.size();) {
        if (Separator(Hex[I])) {
            ++I;
        } else if (I + 1 < Hex.size() && Digit(Hex[I]) && Digit(Hex[I + 1])) {
            Bytes.push_back(static_cast<char>(HexStrToInt(Hex.substr(I, 2))));
            I += 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

CLI::Validator VideoNumber() { return VideoNumberCheck(); }

// An option with its value as the user would type it (quoted when it is
// empty or holds a blank), control characters escaped and a long value cut.
std::string OptionText(const std::string &Option, const std::string &Value)
{
    // A quote character of 0 is passed to ShownValue when no quoting is needed. Example: "" is
    // shown as "" and "a b" is shown in double quotes.
    const bool Quote = Value.empty() || Value.find_first_of(" \t") != std::string::npos;
    return Option + " " + ShownValue(Value, Quote ? '"' : 0);
}

bool OptionsOf(const TWriteArgs &A, const TFilm &Src, TOptionInput &In)
{
    // Every field starts as the window would show it for Src. Each block below replaces a field
    // only when its option appeared on the command line.
    In = SourceDefaults(Src);

    // Every number is a whole number, blanks around it allowed; any other
    // text is refused by the field's check with the field's reason.
    if (A.OSize->count() > 0) {
        // Example: --size 720X576 gives ResX "720" and ResY "576". --size 720 gives ResY NoValue,
        // which the field's check then refuses.
        const auto Parts = SplitParts(A.Size, "xX", 2);
        In.ResX = Number(Parts[0]);
        In.ResY = Number(Parts[1]);
    }
    if (A.OAspect->count() > 0)
        In.AspectIndex = WordIndexOf(AspectList, A.Aspect);
    if (A.OFrameRate->count() > 0)
        In.FrameRateText = Value(A.FrameRate);
    if (A.OBitrate->count() > 0)
        In.Bitrate = Number(A.Bitrate);
    if (A.OIntra->count() > 0 &&
        !ApplyMatrix("--intra-matrix", A.IntraMatrix, In.IntraMatrixMode, In.ManualIntraMatrix))
        return false;
    if (A.ONonIntra->count() > 0 &&
        !ApplyMatrix("--non-intra-matrix", A.NonIntraMatrix, In.NonIntraMatrixMode, In.ManualNonIntraMatrix))
        return false;
    // BitList's check allows only "0" and "1", so any value other than "1" means false.
    if (A.OProgSeq->count() > 0)
        In.ProgressiveSequence = A.ProgSeq == "1";
    if (A.OTff->count() > 0)
        In.TopFieldFirst = A.Tff == "1";
    if (A.OProgFrame->count() > 0)
        In.ProgressiveFrame = A.ProgFrame == "1";
    // Flags are copied whether given or not: an absent flag writes false over the source default.
    In.CorrectSeqExtLength = A.FixSeqExtLength;
    if (A.OSeqDispExt->count() > 0)
        In.SeqDispExtMode = WordIndexOf(ModeList, A.SeqDispExt);
    if (A.ODisplayWidth->count() > 0)
        In.DisplayWidth = Number(A.DisplayWidth);
    if (A.OColour->count() > 0)
        In.Colour = A.Colour == "1";
    if (A.OTimeCode->count() > 0) {
        // Both ':' and ';' separate parts. Example: "1:02:03;04" gives "1", "02", "03", "04". A
        // fifth part stays joined to the fourth, which makes that field NoValue.
        const auto Parts = SplitParts(A.TimeCode, ":;", 4);
        In.TimeCodeHours = Number(Parts[0]);
        In.TimeCodeMinutes = Number(Parts[1]);
        In.TimeCodeSeconds = Number(Parts[2]);
        In.TimeCodeFrames = Number(Parts[3]);
    }
    In.ResetTimeStamps = A.ResetTimeStamps;
    In.ZeroBrokenLink = A.ZeroBrokenLink;
    if (A.OUserData->count() > 0)
        In.UserDataMode = WordIndexOf(ModeList, A.UserData);
    if (A.OUserDataHex->count() > 0) {
        std::string Bytes;
        // The refusal is printed here and false is returned; the caller only exits.
        if (!HexPairs(A.UserDataHex, Bytes)) {
            PrintRefusal("--user-data-hex", A.UserDataHex,
                         "give pairs of hexadecimal digits (00 to FF), blanks, commas or full stops between pairs");
            return false;
        }
        In.UserDataHex = BytesToHex(Bytes);
    }
    if (A.OUserDataText->count() > 0)
        In.UserDataHex = BytesToHex(Utf8ToCp1252(A.UserDataText));
    if (A.OUserDataRepeat->count() > 0)
        In.UserDataRepeat = WordIndexOf(RepeatList, A.UserDataRepeat);
    In.RemoveSeqEnd = A.RemoveSeqEnd;
    In.RemoveJunk = A.RemoveJunk;
    if (A.OCutAt->count() > 0) {
        // The cut is switched on even when the number is not valid; the field's check refuses such
        // a number later.
        In.CutEnabled = true;
        In.CutSequence = Number(A.CutAt);
    }
    if (A.OPulldown->count() > 0)
        In.Pulldown = Value(A.Pulldown);
    In.NoDropFrame = A.NoDropFrame;
    In.VideoFormat = A.VideoFormat;
    if (A.OColourPrimaries->count() > 0)
        In.ColourPrimaries = Value(A.ColourPrimaries);
    if (A.OTransfer->count() > 0)
        In.TransferCharacteristics = Value(A.TransferCharacteristics);
    if (A.OMatrixCoefficients->count() > 0)
        In.MatrixCoefficients = Value(A.MatrixCoefficients);
    if (A.ODisplaySize->count() > 0) {
        // Each side of the first x is trimmed and checked on its own. Example: " 720 x 576" gives
        // "720x576", "x576" gives "-x576", and a text with no x becomes NoValue.
        const size_t X = A.DisplaySize.find_first_of("xX");
        In.DisplaySize = X == std::string::npos
                             ? NoValue
                             : Number(A.DisplaySize.substr(0, X)) + "x" + Number(A.DisplaySize.substr(X + 1));
    }
    In.DisplayWidthMax = 16383; // the field's range
    // An option given is a value asked for: written into every header of
    // its kind, whatever the first one holds.
    TGivenValues &Given = In.Given;
    // Only these ten kinds of value are marked here. The Given flag of any other field keeps what
    // SourceDefaults set.
    Given.Size = A.OSize->count() > 0;
    Given.Aspect = A.OAspect->count() > 0;
    Given.FrameRate = A.OFrameRate->count() > 0;
    Given.Bitrate = A.OBitrate->count() > 0;
    Given.IntraMatrix = A.OIntra->count() > 0;
    Given.NonIntraMatrix = A.ONonIntra->count() > 0;
    Given.ProgressiveSequence = A.OProgSeq->count() > 0;
    Given.TopFieldFirst = A.OTff->count() > 0;
    Given.ProgressiveFrame = A.OProgFrame->count() > 0;
    Given.TimeCode = A.OTimeCode->count() > 0;
    return true;

}

// Each stored CLI::Option pointer is what OptionsOf later checks with count(). The excludes calls
// need the options they name to exist already, so --frame-rate, --progressive-sequence and
// --top-field-first come before --pulldown, and --user-data-hex comes before --user-data-text.
void AddWriteOptions(CLI::App *W, TWriteArgs &A)
{
    // SOURCE is required. DESTINATION is optional, and RunWrite derives a default when it is
    // empty.
    W->add_option("SOURCE", A.Source, "MPEG-2 video elementary stream, program stream or transport stream")->required();
    W->add_option("DESTINATION", A.Destination,
                  "Destination file (default: the source's name with the part number 0, movie.0.m2v)");
    A.OSize = W->add_option("--size", A.Size, "Frame size, each 0..4095")->type_name("WxH");
    A.OAspect = AddListOption(W, "--aspect", A.Aspect, "Aspect ratio", AspectList);
    A.OFrameRate = W->add_option("--frame-rate", A.FrameRate,
                                 "Frame rate: a listed one, or any rate N/D (or decimal) that frame_rate_code "
                                 "with frame_rate_extension_n/d expresses")
                       ->type_name(WordsShown(FrameRateList) + "|N/D");
    A.OBitrate = W->add_option("--bitrate", A.Bitrate, "Bit rate in bit/s (written in units of 400 bit/s)")
                     ->type_name("BITS_PER_SECOND");
    A.OIntra = W->add_option("--intra-matrix", A.IntraMatrix,
                             "Intra quantiser matrix: standard, the source's, or a matrix text file")
                   ->type_name("standard|source|FILE");
    A.ONonIntra = W->add_option("--non-intra-matrix", A.NonIntraMatrix, "Non-intra quantiser matrix")
                      ->type_name("standard|source|FILE");
    A.OProgSeq = AddListOption(W, "--progressive-sequence", A.ProgSeq,
                               "progressive_sequence of the sequence extensions", BitList);
    A.OTff =
        AddListOption(W, "--top-field-first", A.Tff, "top_field_first of the picture coding extensions", BitList);
    A.OProgFrame = AddListOption(W, "--progressive-frame", A.ProgFrame,
                                 "progressive_frame of the picture coding extensions", BitList);
    W->add_flag("--fix-seq-ext-length", A.FixSeqExtLength, "Cut a sequence extension that is 2 bytes too long");
    A.OSeqDispExt = AddListOption(W, "--seq-disp-ext", A.SeqDispExt, "Sequence display extension", ModeList);
    A.ODisplayWidth =
        W->add_option("--display-width", A.DisplayWidth, "Horizontal size of the sequence display extension, 0..16383")
            ->type_name("N");
    A.OColour =
        AddListOption(W, "--colour", A.Colour, "Sequence display extension with colour description", BitList);
    A.OTimeCode = W->add_option("--timecode", A.TimeCode, "First time code (hours 0..31, minutes and seconds "
                                                          "0..59, pictures 0..63), with --reset-timestamps")
                      ->type_name("H:M:S:F");
    W->add_flag("--reset-timestamps", A.ResetTimeStamps, "Renumber the GOP time codes continuously");
    A.OPulldown =
        W->add_option("--pulldown", A.Pulldown,
                      "Soft pulldown: pictures coded at FROM displayed at TO (repeat_first_field and "
                      "top_field_first in display order, time codes in displayed frames), or remove one (back to "
                      "the coded rate its cadence shows; see below)")
            ->type_name("23.976:29.97|24:30|25:29.97|24:25|FROM:TO|remove")
            ->excludes(A.OFrameRate)
            ->excludes(A.OProgSeq)
            ->excludes(A.OTff);
    W->add_flag("--no-drop-frame", A.NoDropFrame,
                "With --pulldown: time codes at 29.97 and 59.94 counted without dropping labels");
    A.OVideoFormat = AddListOption(W, "--video-format", A.VideoFormat,
                                   "video_format of every sequence display extension", VideoFormatList);
    A.OColourPrimaries = W->add_option("--colour-primaries", A.ColourPrimaries,
                                       "colour_primaries of every sequence display extension (1..255 or a name)")
                             ->type_name(ColourType(ColourPrimariesNames));
    A.OTransfer = W->add_option("--transfer-characteristics", A.TransferCharacteristics,
                                "transfer_characteristics of every sequence display extension (1..255 or a name)")
                      ->type_name(ColourType(TransferCharacteristicsNames));
    A.OMatrixCoefficients =
        W->add_option("--matrix-coefficients", A.MatrixCoefficients,
                      "matrix_coefficients of every sequence display extension (1..255 or a name)")
            ->type_name(ColourType(MatrixCoefficientsNames));
    A.ODisplaySize = W->add_option("--display-size", A.DisplaySize,
                                   "Both display sizes of every sequence display extension, each 1..16383")
                         ->type_name("WxH");
    W->add_flag("--zero-broken-link", A.ZeroBrokenLink, "Clear broken_link in every GOP header");
    A.OUserData = AddListOption(W, "--user-data", A.UserData, "User data", ModeList);
    A.OUserDataHex = W->add_option("--user-data-hex", A.UserDataHex,
                                   "User data as pairs of hexadecimal digits (blanks, commas and full stops between "
                                   "pairs, nothing else)")
                         ->type_name("HEX");
    A.OUserDataText = W->add_option("--user-data-text", A.UserDataText, "User data as text (Windows-1252)")
                          ->type_name("TEXT")
                          ->excludes(A.OUserDataHex);
    A.OUserDataRepeat =
        AddListOption(W, "--user-data-repeat", A.UserDataRepeat, "How often --user-data add inserts", RepeatList);
    W->add_flag("--remove-seq-end", A.RemoveSeqEnd, "Remove every sequence end code");
    W->add_flag("--remove-junk", A.RemoveJunk, "Remove start codes that carry no video syntax");
    A.OCutAt = W->add_option("--cut-at", A.CutAt, "Continue in the next part at sequence header N (2 or more)")
                   ->type_name("N");
    W->add_flag("-y,--yes", A.Yes, "Overwrite existing files without asking");
    W->add_flag("-q,--quiet", A.Quiet, "No progress bar and no summary");
    W->add_flag("--log", A.Log, "The per-GOP log lines of the pass on standard error");
    W->add_flag("--in-place", A.InPlace,
                "Write the changed header bytes into SOURCE itself (options that keep the length only)");
    W->add_flag("--allow-hard-links", A.AllowHardLinks,
                "With --in-place: change a SOURCE that has more than one name (hard links)");
    W->add_flag("--dry-run", A.DryRun, "Print how many headers and bytes would change; write nothing");
    // A transform rather than a check, so the trimmed digits from VideoNumber are what CLI11
    // converts into the int field.
    A.OVideo = W->add_option("--video", A.Video, "Of a program or transport stream: its video stream N (1 = the first)")
                   ->type_name("N")
                   ->transform(VideoNumber());

}
