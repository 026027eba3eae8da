// The program-stream and transport-stream readers on streams packed by the
// test packer (every video byte's offset known), split at chosen places and
// damaged on purpose; and the engine's scan through a container's video
// with its changes written back at their file offsets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "container/Container.h"
#include "options/Options.h"
#include "support/FakeHost.h"
#include "support/Packer.h"
#include "support/TempDir.h"

namespace {

std::vector<uint8_t> Head(const std::vector<uint8_t> &Bytes, size_t Size)
{
    return std::vector<uint8_t>(Bytes.begin(),
                                Bytes.begin() + static_cast<std::ptrdiff_t>(std::min(Size, Bytes.size())));
}

// Reads a container held in memory.
struct TRead {
    TContainerMap Map;
    std::string Error;
    std::vector<uint8_t> Video;

    explicit TRead(const std::vector<uint8_t> &Bytes, int VideoIndex = 0, int64_t Limit = -1)
    {
        TFileView View(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        const TContainerSniff Sniff = SniffContainer(Bytes.data(), Bytes.size());
        Error = ReadContainer(View, Sniff, VideoIndex, Limit, Map);
        Video.resize(static_cast<size_t>(Map.Size));
        if (Map.Size > 0) {
            EXPECT_TRUE(ReadElementary(Map, View, 0, Video.data(), Video.size()));
        }
    }
};

// Every elementary byte's file offset in the map equals the packer's.
void ExpectOffsets(const TContainerMap &Map, const TPacked &P)
{
    ASSERT_EQ(static_cast<size_t>(Map.Size), P.Offsets.size());
    for (size_t I = 0; I < Map.Runs.size(); ++I)
        for (int64_t E = Map.Runs[I].Elementary; E < Map.Runs[I].Elementary + Map.RunLength(I); ++E)
            ASSERT_EQ(Map.FileOffset(I, E - Map.Runs[I].Elementary), P.Offsets[static_cast<size_t>(E)])
                << "elementary byte " << E;
}

TEST(ContainerReader, EveryPackingGivesTheVideoBackWithEveryByteAtItsOffset)
{
    const std::vector<uint8_t> Es = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    const std::vector<uint8_t> Short = Head(Es, 6000);
    const struct {
        const char *Name;
        TPacked Packed;
        const std::vector<uint8_t> &Video;
        TContainerKind Kind;
        int PacketSize;
    } Cases[] = {
        {"program stream, 2000-byte pieces", PackProgram(Es, {2000}), Es, TContainerKind::ProgramStream, 0},
        {"program stream, 1-byte pieces", PackProgram(Short, {1}), Short, TContainerKind::ProgramStream, 0},
        {"program stream, mixed pieces", PackProgram(Es, {1, 3, 700, 2, 5000}), Es, TContainerKind::ProgramStream, 0},
        {"MPEG-1 program stream", PackProgram(Es, {1500, 7}, true), Es, TContainerKind::ProgramStream, 0},
        {"transport stream, full packets", PackTransport(Es, {184}), Es, TContainerKind::TransportStream, 188},
        {"transport stream, 1-byte payloads", PackTransport(Short, {1}), Short, TContainerKind::TransportStream, 188},
        {"transport stream, 37-byte payloads", PackTransport(Es, {37}), Es, TContainerKind::TransportStream, 188},
        {"192-byte packets", PackTransport(Es, {100, 184}, 192), Es, TContainerKind::TransportStream, 192},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const TRead R(C.Packed.Bytes);
        ASSERT_EQ(R.Error, "");
        EXPECT_EQ(R.Map.Kind, C.Kind);
        if (C.PacketSize != 0) {
            EXPECT_EQ(R.Map.PacketSize, C.PacketSize);
        }
        ASSERT_EQ(R.Map.Videos.size(), 1u);
        EXPECT_TRUE(R.Map.Complete);
        EXPECT_TRUE(R.Map.Breaks.empty());
        EXPECT_EQ(R.Map.LostPackets, 0);
        EXPECT_EQ(R.Map.SkippedBytes, 0);
        EXPECT_FALSE(R.Map.Truncated);
        EXPECT_TRUE(R.Video == C.Video);
        ExpectOffsets(R.Map, C.Packed);
    }
}

TEST(ContainerReader, ALimitStopsTheWalkEarly)
{
    const std::vector<uint8_t> Es = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    for (const TPacked &P : {PackProgram(Es, {1000}), PackTransport(Es, {184})}) {
        const TRead R(P.Bytes, 0, 5000);
        ASSERT_EQ(R.Error, "");
        EXPECT_GE(R.Map.Size, 5000);
        EXPECT_LT(R.Map.Size, 6200);
        EXPECT_FALSE(R.Map.Complete);
        EXPECT_TRUE(std::equal(R.Video.begin(), R.Video.end(), Es.begin()));
    }
}

TEST(ContainerReader, RangesAcrossPiecesBecomeOnePerPiece)
{
    const std::vector<uint8_t> Es = Head(ReadFileBytes(DataFile("prog_gopseq.m2v")), 3000);
    const TPacked P = PackTransport(Es, {10});
    const TRead R(P.Bytes);
    ASSERT_EQ(R.Error, "");
    // Elementary bytes 8..23 lie in three packets; 50..51 in one.
    const std::vector<TChangedRange> In = {{8, std::string(16, 'o'), std::string(16, 'n')},
                                           {50, std::string(2, 'o'), std::string(2, 'N')}};
    const std::vector<TChangedRange> Out = ToFileRanges(R.Map, In);
    ASSERT_EQ(Out.size(), 4u);
    EXPECT_EQ(Out[0].Offset, P.Offsets[8]);
    EXPECT_EQ(Out[0].New, "nn");
    EXPECT_EQ(Out[1].Offset, P.Offsets[10]);
    EXPECT_EQ(Out[1].New, std::string(10, 'n'));
    EXPECT_EQ(Out[2].Offset, P.Offsets[20]);
    EXPECT_EQ(Out[2].New, "nnnn");
    EXPECT_EQ(Out[3].Offset, P.Offsets[50]);
    EXPECT_EQ(Out[3].New, "NN");
    for (size_t I = 1; I < Out.size(); ++I)
        EXPECT_GT(Out[I].Offset, Out[I - 1].Offset);
}

// Copies of a packed stream with one kind of damage each.
TEST(ContainerReader, DamageGivesTheVideoThatIsLeftOrAReason)
{
    const std::vector<uint8_t> Es = Head(ReadFileBytes(DataFile("prog_gopseq.m2v")), 20000);
    const TPacked Ts = PackTransport(Es, {150});
    const std::vector<uint8_t> &T = Ts.Bytes;
    const size_t Packet = 188;
    // Packets 0 and 1 are the tables; 20 is a video packet.
    const auto Without = [&](size_t Index) {
        std::vector<uint8_t> B = T;
        B.erase(B.begin() + static_cast<std::ptrdiff_t>(Index * Packet),
                B.begin() + static_cast<std::ptrdiff_t>((Index + 1) * Packet));
        return B;
    };
    const auto Changed = [&](size_t At, uint8_t Value) {
        std::vector<uint8_t> B = T;
        B[At] = Value;
        return B;
    };
    std::vector<uint8_t> Duplicated = T;
    Duplicated.insert(Duplicated.begin() + 21 * Packet, T.begin() + 20 * Packet, T.begin() + 21 * Packet);
    std::vector<uint8_t> Garbage = T;
    Garbage.insert(Garbage.begin() + 21 * Packet, 77, 0x47);
    const struct {
        const char *Name;
        std::vector<uint8_t> Bytes;
        int64_t VideoBytes; // -1: an error
        bool CountsLoss, SkipsBytes, Truncated;
    } Cases[] = {
        {"a video packet lost", Without(20), static_cast<int64_t>(Es.size()) - 150, true, false, false},
        {"a repeated packet", Duplicated, static_cast<int64_t>(Es.size()), false, false, false},
        {"a wrong continuity counter",
         Changed(20 * Packet + 3,
                 static_cast<uint8_t>((T[20 * Packet + 3] & 0xF0) | ((T[20 * Packet + 3] + 5) & 0x0F))),
         static_cast<int64_t>(Es.size()), true, false, false},
        {"a wrong sync byte", Changed(20 * Packet, 0x46), static_cast<int64_t>(Es.size()) - 150, false, true, false},
        {"the transport error indicator", Changed(20 * Packet + 1, T[20 * Packet + 1] | 0x80),
         static_cast<int64_t>(Es.size()) - 150, true, false, false},
        {"garbage between packets", Garbage, static_cast<int64_t>(Es.size()), false, true, false},
        {"cut inside a packet", Head(T, 30 * Packet + 100), -2, false, false, true},
        {"no PAT", Without(0), -1, false, false, false},
        {"no PMT", Without(1), -1, false, false, false},
        {"cut in the tables", Head(T, 200), -1, false, false, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const TRead R(C.Bytes);
        if (C.VideoBytes == -1) {
            EXPECT_NE(R.Error, "");
            continue;
        }
        ASSERT_EQ(R.Error, "");
        if (C.VideoBytes >= 0) {
            EXPECT_EQ(R.Map.Size, C.VideoBytes);
        }
        EXPECT_EQ(R.Map.LostPackets > 0, C.CountsLoss);
        EXPECT_EQ(R.Map.SkippedBytes > 0, C.SkipsBytes);
        EXPECT_EQ(R.Map.Truncated, C.Truncated);
        EXPECT_EQ(R.Map.Breaks.empty(), !C.CountsLoss && !C.SkipsBytes);
        // What is read is the video with the lost bytes left out.
        if (C.VideoBytes == static_cast<int64_t>(Es.size())) {
            EXPECT_TRUE(R.Video == Es);
        }
        if (C.VideoBytes >= 0 && C.VideoBytes < static_cast<int64_t>(Es.size()) && !R.Map.Breaks.empty()) {
            const size_t At = static_cast<size_t>(R.Map.Breaks[0]);
            EXPECT_TRUE(std::equal(R.Video.begin(), R.Video.begin() + static_cast<std::ptrdiff_t>(At), Es.begin()));
            EXPECT_TRUE(std::equal(R.Video.begin() + static_cast<std::ptrdiff_t>(At), R.Video.end(),
                                   Es.begin() + static_cast<std::ptrdiff_t>(At + 150)));
        }
    }
}

TEST(ContainerReader, DamagedProgramStreamsResumeAtTheNextPack)
{
    const std::vector<uint8_t> Es = Head(ReadFileBytes(DataFile("prog_gopseq.m2v")), 20000);
    const TPacked Ps = PackProgram(Es, {1000});
    const std::vector<uint8_t> &B = Ps.Bytes;
    // The third video payload byte's PES packet: its start code damaged.
    const size_t Third = static_cast<size_t>(Ps.Offsets[2500]);
    std::vector<uint8_t> BadCode = B;
    size_t At = Third;
    while (!(BadCode[At] == 0 && BadCode[At + 1] == 0 && BadCode[At + 2] == 1 && BadCode[At + 3] == 0xE0))
        --At;
    BadCode[At + 2] = 0x07;
    std::vector<uint8_t> BadLength = B;
    BadLength[At + 4] = 0xFF; // runs past the next pack header
    const struct {
        const char *Name;
        std::vector<uint8_t> Bytes;
        bool Error, Skips, Truncated;
        int64_t VideoBytes;
    } Cases[] = {
        {"a damaged start code", BadCode, false, true, false, static_cast<int64_t>(Es.size()) - 1000},
        {"a wrong PES length", BadLength, false, true, false, static_cast<int64_t>(Es.size()) - 1000},
        {"cut inside a video packet", Head(B, Third + 10), false, false, true, -1},
        {"cut inside a pack header", Head(B, 9), true, false, true, 0},
        {"no video", PackProgram({}, {10}).Bytes, true, false, false, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const TRead R(C.Bytes);
        EXPECT_EQ(!R.Error.empty(), C.Error) << R.Error;
        if (C.Error)
            continue;
        EXPECT_EQ(R.Map.SkippedBytes > 0, C.Skips);
        EXPECT_EQ(R.Map.Truncated, C.Truncated);
        if (C.VideoBytes >= 0) {
            EXPECT_EQ(R.Map.Size, C.VideoBytes);
        }
        EXPECT_TRUE(
            std::equal(R.Video.begin(), R.Video.begin() + std::min<std::ptrdiff_t>(2000, R.Map.Size), Es.begin()));
    }
}

// A walk stopped at a limit and read on through TWalkedSource (the engine's
// reads, taken as the walk goes on) gives the whole walk's video and map,
// whatever the limit and the size of the reads, on whole and damaged
// containers of both kinds.
TEST(ContainerReader, AWalkReadOnFromAnyLimitGivesTheWholeVideoAndMap)
{
    const std::vector<uint8_t> Es = Head(ReadFileBytes(DataFile("prog_gopseq.m2v")), 30000);
    const TPacked Ts = PackTransport(Es, {150, 184, 37});
    const TPacked Ps = PackProgram(Es, {1000, 3, 2048});
    std::vector<uint8_t> TsDamaged = Ts.Bytes;
    TsDamaged.erase(TsDamaged.begin() + 20 * 188, TsDamaged.begin() + 21 * 188); // a lost packet
    TsDamaged.insert(TsDamaged.begin() + 40 * 188, 77, 0x47);                    // garbage
    TsDamaged.resize(TsDamaged.size() - 100);                                     // cut inside a packet
    std::vector<uint8_t> PsDamaged = Ps.Bytes;
    PsDamaged[static_cast<size_t>(Ps.Offsets[9000]) - 30] ^= 0xFF;
    PsDamaged.resize(PsDamaged.size() - 10);
    const struct {
        const char *Name;
        const std::vector<uint8_t> &Bytes;
    } Cases[] = {{"transport stream", Ts.Bytes},
                 {"damaged transport stream", TsDamaged},
                 {"program stream", Ps.Bytes},
                 {"damaged program stream", PsDamaged}};
    for (const auto &C : Cases) {
        const TRead Whole(C.Bytes);
        ASSERT_EQ(Whole.Error, "") << C.Name;
        for (const int64_t Limit : {int64_t{1}, int64_t{150}, int64_t{4999}, Whole.Map.Size - 1, Whole.Map.Size})
            for (const size_t ReadSize : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
                SCOPED_TRACE(std::string(C.Name) + ", limit " + std::to_string(Limit) + ", reads of " +
                             std::to_string(ReadSize));
                TFileView View(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
                TFileView Video(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
                TContainerMap Map;
                std::unique_ptr<TVideoWalk> Walk;
                ASSERT_EQ(ReadContainer(View, SniffContainer(C.Bytes.data(), C.Bytes.size()), 0, Limit, Map, &Walk),
                          "");
                ASSERT_TRUE(Walk);
                TWalkedSource Source(Map, *Walk, Video, static_cast<int64_t>(C.Bytes.size()));
                std::vector<uint8_t> Read;
                std::vector<uint8_t> Part(ReadSize);
                for (int64_t At = 0;;) {
                    ASSERT_LE(At, Source.Size());
                    const int64_t Got = Source.ReadSome(At, Part.data(), ReadSize);
                    ASSERT_GE(Got, 0);
                    Read.insert(Read.end(), Part.begin(), Part.begin() + Got);
                    At += Got;
                    if (Got < static_cast<int64_t>(ReadSize))
                        break;
                }
                EXPECT_TRUE(Walk->Ended());
                EXPECT_EQ(Source.Size(), Whole.Map.Size);
                EXPECT_TRUE(Read == Whole.Video);
                EXPECT_TRUE(Map.Complete);
                ASSERT_EQ(Map.Runs.size(), Whole.Map.Runs.size());
                for (size_t I = 0; I < Map.Runs.size(); ++I) {
                    EXPECT_EQ(Map.Runs[I].Elementary, Whole.Map.Runs[I].Elementary);
                    EXPECT_EQ(Map.Runs[I].File, Whole.Map.Runs[I].File);
                    EXPECT_EQ(Map.Runs[I].Piece, Whole.Map.Runs[I].Piece);
                    EXPECT_EQ(Map.Runs[I].Stride, Whole.Map.Runs[I].Stride);
                }
                EXPECT_EQ(Map.Breaks, Whole.Map.Breaks);
                EXPECT_EQ(Map.LostPackets, Whole.Map.LostPackets);
                EXPECT_EQ(Map.SkippedBytes, Whole.Map.SkippedBytes);
                EXPECT_EQ(Map.Truncated, Whole.Map.Truncated);
                EXPECT_EQ(Map.PacketSize, Whole.Map.PacketSize);
                // Past the end: nothing, and no failure.
                uint8_t B = 0;
                EXPECT_EQ(Source.ReadSome(Whole.Map.Size, &B, 1), 0);
            }
        // A read far ahead of the walk maps up to it first.
        TFileView View(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
        TContainerMap Map;
        std::unique_ptr<TVideoWalk> Walk;
        ASSERT_EQ(ReadContainer(View, SniffContainer(C.Bytes.data(), C.Bytes.size()), 0, 100, Map, &Walk), "");
        TWalkedSource Source(Map, *Walk, View, static_cast<int64_t>(C.Bytes.size()));
        std::vector<uint8_t> Ahead(300);
        ASSERT_TRUE(Source.Read(20000, Ahead.data(), Ahead.size())) << C.Name;
        EXPECT_TRUE(std::equal(Ahead.begin(), Ahead.end(), Whole.Video.begin() + 20000)) << C.Name;
    }
}

TEST(ContainerReader, ChangesRightAfterMissingPacketsAreLeftOut)
{
    TContainerMap Map;
    Map.Append(0, 1000);
    Map.Breaks = {300, 700};
    std::vector<TChangedRange> Ranges = {{100, "a", "b"}, {299, "aa", "bb"}, {310, "a", "b"},
                                         {500, "a", "b"}, {710, "a", "b"},   {900, "a", "b"}};
    EXPECT_EQ(DropNearBreaks(Map, Ranges, 160), 3u);
    ASSERT_EQ(Ranges.size(), 3u);
    EXPECT_EQ(Ranges[0].Offset, 100);
    EXPECT_EQ(Ranges[1].Offset, 500);
    EXPECT_EQ(Ranges[2].Offset, 900);
}

// --------------------------------------------- the scan through a container

struct TContainerFile {
    TTempDir Dir;
    std::string Name;
    int Fd = -1;
    std::unique_ptr<TFileView> Walk, Reads;
    TContainerMap Map;
    std::unique_ptr<TElementarySource> Source;

    explicit TContainerFile(const std::vector<uint8_t> &Bytes) : Name(Dir.File("c.bin"))
    {
        WriteFileBytes(Name, Bytes);
        Fd = ::open(Name.c_str(), O_RDONLY);
        Walk = std::make_unique<TFileView>(Fd, static_cast<int64_t>(Bytes.size()), 4096);
        Reads = std::make_unique<TFileView>(Fd, static_cast<int64_t>(Bytes.size()), 4096);
        const std::string Error = ReadContainer(*Walk, SniffContainer(Bytes.data(), Bytes.size()), 0, -1, Map);
        EXPECT_EQ(Error, "");
        Source = std::make_unique<TElementarySource>(Map, *Reads);
    }
    ~TContainerFile() { ::close(Fd); }
};

// The options of the scan: one change in every kind of header the pass
// rewrites in place.
void SetOptions(TQuodlify &Engine)
{
    Engine.FIntraMatrixMode = Engine.FSrcFilm.LoadIntraMatrix == 1 ? 1 : 0;
    Engine.FNonIntraMatrixMode = Engine.FSrcFilm.LoadNonIntraMatrix == 1 ? 1 : 0;
    TOptionInput In = SourceDefaults(Engine.FSrcFilm);
    In.AspectIndex = 3;
    In.FrameRateIndex = 4;
    In.ProgressiveSequence = false;
    In.TopFieldFirst = true;
    In.ResetTimeStamps = true;
    In.TimeCodeHours = "7";
    TOptionRefusal Refusal;
    ASSERT_TRUE(CheckOptions(Engine, In, Refusal)) << Refusal.Text;
}

TEST(ContainerScan, AHeaderSplitBetweenTwoPacketsAtEveryPositionIsChanged)
{
    TTempDir Dir;
    const std::string EsName = DataFile("prog_gopseq.m2v");
    const std::vector<uint8_t> Es = ReadFileBytes(EsName);
    std::vector<uint8_t> Expected;
    {
        TFakeHost Host;
        TQuodlify Engine(4096, 4096, Host);
        ASSERT_EQ(Engine.AnalyseSource(EsName), 0);
        SetOptions(Engine);
        Engine.RewriteStream(EsName, Dir.File("out.m2v"));
        ASSERT_EQ(Engine.FErrorCode, 0);
        Expected = ReadFileBytes(Dir.File("out.m2v"));
        ASSERT_EQ(Expected.size(), Es.size());
    }
    // The sequence header, sequence extension, GOP header, picture header
    // and picture coding extension lie in the first 60 bytes; the second GOP's
    // sequence header further on.
    size_t Second = 4;
    while (!(Es[Second] == 0 && Es[Second + 1] == 0 && Es[Second + 2] == 1 && Es[Second + 3] == 0xB3))
        ++Second;
    std::vector<size_t> Positions;
    for (size_t P = 1; P < 80; ++P)
        Positions.push_back(P);
    for (size_t P = Second; P < Second + 40; ++P)
        Positions.push_back(P);
    int Checked = 0;
    for (const size_t Split : Positions) {
        for (const int Kind : {0, 188, 192}) {
            SCOPED_TRACE("split at " + std::to_string(Split) + ", " +
                         (Kind == 0 ? std::string("program stream") : std::to_string(Kind) + "-byte packets"));
            const TPacked P = Kind == 0 ? PackProgram(Es, PiecesSplitAt(Split, 2000))
                                        : PackTransport(Es, PiecesSplitAt(Split, 160), Kind);
            TContainerFile C(P.Bytes);
            TFakeHost Host;
            TQuodlify Engine(4096, 4096, Host);
            Engine.FSourceBytes = C.Source.get();
            ASSERT_EQ(Engine.AnalyseSource(C.Name), 0);
            SetOptions(Engine);
            Engine.ScanStream(C.Name, true);
            ASSERT_TRUE(Engine.FScanComplete);
            ASSERT_EQ(Engine.FScan.MisalignedAt, -1);
            std::vector<uint8_t> Out = P.Bytes;
            for (const TChangedRange &R : ToFileRanges(C.Map, Engine.FScan.Ranges))
                for (size_t I = 0; I < R.New.size(); ++I) {
                    ASSERT_EQ(Out[static_cast<size_t>(R.Offset) + I], static_cast<uint8_t>(R.Old[I]));
                    Out[static_cast<size_t>(R.Offset) + I] = static_cast<uint8_t>(R.New[I]);
                }
            // The video bytes are the rewritten stream's; every other byte is the container's own.
            std::vector<uint8_t> Want = P.Bytes;
            for (size_t E = 0; E < Es.size(); ++E)
                Want[static_cast<size_t>(P.Offsets[E])] = Expected[E];
            ASSERT_TRUE(Out == Want);
            ++Checked;
        }
    }
    EXPECT_EQ(Checked, 3 * 119);
}

} // namespace

namespace {

// A PES header without optional fields (header_data_length 0): its payload
// begins right after the nine fixed bytes.
TEST(ContainerReader, APesHeaderWithoutOptionalFields)
{
    const std::vector<uint8_t> Es = Head(ReadFileBytes(DataFile("prog_gopseq.m2v")), 3000);
    TPacked P = PackTransport(Es, {150});
    // The first video packet (after the PAT and the PMT): its PES header's flags and length.
    const size_t Pes = static_cast<size_t>(P.Offsets[0]) - 14;
    ASSERT_EQ(P.Bytes[Pes + 3], 0xE0);
    P.Bytes[Pes + 7] = 0x00;
    P.Bytes[Pes + 8] = 0x00;
    const TRead R(P.Bytes);
    ASSERT_EQ(R.Error, "");
    ASSERT_EQ(R.Video.size(), Es.size() + 5);
    EXPECT_TRUE(std::equal(Es.begin(), Es.end(), R.Video.begin() + 5));
}

} // namespace
