// The pass with a comparing writer (the scan of an in-place change): its
// runs rebuild the normal pass's output from the source, a stop leaves it
// incomplete, and a header whose length changes ends a strict scan where it
// is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Quodlify.h"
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
    TPassSettings Settings;

    void SetUp() override
    {
        ASSERT_FALSE(Engine.AnalyseSource(Source));
        In = SourceDefaults(Engine.Source());
    }

    void Check()
    {
        const TOptionCheck C = CheckOptions(Engine.Source(), In);
        ASSERT_TRUE(C.Ok()) << C.Refusal.Text;
        Settings = C.Settings;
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
    ASSERT_FALSE(Engine.RewriteStream(Source, Out, Settings).Error);
    const TPassResult Scanned = Engine.ScanStream(Source, Settings, true);
    ASSERT_TRUE(Scanned.ScanComplete);
    EXPECT_FALSE(Scanned.Error);
    std::vector<uint8_t> Bytes = ReadFileBytes(Source);
    EXPECT_EQ(Scanned.Scan.Written, static_cast<int64_t>(Bytes.size()));
    for (const TChangedRange &R : Scanned.Scan.Ranges)
        for (size_t I = 0; I < R.New.size(); ++I) {
            ASSERT_EQ(Bytes[static_cast<size_t>(R.Offset) + I], static_cast<uint8_t>(R.Old[I]));
            Bytes[static_cast<size_t>(R.Offset) + I] = static_cast<uint8_t>(R.New[I]);
        }
    EXPECT_EQ(Bytes, ReadFileBytes(Out));
    EXPECT_GT(Scanned.Scan.Ranges.size(), 24u);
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
    const TPassResult Scanned = Engine.ScanStream(Source, Settings, true);
    EXPECT_FALSE(Scanned.ScanComplete);
    EXPECT_TRUE(Scanned.Stopped);
    EXPECT_LT(Scanned.Scan.Written, static_cast<int64_t>(ReadFileBytes(Source).size()));
}

TEST_F(ScanStream, AStrictScanEndsAtTheFirstHeaderOfAnotherLength)
{
    // User data added before the first GOP: the output grows there.
    In.UserDataMode = static_cast<int>(TChangeMode::Add);
    In.UserDataHex = "41 42";
    Check();
    const TPassResult Strict = Engine.ScanStream(Source, Settings, true);
    EXPECT_FALSE(Strict.ScanComplete);
    const std::vector<uint8_t> Bytes = ReadFileBytes(Source);
    ASSERT_GE(Strict.Scan.MisalignedAt, 4);
    // It is found at the start code after the GOP header, which follows the user data.
    const size_t At = static_cast<size_t>(Strict.Scan.MisalignedAt);
    size_t Gop = 0;
    for (size_t I = 0; I + 3 < Bytes.size(); ++I)
        if (Bytes[I] == 0 && Bytes[I + 1] == 0 && Bytes[I + 2] == 1 && Bytes[I + 3] == 0xB8) {
            Gop = I;
            break;
        }
    EXPECT_GT(At, Gop);
    EXPECT_LT(At, Gop + 16);
    // Not strict (a dry run of a normal write): to the end, realigned once.
    const TPassResult Realigning = Engine.ScanStream(Source, Settings, false);
    EXPECT_TRUE(Realigning.ScanComplete);
    EXPECT_EQ(Realigning.Scan.Realigned, 1);
    EXPECT_EQ(Realigning.Scan.Written, static_cast<int64_t>(Bytes.size()) + 6);
}

} // namespace
