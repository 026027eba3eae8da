// recover's outcomes in words, the same for the command line and the window:
// why a journal can't complete or undo a change, and what to do then. The
// two differ only in how the user undoes a change and in the program that
// writes journals.
#pragma once

#include <string>
#include <vector>

#include "job/WriteJob.h"

struct TRecoverWords {
    std::string Program; // what writes journals: "quodlify-cli"
    std::string UndoIt;  // undoing, as what the user does: run "quodlify-cli recover --undo SOURCE"
    std::string Undo;    // and as what does it: "quodlify-cli recover --undo SOURCE"
};

// The lines of a recover that did nothing or failed on the way (R.Error
// RecoverDamaged, RecoverRefused, JobIncomplete, JobFile or another with its
// Detail; not JobBusy or RecoverNone, which each front end words itself).
std::vector<std::string> RecoverFailureLines(const TRecoverResult &R, const std::string &Source,
                                             const TRecoverWords &W);

// The line of a damaged journal that an undo removed (R.RemovedDamaged).
std::string RemovedDamagedLine(const TRecoverResult &R, const std::string &Source);
