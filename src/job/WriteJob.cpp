#include "job/WriteJob.h"

#include "io/Platform.h"
#include "io/ResultCodes.h"
#include "job/ContainerSource.h"
#include "lang/Messages.h"

namespace {

// How far after missing video bytes a changed byte may belong to a header
// begun before them: a sequence header's fields with both matrices.
constexpr int64_t BreakReach = 160;

TError Fail(int32_t Code, const std::string &Detail = std::string(), int System = 0)
{
    return TError{Code, System, Detail};
}

// The job's error Code for the error Cause of the layer below: its system
// error and file.
TError FailedFor(int32_t Code, const TError &Cause) { return TError{Code, Cause.System, Cause.Detail}; }

// A journal left under its temporary name was never complete, so the change
// never began: it goes, with a note. Only where no change holds the file.
void RemoveLeftover(const TJournalPlace &Place, const std::string &Source, IJobHost &Host)
{
    if (!NameExists(Place.Temporary))
        return;
    bool Removed = false;
    RemoveJournal(Place.Temporary, &Removed);
    if (Removed)
        Host.Note(TJobNote{TJobNote::TKind::LeftoverRemoved, Place.Temporary, Source, 0, {}});
}

// Whether the bytes after a pack start code at At in File are a pack
// header: MPEG-2 ('01' and its marker bits) or MPEG-1 ('0010' and its
// marker bits).
bool PackHeaderAt(const std::string &File, int64_t At)
{
    uint8_t H[10] = {};
    int Fd = -1;
    if (OpenForReading(File, Fd) != 0)
        return false;
    size_t Got = 0;
    ReadAt(Fd, At + 4, H, sizeof H, Got);
    CloseFile(Fd);
    if (Got == sizeof H && (H[0] & 0xC4) == 0x44 && (H[2] & 0x04) && (H[4] & 0x04) && (H[5] & 0x01) &&
        (H[8] & 0x03) == 0x03)
        return true;
    return Got >= 8 && (H[0] & 0xF1) == 0x21 && (H[2] & 0x01) && (H[4] & 0x01) && (H[5] & 0x80) && (H[7] & 0x01);
}

} // namespace

TWriteJob::TWriteJob(TQuodlify &Engine, IJobHost &Host) : FEngine(Engine), FHost(Host) {}

TWriteJob::~TWriteJob() = default;

bool TWriteJob::InContainer() const { return FContainer != nullptr; }

const TContainerMap &TWriteJob::Map() const
{
    static const TContainerMap None;
    return FContainer ? FContainer->Map : None;
}

const TContainerSniff &TWriteJob::Sniff() const
{
    static const TContainerSniff None;
    return FContainer ? FContainer->Sniff : None;
}

int64_t TWriteJob::PackStartAt() const { return FEngine.PackStartAt(); }

bool TWriteJob::PackHeaderAtPackStart() const
{
    return FEngine.PackStartAt() >= 0 && PackHeaderAt(FSource, FEngine.PackStartAt());
}

TByteSource *TWriteJob::VideoBytes() const { return FContainer ? FContainer->Elementary.get() : nullptr; }

TError TWriteJob::Failed(int32_t Code, const TError &Cause)
{
    FCause = Cause;
    return FailedFor(Code, Cause);
}

TError RefuseUnrecovered(const std::string &Source, IJobHost &Host, bool Locked)
{
    const TJournalPlace Place = JournalPlaceOf(Source);
    if (!Locked && ChangeLockHeld(Place.Real))
        return Fail(JobBusy, Source);
    RemoveLeftover(Place, Source, Host);
    const std::string Journal = FoundJournal(Place);
    if (!Journal.empty())
        return Fail(JobUnfinished, Journal);
    return TError{};
}

TError TWriteJob::Open(const std::string &Source, int Video, bool VideoGiven)
{
    FSource = Source;
    FContainer.reset();
    FCause = TError{};
    if (TError E = RefuseUnrecovered(Source, FHost))
        return E;
    // A container's video is mapped as far as the analysis reads; the rest
    // when a pass needs it.
    auto C = std::make_unique<TContainerInput>();
    if (!C->Open(Source)) {
        if (VideoGiven && Video != 1)
            return Fail(JobOneVideo);
    } else {
        const TError Error = C->Read(Video - 1, AnalysisVideoBytes);
        if (Error) {
            FContainer = std::move(C); // what was found: its video streams
            if (!FContainer->Map.Videos.empty() &&
                Video > static_cast<int>(FContainer->Map.Videos.size()))
                return Fail(JobNoSuchVideo);
            return Failed(JobNoVideo, Error);
        }
        FContainer = std::move(C);
    }
    if (TError E = FEngine.AnalyseSource(Source, VideoBytes()))
        return E;
    FFilm = FEngine.Source();
    if (FContainer) {
        const TContainerMap &Map = FContainer->Map;
        FFilm.Multiplexed = true;
        FFilm.Container =
            Map.Kind == TContainerKind::ProgramStream ? TContainer::ProgramStream : TContainer::TransportStream;
        FFilm.PackSize = static_cast<uint32_t>(Map.PacketSize);
    }
    return TError{};
}

TError TWriteJob::CheckDestination(const std::string &Destination)
{
    // A destination that is being changed in place, or whose change was
    // interrupted, is not replaced.
    return RefuseUnrecovered(Destination, FHost);
}

TError TWriteJob::Plan(const TOptionInput &Options, const TWritePlan &Plan)
{
    FPlan = Plan;
    FLengthOption = TLengthOption::None;
    // The video inside a container is no multiplexed source here.
    const TOptionCheck Check = CheckOptions(FContainer ? FEngine.Source() : FFilm, Options);
    FRefusal = Check.Refusal;
    FSettings = Check.Settings;
    if (!Check.Ok())
        return Fail(Check.Refusal.Field == TOptionField::Multiplexed ? JobMultiplexed : JobOptionRefused);
    if (FContainer) {
        FLengthOption = LengthChangingOption(FEngine.Source(), FSettings);
        if (FLengthOption != TLengthOption::None)
            return Fail(JobLengthInContainer);
    }
    // A pulldown reads the whole source first (of a container, the video's
    // bytes): one that doesn't fit is refused before anything is written.
    if (FContainer && FSettings.Pulldown != TPulldownMode::None)
        FContainer->ReadRest();
    const std::string Unfit = FEngine.CheckPulldownSource(FSource, FSettings, VideoBytes());
    if (!Unfit.empty())
        return Fail(JobPulldownUnfit, Unfit);
    if (FContainer) {
        FSettings.Cut = false;
        return TError{};
    }
    if (Plan.InPlace) {
        FLengthOption = LengthChangingOption(FEngine.Source(), FSettings);
        if (FLengthOption != TLengthOption::None)
            return Fail(JobLengthInPlace);
    }
    if (Plan.InPlace || Plan.DryRun)
        FSettings.Cut = false; // a dry run writes no part
    return TError{};
}

TJobResult TWriteJob::Run()
{
    TJobResult R;
    FCause = TError{};
    if (FPlan.InPlace || FPlan.DryRun)
        R.Error = RunScan(R);
    else if (FContainer)
        R.Error = RunContainerCopy(R);
    else
        R.Error = RunNewFile(R);
    return R;
}

TError TWriteJob::RunNewFile(TJobResult &R)
{
    R.Pass = FEngine.RewriteStream(FSource, FPlan.Destination, FSettings);
    return R.Pass.Error;
}

TError TWriteJob::ScanChanges(TJobResult &R, bool Strict, std::vector<TChangedRange> &Ranges, TFileStamp &Before)
{
    if (const TError E = StampOf(FSource, Before))
        return Failed(JobFile, E);

    R.Pass = FEngine.ScanStream(FSource, FSettings, Strict, VideoBytes());
    if (R.Pass.Stopped)
        return Fail(JobStopped);
    if (R.Pass.Error)
        return R.Pass.Error;
    const TCompareResult &Scan = R.Pass.Scan;
    if (Strict && Scan.MisalignedAt >= 0) {
        FMisalignedAt = Scan.MisalignedAt;
        return Fail(JobLengthChanged);
    }
    if (!R.Pass.ScanComplete)
        return Fail(JobScanShort);

    TFileStamp After;
    const TError Error = StampOf(FSource, After);
    if (!Error && !(After == Before))
        return Fail(JobSourceChanged);
    if (Error)
        return Failed(JobFile, Error);
    Ranges = Scan.Ranges;
    if (FContainer) {
        const TContainerMap &Map = FContainer->Map;
        if (Map.Gaps() > 0)
            FHost.Note(TJobNote{
                TJobNote::TKind::VideoBytesMissing, FSource, std::string(), static_cast<int64_t>(Map.Gaps()), {}});
        const size_t Dropped = DropNearBreaks(Map, Ranges, BreakReach);
        if (Dropped > 0)
            FHost.Note(
                TJobNote{TJobNote::TKind::HeadersNearGaps, FSource, std::string(), static_cast<int64_t>(Dropped), {}});
        Ranges = ToFileRanges(Map, Ranges);
    }
    return TError{};
}

namespace {

// Holds the signals that end or suspend a program until the object goes:
// the journal's writing, the few positioned writes of a change and the
// journal's removal run to their end, and a Ctrl-Z does not leave the file
// half changed and locked.
class TSignalsHeld {
public:
    TSignalsHeld() : FHeld(HoldStopSignals()) {}
    ~TSignalsHeld() { ReleaseStopSignals(FHeld); }
    TSignalsHeld(const TSignalsHeld &) = delete;
    TSignalsHeld &operator=(const TSignalsHeld &) = delete;

private:
    THeldSignals FHeld;
};

} // namespace

TError TWriteJob::RunScan(TJobResult &R)
{
    const bool InPlace = FPlan.InPlace;
    if (FContainer)
        FContainer->ReadRest();
    // A change holds the file from before its scan until its journal is
    // gone: a second change or a recover is refused meanwhile.
    const TJournalPlace Place = JournalPlaceOf(FSource);
    TChangeLock Lock;
    if (InPlace && !FPlan.DryRun) {
        TError Error;
        const TChangeLock::TResult Taken = Lock.Take(Place.Real, Error);
        if (Taken == TChangeLock::TResult::Held)
            return Fail(JobBusy, FSource);
        if (Taken == TChangeLock::TResult::Failed)
            return Failed(JobNotWritten, Error);
        // One that was interrupted since the first look.
        if (TError E = RefuseUnrecovered(FSource, FHost, true))
            return E;
    }
    if (InPlace && !FPlan.AllowHardLinks) {
        TFileInfo Info;
        const TError Error = Lock.Fd() >= 0 ? InfoOf(Lock.Fd(), FSource, Info) : InfoOf(FSource, Info);
        if (!Error && Info.Links > 1) {
            FLinks = Info.Links;
            return Fail(JobHardLinks);
        }
    }

    TJournal J;
    TFileStamp Before;
    if (TError E = ScanChanges(R, InPlace || FContainer, J.Ranges, Before))
        return E;
    J.SourceSize = Before.Size;
    J.ModifiedSec = Before.Sec;
    J.ModifiedNsec = Before.Nsec;
    R.Ranges = J.Ranges.size();
    if (FPlan.DryRun) {
        R.DryRun = R.Pass.Scan;
        if (FContainer) {
            R.DryRun.ChangedBytes = 0;
            for (const TChangedRange &C : J.Ranges)
                R.DryRun.ChangedBytes += static_cast<int64_t>(C.New.size());
            R.DryRun.Written = static_cast<int64_t>(Before.Size);
        }
        R.SourceSize = static_cast<int64_t>(Before.Size);
        // No journal is written when nothing changes.
        R.JournalSize = J.Ranges.empty() ? 0 : EncodeJournal(J).size();
        return TError{};
    }
    if (J.Ranges.empty())
        return TError{};

    FHost.ChangeWriteBegins();
    TSignalsHeld Held;
    TFileInfo Now;
    TError Error = InfoOf(Lock.Fd(), FSource, Now);
    J.Device = Now.Device;
    J.Inode = Now.Inode;
    if (!Error)
        Error = WriteJournal(Place, J);
    if (Error)
        return Failed(JobNotWritten, Error);
    Error = InfoOf(Lock.Fd(), FSource, Now);
    if (Error || !(Now.Stamp == Before)) {
        RemoveJournal(Place.Journal);
        return Error ? Failed(JobSourceChanged, Error) : Fail(JobSourceChanged);
    }
    Error = ApplyJournal(Lock.Fd(), FSource, J, false, &R.BytesChanged,
                         [this](long N) { FHost.AfterChangeWrite(N); });
    bool Removed = false;
    if (!Error)
        Error = RemoveJournal(Place.Journal, &Removed);
    // Free before a held Ctrl-Z can stop the program.
    Lock.Release();
    if (Error && Removed) {
        // The change is on the disk and its journal gone; only the folder's
        // entry may not be yet.
        FHost.Note(TJobNote{TJobNote::TKind::JournalMayReturn, FSource, std::string(), 0, Error});
        Error = TError{};
    }
    if (Error)
        return Failed(JobIncomplete, Error);
    // A Ctrl-C during the write step waited for its end: the change is complete.
    return TError{};
}

TError TWriteJob::RunContainerCopy(TJobResult &R)
{
    if (SameFile(FSource, FPlan.Destination))
        return Fail(JobDestinationIsSource, FPlan.Destination);
    if (NameExists(FPlan.Destination) && FHost.MessageBox(L_DestinationExistsAskOverwrite, L_AskOverwrite,
                                                          TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
        return Fail(ResultDeclined, FPlan.Destination);
    // The container is copied while its video is scanned; the changed bytes
    // go into the copy afterwards. A scan that fails or refuses leaves no
    // destination.
    TContainerCopy Copy;
    bool CantRead = false;
    if (const int Error = Copy.Start(FSource, FPlan.Destination, CantRead)) {
        Copy.Abandon();
        return Fail(CantRead ? JobCopyRead : ErrWriteBufOpen, std::string(), Error);
    }
    FContainer->StreamRest();
    std::vector<TChangedRange> Ranges;
    TFileStamp Before;
    if (TError E = ScanChanges(R, true, Ranges, Before)) {
        Copy.Abandon();
        return E;
    }
    bool Copying = false, SourceShort = false;
    if (const int Error = Copy.Finish(Ranges, Copying, SourceShort); Error != 0 || Copying)
        return Fail(Copying ? JobCopy : ErrWriteBufFlush, std::string(), SourceShort ? 0 : Error);
    for (const TChangedRange &C : Ranges)
        R.BytesChanged += static_cast<int64_t>(C.New.size());
    R.Ranges = Ranges.size();
    return TError{};
}

namespace {

// Recover's error Code for the error Cause of the journal layer.
void FailRecover(TRecoverResult &R, int32_t Code, const TError &Cause)
{
    R.Cause = Cause;
    R.Error = FailedFor(Code, Cause);
}

} // namespace

TRecoverResult Recover(const std::string &Source, bool Undo, IJobHost &Host)
{
    TRecoverResult R;
    const TJournalPlace Place = JournalPlaceOf(Source);
    R.Journal = Place.Journal;
    TChangeLock Lock;
    TError Error;
    switch (Lock.Take(Place.Real, Error)) {
    case TChangeLock::TResult::Held: R.Error = Fail(JobBusy, Source); return R;
    case TChangeLock::TResult::Failed:
        if (FoundJournal(Place).empty())
            R.Error = Fail(RecoverNone);
        else
            FailRecover(R, JobFile, Error);
        return R;
    case TChangeLock::TResult::Taken: break;
    }
    RemoveLeftover(Place, Source, Host);
    const std::string Journal = FoundJournal(Place);
    if (Journal.empty()) {
        R.Error = Fail(RecoverNone);
        return R;
    }
    R.Journal = Journal;
    TJournal J;
    TJournalFault Fault = TJournalFault::None;
    std::string Bytes;
    Error = ReadJournal(Journal, J, &Fault, &Bytes);
    if (Fault != TJournalFault::None) {
        // What a damaged journal still holds tells whether anything of the
        // change was applied. Where nothing was, it can go (with Undo);
        // otherwise neither completing nor undoing can be done from it.
        R.Fault = static_cast<int>(Fault);
        if (Fault == TJournalFault::NotAJournal || Fault == TJournalFault::Version) {
            R.Error = Fail(RecoverDamaged);
            return R;
        }
        TJournal Part;
        bool HeadRead = false;
        DecodeJournalPart(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size(), Part, HeadRead);
        TFileInfo Info;
        TError Why = InfoOf(Lock.Fd(), Source, Info);
        if (!Why && HeadRead && Info.Stamp.Size != Part.SourceSize) {
            Why = TError{SourceSizeDiffers, 0, Source};
            R.Check.Size = Info.Stamp.Size;
            R.Check.JournalSize = Part.SourceSize;
        }
        bool Unapplied = false;
        int64_t At = -1;
        if (!Why)
            Why = CheckUnapplied(Lock.Fd(), Source, Part, Unapplied, At);
        if (!Why && !Unapplied) {
            Why = TError{SourceNotOld, 0, Source};
            R.Check.At = At;
        }
        if (Why) {
            FailRecover(R, RecoverDamaged, Why);
            return R;
        }
        R.HeldRanges = Part.Ranges.size();
        if (!Undo) {
            R.Error = Fail(RecoverDamaged);
            return R;
        }
        bool Removed = false;
        Error = RemoveJournal(Journal, &Removed);
        if (!Removed) {
            FailRecover(R, JobFile, Error);
            return R;
        }
        R.RemoveWarning = Error;
        R.RemovedDamaged = true;
        return R;
    }
    if (!Error)
        Error = CheckSourceAgainst(Lock.Fd(), Source, Journal, J, R.Check);
    if (Error) {
        R.ChangedSince = Error.Code == SourceSizeDiffers || Error.Code == SourceByteDiffers;
        FailRecover(R, RecoverRefused, Error);
        return R;
    }
    bool Removed = false;
    Host.ChangeWriteBegins();
    {
        TSignalsHeld Held;
        Error = ApplyJournal(Lock.Fd(), Source, J, Undo, &R.Written, [&Host](long N) { Host.AfterChangeWrite(N); });
        if (!Error)
            Error = RemoveJournal(Journal, &Removed);
        Lock.Release();
    }
    R.Ranges = J.Ranges.size();
    if (Error && Removed) {
        R.RemoveWarning = Error;
        Error = TError{};
    }
    if (Error)
        FailRecover(R, JobIncomplete, Error);
    return R;
}
