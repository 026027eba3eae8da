#include "inplace/Journal.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Magic[8] = {'Q', 'D', 'L', 'F', 'Y', 'J', 'N', 'L'};
// magic, version, size, seconds, nanoseconds, range count
constexpr size_t HeadSize = 8 + 4 + 8 + 8 + 4 + 8;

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

// For the tests of interrupted changes: QUODLIFY_TEST_STOP_AFTER_WRITES=N
// stops the process (SIGSTOP) after its Nth positioned write, so that a
// test can kill it there. Stopping harms nothing: the journal is on the disk.
long StopAfterWrites()
{
    const char *V = std::getenv("QUODLIFY_TEST_STOP_AFTER_WRITES");
    return V ? std::strtol(V, nullptr, 10) : 0;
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

std::string EncodeJournal(const TJournal &J)
{
    std::string S(Magic, sizeof Magic);
    Put(S, JournalVersion, 4);
    Put(S, J.SourceSize, 8);
    Put(S, static_cast<uint64_t>(J.ModifiedSec), 8);
    Put(S, J.ModifiedNsec, 4);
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
    if (Size >= sizeof Magic && std::memcmp(Data, Magic, sizeof Magic) != 0)
        return TJournalFault::NotAJournal;
    if (Size < HeadSize + 4)
        return TJournalFault::Truncated;
    if (Get(Data + 8, 4) != JournalVersion)
        return TJournalFault::Version;
    TJournal Out;
    Out.SourceSize = Get(Data + 12, 8);
    Out.ModifiedSec = static_cast<int64_t>(Get(Data + 20, 8));
    Out.ModifiedNsec = static_cast<uint32_t>(Get(Data + 28, 4));
    const uint64_t Count = Get(Data + 32, 8);
    const size_t End = Size - 4; // the checksum
    size_t At = HeadSize;
    uint64_t Previous = 0;
    bool Ranges = Out.ModifiedNsec < 1000000000u && Out.SourceSize <= uint64_t{INT64_MAX};
    for (uint64_t I = 0; I < Count; ++I) {
        if (End - At < 12)
            return TJournalFault::Truncated;
        const uint64_t Offset = Get(Data + At, 8);
        const uint64_t Length = Get(Data + At + 8, 4);
        At += 12;
        if ((End - At) / 2 < Length)
            return TJournalFault::Truncated;
        if (Length == 0 || Offset < Previous || Offset > Out.SourceSize || Out.SourceSize - Offset < Length)
            Ranges = false;
        if (Ranges) {
            const char *P = reinterpret_cast<const char *>(Data + At);
            Out.Ranges.push_back(TChangedRange{static_cast<int64_t>(Offset), std::string(P, Length),
                                               std::string(P + Length, Length)});
            Previous = Offset + Length;
        }
        At += 2 * Length;
    }
    if (At != End)
        return At < End ? TJournalFault::Checksum : TJournalFault::Truncated;
    if (Crc32(Data, End) != Get(Data + End, 4))
        return TJournalFault::Checksum;
    if (!Ranges)
        return TJournalFault::Ranges;
    J = std::move(Out);
    return TJournalFault::None;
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
    Stamp.Size = static_cast<uint64_t>(St.st_size);
    Stamp.Sec = St.st_mtim.tv_sec;
    Stamp.Nsec = static_cast<uint32_t>(St.st_mtim.tv_nsec);
    return std::string();
}

std::string WriteJournal(const std::string &Path, const TJournal &J)
{
    const std::string Bytes = EncodeJournal(J);
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (Fd < 0)
        return SysText("can't create the journal", Path);
    std::string Error;
    if (!WriteAll(Fd, Bytes.data(), Bytes.size(), -1))
        Error = SysText("can't write the journal", Path);
    else if (::fsync(Fd) != 0)
        Error = SysText("can't flush the journal", Path);
    if (::close(Fd) != 0 && Error.empty())
        Error = SysText("can't write the journal", Path);
    if (Error.empty())
        Error = SyncFolder(Path);
    if (!Error.empty())
        ::unlink(Path.c_str()); // nothing was applied: the source is untouched
    return Error;
}

std::string ReadJournal(const std::string &Path, TJournal &J)
{
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return SysText("can't open the journal", Path);
    std::string Bytes;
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
        Bytes.append(Block, static_cast<size_t>(N));
    }
    ::close(Fd);
    const TJournalFault Fault = DecodeJournal(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size(), J);
    if (Fault != TJournalFault::None)
        return "the journal " + Path + " is damaged (" + JournalFaultText(Fault) + ")";
    return std::string();
}

std::string CheckSourceAgainst(const std::string &Source, const std::string &Path, const TJournal &J)
{
    const std::string Changed = Source + " was changed since its journal was written";
    TFileStamp Src, Jnl;
    std::string Error = StampOf(Source, Src);
    if (Error.empty())
        Error = StampOf(Path, Jnl);
    if (!Error.empty())
        return Error;
    if (Src.Size != J.SourceSize)
        return Changed + " (its size differs: " + std::to_string(Src.Size) + " bytes, the journal's " +
               std::to_string(J.SourceSize) + ")";
    const bool SameTime = Src.Sec == J.ModifiedSec && Src.Nsec == J.ModifiedNsec;
    const bool AfterJournal = Src.Sec > Jnl.Sec || (Src.Sec == Jnl.Sec && Src.Nsec >= Jnl.Nsec);
    if (!SameTime && !AfterJournal)
        return Changed + " (its modification time differs)";
    const int Fd = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return SysText("can't open", Source);
    std::string Bytes;
    for (const TChangedRange &R : J.Ranges) {
        Bytes.resize(R.New.size());
        if (!ReadAll(Fd, Bytes.data(), Bytes.size(), R.Offset)) {
            Error = SysText("can't read", Source);
            break;
        }
        for (size_t I = 0; I < Bytes.size() && Error.empty(); ++I)
            if (Bytes[I] != R.Old[I] && Bytes[I] != R.New[I])
                Error = Changed + " (byte " + std::to_string(R.Offset + static_cast<int64_t>(I)) +
                        " is neither its old nor its new value)";
        if (!Error.empty())
            break;
    }
    ::close(Fd);
    return Error;
}

std::string ApplyJournal(const std::string &Source, const TJournal &J, bool Undo, int64_t *Count)
{
    static const long StopAfter = StopAfterWrites();
    const int Fd = ::open(Source.c_str(), O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        return SysText("can't open for writing", Source);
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
        if (++Writes == StopAfter)
            std::raise(SIGSTOP);
    }
    if (Error.empty() && ::fsync(Fd) != 0)
        Error = SysText("can't flush", Source);
    if (::close(Fd) != 0 && Error.empty())
        Error = SysText("can't write", Source);
    if (Count)
        *Count = Written;
    return Error;
}

std::string CheckWritable(const std::string &Source)
{
    const int Fd = ::open(Source.c_str(), O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        return SysText("can't open for writing", Source);
    ::close(Fd);
    return std::string();
}

std::string RemoveJournal(const std::string &Path)
{
    if (::unlink(Path.c_str()) != 0)
        return SysText("can't remove the journal", Path);
    return SyncFolder(Path);
}
