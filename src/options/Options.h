// Validation of the user's values into the settings of a pass, shared by
// the window and the command line. Nothing here shows anything: a refusal
// says which field was bad, with what, the window's message and the values
// to reset.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/Cadence.h"
#include "engine/Film.h"
#include "engine/Host.h"
#include "engine/Settings.h"
#include "matrix/QuantMatrix.h"
#include "options/Lists.h"

// A text that is not a number (or not a hexadecimal pair) where one is needed.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string &What) : std::runtime_error(What) {}
};

// The values the command line's options give (the window gives none): each
// is a value asked for and goes into every header of its kind, whatever the
// source's first header holds. A value not given (every value of the
// window) changes the headers only where it differs from the source's first
// header's.
struct TGivenValues {
    bool Size = false, Aspect = false, FrameRate = false, Bitrate = false;
    bool IntraMatrix = false, NonIntraMatrix = false; // standard or a file (not "source")
    bool ProgressiveSequence = false, TopFieldFirst = false, ProgressiveFrame = false;
    bool TimeCode = false; // checked against the pulldown's drop-frame numbering

    bool operator==(const TGivenValues &) const = default;
};

// Everything the user can set: the values of the window's controls as text
// and list indices, exactly as a user left them, and the matrix choices. The
// window reads its controls into it, the command line fills it from the
// source's values and its options; CheckOptions decides on it alone.
struct TOptionInput {
    int AspectIndex = 0;          // AspectList index, -1 when nothing is selected
    int FrameRateIndex = 0;       // FrameRateList index
    std::string ResX, ResY;
    std::string Bitrate;          // bit/s
    std::string DisplayWidth;     // sequence display extension width
    std::string TimeCodeHours, TimeCodeMinutes, TimeCodeSeconds, TimeCodeFrames;
    bool CutEnabled = false;
    std::string CutSequence = "2";
    bool ProgressiveSequence = false;
    bool TopFieldFirst = false;
    bool ProgressiveFrame = false;
    bool ResetTimeStamps = false;
    bool ZeroBrokenLink = false;
    int SeqDispExtMode = 0;           // ModeList index (a TChangeMode)
    bool Colour = false;
    bool CorrectSeqExtLength = false;
    int UserDataMode = 0;             // ModeList index (a TChangeMode)
    int UserDataRepeat = 0;           // RepeatList index (a TUserDataRepeat)
    std::string UserDataHex;      // the hexadecimal user data text
    bool RemoveJunk = false;
    bool RemoveSeqEnd = false;
    TMatrixMode IntraMatrixMode = TMatrixMode::Standard; // the radio button checked
    TMatrixMode NonIntraMatrixMode = TMatrixMode::Standard;
    TQuantMatrix ManualIntraMatrix{};              // the matrices loaded from files
    TQuantMatrix ManualNonIntraMatrix{};
    // Command line only (the window leaves them empty): the frame rate as
    // typed (a list word, N/D or a decimal number; empty: FrameRateIndex),
    // the pulldown ("remove" or "FROM:TO"), and the values of the sequence
    // display extensions (empty: as the source has them).
    std::string FrameRateText;
    std::string Pulldown;
    bool NoDropFrame = false;
    std::string VideoFormat, ColourPrimaries, TransferCharacteristics, MatrixCoefficients;
    std::string DisplaySize;      // "WxH"
    TGivenValues Given;
    // The highest display width taken: the window's field takes 0..4095,
    // the command line the field's 0..16383. The source's own width passes
    // either way.
    int32_t DisplayWidthMax = 4095;

    bool operator==(const TOptionInput &) const = default;
};

enum class TOptionField {
    None, Aspect, FrameRate, Resolution, Bitrate, DisplayWidth,
    TimeCodeHours, TimeCodeMinutes, TimeCodeSeconds, TimeCodeFrames,
    CutPoint, UserData, Multiplexed,
    Pulldown, VideoFormat, ColourPrimaries, TransferCharacteristics, MatrixCoefficients, DisplaySize
};

// What was refused, what to tell the user and what to put back.
struct TOptionRefusal {
    TOptionField Field = TOptionField::None;
    std::string Text;             // the window's message (current language text)
    TMsgIcon Icon = TMsgIcon::Warning;
    // The range of a number field (Low..High) where the field has one.
    bool Ranged = false;
    int64_t Low = 0, High = 0;
    int ResetIndex = -1;          // Aspect, FrameRate: the list index to select
    std::string ResetText;        // the field's new text (ResX for Resolution)
    std::string ResetText2;       // Resolution: ResY's new text
    bool SourceUnfit = false;     // the value is good, the source doesn't fit it
    bool NotANumber = false;      // UserData: a hexadecimal pair that isn't one (Text says which)
    // The options' own words where the window has no message (values of the
    // command line that no field of the window holds).
    std::string Reason;
};

// The settings of a pass, or why there are none.
struct TOptionCheck {
    TPassSettings Settings;
    TOptionRefusal Refusal;
    bool Ok() const { return Refusal.Field == TOptionField::None; }
};

// Checks the fields in their fixed order against Source (the analysed
// source's first headers) and makes the settings of a pass: the values to
// write, the change flags (a value given, or one that differs from the
// source's first header's), the matrix choices and the sequence display
// extension's bytes. On the first bad value Refusal is filled instead: user
// data that are no hexadecimal pairs (NotANumber) or hold a start code are
// refused as TOptionField::UserData, with nothing to reset. "Same as
// source" for a matrix that the source's first sequence header does not
// load is the standard matrix, left in every sequence header as it stands.
TOptionCheck CheckOptions(const TFilm &Source, const TOptionInput &In);

// The options, as CheckOptions made them for Source, that would change the stream's
// length, in the order of the command line's help. An in-place change
// takes none of them. A manual matrix replacing one that the first
// sequence header loads and a display extension changed with its colour
// description as the source's first one has it keep the length where the
// stream is like its beginning; the scan finds a header that is not.
// A sequence display extension added for a display option, or a colour
// description added for a colour option, names that option.
enum class TLengthOption {
    None, IntraMatrix, NonIntraMatrix, FixSeqExtLength, SeqDispExt, Colour, VideoFormat, ColourPrimaries,
    TransferCharacteristics, MatrixCoefficients, DisplaySize, UserData, RemoveSeqEnd, RemoveJunk, CutAt
};
TLengthOption LengthChangingOption(const TFilm &Source, const TPassSettings &Settings);

// Builds Dst.SeqDispExtBytes from Dst and the display options (SeqDisp):
// colour values not given are 2 (unspecified) when another one is given,
// else 5.
void PrepareWriting(TPassSettings &Settings);

// A file name without a folder names a file in the working folder: "./"
// before it (the engine would otherwise take the root folder for the
// suggested destination and the further parts of a cut). Other names,
// and an empty one, stay as they are.
std::string LocalPath(const std::string &Name);

// The standard text-to-integer conversion: optional leading blanks, an
// optional sign, decimal digits or '$' and hexadecimal digits; nothing after.
bool StrToIntStrict(const std::string &Text, int32_t &Value);

// Two-digit-free hexadecimal text ("AA", "0d") to its value; throws
// EConvertError for an empty text or any other character.
int32_t HexStrToInt(const std::string &Text);

// The hexadecimal user data text to bytes: separators (blank, comma, full
// stop) are skipped where a pair would start; an odd last digit is dropped;
// a bad pair throws EConvertError.
std::string UserDataFromHex(const std::string &Hex);
// Any bytes (user data, a sequence display extension) to two upper-case
// hexadecimal digits each, without separators.
std::string BytesToHex(const std::string &Bytes);

// Whether Bytes, written as user data, would hold a start code: the prefix
// 00 00 01 anywhere in them. Bytes that end in 00 or 00 00 are fine (before
// the next start code they are zero stuffing).
bool HoldsStartCode(const std::string &Bytes);

// A time code label as the command line takes it: "00:01:00;02" (';' before
// the pictures in drop-frame numbering).
std::string LabelText(const TTimeCodeValue &Label);

// The values the window shows for a freshly analysed source, so that a pass
// with them reproduces the source: used by the command line as its defaults.
TOptionInput SourceDefaults(const TFilm &Src);
