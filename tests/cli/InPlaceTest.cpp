// write --in-place, --dry-run and recover: quodlify-cli run as a process on
// copies of the fixture streams, compared with the normal write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "inplace/Journal.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

using TArgs = std::vector<std::string>;

// Runs the built program named by QUODLIFY_CLI with Args after it and returns what RunProcess
// reports; the tests read its Status, Out, Err and Signal.
TProcessRun RunCli(const TArgs &Args)
{
    // Argv[0] is the program path from the build, so Args holds only the command and its options,
    // for example {"info", Source}.
    TArgs Argv{QUODLIFY_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunProcess(Argv);
}

// A is taken by value, so a braced list can be passed and extended without touching the caller's
// vector: Plus({"write", X}, {"--aspect", "16:9"}) gives four arguments in that order.
TArgs Plus(TArgs A, const TArgs &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

bool Exists(const std::string &Name)
{
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    struct stat St;
    return ::lstat(Name.c_str(), &St) == 0;
}

uint32_t Checksum(const std::string &Name)
{
    // The whole file is read into memory and summed with CRC-32, and equal sums before and after a
    // command show it left the file alone without keeping a second copy of the bytes.
    const std::vector<uint8_t> B = ReadFileBytes(Name);
    return Crc32(B.data(), B.size());
}

// Copies only the content, through one byte vector in memory; each test starts from such a fresh
// copy, so no earlier change carries over.
void CopyFile(const std::string &From, const std::string &To) { WriteFileBytes(To, ReadFileBytes(From)); }

// Every stream under tests/data, the multiplexed ones included.
std::vector<std::string> TestStreams()
{
    // Only names are kept, not paths, because DataFile turns a name back into the fixture's path.
    std::vector<std::string> Names;
    // The listing is not recursive, so files in subfolders such as golden are not taken as
    // streams.
    for (const auto &E : std::filesystem::directory_iterator(QUODLIFY_TEST_DATA)) {
        const std::string Ext = E.path().extension().string();
        // The extension test is case-sensitive and keeps regular files only, so a ".M2V" name or a
        // symbolic link to a stream is skipped.
        if (E.is_regular_file() && (Ext == ".m2v" || Ext == ".m1v" || Ext == ".mpg" || Ext == ".m2ts"))
            Names.push_back(E.path().filename().string());
    }
    // directory_iterator gives no fixed order, so sorting makes the streams run in the same order
    // each time and a failure trace repeats.
    std::sort(Names.begin(), Names.end());
    return Names;
}

// One matrix file serves both matrix options; whether loading it keeps a stream's length depends
// on the stream, and both the first test and the refusal cases exercise it.
const std::string MatrixFile = std::string(QUODLIFY_TEST_DATA) + "/golden/flat16.mat";

// Option sets that keep every header's length.
const std::vector<TArgs> SizePreserving = {
    {"--aspect", "16:9"},
    {"--frame-rate", "29.97"},
    {"--size", "704x480"},
    {"--bitrate", "9000000"},
    {"--progressive-sequence", "1"},
    {"--progressive-sequence", "0"},
    {"--top-field-first", "1"},
    {"--top-field-first", "0"},
    {"--progressive-frame", "1"},
    {"--progressive-frame", "0"},
    {"--reset-timestamps", "--timecode", "10:00:00:00"},
    {"--zero-broken-link"},
    {"--seq-disp-ext", "change", "--display-width", "480"},
    {"--intra-matrix", MatrixFile},
    {"--non-intra-matrix", MatrixFile},
    {"--aspect", "16:9", "--frame-rate", "29.97"},
    {"--reset-timestamps", "--top-field-first", "1"},
};

// Builds the SCOPED_TRACE text with one space between arguments: {"--aspect", "16:9"} gives
// "--aspect 16:9", and an empty list gives an empty string.
std::string Joined(const TArgs &A)
{
    std::string S;
    for (const std::string &X : A)
        S += (S.empty() ? "" : " ") + X;
    return S;
}

// Every fixture stream is crossed with every size-preserving option set, and each pair must end
// one of three ways: both writes refused alike, the in-place write refused for a length change, or
// an in-place result equal to the normal write.
TEST(InPlace, EqualsTheNormalWriteForEverySizePreservingOptionOnEveryStream)
{
    TTempDir Dir;
    int InPlaceDone = 0;
    for (const std::string &Stream : TestStreams()) {
        for (const TArgs &Options : SizePreserving) {
            SCOPED_TRACE(Stream + " " + Joined(Options));
            // The same two names are reused each round, and both are overwritten before they are
            // read, so nothing from the previous round carries over.
            const std::string Copy = Dir.File("copy.m2v"), Out = Dir.File("out.m2v");
            CopyFile(DataFile(Stream), Copy);
            // Taken before any command runs, so the refusal branches can show that the copy was
            // never written.
            const uint32_t Before = Checksum(Copy);
            // The normal write reads the fixture itself, not the copy, and its output in Out is
            // the reference bytes.
            const TProcessRun Normal = RunCli(Plus({"write", DataFile(Stream), Out, "-q", "-y"}, Options));
            const TProcessRun Changed = RunCli(Plus({"write", Copy, "--in-place", "-q"}, Options));
            // Checked for every outcome: neither a success nor a refusal may leave a journal
            // beside the copy.
            EXPECT_FALSE(Exists(JournalPath(Copy)));
            // A refused normal write marks a source the program does not handle, such as the
            // multiplexed streams, and the in-place write must then fail with the same status.
            if (Normal.Status != 0) {
                // A multiplexed source: refused the same way, untouched.
                EXPECT_EQ(Changed.Status, Normal.Status) << Changed.Err;
                EXPECT_EQ(Checksum(Copy), Before);
                continue;
            }
            // Status 2 is the refusal of a change that would alter a header's length, and it is
            // accepted only when the normal write really produced a file of another size.
            if (Changed.Status == 2) {
                // Only where this stream's headers would change length: a
                // matrix file where the first sequence header loads none.
                EXPECT_NE(Changed.Err.find("write to a new file instead"), std::string::npos) << Changed.Err;
                EXPECT_NE(ReadFileBytes(Out).size(), ReadFileBytes(Copy).size());
                EXPECT_EQ(Checksum(Copy), Before);
                continue;
            }
            // Any other status is a failure, and ASSERT leaves the test at the first such pair.
            ASSERT_EQ(Changed.Status, 0) << Changed.Err;
            // Byte-for-byte equality with the normal write, not just the same size, is what makes
            // the in-place result correct.
            EXPECT_EQ(ReadFileBytes(Copy), ReadFileBytes(Out));
            ++InPlaceDone;
        }
    }
    // The counter guards against most pairs silently taking a refusal branch: with 17 option sets,
    // more than 300 in-place successes are required across all streams.
    EXPECT_GT(InPlaceDone, 300);
}

TEST(InPlace, EqualsTheNormalWriteOnTheRealWorldSamples)
{
    // QUODLIFY_SAMPLES comes from the build, and the test is skipped, not failed, when that folder
    // is absent.
    const std::string Samples = QUODLIFY_SAMPLES;
    if (!std::filesystem::is_directory(Samples))
        GTEST_SKIP() << "no real-world samples in " << Samples;
    // Three combined option sets, each touching several kinds of header at once.
    const std::vector<TArgs> Sets = {
        {"--aspect", "16:9", "--frame-rate", "29.97"},
        {"--reset-timestamps", "--top-field-first", "1"},
        {"--zero-broken-link", "--progressive-frame", "1", "--bitrate", "5000000"},
    };
    TTempDir Dir;
    int Compared = 0;
    for (const auto &E : std::filesystem::directory_iterator(Samples)) {
        const std::string Ext = E.path().extension().string();
        // Only elementary video streams are tried here, and multiplexed samples are left out.
        if (Ext != ".m2v" && Ext != ".m1v")
            continue;
        for (const TArgs &Options : Sets) {
            SCOPED_TRACE(E.path().filename().string() + " " + Joined(Options));
            const std::string Copy = Dir.File("copy.m2v"), Out = Dir.File("out.m2v");
            CopyFile(E.path().string(), Copy);
            const TProcessRun Normal = RunCli(Plus({"write", E.path().string(), Out, "-q", "-y"}, Options));
            const TProcessRun Changed = RunCli(Plus({"write", Copy, "--in-place", "-q"}, Options));
            // The two writes must agree on success or failure; a mismatch ends the test because
            // the byte comparison would be meaningless.
            ASSERT_EQ(Changed.Status, Normal.Status) << Changed.Err;
            if (Normal.Status == 0) {
                EXPECT_EQ(ReadFileBytes(Copy), ReadFileBytes(Out));
                ++Compared;
            }
        }
    }
    // Guards against a samples folder with no usable stream, which would otherwise pass with
    // nothing compared.
    EXPECT_GT(Compared, 0);
}

TEST(InPlace, RefusesEveryLengthChangingOptionAndLeavesTheSourceAlone)
{
    // One refusal case: a fixture chosen so that Options would change its length, and the option
    // name the error must begin with.
    struct TCase {
        std::string Stream;
        TArgs Options;
        std::string Named; // the option the message names
    };
    // The named option is not always the first one given: with "--seq-disp-ext change --colour 0"
    // the message names --colour, the option that changes the length.
    const TCase Cases[] = {
        {"svcd_userdata.m2v", {"--user-data", "remove"}, "--user-data"},
        {"svcd_userdata.m2v", {"--user-data", "change", "--user-data-hex", "41 42"}, "--user-data"},
        {"pal_timecode.m2v", {"--user-data", "add", "--user-data-hex", "41"}, "--user-data"},
        {"sde_none.m2v", {"--seq-disp-ext", "add"}, "--seq-disp-ext"},
        {"sde_colour.m2v", {"--seq-disp-ext", "remove"}, "--seq-disp-ext"},
        {"sde_colour.m2v", {"--seq-disp-ext", "change", "--colour", "0"}, "--colour"},
        {"sde_nocolour.m2v", {"--seq-disp-ext", "change", "--colour", "1"}, "--colour"},
        {"matrices.m2v", {"--intra-matrix", "standard"}, "--intra-matrix"},
        {"matrices.m2v", {"--non-intra-matrix", "standard"}, "--non-intra-matrix"},
        {"pal_timecode.m2v", {"--intra-matrix", MatrixFile}, "--intra-matrix"},
        {"pal_timecode.m2v", {"--non-intra-matrix", MatrixFile}, "--non-intra-matrix"},
        {"multi_seq.m2v", {"--remove-seq-end"}, "--remove-seq-end"},
        {"junk.m2v", {"--remove-junk"}, "--remove-junk"},
        {"seqext_surplus.m2v", {"--fix-seq-ext-length"}, "--fix-seq-ext-length"},
        {"multi_seq.m2v", {"--cut-at", "2"}, "--cut-at"},
    };
    TTempDir Dir;
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Stream + " " + Joined(C.Options));
        const std::string Copy = Dir.File("copy.m2v");
        CopyFile(DataFile(C.Stream), Copy);
        // Taken once before both runs, so the dry run is also checked against the untouched
        // original.
        const uint32_t Before = Checksum(Copy);
        // The refusal must come the same way with and without --dry-run, before anything is
        // written or any journal is made.
        for (const bool DryRun : {false, true}) {
            // --aspect 16:9 is size-preserving, so putting it first shows that an acceptable
            // option neither hides the refusal nor gets named in its message.
            TArgs Args = Plus({"write", Copy, "--in-place", "--aspect", "16:9"}, C.Options);
            if (DryRun)
                Args.push_back("--dry-run");
            const TProcessRun R = RunCli(Args);
            EXPECT_EQ(R.Status, 2) << R.Err;
            // The whole error text is compared, so no other stderr line may appear, and stdout
            // must stay empty as well.
            EXPECT_EQ(R.Err, C.Named + ": changes the stream's length, so it can't be written in place: write to "
                                       "a new file instead\n");
            EXPECT_TRUE(R.Out.empty()) << R.Out;
            EXPECT_EQ(Checksum(Copy), Before);
            EXPECT_FALSE(Exists(JournalPath(Copy)));
        }
    }
}

TEST(InPlace, RefusesAStreamWhoseLaterHeaderWouldChangeLength)
{
    // The first display extension has a colour description, the later ones
    // have none: keeping the first one's is decided by the options, the rest
    // only by the scan, which ends before anything is written.
    TTempDir Dir;
    // Two fixtures are joined in memory: the first stream's display extension has a colour
    // description and the appended one's lack it, so only the scan of the later part meets a
    // header whose length would change.
    const std::string Copy = Dir.File("mixed.m2v");
    std::vector<uint8_t> Bytes = ReadFileBytes(DataFile("sde_colour.m2v"));
    const std::vector<uint8_t> More = ReadFileBytes(DataFile("sde_nocolour.m2v"));
    // The offset where the appended stream begins, which the reported offset must exceed.
    const size_t FirstLength = Bytes.size();
    Bytes.insert(Bytes.end(), More.begin(), More.end());
    WriteFileBytes(Copy, Bytes);
    const uint32_t Before = Checksum(Copy);
    // Only the colour option is given, and the first header already satisfies it, so the refusal
    // can come only from the later headers.
    const TProcessRun R = RunCli({"write", Copy, "--in-place", "--seq-disp-ext", "change", "--colour", "1"});
    EXPECT_EQ(R.Status, 2) << R.Err;
    EXPECT_NE(R.Err.find("can't be changed in place: write to a new file instead"), std::string::npos) << R.Err;
    // The error is expected to carry "at byte N"; adding 8 skips those eight characters, and
    // stoull reads the digits of N up to the first non-digit.
    const size_t At = R.Err.find("at byte ");
    ASSERT_NE(At, std::string::npos);
    // For example, if the first stream is 5000 bytes, a reported 5012 passes and a reported 300
    // fails, which shows the refusal points into the appended stream.
    EXPECT_GT(std::stoull(R.Err.substr(At + 8)), FirstLength);
    EXPECT_EQ(Checksum(Copy), Before);
    EXPECT_FALSE(Exists(JournalPath(Copy)));
}

// An in-place write rewrites the source itself, so a destination name is a usage error (status 2)
// and that file must not be created.
TEST(InPlace, RefusesADestinationAndTakesTheNormalWritesValidation)
{
    TTempDir Dir;
    const std::string Copy = Dir.File("copy.m2v");
    CopyFile(DataFile("pal_timecode.m2v"), Copy);
    const uint32_t Before = Checksum(Copy);
    TProcessRun R = RunCli({"write", Copy, Dir.File("out.m2v"), "--in-place", "--aspect", "16:9"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_FALSE(Exists(Dir.File("out.m2v")));
    // The size check is the normal write's: 5000 is above the 4095 limit the message states, so
    // the same text as a normal write's is expected.
    R = RunCli({"write", Copy, "--in-place", "--size", "5000x20"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "--size 5000x20: please enter valid resolution-values from 0..4095\n");
    EXPECT_EQ(Checksum(Copy), Before);
}

// The dry run of an in-place change must report the numbers the real change would give, yet leave
// the file and its journal path untouched.
TEST(InPlace, DryRunCountsTheChangedHeadersAndBytesAndTouchesNothing)
{
    TTempDir Dir;
    const std::string Copy = Dir.File("copy.m2v");
    CopyFile(DataFile("ilace_bff.m2v"), Copy);
    const uint32_t Before = Checksum(Copy);
    const TArgs Options = {"--aspect", "16:9", "--top-field-first", "1"};
    const TProcessRun Dry = RunCli(Plus({"write", Copy, "--in-place", "--dry-run"}, Options));
    ASSERT_EQ(Dry.Status, 0) << Dry.Err;
    EXPECT_EQ(Checksum(Copy), Before);
    EXPECT_FALSE(Exists(JournalPath(Copy)));

    // The counts are those of the real change, checked with cmp's view.
    const std::string Out = Dir.File("out.m2v");
    // The real result comes from a normal write to Out, which leaves Copy unchanged as the
    // reference for the byte count.
    ASSERT_EQ(RunCli(Plus({"write", Copy, Out, "-q", "-y"}, Options)).Status, 0);
    const std::vector<uint8_t> A = ReadFileBytes(Copy), B = ReadFileBytes(Out);
    // An in-place change keeps the length, so the two files can be compared position by position.
    ASSERT_EQ(A.size(), B.size());
    size_t Differ = 0;
    // Counts the positions whose bytes differ, as cmp -l would list them: three differing bytes in
    // a 100000-byte file must make the dry run print "bytes that would change: 3 of 100000".
    for (size_t I = 0; I < A.size(); ++I)
        Differ += A[I] != B[I];
    EXPECT_NE(Dry.Out.find("bytes that would change: " + std::to_string(Differ) + " of " +
                           std::to_string(A.size())),
              std::string::npos)
        << Dry.Out;
    // ffprobe's count of frames: every picture coding extension, and each
    // sequence header (one per GOP in this stream).
    EXPECT_NE(Dry.Out.find("  picture coding extensions: 24\n"), std::string::npos) << Dry.Out;
    // Only the label is checked for sequence headers, and their count is not fixed here.
    EXPECT_NE(Dry.Out.find("  sequence headers: "), std::string::npos) << Dry.Out;
    // The journal line is what sets the in-place dry run apart from the normal one.
    EXPECT_NE(Dry.Out.find("journal: "), std::string::npos) << Dry.Out;

    // A normal write's dry run: no destination is made.
    const TProcessRun Normal = RunCli(Plus({"write", Copy, Dir.File("never.m2v"), "--dry-run"}, Options));
    // The normal dry run must print exactly the in-place dry run's text up to its "journal: "
    // line, so the counts of both agree.
    EXPECT_EQ(Normal.Status, 0) << Normal.Err;
    // find was shown above to succeed, so substr cuts at the journal line rather than keeping the
    // whole text.
    EXPECT_EQ(Normal.Out, Dry.Out.substr(0, Dry.Out.find("journal: ")));
    EXPECT_FALSE(Exists(Dir.File("never.m2v")));
    // A length-changing option is allowed in a normal dry run, since that would write a new file,
    // and the size it reports must exceed the source's by five bytes for this stream.
    const TProcessRun Longer =
        RunCli({"write", Copy, Dir.File("never.m2v"), "--dry-run", "--user-data", "add", "--user-data-hex", "41"});
    EXPECT_EQ(Longer.Status, 0) << Longer.Err;
    EXPECT_NE(Longer.Out.find("bytes of the destination: " + std::to_string(A.size() + 5)), std::string::npos)
        << Longer.Out;
    EXPECT_FALSE(Exists(Dir.File("never.m2v")));
    // After three dry runs and one normal write from it, the copy must still hold the fixture's
    // bytes.
    EXPECT_EQ(Checksum(Copy), Before);
}

// ---- interrupted changes

struct TStopped {
    // -1 until Start has forked.
    pid_t Pid = -1;
    bool Stopped = false; // it reached the hook (else it exited)
    // Holds the exit code only when the process ended by exit; it stays -1 when the process
    // stopped or died by a signal.
    int Status = -1;
};

// Starts quodlify-cli with Args (its output to /dev/null) and does not wait;
// with StopAfter, the process stops itself after that many positioned
// writes of a change or a recovery.
pid_t Start(const TArgs &Args, long StopAfter = 0)
{
    const pid_t Pid = ::fork();
    // In the child, a failed execv falls through to _exit(127), which skips the test process's
    // exit handlers and buffers so the child never runs on as a second copy of the test.
    if (Pid == 0) {
        // Its own process group beside this one's: a group without a parent
        // in another one would have SIGTSTP discarded.
        ::setpgid(0, 0);
        // One descriptor opened for both reading and writing serves as stdin, stdout and stderr,
        // so the child neither reads the terminal nor mixes its output into the test log.
        const int Null = ::open("/dev/null", O_RDWR);
        ::dup2(Null, 0);
        ::dup2(Null, 1);
        ::dup2(Null, 2);
        // The build with the stop hook of these tests.
        if (StopAfter > 0)
            ::setenv("QUODLIFY_TEST_STOP_AFTER_WRITES", std::to_string(StopAfter).c_str(), 1);
        // The paused build is chosen only when a stop count is given, so a plain run uses the
        // normal program; const_cast is needed because execv takes non-const strings.
        std::vector<char *> Argv{const_cast<char *>(StopAfter > 0 ? QUODLIFY_CLI_PAUSED : QUODLIFY_CLI)};
        for (const std::string &A : Args)
            Argv.push_back(const_cast<char *>(A.c_str()));
        // execv needs the argument list to end with a null pointer.
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    // Reached in the parent only, and the caller must reap the child with WaitFor or Kill.
    return Pid;
}

// Waits until Pid stops or ends: its wait status.
int WaitFor(pid_t Pid, int Options = 0)
{
    // Retries only while waitpid is interrupted by a signal and returns the raw status for
    // WIFEXITED, WIFSTOPPED and WEXITSTATUS to read; with WUNTRACED it also returns when the child
    // stops.
    int W = 0;
    while (::waitpid(Pid, &W, Options) < 0 && errno == EINTR) {
    }
    return W;
}

// Starts an in-place change (or recover) that stops itself after Writes
// positioned writes; waits until it has stopped (or ended).
TStopped StartStopping(const TArgs &Args, long Writes)
{
    // Waits with WUNTRACED so it returns as soon as the paused build stops at its hook; if the
    // program ends first, for instance because it made fewer writes than asked, Stopped is false
    // and Status holds the exit code.
    TStopped S;
    S.Pid = Start(Args, Writes);
    const int W = WaitFor(S.Pid, WUNTRACED);
    S.Stopped = WIFSTOPPED(W);
    if (WIFEXITED(W))
        S.Status = WEXITSTATUS(W);
    return S;
}

// SIGKILL ends the process even while it is stopped, and the wait reaps it, so the kill is
// complete and no zombie is left before the test looks at the files.
void Kill(const TStopped &S)
{
    ::kill(S.Pid, SIGKILL);
    int W = 0;
    while (::waitpid(S.Pid, &W, 0) < 0 && errno == EINTR) {
    }
}

// A change with many ranges: time codes from 10:00:00:00 and the other
// field order, on an interlaced stream.
const TArgs ManyRanges = {"--reset-timestamps", "--timecode", "10:20:30:04", "--top-field-first", "1",
                          "--aspect", "16:9"};

// Every test of this fixture works on one interlaced stream changed with ManyRanges: Source is the
// file changed, Expected is the normal write's result, and Original holds the bytes to restore.
struct InPlaceInterrupted : testing::Test {
    // Dir must stay declared first, because members are built in declaration order and Source and
    // Expected call Dir.File in their initialisers.
    TTempDir Dir;
    std::string Source = Dir.File("movie.m2v");
    std::string Expected = Dir.File("expected.m2v");
    std::vector<uint8_t> Original;
    // How many ranges the journal of this change holds, filled in by SetUp; the kill loops run up
    // to it.
    size_t Ranges = 0;

    void SetUp() override
    {
        CopyFile(DataFile("ilace_bff.m2v"), Source);
        Original = ReadFileBytes(Source);
        // Every completed change or recover below must produce exactly this normal write's output.
        ASSERT_EQ(RunCli(Plus({"write", Source, Expected, "-q", "-y"}, ManyRanges)).Status, 0);
        // The journal's ranges: counted by writing it for real once.
        const std::string Probe = Dir.File("probe.m2v");
        CopyFile(Source, Probe);
        // A probe copy is changed and stopped after its first positioned write, which leaves a
        // journal to read while Source itself stays untouched.
        const TStopped S = StartStopping(Plus({"write", Probe, "--in-place", "-q"}, ManyRanges), 1);
        ASSERT_TRUE(S.Stopped);
        // Only the journal is wanted, so the killed probe and its journal stay in the temporary
        // folder.
        Kill(S);
        TJournal J;
        ASSERT_EQ(ReadJournal(JournalPath(Probe), J).Code, 0);
        Ranges = J.Ranges.size();
        // More than 20 ranges makes sure the kill loops cover many separate points of the write
        // step.
        ASSERT_GT(Ranges, 20u);
    }

    // Kills an in-place change after Writes positioned writes.
    void Interrupt(long Writes)
    {
        // Source is reset first, so every interruption starts from the same bytes whatever an
        // earlier round left.
        WriteFileBytes(Source, Original);
        const TStopped S = StartStopping(Plus({"write", Source, "--in-place", "-q"}, ManyRanges), Writes);
        // If the program exited instead of stopping, its exit code is shown, for instance when
        // Writes exceeds the positioned writes the change makes.
        ASSERT_TRUE(S.Stopped) << "exit " << S.Status;
        Kill(S);
        // A killed change must leave its journal, or recover would have nothing to work from.
        ASSERT_TRUE(Exists(JournalPath(Source)));
    }
};

// For each write count from 1 to the number of ranges, the change is killed there twice, once to
// be completed and once to be undone.
TEST_F(InPlaceInterrupted, RecoverCompletesAndUndoRestoresAfterAKillAtEveryWrite)
{
    for (long N = 1; N <= static_cast<long>(Ranges); ++N) {
        SCOPED_TRACE("killed after write " + std::to_string(N));
        for (const bool Undo : {false, true}) {
            Interrupt(N);
            // Each recover starts from a fresh interruption, so the completing and undoing runs
            // never see each other's result.
            const TProcessRun R = RunCli(Undo ? TArgs{"recover", Source, "--undo"} : TArgs{"recover", Source});
            ASSERT_EQ(R.Status, 0) << R.Err;
            // At every kill point, completing must give exactly the normal write's bytes and
            // undoing exactly the original.
            EXPECT_EQ(ReadFileBytes(Source), Undo ? Original : ReadFileBytes(Expected));
            EXPECT_FALSE(Exists(JournalPath(Source)));
        }
    }
}

// With a journal present, info, both kinds of write and even a dry run must stop with status 1 and
// the same text, leaving the file and the destination as they are.
TEST_F(InPlaceInterrupted, ASourceWithAJournalIsRefusedByEveryOtherCommand)
{
    Interrupt(3);
    const uint32_t Before = Checksum(Source);
    const std::vector<TArgs> Commands = {
        {"info", Source},
        {"write", Source, Dir.File("out.m2v"), "-y"},
        {"write", Source, "--in-place", "--aspect", "4:3"},
        {"write", Source, "--in-place", "--dry-run"},
    };
    for (const TArgs &C : Commands) {
        SCOPED_TRACE(Joined(C));
        const TProcessRun R = RunCli(C);
        EXPECT_EQ(R.Status, 1);
        // The message names the journal path and both recover commands in full, and the exact
        // comparison allows no other stderr line around it.
        EXPECT_EQ(R.Err, Source + " has an unfinished in-place change (" + JournalPath(Source) +
                             "): complete it with \"quodlify-cli recover " + Source +
                             "\" or undo it with \"quodlify-cli recover --undo " + Source + "\"\n");
        EXPECT_TRUE(R.Out.empty());
    }
    EXPECT_FALSE(Exists(Dir.File("out.m2v")));
    EXPECT_EQ(Checksum(Source), Before);
    // After the refusals the journal must still be usable: recover completes the change and info
    // works again.
    ASSERT_EQ(RunCli({"recover", Source}).Status, 0);
    EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
    EXPECT_EQ(RunCli({"info", Source}).Status, 0);
}

TEST_F(InPlaceInterrupted, RecoverRefusesASourceChangedSinceTheJournal)
{
    // One way the source is altered after the kill, paired with the reason recover must give for
    // refusing.
    struct TChange {
        const char *What;
        std::function<void(std::vector<uint8_t> &, const TJournal &)> Apply;
        std::function<std::string(const TJournal &)> Why; // what recover says was seen
    };
    // Formats the size reason: Sizes(1001, 1000) gives "(its size differs: 1001 bytes, the
    // journal's 1000): ".
    const auto Sizes = [](uint64_t Now, uint64_t Journal) {
        return "(its size differs: " + std::to_string(Now) + " bytes, the journal's " + std::to_string(Journal) + "): ";
    };
    // Three alterations: one byte appended, one removed, and one recorded byte set to a value the
    // journal knows neither as old nor new.
    const TChange Changes[] = {
        {"longer", [](std::vector<uint8_t> &B, const TJournal &) { B.push_back(0); },
         [&](const TJournal &J) { return Sizes(J.SourceSize + 1, J.SourceSize); }},
        {"shorter", [](std::vector<uint8_t> &B, const TJournal &) { B.pop_back(); },
         [&](const TJournal &J) { return Sizes(J.SourceSize - 1, J.SourceSize); }},
        {"a changed byte is neither old nor new",
         [](std::vector<uint8_t> &B, const TJournal &J) {
             const TChangedRange &R = J.Ranges.back();
             // The new value has every bit clear that the old or new byte has set: old 0x12 and
             // new 0x13 give ~0x13, which is 0xEC and equal to neither.
             B[static_cast<size_t>(R.Offset)] = static_cast<uint8_t>(~(R.Old[0] | R.New[0]));
         },
         [](const TJournal &J) {
             return "(byte " + std::to_string(J.Ranges.back().Offset) + " is neither its old nor its new value): ";
         }},
    };
    for (const TChange &C : Changes) {
        SCOPED_TRACE(C.What);
        // Two writes into the change, so the source already holds some new bytes.
        Interrupt(2);
        TJournal J;
        ASSERT_EQ(ReadJournal(JournalPath(Source), J).Code, 0);
        std::vector<uint8_t> Bytes = ReadFileBytes(Source);
        C.Apply(Bytes, J);
        WriteFileBytes(Source, Bytes);
        // Taken after the alteration, because recover must not write anything over it.
        const uint32_t Before = Checksum(Source);
        for (const char *Undo : {"", "--undo"}) {
            TArgs Args{"recover", Source};
            // *Undo is false for the empty string, so the first run is a plain recover and the
            // second adds --undo.
            if (*Undo)
                Args.push_back(Undo);
            const TProcessRun R = RunCli(Args);
            EXPECT_EQ(R.Status, 1);
            // rfind at position 0 tests for a prefix: the first check fails clearly when only the
            // reason differs, and the second requires the reason as well.
            EXPECT_EQ(R.Err.rfind(Source + " was changed since its journal was written (", 0), 0u) << R.Err;
            EXPECT_EQ(R.Err.rfind(Source + " was changed since its journal was written " + C.Why(J), 0), 0u) << R.Err;
            // Recover must explain both ways out: put back a copy from before and undo, or delete
            // the journal and keep the file as it is now.
            EXPECT_NE(R.Err.find("nothing changed\nthe journal can't repair a file changed since: put a copy of " +
                                 Source +
                                 " from before the change in its place and run \"quodlify-cli recover "
                                 "--undo " +
                                 Source + "\" (it then removes the journal), or delete " + JournalPath(Source) +
                                 " to keep " + Source + " as it is now\n"),
                      std::string::npos)
                << R.Err;
            EXPECT_EQ(Checksum(Source), Before);
            // A refused recover must keep the journal so that either way out stays open.
            EXPECT_TRUE(Exists(JournalPath(Source)));
        }
        ::unlink(JournalPath(Source).c_str());
    }
}

// Recover decides by size and recorded bytes, not by time stamps, so an older source time gives
// only a warning.
TEST_F(InPlaceInterrupted, ASourceWithAnEarlierTimeThanTheJournalIsRecoveredByItsContent)
{
    // A clock set back, or whole-second times: the source's time lies
    // before the journal's. Its size and bytes decide; the time only warns.
    for (const bool Undo : {false, true}) {
        SCOPED_TRACE(Undo ? "undo" : "complete");
        Interrupt(2);
        // One million seconds after the epoch with a nanosecond part of 0, far before the
        // journal's time.
        const struct timespec Old[2] = {{1000000, 0}, {1000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Source.c_str(), Old, 0), 0);
        // info still refuses, since the journal is there whatever its time.
        EXPECT_EQ(RunCli({"info", Source}).Status, 1);
        const TProcessRun R = RunCli(Undo ? TArgs{"recover", Source, "--undo"} : TArgs{"recover", Source});
        ASSERT_EQ(R.Status, 0) << R.Err;
        // The warning must be the whole of stderr.
        EXPECT_EQ(R.Err, "warning: " + Source +
                             "'s modification time is earlier than its journal's (whole-second times, a clock set "
                             "back, or a copy); its size and every recorded byte fit the journal\n");
        EXPECT_EQ(ReadFileBytes(Source), Undo ? Original : ReadFileBytes(Expected));
        EXPECT_FALSE(Exists(JournalPath(Source)));
    }
}

// A damaged journal may be removed only when the source shows none of the change; otherwise both
// recover and recover --undo refuse and leave the journal.
TEST_F(InPlaceInterrupted, ADamagedJournalIsRemovedWhereNothingWasAppliedAndElseRefused)
{
    const std::string Journal = JournalPath(Source);
    struct TDamage {
        // The reason recover prints in parentheses after "is damaged".
        const char *Fault;
        std::function<void(std::vector<uint8_t> &, size_t LastLength)> Apply;
        // When false, the damage leaves no range readable, so whether anything was written can't
        // be told; such cases are tried only with the untouched source.
        bool HoldsFirst; // the first range can still be read
        // When false, the journal is expected to be refused even when the source is untouched.
        bool OldIntact;  // every old byte it still holds is right
    };
    // Six damages: three truncations of decreasing length and three single-bit flips at different
    // places, each applied to the whole journal's bytes.
    const TDamage Damages[] = {
        {"truncated", [](std::vector<uint8_t> &B, size_t) { B.resize(B.size() / 2); }, true, true},
        {"truncated", [](std::vector<uint8_t> &B, size_t) { B.resize(20); }, false, true},
        {"truncated", [](std::vector<uint8_t> &B, size_t) { B.clear(); }, false, true},
        {"bad checksum", [](std::vector<uint8_t> &B, size_t) { B.back() ^= 1; }, true, true},
        {"bad checksum", [](std::vector<uint8_t> &B, size_t) { B[B.size() - 5] ^= 0x10; }, true, true},
        {"bad checksum", [](std::vector<uint8_t> &B, size_t L) { B[B.size() - 4 - 2 * L] ^= 0x10; }, true, false},
    };
    for (const TDamage &D : Damages) {
        // Applied: two ranges were written before the kill; else the source
        // is as it was, as after a stop before the first write.
        for (const bool Applied : {false, true}) {
            if (Applied && !D.HoldsFirst)
                continue; // a journal is whole before the first write: nothing could tell
            SCOPED_TRACE(std::string(D.Fault) + (Applied ? ", applied" : ", untouched") + ", " +
                         std::to_string(&D - Damages));
            Interrupt(2);
            TJournal J;
            ASSERT_EQ(ReadJournal(Journal, J).Code, 0);
            std::vector<uint8_t> Bytes = ReadFileBytes(Journal);
            // The length of the last range's old bytes lets an Apply reach a position that depends
            // on it.
            D.Apply(Bytes, J.Ranges.back().Old.size());
            WriteFileBytes(Journal, Bytes);
            // Writing the original back turns the case into one where nothing of the change was
            // applied.
            if (!Applied)
                WriteFileBytes(Source, Original);
            const uint32_t Before = Checksum(Source);
            const std::string Damaged = "the journal " + Journal + " is damaged (" + D.Fault + "): nothing changed\n";
            // For example, the last-byte flip with the original restored is Removable; the same
            // flip after two applied writes is not, and neither is the last damage even when the
            // source is untouched.
            const bool Removable = !Applied && D.OldIntact;
            TProcessRun R = RunCli({"recover", Source});
            EXPECT_EQ(R.Status, 1);
            EXPECT_EQ(R.Err.rfind(Damaged, 0), 0u) << R.Err;
            // Why it may go: what the damaged journal still holds.
            const std::string Held = D.HoldsFirst
                                         ? "every byte of " + Source + " that it still records is its old value"
                                         : "it holds none of its ranges (a journal is whole before a change "
                                           "writes its first byte)";
            if (Removable) {
                EXPECT_NE(R.Err.find("nothing of the change was applied; \"quodlify-cli recover --undo " + Source +
                                     "\" removes the journal\n"),
                          std::string::npos)
                    << R.Err;
                // For a removable journal the whole of stderr is fixed: the damage line, the
                // reason, and the hint that --undo removes the journal.
                EXPECT_EQ(R.Err, Damaged + Held +
                                     ": nothing of the change was applied; \"quodlify-cli recover --undo " + Source +
                                     "\" removes the journal\n");
            } else {
                // For the other cases only key parts are checked: the copy-and-undo hint and the
                // statement that some recorded byte is not its old value.
                EXPECT_NE(R.Err.find("put a copy of " + Source +
                                     " from before the change in its place and run "
                                     "\"quodlify-cli recover --undo " +
                                     Source + "\""),
                          std::string::npos)
                    << R.Err;
                EXPECT_NE(R.Err.find(" of " + Source +
                                     " is not the old value that the damaged journal records: the change may have "
                                     "been partly applied, and the damaged journal can't complete or undo it: put a "
                                     "copy of "),
                          std::string::npos)
                    << R.Err;
            }
            // A plain recover never touches the damaged journal.
            EXPECT_EQ(ReadFileBytes(Journal), Bytes);
            R = RunCli({"recover", Source, "--undo"});
            // Neither outcome of --undo may change the source.
            EXPECT_EQ(Checksum(Source), Before);
            if (Removable) {
                EXPECT_EQ(R.Status, 0) << R.Err;
                // The prefix check gives a readable failure before the whole line is compared.
                EXPECT_EQ(R.Out.rfind("removed the damaged journal " + Journal + ": ", 0), 0u) << R.Out;
                EXPECT_EQ(R.Out, "removed the damaged journal " + Journal + ": " + Held +
                                     ", nothing of the change of " + Source + " was applied\n");
                EXPECT_FALSE(Exists(Journal));
                // With the journal gone, the source is usable again.
                EXPECT_EQ(RunCli({"info", Source}).Status, 0);
            } else {
                EXPECT_EQ(R.Status, 1);
                EXPECT_EQ(R.Err.rfind(Damaged, 0), 0u) << R.Err;
                // The refused journal stays byte for byte, and it is deleted by hand so the next
                // case starts without it.
                EXPECT_EQ(ReadFileBytes(Journal), Bytes);
                ::unlink(Journal.c_str());
            }
        }
    }
    // Not this program's journal, or a later one's: never removed.
    const std::pair<std::function<void(std::vector<uint8_t> &)>, std::string> Foreign[] = {
        {[](std::vector<uint8_t> &B) { B[0] = 'X'; }, "(not a journal of quodlify-cli): nothing changed\nif no "
                                                      "quodlify-cli wrote it, move it away"},
        {[](std::vector<uint8_t> &B) { B[8] = 9; }, "(a format version this program does not know): nothing "
                                                    "changed\nit was written by a later quodlify-cli"},
    };
    // Each edit makes the journal foreign to this program, so recover --undo must refuse it with
    // the paired reason and, unlike a removable damaged one, leave it in place.
    for (const auto &F : Foreign) {
        Interrupt(2);
        std::vector<uint8_t> Bytes = ReadFileBytes(Journal);
        F.first(Bytes);
        WriteFileBytes(Journal, Bytes);
        const TProcessRun R = RunCli({"recover", Source, "--undo"});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err.rfind("the journal " + Journal + " is damaged " + F.second, 0), 0u) << R.Err;
        EXPECT_EQ(ReadFileBytes(Journal), Bytes);
        ::unlink(Journal.c_str());
    }
}

// SIGINT is sent while the process is stopped, so it is pending when SIGCONT lets the process go
// on; the change must still finish its writes, exit 0 and remove its journal.
TEST_F(InPlaceInterrupted, CtrlCDuringTheApplyStepWaitsForItsEnd)
{
    WriteFileBytes(Source, Original);
    const TStopped S = StartStopping(Plus({"write", Source, "--in-place", "-q"}, ManyRanges), 2);
    ASSERT_TRUE(S.Stopped);
    ::kill(S.Pid, SIGINT);
    ::kill(S.Pid, SIGCONT);
    int W = 0;
    // Waits without WUNTRACED because only the end of the process matters here.
    while (::waitpid(S.Pid, &W, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(W));
    EXPECT_EQ(WEXITSTATUS(W), 0);
    EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
    EXPECT_FALSE(Exists(JournalPath(Source)));
}

// ---- a second program, other names, coarse times

std::string BusyText(const std::string &Name)
{
    // The refusal every command must print while a change or recover of Name is in progress.
    return "another program is changing " + Name +
           " now (quodlify-cli write --in-place or recover): nothing done; try again when it has finished\n";
}

// A change and then a recover are each stopped mid-write; while either is stopped, every command
// under any of three names of the file must be refused as busy and change nothing.
TEST_F(InPlaceInterrupted, WhileAChangeOrARecoverWritesEveryOtherCommandIsRefused)
{
    // Link is a symbolic link made once, and Hard is a second hard link made only after the
    // process is stopped, so the running program was never given that name.
    const std::string Link = Dir.File("link.m2v"), Hard = Dir.File("hard.m2v");
    ASSERT_EQ(::symlink(Source.c_str(), Link.c_str()), 0);
    // Checks every command against the file, its journal and the absent destination; it captures
    // by reference and is called while a process is stopped.
    const auto ExpectRefused = [&] {
        const uint32_t Before = Checksum(Source);
        const std::vector<uint8_t> Journal = ReadFileBytes(JournalPath(Source));
        for (const std::string &Name : {Source, Link, Hard}) {
            // --allow-hard-links is given so that, with Hard present, the in-place write is not
            // refused for having two names before the busy check is reached.
            const std::vector<TArgs> Commands = {
                {"recover", Name},
                {"recover", Name, "--undo"},
                {"info", Name},
                {"write", Name, Dir.File("out.m2v"), "-y"},
                {"write", Name, "--in-place", "--aspect", "4:3", "--allow-hard-links"},
                {"write", Name, "--in-place", "--dry-run"},
                {"write", DataFile("pal_timecode.m2v"), Name, "-y"},
            };
            for (const TArgs &C : Commands) {
                SCOPED_TRACE(Joined(C));
                const TProcessRun R = RunCli(C);
                EXPECT_EQ(R.Status, 1);
                // Every command expects Name in the text: C[2] for the normal write into Name, and
                // Name itself for the rest.
                EXPECT_EQ(R.Err, BusyText(C[0] == "write" && C[1] != Name ? C[2] : Name));
                EXPECT_EQ(R.Out, "");
            }
        }
        EXPECT_FALSE(Exists(Dir.File("out.m2v")));
        EXPECT_EQ(Checksum(Source), Before);
        // Even a busy recover must not rewrite the journal.
        EXPECT_EQ(ReadFileBytes(JournalPath(Source)), Journal);
    };
    // Lets the stopped process go on and requires it to finish successfully with the expected
    // bytes and no journal, which shows the refused commands did not disturb it.
    const auto Finish = [&](pid_t Pid) {
        ::kill(Pid, SIGCONT);
        const int W = WaitFor(Pid);
        ASSERT_TRUE(WIFEXITED(W));
        EXPECT_EQ(WEXITSTATUS(W), 0);
        EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
        EXPECT_FALSE(Exists(JournalPath(Source)));
    };
    {
        SCOPED_TRACE("a change");
        WriteFileBytes(Source, Original);
        const TStopped S = StartStopping(Plus({"write", Source, "--in-place", "-q"}, ManyRanges), 2);
        ASSERT_TRUE(S.Stopped);
        // The hard link is made while the change is stopped and removed after it, so the recover
        // round starts from a file with one name.
        ASSERT_EQ(::link(Source.c_str(), Hard.c_str()), 0); // a name the change was not given
        ExpectRefused();
        Finish(S.Pid);
        ::unlink(Hard.c_str());
    }
    {
        SCOPED_TRACE("a recover");
        // The recover needs an interrupted change to work on, and it is then stopped itself after
        // five positioned writes.
        Interrupt(3);
        const TStopped S = StartStopping({"recover", Source}, 5);
        ASSERT_TRUE(S.Stopped);
        ASSERT_EQ(::link(Source.c_str(), Hard.c_str()), 0);
        ExpectRefused();
        Finish(S.Pid);
    }
}

// Nothing is paused here, so the processes truly overlap; each of the 20 rounds checks that the
// file holds one whole result and never a mix.
TEST_F(InPlaceInterrupted, RacingChangesAndRecoversNeverMixTheFile)
{
    // Without any pause: a change and a recover --undo started together, and
    // two recovers (completing and undoing) of an interrupted change.
    for (int Round = 0; Round < 20; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        WriteFileBytes(Source, Original);
        // Start without a stop count runs the normal build.
        const pid_t Change = Start(Plus({"write", Source, "--in-place", "-q"}, ManyRanges));
        const pid_t Undo = Start({"recover", Source, "--undo", "-q"});
        const int C = WaitFor(Change), U = WaitFor(Undo);
        // Both must end by exit, not by a signal, and the undo is expected to fail whether it
        // found no journal or found the file busy.
        ASSERT_TRUE(WIFEXITED(C) && WIFEXITED(U));
        // The change ends complete, or refused before it began.
        EXPECT_EQ(WEXITSTATUS(U), 1);
        // The change either ran to completion or was refused before writing, so the file must
        // equal one of the two.
        EXPECT_EQ(ReadFileBytes(Source), WEXITSTATUS(C) == 0 ? ReadFileBytes(Expected) : Original);
        EXPECT_FALSE(Exists(JournalPath(Source)));

        // 1 + Round % 5 cycles the kill point through 1 to 5 writes.
        Interrupt(1 + Round % 5);
        const pid_t Complete = Start({"recover", Source, "-q"});
        const pid_t Back = Start({"recover", Source, "--undo", "-q"});
        const int A = WaitFor(Complete), B = WaitFor(Back);
        ASSERT_TRUE(WIFEXITED(A) && WIFEXITED(B));
        // Adding the two booleans counts the successes: exactly one recover may win, and the other
        // must find the file busy or its journal gone.
        EXPECT_EQ((WEXITSTATUS(A) == 0) + (WEXITSTATUS(B) == 0), 1);
        // The winner decides the bytes: the completing recover gives Expected and the undoing one
        // gives Original.
        EXPECT_EQ(ReadFileBytes(Source), WEXITSTATUS(A) == 0 ? ReadFileBytes(Expected) : Original);
        EXPECT_FALSE(Exists(JournalPath(Source)));
    }
}

TEST_F(InPlaceInterrupted, CtrlZDuringTheWriteStepStopsTheChangeOnlyAfterIt)
{
    // A SIGCONT drops a pending SIGTSTP, so the Ctrl-Z comes right after the
    // change goes on from the hook, amid its remaining writes and flushes;
    // where it comes too late (the change has ended), the round is tried
    // again.
    int Stops = 0;
    // The loop stops early once one stop has been seen, and it tries at most 10 rounds.
    for (int Round = 0; Round < 10 && Stops == 0; ++Round) {
        WriteFileBytes(Source, Original);
        const TStopped S = StartStopping(Plus({"write", Source, "--in-place", "-q"}, ManyRanges), 2);
        ASSERT_TRUE(S.Stopped);
        ::kill(S.Pid, SIGCONT);
        ::kill(S.Pid, SIGTSTP);
        // If SIGTSTP arrives after the change has already ended, the wait sees an exit instead of
        // a stop.
        int W = WaitFor(S.Pid, WUNTRACED);
        if (WIFSTOPPED(W)) {
            ++Stops;
            // Held until the journal's removal and the lock's end.
            EXPECT_EQ(WSTOPSIG(W), SIGTSTP);
            EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
            EXPECT_FALSE(Exists(JournalPath(Source)));
            EXPECT_FALSE(ChangeLockHeld(Source));
            // Another command can read the file while the change is stopped, since the lock is no
            // longer held.
            EXPECT_EQ(RunCli({"info", Source}).Status, 0);
            ::kill(S.Pid, SIGCONT);
            // Lets the stopped process run on to its exit.
            W = WaitFor(S.Pid);
        }
        ASSERT_TRUE(WIFEXITED(W));
        EXPECT_EQ(WEXITSTATUS(W), 0);
        EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
    }
    // At least one round must have caught the change before it ended, or the checks inside never
    // ran.
    EXPECT_GT(Stops, 0);
}

// The change is given a link in another folder, and its journal must be found beside the real file
// and refuse both names.
TEST_F(InPlaceInterrupted, TheJournalStandsBesideTheFileWhateverNameTheChangeWasGiven)
{
    // Through a symbolic link in another folder: the journal is beside the
    // file, and every name of it is refused until it is recovered.
    const std::string Other = Dir.File("other");
    ASSERT_EQ(::mkdir(Other.c_str(), 0755), 0);
    const std::string Link = Other + "/link.m2v";
    ASSERT_EQ(::symlink(Source.c_str(), Link.c_str()), 0);
    for (const bool Undo : {false, true}) {
        WriteFileBytes(Source, Original);
        // Changed through the link and killed after three writes.
        const TStopped S = StartStopping(Plus({"write", Link, "--in-place", "-q"}, ManyRanges), 3);
        ASSERT_TRUE(S.Stopped);
        Kill(S);
        EXPECT_TRUE(Exists(JournalPath(Source)));
        // Nothing is written beside the link.
        EXPECT_FALSE(Exists(JournalPath(Link)));
        for (const std::string &Name : {Source, Link}) {
            const TProcessRun R = RunCli({"info", Name});
            EXPECT_EQ(R.Status, 1);
            // Whichever name is given, the message names that name and the journal beside the real
            // file.
            EXPECT_EQ(R.Err.rfind(Name + " has an unfinished in-place change (" + JournalPath(Source) + ")", 0), 0u)
                << R.Err;
            EXPECT_EQ(RunCli({"write", Name, "--in-place", "--aspect", "4:3"}).Status, 1);
        }
        // Undo here only picks the name handed to recover, so both rounds complete the change,
        // once through the file and once through the link.
        const TProcessRun R = RunCli({"recover", Undo ? Link : Source, "-q"});
        ASSERT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
        // With the journal gone, a second recover has nothing to do and fails.
        EXPECT_EQ(RunCli({"recover", Link}).Status, 1);
    }

    // The release before put the journal of a change through a link beside
    // the link, in format version 1: recover through that name still finds it.
    Interrupt(2);
    // A format-version-1 journal is built from the current one and placed beside the link only,
    // and the one beside the file is removed.
    TJournal J;
    ASSERT_EQ(ReadJournal(JournalPath(Source), J).Code, 0);
    J.Version = 1;
    // EncodeJournal returns a string, and its bytes are written unchanged.
    const std::string V1 = EncodeJournal(J);
    WriteFileBytes(JournalPath(Link), std::vector<uint8_t>(V1.begin(), V1.end()));
    ::unlink(JournalPath(Source).c_str());
    // Not later than the source, as the change leaves them.
    TFileStamp Stamp;
    ASSERT_EQ(StampOf(Source, Stamp).Code, 0);
    // The journal gets the source's own time, so recover sees no journal newer than the source and
    // prints no warning.
    const struct timespec Times[2] = {{Stamp.Sec, Stamp.Nsec}, {Stamp.Sec, Stamp.Nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, JournalPath(Link).c_str(), Times, 0), 0);
    // info through the link finds this journal too.
    EXPECT_EQ(RunCli({"info", Link}).Status, 1);
    const TProcessRun R = RunCli({"recover", Link});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // An empty stderr means no warning about time, inode or format.
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
    // Recover removes the journal where it found it, beside the link.
    EXPECT_FALSE(Exists(JournalPath(Link)));
}

// Changing a file with two names in place needs --allow-hard-links, because a journal beside one
// name would not be seen under the other.
TEST(InPlace, AFileWithMoreThanOneNameIsChangedOnlyWithAllowHardLinks)
{
    TTempDir Dir;
    const std::string Copy = Dir.File("copy.m2v"), Other = Dir.File("other.m2v");
    CopyFile(DataFile("ilace_bff.m2v"), Copy);
    // Other is a second name of the same inode, so any change to Copy shows through it.
    ASSERT_EQ(::link(Copy.c_str(), Other.c_str()), 0);
    const uint32_t Before = Checksum(Copy);
    for (const bool DryRun : {false, true}) {
        TArgs Args = {"write", Copy, "--in-place", "--aspect", "16:9"};
        if (DryRun)
            Args.push_back("--dry-run");
        const TProcessRun R = RunCli(Args);
        EXPECT_EQ(R.Status, 1);
        // "2 names" is the file's link count, and this text must open stderr.
        EXPECT_EQ(R.Err.rfind(Copy +
                                  " has 2 names (hard links): an interrupted change would be seen under this name "
                                  "only; give --allow-hard-links with --in-place to change it all the same (" +
                                  Copy + " is unchanged)\n",
                              0),
                  0u)
            << R.Err;
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(Checksum(Copy), Before);
        EXPECT_FALSE(Exists(JournalPath(Copy)));
    }
    // The option applies only with --in-place, so with a destination it is a usage error with
    // status 2 and nothing is written.
    TProcessRun R = RunCli({"write", Copy, Dir.File("out.m2v"), "--aspect", "16:9", "--allow-hard-links"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "--allow-hard-links: only with --in-place\n");
    EXPECT_FALSE(Exists(Dir.File("out.m2v")));
    R = RunCli({"write", Copy, "--in-place", "--aspect", "16:9", "--allow-hard-links", "-q"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_NE(Checksum(Copy), Before);
    // Both names read the same bytes after the change.
    EXPECT_EQ(ReadFileBytes(Other), ReadFileBytes(Copy));
    // One name: no option needed.
    ::unlink(Other.c_str());
    // With Other removed the link count is one again, and changing the aspect back to 4:3 must
    // restore the checksum from before.
    R = RunCli({"write", Copy, "--in-place", "--aspect", "4:3", "-q"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(Checksum(Copy), Before);
}

// A normal write whose destination has an unfinished change is refused, so the file is never
// replaced while its journal still describes it.
TEST_F(InPlaceInterrupted, ANormalWriteNeverReplacesAFileWithAnUnfinishedChange)
{
    Interrupt(3);
    const uint32_t Before = Checksum(Source);
    const TProcessRun R = RunCli({"write", DataFile("pal_timecode.m2v"), Source, "-y"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err.rfind(Source + " has an unfinished in-place change (" + JournalPath(Source) + ")", 0), 0u) << R.Err;
    EXPECT_EQ(Checksum(Source), Before);
    ASSERT_EQ(RunCli({"recover", Source, "--undo"}).Status, 0);
    // Undo brings back the bytes from before the interrupted change.
    EXPECT_EQ(ReadFileBytes(Source), Original);
}

// A file system with whole-second times: an ext4 image with 128-byte inodes
// on a loop device, where this may mount one; else an empty path.
struct TCoarseFolder {
    // Empty unless all three steps worked, and the tests check it to choose their fallback.
    std::string Mount;
    // The image file stays in the temporary folder and is not removed here.
    std::string Image;
    // Each failure returns early and leaves Mount empty: the folder may not be made, or truncate,
    // mkfs.ext4 or mount may fail, for instance without the rights to mount a loop device.
    explicit TCoarseFolder(const TTempDir &Dir)
    {
        Image = Dir.File("coarse.img");
        const std::string Point = Dir.File("coarse");
        if (::mkdir(Point.c_str(), 0755) != 0)
            return;
        // Makes an 8 MiB file, puts an ext4 file system with 128-byte inodes in it and mounts it
        // through a loop device; the steps run in order and the first failure ends the attempt.
        if (RunProcess({"truncate", "-s", "8M", Image}).Status != 0 ||
            RunProcess({"mkfs.ext4", "-q", "-F", "-I", "128", Image}).Status != 0 ||
            RunProcess({"mount", "-o", "loop", Image, Point}).Status != 0)
            return;
        Mount = Point;
    }
    ~TCoarseFolder()
    {
        // Unmounts only what was mounted, and a TCoarseFolder declared in a test body is destroyed
        // before the fixture's Dir.
        if (!Mount.empty())
            RunProcess({"umount", Mount});
    }
};

// Recover must work where the file system keeps whole-second times, so that the source can look
// older than its journal.
TEST_F(InPlaceInterrupted, RecoversOnAFileSystemWithWholeSecondTimes)
{
    TCoarseFolder Coarse(Dir);
    if (Coarse.Mount.empty()) {
        // No loop device: the source's time set to whole seconds before the
        // journal's, as such a file system leaves it.
        for (const bool Undo : {false, true}) {
            // Four writes into the change before the kill, in each of the two rounds.
            Interrupt(4);
            TFileStamp Journal;
            ASSERT_EQ(StampOf(JournalPath(Source), Journal).Code, 0);
            // touch -d "@N" sets the time to N seconds after the epoch, here one second before the
            // journal's time with no nanoseconds.
            const std::string At = "@" + std::to_string(Journal.Sec - 1);
            ASSERT_EQ(RunProcess({"touch", "-d", At, Source}).Status, 0);
            const TProcessRun R = RunCli(Undo ? TArgs{"recover", Source, "--undo"} : TArgs{"recover", Source});
            ASSERT_EQ(R.Status, 0) << R.Err;
            EXPECT_EQ(ReadFileBytes(Source), Undo ? Original : ReadFileBytes(Expected));
        }
        // Reported as skipped after the fallback checks, so a missing loop device shows in the
        // results.
        GTEST_SKIP() << "no ext4 image could be mounted: checked with touch -d only";
    }
    // The source on the coarse file system, changed through a link on this
    // one (nanosecond times), killed at several points of its write step.
    const std::string Coarse1 = Coarse.Mount + "/movie.m2v", Link = Dir.File("link.m2v");
    // The link lies on the nanosecond file system and the file itself on the coarse one, so the
    // journal must follow the file.
    ASSERT_EQ(::symlink(Coarse1.c_str(), Link.c_str()), 0);
    // The kill points are the first and second writes, the middle of the ranges and the last
    // range.
    for (const long Writes : {1L, 2L, static_cast<long>(Ranges) / 2, static_cast<long>(Ranges)}) {
        for (const bool Undo : {false, true}) {
            SCOPED_TRACE(std::to_string(Writes) + (Undo ? " undo" : " complete"));
            WriteFileBytes(Coarse1, Original);
            const TStopped S = StartStopping(Plus({"write", Link, "--in-place", "-q"}, ManyRanges), Writes);
            ASSERT_TRUE(S.Stopped);
            Kill(S);
            TFileStamp Src;
            ASSERT_EQ(StampOf(Coarse1, Src).Code, 0);
            // Zero nanoseconds confirms that the source really lies on the whole-second file
            // system.
            EXPECT_EQ(Src.Nsec, 0u);
            ASSERT_TRUE(Exists(JournalPath(Coarse1)));
            EXPECT_EQ(RunCli({"info", Link}).Status, 1);
            const TProcessRun R = RunCli(Undo ? TArgs{"recover", Link, "--undo"} : TArgs{"recover", Link});
            ASSERT_EQ(R.Status, 0) << R.Err;
            EXPECT_EQ(ReadFileBytes(Coarse1), Undo ? Original : ReadFileBytes(Expected));
            EXPECT_FALSE(Exists(JournalPath(Coarse1)));
        }
    }
}

// The folder holding the interrupted file and its journal is copied twice; each copy must recover,
// once completing and once undoing, with only a warning.
TEST_F(InPlaceInterrupted, ACopyOfACrashedFileAndItsJournalRecovers)
{
    // cp -r gives both new times and a new inode: the content decides.
    const std::string Folder = Dir.File("f"), Copies[] = {Dir.File("c1"), Dir.File("c2")};
    ASSERT_EQ(::mkdir(Folder.c_str(), 0755), 0);
    const std::string Inside = Folder + "/movie.m2v";
    WriteFileBytes(Inside, Original);
    // Stopped after five writes and killed, which leaves the file and its journal in Folder.
    const TStopped S = StartStopping(Plus({"write", Inside, "--in-place", "-q"}, ManyRanges), 5);
    ASSERT_TRUE(S.Stopped);
    Kill(S);
    for (const std::string &C : Copies)
        ASSERT_EQ(RunProcess({"cp", "-r", Folder, C}).Status, 0);
    for (const bool Undo : {false, true}) {
        // The bool indexes Copies: false picks c1 for completing and true picks c2 for undoing.
        const std::string Copy = Copies[Undo] + "/movie.m2v";
        EXPECT_EQ(RunCli({"info", Copy}).Status, 1);
        const TProcessRun R = RunCli(Undo ? TArgs{"recover", Copy, "--undo"} : TArgs{"recover", Copy});
        ASSERT_EQ(R.Status, 0) << R.Err;
        // Recover warns about the device and inode but goes ahead, since the size and the bytes
        // fit.
        EXPECT_EQ(R.Err, "warning: " + Copy +
                             " is not the file its journal was written for (another device or inode: a copy?); its "
                             "size and every recorded byte fit the journal\n");
        EXPECT_EQ(ReadFileBytes(Copy), Undo ? Original : ReadFileBytes(Expected));
        EXPECT_FALSE(Exists(JournalPath(Copy)));
    }
    // The original folder, untouched by the copies' recovers, still completes.
    ASSERT_EQ(RunCli({"recover", Inside}).Status, 0);
    EXPECT_EQ(ReadFileBytes(Inside), ReadFileBytes(Expected));
}

// ---- kills and faults at every system call (strace)

bool HaveStrace()
{
    // strace -V succeeds only where strace is installed, and the answer is kept for the rest of
    // the test run.
    static const bool Have = RunProcess({"strace", "-V"}).Status == 0;
    return Have;
}

// Runs Args under strace (a leak check can't stop a traced program's
// threads: none then).
TProcessRun RunTraced(const TArgs &Args)
{
    // Runs Args unchanged; the callback sets ASAN_OPTIONS so AddressSanitizer's leak check is off
    // for this run.
    return RunProcess(Args, std::string(), [] { ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); });
}

// Runs quodlify-cli with Args under strace with Injection (as -e inject=).
TProcessRun RunInjected(const TArgs &Args, const std::string &Calls, const std::string &Injection)
{
    // trace= limits strace to calls of that name and inject= acts on them: Calls "fsync" with
    // Injection "error=EIO:when=2" makes the second fsync fail with EIO, and "signal=KILL:when=5"
    // kills the program at its fifth call of that name.
    return RunTraced(Plus({"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + Calls, "-e",
                           "inject=" + Calls + ":" + Injection, QUODLIFY_CLI},
                          Args));
}

// The system calls of quodlify-cli with Args from its first look at the
// file's lock on (those before it are the program's start and the reading
// of its arguments), by name: from the Nth to the last call of each name
// (strace's injections count each name on its own).
struct TCalls {
    // For each call name, First is the first occurrence to inject at and Last is the count of all
    // occurrences, both 1-based like strace's when=.
    std::map<std::string, int> First, Last;
};

// Runs the program once under strace with its log in Log, then scans that log line by line.
TCalls SystemCalls(const TArgs &Args, const std::string &Log)
{
    RunTraced(Plus({"strace", "-qq", "-o", Log, QUODLIFY_CLI}, Args));
    TCalls Calls;
    bool Started = false;
    const std::vector<uint8_t> Bytes = ReadFileBytes(Log);
    const std::string Text(Bytes.begin(), Bytes.end());
    size_t From = 0;
    while (From < Text.size()) {
        size_t End = Text.find('\n', From);
        if (End == std::string::npos)
            End = Text.size();
        const std::string Line = Text.substr(From, End - From);
        From = End + 1;
        const size_t Paren = Line.find('(');
        // Only lines starting with a lower-case letter and holding an opening parenthesis after it
        // are system calls, so exit and signal notes are skipped.
        if (Paren == std::string::npos || Paren == 0 || Line[0] < 'a' || Line[0] > 'z')
            continue;
        const std::string Name = Line.substr(0, Paren);
        // The first line mentioning an F_OFD_ fcntl command marks the start; Started stays true
        // from then on, and that call already counts as after the start.
        Started = Started || Line.find("F_OFD_") != std::string::npos;
        ++Calls.Last[Name];
        // Before the start, First follows Last, so it ends as the number of that name's calls
        // before the first look at the lock.
        if (!Started)
            Calls.First[Name] = Calls.Last[Name];
    }
    ::unlink(Log.c_str());
    // One past the calls made before the start is the first occurrence to inject at: a name called
    // 5 times before and 3 after gives First 6 and Last 8. A name seen only afterwards gets First
    // 1, and every name in Last gets a First, so First.at never throws.
    for (auto &[Name, N] : Calls.Last)
        ++Calls.First[Name];
    return Calls;
}

// A source with what stands beside it.
struct TState {
    // Source holds the source file's bytes and Journal the journal's; Journal is meaningful only
    // when HasJournal is true.
    std::vector<uint8_t> Source, Journal;
    bool HasJournal = false;
};

TState SaveState(const std::string &Source)
{
    TState S;
    S.Source = ReadFileBytes(Source);
    // The journal is read only if it is present, and Journal otherwise stays empty.
    S.HasJournal = Exists(JournalPath(Source));
    if (S.HasJournal)
        S.Journal = ReadFileBytes(JournalPath(Source));
    return S;
}

void RestoreState(const std::string &Source, const TState &S)
{
    // The temporary journal is removed as well, so a leftover from a killed run never reaches the
    // next one.
    WriteFileBytes(Source, S.Source);
    ::unlink(TemporaryJournalPath(Source).c_str());
    if (S.HasJournal)
        WriteFileBytes(JournalPath(Source), S.Journal);
    else
        ::unlink(JournalPath(Source).c_str());
}

struct InPlaceKilled : InPlaceInterrupted {
    // Pairs of source and journal bytes already tried: many kill points leave the same files, and
    // each pair is checked once.
    std::set<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> Checked;

    // Every state with a journal: recover gives the normal write, recover
    // --undo the original (once for each state: many kills leave the same).
    void ExpectRecovers(const TState &State)
    {
        // insert returns false for a pair seen before, and then nothing is run again.
        if (!Checked.insert({State.Source, State.Journal}).second)
            return;
        for (const bool Undo : {false, true}) {
            // Each of the two recovers starts from the saved state, since the first one changes
            // it.
            RestoreState(Source, State);
            const TProcessRun R =
                RunCli(Undo ? TArgs{"recover", Source, "--undo", "-q"} : TArgs{"recover", Source, "-q"});
            ASSERT_EQ(R.Status, 0) << R.Err;
            EXPECT_EQ(ReadFileBytes(Source), Undo ? Original : ReadFileBytes(Expected)) << (Undo ? "undo" : "complete");
            EXPECT_FALSE(Exists(JournalPath(Source)));
        }
    }
};

// The change is traced in full first, then killed at every call of every name after the start;
// each kill must leave one of four states, and each state must occur at least once.
TEST_F(InPlaceKilled, AKillAtEverySystemCallOfAChangeLeavesAStateThatRecovers)
{
    if (!HaveStrace())
        GTEST_SKIP() << "no strace";
    const TArgs Change = Plus({"write", Source, "--in-place", "-q"}, ManyRanges);
    WriteFileBytes(Source, Original);
    const TCalls Calls = SystemCalls(Change, Dir.File("trace"));
    // The traced run must itself give the expected bytes, or its trace would not describe a normal
    // change.
    ASSERT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
    std::map<std::string, int> States;
    int Points = 0;
    for (const auto &[Name, Last] : Calls.Last) {
        // Every occurrence from First to Last of this name is one kill point.
        for (int N = Calls.First.at(Name); N <= Last; ++N) {
            SCOPED_TRACE("killed at " + Name + " " + std::to_string(N));
            ++Points;
            WriteFileBytes(Source, Original);
            const TProcessRun Killed = RunInjected(Change, Name, "signal=KILL:when=" + std::to_string(N));
            ASSERT_NE(Killed.Signal, 0) << Killed.Err; // strace ends as its program did
            // The temporary journal remains only when the kill came before it was renamed into
            // place.
            if (Exists(TemporaryJournalPath(Source))) {
                // Stopped before its journal was complete: nothing was written,
                // and the next command removes the rest with a note.
                ++States["temporary journal"];
                EXPECT_FALSE(Exists(JournalPath(Source)));
                EXPECT_EQ(ReadFileBytes(Source), Original);
                const TProcessRun R = RunCli({"info", Source});
                EXPECT_EQ(R.Status, 0) << R.Err;
                // info removes the leftover, notes it at the start of stderr and then works
                // normally.
                EXPECT_EQ(R.Err.rfind("note: removed " + TemporaryJournalPath(Source), 0), 0u) << R.Err;
                EXPECT_FALSE(Exists(TemporaryJournalPath(Source)));
            } else if (Exists(JournalPath(Source))) {
                ++States["journal"];
                ExpectRecovers(SaveState(Source));
            } else if (ReadFileBytes(Source) == Original) {
                ++States["untouched"];
            } else {
                // With no journal and changed bytes, only a finished change is accepted.
                ++States["complete"];
                EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
            }
        }
    }
    // More than 60 points makes sure the trace was read and the loop really ran.
    EXPECT_GT(Points, 60);
    for (const char *State : {"untouched", "temporary journal", "journal", "complete"})
        EXPECT_GT(States[State], 0) << State;
}

// The recovery of an interrupted change is killed at each system call after the start, both when
// completing and when undoing, and what it leaves must either be finished or recover again.
TEST_F(InPlaceKilled, AKillAtEverySystemCallOfRecoverLeavesAStateThatRecovers)
{
    if (!HaveStrace())
        GTEST_SKIP() << "no strace";
    Interrupt(3);
    // Every kill point starts from this one saved state.
    const TState Crashed = SaveState(Source);
    int Points = 0;
    for (const bool Undo : {false, true}) {
        const TArgs Recover = Undo ? TArgs{"recover", Source, "--undo", "-q"} : TArgs{"recover", Source, "-q"};
        RestoreState(Source, Crashed);
        const TCalls Calls = SystemCalls(Recover, Dir.File("trace"));
        ASSERT_EQ(ReadFileBytes(Source), Undo ? Original : ReadFileBytes(Expected));
        for (const auto &[Name, Last] : Calls.Last) {
            for (int N = Calls.First.at(Name); N <= Last; ++N) {
                SCOPED_TRACE(std::string(Undo ? "undo" : "recover") + " killed at " + Name + " " + std::to_string(N));
                ++Points;
                RestoreState(Source, Crashed);
                const TProcessRun Killed = RunInjected(Recover, Name, "signal=KILL:when=" + std::to_string(N));
                ASSERT_NE(Killed.Signal, 0) << Killed.Err;
                // Recover is expected never to leave a temporary journal, so none may be present.
                EXPECT_FALSE(Exists(TemporaryJournalPath(Source)));
                // A journal that remains must still recover either way; without one, the killed
                // recover must already have produced the final bytes.
                if (Exists(JournalPath(Source)))
                    ExpectRecovers(SaveState(Source));
                else
                    EXPECT_EQ(ReadFileBytes(Source), Undo ? Original : ReadFileBytes(Expected));
            }
        }
    }
    // Both traces together must give more than 100 kill points.
    EXPECT_GT(Points, 100);
}

// A kill at the first rename leaves a complete temporary journal that never became the journal,
// and each following command must clear it with a note and go on.
TEST_F(InPlaceKilled, AKillBetweenTheJournalsCreationAndItsRenameLeavesTheSourceUntouched)
{
    if (!HaveStrace())
        GTEST_SKIP() << "no strace";
    const std::string Temporary = TemporaryJournalPath(Source);
    // Every follow-up command's stderr must begin with this note.
    const std::string Note = "note: removed " + Temporary + ", the unfinished journal of an in-place change of ";
    // Each next command removes what is left, with a note, and goes on.
    const std::vector<std::pair<TArgs, int>> Next = {
        {{"info", Source}, 0},
        {Plus({"write", Source, "--in-place", "-q"}, ManyRanges), 0},
        {{"recover", Source}, 1},
        {Plus({"write", Source, Dir.File("out.m2v"), "-q", "-y"}, ManyRanges), 0},
    };
    // Each entry pairs a follow-up command with its expected status; recover expects 1 because no
    // journal exists once the leftover is removed.
    for (const auto &[Args, Status] : Next) {
        SCOPED_TRACE(Joined(Args));
        WriteFileBytes(Source, Original);
        ASSERT_NE(
            RunInjected(Plus({"write", Source, "--in-place", "-q"}, ManyRanges), "rename", "signal=KILL:when=1").Signal,
            0);
        // Only the temporary journal is there, and the source is untouched.
        ASSERT_TRUE(Exists(Temporary));
        EXPECT_FALSE(Exists(JournalPath(Source)));
        EXPECT_EQ(ReadFileBytes(Source), Original);
        struct stat St;
        ASSERT_EQ(::stat(Temporary.c_str(), &St), 0);
        // The temporary journal is readable and writable by its owner only.
        EXPECT_EQ(St.st_mode & 0777, 0600u);
        const TProcessRun R = RunCli(Args);
        EXPECT_EQ(R.Status, Status) << R.Err;
        EXPECT_EQ(R.Err.rfind(Note, 0), 0u) << R.Err;
        EXPECT_FALSE(Exists(Temporary));
        EXPECT_FALSE(Exists(JournalPath(Source)));
    }
    // The last follow-up, a normal write to out.m2v, must give the expected bytes despite the
    // leftover it removed.
    EXPECT_EQ(ReadFileBytes(Dir.File("out.m2v")), ReadFileBytes(Expected));
}

// The fsync calls are numbered in the order the comment below gives, and each case fails one of
// them with EIO and checks the status, the message and what is left behind.
TEST_F(InPlaceKilled, AFailedFlushIsReportedForWhatItLeaves)
{
    if (!HaveStrace())
        GTEST_SKIP() << "no strace";
    // The change flushes its journal, the folder, the source and the folder
    // again; recover the source and the folder.
    struct TCase {
        bool Recover;
        // Which fsync call fails, counted from 1.
        int Fsync;
        int Status;
        std::string Err; // the beginning of the second line, or of the only one
        // Whether the journal must remain after the run.
        bool JournalStays;
    };
    const std::string Folder = Dir.Path();
    // For example, when a change's third fsync, the source's, fails, the change reports itself
    // incomplete, the journal stays, and a later recover completes it.
    const TCase Cases[] = {
        {false, 1, 1, "can't flush the journal " + TemporaryJournalPath(Source) + ": Input/output error: ", false},
        {false, 2, 1, "can't flush the folder " + Folder + ": Input/output error: ", false},
        {false, 3, 1, "the in-place change of " + Source + " is incomplete: complete it with", true},
        {false, 4, 0,
         "warning: can't flush the folder " + Folder + ": Input/output error: the change of " + Source +
             " is complete, but after a power cut its journal may be back",
         false},
        {true, 1, 1, "can't flush " + Source + ": Input/output error: the journal stays; try again", true},
        {true, 2, 0, "warning: can't flush the folder " + Folder + ": Input/output error: " + Source + " is completed",
         false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(std::string(C.Recover ? "recover" : "change") + ", fsync " + std::to_string(C.Fsync));
        if (C.Recover)
            Interrupt(3);
        else
            WriteFileBytes(Source, Original);
        // Recover cases start from an interruption after three writes, and change cases start from
        // the original bytes.
        const TArgs Args =
            C.Recover ? TArgs{"recover", Source, "-q"} : Plus({"write", Source, "--in-place", "-q"}, ManyRanges);
        const TProcessRun R = RunInjected(Args, "fsync", "error=EIO:when=" + std::to_string(C.Fsync));
        EXPECT_EQ(R.Status, C.Status) << R.Err;
        // Err is matched as a substring, since each case gives only the start of a line.
        EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
        EXPECT_EQ(Exists(JournalPath(Source)), C.JournalStays);
        // No case may leave the temporary journal behind.
        EXPECT_FALSE(Exists(TemporaryJournalPath(Source)));
        if (C.JournalStays) {
            // A journal that remains is recovered before the content is checked.
            ASSERT_EQ(RunCli({"recover", Source, "-q"}).Status, 0);
        }
        // The file must be complete after a successful run or a recovered journal, and original
        // otherwise.
        EXPECT_EQ(ReadFileBytes(Source), R.Status == 0 || C.JournalStays ? ReadFileBytes(Expected) : Original);
    }
}

// Without -q the change prints its summary to stdout and nothing to stderr, and the test gives it
// no input to answer with.
TEST(InPlace, PrintsItsSummaryUnlessQuietAndAsksNothing)
{
    TTempDir Dir;
    const std::string Copy = Dir.File("copy.m2v");
    CopyFile(DataFile("ilace_bff.m2v"), Copy);
    TProcessRun R = RunCli({"write", Copy, "--in-place", "--aspect", "16:9"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // The exact summary for this stream and one aspect change: three bytes in three ranges.
    EXPECT_EQ(R.Out, "fields total: 48\nsequences total: 0\nbytes changed in place: 3 in 3 ranges\n");
    EXPECT_EQ(R.Err, "");
    // Nothing left to change: no journal, no write.
    R = RunCli({"write", Copy, "--in-place", "--aspect", "16:9"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_NE(R.Out.find("bytes changed in place: 0 in 0 ranges\n"), std::string::npos);
    // --yes is accepted though nothing is asked, and -q silences the summary.
    R = RunCli({"write", Copy, "--in-place", "--aspect", "4:3", "-q", "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, "");
    // Switching the aspect to 4:3 restores the fixture's bytes exactly.
    EXPECT_EQ(ReadFileBytes(Copy), ReadFileBytes(DataFile("ilace_bff.m2v")));
}

// Without a journal, recover fails with status 1 and a message naming the journal path it looked
// for.
TEST(InPlace, RecoverWithoutAJournalChangesNothing)
{
    TTempDir Dir;
    const std::string Copy = Dir.File("copy.m2v");
    CopyFile(DataFile("pal_timecode.m2v"), Copy);
    const TProcessRun R = RunCli({"recover", Copy});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, Copy + " has no unfinished in-place change (no " + JournalPath(Copy) +
                         "): nothing to recover\n");
}

} // namespace
