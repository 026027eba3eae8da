// Sources that can't be read, destinations that can't be created, and the
// source given as destination under another name: each is refused with its
// message and the system's error, writes nothing and leaves the source as
// it was. The tests run as root too, where permissions stop nothing: the
// faults are made of what even root can't do (read a folder, create a file
// in a folder that doesn't exist or below a regular file, write a folder).
// A process that can start no second thread writes as one that can.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Faults.h"
#include "lang/Messages.h"
#include "support/OpenFiles.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class TFileFault : public ::testing::Test {
protected:
    TTempDir Dir;
    TFakeHost Host; // answers every question with Yes
    std::unique_ptr<TQuodlify> Engine;
    TPassResult Result;      // of the last pass
    std::string Destination; // of the last pass
    TBytes Movie = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    std::string Src = Dir.File("movie.m2v");

    void SetUp() override { WriteFileBytes(Src, Movie); }

    // One pass as the window starts it.
    void Pass(const std::string &From, const std::string &To, int CutSequence = 0, int32_t ReadBufSize = 2500000)
    {
        Host.Messages.clear();
        Engine = std::make_unique<TQuodlify>(ReadBufSize, 2000000, Host);
        TPassSettings Settings;
        Settings.Cut = CutSequence > 0;
        Settings.CutSequence = CutSequence;
        Destination = To;
        Result = Engine->RewriteStream(From, To, Settings);
    }

    // The last pass ended with Code and its text (as the window shows it)
    // begins with Text and holds the system's error, without a message box.
    void ExpectOneError(int32_t Code, const std::string &Text, int SysError)
    {
        EXPECT_EQ(Result.Error.Code, Code);
        EXPECT_TRUE(Host.Messages.empty());
        const std::string Shown = ResultText(Result.Error, true);
        EXPECT_EQ(Shown.substr(0, Text.size()), Text);
        if (SysError >= 0) {
            EXPECT_EQ(Result.Error.System, SysError);
            EXPECT_NE(Shown.find("(code: " + std::to_string(SysError) + ")"), std::string::npos) << Shown;
        }
        // A source that failed stays with its reader until the next
        // operation; the pass holds no destination.
        EXPECT_EQ(OpenDescriptorOf(Destination), -1);
    }

    void ExpectCliError(const TChildResult &R, const std::string &Text, int SysError)
    {
        EXPECT_EQ(R.Status, 1);
        EXPECT_NE(R.Err.find(Text), std::string::npos) << R.Err;
        EXPECT_NE(R.Err.find("(code: " + std::to_string(SysError) + ")"), std::string::npos) << R.Err;
        EXPECT_EQ(R.Out.find("fields total"), std::string::npos);
    }
};

// A message as quodlify-cli prints it: CR LF as a newline, and one at the end.
std::string TerminalLines(const std::string &Text)
{
    std::string S;
    for (size_t I = 0; I < Text.size(); ++I)
        if (!(Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n'))
            S += Text[I];
    return S + "\n";
}

TEST_F(TFileFault, SourcesThatCantBeRead)
{
    fs::create_directory(Dir.File("folder.m2v"));
    WriteFileBytes(Dir.File("empty.m2v"), {});
    struct TCase {
        const char *Name;
        std::string Source;
        int32_t Code;
        const std::string &Text;
        int SysError; // -1: nothing to tell
    };
    const std::vector<TCase> Cases = {
        {"missing", Dir.File("missing.m2v"), ErrReadBufOpen, L_ErrReadBufOpen, ENOENT},
        {"a folder", Dir.File("folder.m2v"), ErrReadBufOpen, L_ErrReadBufOpen, EISDIR},
        {"below a regular file", Src + "/movie.m2v", ErrReadBufOpen, L_ErrReadBufOpen, ENOTDIR},
        {"empty", Dir.File("empty.m2v"), ErrReadBufRepos, L_ErrReadBufRepos, -1},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Dst = Dir.File("out.m2v");
        Pass(C.Source, Dst);
        ExpectOneError(C.Code, C.Text, C.SysError);
        EXPECT_FALSE(FileExists(Dst)) << "a destination was created";

        const TChildResult R = RunCli({"write", C.Source, Dst, "-y"});
        EXPECT_EQ(R.Status, 1) << R.Err;
        EXPECT_NE(R.Err.find(C.Text), std::string::npos) << R.Err;
        EXPECT_FALSE(FileExists(Dst));
    }
}

TEST_F(TFileFault, SourceWithoutASize)
{
    // A pipe (as `<(command)` would pass) has no size to read up to: refused
    // before anything is written, without waiting for its writer.
    int P[2];
    ASSERT_EQ(::pipe(P), 0);
    ASSERT_EQ(::write(P[1], Movie.data(), 4096), 4096);
    const std::string Dst = Dir.File("out.m2v");
    Pass("/proc/self/fd/" + std::to_string(P[0]), Dst);
    EXPECT_EQ(Result.Error.Code, ErrReadBufRepos);
    EXPECT_FALSE(FileExists(Dst));
    ::close(P[0]);
    ::close(P[1]);
}

TEST_F(TFileFault, ReadErrorInTheMiddleOfTheSource)
{
    // After the first start code the source's descriptor is swapped for one
    // of a folder: the next block read fails (EISDIR) as a failing disk's
    // would. The pass must not end as if the source ended there.
    const int Folder = ::open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(Folder, 0);
    Host.OnEvents = [&] {
        if (Host.EventCalls == 1)
            ::dup2(Folder, OpenDescriptorOf(Src));
    };
    const std::string Dst = Dir.File("out.m2v");
    constexpr int32_t Block = 32768; // the source is 92,928 bytes: three blocks
    Pass(Src, Dst, 0, Block);
    Host.OnEvents = nullptr;
    ::close(Folder);
    ExpectOneError(ErrReadBufRepos, L_ErrReadBufRepos, EISDIR);
    const TBytes Out = ReadFileBytes(Dst);
    EXPECT_LT(Out.size(), Movie.size());
    EXPECT_TRUE(StartsWith(Movie, Out)) << "what was written is not the source's beginning";
}

// Another program shortens or lengthens the source while the pass runs (the
// host pauses the pass at the third start code and lets the program run).
// The pass copies exactly the size the source had when it was opened: a
// source cut short is a read failure with the destination incomplete, bytes
// appended are not copied; Progress stays within 0..999 throughout.
TEST_F(TFileFault, SourceChangedByAnotherProgramDuringThePass)
{
    constexpr int32_t Block = 32768; // the source is 92,928 bytes: three blocks
    struct TCase {
        const char *Name;
        std::string NewSize; // truncate's size argument
        bool Fails;
    };
    const std::vector<TCase> Cases = {
        {"shortened inside the second block", "50000", true},
        {"shortened to the end of the second block", std::to_string(2 * Block), true},
        {"shortened by one byte", std::to_string(Movie.size() - 1), true},
        {"lengthened by a block and more", "+40000", false},
        {"lengthened by one byte", "+1", false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteFileBytes(Src, Movie);
        const std::string Dst = Dir.File("out.m2v");
        fs::remove(Dst);
        int32_t Lowest = 0, Highest = 0;
        Host.OnEvents = [&] {
            const int32_t P = Engine->Progress();
            Lowest = std::min(Lowest, P);
            Highest = std::max(Highest, P);
            if (Host.EventCalls == 3) {
                const TProcessRun T = RunProcess({"truncate", "-s", C.NewSize, Src});
                ASSERT_EQ(T.Status, 0) << T.Err;
            }
        };
        Pass(Src, Dst, 0, Block);
        Host.OnEvents = nullptr;
        EXPECT_GE(Lowest, 0);
        EXPECT_LE(Highest, 999);
        const TBytes Out = ReadFileBytes(Dst);
        if (C.Fails) {
            // No system call failed: the file just ended early.
            ExpectOneError(ErrReadBufRepos, L_ErrReadBufRepos, 0);
            EXPECT_LT(Out.size(), Movie.size());
            EXPECT_TRUE(StartsWith(Movie, Out)) << "what was written is not the source's beginning";
        } else {
            EXPECT_FALSE(Result.Error);
            EXPECT_TRUE(Host.Messages.empty());
            EXPECT_EQ(Out, Movie);
        }
        Host.EventCalls = 0;
    }
}

TEST_F(TFileFault, DestinationsThatCantBeCreated)
{
    fs::create_directory(Dir.File("folder.m2v"));
    struct TCase {
        const char *Name;
        std::string Dst;
        int SysError;
    };
    const std::vector<TCase> Cases = {
        {"in a folder that doesn't exist", Dir.File("no-such-folder/out.m2v"), ENOENT},
        {"below a regular file", Src + "/out.m2v", ENOTDIR},
        {"a folder", Dir.File("folder.m2v"), EISDIR},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Pass(Src, C.Dst);
        ExpectOneError(ErrWriteBufOpen, L_ErrWriteBufOpen, C.SysError);
        EXPECT_EQ(OpenDescriptorOf(Src), -1);
        EXPECT_EQ(ReadFileBytes(Src), Movie);

        ExpectCliError(RunCli({"write", Src, C.Dst, "-y"}), L_ErrWriteBufOpen, C.SysError);
        EXPECT_EQ(ReadFileBytes(Src), Movie);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 2)
        << "something was created";
    EXPECT_TRUE(fs::is_empty(Dir.File("folder.m2v")));
}

TEST_F(TFileFault, SourceAsDestinationUnderAnyName)
{
    fs::create_directory(Dir.File("sub"));
    fs::create_hard_link(Src, Dir.File("hard.m2v"));
    fs::create_symlink(Src, Dir.File("soft.m2v"));
    fs::create_directory_symlink(Dir.Path(), Dir.File("again"));
    struct TCase {
        const char *Name;
        std::string Dst;
    };
    const std::vector<TCase> Cases = {
        {"the same name", Src},
        {"another spelling", Dir.File("sub/../movie.m2v")},
        {"through a linked folder", Dir.File("again/movie.m2v")},
        {"a hard link", Dir.File("hard.m2v")},
        {"a symbolic link", Dir.File("soft.m2v")},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Pass(Src, C.Dst);
        // Refused before the overwrite question: a Yes must not empty it.
        // The message says why (no system call failed).
        ExpectOneError(ErrWriteBufOpen, L_ErrWriteBufOpen, -1);
        EXPECT_EQ(Result.Error, (TError{ErrWriteBufOpen, 0, C.Dst + " is the source"}));
        EXPECT_EQ(ResultText(Result.Error, true), L_ErrWriteBufOpen + "\r\n" + C.Dst + " is the source");
        EXPECT_EQ(OpenDescriptorOf(Src), -1);
        EXPECT_EQ(ReadFileBytes(Src), Movie);

        const TChildResult R = RunCli({"write", Src, C.Dst, "-y"});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, TerminalLines(L_ErrWriteBufOpen) + C.Dst + " is the source\n");
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(ReadFileBytes(Src), Movie);
    }
}

TEST_F(TFileFault, CutIntoTheSource)
{
    // The next part's name is the source (or a link to it): the cut is
    // refused, the source stays, the first part is complete.
    const size_t SecondSeq = FindCode(Movie, 0xB3, 2);
    struct TCase {
        const char *Name;
        std::string Source;
        std::string Dst;
        std::string Link; // made a symbolic link to the source
    };
    const std::vector<TCase> Cases = {
        {"the source has the next part's name", Dir.File("movie.1.m2v"), Dir.File("movie.0.m2v"), ""},
        {"the next part is a link to the source", Src, Dir.File("out.m2v"), Dir.File("out.1.m2v")},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteFileBytes(C.Source, Movie);
        if (!C.Link.empty())
            fs::create_symlink(C.Source, C.Link);
        Pass(C.Source, C.Dst, 2);
        ExpectOneError(ErrCutting, L_ErrCutting, -1);
        EXPECT_NE(ResultText(Result.Error, true).find(" is the source"), std::string::npos)
            << ResultText(Result.Error, true);
        EXPECT_EQ(OpenDescriptorOf(C.Source), -1);
        EXPECT_EQ(ReadFileBytes(C.Source), Movie);
        EXPECT_EQ(ReadFileBytes(C.Dst), TBytes(Movie.begin(), Movie.begin() + static_cast<long>(SecondSeq)));

        fs::remove(C.Dst);
        const TChildResult R = RunCli({"write", C.Source, C.Dst, "--cut-at", "2", "-y"});
        EXPECT_EQ(R.Status, 1);
        EXPECT_NE(R.Err.find(TerminalLines(L_ErrCutting)), std::string::npos) << R.Err;
        EXPECT_NE(R.Err.find(" is the source\n"), std::string::npos) << R.Err;
        EXPECT_EQ(ReadFileBytes(C.Source), Movie);
        EXPECT_EQ(ReadFileBytes(C.Dst), TBytes(Movie.begin(), Movie.begin() + static_cast<long>(SecondSeq)));
    }
}

// Under a limit of one process for its user (`ulimit -u`; root, whom the
// limit does not stop, runs it as nobody), no thread can be started: the
// destination is written without the second thread, the same bytes as with
// it, an existing destination included. Exit status 77: the limit stops
// nothing here.
TEST_F(TFileFault, WritesWithoutASecondThread)
{
    const bool Root = ::geteuid() == 0;
    const auto OneProcess = [Root, Path = Dir.Path()] {
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // the leak check starts a thread at the end
        if (Root && (::chmod(Path.c_str(), 0777) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(125);
        const rlimit One{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &One) != 0)
            ::_exit(125);
        const pid_t Pid = ::fork();
        if (Pid == 0)
            ::_exit(0);
        if (Pid > 0) {
            ::waitpid(Pid, nullptr, 0);
            ::_exit(77);
        }
    };
    for (const char *Fixture : {"containers/audio.ts", "prog_gopseq.m2v"}) {
        SCOPED_TRACE(Fixture);
        const std::string Source = Dir.File("source"), Expected = Dir.File("expected"), Dst = Dir.File("dst");
        WriteFileBytes(Source, ReadFileBytes(DataFile(Fixture)));
        ASSERT_EQ(RunCli({"write", Source, Expected, "-y", "-q", "--aspect", "2.21:1"}).Status, 0);
        WriteFileBytes(Dst, {1, 2, 3});
        ::chmod(Source.c_str(), 0644);
        ::chmod(Dst.c_str(), 0666);
        const TProcessRun R =
            RunProcess({QUODLIFY_CLI, "write", Source, Dst, "-y", "-q", "--aspect", "2.21:1"}, Dir.Path(), OneProcess);
        if (R.Status == 77)
            GTEST_SKIP() << "a limit of one process does not stop this user's threads";
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Signal, 0);
        EXPECT_EQ(ReadFileBytes(Dst), ReadFileBytes(Expected));
        EXPECT_NE(ReadFileBytes(Dst), ReadFileBytes(Source));
    }
}

} // namespace
