/*
 * Runs engine code or the command-line program in a child process under an optional file size
 * limit and gathers its exit status, signal and output, so the limit never touches the test
 * process. RunInChild sends the child's report back through a pipe, and the parent reads it to the
 * end before it waits. EncodeOutcome writes an engine result in the form that DecodeOutcome reads
 * back in the parent. The remaining helpers build and search byte streams made from fixtures.
 */
#include "Faults.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Process.h"
#include "support/TempDir.h"

namespace {

void LimitFileSize(uint64_t Bytes)
{
    // The signal is ignored even without a limit, and before the limit is set, so a write past the
    // limit fails with EFBIG instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    if (Bytes == NoLimit)
        return;
    // Reading the current limits first keeps the hard limit; only the soft one is lowered, and a
    // value above the hard limit makes setrlimit fail, ending the child with status 125.
    rlimit L{};
    ::getrlimit(RLIMIT_FSIZE, &L);
    L.rlim_cur = static_cast<rlim_t>(Bytes);
    if (::setrlimit(RLIMIT_FSIZE, &L) != 0)
        ::_exit(125);
}

void WriteAll(int Fd, const std::string &Text)
{
    size_t Done = 0;
    while (Done < Text.size()) {
        // Loops over partial writes; an error or a zero-length write stops it silently, leaving
        // the report short.
        const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N <= 0)
            return;
        Done += static_cast<size_t>(N);
    }
}

std::string ReadAll(int Fd)
{
    std::string S;
    char Buf[4096];
    for (;;) {
        // Ends only at end of file, which comes once the child's write end closes, because the
        // parent has closed its own copy.
        const ssize_t N = ::read(Fd, Buf, sizeof Buf);
        if (N <= 0)
            return S;
        S.append(Buf, static_cast<size_t>(N));
    }
}

void Wait(pid_t Pid, TChildResult &R)
{
    int WStatus = 0;
    // Only an interrupted wait is retried.
    while (::waitpid(Pid, &WStatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(WStatus))
        R.Status = WEXITSTATUS(WStatus);
    else if (WIFSIGNALED(WStatus))
        R.Signal = WTERMSIG(WStatus);
}

} // namespace

TChildResult RunInChild(uint64_t FileSizeLimit, const std::function<void(std::string &Report)> &Body)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return {};
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::close(Pipe[0]);
        LimitFileSize(FileSizeLimit);
        std::string Report;
        Body(Report);
        // The report goes through a pipe, which the limit does not touch.
        WriteAll(Pipe[1], Report);
        ::_exit(0);
    }
    ::close(Pipe[1]);
    TChildResult R;
    // Reading before waiting keeps the child from blocking on a full pipe while the parent waits
    // for it to exit.
    R.Report = ReadAll(Pipe[0]);
    ::close(Pipe[0]);
    Wait(Pid, R);
    return R;
}

TChildResult RunCli(const std::vector<std::string> &Args, uint64_t FileSizeLimit)
{
    std::vector<std::string> Argv{QUODLIFY_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    // An ignored signal stays ignored across exec, and so does the limit.
    const TProcessRun Run = RunProcess(Argv, std::string(), [FileSizeLimit] { LimitFileSize(FileSizeLimit); });
    TChildResult R;
    R.Status = Run.Status;
    R.Signal = Run.Signal;
    R.Out = Run.Out;
    R.Err = Run.Err;
    return R;
}

std::string EncodeOutcome(const TError &Error, const TFakeHost &Host)
{
    // Writes the code on the first line, then one line per text as the system error and the text's
    // first line, e.g. "Cannot open (code: 2)\r\nx" gives "2 Cannot open (code: 2)"; the 7 skips
    // "(code: ".
    std::string S = std::to_string(Error.Code) + "\n";
    const auto Line = [&S](const std::string &Text) {
        const size_t Quote = Text.find("(code: ");
        const int Sys = Quote == std::string::npos ? -1 : std::atoi(Text.c_str() + Quote + 7);
        S += std::to_string(Sys) + " " + Text.substr(0, Text.find("\r\n")) + "\n";
    };
    if (Error)
        Line(ResultText(Error, true));
    for (const TShownMessage &M : Host.Messages)
        Line(M.Text);
    return S;
}

TEngineOutcome DecodeOutcome(const std::string &Report)
{
    TEngineOutcome O;
    O.ErrorCode = 1; // no report at all: surely not success
    std::istringstream In(Report);
    std::string Line;
    if (!std::getline(In, Line))
        return O;
    O.ErrorCode = std::atoi(Line.c_str());
    while (std::getline(In, Line)) {
        // A line without a space yields an empty message.
        const size_t Blank = Line.find(' ');
        O.SystemErrors.push_back(std::atoi(Line.substr(0, Blank).c_str()));
        O.Messages.push_back(Blank == std::string::npos ? std::string() : Line.substr(Blank + 1));
    }
    return O;
}

TBytes Repeated(const std::string &Name, int Copies)
{
    const TBytes One = ReadFileBytes(DataFile(Name));
    TBytes All;
    All.reserve(One.size() * static_cast<size_t>(Copies));
    for (int I = 0; I < Copies; ++I)
        All.insert(All.end(), One.begin(), One.end());
    return All;
}

size_t FindCode(const TBytes &Data, uint8_t Value, int N)
{
    // Writing I + 3 < size rather than subtracting avoids unsigned underflow on data shorter than
    // four bytes; --N counts matches, so N = 2 returns the second one.
    for (size_t I = 0; I + 3 < Data.size(); ++I)
        if (Data[I] == 0 && Data[I + 1] == 0 && Data[I + 2] == 1 && Data[I + 3] == Value && --N == 0)
            return I;
    return std::string::npos;
}

bool StartsWith(const TBytes &Data, const TBytes &Prefix)
{
    // The size check comes first, so std::equal never reads past Data.
    return Prefix.size() <= Data.size() && std::equal(Prefix.begin(), Prefix.end(), Data.begin());
}

bool FileExists(const std::string &Name)
{
    struct stat St;
    // lstat counts a dangling symbolic link as existing.
    return ::lstat(Name.c_str(), &St) == 0;
}
