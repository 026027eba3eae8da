#include "inplace/Journal.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Magic[8] = {'Q', 'D', 'L', 'F', 'Y', 'J', 'N', 'L'};
// magic, version, size, seconds, nanoseconds, range count; version 2 also
// the device and the inode
constexpr size_t HeadSize1 = 8 + 4 + 8 + 8 + 4 + 8;
constexpr size_t HeadSize2 = HeadSize1 + 8 + 8;

size_t HeadSizeOf(uint32_t Version) { return Version == 1 ? HeadSize1 : HeadSize2; }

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

void Put(std::string &S, uint64_t V, int Bytes)
{
    for (int I = 0; I < Bytes; ++I)
        S.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
}

uint64_t Get(const uint8_t *P, int Bytes)
{
    uint64_t V = 0;
    for (int I = Bytes - 1; I >= 0; --I)
        V = (V << 8) | P[I];
    return V;
}

std::string SysText(const std::string &What, const std::string &Name)
{
    const int E = errno;
    return What + " " + Name + ": " + std::strerror(E);
}

std::string FolderOf(const std::string &Path)
{
    const size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
        return ".";
    if (Slash == 0)
        return "/";
    return Path.substr(0, Slash);
}

std::string SyncFolder(const std::string &Path)
{
    const std::string Folder = FolderOf(Path);
    const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        return SysText("can't open the folder", Folder);
    const bool Ok = ::fsync(Fd) == 0 || errno == EINVAL; // some file systems can't sync folders
    std::string Error = Ok ? std::string() : SysText("can't flush the folder", Folder);
    ::close(Fd);
    return Error;
}

bool WriteAll(int Fd, const char *Data, size_t Size, int64_t At)
{
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t N = At >= 0 ? ::pwrite(Fd, Data + Done, Size - Done, static_cast<off_t>(At + Done))
                                  : ::write(Fd, Data + Done, Size - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            if (N == 0)
                errno = ENOSPC;
            return false;
        }
        Done += static_cast<size_t>(N);
    }
    return true;
}

bool ReadAll(int Fd, char *Data, size_t Size, int64_t At)
{
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t N = ::pread(Fd, Data + Done, Size - Done, static_cast<off_t>(At + Done));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            if (N == 0)
                errno = EIO;
            return false;
        }
        Done += static_cast<size_t>(N);
    }
    return true;
}

// Reads a journal's head; At is left after it.
TJournalFault DecodeHead(const uint8_t *Data, size_t Size, TJournal &Out, uint64_t &Count, size_t &At)
{
    if (Size >= sizeof Magic && std::memcmp(Data, Magic, sizeof Magic) != 0)
        return TJournalFault::NotAJournal;
    if (Size < 12)
        return TJournalFault::Truncated;
    Out.Version = static_cast<uint32_t>(Get(Data + 8, 4));
    if (Out.Version != 1 && Out.Version != JournalVersion)
        return TJournalFault::Version;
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
    Count = Get(Data + At - 8, 8);
    return TJournalFault::None;
}

// Reads Count ranges from At up to End into Out.Ranges while they can be
// applied (the rest are passed over). Returns false when one does not fit
// before End; Fine tells whether every range read can be applied.
bool DecodeRanges(const uint8_t *Data, size_t End, uint64_t Count, TJournal &Out, size_t &At, bool &Fine)
{
    uint64_t Previous = 0;
    Fine = Out.ModifiedNsec < 1000000000u && Out.SourceSize <= uint64_t{INT64_MAX};
    for (uint64_t I = 0; I < Count; ++I) {
        if (End - At < 12)
            return false;
        const uint64_t Offset = Get(Data + At, 8);
        const uint64_t Length = Get(Data + At + 8, 4);
        if ((End - At - 12) / 2 < Length)
            return false;
        At += 12;
        if (Length == 0 || Offset < Previous || Offset > Out.SourceSize || Out.SourceSize - Offset < Length)
            Fine = false;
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

void FillInfo(const struct stat &St, TFileInfo &Info)
{
    Info.Stamp.Size = static_cast<uint64_t>(St.st_size);
    Info.Stamp.Sec = St.st_mtim.tv_sec;
    Info.Stamp.Nsec = static_cast<uint32_t>(St.st_mtim.tv_nsec);
    Info.Device = static_cast<uint64_t>(St.st_dev);
    Info.Inode = static_cast<uint64_t>(St.st_ino);
    Info.Links = static_cast<uint64_t>(St.st_nlink);
}

struct flock WholeFile(short Type)
{
    struct flock L {};
    L.l_type = Type;
    L.l_whence = SEEK_SET;
    L.l_start = 0;
    L.l_len = 0; // to the end, however long the file grows
    return L;
}

} // namespace

uint32_t Crc32(const uint8_t *Data, size_t Size, uint32_t Crc)
{
    static const std::array<uint32_t, 256> Table = MakeCrcTable();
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
    char *Resolved = ::realpath(Source.c_str(), nullptr);
    P.Real = Resolved ? std::string(Resolved) : Source;
    std::free(Resolved);
    P.Journal = JournalPath(P.Real);
    P.Temporary = TemporaryJournalPath(P.Real);
    char *Folder = ::realpath(FolderOf(Source).c_str(), nullptr);
    const size_t Slash = Source.find_last_of('/');
    const std::string Base = Slash == std::string::npos ? Source : Source.substr(Slash + 1);
    // The given name with its folder resolved: where version 1 wrote the
    // journal. Another path than the real one only through a symbolic link.
    const std::string Given = Folder ? std::string(Folder) + (std::strcmp(Folder, "/") == 0 ? "" : "/") + Base : Source;
    std::free(Folder);
    if (Given != P.Real && JournalPath(Source) != P.Journal)
        P.Given = JournalPath(Source);
    return P;
}

std::string FoundJournal(const TJournalPlace &Place)
{
    if (FileExists(Place.Journal))
        return Place.Journal;
    if (!Place.Given.empty() && FileExists(Place.Given))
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
    J = TJournal{};
    TJournal Out;
    uint64_t Count = 0;
    size_t At = 0;
    TJournalFault Fault = DecodeHead(Data, Size, Out, Count, At);
    if (Fault != TJournalFault::None)
        return Fault;
    if (Size < At + 4)
        return TJournalFault::Truncated;
    const size_t End = Size - 4; // the checksum
    bool Fine = true;
    if (!DecodeRanges(Data, End, Count, Out, At, Fine))
        return TJournalFault::Truncated;
    if (At != End)
        return TJournalFault::Checksum;
    if (Crc32(Data, End) != Get(Data + End, 4))
        return TJournalFault::Checksum;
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
        if (!DecodeRanges(Data, Size, 1, J, At, Fine) || !Fine ||
            (Before > 0 && J.Ranges[Before].Offset <
                               J.Ranges[Before - 1].Offset + static_cast<int64_t>(J.Ranges[Before - 1].New.size()))) {
            J.Ranges.resize(Before);
            return;
        }
    }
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
    return "unknown fault";
}

bool FileExists(const std::string &Name)
{
    struct stat St;
    return ::lstat(Name.c_str(), &St) == 0;
}

std::string StampOf(const std::string &Name, TFileStamp &Stamp)
{
    struct stat St;
    if (::stat(Name.c_str(), &St) != 0)
        return SysText("can't look at", Name);
    TFileInfo Info;
    FillInfo(St, Info);
    Stamp = Info.Stamp;
    return std::string();
}

std::string InfoOf(int Fd, const std::string &Name, TFileInfo &Info)
{
    struct stat St;
    if (::fstat(Fd, &St) != 0)
        return SysText("can't look at", Name);
    FillInfo(St, Info);
    return std::string();
}

std::string InfoOf(const std::string &Name, TFileInfo &Info)
{
    struct stat St;
    if (::stat(Name.c_str(), &St) != 0)
        return SysText("can't look at", Name);
    FillInfo(St, Info);
    return std::string();
}

TChangeLock::~TChangeLock() { Release(); }

void TChangeLock::Release()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

TChangeLock::TResult TChangeLock::Take(const std::string &Name, std::string &Error)
{
    Error.clear();
    FFd = ::open(Name.c_str(), O_RDWR | O_CLOEXEC);
    if (FFd < 0) {
        Error = SysText("can't open for writing", Name);
        return TResult::Failed;
    }
    struct flock L = WholeFile(F_WRLCK);
    if (::fcntl(FFd, F_OFD_SETLK, &L) == 0)
        return TResult::Taken;
    const bool Held = errno == EAGAIN || errno == EACCES;
    if (!Held)
        Error = SysText("can't lock", Name);
    ::close(FFd);
    FFd = -1;
    return Held ? TResult::Held : TResult::Failed;
}

bool ChangeLockHeld(const std::string &Name)
{
    const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return false;
    struct flock L = WholeFile(F_WRLCK);
    const bool Held = ::fcntl(Fd, F_OFD_GETLK, &L) == 0 && L.l_type != F_UNLCK;
    ::close(Fd);
    return Held;
}

std::string WriteJournal(const TJournalPlace &Place, const TJournal &J)
{
    const std::string Bytes = EncodeJournal(J);
    const std::string &Path = Place.Temporary;
    // Only its owner reads it: it holds bytes of the source.
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd < 0)
        return SysText("can't create the journal", Path);
    std::string Error;
    if (!WriteAll(Fd, Bytes.data(), Bytes.size(), -1))
        Error = SysText("can't write the journal", Path);
    else if (::fsync(Fd) != 0)
        Error = SysText("can't flush the journal", Path);
    if (::close(Fd) != 0 && Error.empty())
        Error = SysText("can't write the journal", Path);
    if (Error.empty() && ::rename(Path.c_str(), Place.Journal.c_str()) != 0)
        Error = SysText("can't rename the journal to", Place.Journal);
    if (!Error.empty()) {
        ::unlink(Path.c_str()); // nothing was applied: the source is untouched
        return Error;
    }
    Error = SyncFolder(Place.Journal);
    if (!Error.empty())
        ::unlink(Place.Journal.c_str());
    return Error;
}

std::string ReadJournal(const std::string &Path, TJournal &J, TJournalFault *Fault, std::string *Bytes)
{
    if (Fault)
        *Fault = TJournalFault::None;
    J = TJournal{};
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return SysText("can't open the journal", Path);
    std::string Read;
    char Block[65536];
    for (;;) {
        const ssize_t N = ::read(Fd, Block, sizeof Block);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0) {
            const std::string Error = SysText("can't read the journal", Path);
            ::close(Fd);
            return Error;
        }
        if (N == 0)
            break;
        Read.append(Block, static_cast<size_t>(N));
    }
    ::close(Fd);
    const TJournalFault Found = DecodeJournal(reinterpret_cast<const uint8_t *>(Read.data()), Read.size(), J);
    if (Fault)
        *Fault = Found;
    if (Bytes)
        *Bytes = std::move(Read);
    if (Found != TJournalFault::None)
        return "the journal " + Path + " is damaged (" + JournalFaultText(Found) + ")";
    return std::string();
}

std::string CheckSourceAgainst(int Fd, const std::string &Source, const std::string &Path, const TJournal &J,
                               std::string &Warning)
{
    Warning.clear();
    const std::string Changed = Source + " was changed since its journal was written";
    TFileInfo Src;
    TFileStamp Jnl;
    std::string Error = InfoOf(Fd, Source, Src);
    if (Error.empty())
        Error = StampOf(Path, Jnl);
    if (!Error.empty())
        return Error;
    if (Src.Stamp.Size != J.SourceSize)
        return Changed + " (its size differs: " + std::to_string(Src.Stamp.Size) + " bytes, the journal's " +
               std::to_string(J.SourceSize) + ")";
    std::string Bytes;
    for (const TChangedRange &R : J.Ranges) {
        Bytes.resize(R.New.size());
        if (!ReadAll(Fd, Bytes.data(), Bytes.size(), R.Offset))
            return SysText("can't read", Source);
        for (size_t I = 0; I < Bytes.size(); ++I)
            if (Bytes[I] != R.Old[I] && Bytes[I] != R.New[I])
                return Changed + " (byte " + std::to_string(R.Offset + static_cast<int64_t>(I)) +
                       " is neither its old nor its new value)";
    }
    // The content decides; times and identities only explain. The
    // interrupted change itself sets a time later than the journal's.
    const bool SameTime = Src.Stamp.Sec == J.ModifiedSec && Src.Stamp.Nsec == J.ModifiedNsec;
    const bool AfterJournal = Src.Stamp.Sec > Jnl.Sec || (Src.Stamp.Sec == Jnl.Sec && Src.Stamp.Nsec >= Jnl.Nsec);
    const bool Copy = J.Version >= 2 && (Src.Device != J.Device || Src.Inode != J.Inode);
    if (Copy)
        Warning = Source + " is not the file its journal was written for (another device or inode: a copy?)";
    else if (!SameTime && !AfterJournal)
        Warning = Source + "'s modification time is earlier than its journal's (whole-second times, a clock set "
                           "back, or a copy)";
    if (!Warning.empty())
        Warning += "; its size and every recorded byte fit the journal";
    return std::string();
}

std::string CheckUnapplied(int Fd, const std::string &Source, const TJournal &J, bool &Unapplied, int64_t &At)
{
    Unapplied = true;
    At = -1;
    std::string Bytes;
    for (const TChangedRange &R : J.Ranges) {
        Bytes.resize(R.Old.size());
        if (!ReadAll(Fd, Bytes.data(), Bytes.size(), R.Offset))
            return SysText("can't read", Source);
        for (size_t I = 0; I < Bytes.size(); ++I)
            if (Bytes[I] != R.Old[I]) {
                Unapplied = false;
                At = R.Offset + static_cast<int64_t>(I);
                return std::string();
            }
    }
    return std::string();
}

std::string ApplyJournal(int Fd, const std::string &Source, const TJournal &J, bool Undo, int64_t *Count,
                         const std::function<void(long)> &AfterWrite)
{
    std::string Error;
    long Writes = 0;
    int64_t Written = 0;
    for (const TChangedRange &R : J.Ranges) {
        const std::string &Bytes = Undo ? R.Old : R.New;
        if (!WriteAll(Fd, Bytes.data(), Bytes.size(), R.Offset)) {
            Error = SysText("can't write", Source);
            break;
        }
        Written += static_cast<int64_t>(Bytes.size());
        ++Writes;
        if (AfterWrite)
            AfterWrite(Writes);
    }
    if (Error.empty() && ::fsync(Fd) != 0)
        Error = SysText("can't flush", Source);
    if (Count)
        *Count = Written;
    return Error;
}

std::string RemoveJournal(const std::string &Path, bool *Removed)
{
    const bool Gone = ::unlink(Path.c_str()) == 0;
    if (Removed)
        *Removed = Gone;
    if (!Gone)
        return SysText("can't remove the journal", Path);
    return SyncFolder(Path);
}
