/*
 * Turns job outcomes into the texts the window shows: error messages, notes, container and video
 * lines, and the results of a recovery. File names and the file layer's English details arrive in
 * UTF-8 and pass through Utf8ToCp1252 before FormatMessage places them into the current language's
 * messages. Lines are joined with "\r\n". Lines borrowed from the command line are given a capital
 * first letter so they read as sentences.
 */
#include "ui/JobTexts.h"

#include <cstdio>
#include <vector>

#include "io/ResultCodes.h"
#include "job/Explanations.h"
#include "lang/Cp1252.h"
#include "lang/Messages.h"
#include "options/Lists.h"

namespace {

// Gives "0x" and upper-case hexadecimal digits, zero-padded to at least Digits digits: Hex(0xE0,
// 2) gives "0xE0" and Hex(0x1E1, 4) gives "0x01E1". The callers here ask for 2 or 4 digits, which
// fit easily in the 16-byte buffer.
std::string Hex(unsigned Value, int Digits)
{
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "0x%0*X", Digits, Value);
    return Buf;
}

// The words of the file layer (English, names in UTF-8) in a message.
std::string Shown(const std::string &Detail) { return Utf8ToCp1252(Detail); }

std::string Line(const std::string &First, const std::string &Second) { return First + "\r\n" + Second; }

// A line of the command line's as a sentence of the window's.
std::string Sentence(std::string Text)
{
    // Only an ASCII lower-case first letter is raised, so "could not read" becomes "Could not
    // read". An empty text, or one that starts with a digit, a capital or a non-ASCII character,
    // stays as it is.
    if (!Text.empty() && Text[0] >= 'a' && Text[0] <= 'z')
        Text[0] = static_cast<char>(Text[0] - 'a' + 'A');
    return Text;
}

std::string Sentences(const std::vector<std::string> &Lines)
{
    std::string S;
    // Each line is converted from UTF-8 before it is capitalised. The lines are joined with no
    // break at the start or end, and an empty list gives an empty text.
    for (const std::string &L : Lines)
        S += (S.empty() ? "" : "\r\n") + Sentence(Shown(L));
    return S;
}

} // namespace

std::string ShownName(const std::string &Name) { return Utf8ToCp1252(Name); }

std::string JobErrorText(const TError &Error, const TJobErrorContext &C)
{
    const std::string Source = ShownName(C.Source);
    // A stopped or declined job gives an empty text, so there is nothing to show. Codes without a
    // case of their own fall through to ResultText.
    switch (Error.Code) {
    case JobStopped:
    case ResultDeclined: return std::string();
    case JobBusy: return FormatMessage(L_Busy, {Shown(Error.Detail)});
    case JobUnfinished: return FormatMessage(L_DestUnfinished, {ShownName(C.Destination)});
    case JobOneVideo:
    case JobNoSuchVideo: return FormatMessage(L_NoSuchVideo, {Source, std::to_string(C.Video)});
    case JobNoVideo:
        return Line(L_ErrQuodlifyMultiplexed,
                    FormatMessage(L_VideoUnreadable, {Shown(ContainerErrorText(C.Job.Cause(), C.Job.Map()))}));
    case JobMultiplexed:
    // A multiplexed source and a refused option both show the refusal's window text, so the job
    // must hold a refusal for either code.
    case JobOptionRefused: return C.Job.Refusal().Text;
    case JobLengthInContainer: return FormatMessage(L_ContainerLength, {C.LengthName});
    case JobLengthInPlace: return FormatMessage(L_InPlaceLength, {C.LengthName});
    case JobPulldownUnfit: return Shown(Error.Detail);
    case JobFile: return Shown(JournalErrorText(C.Job.Cause()));
    case JobLengthChanged: return FormatMessage(L_LengthChangedAt, {std::to_string(C.Job.MisalignedAt())});
    case JobScanShort: return FormatMessage(L_ScanShort, {Source});
    case JobSourceChanged:
        // Without a cause, the source changed while it was being scanned. With a cause, the file
        // error comes first and the second line says the source is unchanged.
        return !C.Job.Cause() ? FormatMessage(L_ChangedDuringScan, {Source})
                              : Line(Shown(JournalErrorText(C.Job.Cause())), FormatMessage(L_SourceUnchanged, {Source}));
    case JobHardLinks: return FormatMessage(L_AskHardLinks, {Source, std::to_string(C.Job.Links())});
    case JobNotWritten:
        return Line(Shown(JournalErrorText(C.Job.Cause())), FormatMessage(L_SourceUnchanged, {Source}));
    case JobIncomplete:
        return Line(Shown(JournalErrorText(C.Job.Cause())), FormatMessage(L_ChangeIncomplete, {Source}));
    case JobDestinationIsSource:
        // A destination that is the source is reported as a failure to open for writing, with
        // system code 0 and a detail that names the destination.
        return ResultText(TError{ErrWriteBufOpen, 0, ShownName(C.Destination) + " is the source"}, true);
    case JobCopyRead: return ResultText(TError{ErrReadBufOpen, Error.System, std::string()}, true);
    case JobCopy:
        // System code 0 means no system call failed: the copy ran short because the source shrank,
        // so that becomes the detail.
        return ResultText(TError{ErrWriteBufFlush, Error.System,
                                 Error.System == 0 ? "the source is shorter than when it was read" : std::string()},
                          true);
    default: return ResultText(Error, true);
    }
}

std::string NoteText(const TJobNote &Note)
{
    switch (Note.Kind) {
    case TJobNote::TKind::LeftoverRemoved:
        return FormatMessage(L_NoteLeftover, {ShownName(Note.File), ShownName(Note.Detail)});
    case TJobNote::TKind::VideoBytesMissing: return FormatMessage(L_NoteGaps, {std::to_string(Note.Count)});
    case TJobNote::TKind::HeadersNearGaps: return FormatMessage(L_NoteNearGaps, {std::to_string(Note.Count)});
    case TJobNote::TKind::JournalMayReturn:
        return FormatMessage(L_NoteJournalMayReturn,
                             {Sentence(Shown(JournalErrorText(Note.Cause))), ShownName(Note.File)});
    }
    // A note kind that no case handles gives an empty text.
    return std::string();
}

std::string ContainerLine(TContainerKind Kind, int Video, int Videos, unsigned Id)
{
    // Program streams show a two-digit stream id, transport streams a four-digit PID.
    const bool Program = Kind == TContainerKind::ProgramStream;
    return FormatMessage(Program ? L_ProgramStreamVideo : L_TransportStreamVideo,
                         {std::to_string(Video), std::to_string(Videos), Hex(Id, Program ? 2 : 4)});
}

std::string VideoRow(TContainerKind Kind, int Video, unsigned Id, const TFilm *Film)
{
    const bool Program = Kind == TContainerKind::ProgramStream;
    // Without a film, the size and frame rate show as "?".
    return FormatMessage(Program ? L_VideoStreamId : L_VideoPid, {std::to_string(Video), Hex(Id, Program ? 2 : 4),
                                                                  Film ? std::to_string(Film->HorizontalSize) : "?",
                                                                  Film ? std::to_string(Film->VerticalSize) : "?",
                                                                  Film ? FrameRateText(Film->FrameRateCode) : "?"});
}

std::string RecoverDoneText(const TRecoverResult &R, const std::string &Source, bool Undo)
{
    const std::string Name = ShownName(Source);
    // A removal of damaged data replaces the completed or undone message. Any doubt and a removal
    // warning follow, each on its own line.
    std::string S = R.RemovedDamaged ? Sentence(Shown(RemovedDamagedLine(R, Source)) + ".")
                                     : FormatMessage(Undo ? L_Undone : L_Completed, {Name, std::to_string(R.Written)});
    const std::string Doubt = DoubtText(R.Check.Doubt, Source);
    if (!Doubt.empty())
        S += "\r\n" + Sentence(Shown(Doubt));
    if (R.RemoveWarning)
        S += "\r\n" + Sentence(Shown(JournalErrorText(R.RemoveWarning)));
    return S;
}

std::string RecoverFailureText(const TRecoverResult &R, const std::string &Source)
{
    if (R.Error.Code == JobBusy)
        return FormatMessage(L_Busy, {ShownName(Source)});
    // The command line's explanation, with the window's way of undoing.
    // (the lines are in UTF-8 until they are shown)
    const std::string Undo = "\"" + Cp1252ToUtf8(L_Undo) + "\"";
    const TRecoverWords Words{"Quodlify", "choose " + Undo, Undo};
    return Sentences(RecoverFailureLines(R, Source, Words));
}
