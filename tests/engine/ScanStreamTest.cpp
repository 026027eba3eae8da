// The pass with a comparing writer (the scan of an in-place change): its
// runs rebuild the normal pass's output from the source, a stop leaves it
// incomplete, and a header whose length changes ends a strict scan where it
// is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/Options.h"
#include "support/FakeHost.h"
#include "support/TempDir.h"

namespace {

struct ScanStream : testing::Test {
    TFakeHost Host;
    TQuodlify Engine{4096, 4096, Host}; // small blocks: runs across their ends
    TTempDir Dir;
    std::string Source = DataFile("ilace_bff.m2v");
    TOptionInput In;

    void SetUp() override
    {
        ASSERT_EQ(Engine.AnalyseSource(Source), 0);
        Engine.FIntraMatrixMode = Engine.FSrcFilm.LoadIntraMatrix == 1 ? 1 : 0;
        Engine.FNonIntraMatrixMode = Engine.FSrcFilm.LoadNonIntraMatrix == 1 ? 1 : 0;
        In = SourceDefaults(Engine.FSrcFilm);
    }

    void Check()
    {
        TOptionRefusal Refusal;
        ASSERT_TRUE(CheckOptions(Engine, In, Refusal)) << Refusal.Text;
    }
};

TEST_F(ScanStream, ItsRunsAppliedToTheSourceGiveTheNormalPass)
{
    In.AspectIndex = 3;
    In.TopFieldFirst = true;
    In.ResetTimeStamps = true;
    In.TimeCodeHours = "7";
    Check();
    const std::string Out = Dir.File("out.m2v");
    Engine.RewriteStream(Source, Out);
    ASSERT_EQ(Engine.FErrorCode, 0);
    Check();
    Engine.ScanStream(Source, true);
    ASSERT_TRUE(Engine.FScanComplete);
    std::vector<uint8_t> Bytes = ReadFileBytes(Source);
    EXPECT_EQ(Engine.FScan.Written, static_cast<int64_t>(Bytes.size()));
    for (const TChangedRange &R : Engine.FScan.Ranges)
        for (size_t I = 0; I < R.New.size(); ++I) {
            ASSERT_EQ(Bytes[static_cast<size_t>(R.Offset) + I], static_cast<uint8_t>(R.Old[I]));
            Bytes[static_cast<size_t>(R.Offset) + I] = static_cast<uint8_t>(R.New[I]);
        }
    EXPECT_EQ(Bytes, ReadFileBytes(Out));
    EXPECT_GT(Engine.FScan.Ranges.size(), 24u);
    EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(ScanStream, AStoppedScanIsIncomplete)
{
    In.AspectIndex = 3;
    Check();
    Host.OnEvents = [this] {
        if (Host.EventCalls == 40)
            Engine.Stop();
    };
    Engine.ScanStream(Source, true);
    EXPECT_FALSE(Engine.FScanComplete);
    EXPECT_LT(Engine.FScan.Written, static_cast<int64_t>(ReadFileBytes(Source).size()));
}

TEST_F(ScanStream, AStrictScanEndsAtTheFirstHeaderOfAnotherLength)
{
    // User data added before the first GOP: the output grows there.
    In.UserDataMode = 1;
    In.UserDataHex = "41 42";
    Check();
    Engine.ScanStream(Source, true);
    EXPECT_FALSE(Engine.FScanComplete);
    const std::vector<uint8_t> Bytes = ReadFileBytes(Source);
    ASSERT_GE(Engine.FScan.MisalignedAt, 4);
    // It is found at the start code after the GOP header, which follows the user data.
    const size_t At = static_cast<size_t>(Engine.FScan.MisalignedAt);
    size_t Gop = 0;
    for (size_t I = 0; I + 3 < Bytes.size(); ++I)
        if (Bytes[I] == 0 && Bytes[I + 1] == 0 && Bytes[I + 2] == 1 && Bytes[I + 3] == 0xB8) {
            Gop = I;
            break;
        }
    EXPECT_GT(At, Gop);
    EXPECT_LT(At, Gop + 16);
    // Not strict (a dry run of a normal write): to the end, realigned once.
    Check();
    Engine.ScanStream(Source, false);
    EXPECT_TRUE(Engine.FScanComplete);
    EXPECT_EQ(Engine.FScan.Realigned, 1);
    EXPECT_EQ(Engine.FScan.Written, static_cast<int64_t>(Bytes.size()) + 6);
}

} // namespace
