// Stop and pause requests at many points of a pass, with header options on:
// a stopped destination is the beginning of the full pass's destination and
// ends with the prefix 00 00 01 of the start code it did not handle; a pause
// that is resumed changes nothing; a stop while paused is a stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Faults.h"
#include "options/Options.h"
#include "support/OpenFiles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct TOptionSet {
    const char *Name;
    void (*Apply)(TOptionInput &In);
    // Drops start codes: a stop right before the last dropped one leaves
    // its prefix, which the full pass does not write.
    bool Drops;
};

const std::vector<TOptionSet> OptionSets = {
    {"time codes reset, user data in every picture, 29.97 fps",
     [](TOptionInput &In) {
         In.ResetTimeStamps = true;
         In.TimeCodeHours = "10";
         In.TimeCodeMinutes = "0";
         In.TimeCodeSeconds = "0";
         In.TimeCodeFrames = "0";
         In.UserDataMode = static_cast<int>(TChangeMode::Add);
         In.UserDataRepeat = static_cast<int>(TUserDataRepeat::EveryPicture);
         In.UserDataHex = "51 44 4C 00 FF";
         In.FrameRateIndex = 4;
     },
     false},
    {"the same with a cut at sequence 2",
     [](TOptionInput &In) {
         OptionSets[0].Apply(In);
         In.CutEnabled = true;
         In.CutSequence = "2";
     },
     false},
    {"junk and sequence ends removed, user data every GOP, 16:9, broken links cleared",
     [](TOptionInput &In) {
         In.RemoveJunk = true;
         In.RemoveSeqEnd = true;
         In.UserDataMode = 1;
         In.UserDataRepeat = 1;
         In.UserDataHex = "AA";
         In.AspectIndex = 3;
         In.ZeroBrokenLink = true;
     },
     true},
};

const char *const Streams[] = {"prog_gopseq.m2v", "multi_seq.m2v", "svcd_userdata.m2v", "junk.m2v"};

// Stop or pause at the At-th time the pass lets events through (before
// the At-th start code is handled).
enum class TRequest { None, Stop, PauseResume, PauseStop };

class TStopTest : public ::testing::Test {
protected:
    TTempDir Dir;
    TFakeHost Host;
    std::string Dst = Dir.File("out.m2v");
    std::string Dst1 = Dir.File("out.1.m2v");

    // One pass with the options; the parts written, one after the other.
    TBytes Pass(const std::string &Source, const TOptionSet &Options, TRequest Request, int At)
    {
        fs::remove(Dst);
        fs::remove(Dst1);
        Host.Messages.clear();
        Host.EventCalls = Host.WaitCalls = 0;
        // Odd buffer sizes: requests fall near and across block ends.
        TQuodlify Engine(4999, 3001, Host);
        const int Files = OpenFileCount();
        EXPECT_FALSE(Engine.AnalyseSource(Source));
        TOptionInput In = SourceDefaults(Engine.Source());
        Options.Apply(In);
        const TOptionCheck Check = CheckOptions(Engine.Source(), In);
        EXPECT_TRUE(Check.Ok()) << Check.Refusal.Text;

        Host.OnEvents = [&] {
            if (Host.WaitCalls == 0 && Host.EventCalls == At) {
                if (Request == TRequest::Stop)
                    Engine.Stop();
                else if (Request != TRequest::None)
                    Engine.Pause();
            }
            if (Host.WaitCalls == 3)
                Request == TRequest::PauseResume ? Engine.Resume() : Engine.Stop();
        };
        const TPassResult R = Engine.RewriteStream(Source, Dst, Check.Settings);
        Host.OnEvents = nullptr;

        EXPECT_FALSE(R.Error) << ResultText(R.Error, true);
        EXPECT_EQ(R.Stopped, Request == TRequest::Stop || Request == TRequest::PauseStop);
        EXPECT_EQ(OpenFileCount(), Files);
        for (const TShownMessage &M : Host.Messages)
            ADD_FAILURE() << "message shown: " << M.Text;
        TBytes Out = ReadFileBytes(Dst);
        if (fs::exists(Dst1)) {
            const TBytes Second = ReadFileBytes(Dst1);
            Out.insert(Out.end(), Second.begin(), Second.end());
        }
        return Out;
    }
};

TEST_F(TStopTest, StoppedDestinationIsABeginningOfTheFullOne)
{
    for (const char *Stream : Streams) {
        for (const TOptionSet &Options : OptionSets) {
            SCOPED_TRACE(std::string(Stream) + ", " + Options.Name);
            const std::string Source = DataFile(Stream);
            const TBytes Full = Pass(Source, Options, TRequest::None, 0);
            const int Events = Host.EventCalls; // one per start code
            ASSERT_GT(Events, 100);
            TBytes FullPlus = Full;
            if (Options.Drops)
                FullPlus.insert(FullPlus.end(), {0x00, 0x00, 0x01});

            // The first few, every n-th and the last few start codes.
            std::vector<int> Points = {1, 2, 3, 4};
            for (int K = 5; K < Events - 3; K += Events / 20)
                Points.push_back(K);
            for (int K = Events - 3; K <= Events; ++K)
                Points.push_back(K);

            for (const int K : Points) {
                SCOPED_TRACE("request at start code " + std::to_string(K));
                const TBytes Stopped = Pass(Source, Options, TRequest::Stop, K);
                ASSERT_GE(Stopped.size(), 3u);
                EXPECT_EQ(TBytes(Stopped.end() - 3, Stopped.end()), (TBytes{0x00, 0x00, 0x01}))
                    << "does not end at a start code";
                EXPECT_TRUE(StartsWith(FullPlus, Stopped)) << "not a beginning of the full destination";
                EXPECT_LT(Stopped.size(), FullPlus.size() + 1);

                EXPECT_EQ(Pass(Source, Options, TRequest::PauseStop, K), Stopped)
                    << "a stop while paused differs from a stop";
                EXPECT_EQ(Host.WaitCalls, 3);
                EXPECT_EQ(Pass(Source, Options, TRequest::PauseResume, K), Full)
                    << "a resumed pause changed the destination";
            }
        }
    }
}

} // namespace
