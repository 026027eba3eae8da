/*
 * Builds, reads and checks the little-endian journal of an in-place change, and applies or undoes
 * it on the source. EncodeJournal writes a TJournal as bytes. DecodeJournal reads them back
 * strictly, and DecodeJournalPart salvages what it can; both share DecodeHead and DecodeRanges.
 * WriteJournal and ReadJournal move those bytes through the platform calls, flushing the file and
 * then its folder. CheckSourceAgainst, CheckUnapplied and ApplyJournal work on a source already
 * open as a descriptor, such as TChangeLock's. Failures come back as TError values built by
 * Failed, holding the code, the system's error and the name concerned.
 */
#include "inplace/Journal.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "io/Platform.h"

namespace {

constexpr char Magic[8] = {'Q', 'D', 'L', 'F', 'Y', 'J', 'N', 'L'};
// magic, version, size, seconds, nanoseconds, range count; version 2 also
// the device and the inode
constexpr size_t HeadSize1 = 8 + 4 + 8 + 8 + 4 + 8;
// Version 1's head is 40 bytes and version 2's is 56; in both, the range count is the head's last
// 8 bytes, which DecodeHead reads at At - 8.
constexpr size_t HeadSize2 = HeadSize1 + 8 + 8;

size_t HeadSizeOf(uint32_t Version) { return Version == 1 ? HeadSize1 : HeadSize2; }

// One entry per byte value, each made by eight shift-and-xor steps of the reflected CRC-32, so
// Crc32 can then handle a whole byte per lookup.
std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> T{};
    for (uint32_t I = 0; I < 256; ++I) {
        uint32_t C = I;
        for (int K = 0; K < 8; ++K)
            C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
        T[I] = C;
    }
    return T;
}

// Appends V's lowest Bytes bytes, least significant first: V 0x0201 with Bytes 2 appends 01 then
// 02.
void Put(std::string &S, uint64_t V, int Bytes)
{
    for (int I = 0; I < Bytes; ++I)
        S.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
}

// Walks from the last byte down, so the bytes 01 02 give 0x0201, the inverse of Put.
uint64_t Get(const uint8_t *P, int Bytes)
{
    uint64_t V = 0;
    for (int I = Bytes - 1; I >= 0; --I)
        V = (V << 8) | P[I];
    return V;
}

TError Failed(int32_t Code, int System, const std::string &Name) { return TError{Code, System, Name}; }

// "a/b" gives "a", a bare "b" gives "." and "/b" gives "/", so the result is always a folder that
// can be opened.
std::string FolderOf(const std::string &Path)
{
    const size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
        return ".";
    if (Slash == 0)
        return "/";
    return Path.substr(0, Slash);
}

// Flushes the folder that holds Path.
TError SyncFolderOf(const std::string &Path)
{
    const std::string Folder = FolderOf(Path);
    int Fd = -1;
    if (const int Error = OpenFolder(Folder, Fd))
        return Failed(JournalCantOpenFolder, Error, Folder);
    const int Error = SyncFolder(Fd);
    CloseFile(Fd);
    return Error ? Failed(JournalCantFlushFolder, Error, Folder) : TError{};
}

// Reads all Size bytes at At: 0, or the system's error (EIO where the file
// ends before).
int ReadAll(int Fd, char *Data, size_t Size, int64_t At)
{
    size_t Got = 0;
    const int Error = ReadAt(Fd, At, Data, Size, Got);
    // A read that succeeds but stops short counts as a failure, because a range that runs past the
    // file's end can't be compared.
    return Error ? Error : Got < Size ? EIO : 0;
}

// Reads a journal's head; At is left after it.
TJournalFault DecodeHead(const uint8_t *Data, size_t Size, TJournal &Out, uint64_t &Count, size_t &At)
{
    // The magic is compared only once 8 bytes are there; a shorter buffer goes on to the size
    // checks and is reported as Truncated.
    if (Size >= sizeof Magic && std::memcmp(Data, Magic, sizeof Magic) != 0)
        return TJournalFault::NotAJournal;
    if (Size < 12)
        return TJournalFault::Truncated;
    Out.Version = static_cast<uint32_t>(Get(Data + 8, 4));
    if (Out.Version != 1 && Out.Version != JournalVersion)
        return TJournalFault::Version;
    // The version decides the head's length, so every later offset, the range count's included,
    // depends on it.
    At = HeadSizeOf(Out.Version);
    if (Size < At)
        return TJournalFault::Truncated;
    Out.SourceSize = Get(Data + 12, 8);
    Out.ModifiedSec = static_cast<int64_t>(Get(Data + 20, 8));
    Out.ModifiedNsec = static_cast<uint32_t>(Get(Data + 28, 4));
    if (Out.Version >= 2) {
        Out.Device = Get(Data + 32, 8);
        Out.Inode = Get(Data + 40, 8);
    }
    // 32 for version 1 and 48 for version 2, since the count is the head's last field.
    Count = Get(Data + At - 8, 8);
    return TJournalFault::None;
}

// Reads Count ranges from At up to End into Out.Ranges while they can be
// applied (the rest are passed over). Returns false when one does not fit
// before End; Fine tells whether every range read can be applied.
bool DecodeRanges(const uint8_t *Data, size_t End, uint64_t Count, TJournal &Out, size_t &At, bool &Fine)
{
    uint64_t Previous = 0;
    // The nanoseconds must fall below one second, and the size must fit the signed offsets that
    // TChangedRange holds.
    Fine = Out.ModifiedNsec < 1000000000u && Out.SourceSize <= uint64_t{INT64_MAX};
    for (uint64_t I = 0; I < Count; ++I) {
        // The subtractions can't wrap, because At never passes End: each step checks the room left
        // before advancing.
        if (End - At < 12)
            return false;
        const uint64_t Offset = Get(Data + At, 8);
        const uint64_t Length = Get(Data + At + 8, 4);
        // Halving the room avoids overflowing 12 + 2 * Length; for example, with 20 bytes left, 8
        // remain after the fixed part, so a length of 4 fits and a length of 5 returns false.
        if ((End - At - 12) / 2 < Length)
            return false;
        At += 12;
        // The range must not be empty, must start at or after the previous range's end (no
        // overlap, ascending order) and must lie within the recorded size.
        if (Length == 0 || Offset < Previous || Offset > Out.SourceSize || Out.SourceSize - Offset < Length)
            Fine = false;
        // Once one range is unfit, later ranges are still stepped over without being kept, so At
        // reaches the checksum and the size and checksum checks still run.
        if (Fine) {
            const char *P = reinterpret_cast<const char *>(Data + At);
            Out.Ranges.push_back(
                TChangedRange{static_cast<int64_t>(Offset), std::string(P, Length), std::string(P + Length, Length)});
            Previous = Offset + Length;
        }
        At += 2 * Length;
    }
    return true;
}

TFileInfo InfoFrom(const TFileStatus &Status)
{
    TFileInfo Info;
    Info.Stamp.Size = static_cast<uint64_t>(Status.Size);
    Info.Stamp.Sec = Status.ModifiedSec;
    Info.Stamp.Nsec = Status.ModifiedNsec;
    Info.Device = Status.Device;
    Info.Inode = Status.Inode;
    Info.Links = Status.Links;
    return Info;
}

} // namespace

uint32_t Crc32(const uint8_t *Data, size_t Size, uint32_t Crc)
{
    static const std::array<uint32_t, 256> Table = MakeCrcTable();
    // Inverting on entry and on exit lets a call continue from an earlier result: passing Crc32 of
    // A as Crc when hashing B gives the CRC of A followed by B.
    Crc = ~Crc;
    for (size_t I = 0; I < Size; ++I)
        Crc = Table[(Crc ^ Data[I]) & 0xFF] ^ (Crc >> 8);
    return ~Crc;
}

std::string JournalPath(const std::string &Source) { return Source + ".quodlify-journal"; }

std::string TemporaryJournalPath(const std::string &Source) { return JournalPath(Source) + ".new"; }

TJournalPlace JournalPlaceOf(const std::string &Source)
{
    TJournalPlace P;
    // When the path can't be resolved, the given name itself stands for the real file.
    if (RealPath(Source, P.Real) != 0)
        P.Real = Source;
    P.Journal = JournalPath(P.Real);
    P.Temporary = TemporaryJournalPath(P.Real);
    std::string Folder;
    // Only the folder is resolved, so Given keeps the base name even when the name itself is a
    // symbolic link.
    const bool FolderFound = RealPath(FolderOf(Source), Folder) == 0;
    const size_t Slash = Source.find_last_of('/');
    const std::string Base = Slash == std::string::npos ? Source : Source.substr(Slash + 1);
    // The given name with its folder resolved: where version 1 wrote the
    // journal. Another path than the real one only through a symbolic link.
    const std::string Given = FolderFound ? Folder + (Folder == "/" ? "" : "/") + Base : Source;
    // For a link, the real path and the given path differ, so a version 1 journal may stand under
    // the given name.
    if (Given != P.Real && JournalPath(Source) != P.Journal)
        P.Given = JournalPath(Source);
    return P;
}

std::string FoundJournal(const TJournalPlace &Place)
{
    if (NameExists(Place.Journal))
        return Place.Journal;
    if (!Place.Given.empty() && NameExists(Place.Given))
        return Place.Given;
    return std::string();
}

std::string EncodeJournal(const TJournal &J)
{
    std::string S(Magic, sizeof Magic);
    Put(S, J.Version, 4);
    Put(S, J.SourceSize, 8);
    Put(S, static_cast<uint64_t>(J.ModifiedSec), 8);
    Put(S, J.ModifiedNsec, 4);
    if (J.Version >= 2) {
        Put(S, J.Device, 8);
        Put(S, J.Inode, 8);
    }
    Put(S, J.Ranges.size(), 8);
    for (const TChangedRange &R : J.Ranges) {
        Put(S, static_cast<uint64_t>(R.Offset), 8);
        Put(S, R.New.size(), 4);
        S += R.Old;
        S += R.New;
    }
    Put(S, Crc32(reinterpret_cast<const uint8_t *>(S.data()), S.size()), 4);
    return S;
}

TJournalFault DecodeJournal(const uint8_t *Data, size_t Size, TJournal &J)
{
    // J is cleared first and assigned only once every check has passed, so any fault leaves it
    // empty.
    J = TJournal{};
    TJournal Out;
    uint64_t Count = 0;
    size_t At = 0;
    TJournalFault Fault = DecodeHead(Data, Size, Out, Count, At);
    if (Fault != TJournalFault::None)
        return Fault;
    if (Size < At + 4)
        return TJournalFault::Truncated;
    // The last 4 bytes hold the checksum; the ranges must end exactly where the checksum begins.
    const size_t End = Size - 4; // the checksum
    bool Fine = true;
    if (!DecodeRanges(Data, End, Count, Out, At, Fine))
        return TJournalFault::Truncated;
    // Bytes left over between the last range and the checksum are reported as a checksum fault,
    // the same as a mismatch.
    if (At != End)
        return TJournalFault::Checksum;
    if (Crc32(Data, End) != Get(Data + End, 4))
        return TJournalFault::Checksum;
    // Unfit ranges are reported only after the checksum has matched, so the bytes are intact but
    // the ranges describe a change that can't be applied.
    if (!Fine)
        return TJournalFault::Ranges;
    J = std::move(Out);
    return TJournalFault::None;
}

void DecodeJournalPart(const uint8_t *Data, size_t Size, TJournal &J, bool &HeadRead)
{
    J = TJournal{};
    uint64_t Count = 0;
    size_t At = 0;
    // A head that fails in any way leaves nothing: no version, no size and no ranges.
    HeadRead = DecodeHead(Data, Size, J, Count, At) == TJournalFault::None;
    if (!HeadRead) {
        J = TJournal{};
        return;
    }
    // Whole ranges, one at a time, up to the first that doesn't fit or
    // can't be applied.
    for (uint64_t I = 0; I < Count; ++I) {
        bool Fine = true;
        const size_t Before = J.Ranges.size();
        // Each call decodes one range with its Previous starting from 0, so order and overlap
        // against the range before are checked here instead; the tail of ranges is read up to
        // Size, including the checksum bytes.
        if (!DecodeRanges(Data, Size, 1, J, At, Fine) || !Fine ||
            (Before > 0 && J.Ranges[Before].Offset <
                               J.Ranges[Before - 1].Offset + static_cast<int64_t>(J.Ranges[Before - 1].New.size()))) {
            J.Ranges.resize(Before);
            return;
        }
    }
}

TError StampOf(const std::string &Name, TFileStamp &Stamp)
{
    TFileStatus Status;
    if (const int Error = StatusOf(Name, Status))
        return Failed(JournalCantLook, Error, Name);
    Stamp = InfoFrom(Status).Stamp;
    return TError{};
}

TError InfoOf(int Fd, const std::string &Name, TFileInfo &Info)
{
    TFileStatus Status;
    if (const int Error = StatusOf(Fd, Status))
        return Failed(JournalCantLook, Error, Name);
    Info = InfoFrom(Status);
    return TError{};
}

TError InfoOf(const std::string &Name, TFileInfo &Info)
{
    TFileStatus Status;
    if (const int Error = StatusOf(Name, Status))
        return Failed(JournalCantLook, Error, Name);
    Info = InfoFrom(Status);
    return TError{};
}

TChangeLock::~TChangeLock() { Release(); }

void TChangeLock::Release()
{
    if (FFd >= 0)
        CloseFile(FFd);
    FFd = -1;
}

TChangeLock::TResult TChangeLock::Take(const std::string &Name, TError &Error)
{
    Error = TError{};
    // FFd is reset on failure so that Release and the destructor don't close a descriptor that
    // doesn't exist.
    if (const int E = OpenForChange(Name, FFd)) {
        FFd = -1;
        Error = Failed(JournalCantOpenSource, E, Name);
        return TResult::Failed;
    }
    bool Taken = false;
    const int E = LockFile(FFd, Taken);
    // Only a taken lock keeps the file open; the lock lasts as long as FFd stays open.
    if (Taken)
        return TResult::Taken;
    if (E != 0)
        Error = Failed(JournalCantLock, E, Name);
    CloseFile(FFd);
    FFd = -1;
    // No error with no lock means another open file holds it: Held, with the file closed again.
    return E == 0 ? TResult::Held : TResult::Failed;
}

bool ChangeLockHeld(const std::string &Name) { return FileLocked(Name); }

TError WriteJournal(const TJournalPlace &Place, const TJournal &J)
{
    const std::string Bytes = EncodeJournal(J);
    const std::string &Path = Place.Temporary;
    // Only its owner reads it: it holds bytes of the source.
    int Fd = -1;
    if (const int E = CreateNew(Path, Fd))
        return Failed(JournalCantCreate, E, Path);
    TError Error;
    size_t Done = 0;
    if (const int E = WriteSequential(Fd, Bytes.data(), Bytes.size(), Done))
        Error = Failed(JournalCantWrite, E, Path);
    else if (const int E = SyncFile(Fd))
        Error = Failed(JournalCantFlush, E, Path);
    // A close error is recorded only when nothing failed before it, so the first failure is the
    // one reported.
    if (const int E = CloseFile(Fd); E != 0 && !Error)
        Error = Failed(JournalCantWrite, E, Path);
    if (!Error)
        if (const int E = RenameFile(Path, Place.Journal))
            Error = Failed(JournalCantRename, E, Place.Journal);
    // Before the rename succeeds, only the temporary name exists, so removing it is enough.
    if (Error) {
        RemoveFile(Path); // nothing was applied: the source is untouched
        return Error;
    }
    // Until the folder is flushed, the rename may not survive a crash; on failure the journal
    // under its own name is removed too.
    Error = SyncFolderOf(Place.Journal);
    if (Error)
        RemoveFile(Place.Journal);
    return Error;
}

TError ReadJournal(const std::string &Path, TJournal &J, TJournalFault *Fault, std::string *Bytes)
{
    if (Fault)
        *Fault = TJournalFault::None;
    J = TJournal{};
    int Fd = -1;
    if (const int E = OpenForReading(Path, Fd))
        return Failed(JournalCantOpen, E, Path);
    std::string Read;
    char Block[65536];
    // The loop treats any short read as the end, so a file whose length is a multiple of 65536
    // ends with a read of 0 bytes.
    for (;;) {
        size_t Got = 0;
        if (const int E = ReadSequential(Fd, Block, sizeof Block, Got)) {
            CloseFile(Fd);
            return Failed(JournalCantRead, E, Path);
        }
        Read.append(Block, Got);
        if (Got < sizeof Block)
            break;
    }
    CloseFile(Fd);
    // The bytes are decoded even when the caller wants them raw, and they are returned even when
    // damaged, for DecodeJournalPart.
    const TJournalFault Found = DecodeJournal(reinterpret_cast<const uint8_t *>(Read.data()), Read.size(), J);
    if (Fault)
        *Fault = Found;
    if (Bytes)
        *Bytes = std::move(Read);
    if (Found != TJournalFault::None)
        return Failed(JournalDamaged, 0, Path);
    return TError{};
}

TError CheckSourceAgainst(int Fd, const std::string &Source, const std::string &Path, const TJournal &J,
                          TSourceCheck &Check)
{
    Check = TSourceCheck{};
    TFileInfo Src;
    TFileStamp Jnl;
    TError Error = InfoOf(Fd, Source, Src);
    if (!Error)
        Error = StampOf(Path, Jnl);
    if (Error)
        return Error;
    // A size that differs is rejected before any bytes are read, since the ranges were checked
    // only against the recorded size.
    if (Src.Stamp.Size != J.SourceSize) {
        Check.Size = Src.Stamp.Size;
        Check.JournalSize = J.SourceSize;
        return Failed(SourceSizeDiffers, 0, Source);
    }
    std::string Bytes;
    for (const TChangedRange &R : J.Ranges) {
        Bytes.resize(R.New.size());
        if (const int E = ReadAll(Fd, Bytes.data(), Bytes.size(), R.Offset))
            return Failed(SourceCantRead, E, Source);
        // A byte may hold either value, because an interrupted change can have written any prefix
        // of its ranges.
        for (size_t I = 0; I < Bytes.size(); ++I)
            if (Bytes[I] != R.Old[I] && Bytes[I] != R.New[I]) {
                Check.At = R.Offset + static_cast<int64_t>(I);
                return Failed(SourceByteDiffers, 0, Source);
            }
    }
    // The content decides; times and identities only explain. The
    // interrupted change itself sets a time later than the journal's.
    const bool SameTime = Src.Stamp.Sec == J.ModifiedSec && Src.Stamp.Nsec == J.ModifiedNsec;
    // Compares the source's time with the journal file's own time, not with the time the journal
    // records.
    const bool AfterJournal = Src.Stamp.Sec > Jnl.Sec || (Src.Stamp.Sec == Jnl.Sec && Src.Stamp.Nsec >= Jnl.Nsec);
    const bool Copy = J.Version >= 2 && (Src.Device != J.Device || Src.Inode != J.Inode);
    // A different identity outranks a time that is earlier; both are only doubts, and the check
    // still succeeds.
    if (Copy)
        Check.Doubt = TSourceDoubt::Copy;
    else if (!SameTime && !AfterJournal)
        Check.Doubt = TSourceDoubt::EarlierTime;
    return TError{};
}

TError CheckUnapplied(int Fd, const std::string &Source, const TJournal &J, bool &Unapplied, int64_t &At)
{
    // With no ranges the source counts as untouched, and At stays -1.
    Unapplied = true;
    At = -1;
    std::string Bytes;
    for (const TChangedRange &R : J.Ranges) {
        Bytes.resize(R.Old.size());
        if (const int E = ReadAll(Fd, Bytes.data(), Bytes.size(), R.Offset))
            return Failed(SourceCantRead, E, Source);
        for (size_t I = 0; I < Bytes.size(); ++I)
            if (Bytes[I] != R.Old[I]) {
                Unapplied = false;
                At = R.Offset + static_cast<int64_t>(I);
                return TError{};
            }
    }
    return TError{};
}

TError ApplyJournal(int Fd, const std::string &Source, const TJournal &J, bool Undo, int64_t *Count,
                    const std::function<void(long)> &AfterWrite)
{
    TError Error;
    long Writes = 0;
    int64_t Written = 0;
    for (const TChangedRange &R : J.Ranges) {
        const std::string &Bytes = Undo ? R.Old : R.New;
        // Stops at the first failed write; the ranges before it stay written, so the source may be
        // left partly changed.
        if (const int E = WriteAt(Fd, R.Offset, Bytes.data(), Bytes.size())) {
            Error = Failed(SourceCantWrite, E, Source);
            break;
        }
        Written += static_cast<int64_t>(Bytes.size());
        ++Writes;
        if (AfterWrite)
            AfterWrite(Writes);
    }
    // The flush is skipped after a failed write, and the write error is the one returned.
    if (!Error)
        if (const int E = SyncFile(Fd))
            Error = Failed(SourceCantFlush, E, Source);
    // Count is set even on failure, to the bytes written before the write that failed.
    if (Count)
        *Count = Written;
    return Error;
}

TError RemoveJournal(const std::string &Path, bool *Removed)
{
    const int E = RemoveFile(Path);
    if (Removed)
        *Removed = E == 0;
    if (E != 0)
        return Failed(JournalCantRemove, E, Path);
    // The folder is flushed only after a successful removal, so that the name's removal reaches
    // the disk.
    return SyncFolderOf(Path);
}
