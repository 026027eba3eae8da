/*
 * Words recover's failures as lines, using texts the result already holds. Error.Detail carries
 * the whole cause and Held says why a damaged journal may go, while TRecoverWords fills in the
 * front end's program and undo command.
 */
#include "job/RecoverText.h"

#include "inplace/Journal.h"

namespace {

// What to do about a source that the journal can no longer repair.
std::string RestoreHint(const std::string &Source, const std::string &Journal, const TRecoverWords &W)
{
    // Restore the old file and then undo, or delete the journal to keep the file as it now is.
    return "put a copy of " + Source + " from before the change in its place and " + W.UndoIt +
           " (it then removes the journal), or delete " + Journal + " to keep " + Source + " as it is now";
}

} // namespace

std::vector<std::string> RecoverFailureLines(const TRecoverResult &R, const std::string &Source, const TRecoverWords &W)
{
    const std::string &Journal = R.Journal;
    switch (R.Error.Code) {
    case JobFile:
        // The lock could not be taken, or a damaged journal not removed.
        return {R.Fault != 0 ? R.Error.Detail : R.Error.Detail + ": nothing changed"};
    case RecoverDamaged: {
        std::vector<std::string> L = {"the journal " + Journal + " is damaged (" +
                                      JournalFaultText(static_cast<TJournalFault>(R.Fault)) + "): nothing changed"};
        const auto Fault = static_cast<TJournalFault>(R.Fault);
        if (Fault == TJournalFault::Version)
            L.push_back("it was written by a later " + W.Program + ": recover " + Source + " with that one");
        else if (Fault == TJournalFault::NotAJournal)
            L.push_back("if no " + W.Program + " wrote it, move it away: " + Source + " is then used as it is");
        else if (!R.Error.Detail.empty())
            L.push_back(R.Error.Detail + ": " + RestoreHint(Source, Journal, W));
        else
            L.push_back(R.Held + ": nothing of the change was applied; " + W.Undo + " removes the journal");
        return L;
    }
    case RecoverRefused: {
        std::vector<std::string> L = {R.Error.Detail + ": nothing changed"};
        if (R.ChangedSince)
            L.push_back("the journal can't repair a file changed since: " + RestoreHint(Source, Journal, W));
        return L;
    }
    case JobIncomplete: return {R.Error.Detail + ": the journal stays; try again"};
    default: return {R.Error.Detail};
    }
}

std::string RemovedDamagedLine(const TRecoverResult &R, const std::string &Source)
{
    return "removed the damaged journal " + R.Journal + ": " + R.Held + ", nothing of the change of " + Source +
           " was applied";
}
