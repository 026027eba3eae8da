/*
 * Turns the error codes of the container layer, the journal layer and recover into sentences for
 * the user. Each text function switches on a code and fills in names and numbers from the map, the
 * source check or the recover result. RecoverFailureLines picks one or two lines by R.Error.Code.
 * It reuses JournalErrorText for R.Cause, HeldText, and RestoreHint, which words the user's way
 * out with the front end's TRecoverWords.
 */
#include "job/Explanations.h"

#include "io/Platform.h"

namespace {

// SystemMessage's text for a system error number, which ends every "can't" sentence.
std::string SystemText(int Error) { return SystemMessage(Error); }

// What to do about a source that the journal can no longer repair.
std::string RestoreHint(const std::string &Source, const std::string &Journal, const TRecoverWords &W)
{
    // Offers two ways out: restore the old file and then undo, or delete the journal and keep the
    // file as it now is.
    return "put a copy of " + Source + " from before the change in its place and " + W.UndoIt +
           " (it then removes the journal), or delete " + Journal + " to keep " + Source + " as it is now";
}

} // namespace

std::string ContainerErrorText(const TError &Error, const TContainerMap &Map)
{
    const size_t Videos = Map.Videos.size();
    switch (Error.Code) {
    case ContainerNoVideoIds:
        return "no video stream (stream ids 0xE0 to 0xEF) in its first " +
               std::to_string(ProgramStreamListBytes >> 20) + " MB";
    case ContainerNoPat:
        return "no program association table (PID 0) in its first " + std::to_string(TransportTableBytes >> 20) + " MB";
    case ContainerNoVideoType:
        return "no MPEG-1 or MPEG-2 video stream (stream type 0x01 or 0x02) in its program map tables";
    // Plural unless exactly one: 0 gives "0 video streams" and 1 gives "1 video stream".
    case ContainerNotThere: return "it holds " + std::to_string(Videos) + " video stream" + (Videos == 1 ? "" : "s");
    case ContainerEmpty:
    case ContainerScrambled: {
        // The PID is shown only when Chosen indexes Map.Videos; a negative or too large index
        // falls back to the plain sentence.
        const bool Chosen = Map.Chosen >= 0 && static_cast<size_t>(Map.Chosen) < Videos;
        if (Map.Kind != TContainerKind::TransportStream || !Chosen)
            return "its video stream holds no bytes";
        return "its video stream (PID " + std::to_string(Map.Videos[static_cast<size_t>(Map.Chosen)].Id) + ")" +
               (Error.Code == ContainerScrambled ? " is scrambled" : " holds no bytes");
    }
    default: break;
    }
    // Every other code, and no code at all, reads as not a container.
    return "not a program stream or transport stream";
}

std::string JournalFaultText(TJournalFault Fault)
{
    switch (Fault) {
    case TJournalFault::None: return "fine";
    case TJournalFault::Truncated: return "truncated";
    case TJournalFault::NotAJournal: return "not a journal of quodlify-cli";
    case TJournalFault::Version: return "a format version this program does not know";
    case TJournalFault::Checksum: return "bad checksum";
    case TJournalFault::Ranges: return "ranges outside the source or out of order";
    }
    // Reached for a value outside the enumerators, such as a cast from an int like R.Fault can
    // give.
    return "unknown fault";
}

// An error of the journal layer in the command line's words (Check: the
// numbers of a source that differs from its journal; Fault: of a damaged
// journal).
std::string JournalErrorText(const TError &E, const TSourceCheck &Check, TJournalFault Fault)
{
    const std::string &Name = E.Detail;
    // Detail names the file the failed step was about; for example, JournalCantLock on X gives
    // "can't lock X: " followed by the system's text for E.System.
    const auto Failed = [&](const std::string &What) { return What + " " + Name + ": " + SystemText(E.System); };
    const std::string Changed = Name + " was changed since its journal was written";
    switch (E.Code) {
    case JournalCantLook: return Failed("can't look at");
    case JournalCantOpenSource: return Failed("can't open for writing");
    case JournalCantLock: return Failed("can't lock");
    case JournalCantCreate: return Failed("can't create the journal");
    case JournalCantWrite: return Failed("can't write the journal");
    case JournalCantFlush: return Failed("can't flush the journal");
    case JournalCantRename: return Failed("can't rename the journal to");
    case JournalCantOpen: return Failed("can't open the journal");
    case JournalCantRead: return Failed("can't read the journal");
    // Fault is read only here; left at None, it shows "(fine)".
    case JournalDamaged: return "the journal " + Name + " is damaged (" + JournalFaultText(Fault) + ")";
    case JournalCantRemove: return Failed("can't remove the journal");
    case JournalCantOpenFolder: return Failed("can't open the folder");
    case JournalCantFlushFolder: return Failed("can't flush the folder");
    case SourceCantRead: return Failed("can't read");
    case SourceCantWrite: return Failed("can't write");
    case SourceCantFlush: return Failed("can't flush");
    case SourceSizeDiffers:
        return Changed + " (its size differs: " + std::to_string(Check.Size) + " bytes, the journal's " +
               std::to_string(Check.JournalSize) + ")";
    case SourceByteDiffers:
        return Changed + " (byte " + std::to_string(Check.At) + " is neither its old nor its new value)";
    case SourceNotOld:
        return "byte " + std::to_string(Check.At) + " of " + Name +
               " is not the old value that the damaged journal records: the change may have been partly applied, "
               "and the damaged journal can't complete or undo it";
    default: break;
    }
    // An unlisted code gives the system's text, after the name when there is one.
    return Name.empty() ? SystemText(E.System) : Name + ": " + SystemText(E.System);
}

// What a source's content can't tell when it fits its journal.
std::string DoubtText(TSourceDoubt Doubt, const std::string &Source)
{
    std::string Text;
    switch (Doubt) {
    // None returns the empty string, meaning there is nothing to say; the other cases share the
    // tail saying the content fits.
    case TSourceDoubt::None: return Text;
    case TSourceDoubt::Copy:
        Text = Source + " is not the file its journal was written for (another device or inode: a copy?)";
        break;
    case TSourceDoubt::EarlierTime:
        Text = Source + "'s modification time is earlier than its journal's (whole-second times, a clock set back, "
                        "or a copy)";
        break;
    }
    return Text + "; its size and every recorded byte fit the journal";
}

// Why a damaged journal that holds HeldRanges ranges of Source may go.
std::string HeldText(size_t HeldRanges, const std::string &Source)
{
    // Zero held ranges means the journal was never whole, so no byte of the change was written;
    // otherwise each held byte still has its old value.
    return HeldRanges == 0 ? "it holds none of its ranges (a journal is whole before a change writes its first byte)"
                           : "every byte of " + Source + " that it still records is its old value";
}



std::vector<std::string> RecoverFailureLines(const TRecoverResult &R, const std::string &Source, const TRecoverWords &W)
{
    const std::string &Journal = R.Journal;
    const auto Fault = static_cast<TJournalFault>(R.Fault);
    // Rendered once from R.Cause with R.Check's numbers; each case below decides whether to use
    // it.
    const std::string Cause = JournalErrorText(R.Cause, R.Check);
    switch (R.Error.Code) {
    case JobFile:
        // The lock could not be taken, or a damaged journal not removed.
        return {R.Fault != 0 ? Cause : Cause + ": nothing changed"};
    case RecoverDamaged: {
        // A JournalDamaged error built with the journal's name reuses that sentence together with
        // Fault's text.
        std::vector<std::string> L = {JournalErrorText(TError{JournalDamaged, 0, Journal}, {}, Fault) +
                                      ": nothing changed"};
        // Advice in this order: a journal from a later version, a file that is not a journal, a
        // check of the source that failed (R.Cause set), or else nothing was applied, so an undo
        // may remove it.
        if (Fault == TJournalFault::Version)
            L.push_back("it was written by a later " + W.Program + ": recover " + Source + " with that one");
        else if (Fault == TJournalFault::NotAJournal)
            L.push_back("if no " + W.Program + " wrote it, move it away: " + Source + " is then used as it is");
        else if (R.Cause)
            L.push_back(Cause + ": " + RestoreHint(Source, Journal, W));
        else
            L.push_back(HeldText(R.HeldRanges, Source) + ": nothing of the change was applied; " + W.Undo +
                        " removes the journal");
        return L;
    }
    case RecoverRefused: {
        std::vector<std::string> L = {Cause + ": nothing changed"};
        // Only a size or byte that differs from the journal sets ChangedSince and adds the restore
        // hint.
        if (R.ChangedSince)
            L.push_back("the journal can't repair a file changed since: " + RestoreHint(Source, Journal, W));
        return L;
    }
    // The journal is kept, so running recover again retries.
    case JobIncomplete: return {Cause + ": the journal stays; try again"};
    default: return {R.Error.Detail};
    }
}

std::string RemovedDamagedLine(const TRecoverResult &R, const std::string &Source)
{
    // The single line after an undo removed a damaged journal; HeldText says why that was allowed.
    return "removed the damaged journal " + R.Journal + ": " + HeldText(R.HeldRanges, Source) +
           ", nothing of the change of " + Source + " was applied";
}
