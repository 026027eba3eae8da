// Program streams and transport streams end to end: quodlify-cli's info and
// write (to a new file and in place) on the video inside them, checked with
// ffmpeg's demultiplexer: the destination's video equals what write gives on
// the demultiplexed source video, every other stream demultiplexes as
// before, and no byte outside the video's payload changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conformance/Harness.h"
#include "container/Container.h"
#include "support/Packer.h"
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
    EXPECT_EQ(ReadContainer(View, SniffContainer(P, Data.size()), Index, -1, Map).Code, 0);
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
                            "\"StreamType\": 2}], \"BytesBefore\": 0, \"Gaps\": 0, \"VideoBytesRead\": 66727, "
                            "\"WholeFileRead\": true}\n}\n"),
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

// The video's payload bytes of a container as this test finds them, without
// the program's reader: their offsets in the file. Transport streams: the
// packets of PID Id whose sync byte stands at the packet spacing from the
// first run of five, without their adaptation fields and the PES header at
// each unit start (a bounded PES packet's length observed); program
// streams: the payloads of the MPEG-2 PES packets of stream id Id, pack by
// pack. Scrambled packets and repeated ones are not looked for: the samples
// have none in their video.
std::vector<int64_t> OwnVideoOffsets(const std::string &Data, bool Transport, int Id)
{
    const auto *B = reinterpret_cast<const uint8_t *>(Data.data());
    const size_t N = Data.size();
    std::vector<int64_t> Offsets;
    if (Transport) {
        size_t Size = 0, First = 0;
        for (; First < N && Size == 0; ++First)
            for (const size_t P : {size_t{188}, size_t{192}}) {
                size_t K = 0;
                while (K < 5 && First + K * P < N && B[First + K * P] == 0x47)
                    ++K;
                if (K == 5) {
                    Size = P;
                    break;
                }
            }
        --First; // the first sync byte
        int64_t Left = -1;
        bool Open = false;
        for (size_t At = First; At + 188 <= N; At += Size) {
            const uint8_t *H = B + At;
            if (H[0] != 0x47 || ((H[1] & 0x1F) << 8 | H[2]) != Id || !(H[3] & 0x10))
                continue;
            size_t P = 4 + ((H[3] & 0x20) ? 1 + H[4] : 0);
            if (H[1] & 0x40) {
                const int Length = H[P + 4] << 8 | H[P + 5];
                Left = Length == 0 ? -1 : Length - 3 - H[P + 8];
                P += 9 + H[P + 8];
                Open = true;
            }
            for (; Open && P < 188 && Left != 0; ++P, Left -= Left > 0 ? 1 : 0)
                Offsets.push_back(static_cast<int64_t>(At + P));
        }
        return Offsets;
    }
    size_t At = Data.find(std::string("\0\0\1\xBA", 4));
    while (At != std::string::npos && At + 6 <= N && B[At] == 0 && B[At + 1] == 0 && B[At + 2] == 1) {
        const uint8_t Code = B[At + 3];
        size_t Length = 6 + (B[At + 4] << 8 | B[At + 5]);
        if (Code == 0xBA)
            Length = (B[At + 4] & 0xC0) == 0x40 ? 14 + (B[At + 13] & 7) : 12;
        else if (Code == 0xB9)
            Length = 4;
        else if (Code == Id && (B[At + 6] & 0xC0) == 0x80)
            for (size_t P = At + 9 + B[At + 8]; P < At + Length && P < N; ++P)
                Offsets.push_back(static_cast<int64_t>(P));
        At += Length;
    }
    return Offsets;
}

std::string Gathered(const std::string &Data, const std::vector<int64_t> &Offsets)
{
    std::string S(Offsets.size(), '\0');
    for (size_t I = 0; I < Offsets.size(); ++I)
        S[I] = Data[static_cast<size_t>(Offsets[I])];
    return S;
}

// The offsets of video stream Index's bytes by the container reader.
std::vector<int64_t> ReaderOffsets(const std::string &Data, int Index)
{
    const auto *P = reinterpret_cast<const uint8_t *>(Data.data());
    TFileView View(P, static_cast<int64_t>(Data.size()));
    TContainerMap Map;
    EXPECT_EQ(ReadContainer(View, SniffContainer(P, Data.size()), Index, -1, Map).Code, 0);
    std::vector<int64_t> Offsets;
    for (size_t I = 0; I < Map.Runs.size(); ++I)
        for (int64_t K = 0; K < Map.RunLength(I); ++K)
            Offsets.push_back(Map.FileOffset(I, K));
    return Offsets;
}

// The stream of File that ffmpeg's -map Selector names ("0:i:0x200"), as ffmpeg
// demultiplexes it.
std::string DemuxedStream(const std::string &File, const std::string &Selector)
{
    const std::string Data = ReadAll(File);
    return Memo(HashText("demux-stream " + Selector + "\n" + Data), [&] {
        const TProcessRun R = Ffmpeg({"-i", File, "-map", Selector, "-c", "copy", "-f", "mpeg2video", "-"});
        EXPECT_EQ(R.Status, 0) << R.Err;
        return R.Out;
    });
}

// Transport streams whose beginning a first look misses: a damaged sync
// byte among the first packets, junk or zeros before the first packet.
// Damaged (made of Original by Damage) is read as a transport stream with
// Start bytes before its first packet; a write and an in-place change give
// what they give on Original, with the same damage, and change only bytes of
// the video's payload (Payload: their offsets in Damaged).
void ExpectTheChangeOfTheUndamaged(const TTempDir &Dir, const std::string &Original,
                                   const std::function<std::string(const std::string &)> &Damage, int64_t Start,
                                   const std::vector<int64_t> &Payload)
{
    const TArgs Options = {"--frame-rate", "29.97", "--top-field-first", "0"};
    const std::string Reference = Dir.File("reference.ts");
    ASSERT_EQ(RunCli(Plus({"write", Original, Reference, "-y", "-q"}, Options)).Status, 0);
    const std::string Src = Dir.File("damaged.ts"), Dst = Dir.File("out.ts");
    const std::string Data = Damage(ReadAll(Original));
    WriteAll(Src, Data);
    const TProcessRun Info = RunCli({"info", Src});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_NE(Info.Out.find("Container: transport stream\n"), std::string::npos) << Info.Out;
    EXPECT_NE(Info.Out.find("Bytes before the first packet: " + std::to_string(Start) + "\n"), std::string::npos)
        << Info.Out;
    const TProcessRun W = RunCli(Plus({"write", Src, Dst, "-y", "-q"}, Options));
    ASSERT_EQ(W.Status, 0) << W.Err;
    const std::string Out = ReadAll(Dst);
    EXPECT_TRUE(Out == Damage(ReadAll(Reference)));
    ASSERT_EQ(Out.size(), Data.size());
    std::vector<bool> InPayload(Data.size(), false);
    for (const int64_t O : Payload)
        InPayload[static_cast<size_t>(O)] = true;
    size_t Changed = 0;
    for (size_t I = 0; I < Out.size(); ++I)
        if (Out[I] != Data[I]) {
            ASSERT_TRUE(InPayload[I]) << "byte " << I << " outside the video's payload changed";
            ++Changed;
        }
    EXPECT_GT(Changed, 0u);
    const TProcessRun I = RunCli(Plus({"write", Src, "--in-place", "-q"}, Options));
    EXPECT_EQ(I.Status, 0) << I.Err;
    EXPECT_TRUE(ReadAll(Src) == Out);
}

std::string Junk(size_t Size)
{
    std::string S(Size, '\0');
    for (size_t I = 0; I < Size; ++I)
        S[I] = static_cast<char>((I * 37 + 11) % 256 == 0x47 ? 0x48 : (I * 37 + 11) % 256);
    return S;
}

// A stream of the test packer with the damage of the real-world test below:
// another stream's packet with its sync byte cleared, junk or zeros before
// the first packet. Sync bytes at the packet spacing that never follow one
// another long enough (every other one cleared) make a multiplexed file
// that nothing writes, not even in place.
TEST(Containers, TransportStreamsWithADamagedBeginning)
{
    TTempDir Dir;
    const std::vector<uint8_t> Es = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    const TPacked P = PackTransport(Es, {150});
    const std::string Original = Dir.File("original.ts");
    WriteFileBytes(Original, P.Bytes);
    const auto Shifted = [&](int64_t By) {
        std::vector<int64_t> O = P.Offsets;
        for (int64_t &X : O)
            X += By;
        return O;
    };
    // Packet 6 is another stream's (0 and 1 are the tables, 2 to 5 video).
    ASSERT_NE(((P.Bytes[6 * 188 + 1] & 0x1F) << 8) | P.Bytes[6 * 188 + 2], 0x100);
    const struct {
        const char *Name;
        std::function<std::string(const std::string &)> Damage;
        int64_t Start;
    } Cases[] = {
        {"a cleared sync byte", [](std::string S) { return S.replace(6 * 188, 1, 1, '\0'); }, 0},
        {"200 junk bytes before", [](const std::string &S) { return Junk(200) + S; }, 200},
        {"1024 zero bytes before", [](const std::string &S) { return std::string(1024, '\0') + S; }, 1024},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectTheChangeOfTheUndamaged(Dir, Original, C.Damage, C.Start, Shifted(C.Start));
    }
    std::string Loose = ReadAll(Original);
    for (size_t At = 188; At < Loose.size(); At += 2 * 188)
        Loose[At] = '\0';
    const std::string Src = Dir.File("loose.ts"), Dst = Dir.File("refused.ts");
    WriteAll(Src, Loose);
    const TProcessRun Info = RunCli({"info", Src});
    EXPECT_NE(Info.Out.find("Multiplexed: yes\nPack size: 188\nContainer: transport stream\n"), std::string::npos)
        << Info.Out;
    for (const TArgs &Args : {TArgs{"write", Src, Dst, "-y"}, TArgs{"write", Src, "--in-place"}}) {
        SCOPED_TRACE(Joined(Args));
        const TProcessRun W = RunCli(Plus(Args, {"--aspect", "4:3"}));
        EXPECT_EQ(W.Status, 1);
        EXPECT_NE(W.Err.find("You're trying to quodlify a multiplexed file!"), std::string::npos) << W.Err;
        EXPECT_FALSE(FileExists(Dst));
        EXPECT_TRUE(ReadAll(Src) == Loose);
    }
}

// Missing video bytes are reported by info and by a write, whether or not a
// changed header lies after them; a video whose packets are all scrambled
// is refused as such.
TEST(Containers, MissingVideoBytesAreReported)
{
    TTempDir Dir;
    const std::string Ts = ReadAll(Container("audio.ts"));
    const std::string Ps = ReadAll(Container("dvd.vob"));
    // Transport packets of the video (PID 256), and the video PES headers of the program stream.
    std::vector<size_t> VideoPackets, PesHeaders;
    for (size_t At = 0; At + 188 <= Ts.size(); At += 188)
        if ((Ts[At + 1] & 0x1F) == 1 && Ts[At + 2] == 0)
            VideoPackets.push_back(At);
    for (size_t At = Ps.find(std::string("\0\0\1\xE0", 4)); At != std::string::npos;
         At = Ps.find(std::string("\0\0\1\xE0", 4), At + 4))
        PesHeaders.push_back(At);
    ASSERT_GT(VideoPackets.size(), 40u);
    ASSERT_GT(PesHeaders.size(), 6u);
    std::string TwoLost = Ts;
    TwoLost.erase(VideoPackets[30], 188).erase(VideoPackets[10], 188);
    std::string Stuffed = Ps; // the fifth PES header: 33 stuffing bytes after its fields (header_data_length + 33)
    Stuffed[PesHeaders[4] + 8] = static_cast<char>(Stuffed[PesHeaders[4] + 8] + 33);
    std::string Scrambled = Ts;
    for (const size_t At : VideoPackets)
        Scrambled[At + 3] = static_cast<char>(Scrambled[At + 3] | 0x80);
    const struct {
        const char *Name;
        std::string Data;
        size_t Places;
    } Cases[] = {
        {"two video packets lost", TwoLost, 2},
        {"a PES header with 33 stuffing bytes", Stuffed, 1},
        {"nothing missing", Ts, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Src = Dir.File("src.bin"), Dst = Dir.File("dst.bin");
        WriteAll(Src, C.Data);
        const std::string Places = std::to_string(C.Places) + (C.Places == 1 ? " place" : " places");
        const TProcessRun Info = RunCli({"info", Src});
        EXPECT_EQ(Info.Status, 0) << Info.Err;
        EXPECT_NE(Info.Out.find(C.Places == 0 ? "\nVideo bytes missing: none\n"
                                              : "\nVideo bytes missing: at " + Places + "\n"),
                  std::string::npos)
            << Info.Out;
        EXPECT_NE(RunCli({"info", Src, "--json"}).Out.find("\"Gaps\": " + std::to_string(C.Places) + ", "),
                  std::string::npos);
        const std::string Said =
            "video bytes missing at " + Places + "; headers within 160 bytes after them left as they are\n";
        for (const TArgs &Args :
             {TArgs{"write", Src, Dst, "-y"}, TArgs{"write", Src, "--dry-run"}, TArgs{"write", Src, "--in-place"}}) {
            SCOPED_TRACE(Joined(Args));
            const TProcessRun W = RunCli(Plus(Args, {"--aspect", "2.21:1"}));
            EXPECT_EQ(W.Status, 0) << W.Err;
            EXPECT_EQ(W.Err.find(Said) != std::string::npos, C.Places > 0) << W.Err;
        }
    }
    const std::string Src = Dir.File("scrambled.ts"), Dst = Dir.File("out.ts");
    WriteAll(Src, Scrambled);
    const std::string Reason = Src +
                               ": the video of this transport stream can't be read: its video stream (PID 256) is "
                               "scrambled (nothing written)\n";
    for (const TArgs &Args : {TArgs{"info", Src}, TArgs{"write", Src, Dst, "-y", "--aspect", "4:3"},
                              TArgs{"write", Src, "--in-place", "--aspect", "4:3"}}) {
        SCOPED_TRACE(Joined(Args));
        const TProcessRun R = RunCli(Args);
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, Reason);
    }
    EXPECT_FALSE(FileExists(Dst));
    EXPECT_TRUE(ReadAll(Src) == Scrambled);
}

// ------------------------------------------------ the real-world containers

const std::string ContainerSamples = std::string(QUODLIFY_SAMPLES) + "/containers";

// Each sample's video streams in the order --video numbers them: PIDs, or
// the stream id of a program stream's.
const struct {
    const char *File;
    std::vector<int> Videos;
} RealContainers[] = {
    {"androidx_sample_h262_mpeg_audio.ps", {0xE0}},
    {"androidx_sample_h262_mpeg_audio.ts", {0x100}},
    {"androidx_sample_scte35.ts", {0x100}},
    {"dvb_test202.ts", {0x90A}},
    {"dvd_sample_ac3.vob", {0xE0}},
    {"gomi_sample_ac3.vob", {0xE0}},
    {"tsduck_test-025.ts", {0x1000}},
    // Four programmes; the PAT names them in another order than their PMTs arrive.
    {"tsduck_test-108.ts", {0x200, 0x201, 0x202, 0x208}},
    {"tsduck_test-139.ts", {0x1011}},
    {"tsduck_test-206.3.ts", {0x1F5}},
};

// Every video stream of the program and transport streams among the
// real-world samples: the reader takes the bytes this test takes (of which
// ffmpeg's demultiplexer gives the end, from the first sequence header on);
// info shows the values info shows on those bytes as an elementary stream;
// a size-preserving write changes only video payload bytes, into what write
// gives on those bytes; in place gives the same file.
TEST(RealWorldContainers, InfoAndASizePreservingWrite)
{
    if (!std::filesystem::is_directory(ContainerSamples))
        GTEST_SKIP() << "no real-world samples at " << ContainerSamples;
    TTempDir Dir;
    const std::vector<TArgs> OptionSets = {
        {"--aspect", "2.21:1", "--top-field-first", "1"},
        {"--frame-rate", "29.97", "--bitrate", "9000000", "--reset-timestamps", "--timecode", "10:00:00:00"},
    };
    int Checked = 0;
    for (const auto &S : RealContainers) {
        const std::string Src = ContainerSamples + "/" + S.File;
        if (!FileExists(Src)) {
            ADD_FAILURE() << Src << " is missing";
            continue;
        }
        const std::string SrcData = ReadAll(Src);
        const bool Transport = std::filesystem::path(Src).extension() == ".ts";
        const std::string Ext = std::filesystem::path(Src).extension().string();
        for (size_t V = 0; V < S.Videos.size(); ++V) {
            const std::string Number = std::to_string(V + 1);
            SCOPED_TRACE(std::string(S.File) + " --video " + Number);
            const int Id = S.Videos[V];
            const std::vector<int64_t> Offsets = OwnVideoOffsets(SrcData, Transport, Id);
            ASSERT_GT(Offsets.size(), 1000u);
            EXPECT_TRUE(ReaderOffsets(SrcData, static_cast<int>(V)) == Offsets);
            const std::string Video = Gathered(SrcData, Offsets);
            char Selector[32];
            std::snprintf(Selector, sizeof Selector, Transport ? "0:i:0x%X" : "0:v:0", Id);
            const std::string Demuxed = DemuxedStream(Src, Selector);
            ASSERT_FALSE(Demuxed.empty());
            EXPECT_TRUE(Video.size() >= Demuxed.size() &&
                        Video.compare(Video.size() - Demuxed.size(), Demuxed.size(), Demuxed) == 0);
            const std::string Es = Dir.File("video.m2v");
            WriteAll(Es, Video);

            // info: the values of the video, then the container's lines.
            const TProcessRun EsInfo = RunCli({"info", Es});
            const TProcessRun Info = RunCli({"info", Src, "--video", Number});
            ASSERT_EQ(Info.Status, 0) << Info.Err;
            const std::string Tail = "Multiplexed: no\nPack size: 0\nContainer: elementary stream\n";
            ASSERT_EQ(EsInfo.Out.substr(EsInfo.Out.size() - Tail.size()), Tail);
            const std::string Values = EsInfo.Out.substr(0, EsInfo.Out.size() - Tail.size());
            EXPECT_EQ(Info.Out.substr(0, Values.size()), Values);
            char Named[64];
            if (Transport)
                std::snprintf(Named, sizeof Named, "Video stream %zu: PID %d (0x%04X), program ", V + 1, Id, Id);
            else
                std::snprintf(Named, sizeof Named, "Video stream %zu: stream id 0x%02X (read)\n", V + 1, Id);
            EXPECT_NE(Info.Out.find(Named, Values.size()), std::string::npos) << Info.Out;
            EXPECT_NE(Info.Out.find("Video streams: " + std::to_string(S.Videos.size()) + "\n"), std::string::npos);
            EXPECT_NE(Info.Out.find("\nBytes before the first pack"), std::string::npos);
            EXPECT_EQ(Info.Out.find("Video bytes missing: at"), std::string::npos) << Info.Out;

            for (size_t K = 0; K < OptionSets.size(); ++K) {
                const TArgs &Options = OptionSets[K];
                SCOPED_TRACE(Joined(Options));
                const std::string Dst = Dir.File("out" + Ext), Expected = Dir.File("expected.m2v");
                const TProcessRun W = RunCli(Plus({"write", Src, Dst, "-y", "-q", "--video", Number}, Options));
                ASSERT_EQ(W.Status, 0) << W.Err;
                const std::string DstData = ReadAll(Dst);
                ASSERT_EQ(DstData.size(), SrcData.size());
                std::vector<bool> InPayload(SrcData.size(), false);
                for (const int64_t O : Offsets)
                    InPayload[static_cast<size_t>(O)] = true;
                for (size_t I = 0; I < SrcData.size(); ++I)
                    if (SrcData[I] != DstData[I]) {
                        ASSERT_TRUE(InPayload[I]) << "byte " << I << " outside the video's payload changed";
                    }
                const TProcessRun E = RunCli(Plus({"write", Es, Expected, "-y", "-q"}, Options));
                ASSERT_EQ(E.Status, 0) << E.Err;
                EXPECT_TRUE(Gathered(DstData, Offsets) == ReadAll(Expected));
                if (K == 0) {
                    const std::string Copy = Dir.File("copy" + Ext);
                    WriteAll(Copy, SrcData);
                    const TProcessRun I = RunCli(Plus({"write", Copy, "--in-place", "-q", "--video", Number}, Options));
                    EXPECT_EQ(I.Status, 0) << I.Err;
                    EXPECT_TRUE(ReadAll(Copy) == DstData);
                }
            }
            ++Checked;
        }
    }
    EXPECT_EQ(Checked, 13);
}

// The samples whose video can't be read: every video packet scrambled
// (ISDB), video streams that the PMT names but no packet carries.
TEST(RealWorldContainers, ScrambledAndEmptyVideosAreRefused)
{
    if (!std::filesystem::is_directory(ContainerSamples))
        GTEST_SKIP() << "no real-world samples at " << ContainerSamples;
    TTempDir Dir;
    const std::string Scrambled = ContainerSamples + "/tsduck_test-101.ts";
    const std::string Empty = ContainerSamples + "/tsduck_test-103.ts";
    const std::string CantRead = ": the video of this transport stream can't be read: ";
    const struct {
        std::string Src;
        TArgs Video;
        int Status;
        std::string Err;
    } Cases[] = {
        {Scrambled, {}, 1, Scrambled + CantRead + "its video stream (PID 320) is scrambled (nothing written)\n"},
        {Empty, {}, 1, Empty + CantRead + "its video stream (PID 33) holds no bytes (nothing written)\n"},
        {Empty, {"--video", "2"}, 1, Empty + CantRead + "its video stream (PID 34) holds no bytes (nothing written)\n"},
        {Empty, {"--video", "3"}, 2, "--video 3: " + Empty + " holds 2 video streams\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Src + " " + Joined(C.Video));
        if (!FileExists(C.Src)) {
            ADD_FAILURE() << C.Src << " is missing";
            continue;
        }
        const std::string Copy = Dir.File("copy.ts"), Dst = Dir.File("out.ts");
        WriteAll(Copy, ReadAll(C.Src));
        for (const TArgs &Args :
             {Plus({"info", C.Src}, C.Video), Plus({"write", C.Src, Dst, "-y", "--aspect", "4:3"}, C.Video)}) {
            const TProcessRun R = RunCli(Args);
            EXPECT_EQ(R.Status, C.Status);
            EXPECT_EQ(R.Err, C.Err);
            EXPECT_EQ(R.Out, "");
        }
        EXPECT_FALSE(FileExists(Dst));
        const TProcessRun I = RunCli(Plus({"write", Copy, "--in-place", "--aspect", "4:3"}, C.Video));
        EXPECT_EQ(I.Status, C.Status);
        EXPECT_TRUE(ReadAll(Copy) == ReadAll(C.Src));
    }
}

// The real-world transport stream with a damaged beginning, as it was tried:
// byte 1880 (the sync byte of a null packet among the first 16) cleared,
// 200 junk bytes or 1024 zero bytes before it.
TEST(RealWorldContainers, TransportStreamsWithADamagedBeginning)
{
    const std::string Original = ContainerSamples + "/tsduck_test-206.3.ts";
    if (!FileExists(Original))
        GTEST_SKIP() << "no real-world samples at " << ContainerSamples;
    TTempDir Dir;
    const struct {
        const char *Name;
        std::function<std::string(const std::string &)> Damage;
        int64_t Start;
    } Cases[] = {
        {"byte 1880 cleared", [](std::string S) { return S.replace(1880, 1, 1, '\0'); }, 0},
        {"200 junk bytes before", [](const std::string &S) { return Junk(200) + S; }, 200},
        {"1024 zero bytes before", [](const std::string &S) { return std::string(1024, '\0') + S; }, 1024},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectTheChangeOfTheUndamaged(Dir, Original, C.Damage, C.Start,
                                      OwnVideoOffsets(C.Damage(ReadAll(Original)), true, 0x1F5));
    }
}

} // namespace
