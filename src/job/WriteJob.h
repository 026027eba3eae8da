// The work of a write, the same for the window and the command line: what
// to do with a source, the options and a destination, planned and refused
// before anything is written, then run with progress and questions through
// the host. The front ends only ask for values and show what comes back.
//
// A job goes through its steps in this order:
//   Open      the source: refused while another program changes it (the
//             lock of a change) or while it has an unfinished change (its
//             journal); a journal left under its temporary name is removed
//             (a note). A program or transport stream: its video streams
//             found and the one chosen mapped as far as the analysis reads.
//             Then the analysis of the (video) stream.
//   CheckDestination (a new file only): refused as the source is.
//   Plan      the options checked into the settings of a pass; refused: an
//             option that changes the length where it can't (inside a
//             container, in place), a source that doesn't fit a pulldown
//             (the whole video is read once for it).
//   Run       the write planned (TWritePlan).
//
// The in-place change (TWritePlan::InPlace) and recover keep these rules;
// each holds from the step named on, a crash between any two system calls
// included:
//   1. The change takes the file's lock before its scan; recover takes it
//      before it reads the journal. Both keep it until the journal is gone.
//      Any other command that finds it held does nothing.
//   2. The scan reads the source only. Until the journal is complete under
//      its own name nothing of the source is written: a journal under its
//      temporary name means the change never began, and the next command
//      removes it.
//   3. The journal is written under its temporary name, flushed to the
//      disk, renamed to its own name, and its folder flushed. From the
//      rename on, the journal holds every changed range with its old and
//      new bytes, and the source's size and identity.
//   4. Only then are the ranges written into the source, by positioned
//      writes; the source is flushed to the disk. The signals that end or
//      suspend the program are held from the journal's writing to its
//      removal.
//   5. The journal is removed and its folder flushed; the lock is released.
//      A failed flush of the folder leaves a complete change (a note): a
//      journal that comes back after a power cut completes it again.
//   6. recover decides by content: the source must have the recorded size
//      and every recorded byte its old or new value; it then writes the new
//      (or, undoing, the old) bytes, flushes, and removes the journal as in 5.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/Container.h"
#include "engine/Host.h"
#include "engine/Quodlify.h"
#include "inplace/Journal.h"
#include "io/Error.h"
#include "options/Options.h"

// The job's own error codes (TError::Code), beside the engine's result
// codes. Detail names the file concerned. Of those with a cause, the error
// of the journal or the container layer that failed (Cause()), System and
// Detail are the cause's.
constexpr int32_t JobBusy = -300;           // another program changes the file now (Detail: the file)
constexpr int32_t JobUnfinished = -301;     // the file has an unfinished in-place change (Detail: its journal)
constexpr int32_t JobOneVideo = -302;       // another video stream asked of an elementary stream
constexpr int32_t JobNoSuchVideo = -303;    // a video stream the container doesn't hold
constexpr int32_t JobNoVideo = -304;        // the container's video can't be read (Cause(): why)
constexpr int32_t JobMultiplexed = -305;    // a multiplexed source that is no container read here
constexpr int32_t JobOptionRefused = -306;  // a value refused (Refusal())
constexpr int32_t JobLengthInContainer = -307; // an option changes the video's length (LengthOption())
constexpr int32_t JobLengthInPlace = -308;  // the same in place
constexpr int32_t JobPulldownUnfit = -309;  // the source doesn't fit the pulldown (Detail: why)
constexpr int32_t JobStopped = -310;        // a stop request ended the scan: nothing written
constexpr int32_t JobLengthChanged = -311;  // the scan met a header whose length changes (MisalignedAt())
constexpr int32_t JobScanShort = -312;      // the scan did not reach the end of the source
constexpr int32_t JobSourceChanged = -313;  // another program changed the source (Cause(): a look that failed)
constexpr int32_t JobHardLinks = -314;      // the file has other names (Links())
constexpr int32_t JobFile = -315;           // a file operation failed (Cause())
constexpr int32_t JobNotWritten = -316;     // the journal could not be written (Cause()): the source is unchanged
constexpr int32_t JobIncomplete = -317;     // the change failed after its journal (Cause()): recover it
constexpr int32_t JobDestinationIsSource = -318; // a container copied onto itself (Detail: the destination)
constexpr int32_t JobCopyRead = -319;       // the container to copy can't be read (System)
constexpr int32_t JobCopy = -320;           // its copy failed (System; 0: the source ended early)

// What a job tells on the way and goes on.
struct TJobNote {
    enum class TKind {
        LeftoverRemoved,   // a journal under its temporary name was removed (File: it; Detail: the source)
        VideoBytesMissing, // Count places where the container's video lacks bytes
        HeadersNearGaps,   // Count changed headers right after missing bytes left as they are
        JournalMayReturn,  // the change is complete, the folder's flush failed (Cause: why)
    };
    TKind Kind;
    std::string File;
    std::string Detail;
    int64_t Count = 0;
    TError Cause;
};

// What a front end gives a job besides the engine's host.
class IJobHost : public IHost {
public:
    virtual void Note(const TJobNote &Note) = 0;
    // Asks the user to choose one of Choices (as buttons, or with AsList as
    // the items of a list): the index chosen, -1 for none.
    virtual int Choose(const std::string &Text, const std::string &Caption, const std::vector<std::string> &Choices,
                       bool AsList) = 0;
    // Called when an in-place change (after its scan) or a recover begins
    // to write: its journal, then the source. From here to its end it can't
    // be paused or stopped, and no event is let through.
    virtual void ChangeWriteBegins() {}
    // Called after each positioned write of an in-place change or a
    // recover (N counts from 1): a place where tests stop the program.
    virtual void AfterChangeWrite(long N) { (void)N; }
};

// What a write makes: a new file (the parts of a cut; of a container a copy
// of it with the changed video bytes), or the changed header bytes written
// into the source itself (InPlace, through the journal); with DryRun only
// what either would change, written nowhere.
struct TWritePlan {
    bool InPlace = false;
    bool DryRun = false;
    std::string Destination;     // a new file's
    bool AllowHardLinks = false; // in place: a file with several names
};

// What a run did.
struct TJobResult {
    TError Error;
    TPassResult Pass;          // the pass or the scan
    int64_t BytesChanged = 0;  // in place or in the container's copy
    size_t Ranges = 0;         // the runs of them
    // A dry run: the scan's counts (of a container's video, its bytes
    // changed in the file), the source's size and the journal's.
    TCompareResult DryRun;
    int64_t SourceSize = 0;
    size_t JournalSize = 0;
};

class TContainerInput;

class TWriteJob {
public:
    TWriteJob(TQuodlify &Engine, IJobHost &Host);
    ~TWriteJob();
    TWriteJob(const TWriteJob &) = delete;
    TWriteJob &operator=(const TWriteJob &) = delete;

    // Limits of the container's video read for the analysis (and room for a
    // header that begins just before it).
    static constexpr int64_t AnalysisVideoBytes = 1048576 + 65536;

    // Opens Source and analyses it (its video stream Video, 1 = the first,
    // of a container; VideoGiven: the user asked for that one).
    TError Open(const std::string &Source, int Video = 1, bool VideoGiven = false);
    // The analysed values; of a container's video with Multiplexed, the
    // container's kind and its packet or pack size set.
    const TFilm &Source() const { return FFilm; }
    const std::string &SourceName() const { return FSource; }
    bool InContainer() const;
    const TContainerMap &Map() const;
    // What the first look at a container found (its kind).
    const TContainerSniff &Sniff() const;
    // The offset of a pack start code the analysis met in what is no
    // container (-1: none), and whether a pack header follows it.
    int64_t PackStartAt() const;
    bool PackHeaderAtPackStart() const;

    // A new file's destination must not be under a change either.
    TError CheckDestination(const std::string &Destination);

    // Checks the options into the settings of the write planned.
    TError Plan(const TOptionInput &Options, const TWritePlan &Plan);
    const TPassSettings &Settings() const { return FSettings; }
    const TOptionRefusal &Refusal() const { return FRefusal; }
    TLengthOption LengthOption() const { return FLengthOption; }

    TJobResult Run();
    // Of the failed run: where the scan met a length change, the file's names.
    int64_t MisalignedAt() const { return FMisalignedAt; }
    uint64_t Links() const { return FLinks; }
    // Of the failed step: the error of the journal or the container layer
    // behind JobNoVideo, JobSourceChanged, JobFile, JobNotWritten and
    // JobIncomplete (none: JobSourceChanged seen in the file's stamps).
    const TError &Cause() const { return FCause; }

private:
    TError RunNewFile(TJobResult &R);
    TError RunContainerCopy(TJobResult &R);
    TError RunScan(TJobResult &R);
    TError ScanChanges(TJobResult &R, bool Strict, std::vector<TChangedRange> &Ranges, TFileStamp &Before);
    TError Failed(int32_t Code, const TError &Cause);
    TByteSource *VideoBytes() const;

    TQuodlify &FEngine;
    IJobHost &FHost;
    std::string FSource;
    TFilm FFilm;
    std::unique_ptr<TContainerInput> FContainer;
    TOptionRefusal FRefusal;
    TPassSettings FSettings;
    TLengthOption FLengthOption = TLengthOption::None;
    TWritePlan FPlan;
    int64_t FMisalignedAt = -1;
    uint64_t FLinks = 0;
    TError FCause;
};

// Refuses Source while another program changes it or while it has an
// unfinished change (JobBusy, JobUnfinished), and removes a journal left
// under its temporary name (a note). Locked: this program holds the lock.
TError RefuseUnrecovered(const std::string &Source, IJobHost &Host, bool Locked = false);

// What recover did, or why it did nothing. Error: JobBusy; RecoverNone (no
// journal: Journal the one looked for); JobFile (the lock could not be
// taken, or a damaged journal not removed: Cause); RecoverDamaged (Journal
// damaged: Fault, and Cause why it can't be removed either, or none when
// --undo may remove it: HeldRanges); RecoverRefused (the journal can't be
// read or the source changed since: Cause, ChangedSince when the journal
// can't repair it); JobIncomplete (writing failed: Cause, the journal
// stays). Of those with a cause, System and Detail are the cause's.
struct TRecoverResult {
    TError Error;
    TError Cause;       // the journal layer's error behind Error
    TSourceCheck Check; // of the source against the journal: what the content can't tell, the numbers of Cause
    std::string Journal;
    int Fault = 0;             // a TJournalFault of a damaged journal
    size_t HeldRanges = 0;     // a damaged journal that may go (nothing of it was applied): the ranges it holds
    bool ChangedSince = false;
    TError RemoveWarning; // the journal's folder not flushed after its removal
    bool RemovedDamaged = false;
    int64_t Written = 0;       // bytes written
    size_t Ranges = 0;
};
constexpr int32_t RecoverNone = -330;
constexpr int32_t RecoverDamaged = -331;
constexpr int32_t RecoverRefused = -332;

// Completes (or with Undo undoes) the interrupted in-place change of Source
// from its journal.
TRecoverResult Recover(const std::string &Source, bool Undo, IJobHost &Host);
