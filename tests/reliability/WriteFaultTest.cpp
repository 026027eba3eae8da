// A destination that stops taking bytes: a file size limit hit in the middle
// of a pass, at the final write and at either side of a cut. The failure is
// reported with its system error and never as success; what reached the
// file is an exact beginning of the intended part. The engine runs in a
// child process (the limit stays there), the command line as its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Faults.h"
#include "lang/Messages.h"
#include "support/OpenFiles.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace {

constexpr int32_t ReadBufSize = 2500000;   // the sizes the program uses
constexpr int32_t WriteBufSize = 2000000;

// prog_gopseq.m2v: 92,928 bytes with 4 sequence headers.
constexpr size_t CopySize = 92928;
constexpr int SeqPerCopy = 4;

struct TWriteCase {
    const char *Name;
    int Copies;        // prog_gopseq.m2v this many times
    int CutAtCopy;     // 0: no cut; else the second part begins with this copy (1-based)
    uint64_t Limit;    // the file size limit
    bool Fails;
};

const std::vector<TWriteCase> WriteCases = {
    {"a block write in the middle of the pass", 55, 0, 1000000, true},
    {"a later block write", 55, 0, 3000000, true},
    {"the final write of a short pass", 1, 0, 50000, true},
    {"the final write of a long pass", 55, 0, 5000000, true},
    {"everything fits exactly", 55, 0, 55 * CopySize, false},
    {"the first part's last write at the cut", 2, 2, 50000, true},
    {"the second part", 3, 2, CopySize + 10000, true},
    {"the first part, long before the cut", 55, 51, 1000000, true},
    {"both parts fit exactly", 2, 2, CopySize, false},
};

class TWriteFault : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string Src = Dir.File("movie.m2v");
    std::string Dst = Dir.File("out.m2v");
    std::string Dst1 = Dir.File("out.1.m2v");
    TBytes Source;

    void Prepare(const TWriteCase &C)
    {
        std::remove(Dst.c_str());
        std::remove(Dst1.c_str());
        Source = Repeated("prog_gopseq.m2v", C.Copies);
        WriteFileBytes(Src, Source);
    }

    // What each part must hold: an exact beginning of what it was meant to
    // hold, cut at the limit.
    void ExpectParts(const TWriteCase &C)
    {
        const size_t CutOffset = C.CutAtCopy > 0 ? static_cast<size_t>(C.CutAtCopy - 1) * CopySize : Source.size();
        const TBytes First(Source.begin(), Source.begin() + static_cast<long>(CutOffset));
        const TBytes Out = ReadFileBytes(Dst);
        EXPECT_EQ(Out.size(), std::min<uint64_t>(C.Limit, First.size()));
        EXPECT_TRUE(StartsWith(First, Out)) << "the first part is not a beginning of what it should hold";
        if (C.CutAtCopy == 0 || First.size() > C.Limit) {
            // No cut, or the pass ended before it.
            EXPECT_FALSE(FileExists(Dst1));
            return;
        }
        ASSERT_TRUE(FileExists(Dst1));
        const TBytes Second(Source.begin() + static_cast<long>(CutOffset), Source.end());
        const TBytes Out1 = ReadFileBytes(Dst1);
        EXPECT_EQ(Out1.size(), std::min<uint64_t>(C.Limit, Second.size()));
        EXPECT_TRUE(StartsWith(Second, Out1)) << "the second part is not a beginning of what it should hold";
    }
};

TEST_F(TWriteFault, EngineReportsEveryFailedWrite)
{
    for (const TWriteCase &C : WriteCases) {
        SCOPED_TRACE(C.Name);
        Prepare(C);
        const TChildResult R = RunInChild(C.Limit, [&](std::string &Report) {
            TFakeHost Host;
            TQuodlify Engine(ReadBufSize, WriteBufSize, Host);
            const int Files = OpenFileCount();
            if (const TError Error = Engine.AnalyseSource(Src)) {
                Report = EncodeOutcome(Error, Host);
                return;
            }
            TPassSettings Settings = SourceSettings(Engine.Source());
            Settings.Cut = C.CutAtCopy > 0;
            Settings.CutSequence = (C.CutAtCopy - 1) * SeqPerCopy + 1;
            const TPassResult R = Engine.RewriteStream(Src, Dst, Settings);
            // The engine lets go of both files, whatever happened.
            if (OpenFileCount() != Files)
                Host.Messages.push_back({"a file left open", "", TMsgIcon::Error, TMsgButtons::Ok});
            Report = EncodeOutcome(R.Error, Host);
        });
        ASSERT_EQ(R.Status, 0) << "the child ended with signal " << R.Signal;
        const TEngineOutcome O = DecodeOutcome(R.Report);
        if (C.Fails) {
            EXPECT_EQ(O.ErrorCode, ErrWriteBufFlush);
            ASSERT_EQ(O.Messages.size(), 1u) << R.Report;
            EXPECT_EQ(O.Messages[0], L_ErrWriteBufFlush);
            EXPECT_EQ(O.SystemErrors[0], EFBIG);
        } else {
            EXPECT_EQ(O.ErrorCode, 0);
            EXPECT_TRUE(O.Messages.empty()) << R.Report;
        }
        ExpectParts(C);
    }
}

TEST_F(TWriteFault, CommandLineExitsNonZero)
{
    for (const TWriteCase &C : WriteCases) {
        SCOPED_TRACE(C.Name);
        Prepare(C);
        std::vector<std::string> Args = {"write", Src, Dst, "-y"};
        if (C.CutAtCopy > 0) {
            Args.push_back("--cut-at");
            Args.push_back(std::to_string((C.CutAtCopy - 1) * SeqPerCopy + 1));
        }
        const TChildResult R = RunCli(Args, C.Limit);
        ASSERT_EQ(R.Signal, 0);
        if (C.Fails) {
            EXPECT_EQ(R.Status, 1);
            EXPECT_NE(R.Err.find(L_ErrWriteBufFlush), std::string::npos) << R.Err;
            EXPECT_NE(R.Err.find("(code: " + std::to_string(EFBIG) + ")"), std::string::npos) << R.Err;
            EXPECT_EQ(R.Out.find("fields total"), std::string::npos) << "a summary as after success";
        } else {
            EXPECT_EQ(R.Status, 0) << R.Err;
            EXPECT_NE(R.Out.find("fields total"), std::string::npos);
        }
        ExpectParts(C);
    }
}

} // namespace
