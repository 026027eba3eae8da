// The job's explanations in words, the same for the command line and the
// window: why a container's video can't be read, the journal layer's
// errors, and recover's outcomes (why a journal can't complete or undo a
// change, and what to do then). The two front ends differ only in how the
// user undoes a change and in the program that writes journals.
#pragma once

#include <string>
#include <vector>

#include "inplace/Journal.h"
#include "job/WriteJob.h"

struct TRecoverWords {
    std::string Program; // what writes journals: "quodlify-cli"
    std::string UndoIt;  // undoing, as what the user does: run "quodlify-cli recover --undo SOURCE"
    std::string Undo;    // and as what does it: "quodlify-cli recover --undo SOURCE"
};

// Why the video of a container can't be read (Error: the container layer's).
std::string ContainerErrorText(const TError &Error, const TContainerMap &Map);

// "truncated", "bad checksum", ...
std::string JournalFaultText(TJournalFault Fault);

// An error of the journal layer (Check: the numbers of a source that
// differs from its journal; Fault: of a damaged journal).
std::string JournalErrorText(const TError &E, const TSourceCheck &Check = {}, TJournalFault Fault = TJournalFault::None);

// What a source's content can't tell when it fits its journal (empty: nothing).
std::string DoubtText(TSourceDoubt Doubt, const std::string &Source);

// Why a damaged journal that holds HeldRanges ranges of Source may go.
std::string HeldText(size_t HeldRanges, const std::string &Source);

// The lines of a recover that did nothing or failed on the way (R.Error
// RecoverDamaged, RecoverRefused, JobIncomplete, JobFile or another with its
// Detail; not JobBusy or RecoverNone, which each front end words itself).
std::vector<std::string> RecoverFailureLines(const TRecoverResult &R, const std::string &Source,
                                             const TRecoverWords &W);

// The line of a damaged journal that an undo removed (R.RemovedDamaged).
std::string RemovedDamagedLine(const TRecoverResult &R, const std::string &Source);
