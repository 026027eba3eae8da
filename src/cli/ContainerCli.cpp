/*
 * Reads MPEG-2 video out of program and transport streams and makes copies of them.
 * TContainerInput opens the file, sniffs its kind from the first bytes, maps the chosen video
 * stream through file views, and offers the video as an elementary source. The video can be read
 * in full ahead of time or walked on demand. ContainerText and ContainerJson describe that map.
 * TContainerCopy copies the whole source into the destination on a second thread while the scan
 * runs; Finish then waits for the copy and writes each changed range over it at its offset.
 */
#include "cli/ContainerCli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "cli/InfoText.h"
#include "lang/Messages.h"

namespace {

std::string Hex(unsigned V, int Digits)
{
    char Buf[16];
    // The width comes from Digits and the digits are upper case. Example: Hex(0xE0, 2) is "0xE0"
    // and Hex(256, 4) is "0x0100".
    std::snprintf(Buf, sizeof Buf, "0x%0*X", Digits, V);
    return Buf;
}

std::string StreamText(const TContainerMap &Map, const TVideoStream &V)
{
    if (Map.Kind == TContainerKind::ProgramStream)
        return "stream id " + Hex(V.Id, 2);
    return "PID " + std::to_string(V.Id) + " (" + Hex(V.Id, 4) + "), program " + std::to_string(V.Program) +
           ", stream type " + Hex(V.StreamType, 2);
}

std::string SystemText(int Error) { return std::string(std::strerror(Error)); }

bool WriteAll(int Fd, const char *Data, size_t Size, int64_t At)
{
    while (Size > 0) {
        // pwrite leaves the descriptor's offset unchanged. Short writes advance the data and the
        // offset, and EINTR retries the same write.
        const ssize_t N = ::pwrite(Fd, Data, Size, static_cast<off_t>(At));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data += N;
        Size -= static_cast<size_t>(N);
        At += N;
    }
    return true;
}

// Copies the whole file inside the kernel where it can; false with errno set.
bool CopyFileData(int From, int To, int64_t Size)
{
    // Copying is tried in three stages, each continuing from Done: copy_file_range, then sendfile,
    // then read and write. The first two pass null offsets, so the kernel moves From's file
    // offset, and the read stage continues from where it stopped.
    int64_t Done = 0;
    bool KernelCopy = true;
    while (Done < Size && KernelCopy) {
        const ssize_t N = ::copy_file_range(From, nullptr, To, nullptr, static_cast<size_t>(Size - Done), 0);
        if (N > 0) {
            Done += N;
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        // These errors only mean that kernel copying can't be used for this pair of files, so the
        // copy falls through to the next stage. Any other error fails the copy.
        if (N < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        KernelCopy = false;
    }
    while (Done < Size) {
        const ssize_t N = ::sendfile(To, From, nullptr, static_cast<size_t>(Size - Done));
        if (N > 0) {
            Done += N;
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        if (N == 0) {
            errno = 0; // the source is shorter than when it was opened
            return false;
        }
        // Only EINVAL and ENOSYS lead on to the read-and-write stage; any other error fails the
        // copy.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        break;
    }
    // The 4 MiB buffer is allocated only when the kernel stages left bytes to copy.
    std::vector<char> Buffer(Done < Size ? 4u << 20 : 0);
    while (Done < Size) {
        const ssize_t N = ::read(From, Buffer.data(), Buffer.size());
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            // errno 0 is how the callers recognise a source that ended early rather than a system
            // error.
            if (N == 0)
                errno = 0;
            return false;
        }
        // Bytes beyond the size the file had when it was opened are never written.
        const ssize_t Want = std::min<ssize_t>(N, Size - Done);
        if (!WriteAll(To, Buffer.data(), static_cast<size_t>(Want), Done))
            return false;
        Done += Want;
    }
    return true;
}

} // namespace

TContainerInput::~TContainerInput()
{
    // Sources that hold references are released before what they refer to: the elementary source
    // before the walk and the views, and the views before the descriptor is closed.
    Elementary.reset();
    Walk.reset();
    Video.reset();
    View.reset();
    if (Fd >= 0)
        ::close(Fd);
}

bool TContainerInput::Open(const std::string &Name)
{
    Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    // On any later failure the descriptor stays open, and the destructor closes it.
    if (Fd < 0)
        return false;
    struct stat St;
    // Only regular files are taken, and the file's size is the one fixed here.
    if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode))
        return false;
    FileSize = St.st_size;
    std::vector<uint8_t> Head(SniffSize);
    size_t Got = 0;
    // Up to SniffSize bytes are read; a shorter file is sniffed from what it has. An empty file is
    // refused.
    while (Got < Head.size()) {
        const ssize_t N = ::pread(Fd, Head.data() + Got, Head.size() - Got, static_cast<off_t>(Got));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Got += static_cast<size_t>(N);
    }
    if (Got == 0)
        return false;
    Sniff = SniffContainer(Head.data(), Got);
    return Sniff.Kind != TContainerKind::None;
}

std::string TContainerInput::Read(int VideoIndex, int64_t Limit)
{
    // Windows that stay in the processor's cache: the walk reads packet
    // headers, the video's reads copy payloads on.
    View = std::make_unique<TFileView>(Fd, FileSize, 256u << 10);
    Video = std::make_unique<TFileView>(Fd, FileSize, 512u << 10);
    const std::string Error = ReadContainer(*View, Sniff, VideoIndex, Limit, Map, &Walk);
    if (Error.empty())
        Elementary = std::make_unique<TElementarySource>(Map, *Video);
    return Error;
}

void TContainerInput::ReadRest()
{
    if (!Walk || Walk->Ended())
        return;
    // The walk is resumed with -1, and the elementary source is rebuilt from the map as the walk
    // has left it.
    Walk->Go(-1);
    Elementary = std::make_unique<TElementarySource>(Map, *Video);
}

void TContainerInput::StreamRest()
{
    if (!Walk || Walk->Ended())
        return;
    // Instead of walking now, the rest of the walk is left to the source, which is built with the
    // walk, the video view and the file size.
    Elementary = std::make_unique<TWalkedSource>(Map, *Walk, *Video, FileSize);
}

std::string ContainerArticleName(const TContainerMap &Map)
{
    return "a " + ContainerKindName(Map.Kind, Map.PacketSize);
}

std::string ContainerText(const TContainerMap &Map)
{
    std::string S = "Video streams: " + std::to_string(Map.Videos.size()) + "\n";
    for (size_t I = 0; I < Map.Videos.size(); ++I)
        S += "Video stream " + std::to_string(I + 1) + ": " + StreamText(Map, Map.Videos[I]) +
             (static_cast<int>(I) == Map.Chosen ? " (read)" : "") + "\n";
    S += std::string(Map.Kind == TContainerKind::ProgramStream ? "Bytes before the first pack: "
                                                               : "Bytes before the first packet: ") +
         std::to_string(Map.Start) + "\n";
    S += "Video bytes missing: " + (Map.Gaps() == 0 ? std::string("none") : "at " + PlacesText(Map.Gaps()));
    if (!Map.Complete)
        S += " in the first " + std::to_string(Map.Size) + " bytes of the video (read no further)";
    return S + "\n";
}

std::string ContainerJson(const TContainerMap &Map)
{
    std::string S = "{\"Kind\": \"" + ContainerKindName(Map.Kind, Map.PacketSize) +
                    "\", \"PacketSize\": " + std::to_string(Map.PacketSize) +
                    ", \"Video\": " + std::to_string(Map.Chosen + 1) + ", \"VideoStreams\": [";
    for (size_t I = 0; I < Map.Videos.size(); ++I) {
        const TVideoStream &V = Map.Videos[I];
        S += I == 0 ? "" : ", ";
        if (Map.Kind == TContainerKind::ProgramStream)
            S += "{\"StreamId\": " + std::to_string(V.Id) + "}";
        else
            S += "{\"Pid\": " + std::to_string(V.Id) + ", \"Program\": " + std::to_string(V.Program) +
                 ", \"StreamType\": " + std::to_string(V.StreamType) + "}";
    }
    return S + "], \"BytesBefore\": " + std::to_string(Map.Start) + ", \"Gaps\": " + std::to_string(Map.Gaps()) +
           ", \"VideoBytesRead\": " + std::to_string(Map.Size) +
           ", \"WholeFileRead\": " + (Map.Complete ? "true" : "false") + "}";
}

// Example: 1 gives "1 place" and 3 gives "3 places".
std::string PlacesText(size_t Count) { return std::to_string(Count) + (Count == 1 ? " place" : " places"); }

std::string ContainerLengthRefusal(const std::string &Option, const TContainerMap &Map)
{
    return Option + ": changes the video stream's length, which can't be done inside the packets of " +
           ContainerArticleName(Map) + ": demultiplex the video first, or choose an option that keeps the length";
}

std::string TContainerCopy::Start(const std::string &Source, const std::string &Destination)
{
    FSource = Source;
    FDestination = Destination;
    FFrom = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat St;
    if (FFrom < 0 || ::fstat(FFrom, &St) != 0)
        return "can't read " + Source + ": " + SystemText(errno);
    FSize = St.st_size;
    // An existing destination is emptied. Mode 0666 is further limited by the process's umask.
    FTo = ::open(Destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FTo < 0)
        return TerminalText(L_ErrWriteBufOpen) + " " + Destination + ": " + SystemText(errno);
    // The lambda holds this, so the object must stay in place until Wait, Abandon or the
    // destructor has joined the thread.
    const auto Copy = [this] {
        FCopied = CopyFileData(FFrom, FTo, FSize);
        FError = FCopied ? 0 : errno;
    };
    try {
        FThread = std::thread(Copy);
    } catch (const std::system_error &) {
        // If no thread can be started, the copy runs here and finishes before Start returns.
        Copy(); // no second thread: the copy is made here, before the scan
    }
    return std::string();
}

std::string TContainerCopy::Wait()
{
    if (FThread.joinable())
        FThread.join();
    // No message when the destination was never opened or the copy succeeded. FError 0 means the
    // source ran out early.
    if (FTo < 0 || FCopied)
        return std::string();
    return "copying " + FSource + " into " + FDestination + " failed: " +
           (FError == 0 ? std::string("the source is shorter than when it was read") : SystemText(FError));
}

std::string TContainerCopy::Finish(const std::vector<TChangedRange> &Ranges)
{
    // The copy must be finished before the ranges are written; otherwise it could write the old
    // bytes over them.
    std::string Error = Wait();
    for (size_t I = 0; Error.empty() && I < Ranges.size(); ++I)
        if (!WriteAll(FTo, Ranges[I].New.data(), Ranges[I].New.size(), Ranges[I].Offset))
            Error = TerminalText(L_ErrWriteBufFlush) + " " + FDestination + ": " + SystemText(errno);
    const int Closed = ::close(FTo);
    FTo = -1;
    // A failing close is reported too, unless an earlier error is already being returned.
    if (Closed != 0 && Error.empty())
        Error = TerminalText(L_ErrWriteBufFlush) + " " + FDestination + ": " + SystemText(errno);
    return Error;
}

void TContainerCopy::Abandon()
{
    // The copy thread is joined before the partial destination is closed and deleted.
    Wait();
    if (FTo >= 0) {
        ::close(FTo);
        FTo = -1;
        ::unlink(FDestination.c_str());
    }
}

TContainerCopy::~TContainerCopy()
{
    // Joins a copy that is still running, then closes whichever descriptors are still open.
    if (FThread.joinable())
        FThread.join();
    if (FTo >= 0)
        ::close(FTo);
    if (FFrom >= 0)
        ::close(FFrom);
}
