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

TProcessRun RunCli(const TArgs &Args)
{
    TArgs Argv{QUODLIFY_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunProcess(Argv);
}

TArgs Plus(TArgs A, const TArgs &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

bool Exists(const std::string &Name)
{
    struct stat St;
    return ::lstat(Name.c_str(), &St) == 0;
}

uint32_t Checksum(const std::string &Name)
{
    const std::vector<uint8_t> B = ReadFileBytes(Name);
    return Crc32(B.data(), B.size());
}

void CopyFile(const std::string &From, const std::string &To) { WriteFileBytes(To, ReadFileBytes(From)); }

// Every stream under tests/data, the multiplexed ones included.
std::vector<std::string> TestStreams()
{
    std::vector<std::string> Names;
    for (const auto &E : std::filesystem::directory_iterator(QUODLIFY_TEST_DATA)) {
        const std::string Ext = E.path().extension().string();
        if (E.is_regular_file() && (Ext == ".m2v" || Ext == ".m1v" || Ext == ".mpg" || Ext == ".m2ts"))
            Names.push_back(E.path().filename().string());
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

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

std::string Joined(const TArgs &A)
{
    std::string S;
    for (const std::string &X : A)
        S += (S.empty() ? "" : " ") + X;
    return S;
}

TEST(InPlace, EqualsTheNormalWriteForEverySizePreservingOptionOnEveryStream)
{
    TTempDir Dir;
    int InPlaceDone = 0;
    for (const std::string &Stream : TestStreams()) {
        for (const TArgs &Options : SizePreserving) {
            SCOPED_TRACE(Stream + " " + Joined(Options));
            const std::string Copy = Dir.File("copy.m2v"), Out = Dir.File("out.m2v");
            CopyFile(DataFile(Stream), Copy);
            const uint32_t Before = Checksum(Copy);
            const TProcessRun Normal = RunCli(Plus({"write", DataFile(Stream), Out, "-q", "-y"}, Options));
            const TProcessRun Changed = RunCli(Plus({"write", Copy, "--in-place", "-q"}, Options));
            EXPECT_FALSE(Exists(JournalPath(Copy)));
            if (Normal.Status != 0) {
                // A multiplexed source: refused the same way, untouched.
                EXPECT_EQ(Changed.Status, Normal.Status) << Changed.Err;
                EXPECT_EQ(Checksum(Copy), Before);
                continue;
            }
            if (Changed.Status == 2) {
                // Only where this stream's headers would change length: a
                // matrix file where the first sequence header loads none.
                EXPECT_NE(Changed.Err.find("write to a new file instead"), std::string::npos) << Changed.Err;
                EXPECT_NE(ReadFileBytes(Out).size(), ReadFileBytes(Copy).size());
                EXPECT_EQ(Checksum(Copy), Before);
                continue;
            }
            ASSERT_EQ(Changed.Status, 0) << Changed.Err;
            EXPECT_EQ(ReadFileBytes(Copy), ReadFileBytes(Out));
            ++InPlaceDone;
        }
    }
    EXPECT_GT(InPlaceDone, 300);
}

TEST(InPlace, EqualsTheNormalWriteOnTheRealWorldSamples)
{
    const std::string Samples = QUODLIFY_SAMPLES;
    if (!std::filesystem::is_directory(Samples))
        GTEST_SKIP() << "no real-world samples in " << Samples;
    const std::vector<TArgs> Sets = {
        {"--aspect", "16:9", "--frame-rate", "29.97"},
        {"--reset-timestamps", "--top-field-first", "1"},
        {"--zero-broken-link", "--progressive-frame", "1", "--bitrate", "5000000"},
    };
    TTempDir Dir;
    int Compared = 0;
    for (const auto &E : std::filesystem::directory_iterator(Samples)) {
        const std::string Ext = E.path().extension().string();
        if (Ext != ".m2v" && Ext != ".m1v")
            continue;
        for (const TArgs &Options : Sets) {
            SCOPED_TRACE(E.path().filename().string() + " " + Joined(Options));
            const std::string Copy = Dir.File("copy.m2v"), Out = Dir.File("out.m2v");
            CopyFile(E.path().string(), Copy);
            const TProcessRun Normal = RunCli(Plus({"write", E.path().string(), Out, "-q", "-y"}, Options));
            const TProcessRun Changed = RunCli(Plus({"write", Copy, "--in-place", "-q"}, Options));
            ASSERT_EQ(Changed.Status, Normal.Status) << Changed.Err;
            if (Normal.Status == 0) {
                EXPECT_EQ(ReadFileBytes(Copy), ReadFileBytes(Out));
                ++Compared;
            }
        }
    }
    EXPECT_GT(Compared, 0);
}

TEST(InPlace, RefusesEveryLengthChangingOptionAndLeavesTheSourceAlone)
{
    struct TCase {
        std::string Stream;
        TArgs Options;
        std::string Named; // the option the message names
    };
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
        const uint32_t Before = Checksum(Copy);
        for (const bool DryRun : {false, true}) {
            TArgs Args = Plus({"write", Copy, "--in-place", "--aspect", "16:9"}, C.Options);
            if (DryRun)
                Args.push_back("--dry-run");
            const TProcessRun R = RunCli(Args);
            EXPECT_EQ(R.Status, 2) << R.Err;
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
    const std::string Copy = Dir.File("mixed.m2v");
    std::vector<uint8_t> Bytes = ReadFileBytes(DataFile("sde_colour.m2v"));
    const std::vector<uint8_t> More = ReadFileBytes(DataFile("sde_nocolour.m2v"));
    const size_t FirstLength = Bytes.size();
    Bytes.insert(Bytes.end(), More.begin(), More.end());
    WriteFileBytes(Copy, Bytes);
    const uint32_t Before = Checksum(Copy);
    const TProcessRun R = RunCli({"write", Copy, "--in-place", "--seq-disp-ext", "change", "--colour", "1"});
    EXPECT_EQ(R.Status, 2) << R.Err;
    EXPECT_NE(R.Err.find("can't be changed in place: write to a new file instead"), std::string::npos) << R.Err;
    const size_t At = R.Err.find("at byte ");
    ASSERT_NE(At, std::string::npos);
    EXPECT_GT(std::stoull(R.Err.substr(At + 8)), FirstLength);
    EXPECT_EQ(Checksum(Copy), Before);
    EXPECT_FALSE(Exists(JournalPath(Copy)));
}

TEST(InPlace, RefusesADestinationAndTakesTheNormalWritesValidation)
{
    TTempDir Dir;
    const std::string Copy = Dir.File("copy.m2v");
    CopyFile(DataFile("pal_timecode.m2v"), Copy);
    const uint32_t Before = Checksum(Copy);
    TProcessRun R = RunCli({"write", Copy, Dir.File("out.m2v"), "--in-place", "--aspect", "16:9"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_FALSE(Exists(Dir.File("out.m2v")));
    R = RunCli({"write", Copy, "--in-place", "--size", "5000x20"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "--size 5000x20: please enter valid resolution-values from 0..4095\n");
    EXPECT_EQ(Checksum(Copy), Before);
}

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
    ASSERT_EQ(RunCli(Plus({"write", Copy, Out, "-q", "-y"}, Options)).Status, 0);
    const std::vector<uint8_t> A = ReadFileBytes(Copy), B = ReadFileBytes(Out);
    ASSERT_EQ(A.size(), B.size());
    size_t Differ = 0;
    for (size_t I = 0; I < A.size(); ++I)
        Differ += A[I] != B[I];
    EXPECT_NE(Dry.Out.find("bytes that would change: " + std::to_string(Differ) + " of " +
                           std::to_string(A.size())),
              std::string::npos)
        << Dry.Out;
    // ffprobe's count of frames: every picture coding extension, and each
    // sequence header (one per GOP in this stream).
    EXPECT_NE(Dry.Out.find("  picture coding extensions: 24\n"), std::string::npos) << Dry.Out;
    EXPECT_NE(Dry.Out.find("  sequence headers: "), std::string::npos) << Dry.Out;
    EXPECT_NE(Dry.Out.find("journal: "), std::string::npos) << Dry.Out;

    // A normal write's dry run: no destination is made.
    const TProcessRun Normal = RunCli(Plus({"write", Copy, Dir.File("never.m2v"), "--dry-run"}, Options));
    EXPECT_EQ(Normal.Status, 0) << Normal.Err;
    EXPECT_EQ(Normal.Out, Dry.Out.substr(0, Dry.Out.find("journal: ")));
    EXPECT_FALSE(Exists(Dir.File("never.m2v")));
    const TProcessRun Longer =
        RunCli({"write", Copy, Dir.File("never.m2v"), "--dry-run", "--user-data", "add", "--user-data-hex", "41"});
    EXPECT_EQ(Longer.Status, 0) << Longer.Err;
    EXPECT_NE(Longer.Out.find("bytes of the destination: " + std::to_string(A.size() + 5)), std::string::npos)
        << Longer.Out;
    EXPECT_FALSE(Exists(Dir.File("never.m2v")));
    EXPECT_EQ(Checksum(Copy), Before);
}

// ---- interrupted changes

struct TStopped {
    pid_t Pid = -1;
    bool Stopped = false; // it reached the hook (else it exited)
    int Status = -1;
};

// Starts an in-place change that stops itself after Writes positioned
// writes; waits until it has stopped (or ended).
TStopped StartStopping(const TArgs &Args, long Writes)
{
    TStopped S;
    S.Pid = ::fork();
    if (S.Pid == 0) {
        const int Null = ::open("/dev/null", O_RDWR);
        ::dup2(Null, 0);
        ::dup2(Null, 1);
        ::dup2(Null, 2);
        ::setenv("QUODLIFY_TEST_STOP_AFTER_WRITES", std::to_string(Writes).c_str(), 1);
        std::vector<char *> Argv{const_cast<char *>(QUODLIFY_CLI)};
        for (const std::string &A : Args)
            Argv.push_back(const_cast<char *>(A.c_str()));
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    int W = 0;
    while (::waitpid(S.Pid, &W, WUNTRACED) < 0 && errno == EINTR) {
    }
    S.Stopped = WIFSTOPPED(W);
    if (WIFEXITED(W))
        S.Status = WEXITSTATUS(W);
    return S;
}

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

struct InPlaceInterrupted : testing::Test {
    TTempDir Dir;
    std::string Source = Dir.File("movie.m2v");
    std::string Expected = Dir.File("expected.m2v");
    std::vector<uint8_t> Original;
    size_t Ranges = 0;

    void SetUp() override
    {
        CopyFile(DataFile("ilace_bff.m2v"), Source);
        Original = ReadFileBytes(Source);
        ASSERT_EQ(RunCli(Plus({"write", Source, Expected, "-q", "-y"}, ManyRanges)).Status, 0);
        // The journal's ranges: counted by writing it for real once.
        const std::string Probe = Dir.File("probe.m2v");
        CopyFile(Source, Probe);
        const TStopped S = StartStopping(Plus({"write", Probe, "--in-place", "-q"}, ManyRanges), 1);
        ASSERT_TRUE(S.Stopped);
        Kill(S);
        TJournal J;
        ASSERT_EQ(ReadJournal(JournalPath(Probe), J), "");
        Ranges = J.Ranges.size();
        ASSERT_GT(Ranges, 20u);
    }

    // Kills an in-place change after Writes positioned writes.
    void Interrupt(long Writes)
    {
        WriteFileBytes(Source, Original);
        const TStopped S = StartStopping(Plus({"write", Source, "--in-place", "-q"}, ManyRanges), Writes);
        ASSERT_TRUE(S.Stopped) << "exit " << S.Status;
        Kill(S);
        ASSERT_TRUE(Exists(JournalPath(Source)));
    }
};

TEST_F(InPlaceInterrupted, RecoverCompletesAndUndoRestoresAfterAKillAtEveryWrite)
{
    for (long N = 1; N <= static_cast<long>(Ranges); ++N) {
        SCOPED_TRACE("killed after write " + std::to_string(N));
        for (const bool Undo : {false, true}) {
            Interrupt(N);
            const TProcessRun R = RunCli(Undo ? TArgs{"recover", Source, "--undo"} : TArgs{"recover", Source});
            ASSERT_EQ(R.Status, 0) << R.Err;
            EXPECT_EQ(ReadFileBytes(Source), Undo ? Original : ReadFileBytes(Expected));
            EXPECT_FALSE(Exists(JournalPath(Source)));
        }
    }
}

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
        EXPECT_EQ(R.Err, Source + " has an unfinished in-place change (" + JournalPath(Source) +
                             "): complete it with \"quodlify-cli recover " + Source +
                             "\" or undo it with \"quodlify-cli recover --undo " + Source + "\"\n");
        EXPECT_TRUE(R.Out.empty());
    }
    EXPECT_FALSE(Exists(Dir.File("out.m2v")));
    EXPECT_EQ(Checksum(Source), Before);
    ASSERT_EQ(RunCli({"recover", Source}).Status, 0);
    EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
    EXPECT_EQ(RunCli({"info", Source}).Status, 0);
}

TEST_F(InPlaceInterrupted, RecoverRefusesASourceChangedSinceTheJournal)
{
    struct TChange {
        const char *What;
        std::function<void(std::vector<uint8_t> &, const TJournal &)> Apply;
    };
    const TChange Changes[] = {
        {"longer", [](std::vector<uint8_t> &B, const TJournal &) { B.push_back(0); }},
        {"shorter", [](std::vector<uint8_t> &B, const TJournal &) { B.pop_back(); }},
        {"a changed byte is neither old nor new",
         [](std::vector<uint8_t> &B, const TJournal &J) {
             const TChangedRange &R = J.Ranges.back();
             B[static_cast<size_t>(R.Offset)] = static_cast<uint8_t>(~(R.Old[0] | R.New[0]));
         }},
    };
    for (const TChange &C : Changes) {
        SCOPED_TRACE(C.What);
        Interrupt(2);
        TJournal J;
        ASSERT_EQ(ReadJournal(JournalPath(Source), J), "");
        std::vector<uint8_t> Bytes = ReadFileBytes(Source);
        C.Apply(Bytes, J);
        WriteFileBytes(Source, Bytes);
        const uint32_t Before = Checksum(Source);
        for (const char *Undo : {"", "--undo"}) {
            TArgs Args{"recover", Source};
            if (*Undo)
                Args.push_back(Undo);
            const TProcessRun R = RunCli(Args);
            EXPECT_EQ(R.Status, 1);
            EXPECT_EQ(R.Err.rfind(Source + " was changed since its journal was written (", 0), 0u) << R.Err;
            EXPECT_NE(R.Err.find("nothing changed"), std::string::npos) << R.Err;
            EXPECT_EQ(Checksum(Source), Before);
            EXPECT_TRUE(Exists(JournalPath(Source)));
        }
        ::unlink(JournalPath(Source).c_str());
    }
}

TEST_F(InPlaceInterrupted, ASourceWithAnEarlierTimeThanTheJournalIsRefused)
{
    Interrupt(2);
    // Another program wrote the same bytes back and set an old time.
    const struct timespec Old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Source.c_str(), Old, 0), 0);
    const TProcessRun R = RunCli({"recover", Source});
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("was changed since its journal was written (its modification time differs)"),
              std::string::npos)
        << R.Err;
}

TEST_F(InPlaceInterrupted, ADamagedJournalIsRefusedAndNothingIsTouched)
{
    struct TDamage {
        const char *Fault;
        std::function<void(std::vector<uint8_t> &)> Apply;
    };
    const TDamage Damages[] = {
        {"truncated", [](std::vector<uint8_t> &B) { B.resize(B.size() / 2); }},
        {"truncated", [](std::vector<uint8_t> &B) { B.resize(20); }},
        {"bad checksum", [](std::vector<uint8_t> &B) { B[B.size() / 2] ^= 0x10; }},
        {"bad checksum", [](std::vector<uint8_t> &B) { B.back() ^= 1; }},
        {"not a journal of quodlify-cli", [](std::vector<uint8_t> &B) { B[0] = 'X'; }},
    };
    for (const TDamage &D : Damages) {
        SCOPED_TRACE(D.Fault);
        Interrupt(2);
        const std::string Journal = JournalPath(Source);
        std::vector<uint8_t> Bytes = ReadFileBytes(Journal);
        D.Apply(Bytes);
        WriteFileBytes(Journal, Bytes);
        const uint32_t Before = Checksum(Source);
        const TProcessRun R = RunCli({"recover", Source, "--undo"});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, "the journal " + Journal + " is damaged (" + D.Fault + "): nothing changed\n");
        EXPECT_EQ(Checksum(Source), Before);
        EXPECT_EQ(ReadFileBytes(Journal), Bytes);
        ::unlink(Journal.c_str());
    }
}

TEST_F(InPlaceInterrupted, CtrlCDuringTheApplyStepWaitsForItsEnd)
{
    WriteFileBytes(Source, Original);
    const TStopped S = StartStopping(Plus({"write", Source, "--in-place", "-q"}, ManyRanges), 2);
    ASSERT_TRUE(S.Stopped);
    ::kill(S.Pid, SIGINT);
    ::kill(S.Pid, SIGCONT);
    int W = 0;
    while (::waitpid(S.Pid, &W, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(W));
    EXPECT_EQ(WEXITSTATUS(W), 0);
    EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Expected));
    EXPECT_FALSE(Exists(JournalPath(Source)));
}

TEST(InPlace, PrintsItsSummaryUnlessQuietAndAsksNothing)
{
    TTempDir Dir;
    const std::string Copy = Dir.File("copy.m2v");
    CopyFile(DataFile("ilace_bff.m2v"), Copy);
    TProcessRun R = RunCli({"write", Copy, "--in-place", "--aspect", "16:9"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "fields total: 48\nsequences total: 0\nbytes changed in place: 3 in 3 ranges\n");
    EXPECT_EQ(R.Err, "");
    // Nothing left to change: no journal, no write.
    R = RunCli({"write", Copy, "--in-place", "--aspect", "16:9"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_NE(R.Out.find("bytes changed in place: 0 in 0 ranges\n"), std::string::npos);
    R = RunCli({"write", Copy, "--in-place", "--aspect", "4:3", "-q", "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(ReadFileBytes(Copy), ReadFileBytes(DataFile("ilace_bff.m2v")));
}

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
