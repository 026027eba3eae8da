/*
 * Starts a program as a child process with fork and execvp, then waits for it to end. The child
 * reads standard input from /dev/null and writes standard output and error into two files in a
 * temporary folder. The parent reads those files after the child ends, so Capture lives for the
 * whole call.
 */
#include "support/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace {

std::string ReadText(const std::string &Name)
{
    const std::vector<uint8_t> B = ReadFileBytes(Name);
    return std::string(B.begin(), B.end());
}

} // namespace

TProcessRun RunProcess(const std::vector<std::string> &Argv, const std::string &Cwd,
                       const std::function<void()> &BeforeExec)
{
    TTempDir Capture;
    const std::string OutName = Capture.File("out"), ErrName = Capture.File("err");
    const pid_t Pid = ::fork();
    if (Pid < 0)
        throw std::runtime_error("fork failed");
    // In the child, a failed chdir exits with 126 and a failed execvp with 127. _exit skips the
    // exit handlers and stdio buffers that fork copied from the parent.
    if (Pid == 0) {
        const int In = ::open("/dev/null", O_RDONLY);
        const int Out = ::open(OutName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int Err = ::open(ErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(In, 0);
        ::dup2(Out, 1);
        ::dup2(Err, 2);
        if (!Cwd.empty() && ::chdir(Cwd.c_str()) != 0)
            ::_exit(126);
        if (BeforeExec)
            BeforeExec();
        std::vector<char *> Args;
        for (const std::string &A : Argv)
            Args.push_back(const_cast<char *>(A.c_str()));
        Args.push_back(nullptr);
        ::execvp(Args[0], Args.data());
        ::_exit(127);
    }
    TProcessRun R;
    int WStatus = 0;
    // Retried when a signal interrupts it. Status and Signal keep their defaults when the child
    // neither exited nor was ended by a signal.
    while (::waitpid(Pid, &WStatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(WStatus))
        R.Status = WEXITSTATUS(WStatus);
    else if (WIFSIGNALED(WStatus))
        R.Signal = WTERMSIG(WStatus);
    R.Out = ReadText(OutName);
    R.Err = ReadText(ErrName);
    return R;
}
