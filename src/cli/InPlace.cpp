/*
 * Carries out an in-place change of a video file, a copy of a container with its video changed,
 * and the recovery of an interrupted in-place change. RunScan takes the change lock and refuses a
 * pending journal or a file with hard links. ScanChanges then scans and checks that the file's
 * stamp held still. RunScan writes a journal of the ranges, checks the stamp again, applies the
 * journal and removes it, all while TSignalsHeld keeps signals pending. RunRecover takes the same
 * lock, reads that journal and replays it forward or undoes it, and RecoverDamaged handles a
 * journal that can't be read whole.
 */
#include "cli/InPlace.h"

#include <csignal>
#include <iostream>
#include <sstream>

#include <sys/stat.h>

#include "cli/CliHost.h"
#include "cli/ContainerCli.h"
#include "cli/InfoText.h"
#include "engine/Quodlify.h"
#include "inplace/Journal.h"
#include "lang/Messages.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitError = 1;
constexpr int ExitUsage = 2;
// 130 is the shell's usual status for a program ended by SIGINT (128 plus 2).
constexpr int ExitInterrupted = 130;
// How far after missing video packets a changed byte may belong to a header
// begun before them: a sequence header's fields with both matrices.
constexpr int64_t BreakReach = 160;

// Holds the signals that end or suspend a program until the object goes:
// the journal's writing, the few positioned writes of a change and the
// journal's removal run to their end, and a Ctrl-Z does not leave the file
// half changed and locked. A held Ctrl-C still counts as an interrupt; a
// held SIGTERM ends the program afterwards, a held SIGTSTP stops it then.
class TSignalsHeld {
public:
    // The previous mask is kept in FOld. The listed signals stay pending while blocked and are
    // delivered once the destructor restores that mask.
    TSignalsHeld()
    {
        sigset_t Set;
        sigemptyset(&Set);
        sigaddset(&Set, SIGINT);
        sigaddset(&Set, SIGTERM);
        sigaddset(&Set, SIGHUP);
        sigaddset(&Set, SIGQUIT);
        sigaddset(&Set, SIGTSTP);
        sigprocmask(SIG_BLOCK, &Set, &FOld);
    }
    ~TSignalsHeld() { sigprocmask(SIG_SETMASK, &FOld, nullptr); }
    // A copy would restore the saved mask a second time.
    TSignalsHeld(const TSignalsHeld &) = delete;
    TSignalsHeld &operator=(const TSignalsHeld &) = delete;

private:
    sigset_t FOld;
};

struct TKindName {
    int Kind;
    const char *Name;
};

// Each Kind is used as an index into HeaderCounts for the dry run's breakdown. Kinds not listed
// here are reported together as other headers.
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
    // A Whole of 0 gives "0.0000 %". A Part of 3 in 10,000,000 is 0.00003, which reports as "less
    // than 0.0001 %" rather than as a misleading zero.
    const double P = Whole > 0 ? 100.0 * static_cast<double>(Part) / static_cast<double>(Whole) : 0.0;
    if (P > 0 && P < 0.0001)
        return "less than 0.0001 %";
    std::ostringstream S;
    S.setf(std::ios::fixed);
    S.precision(4);
    S << P << " %";
    return S.str();
}

void PrintDryRun(const TCompareResult &R, int64_t SourceSize, bool InPlace, size_t JournalSize)
{
    uint64_t Total = 0;
    for (uint32_t C : R.HeaderCounts)
        Total += C;
    std::cout << "headers that would change: " << Total << "\n";
    uint64_t Named = 0;
    for (const TKindName &K : KindNames) {
        Named += R.HeaderCounts[K.Kind];
        if (R.HeaderCounts[K.Kind] > 0)
            std::cout << "  " << K.Name << ": " << R.HeaderCounts[K.Kind] << "\n";
    }
    if (Total > Named)
        std::cout << "  other headers: " << Total - Named << "\n";
    // The byte count is meaningful only when the output keeps the source's length. Otherwise the
    // realigned header count and both sizes are shown.
    if (InPlace || R.Written == SourceSize) {
        std::cout << "bytes that would change: " << R.ChangedBytes << " of " << SourceSize << " ("
                  << Percent(R.ChangedBytes, SourceSize) << ")\n";
    } else {
        std::cout << "headers whose length would change: " << R.Realigned << "\n"
                  << "bytes of the destination: " << R.Written << " (the source: " << SourceSize << ")\n";
    }
    if (InPlace)
        std::cout << "journal: " << JournalSize << " bytes\n";
    std::cout << std::flush;
}

// Messages go to stderr, so stdout carries only results and summaries.
void Print(const std::string &Text) { std::cerr << Text << std::endl; }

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

// A journal left under its temporary name was never complete, so the change
// never began: it goes, with a note. Only where no change holds the file.
void RemoveLeftover(const TJournalPlace &Place, const std::string &Source)
{
    if (!FileExists(Place.Temporary))
        return;
    bool Removed = false;
    RemoveJournal(Place.Temporary, &Removed);
    // The note is printed only when the removal actually happened.
    if (Removed)
        Print("note: removed " + Place.Temporary + ", the unfinished journal of an in-place change of " + Source +
              " that stopped before it began (nothing of it was written)");
}

} // namespace

// Returns true when the caller must stop. Locked tells that the caller already holds the change
// lock; without it, a lock held elsewhere means another change or recover is running. A leftover
// temporary journal is removed before the real journal is looked for, so only a complete journal
// blocks the change.
bool RefuseUnrecovered(const std::string &Source, bool Locked)
{
    const TJournalPlace Place = JournalPlaceOf(Source);
    if (!Locked && ChangeLockHeld(Place.Real)) {
        Print(BusyText(Source));
        return true;
    }
    RemoveLeftover(Place, Source);
    const std::string Journal = FoundJournal(Place);
    if (Journal.empty())
        return false;
    Print(Source + " has an unfinished in-place change (" + Journal + "): " + RecoverHint(Source));
    return true;
}

std::string FieldSummary(const TQuodlify &Engine)
{
    std::string S = "fields total: " + std::to_string(Engine.FFieldCount) + "\n";
    // The displayed count is shown only when it differs from the total.
    if (Engine.FDisplayedFields != Engine.FFieldCount)
        S += "fields displayed: " + std::to_string(Engine.FDisplayedFields) + "\n";
    return S;
}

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
    // None yields an empty string.
    return std::string();
}

namespace {

// The scan shared by every command that writes ranges: scans Source with
// the options stored in Engine and leaves in Ranges what would change (in
// file offsets: a container's video is mapped back into its packets).
// Returns -1 to go on, else the exit status (the reason printed).
int ScanChanges(TQuodlify &Engine, TCliHost &Host, const std::string &Source, bool Strict,
                const TContainerMap *Container, bool Quiet, TFileStamp &Before, std::vector<TChangedRange> &Ranges)
{
    // The stamp taken before the scan is compared with one taken after it, to catch writes by
    // another program during the scan.
    std::string Error = StampOf(Source, Before);
    if (!Error.empty()) {
        Print(Error);
        return ExitError;
    }

    // Set before the scan so that a Ctrl-C during it is seen by Host.Interrupted() rather than
    // ending the program.
    TCliHost::CatchInterrupt();
    Engine.ScanStream(Source, Strict);
    Host.EndProgress();
    if (Host.Interrupted()) {
        Print("stopped: " + Source + " is unchanged");
        return ExitInterrupted;
    }
    // The engine or host has already shown the reason, so nothing is printed here.
    if (Engine.FErrorCode != 0 || Host.ErrorShown())
        return ExitError;
    const TCompareResult &R = Engine.FScan;
    // Strict is set for in-place and container work, where a header whose length changes would
    // shift every following byte. MisalignedAt is the video offset of the first such header.
    if (Strict && R.MisalignedAt >= 0) {
        if (Container)
            Print("the options change the length of a header at byte " + std::to_string(R.MisalignedAt) +
                  " of the video stream of " + Source + ", which can't be done inside the packets of " +
                  ContainerArticleName(*Container) +
                  ": demultiplex the video first, or choose an option that keeps the length (nothing written)");
        else
            Print("the options change the length of a header at byte " + std::to_string(R.MisalignedAt) +
                  " of this stream, so it can't be changed in place: write to a new file instead (" + Source +
                  " is unchanged)");
        return ExitUsage;
    }
    // Ranges from a partial scan would leave later headers unchanged, so nothing is written.
    if (!Engine.FScanComplete) {
        Print("the scan of " + Source + " did not reach its end: nothing changed");
        return ExitError;
    }

    TFileStamp After;
    Error = StampOf(Source, After);
    if (Error.empty() && !(After == Before))
        Error = Source + " was changed by another program during the scan: nothing changed";
    if (!Error.empty()) {
        Print(Error);
        return ExitError;
    }
    Ranges = R.Ranges;
    // Ranges are in video stream offsets. For a container, those within BreakReach bytes after a
    // gap are dropped first, because a header there may have begun before the missing packets. The
    // rest are then mapped to file offsets.
    if (Container) {
        if (Container->Gaps() > 0 && !Quiet)
            Print("video bytes missing at " + PlacesText(Container->Gaps()) + "; headers within " +
                  std::to_string(BreakReach) + " bytes after them left as they are");
        const size_t Dropped = DropNearBreaks(*Container, Ranges, BreakReach);
        if (Dropped > 0 && !Quiet)
            Print("warning: " + std::to_string(Dropped) + " changed header" + (Dropped == 1 ? "" : "s") +
                  " right after missing video packets left as they are");
        Ranges = ToFileRanges(*Container, Ranges);
    }
    return -1;
}

} // namespace

int RunScan(TQuodlify &Engine, TCliHost &Host, const std::string &Source, bool InPlace, bool DryRun, bool Quiet,
            bool AllowHardLinks, const TContainerMap *Container)
{
    // A change holds the file from before its scan until its journal is
    // gone: a second change or a recover is refused meanwhile.
    const TJournalPlace Place = JournalPlaceOf(Source);
    // A dry run takes no lock, because it writes nothing.
    TChangeLock Lock;
    if (InPlace && !DryRun) {
        std::string Error;
        const TChangeLock::TResult Taken = Lock.Take(Place.Real, Error);
        if (Taken == TChangeLock::TResult::Held) {
            Print(BusyText(Source));
            return ExitError;
        }
        if (Taken == TChangeLock::TResult::Failed) {
            Print(Error + ": " + Source + " is unchanged");
            return ExitError;
        }
        // One that was interrupted since the first look.
        if (RefuseUnrecovered(Source, true))
            return ExitError;
    }
    if (InPlace && !AllowHardLinks) {
        TFileInfo Info;
        // When the lock is held, its descriptor is examined, so the check concerns the file that
        // will be written.
        const std::string Error = Lock.Fd() >= 0 ? InfoOf(Lock.Fd(), Source, Info) : InfoOf(Source, Info);
        if (Error.empty() && Info.Links > 1) {
            Print(Source + " has " + std::to_string(Info.Links) +
                  " names (hard links): an interrupted change would be seen under this name only; give "
                  "--allow-hard-links with --in-place to change it all the same (" +
                  Source + " is unchanged)");
            return ExitError;
        }
    }

    TJournal J;
    TFileStamp Before;
    // Strict is true both in place and for a container: in either case no header may change
    // length.
    const int Status = ScanChanges(Engine, Host, Source, InPlace || Container, Container, Quiet, Before, J.Ranges);
    if (Status >= 0)
        return Status;
    // The size and modification time go into the journal so that recover can tell whether the file
    // was changed since.
    J.SourceSize = Before.Size;
    J.ModifiedSec = Before.Sec;
    J.ModifiedNsec = Before.Nsec;
    if (DryRun) {
        TCompareResult R = Engine.FScan;
        // For a container, the byte count is taken from the mapped file ranges. Written is set to
        // the source size so that PrintDryRun prints the byte line rather than the length line.
        if (Container) {
            R.ChangedBytes = 0;
            for (const TChangedRange &C : J.Ranges)
                R.ChangedBytes += static_cast<int64_t>(C.New.size());
            R.Written = static_cast<int64_t>(Before.Size);
        }
        // No journal is written when nothing changes.
        PrintDryRun(R, static_cast<int64_t>(Before.Size), InPlace, J.Ranges.empty() ? 0 : EncodeJournal(J).size());
        return ExitOk;
    }

    int64_t Written = 0;
    // With no ranges, no journal is written and no lock-protected work is done; only the summary
    // prints.
    if (!J.Ranges.empty()) {
        // Signals stay held from the journal's writing until this block ends, so the change can't
        // stop halfway on a signal.
        TSignalsHeld Held;
        TFileInfo Now;
        std::string Error = InfoOf(Lock.Fd(), Source, Now);
        J.Device = Now.Device;
        J.Inode = Now.Inode;
        // The device and inode are recorded in the journal; a failed lookup stops the change
        // before any journal exists.
        if (Error.empty())
            Error = WriteJournal(Place, J);
        if (!Error.empty()) {
            Print(Error + ": " + Source + " is unchanged");
            return ExitError;
        }
        // Checks again after the journal is on disk. A change made since the scan removes the
        // journal and stops the write before any byte of the source is written.
        Error = InfoOf(Lock.Fd(), Source, Now);
        if (Error.empty() && !(Now.Stamp == Before))
            Error = Source + " was changed by another program during the scan";
        if (!Error.empty()) {
            RemoveJournal(Place.Journal);
            Print(Error + ": nothing changed");
            return ExitError;
        }
        // false selects the forward direction, writing the new bytes.
        Error = ApplyJournal(Lock.Fd(), Source, J, false, &Written);
        bool Removed = false;
        if (Error.empty())
            Error = RemoveJournal(Place.Journal, &Removed);
        // Free before a held Ctrl-Z can stop the program.
        Lock.Release();
        // The error arose after the journal was removed, so the source is complete. It is reported
        // as a warning and the exit status stays 0.
        if (!Error.empty() && Removed) {
            // The change is on the disk and its journal gone; only the
            // folder's entry may not be yet.
            Print("warning: " + Error + ": the change of " + Source +
                  " is complete, but after a power cut its journal may be back (\"quodlify-cli recover " + Source +
                  "\" then completes it again)");
            Error.clear();
        }
        // The journal is still in place, so recover can finish or undo the change.
        if (!Error.empty()) {
            Print(Error);
            Print("the in-place change of " + Source + " is incomplete: " + RecoverHint(Source));
            return ExitError;
        }
    }
    if (!Quiet)
        std::cout << FieldSummary(Engine) << "sequences total: " << Engine.FSequenceCount << "\n"
                  << "bytes changed in place: " << Written << " in " << J.Ranges.size() << " ranges" << std::endl;
    // A Ctrl-C during the apply step waited for its end: the change is complete.
    return ExitOk;
}

int RunContainerCopy(TQuodlify &Engine, TCliHost &Host, const std::string &Source, const std::string &Destination,
                     TContainerInput &Container, bool Quiet)
{
    struct stat Src, Dst;
    // Same device and inode means the destination names the source. If either stat fails, as for a
    // destination not yet made, the check is skipped.
    if (::stat(Source.c_str(), &Src) == 0 && ::stat(Destination.c_str(), &Dst) == 0 && Src.st_dev == Dst.st_dev &&
        Src.st_ino == Dst.st_ino) {
        Print(TerminalText(L_ErrWriteBufOpen) + " " + Destination + " is the source");
        return ExitError;
    }
    // Any answer but Yes refuses, and nothing is written.
    if (FileExists(Destination) && Host.MessageBox(L_DestinationExistsAskOverwrite, L_AskOverwrite, TMsgIcon::Question,
                                                   TMsgButtons::YesNo) != TMsgResult::Yes) {
        std::cerr << "Destination file already exists, nothing written: " << Destination << std::endl;
        return ExitError;
    }
    // The container is copied while its video is scanned; the changed bytes
    // go into the copy afterwards. A scan that fails or refuses leaves no
    // destination.
    TContainerCopy Copy;
    std::string Error = Copy.Start(Source, Destination);
    if (!Error.empty()) {
        Copy.Abandon();
        Print(Error);
        return ExitError;
    }
    // StreamRest must come before the scan, whose engine reads the demultiplexed video through
    // FSourceBytes.
    Container.StreamRest();
    Engine.FSourceBytes = Container.Elementary.get();
    std::vector<TChangedRange> Ranges;
    TFileStamp Before;
    // Strict is always true here, because a header's length can't change inside the packets.
    const int Status = ScanChanges(Engine, Host, Source, true, &Container.Map, Quiet, Before, Ranges);
    if (Status >= 0) {
        Copy.Abandon();
        return Status;
    }
    // Finish writes the changed ranges, already in file offsets, into the copy.
    Error = Copy.Finish(Ranges);
    if (!Error.empty()) {
        Print(Error);
        return ExitError;
    }
    int64_t Bytes = 0;
    for (const TChangedRange &R : Ranges)
        Bytes += static_cast<int64_t>(R.New.size());
    if (!Quiet)
        std::cout << FieldSummary(Engine) << "sequences total: " << Engine.FSequenceCount << "\n"
                  << "video bytes changed: " << Bytes << " in " << Ranges.size() << " ranges" << std::endl;
    return ExitOk;
}

namespace {

// What to do about a source that the journal can no longer repair.
std::string RestoreHint(const std::string &Source, const std::string &Journal)
{
    return "put a copy of " + Source + " from before the change in its place and run \"quodlify-cli recover --undo " +
           Source + "\" (it then removes the journal), or delete " + Journal + " to keep " + Source + " as it is now";
}

// recover with a journal that can't be read whole: what it still holds
// tells whether anything of the change was applied. Where nothing was, the
// journal can go (with --undo); otherwise neither completing nor undoing
// can be done from it.
int RecoverDamaged(int Fd, const std::string &Source, const std::string &Journal, TJournalFault Fault,
                   const std::string &Bytes, bool Undo, bool Quiet)
{
    const std::string Damaged = "the journal " + Journal + " is damaged (" + JournalFaultText(Fault) + ")";
    // Neither fault lets anything be decoded, so the source is left as it is.
    if (Fault == TJournalFault::NotAJournal || Fault == TJournalFault::Version) {
        Print(Damaged + ": nothing changed");
        Print(Fault == TJournalFault::Version
                  ? "it was written by a later quodlify-cli: recover " + Source + " with that one"
                  : "if no quodlify-cli wrote it, move it away: " + Source + " is then used as it is");
        return ExitError;
    }
    TJournal Part;
    bool HeadRead = false;
    // Decodes as much as the bytes allow. HeadRead tells whether the head, with the recorded
    // source size, came through.
    DecodeJournalPart(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size(), Part, HeadRead);
    TFileInfo Info;
    std::string Error = InfoOf(Fd, Source, Info);
    // The size is compared only when the head was read.
    if (Error.empty() && HeadRead && Info.Stamp.Size != Part.SourceSize)
        Error = Source +
                " was changed since its journal was written (its size differs: " + std::to_string(Info.Stamp.Size) +
                " bytes, the journal's " + std::to_string(Part.SourceSize) + ")";
    bool Unapplied = false;
    int64_t At = -1;
    if (Error.empty())
        Error = CheckUnapplied(Fd, Source, Part, Unapplied, At);
    if (Error.empty() && !Unapplied)
        Error = "byte " + std::to_string(At) + " of " + Source +
                " is not the old value that the damaged journal records: the change may have been partly applied, "
                "and the damaged journal can't complete or undo it";
    if (!Error.empty()) {
        Print(Damaged + ": nothing changed");
        Print(Error + ": " + RestoreHint(Source, Journal));
        return ExitError;
    }
    const std::string Held = Part.Ranges.empty()
                                 ? "it holds none of its ranges (a journal is whole before a change writes its "
                                   "first byte)"
                                 : "every byte of " + Source + " that it still records is its old value";
    // Without --undo the journal is only diagnosed, and the status is an error so the journal
    // isn't forgotten.
    if (!Undo) {
        Print(Damaged + ": nothing changed");
        Print(Held + ": nothing of the change was applied; \"quodlify-cli recover --undo " + Source +
              "\" removes the journal");
        return ExitError;
    }
    bool Removed = false;
    Error = RemoveJournal(Journal, &Removed);
    // Only a failed removal is fatal. An error after the journal is gone becomes a warning.
    if (!Removed) {
        Print(Error);
        return ExitError;
    }
    if (!Error.empty())
        Print("warning: " + Error);
    if (!Quiet)
        std::cout << "removed the damaged journal " << Journal << ": " << Held << ", nothing of the change of "
                  << Source << " was applied" << std::endl;
    return ExitOk;
}

} // namespace

int RunRecover(const std::string &Source, bool Undo, bool Quiet)
{
    const TJournalPlace Place = JournalPlaceOf(Source);
    // Shared by the two paths that find no journal, so both print the same message.
    const auto NoJournal = [&] {
        Print(Source + " has no unfinished in-place change (no " + Place.Journal + "): nothing to recover");
        return ExitError;
    };
    TChangeLock Lock;
    std::string Error;
    switch (Lock.Take(Place.Real, Error)) {
    case TChangeLock::TResult::Held: Print(BusyText(Source)); return ExitError;
    case TChangeLock::TResult::Failed:
        // When the lock can't be taken and no journal exists, "nothing to recover" is the more
        // useful answer than the lock's error.
        if (FoundJournal(Place).empty())
            return NoJournal();
        Print(Error + ": nothing changed");
        return ExitError;
    case TChangeLock::TResult::Taken: break;
    }
    RemoveLeftover(Place, Source);
    const std::string Journal = FoundJournal(Place);
    if (Journal.empty())
        return NoJournal();
    TJournal J;
    TJournalFault Fault = TJournalFault::None;
    std::string Bytes;
    Error = ReadJournal(Journal, J, &Fault, &Bytes);
    // A damaged journal is reported through Fault, apart from Error, and takes the partial path.
    if (Fault != TJournalFault::None)
        return RecoverDamaged(Lock.Fd(), Source, Journal, Fault, Bytes, Undo, Quiet);
    std::string Warning;
    if (Error.empty())
        Error = CheckSourceAgainst(Lock.Fd(), Source, Journal, J, Warning);
    if (!Error.empty()) {
        Print(Error + ": nothing changed");
        // The rfind with position 0 tests whether the message begins with that text, which marks a
        // file changed since its journal. Only then is the restore hint added.
        if (Error.rfind(Source + " was changed since", 0) == 0)
            Print("the journal can't repair a file changed since: " + RestoreHint(Source, Journal));
        return ExitError;
    }
    if (!Warning.empty() && !Quiet)
        Print("warning: " + Warning);
    int64_t Written = 0;
    bool Removed = false;
    {
        // The lock is released inside the block, before the restored mask delivers a held SIGTSTP
        // that would stop the program while holding it.
        TSignalsHeld Held;
        Error = ApplyJournal(Lock.Fd(), Source, J, Undo, &Written);
        if (Error.empty())
            Error = RemoveJournal(Journal, &Removed);
        Lock.Release();
    }
    // Once the journal is removed, an error after it leaves the file complete, so it becomes a
    // warning.
    if (!Error.empty() && Removed) {
        Print("warning: " + Error + ": " + Source + " is " + (Undo ? "undone" : "completed") +
              ", but after a power cut its journal may be back (recover then does the same again)");
        Error.clear();
    }
    if (!Error.empty()) {
        Print(Error + ": the journal stays; try again");
        return ExitError;
    }
    if (!Quiet)
        std::cout << (Undo ? "undone: " : "completed: ") << Written << " bytes in " << J.Ranges.size()
                  << " ranges of " << Source << std::endl;
    return ExitOk;
}
