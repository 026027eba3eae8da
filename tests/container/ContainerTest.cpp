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
#include "engine/Quodlify.h"
#include "options/Options.h"
#include "support/FakeHost.h"
#include "support/Packer.h"
#include "support/Settings.h"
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
    TError Error;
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
        ASSERT_EQ(R.Error.Code, 0);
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

// Bytes that are never a sync byte, for junk before a stream.
std::vector<uint8_t> Junk(size_t Size)
{
    std::vector<uint8_t> B(Size);
    for (size_t I = 0; I < Size; ++I)
        B[I] = static_cast<uint8_t>((I * 37 + 11) % 256 == 0x47 ? 0x48 : (I * 37 + 11) % 256);
    return B;
}

std::vector<uint8_t> Joined(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B)
{
    std::vector<uint8_t> J = A;
    J.insert(J.end(), B.begin(), B.end());
    return J;
}

// Transport streams that don't begin with whole packets in a row: damaged
// sync bytes among the first packets, junk or zero bytes before them. They
// are found, read from their first packet on, and the source analysis takes
// them for multiplexed; sync bytes at a packet spacing without a run of
// packets are multiplexed too, and read as no container.
TEST(ContainerSniff, TransportStreamsAreFoundFromAnyOffset)
{
    TTempDir Dir;
    const std::vector<uint8_t> Es = Head(ReadFileBytes(DataFile("prog_gopseq.m2v")), 20000);
    const TPacked Ts = PackTransport(Es, {150});
    const TPacked M2ts = PackTransport(Es, {150}, 192);
    const std::vector<uint8_t> &T = Ts.Bytes;
    const auto SyncDamaged = [](std::vector<uint8_t> B, std::initializer_list<size_t> Packets, size_t Size = 188) {
        for (const size_t K : Packets)
            B[K * Size + Size - 188] = 0x00;
        return B;
    };
    std::vector<size_t> EveryOther;
    for (size_t K = 1; K * 188 < T.size(); K += 2)
        EveryOther.push_back(K);
    std::vector<uint8_t> Loose = T;
    for (const size_t K : EveryOther)
        Loose[K * 188] = 0x00;
    const int64_t Whole = static_cast<int64_t>(Es.size());
    const struct {
        const char *Name;
        std::vector<uint8_t> Bytes;
        TContainerKind Kind;
        int PacketSize;
        int64_t Start;
        int64_t VideoBytes; // -1: not read
        size_t Gaps;
    } Cases[] = {
        {"whole packets", T, TContainerKind::TransportStream, 188, 0, Whole, 0},
        // Packets 0 and 1 are the tables, 6 another stream's, 10 the video's.
        {"the sync byte of packet 10", SyncDamaged(T, {10}), TContainerKind::TransportStream, 188, 0, Whole - 150, 1},
        // The walk goes on where three packets in a row have their sync byte: at packet 7.
        {"the sync bytes of packets 3 and 6", SyncDamaged(T, {3, 6}), TContainerKind::TransportStream, 188, 0,
         Whole - 3 * 150, 1},
        {"the sync byte of packet 6", SyncDamaged(T, {6}), TContainerKind::TransportStream, 188, 0, Whole, 0},
        {"the sync byte of the first packet", SyncDamaged(T, {0}), TContainerKind::TransportStream, 188, 188, -1, 0},
        {"200 junk bytes before", Joined(Junk(200), T), TContainerKind::TransportStream, 188, 200, Whole, 0},
        {"1024 zero bytes before", Joined(std::vector<uint8_t>(1024), T), TContainerKind::TransportStream, 188, 1024,
         Whole, 0},
        {"60000 junk bytes before", Joined(Junk(60000), T), TContainerKind::TransportStream, 188, 60000, Whole, 0},
        {"192-byte packets after 300 junk bytes", Joined(Junk(300), M2ts.Bytes), TContainerKind::TransportStream, 192,
         300, Whole, 0},
        {"192-byte packets, the sync byte of packet 4", SyncDamaged(M2ts.Bytes, {4}, 192),
         TContainerKind::TransportStream, 192, 0, Whole - 150, 1},
        {"192-byte packets from inside a prefix", std::vector<uint8_t>(M2ts.Bytes.begin() + 2, M2ts.Bytes.end()),
         TContainerKind::TransportStream, 192, 190, -1, 0},
        {"five packets", Head(T, 5 * 188), TContainerKind::TransportStream, 188, 0, 3 * 150, 0},
        {"three packets", Head(T, 3 * 188), TContainerKind::None, 0, 0, -1, 0},
        {"every other sync byte", Loose, TContainerKind::None, 188, 0, -1, 0},
        {"an elementary stream", Es, TContainerKind::None, 0, 0, -1, 0},
        {"a program stream", PackProgram(Es, {2000}).Bytes, TContainerKind::ProgramStream, 0, 0, Whole, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const TContainerSniff S = SniffContainer(C.Bytes.data(), C.Bytes.size());
        EXPECT_EQ(S.Kind, C.Kind);
        EXPECT_EQ(S.PacketSize, C.PacketSize);
        EXPECT_EQ(S.Start, C.Start);
        EXPECT_EQ(S.BrokenPackets, std::string(C.Name) == "every other sync byte");
        if (C.VideoBytes >= 0) {
            const TRead R(C.Bytes);
            ASSERT_EQ(R.Error.Code, 0);
            EXPECT_EQ(R.Map.Start, C.Start);
            EXPECT_EQ(R.Map.Size, C.VideoBytes);
            EXPECT_EQ(R.Map.Gaps(), C.Gaps);
            if (C.VideoBytes == Whole) {
                EXPECT_TRUE(R.Video == Es);
            }
        }
        // The analysis of the file: multiplexed wherever packets are found.
        const std::string Name = Dir.File("file");
        WriteFileBytes(Name, C.Bytes);
        TFakeHost Host;
        TQuodlify Engine(4096, 4096, Host);
        Engine.AnalyseSource(Name);
        const bool Packets = C.Kind == TContainerKind::TransportStream || S.BrokenPackets;
        EXPECT_EQ(Engine.Source().Multiplexed, C.Kind != TContainerKind::None || S.BrokenPackets);
        EXPECT_EQ(Engine.Source().Container == TContainer::TransportStream, Packets);
        if (Packets) {
            EXPECT_EQ(Engine.Source().PackSize, C.PacketSize);
        }
    }
}

TEST(ContainerReader, ALimitStopsTheWalkEarly)
{
    const std::vector<uint8_t> Es = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    for (const TPacked &P : {PackProgram(Es, {1000}), PackTransport(Es, {184})}) {
        const TRead R(P.Bytes, 0, 5000);
        ASSERT_EQ(R.Error.Code, 0);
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
    ASSERT_EQ(R.Error.Code, 0);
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
        bool Gap; // the video goes on after bytes that are (or may be) missing
    } Cases[] = {
        {"a video packet lost", Without(20), static_cast<int64_t>(Es.size()) - 150, true, false, false, true},
        {"a repeated packet", Duplicated, static_cast<int64_t>(Es.size()), false, false, false, false},
        {"a wrong continuity counter",
         Changed(20 * Packet + 3,
                 static_cast<uint8_t>((T[20 * Packet + 3] & 0xF0) | ((T[20 * Packet + 3] + 5) & 0x0F))),
         static_cast<int64_t>(Es.size()), true, false, false, true},
        // The packet passed over is missing from the video's continuity counters.
        {"a wrong sync byte", Changed(20 * Packet, 0x46), static_cast<int64_t>(Es.size()) - 150, true, true, false,
         true},
        // Packet 21 is another stream's: nothing of the video is missing.
        {"a wrong sync byte of another stream", Changed(21 * Packet, 0x46), static_cast<int64_t>(Es.size()), false,
         true, false, false},
        {"the transport error indicator", Changed(20 * Packet + 1, T[20 * Packet + 1] | 0x80),
         static_cast<int64_t>(Es.size()) - 150, true, false, false, true},
        {"garbage between packets", Garbage, static_cast<int64_t>(Es.size()), false, true, false, true},
        {"cut inside a packet", Head(T, 30 * Packet + 100), -2, false, false, true, false},
        {"no PAT", Without(0), -1, false, false, false, false},
        {"no PMT", Without(1), -1, false, false, false, false},
        {"cut in the tables", Head(T, 200), -1, false, false, false, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const TRead R(C.Bytes);
        if (C.VideoBytes == -1) {
            EXPECT_NE(R.Error.Code, 0);
            continue;
        }
        ASSERT_EQ(R.Error.Code, 0);
        if (C.VideoBytes >= 0) {
            EXPECT_EQ(R.Map.Size, C.VideoBytes);
        }
        EXPECT_EQ(R.Map.LostPackets > 0, C.CountsLoss);
        EXPECT_EQ(R.Map.SkippedBytes > 0, C.SkipsBytes);
        EXPECT_EQ(R.Map.Truncated, C.Truncated);
        EXPECT_EQ(R.Map.Breaks.empty(), !C.Gap);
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

// PES headers by their flags: the optional fields must fit into
// header_data_length, and at most 32 stuffing bytes follow them.
TEST(ContainerReader, PesHeadersWithTooMuchStuffingCantBeRead)
{
    const struct {
        std::vector<uint8_t> Optional; // flags byte, header_data_length, the fields
        bool Readable;
    } Cases[] = {
        {{0x80, 5}, true},                          // PTS
        {{0x80, 5 + 32}, true},                     // PTS and 32 stuffing bytes
        {{0x80, 5 + 33}, false},                    // 33 stuffing bytes
        {{0x00, 0}, true},                          // nothing
        {{0x00, 33}, false},                        // stuffing alone
        {{0xC0, 9}, false},                         // PTS and DTS don't fit
        {{0xC0, 10}, true},                         // they do
        {{0xFE, 23}, true},                         // PTS, DTS, ESCR, ES_rate, trick mode, copy info, CRC
        {{0xFE, 22}, false},                        // one byte short
        {{0x81, 10, 0, 0, 0, 0, 0, 0x01, 3}, true}, // PTS, an extension with a 3-byte field 2
        {{0x81, 9, 0, 0, 0, 0, 0, 0x01, 3}, false}, // that doesn't fit
        {{0x81, 43, 0, 0, 0, 0, 0, 0x40, 4}, true}, // an extension with a pack header field, 32 stuffing bytes
        {{0x01, 1, 0x40}, false},                   // a pack header field whose length lies outside
    };
    for (const auto &C : Cases) {
        std::vector<uint8_t> H = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80};
        H.insert(H.end(), C.Optional.begin(), C.Optional.end());
        H.resize(9 + static_cast<size_t>(H[8]), 0xFF);
        EXPECT_EQ(PesHeaderReadable(H.data()), C.Readable) << int(C.Optional[0]) << " " << int(C.Optional[1]);
    }
}

// Video bytes that can't be read are missing bytes: a PES header with too
// much stuffing (its payload would begin in the wrong place), scrambled
// packets; a video all scrambled is no video.
TEST(ContainerReader, UnreadablePesHeadersAndScrambledPacketsAreGaps)
{
    const std::vector<uint8_t> One = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    const std::vector<uint8_t> Es = Joined(One, One); // three PES packets in a transport stream
    const int64_t Whole = static_cast<int64_t>(Es.size());
    const TPacked Ts = PackTransport(Es, {184});
    const TPacked Ps = PackProgram(Es, {1000});
    // The header_data_length of the PES header before elementary byte At.
    const auto Stuffed = [](const TPacked &P, size_t At) {
        std::vector<uint8_t> B = P.Bytes;
        B[static_cast<size_t>(P.Offsets[At]) - 14 + 8] = 5 + 33;
        return B;
    };
    const auto Scrambled = [&](bool All) {
        std::vector<uint8_t> B = Ts.Bytes;
        for (size_t K = 0; K * 188 < B.size(); ++K)
            if (((B[K * 188 + 1] & 0x1F) << 8 | B[K * 188 + 2]) == 0x100 && (All || K == 20))
                B[K * 188 + 3] |= 0x80;
        return B;
    };
    const struct {
        const char *Name;
        std::vector<uint8_t> Bytes;
        int64_t VideoBytes; // -1: no video
        std::vector<int64_t> Breaks;
        bool LostAfter;
    } Cases[] = {
        {"a transport stream's second PES header", Stuffed(Ts, 65536), Whole - 65536, {65536}, false},
        {"a transport stream's last PES header", Stuffed(Ts, 131072), 131072, {}, true},
        {"a program stream's third PES header", Stuffed(Ps, 2000), Whole - 1000, {2000}, false},
        // Packet 20 holds elementary bytes from 170 + 14 * 184 on.
        {"a scrambled video packet", Scrambled(false), Whole - 184, {170 + 14 * 184}, false},
        {"every video packet scrambled", Scrambled(true), -1, {}, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const TRead R(C.Bytes);
        if (C.VideoBytes < 0) {
            EXPECT_EQ(R.Error.Code, ContainerScrambled);
            EXPECT_EQ(R.Map.Videos.at(static_cast<size_t>(R.Map.Chosen)).Id, 256);
            continue;
        }
        ASSERT_EQ(R.Error.Code, 0);
        EXPECT_EQ(R.Map.Size, C.VideoBytes);
        EXPECT_EQ(R.Map.Breaks, C.Breaks);
        EXPECT_EQ(R.Map.LostAfter, C.LostAfter);
        EXPECT_EQ(R.Map.Gaps(), 1u);
        EXPECT_EQ(R.Map.LostPackets, 0);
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
        EXPECT_EQ(R.Error.Code != 0, C.Error) << R.Error.Code;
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
        ASSERT_EQ(Whole.Error.Code, 0) << C.Name;
        for (const int64_t Limit : {int64_t{1}, int64_t{150}, int64_t{4999}, Whole.Map.Size - 1, Whole.Map.Size})
            for (const size_t ReadSize : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
                SCOPED_TRACE(std::string(C.Name) + ", limit " + std::to_string(Limit) + ", reads of " +
                             std::to_string(ReadSize));
                TFileView View(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
                TFileView Video(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
                TContainerMap Map;
                std::unique_ptr<TVideoWalk> Walk;
                ASSERT_EQ(
                    ReadContainer(View, SniffContainer(C.Bytes.data(), C.Bytes.size()), 0, Limit, Map, &Walk).Code, 0);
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
        ASSERT_EQ(ReadContainer(View, SniffContainer(C.Bytes.data(), C.Bytes.size()), 0, 100, Map, &Walk).Code, 0);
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
        const TError Error = ReadContainer(*Walk, SniffContainer(Bytes.data(), Bytes.size()), 0, -1, Map);
        EXPECT_EQ(Error.Code, 0);
        Source = std::make_unique<TElementarySource>(Map, *Reads);
    }
    ~TContainerFile() { ::close(Fd); }
};

// The settings of the scan: one change in every kind of header the pass
// rewrites in place.
TPassSettings ScanSettings(const TFilm &Source)
{
    return DefaultSettings(Source, [](TOptionInput &In) {
        In.AspectIndex = 3;
        In.FrameRateIndex = 4;
        In.ProgressiveSequence = false;
        In.TopFieldFirst = true;
        In.ResetTimeStamps = true;
        In.TimeCodeHours = "7";
    });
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
        ASSERT_FALSE(Engine.AnalyseSource(EsName));
        ASSERT_FALSE(Engine.RewriteStream(EsName, Dir.File("out.m2v"), ScanSettings(Engine.Source())).Error);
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
            ASSERT_FALSE(Engine.AnalyseSource(C.Name, C.Source.get()));
            const TPassResult Scanned = Engine.ScanStream(C.Name, ScanSettings(Engine.Source()), true, C.Source.get());
            ASSERT_TRUE(Scanned.ScanComplete);
            ASSERT_EQ(Scanned.Scan.MisalignedAt, -1);
            std::vector<uint8_t> Out = P.Bytes;
            for (const TChangedRange &R : ToFileRanges(C.Map, Scanned.Scan.Ranges))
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

// The analysis of a container's video where packets are missing: a header
// whose bytes lie on both sides of the gap is not taken (its values would be
// found nowhere), the next one of its kind is; a gap inside slices changes
// nothing.
TEST(ContainerScan, AHeaderOnBothSidesOfMissingPacketsIsNotAnalysed)
{
    const std::string EsName = DataFile("prog_gopseq.m2v");
    const std::vector<uint8_t> Es = ReadFileBytes(EsName);
    TFakeHost EsHost;
    TQuodlify EsEngine(4096, 4096, EsHost);
    ASSERT_FALSE(EsEngine.AnalyseSource(EsName));
    const TFilm &Want = EsEngine.Source();
    // The first video packet holds the sequence header's first 6 bytes, the
    // next ones 160 bytes each (packets 0 and 1 are the tables, 6 another
    // stream's).
    const TPacked P = PackTransport(Es, PiecesSplitAt(6, 160));
    const auto Without = [&](size_t Index) {
        std::vector<uint8_t> B = P.Bytes;
        B.erase(B.begin() + static_cast<std::ptrdiff_t>(Index * 188),
                B.begin() + static_cast<std::ptrdiff_t>((Index + 1) * 188));
        return B;
    };
    const struct {
        const char *Name;
        std::vector<uint8_t> Bytes;
        bool SameGop; // the first GOP's time code and field map
    } Cases[] = {
        {"no packet missing", P.Bytes, true},
        // Elementary bytes 6..165: the rest of the sequence header, the
        // sequence extension, the GOP header, the first picture's headers.
        {"the sequence header's second packet", Without(3), false},
        // Elementary bytes 486..645, inside the first picture's slices.
        {"a packet of slices", Without(7), true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TContainerFile File(C.Bytes);
        EXPECT_EQ(File.Map.Breaks.size(), std::string(C.Name) == "no packet missing" ? 0u : 1u);
        TFakeHost Host;
        TQuodlify Engine(4096, 4096, Host);
        ASSERT_FALSE(Engine.AnalyseSource(File.Name, File.Source.get()));
        const TFilm &F = Engine.Source();
        EXPECT_EQ(F.HorizontalSize, Want.HorizontalSize);
        EXPECT_EQ(F.VerticalSize, Want.VerticalSize);
        EXPECT_EQ(F.AspectRatio, Want.AspectRatio);
        EXPECT_EQ(F.FrameRateCode, Want.FrameRateCode);
        EXPECT_EQ(F.BitRate, Want.BitRate);
        EXPECT_EQ(F.VbvBufferSize, Want.VbvBufferSize);
        EXPECT_EQ(F.LoadIntraMatrix, Want.LoadIntraMatrix);
        EXPECT_EQ(F.LoadNonIntraMatrix, Want.LoadNonIntraMatrix);
        EXPECT_TRUE(F.SeqExtFound);
        EXPECT_EQ(F.ProfileAndLevel, Want.ProfileAndLevel);
        EXPECT_EQ(F.ProgressiveSequence, Want.ProgressiveSequence);
        EXPECT_EQ(F.ChromaFormat, Want.ChromaFormat);
        EXPECT_TRUE(F.PicCodingExtFound);
        EXPECT_EQ(F.PicStructure, Want.PicStructure);
        EXPECT_EQ(F.TopFieldFirst, Want.TopFieldFirst);
        EXPECT_EQ(F.ProgressiveFrame, Want.ProgressiveFrame);
        EXPECT_EQ(F.TimeCodeSeconds == Want.TimeCodeSeconds && F.TimeCodePictures == Want.TimeCodePictures, C.SameGop);
        if (C.SameGop) {
            EXPECT_EQ(F.CodedPictureTypes, Want.CodedPictureTypes);
            EXPECT_EQ(F.TopFieldTypes, Want.TopFieldTypes);
            EXPECT_EQ(F.BottomFieldTypes, Want.BottomFieldTypes);
        }
    }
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
    ASSERT_EQ(R.Error.Code, 0);
    ASSERT_EQ(R.Video.size(), Es.size() + 5);
    EXPECT_TRUE(std::equal(Es.begin(), Es.end(), R.Video.begin() + 5));
}

} // namespace
