// Program streams and transport streams end to end: quodlify-cli's info and
// write (to a new file and in place) on the video inside them, checked with
// ffmpeg's demultiplexer: the destination's video equals what write gives on
// the demultiplexed source video, every other stream demultiplexes as
// before, and no byte outside the video's payload changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conformance/Harness.h"
#include "container/Container.h"
#include "support/TempDir.h"

namespace {

using TArgs = std::vector<std::string>;

const std::string ContainersDir = std::string(QUODLIFY_TEST_DATA) + "/containers";
const std::string MatrixFile = std::string(QUODLIFY_TEST_DATA) + "/golden/flat16.mat";

std::string Container(const std::string &Name) { return ContainersDir + "/" + Name; }

TArgs Plus(TArgs A, const TArgs &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

std::string Joined(const TArgs &A)
{
    std::string S;
    for (const std::string &X : A)
        S += (S.empty() ? "" : " ") + X;
    return S;
}

TProcessRun Ffmpeg(const TArgs &Args)
{
    return RunProcess(Plus({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"}, Args));
}

// Video stream Index of File as ffmpeg demultiplexes it (cached by the file's bytes).
std::string DemuxedVideo(const std::string &File, int Index)
{
    const std::string Data = ReadAll(File);
    return Memo(HashText("demux-video " + std::to_string(Index) + "\n" + Data), [&] {
        const TProcessRun R =
            Ffmpeg({"-i", File, "-map", "0:v:" + std::to_string(Index), "-c", "copy", "-f", "mpeg2video", "-"});
        EXPECT_EQ(R.Status, 0) << R.Err;
        return R.Out;
    });
}

// Every stream of File but video stream Index: ffmpeg's packet checksums and
// times ("no other stream" for a file that holds the video alone).
std::string OtherStreams(const std::string &File, int Index)
{
    const std::string Data = ReadAll(File);
    return Memo(HashText("other-streams " + std::to_string(Index) + "\n" + Data), [&] {
        const TProcessRun R = Ffmpeg(
            {"-i", File, "-map", "0", "-map", "-0:v:" + std::to_string(Index), "-c", "copy", "-f", "framemd5", "-"});
        if (R.Status != 0 && R.Err.find("does not contain any stream") != std::string::npos)
            return std::string("no other stream");
        EXPECT_EQ(R.Status, 0) << R.Err;
        return R.Out;
    });
}

// The file offsets of the video's payload bytes, by the container reader.
std::vector<bool> PayloadBytes(const std::string &Data, int Index)
{
    const auto *P = reinterpret_cast<const uint8_t *>(Data.data());
    TFileView View(P, static_cast<int64_t>(Data.size()));
    TContainerMap Map;
    EXPECT_EQ(ReadContainer(View, SniffContainer(P, Data.size()), Index, -1, Map), "");
    std::vector<bool> In(Data.size(), false);
    for (size_t I = 0; I < Map.Runs.size(); ++I)
        for (int64_t K = 0; K < Map.RunLength(I); ++K)
            In[static_cast<size_t>(Map.FileOffset(I, K))] = true;
    return In;
}

struct TSource {
    const char *File;
    int Video; // 1 = the first
};

const TSource Sources[] = {
    {"dvd.vob", 1},
    {"mpeg1_system.mpg", 1},
    {"small_packs.mpg", 1},
    {"audio.ts", 1},
    {"audio.m2ts", 1},
    {"two_videos.ts", 1},
    {"two_videos.ts", 2},
    {"two_videos.mpg", 2},
    {"../program_stream.mpg", 1},
    {"../transport_stream.ts", 1},
    {"../transport_stream.m2ts", 1},
    {"film.ts", 1},
    {"film_small_packs.mpg", 1},
};

// Option sets that keep every header's length.
const std::vector<TArgs> SizePreserving = {
    {"--aspect", "2.21:1"},
    {"--frame-rate", "29.97"},
    {"--size", "704x480"},
    {"--bitrate", "9000000"},
    {"--progressive-sequence", "0"},
    {"--top-field-first", "1"},
    {"--progressive-frame", "0"},
    {"--reset-timestamps", "--timecode", "10:00:00:00"},
    {"--zero-broken-link"},
    {"--seq-disp-ext", "change", "--display-width", "480"},
    {"--aspect", "1:1", "--frame-rate", "23.976", "--top-field-first", "1", "--reset-timestamps"},
};

// Writes video S of its container with Options to a new file and in place,
// and checks that only video payload bytes change, that the video as ffmpeg
// demultiplexes it equals write on the demultiplexed video, that every other
// stream stays, and that in place gives the new file's bytes. The new
// file's bytes, or empty after a failure.
std::string ExpectOnlyTheVideoChanges(const TTempDir &Dir, const std::string &Src, int VideoNumber,
                                      const TArgs &Options)
{
    const std::string SrcData = ReadAll(Src);
    const int Index = VideoNumber - 1;
    const std::string Ext = std::filesystem::path(Src).extension().string();
    const std::string Video = Dir.File("video.m2v");
    WriteAll(Video, DemuxedVideo(Src, Index));
    const std::vector<bool> Payload = PayloadBytes(SrcData, Index);
    const std::string Dst = Dir.File("dst" + Ext);
    const TArgs Video1 = {"--video", std::to_string(VideoNumber)};
    const TProcessRun W = RunCli(Plus(Plus({"write", Src, Dst, "-y", "-q"}, Video1), Options));
    EXPECT_EQ(W.Status, 0) << W.Err;
    const std::string DstData = ReadAll(Dst);
    EXPECT_EQ(DstData.size(), SrcData.size());
    if (W.Status != 0 || DstData.size() != SrcData.size())
        return std::string();
    // Only video payload bytes differ.
    size_t Changed = 0;
    for (size_t I = 0; I < SrcData.size(); ++I)
        if (SrcData[I] != DstData[I]) {
            EXPECT_TRUE(Payload[I]) << "byte " << I << " outside the video's payload changed";
            if (!Payload[I])
                return std::string();
            ++Changed;
        }
    // The video as ffmpeg demultiplexes it equals write on the demultiplexed video.
    const std::string Expected = Dir.File("expected.m2v");
    const TProcessRun E = RunCli(Plus({"write", Video, Expected, "-y", "-q"}, Options));
    EXPECT_EQ(E.Status, 0) << E.Err;
    EXPECT_EQ(Changed > 0, ReadAll(Expected) != ReadAll(Video));
    EXPECT_TRUE(DemuxedVideo(Dst, Index) == ReadAll(Expected));
    EXPECT_EQ(OtherStreams(Dst, Index), OtherStreams(Src, Index));
    // In place: the same bytes.
    const std::string Copy = Dir.File("copy" + Ext);
    WriteAll(Copy, SrcData);
    const TProcessRun I = RunCli(Plus(Plus({"write", Copy, "--in-place", "-q"}, Video1), Options));
    EXPECT_EQ(I.Status, 0) << I.Err;
    EXPECT_TRUE(ReadAll(Copy) == DstData);
    return DstData;
}

TEST(Containers, EverySizePreservingOptionChangesOnlyTheVideo)
{
    TTempDir Dir;
    int Checked = 0;
    for (const TSource &S : Sources)
        for (const TArgs &Options : SizePreserving) {
            SCOPED_TRACE(std::string(S.File) + " --video " + std::to_string(S.Video) + " " + Joined(Options));
            if (!ExpectOnlyTheVideoChanges(Dir, Container(S.File), S.Video, Options).empty())
                ++Checked;
        }
    EXPECT_EQ(Checked, static_cast<int>(std::size(Sources) * SizePreserving.size()));
}

// A pulldown inside a container: its scan reads the video's bytes, the pass
// changes them in the packets; removing it gives back the container byte for
// byte. The display values keep the length where the sequence display
// extension has a colour description.
TEST(Containers, PulldownAndDisplayValuesChangeOnlyTheVideo)
{
    TTempDir Dir;
    const struct {
        const char *File;
        TArgs Options;
    } Cases[] = {
        {"film.ts", {"--pulldown", "23.976:29.97"}},
        {"film_small_packs.mpg", {"--pulldown", "23.976:29.97"}},
        {"film.ts", {"--pulldown", "23.976:29.97", "--timecode", "01:00:00;00", "--no-drop-frame"}},
        {"dvd.vob", {"--pulldown", "25:29.97"}},
        {"audio.m2ts", {"--pulldown", "25:29.97"}},
        {"two_videos.mpg", {"--pulldown", "25:29.97"}},
        {"film.ts", {"--frame-rate", "30000/1001"}},
        {"film_small_packs.mpg", {"--frame-rate", "30000/1001"}},
        {"film.ts", {"--display-size", "320x240"}},
        {"film_small_packs.mpg", {"--video-format", "pal"}},
        {"film.ts",
         {"--colour-primaries", "bt709", "--transfer-characteristics", "bt709", "--matrix-coefficients", "bt709"}},
        {"film_small_packs.mpg", {"--display-size", "704x480", "--colour-primaries", "bt470bg"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.File) + " " + Joined(C.Options));
        const std::string Src = Container(C.File);
        const std::string Pulled = ExpectOnlyTheVideoChanges(Dir, Src, 1, C.Options);
        ASSERT_FALSE(Pulled.empty());
        EXPECT_FALSE(Pulled == ReadAll(Src));
        if (C.Options[0] != "--pulldown")
            continue;
        // And back: to a new file and in place.
        const std::string Ext = std::filesystem::path(C.File).extension().string();
        const std::string With = Dir.File("with" + Ext), Without = Dir.File("without" + Ext);
        WriteAll(With, Pulled);
        const TProcessRun R = RunCli({"write", With, Without, "-y", "-q", "--pulldown", "remove"});
        ASSERT_EQ(R.Status, 0) << R.Err;
        const bool TimeCodes = C.Options.size() > 2; // the time codes stay renumbered
        EXPECT_EQ(ReadAll(Without) == ReadAll(Src), !TimeCodes);
        const TProcessRun I = RunCli({"write", With, "--in-place", "-q", "--pulldown", "remove"});
        ASSERT_EQ(I.Status, 0) << I.Err;
        EXPECT_TRUE(ReadAll(With) == ReadAll(Without));
    }
}

// A source that doesn't fit the pulldown is refused as for the demultiplexed
// video, nothing written, with status 1: the first sequence's rate by the
// option check, the rest by the scan of the whole video.
TEST(Containers, ASourceThatDoesNotFitThePulldownIsRefused)
{
    TTempDir Dir;
    // A pulled-down film whose top_field_first is then cleared everywhere: no regular cadence.
    const std::string Broken = Dir.File("broken.ts"), Pulled = Dir.File("pulled.ts");
    ASSERT_EQ(RunCli({"write", Container("film.ts"), Pulled, "-y", "-q", "--pulldown", "23.976:29.97"}).Status, 0);
    ASSERT_EQ(RunCli({"write", Pulled, Broken, "-y", "-q", "--top-field-first", "0"}).Status, 0);
    const struct {
        std::string Src;
        TArgs Options;
        int Status;
        const char *Reason;
    } Cases[] = {
        {Container("dvd.vob"), {"--pulldown", "23.976:29.97"}, 1, "the source is coded at 25 frames/s, not 23.976"},
        {Container("film.ts"), {"--pulldown", "24:30"}, 1, "the source is coded at 23.976 frames/s, not 24"},
        {Container("film_small_packs.mpg"), {"--pulldown", "remove"}, 1, "no picture repeats a field"},
        {Broken, {"--pulldown", "remove"}, 1, "breaks the alternation of top and bottom fields"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Src + " " + Joined(C.Options));
        const std::string Video = Dir.File("video.m2v");
        WriteAll(Video, DemuxedVideo(C.Src, 0));
        const TProcessRun E = RunCli(Plus({"write", Video, Dir.File("out.m2v"), "-y"}, C.Options));
        EXPECT_EQ(E.Status, C.Status);
        EXPECT_NE(E.Err.find(C.Reason), std::string::npos) << E.Err;
        const std::string Dst = Dir.File("out" + std::filesystem::path(C.Src).extension().string());
        const TProcessRun W = RunCli(Plus({"write", C.Src, Dst, "-y"}, C.Options));
        EXPECT_EQ(W.Status, C.Status);
        EXPECT_EQ(W.Err, E.Err);
        EXPECT_FALSE(FileExists(Dst));
        const std::string Copy = Dir.File("copy" + std::filesystem::path(C.Src).extension().string());
        WriteAll(Copy, ReadAll(C.Src));
        const TProcessRun I = RunCli(Plus({"write", Copy, "--in-place"}, C.Options));
        EXPECT_EQ(I.Status, C.Status);
        EXPECT_EQ(I.Err, E.Err);
        EXPECT_TRUE(ReadAll(Copy) == ReadAll(C.Src));
    }
}

TEST(Containers, FfprobeReadsTheNewValues)
{
    TTempDir Dir;
    for (const char *File : {"dvd.vob", "audio.ts", "audio.m2ts", "mpeg1_system.mpg"}) {
        SCOPED_TRACE(File);
        const std::string Dst = Dir.File(std::string("out") + std::filesystem::path(File).extension().string());
        const TProcessRun W =
            RunCli({"write", Container(File), Dst, "-y", "-q", "--aspect", "4:3", "--frame-rate", "29.97"});
        ASSERT_EQ(W.Status, 0) << W.Err;
        const TProbe P = Probe(Dst);
        EXPECT_EQ(P.DisplayAspect, "4:3");
        // A transport stream's frame rate is guessed from its time stamps, which stay.
        if (std::filesystem::path(File).extension() != ".ts" && std::filesystem::path(File).extension() != ".m2ts") {
            EXPECT_EQ(P.FrameRate, "30000/1001");
        }
    }
}

TEST(Containers, OptionsThatChangeTheLengthAreRefused)
{
    TTempDir Dir;
    const struct {
        TArgs Options;
        const char *Named;
    } Cases[] = {
        {{"--user-data", "add", "--user-data-text", "hello"}, "--user-data"},
        {{"--seq-disp-ext", "add"}, "--seq-disp-ext"},
        {{"--remove-seq-end"}, "--remove-seq-end"},
        {{"--remove-junk"}, "--remove-junk"},
        {{"--fix-seq-ext-length"}, "--fix-seq-ext-length"},
        {{"--cut-at", "2"}, "--cut-at"},
        {{"--intra-matrix", MatrixFile}, "--intra-matrix"},
        {{"--display-size", "320x240"}, "--display-size"},
        {{"--video-format", "pal"}, "--video-format"},
        {{"--colour-primaries", "bt709"}, "--colour-primaries"},
        {{"--pulldown", "25:29.97", "--display-size", "320x240"}, "--display-size"},
    };
    for (const char *File : {"dvd.vob", "audio.ts"}) {
        const std::string Kind = std::string(File) == "dvd.vob" ? "a program stream" : "a transport stream";
        for (const auto &C : Cases) {
            SCOPED_TRACE(std::string(File) + " " + Joined(C.Options));
            const std::string Dst = Dir.File("out.bin");
            const TProcessRun W = RunCli(Plus({"write", Container(File), Dst, "-y"}, C.Options));
            EXPECT_EQ(W.Status, 2);
            EXPECT_EQ(W.Err, std::string(C.Named) +
                                 ": changes the video stream's length, which can't be done inside the packets of " +
                                 Kind + ": demultiplex the video first, or choose an option that keeps the length\n");
            EXPECT_FALSE(FileExists(Dst));
            const std::string Copy = Dir.File("copy.bin");
            WriteAll(Copy, ReadAll(Container(File)));
            const TProcessRun I = RunCli(Plus({"write", Copy, "--in-place"}, C.Options));
            EXPECT_EQ(I.Status, 2);
            EXPECT_EQ(I.Err, W.Err);
            EXPECT_TRUE(ReadAll(Copy) == ReadAll(Container(File)));
        }
    }
}

// info on a container: the video's values exactly as on the demultiplexed
// video, then the container's lines.
TEST(Containers, InfoShowsTheVideosValuesAndTheContainer)
{
    TTempDir Dir;
    for (const TSource &S : Sources) {
        SCOPED_TRACE(std::string(S.File) + " --video " + std::to_string(S.Video));
        const std::string Video = Dir.File("video.m2v");
        WriteAll(Video, DemuxedVideo(Container(S.File), S.Video - 1));
        const TProcessRun Es = RunCli({"info", Video});
        const TProcessRun C = RunCli({"info", Container(S.File), "--video", std::to_string(S.Video)});
        ASSERT_EQ(C.Status, 0) << C.Err;
        const std::string Tail = "Multiplexed: no\nPack size: 0\nContainer: elementary stream\n";
        ASSERT_EQ(Es.Out.substr(Es.Out.size() - Tail.size()), Tail);
        const std::string Values = Es.Out.substr(0, Es.Out.size() - Tail.size());
        EXPECT_EQ(C.Out.substr(0, Values.size()), Values);
        EXPECT_NE(C.Out.find("Multiplexed: yes\n", Values.size()), std::string::npos) << C.Out;
        EXPECT_NE(C.Out.find("Video stream " + std::to_string(S.Video) + ": ", Values.size()), std::string::npos);
        EXPECT_NE(C.Out.find(" (read)\n"), std::string::npos);
    }
    const TProcessRun Two = RunCli({"info", Container("two_videos.ts")});
    EXPECT_NE(Two.Out.find("Video streams: 2\n"
                           "Video stream 1: PID 256 (0x0100), program 1, stream type 0x02 (read)\n"
                           "Video stream 2: PID 257 (0x0101), program 1, stream type 0x02\n"),
              std::string::npos)
        << Two.Out;
    const TProcessRun Ps = RunCli({"info", Container("two_videos.mpg"), "--video", "2"});
    EXPECT_NE(Ps.Out.find("Container: program stream\nVideo streams: 2\n"
                          "Video stream 1: stream id 0xE0\nVideo stream 2: stream id 0xE1 (read)\n"),
              std::string::npos)
        << Ps.Out;
    const TProcessRun Json = RunCli({"info", Container("audio.m2ts"), "--json"});
    EXPECT_NE(Json.Out.find("\"Container\": \"transport stream (192-byte packets)\""), std::string::npos);
    EXPECT_NE(Json.Out.find("\"ContainerStreams\": {\"Kind\": \"transport stream (192-byte packets)\", "
                            "\"PacketSize\": 192, \"Video\": 1, \"VideoStreams\": [{\"Pid\": 4113, \"Program\": 1, "
                            "\"StreamType\": 2}]}\n}\n"),
              std::string::npos)
        << Json.Out;
}

TEST(Containers, AVideoStreamThatIsNotThereIsAUsageError)
{
    const struct {
        TArgs Args;
        std::string Err;
    } Cases[] = {
        {{"info", Container("two_videos.ts"), "--video", "3"},
         "--video 3: " + Container("two_videos.ts") + " holds 2 video streams\n"},
        {{"write", Container("dvd.vob"), "x.vob", "--video", "2", "--aspect", "4:3"},
         "--video 2: " + Container("dvd.vob") + " holds 1 video stream\n"},
        {{"info", DataFile("pal_timecode.m2v"), "--video", "2"},
         "--video 2: " + DataFile("pal_timecode.m2v") +
             " is not a program stream or transport stream and holds one video stream\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(Joined(C.Args));
        const TProcessRun R = RunCli(C.Args);
        EXPECT_EQ(R.Status, 2);
        EXPECT_EQ(R.Err, C.Err);
    }
    EXPECT_FALSE(FileExists("x.vob"));
}

// Damaged containers: a reason and status 1, or a result; never a crash.
TEST(Containers, DamagedContainersGiveAReasonOrAResult)
{
    TTempDir Dir;
    const std::string Ts = ReadAll(Container("audio.ts"));
    const std::string Ps = ReadAll(Container("dvd.vob"));
    std::string BadSync = Ts;
    BadSync[188 * 40] = 0x46;
    std::string LostPacket = Ts;
    LostPacket.erase(188 * 60, 188);
    std::string NoTables = Ts;
    for (size_t I = 0; I + 188 <= NoTables.size(); I += 188)
        if ((NoTables[I + 1] & 0x1F) == 0 && NoTables[I + 2] == 0)
            NoTables[I + 2] = 0x77; // the PAT's packets moved to another PID
    std::string BadPack = Ps;
    BadPack[2048 * 5 + 2] = 0x05;
    const struct {
        const char *Name;
        std::string Data;
        int Status;
        const char *Err;
    } Cases[] = {
        {"cut transport stream", Ts.substr(0, Ts.size() / 2 + 77), 0, ""},
        {"wrong sync byte", BadSync, 0, ""},
        {"lost packet", LostPacket, 0, ""},
        {"no PAT", NoTables, 1,
         "can't be read: no program association table (PID 0) in its first 16 MB (nothing written)"},
        {"cut program stream", Ps.substr(0, Ps.size() / 2 + 1000), 0, ""},
        {"damaged pack header", BadPack, 0, ""},
        {"program stream of only a pack header", Ps.substr(0, 14), 1, "can't be read: no video stream"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Src = Dir.File("src.bin"), Dst = Dir.File("dst.bin");
        WriteAll(Src, C.Data);
        std::filesystem::remove(Dst);
        const TProcessRun W = RunCli({"write", Src, Dst, "--aspect", "4:3", "-y", "-q"});
        EXPECT_EQ(W.Signal, 0);
        EXPECT_EQ(W.Status, C.Status) << W.Err;
        EXPECT_NE(W.Err.find(C.Err), std::string::npos) << W.Err;
        if (C.Status != 0) {
            EXPECT_FALSE(FileExists(Dst));
            continue;
        }
        // Bytes differ only where the aspect ratio nibble stands.
        const std::string Out = ReadAll(Dst);
        ASSERT_EQ(Out.size(), C.Data.size());
        for (size_t I = 0; I < Out.size(); ++I)
            if (Out[I] != C.Data[I]) {
                ASSERT_EQ(static_cast<uint8_t>(Out[I]) & 0x0F, static_cast<uint8_t>(C.Data[I]) & 0x0F) << I;
            }
        const TProcessRun Info = RunCli({"info", Dst});
        EXPECT_EQ(Info.Status, 0) << Info.Err;
        EXPECT_NE(Info.Out.find("Aspect: 4:3\n"), std::string::npos);
    }
}

// Program streams and transport streams among the real-world samples.
TEST(RealWorldContainers, InfoAndASizePreservingWrite)
{
    const std::string SamplesDir = QUODLIFY_SAMPLES;
    if (!std::filesystem::is_directory(SamplesDir))
        GTEST_SKIP() << "no real-world samples at " << SamplesDir;
    std::vector<std::string> Files;
    for (const auto &E : std::filesystem::directory_iterator(SamplesDir)) {
        const std::string Ext = E.path().extension().string();
        if (E.is_regular_file() &&
            (Ext == ".ts" || Ext == ".m2ts" || Ext == ".mts" || Ext == ".mpg" || Ext == ".vob" || Ext == ".mpeg"))
            Files.push_back(E.path().string());
    }
    std::sort(Files.begin(), Files.end());
    if (Files.empty())
        GTEST_SKIP() << "no program or transport streams among the real-world samples at " << SamplesDir;
    TTempDir Dir;
    for (const std::string &Src : Files) {
        SCOPED_TRACE(Src);
        const TProcessRun Info = RunCli({"info", Src});
        ASSERT_EQ(Info.Status, 0) << Info.Err;
        EXPECT_NE(Info.Out.find("Multiplexed: yes\n"), std::string::npos);
        const std::string Dst = Dir.File("out" + std::filesystem::path(Src).extension().string());
        const TArgs Options = {"--aspect", "2.21:1", "--top-field-first", "1"};
        const TProcessRun W = RunCli(Plus({"write", Src, Dst, "-y", "-q"}, Options));
        ASSERT_EQ(W.Status, 0) << W.Err;
        const std::string SrcData = ReadAll(Src), DstData = ReadAll(Dst);
        ASSERT_EQ(SrcData.size(), DstData.size());
        const std::vector<bool> Payload = PayloadBytes(SrcData, 0);
        for (size_t I = 0; I < SrcData.size(); ++I)
            if (SrcData[I] != DstData[I]) {
                ASSERT_TRUE(Payload[I]) << "byte " << I;
            }
        const std::string Video = Dir.File("video.m2v"), Expected = Dir.File("expected.m2v");
        WriteAll(Video, DemuxedVideo(Src, 0));
        const TProcessRun E = RunCli(Plus({"write", Video, Expected, "-y", "-q"}, Options));
        ASSERT_EQ(E.Status, 0) << E.Err;
        EXPECT_TRUE(DemuxedVideo(Dst, 0) == ReadAll(Expected));
        std::filesystem::remove(Dst);
    }
}

} // namespace
