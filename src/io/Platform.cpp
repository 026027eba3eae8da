/*
 * Implements the operating-system calls of Platform.h, each returning 0 or the errno value of its
 * failure. Most calls that a signal interrupts are repeated, and the read and write helpers loop
 * until the whole count has moved. Copies try copy_file_range, then sendfile on Linux, then a
 * buffered loop, each going on where the one before stopped. Whole-file locks use open file
 * description locks where F_OFD_SETLK exists, and flock elsewhere.
 */
#include "io/Platform.h"
#include "io/Signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>
#if !defined(F_OFD_SETLK)
#include <sys/file.h>
#endif

bool ProcessorHas(TProcessorFeature Feature)
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run among the static constructors
    switch (Feature) {
    case TProcessorFeature::Avx2: return __builtin_cpu_supports("avx2");
    case TProcessorFeature::Avx512Bw:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
#endif
    (void)Feature;
    // Other processors, and any feature without a case, report false.
    return false;
}

// The result of madvise is ignored: the advice only hints, and the memory is usable either way.
void AdviseLargePages(void *P, size_t Size)
{
#if defined(MADV_HUGEPAGE)
    ::madvise(P, Size, MADV_HUGEPAGE);
#else
    (void)P;
    (void)Size;
#endif
}

int OpenForReading(const std::string &Name, int &Fd)
{
    do
        Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    while (Fd < 0 && errno == EINTR);
    return Fd < 0 ? errno : 0;
}

int CreateOrEmpty(const std::string &Name, int &Fd)
{
    do
        Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (Fd < 0 && errno == EINTR);
    return Fd < 0 ? errno : 0;
}

int CloseFile(int Fd)
{
    // Not made again after EINTR: the descriptor is gone either way.
    return ::close(Fd) == 0 ? 0 : errno;
}

namespace {

void Fill(const struct stat &St, TFileStatus &Status)
{
    Status.Size = St.st_size;
    Status.Directory = S_ISDIR(St.st_mode);
    Status.Regular = S_ISREG(St.st_mode);
    Status.Device = St.st_dev;
    Status.Inode = St.st_ino;
    Status.Links = St.st_nlink;
    Status.ModifiedSec = St.st_mtim.tv_sec;
    Status.ModifiedNsec = static_cast<uint32_t>(St.st_mtim.tv_nsec);
}

} // namespace

int StatusOf(int Fd, TFileStatus &Status)
{
    struct stat St;
    if (::fstat(Fd, &St) != 0)
        return errno;
    Fill(St, Status);
    return 0;
}

int StatusOf(const std::string &Name, TFileStatus &Status)
{
    struct stat St;
    if (::stat(Name.c_str(), &St) != 0)
        return errno;
    Fill(St, Status);
    return 0;
}

namespace {

// Reads until Count bytes are there or the file ends: Read(To, Want, Done)
// is one read of at most Want bytes into To after Done bytes.
template <typename TRead> int ReadFully(void *Out, size_t Count, size_t &Got, TRead Read)
{
    Got = 0;
    while (Got < Count) {
        // Got is passed as Done, which lets a positioned read work out its offset from the bytes
        // already read.
        const ssize_t N = Read(static_cast<uint8_t *>(Out) + Got, Count - Got, Got);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            return errno;
        // A zero-byte read is end of file: 100 bytes asked of a 60-byte file give reads of 60 and
        // 0, Got 60 and the result 0.
        if (N == 0)
            break;
        Got += static_cast<size_t>(N);
    }
    return 0;
}

} // namespace

int ReadSequential(int Fd, void *Out, size_t Count, size_t &Got)
{
    return ReadFully(Out, Count, Got, [Fd](uint8_t *To, size_t Want, size_t) { return ::read(Fd, To, Want); });
}

int ReadAt(int Fd, int64_t At, void *Out, size_t Count, size_t &Got)
{
    return ReadFully(Out, Count, Got, [Fd, At](uint8_t *To, size_t Want, size_t Done) {
        // Each pread starts Done bytes past At: with At 1000 and 300 bytes read, the next asks at
        // 1300.
        return ::pread(Fd, To, Want, static_cast<off_t>(At + static_cast<int64_t>(Done)));
    });
}

int SeekTo(int Fd, int64_t At)
{
    return ::lseek(Fd, static_cast<off_t>(At), SEEK_SET) < 0 ? errno : 0;
}

int WriteSequential(int Fd, const void *Data, size_t Count, size_t &Done)
{
    Done = 0;
    while (Done < Count) {
        const ssize_t N = ::write(Fd, static_cast<const uint8_t *>(Data) + Done, Count - Done);
        if (N < 0 && errno == EINTR)
            continue;
        // write taking nothing of a nonzero count is reported as ENOSPC, which also keeps the loop
        // from repeating it forever.
        if (N <= 0)
            return N == 0 ? ENOSPC : errno;
        Done += static_cast<size_t>(N);
    }
    return 0;
}

int WriteGathered(int Fd, TWritePiece *Next, int Count)
{
    // At most IOV_MAX pieces go in one request, and at most 1024, bounding this stack array.
    iovec Vec[IOV_MAX < 1024 ? IOV_MAX : 1024];
    const int Most = static_cast<int>(sizeof Vec / sizeof Vec[0]);
    while (Count > 0) {
        const int InRequest = Count < Most ? Count : Most;
        for (int I = 0; I < InRequest; ++I) {
            Vec[I].iov_base = const_cast<uint8_t *>(Next[I].Data);
            Vec[I].iov_len = Next[I].Size;
        }
        const ssize_t N = ::writev(Fd, Vec, InRequest);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return N == 0 ? ENOSPC : errno;
        // Skip what the file took, which may end inside a piece.
        size_t Took = static_cast<size_t>(N);
        // Pieces of 100, 200 and 300 bytes with 250 taken: the first is dropped, Took falls to
        // 150, and the second keeps its last 50 bytes.
        while (Count > 0 && Took >= Next->Size) {
            Took -= Next->Size;
            ++Next;
            --Count;
        }
        if (Count > 0) {
            Next->Data += Took;
            Next->Size -= Took;
        }
    }
    return 0;
}

int WriteAt(int Fd, int64_t At, const void *Data, size_t Count)
{
    const uint8_t *P = static_cast<const uint8_t *>(Data);
    while (Count > 0) {
        const ssize_t N = ::pwrite(Fd, P, Count, static_cast<off_t>(At));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return N == 0 ? ENOSPC : errno;
        P += N;
        Count -= static_cast<size_t>(N);
        At += N;
    }
    return 0;
}

int CopyFileContents(int From, int To, int64_t Size, bool &SourceShort)
{
    SourceShort = false;
    int64_t Done = 0;
#if defined(__linux__)
    // Inside the kernel: a copy of extents where the file system has them.
    bool KernelCopy = true;
    while (Done < Size && KernelCopy) {
        // Null offsets make it use and advance both files' positions, so a later stage goes on
        // from there.
        const ssize_t N = ::copy_file_range(From, nullptr, To, nullptr, static_cast<size_t>(Size - Done), 0);
        if (N > 0) {
            Done += N;
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        // These errors mean no kernel copy between these files; they, like a return of 0, hand
        // over to sendfile.
        if (N < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        KernelCopy = false;
    }
    while (Done < Size) {
        // sendfile reads from From's position and writes at To's, moving both, since its offset
        // argument is null.
        const ssize_t N = ::sendfile(To, From, nullptr, static_cast<size_t>(Size - Done));
        if (N > 0) {
            Done += N;
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        // A return of 0 here, including after copy_file_range ended early, means From has fewer
        // than Size bytes left.
        if (N == 0) {
            SourceShort = true;
            return 0;
        }
        // Only EINVAL and ENOSYS fall back to the buffered loop; other failures are returned.
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        break;
    }
#endif
    // The 4 MiB buffer is allocated only when bytes are still left, so a finished kernel copy
    // costs nothing here.
    std::vector<uint8_t> Buffer(Done < Size ? 4u << 20 : 0);
    while (Done < Size) {
        const ssize_t N = ::read(From, Buffer.data(), Buffer.size());
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            return errno;
        if (N == 0) {
            SourceShort = true;
            return 0;
        }
        // read may return more than is left: with 1 MiB left and 4 MiB read, only 1 MiB is
        // written.
        const size_t Want = static_cast<size_t>(std::min<int64_t>(N, Size - Done));
        // Bytes go to offset Done counted from To's start, written with pwrite so To's position
        // does not move.
        const int Error = WriteAt(To, Done, Buffer.data(), Want);
        if (Error != 0)
            return Error;
        Done += static_cast<int64_t>(Want);
    }
    return 0;
}

int RemoveFile(const std::string &Name) { return ::unlink(Name.c_str()) == 0 ? 0 : errno; }

bool SameFile(const std::string &A, const std::string &B)
{
    struct stat SA, SB;
    return ::stat(A.c_str(), &SA) == 0 && ::stat(B.c_str(), &SB) == 0 && SA.st_dev == SB.st_dev &&
           SA.st_ino == SB.st_ino;
}

namespace {

int Open(const std::string &Name, int Flags, int &Fd, mode_t Mode = 0)
{
    // O_CLOEXEC is added to every open here, so these descriptors are closed in programs that exec
    // starts.
    do
        Fd = ::open(Name.c_str(), Flags | O_CLOEXEC, Mode);
    while (Fd < 0 && errno == EINTR);
    return Fd < 0 ? errno : 0;
}

} // namespace

int OpenForChange(const std::string &Name, int &Fd) { return Open(Name, O_RDWR, Fd); }

int CreateNew(const std::string &Name, int &Fd) { return Open(Name, O_WRONLY | O_CREAT | O_EXCL, Fd, 0600); }

int SyncFile(int Fd)
{
    int Result;
    do
        Result = ::fsync(Fd);
    while (Result != 0 && errno == EINTR);
    return Result == 0 ? 0 : errno;
}


int OpenFolder(const std::string &Name, int &Fd) { return Open(Name, O_RDONLY | O_DIRECTORY, Fd); }

int SyncFolder(int Fd)
{
    const int Error = SyncFile(Fd);
    return Error == EINVAL ? 0 : Error; // some file systems can't flush folders
}

int RealPath(const std::string &Name, std::string &Real)
{
    // With a null buffer realpath allocates the result with malloc, freed once it has been copied
    // into Real.
    char *Resolved = ::realpath(Name.c_str(), nullptr);
    if (!Resolved)
        return errno;
    Real = Resolved;
    std::free(Resolved);
    return 0;
}

bool NameExists(const std::string &Name)
{
    struct stat St;
    return ::lstat(Name.c_str(), &St) == 0;
}

#if defined(F_OFD_SETLK)

// An open file description lock over the whole file.
namespace {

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

int LockFile(int Fd, bool &Taken)
{
    struct flock L = WholeFile(F_WRLCK);
    int Result;
    do
        Result = ::fcntl(Fd, F_OFD_SETLK, &L);
    while (Result != 0 && errno == EINTR);
    Taken = Result == 0;
    // EAGAIN and EACCES both report a conflicting lock, which becomes Taken false with 0 returned;
    // any other error is returned.
    return Taken || errno == EAGAIN || errno == EACCES ? 0 : errno;
}

bool FileLocked(const std::string &Name)
{
    int Fd = -1;
    // O_NONBLOCK keeps opening a FIFO or device from waiting; a name that can't be opened counts
    // as unlocked.
    if (Open(Name, O_RDONLY | O_NONBLOCK, Fd) != 0)
        return false;
    struct flock L = WholeFile(F_WRLCK);
    // F_OFD_GETLK leaves l_type F_UNLCK only when no other open's lock would conflict with a write
    // lock; this fresh open holds none itself.
    const bool Held = ::fcntl(Fd, F_OFD_GETLK, &L) == 0 && L.l_type != F_UNLCK;
    ::close(Fd);
    return Held;
}

#else

// Where open file description locks are missing: flock, which belongs to
// the open file as well (BSD, macOS). A lock of fcntl's F_SETLK would be
// the process's, released when any descriptor of the file closes.
int LockFile(int Fd, bool &Taken)
{
    int Result;
    do
        Result = ::flock(Fd, LOCK_EX | LOCK_NB);
    while (Result != 0 && errno == EINTR);
    Taken = Result == 0;
    return Taken || errno == EWOULDBLOCK ? 0 : errno;
}

bool FileLocked(const std::string &Name)
{
    int Fd = -1;
    if (Open(Name, O_RDONLY | O_NONBLOCK, Fd) != 0)
        return false;
    // A shared lock fails with EWOULDBLOCK only while an exclusive one is held elsewhere; any
    // other failure counts as unlocked.
    const bool Held = ::flock(Fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(Fd); // releases the shared lock where it was taken
    return Held;
}

#endif

THeldSignals HoldStopSignals()
{
    static_assert(sizeof(sigset_t) <= sizeof(THeldSignals::Old), "a signal mask fits");
    THeldSignals Held{};
    sigset_t Set, Old;
    sigemptyset(&Set);
    for (int S : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        sigaddset(&Set, S);
    // SIG_BLOCK adds to the current mask, and Old keeps the mask before, so signals already held
    // stay held on release.
    sigprocmask(SIG_BLOCK, &Set, &Old);
    std::memcpy(Held.Old, &Old, sizeof Old);
    return Held;
}

void ReleaseStopSignals(const THeldSignals &Held)
{
    sigset_t Old;
    std::memcpy(&Old, Held.Old, sizeof Old);
    sigprocmask(SIG_SETMASK, &Old, nullptr);
}

// Ignoring SIGXFSZ makes a write past the file size limit fail with EFBIG instead of ending the
// process.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void CatchInterruptSignal(void (*Handler)(int))
{
    struct sigaction Action {};
    Action.sa_handler = Handler;
    // sa_flags stays 0, so without SA_RESTART an interrupted call fails with EINTR, which the
    // loops here repeat.
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, nullptr);
}

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

int CreateExclusive(const std::string &Name, unsigned Mode, int &Fd)
{
    do
        Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(Mode));
    while (Fd < 0 && errno == EINTR);
    return Fd < 0 ? errno : 0;
}

int LinkStatusOf(const std::string &Name, TFileStatus &Status)
{
    struct stat St;
    if (::lstat(Name.c_str(), &St) != 0)
        return errno;
    Fill(St, Status);
    return 0;
}

void CopyPermissions(int Fd, const std::string &Like)
{
    struct stat St;
    // Nothing changes when Like can't be looked at; only permission bits, special ones included,
    // are copied, failures ignored.
    if (::stat(Like.c_str(), &St) != 0)
        return;
    (void)::fchmod(Fd, St.st_mode & 07777);
    (void)!::fchown(Fd, St.st_uid, St.st_gid);
}

int RenameFile(const std::string &From, const std::string &To)
{
    return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}


int MakeFolder(const std::string &Name, unsigned Mode)
{
    if (::mkdir(Name.c_str(), static_cast<mode_t>(Mode)) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

// Creating an entry needs write and search permission on the folder; an empty name is false
// without a call.
bool FolderWritable(const std::string &Name) { return !Name.empty() && ::access(Name.c_str(), W_OK | X_OK) == 0; }

std::string ProgramFolder()
{
#if defined(__linux__)
    std::string Path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t N = ::readlink("/proc/self/exe", Path.data(), Path.size());
        if (N < 0)
            return std::string();
        // A result as long as the buffer may be cut off: with a 4096-byte buffer, 4096 bytes read
        // doubles the room to 8192 and reads again.
        if (static_cast<size_t>(N) < Path.size()) {
            Path.resize(static_cast<size_t>(N));
            break;
        }
        Path.resize(Path.size() * 2); // cut off: try again with more room
    }
    const size_t Slash = Path.rfind('/');
    if (Slash == std::string::npos)
        return std::string();
    return Path.substr(0, Slash + 1);
#else
    return std::string();
#endif
}

bool SameFile(int Fd, const std::string &Name)
{
    struct stat A, B;
    return ::fstat(Fd, &A) == 0 && ::stat(Name.c_str(), &B) == 0 && A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

std::string SystemMessage(int Code)
{
    char Buf[256] = {};
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // GNU strerror_r may return a static string instead of filling Buf.
    return strerror_r(Code, Buf, sizeof Buf);
#else
    if (strerror_r(Code, Buf, sizeof Buf) != 0)
        return "Unknown error " + std::to_string(Code);
    return Buf;
#endif
}

long ProcessNumber() { return static_cast<long>(::getpid()); }

int64_t CoarseNanoseconds()
{
    timespec T{};
#if defined(CLOCK_MONOTONIC_COARSE)
    clock_gettime(CLOCK_MONOTONIC_COARSE, &T);
#else
    clock_gettime(CLOCK_MONOTONIC, &T);
#endif
    // 2 s and 5 ns give 2000000005.
    return int64_t{T.tv_sec} * 1000000000 + T.tv_nsec;
}

bool DiskSpace(const std::string &Path, int64_t &Free, int64_t &Total)
{
    struct statvfs S {};
    if (statvfs(Path.c_str(), &S) != 0)
        return false;
    // f_bavail counts blocks free to unprivileged users, scaled by the fragment size f_frsize;
    // Total uses f_blocks the same way.
    Free = static_cast<int64_t>(S.f_bavail) * static_cast<int64_t>(S.f_frsize);
    Total = static_cast<int64_t>(S.f_blocks) * static_cast<int64_t>(S.f_frsize);
    return true;
}
