// The file size limit: with the program's start-up call a write beyond it
// fails with EFBIG (and is reported); without it the kernel ends the process.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "io/Signals.h"
#include "support/TempDir.h"

namespace {

constexpr rlim_t Limit = 1000;

// In a child with SIGXFSZ at its default action: optionally the start-up
// call, then a write of 2000 bytes under a limit of 1000. Exit 0: the call
// left the signal ignored, the write stopped at the limit and the next one
// failed with EFBIG.
int WriteBeyondTheLimit(const std::string &Name, bool StartUpCall)
{
    std::signal(SIGXFSZ, SIG_DFL);
    if (StartUpCall)
        IgnoreFileSizeSignal();
    struct sigaction Now {};
    if (::sigaction(SIGXFSZ, nullptr, &Now) != 0)
        return 10;
    if (StartUpCall && Now.sa_handler != SIG_IGN)
        return 11;
    rlimit L{};
    ::getrlimit(RLIMIT_FSIZE, &L);
    L.rlim_cur = Limit;
    if (::setrlimit(RLIMIT_FSIZE, &L) != 0)
        return 12;
    const int Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Fd < 0)
        return 13;
    const std::vector<char> Data(2 * Limit, 'x');
    if (::write(Fd, Data.data(), Data.size()) != static_cast<ssize_t>(Limit))
        return 14;
    if (::write(Fd, Data.data(), Data.size()) != -1 || errno != EFBIG)
        return 15;
    ::close(Fd);
    return 0;
}

} // namespace

TEST(Signals, FileSizeLimitFailsTheWriteInsteadOfEndingTheProcess)
{
    const struct {
        bool StartUpCall;
        int Status;  // exit status, -1: ended by a signal
        int Signal;
    } Cases[] = {
        {true, 0, 0},
        {false, -1, SIGXFSZ}, // what happens without the call
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.StartUpCall ? "with the start-up call" : "without it");
        TTempDir Dir;
        const std::string Name = Dir.File("out");
        const pid_t Pid = ::fork();
        ASSERT_GE(Pid, 0);
        if (Pid == 0)
            ::_exit(WriteBeyondTheLimit(Name, C.StartUpCall));
        int WStatus = 0;
        while (::waitpid(Pid, &WStatus, 0) < 0 && errno == EINTR) {
        }
        if (C.Status >= 0) {
            ASSERT_TRUE(WIFEXITED(WStatus)) << "ended by signal " << WTERMSIG(WStatus);
            EXPECT_EQ(WEXITSTATUS(WStatus), C.Status);
        } else {
            ASSERT_TRUE(WIFSIGNALED(WStatus));
            EXPECT_EQ(WTERMSIG(WStatus), C.Signal);
        }
        EXPECT_EQ(ReadFileBytes(Name).size(), Limit);
    }
}
