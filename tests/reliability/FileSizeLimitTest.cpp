// Both programs as a user starts them under `ulimit -f`, with SIGXFSZ at its
// default action: the write that passes the limit is reported ("Can't flush
// the write-buffer!" with "File too large"), the program ends with status 1
// and is not killed by the signal, and what reached the file is an exact
// beginning of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "io/SysError.h"
#include "lang/Messages.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

// prog_gopseq.m2v, 92,928 bytes, without options: the copy is the source.
const char *const Fixture = "prog_gopseq.m2v";

// What a shell with `ulimit -f` leaves a program: the limit, and the signal
// at its default action (the test process itself may ignore it).
TProcessRun RunLimited(const std::vector<std::string> &Argv, rlim_t Limit)
{
    return RunProcess(Argv, std::string(), [Limit] {
        std::signal(SIGXFSZ, SIG_DFL);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        rlimit L{};
        ::getrlimit(RLIMIT_FSIZE, &L);
        L.rlim_cur = Limit;
        if (::setrlimit(RLIMIT_FSIZE, &L) != 0)
            ::_exit(125);
    });
}

} // namespace

TEST(FileSizeLimit, BothProgramsReportTheFailedWrite)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> Programs = {
        {"quodlify-cli", {QUODLIFY_CLI, "write"}},
    };
#ifdef QUODLIFY_WINDOW_PASS
    // The window's pass as "Write!" runs it, without waiting for the user
    // (messages on standard error); its start is the window program's.
    Programs.push_back({"the window", {QUODLIFY_WINDOW_PASS}});
#endif
    const struct {
        const char *Name;
        rlim_t Limit;
    } Cases[] = {
        {"a block write in the middle of the pass", 50000},
        {"the last byte", 92927},
    };
    const std::vector<uint8_t> Source = ReadFileBytes(DataFile(Fixture));
    const std::string Expected = L_ErrWriteBufFlush + "\n\"" + SystemErrorText(EFBIG) + "\" (code: " +
                                 std::to_string(EFBIG) + ")";
    for (const auto &P : Programs) {
        for (const auto &C : Cases) {
            SCOPED_TRACE(P.first + ": " + C.Name);
            TTempDir Dir;
            const std::string Src = Dir.File("movie.m2v"), Dst = Dir.File("out.m2v");
            WriteFileBytes(Src, Source);
            std::vector<std::string> Argv = P.second;
            Argv.push_back(Src);
            Argv.push_back(Dst);
            if (P.first == "quodlify-cli")
                Argv.push_back("-y");
            const TProcessRun R = RunLimited(Argv, C.Limit);
            EXPECT_EQ(R.Signal, 0) << "killed by the signal";
            if (R.Signal != 0)
                continue;
            EXPECT_EQ(R.Status, 1);
            std::string Err;
            for (char Ch : R.Err)
                if (Ch != '\r')
                    Err += Ch;
            EXPECT_NE(Err.find(Expected), std::string::npos) << R.Err;
            EXPECT_EQ(R.Out.find("fields total"), std::string::npos);
            const std::vector<uint8_t> Out = ReadFileBytes(Dst);
            EXPECT_EQ(Out.size(), C.Limit);
            EXPECT_TRUE(std::equal(Out.begin(), Out.end(), Source.begin())) << "not a beginning of the source";
        }
    }
}

#ifdef QUODLIFY_WINDOW
// The window program itself, started as a user starts it with SIGXFSZ at its
// default action, ignores the signal once it is up (the kernel's mask of
// ignored signals, read while its window is open).
TEST(FileSizeLimit, WindowProgramIgnoresTheSignal)
{
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(QUODLIFY_WINDOW, QUODLIFY_WINDOW, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    bool Ignored = false;
    for (int Try = 0; Try < 200 && !Ignored; ++Try) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream Status("/proc/" + std::to_string(Child) + "/status");
        std::string Line;
        while (std::getline(Status, Line)) {
            if (Line.rfind("SigIgn:", 0) != 0)
                continue;
            const unsigned long long Mask = std::stoull(Line.substr(7), nullptr, 16);
            Ignored = (Mask >> (SIGXFSZ - 1)) & 1U;
        }
    }
    ::kill(Child, SIGTERM);
    int WaitStatus = 0;
    ::waitpid(Child, &WaitStatus, 0);
    EXPECT_TRUE(Ignored) << "SIGXFSZ is not ignored by the running window program";
}
#endif
