// quodlify-cli: the source analysis and one rewriting pass from the command
// line, with the window's validation of every value.
//
// Exit status: 0 success; 1 an error of the engine (its message on standard
// error), a multiplexed source, a source that doesn't fit --pulldown or a
// declined overwrite; 2 a usage error or a refused value (nothing written);
// 130 a pass stopped by Ctrl-C.
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CliHost.h"
#include "cli/ContainerCli.h"
#include "cli/InPlace.h"
#include "cli/InfoText.h"
#include "engine/Cadence.h"
#include "engine/Quodlify.h"
#include "io/Signals.h"
#include "lang/Cp1252.h"
#include "lang/Messages.h"
#include "matrix/ExtraJobs.h"
#include "options/Options.h"

namespace {

constexpr int32_t ReadBufSize = 2500000;
constexpr int32_t WriteBufSize = 2000000;

constexpr int ExitOk = 0;
constexpr int ExitError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;

struct TWriteArgs {
    std::string Source, Destination;
    std::string Size, Aspect, FrameRate, Bitrate, IntraMatrix, NonIntraMatrix;
    std::string ProgSeq, Tff, ProgFrame, SeqDispExt, DisplayWidth, Colour, TimeCode;
    std::string UserData, UserDataHex, UserDataText, UserDataRepeat, CutAt;
    std::string Pulldown, VideoFormat, ColourPrimaries, TransferCharacteristics, MatrixCoefficients, DisplaySize;
    bool NoDropFrame = false;
    bool FixSeqExtLength = false, ResetTimeStamps = false, ZeroBrokenLink = false;
    bool RemoveSeqEnd = false, RemoveJunk = false;
    bool Yes = false, Quiet = false, Log = false;
    bool InPlace = false, DryRun = false, AllowHardLinks = false;
    int Video = 1;
    // Which options were given.
    CLI::Option *OSize = nullptr, *OAspect = nullptr, *OFrameRate = nullptr, *OBitrate = nullptr;
    CLI::Option *OIntra = nullptr, *ONonIntra = nullptr, *OProgSeq = nullptr, *OTff = nullptr;
    CLI::Option *OProgFrame = nullptr, *OSeqDispExt = nullptr, *ODisplayWidth = nullptr;
    CLI::Option *OColour = nullptr, *OTimeCode = nullptr, *OUserData = nullptr, *OUserDataHex = nullptr;
    CLI::Option *OUserDataText = nullptr, *OUserDataRepeat = nullptr, *OCutAt = nullptr;
    CLI::Option *OPulldown = nullptr, *OVideoFormat = nullptr, *OColourPrimaries = nullptr;
    CLI::Option *OTransfer = nullptr, *OMatrixCoefficients = nullptr, *ODisplaySize = nullptr;
    CLI::Option *OVideo = nullptr;
};

// The type shown for a colour description value: its names or a number.
std::string ColourType(const std::vector<TNamedValue> &Names) { return NamesShown(Names) + "|N"; }

// The values of a 0|1 option.
const TOptionList BitList = {{"0", "1"}, {"0", "1"}, false};

// Accepts the command line's words of List.
CLI::Validator OneOf(const TOptionList &List)
{
    return CLI::Validator(
        [&List](std::string &Value) -> std::string {
            if (WordIndexOf(List, Value) >= 0)
                return std::string();
            return ShownValue(Value, '\'') + " is not one of " + WordsShown(List);
        },
        std::string());
}

// Text without the blanks (spaces, tabs) around it.
std::string Trimmed(const std::string &Text)
{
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

// A video stream's number, 1 or more.
CLI::Validator VideoNumber()
{
    return CLI::Validator(
        [](std::string &Value) -> std::string {
            const std::string Digits = Number(Value);
            if (Digits != NoValue && Digits.size() < 6 && std::stoi(Digits) >= 1) {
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
    return App->add_option(Name, Value, Help)->type_name(WordsShown(List))->check(OneOf(List));
}

void PrintMessage(const std::string &Text) { std::cerr << TerminalText(Text) << std::endl; }

// The bytes info reads of a container's video: what the analysis looks at,
// and room for a header that begins just before its limit.
constexpr int64_t InfoVideoBytes = 1048576 + 65536;

// Opens Source as a program or transport stream and maps its video stream
// Video (1 = the first): -1 when it is one and its video is ready (or when
// it is no container: then C.Sniff.Kind is None), else the exit status
// after the reason is printed.
int OpenContainer(const std::string &Source, int Video, bool VideoGiven, int64_t Limit, TContainerInput &C)
{
    if (!C.Open(Source)) {
        if (VideoGiven && Video != 1) {
            PrintMessage("--video " + std::to_string(Video) + ": " + Source +
                         " is not a program stream or transport stream and holds one video stream");
            return ExitUsage;
        }
        C.Sniff.Kind = TContainerKind::None;
        return -1;
    }
    const std::string Error = C.Read(Video - 1, Limit);
    if (Error.empty())
        return -1;
    if (!C.Map.Videos.empty() && Video > static_cast<int>(C.Map.Videos.size())) {
        PrintMessage("--video " + std::to_string(Video) + ": " + Source + " holds " +
                     std::to_string(C.Map.Videos.size()) + " video stream" + (C.Map.Videos.size() == 1 ? "" : "s"));
        return ExitUsage;
    }
    PrintMessage(Source + ": the video of this " + ContainerKindName(C.Sniff.Kind, C.Sniff.PacketSize) +
                 " can't be read: " + Error + " (nothing written)");
    return ExitError;
}

// An option with its value as the user would type it (quoted when it is
// empty or holds a blank), control characters escaped and a long value cut.
std::string OptionText(const std::string &Option, const std::string &Value)
{
    const bool Quote = Value.empty() || Value.find_first_of(" \t") != std::string::npos;
    return Option + " " + ShownValue(Value, Quote ? '"' : 0);
}

// A window message as a refusal of the command line: the sentence about
// setting the field back goes (nothing is set back here: the command is
// refused), the other lines are joined, each without its closing '!' or
// '.' and beginning in lower case.
std::string RefusalReason(const std::string &Message)
{
    std::string Reason;
    size_t From = 0;
    while (From <= Message.size()) {
        size_t End = Message.find("\r\n", From);
        if (End == std::string::npos)
            End = Message.size();
        std::string Line = Message.substr(From, End - From);
        From = End + 2;
        if (Line.empty() || Line.rfind("I'm setting", 0) == 0)
            continue;
        if (Line.back() == '!' || Line.back() == '.')
            Line.pop_back();
        if (Line[0] >= 'A' && Line[0] <= 'Z')
            Line[0] = static_cast<char>(Line[0] - 'A' + 'a');
        Reason += (Reason.empty() ? "" : "; ") + Line;
    }
    return Reason;
}

// Prints "OPTION VALUE: reason" for a refused value.
void PrintRefusal(const std::string &Option, const std::string &Value, const std::string &Reason)
{
    PrintMessage(OptionText(Option, Value) + ": " + Reason);
}

// Splits Text at the first Count-1 occurrences of Delim into Count parts;
// missing parts are empty.
std::vector<std::string> SplitParts(const std::string &Text, const std::string &Delims, size_t Count)
{
    std::vector<std::string> Parts;
    size_t Start = 0;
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

int RunInfo(const std::string &Source, bool Json, int Video, bool VideoGiven)
{
    TCliHost Host(false, false, false);
    TQuodlify Engine(ReadBufSize, WriteBufSize, Host);
    Host.SetEngine(&Engine);
    Engine.FOmitSuccessText = true;
    if (RefuseUnrecovered(Source))
        return ExitError;
    TContainerInput C;
    const int Status = OpenContainer(Source, Video, VideoGiven, InfoVideoBytes, C);
    if (Status >= 0)
        return Status;
    if (C.Sniff.Kind == TContainerKind::None) {
        if (Engine.AnalyseSource(Source) != 0)
            return ExitError;
        std::cout << (Json ? FilmToJson(Engine.FSrcFilm) : FilmToText(Engine.FSrcFilm)) << std::flush;
        return ExitOk;
    }
    Engine.FSourceBytes = C.Elementary.get();
    if (Engine.AnalyseSource(Source) != 0)
        return ExitError;
    TFilm F = Engine.FSrcFilm;
    F.Multiplexed = true;
    F.Container = C.Map.Kind == TContainerKind::ProgramStream ? TContainer::ProgramStream : TContainer::TransportStream;
    F.PackSize = static_cast<uint32_t>(C.Map.PacketSize);
    if (Json) {
        std::string S = FilmToJson(F);
        S.insert(S.size() - 3, ",\n  \"ContainerStreams\": " + ContainerJson(C.Map));
        std::cout << S << std::flush;
    } else {
        std::cout << FilmToText(F) << ContainerText(C.Map) << std::flush;
    }
    return ExitOk;
}

// The matrix choice of one group, as the window's radio buttons would
// leave it. False when a file can't be read or is no matrix file (the line
// that is wrong named).
bool ApplyMatrix(const std::string &Option, const std::string &Choice, TMatrixMode &Mode, TQuantMatrix &Manual)
{
    if (Choice == "standard") {
        Mode = MatrixStandard;
    } else if (Choice == "source") {
        Mode = MatrixSameAsSource;
    } else {
        std::string Why;
        if (!LoadMatrixFile(Choice, Manual, &Why)) {
            PrintRefusal(Option, Choice, RefusalReason(L_ErrLoadMatrixFile) + (Why.empty() ? "" : ": " + Why));
            return false;
        }
        Mode = MatrixManual;
    }
    return true;
}

// The option that sets a refused field.
std::string RefusedOption(const TWriteArgs &A, TOptionField Field)
{
    switch (Field) {
    case TOptionField::Aspect: return "--aspect";
    case TOptionField::FrameRate: return "--frame-rate";
    case TOptionField::Resolution: return "--size";
    case TOptionField::Bitrate: return "--bitrate";
    case TOptionField::DisplayWidth: return "--display-width";
    case TOptionField::TimeCodeHours:
    case TOptionField::TimeCodeMinutes:
    case TOptionField::TimeCodeSeconds:
    case TOptionField::TimeCodeFrames: return "--timecode";
    case TOptionField::CutPoint: return "--cut-at";
    case TOptionField::UserData: return A.OUserDataText->count() > 0 ? "--user-data-text" : "--user-data-hex";
    case TOptionField::Pulldown: return "--pulldown";
    case TOptionField::VideoFormat: return "--video-format";
    case TOptionField::ColourPrimaries: return "--colour-primaries";
    case TOptionField::TransferCharacteristics: return "--transfer-characteristics";
    case TOptionField::MatrixCoefficients: return "--matrix-coefficients";
    case TOptionField::DisplaySize: return "--display-size";
    case TOptionField::Multiplexed:
    case TOptionField::None: break;
    }
    return std::string();
}

// Whether the option that sets a refused field was given (else its value
// is the source's).
bool RefusedOptionGiven(const TWriteArgs &A, TOptionField Field)
{
    switch (Field) {
    case TOptionField::Aspect: return A.OAspect->count() > 0;
    case TOptionField::FrameRate: return A.OFrameRate->count() > 0;
    case TOptionField::Resolution: return A.OSize->count() > 0;
    case TOptionField::Bitrate: return A.OBitrate->count() > 0;
    case TOptionField::DisplayWidth: return A.ODisplayWidth->count() > 0;
    case TOptionField::TimeCodeHours:
    case TOptionField::TimeCodeMinutes:
    case TOptionField::TimeCodeSeconds:
    case TOptionField::TimeCodeFrames: return A.OTimeCode->count() > 0;
    case TOptionField::UserData: return A.OUserDataHex->count() > 0 || A.OUserDataText->count() > 0;
    default: return true;
    }
}

// What a refused value of the source is ("the source's display width").
std::string SourceValueName(TOptionField Field)
{
    switch (Field) {
    case TOptionField::Aspect: return "aspect ratio";
    case TOptionField::FrameRate: return "frame rate";
    case TOptionField::Resolution: return "frame size";
    case TOptionField::Bitrate: return "bit rate";
    case TOptionField::DisplayWidth: return "display width";
    case TOptionField::UserData: return "user data";
    default: return "time code";
    }
}

// The refused value: as the user gave it, or the source's value that the
// field started with.
std::string RefusedValue(const TWriteArgs &A, const TOptionInput &In, const TFilm &Src, TOptionField Field)
{
    switch (Field) {
    case TOptionField::Aspect: return A.OAspect->count() > 0 ? A.Aspect : AspectText(Src.AspectRatio);
    case TOptionField::FrameRate:
        return A.OFrameRate->count() > 0 ? A.FrameRate : FrameRateText(Src.FrameRateCode);
    case TOptionField::Resolution: return A.OSize->count() > 0 ? A.Size : In.ResX + "x" + In.ResY;
    case TOptionField::Bitrate: return A.OBitrate->count() > 0 ? A.Bitrate : In.Bitrate;
    case TOptionField::DisplayWidth: return A.ODisplayWidth->count() > 0 ? A.DisplayWidth : In.DisplayWidth;
    case TOptionField::TimeCodeHours:
    case TOptionField::TimeCodeMinutes:
    case TOptionField::TimeCodeSeconds:
    case TOptionField::TimeCodeFrames:
        return A.OTimeCode->count() > 0 ? A.TimeCode
                                         : In.TimeCodeHours + ":" + In.TimeCodeMinutes + ":" + In.TimeCodeSeconds +
                                               ":" + In.TimeCodeFrames;
    case TOptionField::CutPoint: return A.CutAt;
    case TOptionField::UserData:
        return A.OUserDataText->count() > 0  ? A.UserDataText
               : A.OUserDataHex->count() > 0 ? A.UserDataHex
                                             : In.UserDataHex;
    case TOptionField::Pulldown: return A.Pulldown;
    case TOptionField::VideoFormat: return A.VideoFormat;
    case TOptionField::ColourPrimaries: return A.ColourPrimaries;
    case TOptionField::TransferCharacteristics: return A.TransferCharacteristics;
    case TOptionField::MatrixCoefficients: return A.MatrixCoefficients;
    case TOptionField::DisplaySize: return A.DisplaySize;
    case TOptionField::Multiplexed:
    case TOptionField::None: break;
    }
    return std::string();
}

// Text with the range Named replaced by Real.
std::string WithRange(const std::string &Text, const std::string &Named, const std::string &Real)
{
    std::string S = Text;
    const size_t At = S.find(Named);
    if (At != std::string::npos)
        S.replace(At, Named.size(), Real);
    return S;
}

// The bit rate message names the range of the window's field hint; the
// value checked is the 18-bit bit_rate_value in units of 400 bit/s, that is
// up to 104857599 bit/s, and the command line says so. Likewise the display
// width: the command line takes the 14-bit field's range.
std::string RangeMessage(TOptionField Field, const std::string &Text)
{
    if (Field == TOptionField::Bitrate)
        return WithRange(Text, "0..6553599", "0..104857599");
    if (Field == TOptionField::DisplayWidth)
        return WithRange(Text, "0..4095", "0..16383");
    return Text;
}

// User data as the command line takes them: pairs of hexadecimal digits,
// blanks, commas or full stops between pairs (none needed); nothing else.
bool HexPairs(const std::string &Hex, std::string &Bytes)
{
    const auto Digit = [](char C) {
        return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
    };
    const auto Separator = [](char C) { return C == ' ' || C == ',' || C == '.'; };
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

// "00:01:00;02"
std::string LabelText(const TTimeCodeValue &L)
{
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d%c%02d", L.Hours, L.Minutes, L.Seconds, L.Drop ? ';' : ':',
                  L.Pictures);
    return Buf;
}

// Whether the bytes after a pack start code at At in File are a pack
// header: MPEG-2 ('01' and its marker bits) or MPEG-1 ('0010' and its
// marker bits).
bool PackHeaderAt(const std::string &File, int64_t At)
{
    uint8_t H[10] = {};
    const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    const ssize_t Got = ::pread(Fd, H, sizeof H, static_cast<off_t>(At + 4));
    ::close(Fd);
    if (Got == static_cast<ssize_t>(sizeof H) && (H[0] & 0xC4) == 0x44 && (H[2] & 0x04) && (H[4] & 0x04) &&
        (H[5] & 0x01) && (H[8] & 0x03) == 0x03)
        return true;
    return Got >= 8 && (H[0] & 0xF1) == 0x21 && (H[2] & 0x01) && (H[4] & 0x01) && (H[5] & 0x80) && (H[7] & 0x01);
}

// Where the analysis met the pack start code of a source that is no
// program stream, and what follows it.
std::string PackStartText(const std::string &Source, int64_t At)
{
    if (PackHeaderAt(Source, At))
        return "a pack header at byte " + std::to_string(At) + ", but " + Source +
               " does not begin as a program stream";
    return "the pack start code 00 00 01 BA at byte " + std::to_string(At) +
           " is followed by no pack header: in an elementary stream these bytes lie in picture data";
}

int RunWrite(const TWriteArgs &A)
{
    const bool ShowProgress = !A.Quiet && ::isatty(STDERR_FILENO);
    TCliHost Host(A.Yes, ShowProgress, A.Log);
    TQuodlify Engine(ReadBufSize, WriteBufSize, Host);
    Host.SetEngine(&Engine);
    Engine.FOmitSuccessText = true;

    const std::string Source = LocalPath(A.Source);
    if (A.InPlace && !A.Destination.empty()) {
        PrintMessage("--in-place: changes SOURCE itself and takes no DESTINATION");
        return ExitUsage;
    }
    if (A.AllowHardLinks && !A.InPlace) {
        PrintMessage("--allow-hard-links: only with --in-place");
        return ExitUsage;
    }
    if (RefuseUnrecovered(Source))
        return ExitError;
    // A container's video is mapped as far as the analysis reads; the rest
    // when the pass needs it (a new file: while the container is copied).
    TContainerInput C;
    const int Status = OpenContainer(Source, A.Video, A.OVideo->count() > 0, InfoVideoBytes, C);
    if (Status >= 0)
        return Status;
    const bool Container = C.Sniff.Kind != TContainerKind::None;
    const auto MapWholeVideo = [&] {
        C.ReadRest();
        Engine.FSourceBytes = C.Elementary.get();
    };
    if (Container)
        Engine.FSourceBytes = C.Elementary.get();
    if (Engine.AnalyseSource(Source) != 0)
        return ExitError;
    Engine.ResetDstFilm();
    Engine.SuggestDestName();
    const std::string Destination = A.Destination.empty() ? Engine.FDstFileName : LocalPath(A.Destination);
    // A destination that is being changed in place, or whose change was
    // interrupted, is not replaced.
    if (!A.InPlace && !A.DryRun && RefuseUnrecovered(Destination))
        return ExitError;

    // What the window shows after the analysis, changed by the options given.
    const TFilm &Src = Engine.FSrcFilm;
    TOptionInput In = SourceDefaults(Src);

    // Every number is a whole number, blanks around it allowed; any other
    // text is refused by the field's check with the field's reason.
    if (A.OSize->count() > 0) {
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
        return ExitUsage;
    if (A.ONonIntra->count() > 0 &&
        !ApplyMatrix("--non-intra-matrix", A.NonIntraMatrix, In.NonIntraMatrixMode, In.ManualNonIntraMatrix))
        return ExitUsage;
    if (A.OProgSeq->count() > 0)
        In.ProgressiveSequence = A.ProgSeq == "1";
    if (A.OTff->count() > 0)
        In.TopFieldFirst = A.Tff == "1";
    if (A.OProgFrame->count() > 0)
        In.ProgressiveFrame = A.ProgFrame == "1";
    In.CorrectSeqExtLength = A.FixSeqExtLength;
    if (A.OSeqDispExt->count() > 0)
        In.SeqDispExtMode = WordIndexOf(ModeList, A.SeqDispExt);
    if (A.ODisplayWidth->count() > 0)
        In.DisplayWidth = Number(A.DisplayWidth);
    if (A.OColour->count() > 0)
        In.Colour = A.Colour == "1";
    if (A.OTimeCode->count() > 0) {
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
        if (!HexPairs(A.UserDataHex, Bytes)) {
            PrintRefusal("--user-data-hex", A.UserDataHex,
                         "give pairs of hexadecimal digits (00 to FF), blanks, commas or full stops between pairs");
            return ExitUsage;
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
        const size_t X = A.DisplaySize.find_first_of("xX");
        In.DisplaySize = X == std::string::npos
                             ? NoValue
                             : Number(A.DisplaySize.substr(0, X)) + "x" + Number(A.DisplaySize.substr(X + 1));
    }
    In.DisplayWidthMax = 16383; // the field's range
    // An option given is a value asked for: written into every header of
    // its kind, whatever the first one holds.
    TGivenValues &Given = In.Given;
    Given.Size = A.OSize->count() > 0;
    Given.Aspect = A.OAspect->count() > 0;
    Given.FrameRate = A.OFrameRate->count() > 0;
    Given.Bitrate = A.OBitrate->count() > 0;
    Given.IntraMatrix = A.OIntra->count() > 0;
    Given.NonIntraMatrix = A.ONonIntra->count() > 0;
    Given.ProgressiveSequence = A.OProgSeq->count() > 0;
    Given.TopFieldFirst = A.OTff->count() > 0;
    Given.ProgressiveFrame = A.OProgFrame->count() > 0;

    TOptionRefusal Refusal;
    try {
        if (!CheckOptions(Engine, In, Refusal)) {
            if (Refusal.Field == TOptionField::Multiplexed) {
                PrintMessage(Refusal.Text);
                if (Engine.FPackStartAt >= 0)
                    PrintMessage(PackStartText(Source, Engine.FPackStartAt));
                return ExitError;
            }
            if (Refusal.SourceUnfit) {
                // The same status and form as the scan's refusals.
                PrintRefusal(RefusedOption(A, Refusal.Field), RefusedValue(A, In, Src, Refusal.Field),
                             Refusal.Text + "; nothing written");
                return ExitError;
            }
            const std::string Option = RefusedOption(A, Refusal.Field);
            const std::string Value = RefusedValue(A, In, Src, Refusal.Field);
            const std::string Reason = RefusalReason(RangeMessage(Refusal.Field, Refusal.Text));
            // An option not given is never named as the cause: the value is the source's.
            if (RefusedOptionGiven(A, Refusal.Field))
                PrintRefusal(Option, Value, Reason);
            else
                PrintMessage("the source's " + SourceValueName(Refusal.Field) + " " + Value + ": " + Reason +
                             " (give " + Option + ")");
            return ExitUsage;
        }
    } catch (const EConvertError &E) {
        PrintRefusal("--user-data-hex", In.UserDataHex, E.what());
        return ExitUsage;
    }
    // A first time code that drop-frame numbering skips would be taken for
    // the next one.
    TTimeCodeValue Next;
    if (A.OTimeCode->count() > 0 && Engine.FPulldown == PulldownAdd && Engine.FTimeCodeDrop &&
        SkippedLabel({1, Engine.FDstFilm.TimeCodeHours, Engine.FDstFilm.TimeCodeMinutes,
                      Engine.FDstFilm.TimeCodeSeconds, Engine.FDstFilm.TimeCodePictures},
                     Engine.FTimeCodeNominal, Next)) {
        PrintRefusal("--timecode", A.TimeCode,
                     "drop-frame numbering at " + RateText(RateOf(Engine.FDstFilm.FrameRateCode)) +
                         " frames/s skips this label: the next one is " + LabelText(Next));
        return ExitUsage;
    }
    if (Container) {
        const TLengthOption Option = LengthChangingOption(Engine);
        if (Option != TLengthOption::None) {
            PrintMessage(ContainerLengthRefusal(LengthOptionName(Option), C.Map));
            return ExitUsage;
        }
    }
    // A pulldown reads the whole source first (of a container, the video's
    // bytes): one that doesn't fit is refused before anything is written.
    if (Container && Engine.FPulldown != PulldownNone)
        MapWholeVideo();
    const std::string Unfit = Engine.CheckPulldownSource(Source);
    if (!Unfit.empty()) {
        PrintMessage(OptionText("--pulldown", A.Pulldown) + ": " + Unfit + "; nothing written");
        return ExitError;
    }
    if (Container) {
        Engine.FCutEnabled = false;
        if (A.InPlace || A.DryRun) {
            MapWholeVideo();
            return RunScan(Engine, Host, Source, A.InPlace, A.DryRun, A.Quiet, A.AllowHardLinks, &C.Map);
        }
        return RunContainerCopy(Engine, Host, Source, Destination, C, A.Quiet);
    }
    if (A.InPlace) {
        const TLengthOption Option = LengthChangingOption(Engine);
        if (Option != TLengthOption::None) {
            PrintMessage(LengthOptionName(Option) + ": changes the stream's length, so it can't be written in "
                                                    "place: write to a new file instead");
            return ExitUsage;
        }
    }
    if (A.InPlace || A.DryRun) {
        Engine.FCutEnabled = false; // a dry run writes no part
        return RunScan(Engine, Host, Source, A.InPlace, A.DryRun, A.Quiet, A.AllowHardLinks);
    }

    TCliHost::CatchInterrupt();
    Engine.RewriteStream(Source, Destination);
    Host.EndProgress();

    if (Engine.FErrorCode == ResultDeclined) {
        std::cerr << "Destination file already exists, nothing written: " << Destination << std::endl;
        return ExitError;
    }
    if (Engine.FErrorCode != 0 || Host.ErrorShown())
        return ExitError;
    if (Engine.FStoppedAt >= 0) {
        PrintMessage("stopped at byte " + std::to_string(Engine.FStoppedAt) + ": " + Engine.FDstFileName +
                     " is an exact beginning of the result");
        return ExitInterrupted;
    }
    if (!A.Quiet)
        std::cout << FieldSummary(Engine) << "sequences total: " << Engine.FSequenceCount << std::endl;
    return Host.Interrupted() ? ExitInterrupted : ExitOk;
}

const char *const Examples = R"(Examples:
  quodlify-cli info movie.m2v
  quodlify-cli write movie.m2v --aspect 16:9 --seq-disp-ext add --display-width 540
  quodlify-cli write movie.m2v --timecode 10:00:00:00 --reset-timestamps
  quodlify-cli write movie.m2v parts.m2v --cut-at 3
  quodlify-cli write movie.m2v --in-place --aspect 16:9
  for f in in/*.m2v; do quodlify-cli write "$f" "out/${f##*/}" --aspect 16:9 -q -y; done

Pulldown: remove takes the coded rate the cadence shows at the display rate (at 29.97:
23.976 or 25; at 30: 24, 25 or 29.97; at 25: 24). Adding and then removing gives the source
back byte for byte where it is a progressive sequence whose time codes count its pictures
from a first label that drop-frame numbering doesn't skip, with drop_frame_flag 0 (1 at
29.97 and 59.94; one counted without dropping comes back with --no-drop-frame). A pulldown
that remove couldn't take back to FROM is not added.

Exit status: 0 success, 1 error (also a source that doesn't fit --pulldown), 2 usage error
or refused value, 130 stopped with Ctrl-C.
)";

} // namespace

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal();
    CLI::App App("Changes the headers of MPEG-2 video elementary streams without re-encoding them.",
                 "quodlify-cli");
    App.set_version_flag("--version", "quodlify-cli " QUODLIFY_VERSION "\n"
                                      "Licence: GPL-3.0-or-later (GNU General Public License, version 3 or later)\n"
                                      "This is free software: you are free to change and redistribute it.\n"
                                      "There is NO WARRANTY, to the extent permitted by law.");
    App.require_subcommand(1);
    App.footer(Examples);

    std::string InfoSource;
    bool Json = false;
    CLI::App *Info = App.add_subcommand("info", "Analyse a source and print the values of its first headers.");
    Info->add_option("SOURCE", InfoSource, "MPEG-2 video elementary stream, program stream or transport stream")
        ->required();
    Info->add_flag("--json", Json, "One JSON object keyed by the header record's field names");
    int InfoVideo = 1;
    CLI::Option *OInfoVideo =
        Info->add_option("--video", InfoVideo, "Of a program or transport stream: its video stream N (1 = the first)")
            ->type_name("N")
            ->transform(VideoNumber());

    TWriteArgs A;
    CLI::App *W = App.add_subcommand(
        "write", "Rewrite a source into a destination in one pass. Without options the destination "
                 "equals the source byte for byte; each option changes one thing.");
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
    A.OVideo = W->add_option("--video", A.Video, "Of a program or transport stream: its video stream N (1 = the first)")
                   ->type_name("N")
                   ->transform(VideoNumber());

    std::string RecoverSource;
    bool Undo = false, RecoverQuiet = false;
    CLI::App *Recover = App.add_subcommand(
        "recover", "Complete an interrupted in-place change of SOURCE from its journal (or undo it).");
    Recover->add_option("SOURCE", RecoverSource, "The stream whose in-place change was interrupted")->required();
    Recover->add_flag("--undo", Undo, "Put the old bytes back instead");
    Recover->add_flag("-q,--quiet", RecoverQuiet, "No summary");

    try {
        App.parse(argc, argv);
    } catch (const CLI::ParseError &E) {
        // The values in a usage error as every message shows them.
        std::ostringstream Err;
        const int Code = App.exit(E, std::cout, Err);
        std::istringstream Lines(Err.str());
        for (std::string Line; std::getline(Lines, Line);) {
            std::string Shown;
            size_t From = 0;
            while (From <= Line.size()) {
                const size_t Blank = std::min(Line.find(' ', From), Line.size());
                // (a value the validators show is already cut)
                Shown += (From > 0 ? " " : "") + ShownValue(Line.substr(From, Blank - From), 0, 100);
                From = Blank + 1;
            }
            std::cerr << Shown << '\n';
        }
        std::cerr << std::flush;
        return Code == 0 ? ExitOk : ExitUsage;
    }

    if (Info->parsed())
        return RunInfo(InfoSource, Json, InfoVideo, OInfoVideo->count() > 0);
    if (Recover->parsed())
        return RunRecover(LocalPath(RecoverSource), Undo, RecoverQuiet);
    return RunWrite(A);
}
