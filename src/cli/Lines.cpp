/*
 * Turns the results of a write job, a dry run and a recovery into terminal lines and the command's
 * exit status. PrintJobError maps each job error code to a message and status. Option refusals are
 * worked out from the parsed arguments, the options read from the source and the source record.
 * The engine's own errors fall through to the window's message text. Messages and warnings go to
 * standard error, and dry-run figures and recovery summaries go to standard output. Print writes a
 * text as it is; PrintMessage first turns CR LF into newlines for texts that carry the window's
 * line ends.
 */
#include "cli/Lines.h"

#include <cstring>
#include <iostream>
#include <sstream>

#include "cli/ContainerText.h"
#include "cli/InfoText.h"
#include "engine/CompareWriter.h"
#include "job/Explanations.h"
#include "lang/Messages.h"

namespace {

// Meant for texts without CR LF; where a window message is included, callers convert it with
// TerminalText first or use PrintMessage.
void Print(const std::string &Text) { std::cerr << Text << std::endl; }

std::string SystemText(int Error) { return std::string(std::strerror(Error)); }

// The two commands that complete or undo an interrupted change, each quoting the source name as
// given.
std::string RecoverHint(const std::string &Source)
{
    return "complete it with \"quodlify-cli recover " + Source + "\" or undo it with \"quodlify-cli recover --undo " +
           Source + "\"";
}

std::string BusyText(const std::string &Source)
{
    return "another program is changing " + Source +
           " now (quodlify-cli write --in-place or recover): nothing done; try again when it has finished";
}

// The refusal's bounds in the form Low..High: Low 1 and High 9 give "1..9".
std::string Range(const TOptionRefusal &R) { return std::to_string(R.Low) + ".." + std::to_string(R.High); }

// A reason as a part of a line: beginning in lower case, without a closing
// '!' or '.'.
std::string Clause(std::string Text)
{
    if (!Text.empty() && (Text.back() == '!' || Text.back() == '.'))
        Text.pop_back();
    if (!Text.empty() && Text[0] >= 'A' && Text[0] <= 'Z')
        Text[0] = static_cast<char>(Text[0] - 'A' + 'a');
    return Text;
}

// Why a value was refused, in the command line's words.
std::string ReasonOf(const TOptionRefusal &R)
{
    // An explicit reason, or the text for a value that is not a number, comes before the field
    // texts below; either is shortened to a clause.
    if (!R.Reason.empty() || R.NotANumber)
        return Clause(R.NotANumber ? R.Text : R.Reason);
    switch (R.Field) {
    case TOptionField::Resolution: return "please enter valid resolution-values from " + Range(R);
    case TOptionField::Aspect: return "you don't want to set an invalid aspect-ratio";
    case TOptionField::FrameRate: return "you don't want to set an invalid frame-rate";
    case TOptionField::Bitrate: return "please enter a valid bitrate-value from " + Range(R);
    case TOptionField::DisplayWidth: return "please enter valid pan-scan resolution-value from " + Range(R);
    case TOptionField::TimeCodeHours: return "please enter a valid GOP-hours value from " + Range(R);
    case TOptionField::TimeCodeMinutes: return "please enter a valid GOP-minutes value from " + Range(R);
    case TOptionField::TimeCodeSeconds: return "please enter a valid GOP-seconds value from " + Range(R);
    case TOptionField::TimeCodeFrames: return "please enter a valid GOP-frames value from " + Range(R);
    case TOptionField::CutPoint:
        return "please enter a valid sequence cutting-value for splitting; sequence-numbers start with 1; first "
               "valid cutting-position is at sequence 2";
    case TOptionField::UserData: return "the user data must not contain a start code (00 00 01)";
    // Fields without a text of their own here use the refusal's text, shortened to a clause.
    default: return Clause(R.Text);
    }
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
    // User data comes from two options. The text option is named when it was given, otherwise the
    // hex option, also when neither was given and the value is the source's.
    case TOptionField::UserData: return A.OUserDataText->count() > 0 ? "--user-data-text" : "--user-data-hex";
    case TOptionField::Pulldown: return "--pulldown";
    case TOptionField::VideoFormat: return "--video-format";
    case TOptionField::ColourPrimaries: return "--colour-primaries";
    case TOptionField::TransferCharacteristics: return "--transfer-characteristics";
    case TOptionField::MatrixCoefficients: return "--matrix-coefficients";
    case TOptionField::DisplaySize: return "--display-size";
    // These two fields have no option of their own, so they give an empty name.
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
    // Every other field counts as given; RefusedValue takes their values from the arguments alone.
    default: return true;
    }
}

// What a refused value of the source is ("the source's display width").
std::string SourceValueName(TOptionField Field)
{
    // Only fields for which RefusedOptionGiven can be false reach this from PrintOptionRefusal, so
    // the default covers just the four time code fields.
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
    // Without --size, the source's two values are joined, e.g. "720" and "576" give "720x576".
    case TOptionField::Resolution: return A.OSize->count() > 0 ? A.Size : In.ResX + "x" + In.ResY;
    case TOptionField::Bitrate: return A.OBitrate->count() > 0 ? A.Bitrate : In.Bitrate;
    case TOptionField::DisplayWidth: return A.ODisplayWidth->count() > 0 ? A.DisplayWidth : In.DisplayWidth;
    case TOptionField::TimeCodeHours:
    case TOptionField::TimeCodeMinutes:
    case TOptionField::TimeCodeSeconds:
    case TOptionField::TimeCodeFrames:
        // Without --timecode, the source's four values are joined with colons as
        // hours:minutes:seconds:frames.
        return A.OTimeCode->count() > 0 ? A.TimeCode
                                         : In.TimeCodeHours + ":" + In.TimeCodeMinutes + ":" + In.TimeCodeSeconds +
                                               ":" + In.TimeCodeFrames;
    case TOptionField::CutPoint: return A.CutAt;
    case TOptionField::UserData:
        // The text option comes first, then the hex option, then the source's user data in hex.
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

void PrintRefusal(const std::string &Option, const std::string &Value, const std::string &Reason)
{
    PrintMessage(OptionText(Option, Value) + ": " + Reason);
}

int PrintOptionRefusal(const TJobContext &C)
{
    const TOptionRefusal &R = C.Job.Refusal();
    const TWriteArgs &A = *C.Args;
    const std::string Option = RefusedOption(A, R.Field);
    const std::string Value = RefusedValue(A, *C.Options, C.Job.Source(), R.Field);
    // A source that doesn't fit the options is reported as an input error with ExitError. Any
    // other refusal is a usage error and returns ExitUsage below.
    if (R.SourceUnfit) {
        // The same status and form as the scan's refusals.
        PrintRefusal(Option, Value, R.Text + "; nothing written");
        return ExitError;
    }
    // Without the option, the message names the source's value and the option to give. For
    // example, a refused aspect ratio of the source reads "the source's aspect ratio <value>:
    // <reason> (give --aspect)".
    const std::string Reason = ReasonOf(R);
    // An option not given is never named as the cause: the value is the source's.
    if (RefusedOptionGiven(A, R.Field))
        PrintRefusal(Option, Value, Reason);
    else
        PrintMessage("the source's " + SourceValueName(R.Field) + " " + Value + ": " + Reason + " (give " + Option +
                     ")");
    return ExitUsage;
}

} // namespace

// Writes to standard error with each CR LF turned into a newline, so window texts, and parts
// joined with "\r\n", print as separate lines.
void PrintMessage(const std::string &Text) { std::cerr << TerminalText(Text) << std::endl; }

// Maps each length-changing option to its command-line spelling; None gives an empty string.
std::string LengthOptionName(TLengthOption Option)
{
    switch (Option) {
    case TLengthOption::IntraMatrix: return "--intra-matrix";
    case TLengthOption::NonIntraMatrix: return "--non-intra-matrix";
    case TLengthOption::FixSeqExtLength: return "--fix-seq-ext-length";
    case TLengthOption::SeqDispExt: return "--seq-disp-ext";
    case TLengthOption::Colour: return "--colour";
    case TLengthOption::VideoFormat: return "--video-format";
    case TLengthOption::ColourPrimaries: return "--colour-primaries";
    case TLengthOption::TransferCharacteristics: return "--transfer-characteristics";
    case TLengthOption::MatrixCoefficients: return "--matrix-coefficients";
    case TLengthOption::DisplaySize: return "--display-size";
    case TLengthOption::UserData: return "--user-data";
    case TLengthOption::RemoveSeqEnd: return "--remove-seq-end";
    case TLengthOption::RemoveJunk: return "--remove-junk";
    case TLengthOption::CutAt: return "--cut-at";
    case TLengthOption::None: break;
    }
    return std::string();
}

// Prints the message for a failed job and returns the exit status. It returns ExitUsage where
// options or arguments are refused, ExitInterrupted for a stop, and ExitError otherwise. File is
// used only in the message for an unfinished change.
int PrintJobError(const TError &Error, const TJobContext &C, const std::string &File)
{
    const std::string &S = C.Source;
    const std::string &D = C.Destination;
    const TWriteJob &J = C.Job;
    // Write-buffer errors are reported here with the destination only for a container copied to a
    // new file. A null C.Args counts as no copy, and every other case reaches the generic message
    // below.
    const bool ContainerCopy = J.InContainer() && C.Args && !C.Args->InPlace && !C.Args->DryRun;
    switch (Error.Code) {
    case JobBusy: Print(BusyText(Error.Detail)); return ExitError;
    case JobUnfinished:
        Print(File + " has an unfinished in-place change (" + Error.Detail + "): " + RecoverHint(File));
        return ExitError;
    case JobOneVideo:
        PrintMessage("--video " + std::to_string(C.Video) + ": " + S +
                     " is not a program stream or transport stream and holds one video stream");
        return ExitUsage;
    // Counts the video streams in the map: 1 gives "holds 1 video stream", 2 gives "holds 2 video
    // streams".
    case JobNoSuchVideo: {
        const size_t N = J.Map().Videos.size();
        PrintMessage("--video " + std::to_string(C.Video) + ": " + S + " holds " + std::to_string(N) +
                     " video stream" + (N == 1 ? "" : "s"));
        return ExitUsage;
    }
    case JobNoVideo:
        PrintMessage(S + ": the video of this " + ContainerKindName(J.Sniff().Kind, J.Sniff().PacketSize) +
                     " can't be read: " + ContainerErrorText(J.Cause(), J.Map()) + " (nothing written)");
        return ExitError;
    case JobMultiplexed:
        PrintMessage(J.Refusal().Text);
        // A negative position means no pack start code was found, and only the refusal's text is
        // printed. Otherwise a second line tells whether a pack header follows the start code at
        // that byte.
        if (J.PackStartAt() >= 0)
            PrintMessage(J.PackHeaderAtPackStart()
                             ? "a pack header at byte " + std::to_string(J.PackStartAt()) + ", but " + S +
                                   " does not begin as a program stream"
                             : "the pack start code 00 00 01 BA at byte " + std::to_string(J.PackStartAt()) +
                                   " is followed by no pack header: in an elementary stream these bytes lie in "
                                   "picture data");
        return ExitError;
    case JobOptionRefused: return PrintOptionRefusal(C);
    case JobLengthInContainer:
        PrintMessage(ContainerLengthRefusal(LengthOptionName(J.LengthOption()), J.Map()));
        return ExitUsage;
    case JobLengthInPlace:
        PrintMessage(LengthOptionName(J.LengthOption()) +
                     ": changes the stream's length, so it can't be written in place: write to a new file instead");
        return ExitUsage;
    case JobPulldownUnfit:
        PrintMessage(OptionText("--pulldown", C.Args->Pulldown) + ": " + Error.Detail + "; nothing written");
        return ExitError;
    case JobStopped: Print("stopped: " + S + " is unchanged"); return ExitInterrupted;
    case JobLengthChanged:
        // The same misaligned header is described in container terms when the video lies in
        // packets, otherwise as a stream that must be written to a new file. Both are usage
        // errors.
        if (J.InContainer())
            Print("the options change the length of a header at byte " + std::to_string(J.MisalignedAt()) +
                  " of the video stream of " + S + ", which can't be done inside the packets of " +
                  ContainerArticleName(J.Map()) +
                  ": demultiplex the video first, or choose an option that keeps the length (nothing written)");
        else
            Print("the options change the length of a header at byte " + std::to_string(J.MisalignedAt()) +
                  " of this stream, so it can't be changed in place: write to a new file instead (" + S +
                  " is unchanged)");
        return ExitUsage;
    case JobScanShort: Print("the scan of " + S + " did not reach its end: nothing changed"); return ExitError;
    case JobSourceChanged:
        // A recorded journal error is printed in place of the generic text about another program.
        Print((J.Cause() ? JournalErrorText(J.Cause()) : S + " was changed by another program during the scan") +
              ": nothing changed");
        return ExitError;
    case JobFile: Print(JournalErrorText(J.Cause())); return ExitError;
    case JobHardLinks:
        Print(S + " has " + std::to_string(J.Links()) +
              " names (hard links): an interrupted change would be seen under this name only; give "
              "--allow-hard-links with --in-place to change it all the same (" +
              S + " is unchanged)");
        return ExitError;
    case JobNotWritten: Print(JournalErrorText(J.Cause()) + ": " + S + " is unchanged"); return ExitError;
    case JobIncomplete:
        // The journal error comes first, then the commands that complete or undo the change.
        Print(JournalErrorText(J.Cause()));
        Print("the in-place change of " + S + " is incomplete: " + RecoverHint(S));
        return ExitError;
    case JobDestinationIsSource: Print(TerminalText(L_ErrWriteBufOpen) + " " + D + " is the source"); return ExitError;
    case JobCopyRead: Print("can't read " + S + ": " + SystemText(Error.System)); return ExitError;
    case JobCopy:
        Print("copying " + S + " into " + D + " failed: " +
              (Error.System == 0 ? std::string("the source is shorter than when it was read")
                                 : SystemText(Error.System)));
        return ExitError;
    case ResultDeclined:
        std::cerr << "Destination file already exists, nothing written: " << D << std::endl;
        return ExitError;
    // Outside a container copy, these two codes break out of the switch to the generic message
    // below.
    case ErrWriteBufOpen:
    case ErrWriteBufFlush:
        if (ContainerCopy) {
            Print(TerminalText(Error.Code == ErrWriteBufOpen ? L_ErrWriteBufOpen : L_ErrWriteBufFlush) + " " + D +
                  ": " + SystemText(Error.System));
            return ExitError;
        }
        break;
    default: break;
    }
    // The engine's errors: the window's message, and why the source can't be
    // read where no system call says it.
    std::string Text = ResultText(Error, false);
    // Each read problem adds a line after "\r\n", which PrintMessage turns into a newline. A
    // source shortened by 512 bytes, for example, adds "... was shortened by 512 bytes during the
    // pass".
    switch (C.ReadProblem.Kind) {
    case TReadProblem::TKind::None: break;
    case TReadProblem::TKind::NotRegular:
        Text += "\r\n" + S + " is not a regular file (a pipe or a device): give a file";
        break;
    case TReadProblem::TKind::Empty: Text += "\r\n" + S + " is empty"; break;
    case TReadProblem::TKind::Shortened:
        Text += "\r\n" + S + " was shortened by " + std::to_string(C.ReadProblem.ShortenedBy) + " bytes during the pass";
        break;
    }
    PrintMessage(Text);
    return ExitError;
}

void PrintNote(const TJobNote &Note, bool Quiet)
{
    // The leftover and journal notes print even with Quiet; the two notes about missing video are
    // left out under Quiet.
    switch (Note.Kind) {
    case TJobNote::TKind::LeftoverRemoved:
        Print("note: removed " + Note.File + ", the unfinished journal of an in-place change of " + Note.Detail +
              " that stopped before it began (nothing of it was written)");
        break;
    case TJobNote::TKind::VideoBytesMissing:
        if (!Quiet)
            Print("video bytes missing at " + PlacesText(static_cast<size_t>(Note.Count)) +
                  "; headers within 160 bytes after them left as they are");
        break;
    case TJobNote::TKind::HeadersNearGaps:
        if (!Quiet)
            Print("warning: " + std::to_string(Note.Count) + " changed header" + (Note.Count == 1 ? "" : "s") +
                  " right after missing video packets left as they are");
        break;
    case TJobNote::TKind::JournalMayReturn:
        Print("warning: " + JournalErrorText(Note.Cause) + ": the change of " + Note.File +
              " is complete, but after a power cut its journal may be back (\"quodlify-cli recover " + Note.File +
              "\" then completes it again)");
        break;
    }
}

// The second line appears only when the counts differ: 1000 coded fields displayed as 1200 give
// both lines, while 1000 and 1000 give one.
std::string FieldSummary(const TPassResult &Pass)
{
    std::string S = "fields total: " + std::to_string(Pass.FieldCount) + "\n";
    if (Pass.DisplayedFields != Pass.FieldCount)
        S += "fields displayed: " + std::to_string(Pass.DisplayedFields) + "\n";
    return S;
}

namespace {

// A header kind the dry run lists on its own line. Kind indexes HeaderCounts, and extensions are
// numbered from ExtensionKindBase by their extension id.
struct TKindName {
    int Kind;
    const char *Name;
};

const TKindName KindNames[] = {
    {SequenceHeaderCode, "sequence headers"},
    {ExtensionKindBase + 1, "sequence extensions"},
    {ExtensionKindBase + 2, "sequence display extensions"},
    {GroupStartCode, "GOP headers"},
    {ExtensionKindBase + 8, "picture coding extensions"},
    {ExtensionKindBase + PictureDisplayExtensionId, "picture display extensions"},
    {UserDataStartCode, "user data"},
};

std::string Percent(int64_t Part, int64_t Whole)
{
    // A Whole of 0 or less gives 0 %; 123 changed bytes of 1000000 give "0.0123 %".
    const double P = Whole > 0 ? 100.0 * static_cast<double>(Part) / static_cast<double>(Whole) : 0.0;
    // A share above zero but below 0.0001 would print as 0.0000 with four decimals and read as no
    // change, so it gets its own text. One byte of 100000000 (0.000001 %) is such a share.
    if (P > 0 && P < 0.0001)
        return "less than 0.0001 %";
    std::ostringstream S;
    S.setf(std::ios::fixed);
    S.precision(4);
    S << P << " %";
    return S.str();
}

} // namespace

// Prints the headers that would change, by kind. It then prints either the changed-byte share or,
// when the destination's length differs from the source, the realigned headers and both sizes.
void PrintDryRun(const TJobResult &Result, bool InPlace)
{
    const TCompareResult &R = Result.DryRun;
    const int64_t SourceSize = Result.SourceSize;
    uint64_t Total = 0;
    for (uint32_t C : R.HeaderCounts)
        Total += C;
    std::cout << "headers that would change: " << Total << "\n";
    uint64_t Named = 0;
    // Table kinds with a count of 0 are left out. Counts the table doesn't name are summed into
    // one line: 10 in total and 7 named give "other headers: 3".
    for (const TKindName &K : KindNames) {
        Named += R.HeaderCounts[K.Kind];
        if (R.HeaderCounts[K.Kind] > 0)
            std::cout << "  " << K.Name << ": " << R.HeaderCounts[K.Kind] << "\n";
    }
    if (Total > Named)
        std::cout << "  other headers: " << Total - Named << "\n";
    // In place, or with a destination as long as the source, the changed-byte share is shown;
    // otherwise the realigned headers and the two sizes.
    if (InPlace || R.Written == SourceSize) {
        std::cout << "bytes that would change: " << R.ChangedBytes << " of " << SourceSize << " ("
                  << Percent(R.ChangedBytes, SourceSize) << ")\n";
    } else {
        std::cout << "headers whose length would change: " << R.Realigned << "\n"
                  << "bytes of the destination: " << R.Written << " (the source: " << SourceSize << ")\n";
    }
    if (InPlace)
        std::cout << "journal: " << Result.JournalSize << " bytes\n";
    std::cout << std::flush;
}

// Prints the outcome of recover and returns the exit status. Error 0 goes on to the success lines.
// A busy source and a missing journal have their own messages, and every other error prints the
// lines RecoverFailureLines builds from R and Words.
int PrintRecover(const TRecoverResult &R, const std::string &Source, bool Undo, bool Quiet)
{
    const TRecoverWords Words{"quodlify-cli", "run \"quodlify-cli recover --undo " + Source + "\"",
                              "\"quodlify-cli recover --undo " + Source + "\""};
    const std::string Doubt = DoubtText(R.Check.Doubt, Source);
    switch (R.Error.Code) {
    case 0: break;
    case JobBusy: Print(BusyText(Source)); return ExitError;
    case RecoverNone:
        Print(Source + " has no unfinished in-place change (no " + R.Journal + "): nothing to recover");
        return ExitError;
    default:
        // The doubt about the journal is printed as a warning only when the recovery stopped
        // incomplete, and not under Quiet.
        if (R.Error.Code == JobIncomplete && !Doubt.empty() && !Quiet)
            Print("warning: " + Doubt);
        for (const std::string &Line : RecoverFailureLines(R, Source, Words))
            Print(Line);
        return ExitError;
    }
    // A damaged journal that was removed ends the recovery with ExitOk. A warning from its removal
    // prints even with Quiet; only the line about the removal is left out.
    if (R.RemovedDamaged) {
        if (R.RemoveWarning)
            Print("warning: " + JournalErrorText(R.RemoveWarning));
        if (!Quiet)
            std::cout << RemovedDamagedLine(R, Source) << std::endl;
        return ExitOk;
    }
    if (!Doubt.empty() && !Quiet)
        Print("warning: " + Doubt);
    // Printed even with Quiet: the source is done, but the journal may come back after a power
    // cut.
    if (R.RemoveWarning)
        Print("warning: " + JournalErrorText(R.RemoveWarning) + ": " + Source + " is " +
              (Undo ? "undone" : "completed") +
              ", but after a power cut its journal may be back (recover then does the same again)");
    // Written and Ranges come from the recovery, giving e.g. "completed: 4096 bytes in 3 ranges of
    // SOURCE".
    if (!Quiet)
        std::cout << (Undo ? "undone: " : "completed: ") << R.Written << " bytes in " << R.Ranges << " ranges of "
                  << Source << std::endl;
    return ExitOk;
}
