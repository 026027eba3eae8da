// Picture display extensions after the flags their number of frame centre
// offsets follows have changed (pulldown added and removed,
// progressive_sequence, top_field_first of repeated frames): written by
// quodlify-cli, read back by ffmpeg's header trace and decoded by libmpeg2's
// mpeg2dec; the change of length refused in place and inside a container.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/Syntax.h"
#include "support/Packer.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Trace.h"

namespace {

TProcessRun RunCli(const std::vector<std::string> &Args)
{
    std::vector<std::string> Argv{QUODLIFY_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunProcess(Argv);
}

// One picture display extension as the trace reads it, with the number of
// offsets the flags before it ask for.
struct TDisplay {
    uint32_t Needed = 0;
    std::vector<std::pair<int64_t, int64_t>> Offsets;
};

std::vector<TDisplay> PictureDisplays(const TTrace &T)
{
    std::vector<TDisplay> V;
    int64_t ProgSeq = 0, Structure = 3, Tff = 0, Rff = 0;
    int Header = -1;
    for (const TTraceRecord &R : T.Records) {
        if (R.HeaderName == "Sequence Extension" && R.Field == "progressive_sequence")
            ProgSeq = R.Value;
        else if (R.HeaderName == "Picture Coding Extension" && R.Field == "picture_structure")
            Structure = R.Value;
        else if (R.HeaderName == "Picture Coding Extension" && R.Field == "top_field_first")
            Tff = R.Value;
        else if (R.HeaderName == "Picture Coding Extension" && R.Field == "repeat_first_field")
            Rff = R.Value;
        if (R.HeaderName != "Picture Display Extension")
            continue;
        if (R.Header != Header) {
            Header = R.Header;
            V.push_back({FrameCentreOffsets(static_cast<uint32_t>(ProgSeq), static_cast<uint32_t>(Structure),
                                            static_cast<uint32_t>(Tff), static_cast<uint32_t>(Rff)),
                         {}});
        }
        if (R.Field.rfind("frame_centre_horizontal_offset[", 0) == 0)
            V.back().Offsets.push_back({R.Value, 0});
        else if (R.Field.rfind("frame_centre_vertical_offset[", 0) == 0)
            V.back().Offsets.back().second = R.Value;
    }
    return V;
}

// What libmpeg2 makes of a stream: the pictures it parsed, the units it
// found invalid, and the frames it decoded.
struct TLibmpeg2 {
    int Pictures = 0, Invalid = 0, Frames = -1;
};

TLibmpeg2 Mpeg2dec(const std::string &File)
{
    const TProcessRun R = RunProcess({"mpeg2dec", "-o", "null", "-v", File});
    EXPECT_EQ(R.Status, 0) << R.Err;
    TLibmpeg2 D;
    std::istringstream In(R.Err + R.Out);
    for (std::string Line; std::getline(In, Line);) {
        std::istringstream Words(Line);
        std::string First, Second;
        Words >> First >> Second;
        D.Pictures += Second == "PICTURE";
        D.Invalid += Second == "INVALID";
        if (Second == "frames" && Line.find("frames decoded") != std::string::npos)
            D.Frames = std::stoi(First);
    }
    return D;
}

const std::string Fixture = DataFile("film_2398_pde.m2v");

} // namespace

// Each extension holds as many offsets as its picture now needs, the
// source's first ones and its last repeated; ffmpeg reads every extension
// and mpeg2dec decodes every picture. Adding then removing the pulldown
// gives the source back.
TEST(CliPictureDisplay, OffsetsFollowTheFlagsAndDecodersReadEveryPicture)
{
    TTempDir Tmp;
    const std::string Pulled = Tmp.File("pulled.m2v");
    const struct {
        const char *Name;
        std::string From;
        std::vector<std::string> Args;
        std::set<size_t> Counts; // the numbers of offsets written
    } Steps[] = {
        {"pulldown", Fixture, {"--pulldown", "23.976:29.97"}, {2, 3}},
        {"interlaced", Fixture, {"--progressive-sequence", "0"}, {2}},
        {"frames shown once, twice or three times", Pulled, {"--progressive-sequence", "1"}, {1, 2, 3}},
        {"frames shown once or twice", Pulled, {"--progressive-sequence", "1", "--top-field-first", "0"}, {1, 2}},
        {"frames shown once or three times", Pulled, {"--progressive-sequence", "1", "--top-field-first", "1"},
         {1, 3}},
        {"pulldown removed", Pulled, {"--pulldown", "remove"}, {1}},
    };
    const TLibmpeg2 Source = Mpeg2dec(Fixture);
    ASSERT_EQ(Source.Pictures, 48);
    ASSERT_EQ(Source.Invalid, 0);
    int Step = 0;
    for (const auto &S : Steps) {
        SCOPED_TRACE(S.Name);
        const std::string Out = Step++ == 0 ? Pulled : Tmp.File("out.m2v");
        std::vector<std::string> Args{"write", S.From, Out, "-q", "-y"};
        Args.insert(Args.end(), S.Args.begin(), S.Args.end());
        const TProcessRun R = RunCli(Args);
        ASSERT_EQ(R.Status, 0) << R.Err;

        const TTrace T = TraceHeaders(Out);
        EXPECT_TRUE(T.Ok()) << T.Errors;
        const std::vector<TDisplay> Was = PictureDisplays(TraceHeaders(S.From)), Now = PictureDisplays(T);
        ASSERT_EQ(Now.size(), 48u);
        ASSERT_EQ(Was.size(), 48u);
        bool Changed = false;
        std::set<size_t> Counts;
        for (size_t K = 0; K < Now.size(); ++K) {
            Counts.insert(Now[K].Offsets.size());
            ASSERT_EQ(Now[K].Offsets.size(), Now[K].Needed) << "picture " << K;
            for (size_t I = 0; I < Now[K].Offsets.size(); ++I)
                EXPECT_EQ(Now[K].Offsets[I], Was[K].Offsets[std::min(I, Was[K].Offsets.size() - 1)]);
            Changed = Changed || Now[K].Offsets.size() != Was[K].Offsets.size();
        }
        EXPECT_TRUE(Changed) << "the step changes the number of offsets";
        EXPECT_EQ(Counts, S.Counts);

        const TLibmpeg2 D = Mpeg2dec(Out);
        EXPECT_EQ(D.Pictures, Source.Pictures);
        EXPECT_EQ(D.Invalid, 0);
        EXPECT_EQ(D.Frames, Source.Frames);
    }
    EXPECT_TRUE(ReadFileBytes(Tmp.File("out.m2v")) == ReadFileBytes(Fixture)) << "the pulldown removed";
}

// A change of the number of offsets changes the length: refused in place
// and inside a transport stream, before anything is written; an option that
// keeps every number is taken there.
TEST(CliPictureDisplay, LengthChangeRefusedInPlaceAndInsideContainers)
{
    TTempDir Tmp;
    const TPacked Ts = PackTransport(ReadFileBytes(Fixture), {170, 97, 184});
    const struct {
        const char *Name;
        std::vector<uint8_t> Bytes;
        const char *File;
    } Sources[] = {
        {"elementary stream", ReadFileBytes(Fixture), "pde.m2v"},
        {"transport stream", Ts.Bytes, "pde.ts"},
    };
    for (const auto &Src : Sources) {
        SCOPED_TRACE(Src.Name);
        const std::string Source = Tmp.File(Src.File);
        WriteFileBytes(Source, Src.Bytes);
        const bool InTs = std::string(Src.File).ends_with(".ts");
        for (const std::vector<std::string> &Option :
             {std::vector<std::string>{"--pulldown", "23.976:29.97"}, {"--progressive-sequence", "0"}}) {
            SCOPED_TRACE(Option[0]);
            std::vector<std::vector<std::string>> Writes = {{"write", Source, "--in-place"}};
            if (InTs)
                Writes.push_back({"write", Source, Tmp.File("out.ts")});
            for (std::vector<std::string> Args : Writes) {
                Args.insert(Args.end(), Option.begin(), Option.end());
                const TProcessRun R = RunCli(Args);
                EXPECT_EQ(R.Status, 2) << R.Err;
                EXPECT_NE(R.Err.find("change the length of a header"), std::string::npos) << R.Err;
                EXPECT_TRUE(ReadFileBytes(Source) == Src.Bytes);
                EXPECT_FALSE(std::filesystem::exists(Source + ".quodlify-journal"));
                EXPECT_FALSE(std::filesystem::exists(Tmp.File("out.ts")));
            }
        }
        if (!InTs) {
            // A dry run of a new file counts the extensions that change.
            const TProcessRun D = RunCli({"write", Source, "--dry-run", "--pulldown", "23.976:29.97"});
            EXPECT_EQ(D.Status, 0) << D.Err;
            EXPECT_NE(D.Out.find("  picture display extensions: "), std::string::npos) << D.Out;
            EXPECT_NE(D.Out.find("bytes of the destination: "), std::string::npos) << D.Out;
        }
        // top_field_first of frames shown once: one offset as before.
        const TProcessRun R = RunCli({"write", Source, "--in-place", "-q", "--top-field-first", "1"});
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_FALSE(ReadFileBytes(Source) == Src.Bytes);
    }
}

// A conformance stream with a picture display extension in each of its two
// progressive frames, made interlaced: two offsets each (when the samples
// are there).
TEST(CliPictureDisplay, ConformanceStreamMadeInterlaced)
{
    const std::string Sample = std::string(QUODLIFY_SAMPLES) + "/conf_tcela-17-dots.m2v";
    if (!std::filesystem::exists(Sample))
        GTEST_SKIP() << "no " << Sample;
    TTempDir Tmp;
    const std::string Out = Tmp.File("out.m2v");
    const TProcessRun R = RunCli({"write", Sample, Out, "-q", "--progressive-sequence", "0"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TTrace T = TraceHeaders(Out);
    EXPECT_TRUE(T.Ok()) << T.Errors;
    const std::vector<TDisplay> Now = PictureDisplays(T);
    ASSERT_EQ(Now.size(), 2u);
    for (const TDisplay &D : Now)
        EXPECT_EQ(D.Offsets.size(), 2u);
    const TLibmpeg2 Before = Mpeg2dec(Sample), After = Mpeg2dec(Out);
    EXPECT_EQ(After.Pictures, 2);
    EXPECT_EQ(After.Invalid, 0);
    EXPECT_EQ(After.Frames, Before.Frames);
}
