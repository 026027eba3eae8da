// Transport streams: 188-byte packets, or 192-byte packets with a 4-byte
// prefix (M2TS); adaptation fields; the PAT and the PMTs name the video
// streams (stream types 0x01 and 0x02); the chosen stream's PES packets are
// put together across packets, with its continuity counters watched.
#include <algorithm>
#include <array>
#include <memory>
#include <cstring>
#include <string>

#include "container/Container.h"

namespace {

constexpr uint8_t SyncByte = 0x47;
constexpr int Packet = 188;
constexpr int PatPid = 0;
constexpr int NullPid = 0x1FFF;
// The PAT and the PMTs are looked for in the first bytes of the file.
constexpr int64_t TableLimit = TransportTableBytes;
constexpr size_t MaxSection = 1024;

// One packet's header fields.
struct TPacket {
    int Pid = 0;
    bool Start = false; // payload_unit_start_indicator
    bool Error = false; // transport_error_indicator
    bool Discontinuity = false;
    int Counter = 0;
    bool HasPayload = false;
    int Payload = 0;   // offset of the payload in the 188 bytes
    bool Valid = true; // an adaptation field that fits
};

[[gnu::always_inline]] inline TPacket ParsePacket(const uint8_t *H)
{
    TPacket T;
    T.Error = (H[1] & 0x80) != 0;
    T.Start = (H[1] & 0x40) != 0;
    T.Pid = ((H[1] & 0x1F) << 8) | H[2];
    const int Control = (H[3] >> 4) & 3;
    T.Counter = H[3] & 0x0F;
    T.Payload = 4;
    if (Control & 2) {
        const int Length = H[4];
        if (Length > 183 || (Control == 3 && Length > 182)) {
            T.Valid = false;
            return T;
        }
        if (Length > 0)
            T.Discontinuity = (H[5] & 0x80) != 0;
        T.Payload = 5 + Length;
    }
    T.HasPayload = (Control & 1) != 0 && T.Payload < Packet;
    if (Control == 0)
        T.Valid = false;
    return T;
}

// Walks the packets from Pos on: Each(Offset of the 188 bytes, their bytes)
// for every packet with a sync byte; passes over damaged stretches to the
// next place where sync bytes follow at the packet spacing. Each returns
// false to stop: Pos is then the packet it was given (or the stretch passed
// over, Each(its length, nullptr)), to go on with. Returns true when the walk ended
// at the end of the file (or where it could not be read).
template <class F>
bool WalkPackets(TFileView &View, const TContainerSniff &Sniff, TContainerMap &Map, int64_t &Pos, F Each)
{
    const int64_t Size = View.Size();
    const int64_t Step = Sniff.PacketSize;
    const int64_t Prefix = Step - Packet;
    while (Pos + Step <= Size) {
        const uint8_t *P = View.At(Pos, static_cast<size_t>(Step));
        if (!P)
            return true;
        if (P[Prefix] != SyncByte) {
            // Find the next offset with sync bytes at it and the two packets after it (or the end).
            int64_t Next = Pos + 1;
            for (; Next + Step <= Size; ++Next) {
                bool Ok = true;
                for (int K = 0; K < 3 && Ok && Next + K * Step + Step <= Size; ++K) {
                    const uint8_t *Q = View.At(Next + K * Step + Prefix, 1);
                    Ok = Q && *Q == SyncByte;
                }
                if (Ok)
                    break;
            }
            if (!Each(std::min(Next, Size) - Pos, nullptr))
                return false;
            Map.SkippedBytes += std::min(Next, Size) - Pos;
            Pos = Next;
            continue;
        }
        if (!Each(Pos + Prefix, P + Prefix))
            return false;
        Pos += Step;
    }
    if (Pos < Size)
        Map.Truncated = true;
    return true;
}

// A PSI section put together from the packets of one PID.
struct TSection {
    std::array<uint8_t, MaxSection + 188> Data{};
    size_t Have = 0;
    bool Open = false;
};

// Adds a packet's payload to the section of its PID; true when a whole
// section with a good checksum is in Out (its length in Length).
bool CollectSection(TSection &S, const TPacket &T, const uint8_t *H, size_t &Length)
{
    if (!T.HasPayload)
        return false;
    const uint8_t *P = H + T.Payload;
    size_t N = static_cast<size_t>(Packet - T.Payload);
    if (T.Start) {
        const size_t Pointer = P[0];
        if (Pointer + 1 > N) {
            S.Open = false;
            return false;
        }
        // Only the section that begins here is read.
        P += 1 + Pointer;
        N -= 1 + Pointer;
        S.Have = 0;
        S.Open = true;
    } else if (!S.Open) {
        return false;
    }
    const size_t Take = std::min(N, S.Data.size() - S.Have);
    std::memcpy(S.Data.data() + S.Have, P, Take);
    S.Have += Take;
    if (S.Have < 3)
        return false;
    Length = 3 + (((S.Data[1] & 0x0F) << 8) | S.Data[2]);
    if (Length > MaxSection || Length < 12) {
        S.Open = false;
        return false;
    }
    if (S.Have < Length)
        return false;
    S.Open = false;
    return Crc32Mpeg(S.Data.data(), Length) == 0;
}

// The PES packets of the chosen PID, byte by byte through their headers.
struct TPesState {
    enum { WaitStart, Header, Payload } Stage = WaitStart;
    std::array<uint8_t, 9 + 255> Head{};
    int Have = 0;
    int Need = 9;
    bool FixedRead = false; // the 9 bytes before the optional fields are checked
    int64_t Left = -1;      // payload bytes of a bounded PES packet still to come; -1: unbounded
    int Counter = -1;       // the last continuity counter, -1 before the first packet
};

void Feed(TPesState &S, TContainerMap &Map, const uint8_t *P, int64_t File, int N, bool &Lost)
{
    int I = 0;
    while (I < N) {
        if (S.Stage == TPesState::WaitStart)
            return;
        if (S.Stage == TPesState::Header) {
            while (I < N && S.Have < S.Need)
                S.Head[static_cast<size_t>(S.Have++)] = P[I++];
            if (S.Have < S.Need)
                return;
            if (!S.FixedRead) {
                S.FixedRead = true;
                const uint8_t *H = S.Head.data();
                if (H[0] != 0 || H[1] != 0 || H[2] != 1 || (H[6] & 0xC0) != 0x80) {
                    S.Stage = TPesState::WaitStart; // not a PES header this reader knows
                    Lost = true;
                    return;
                }
                S.Need = 9 + H[8];
                const int64_t Length = (H[4] << 8) | H[5];
                S.Left = Length == 0 ? -1 : Length - 3 - H[8];
                if (Length != 0 && S.Left < 0) {
                    S.Stage = TPesState::WaitStart;
                    Lost = true;
                    return;
                }
                continue;
            }
            if (!PesHeaderReadable(S.Head.data())) {
                S.Stage = TPesState::WaitStart; // where its payload begins is not known
                Lost = true;
                return;
            }
            S.Stage = TPesState::Payload;
            continue;
        }
        int Take = N - I;
        if (S.Left >= 0 && S.Left < Take)
            Take = static_cast<int>(S.Left);
        if (Take > 0) {
            if (Lost)
                Map.NoteLoss();
            Lost = false;
            Map.Take(File + I, P + I, Take);
        }
        I += Take;
        if (S.Left >= 0) {
            S.Left -= Take;
            if (S.Left == 0)
                S.Stage = TPesState::WaitStart; // bytes after a bounded packet are not the video's
        }
        return;
    }
}

// The walk over the packets of the chosen PID, able to stop at a limit and
// go on.
class TVideoPackets : public TVideoWalk {
public:
    TVideoPackets(TFileView &View, const TContainerSniff &Sniff, TContainerMap &Map, int Pid)
        : FView(View), FSniff(Sniff), FMap(Map), FPid(Pid), FPos(Sniff.Start)
    {}

    void Go(int64_t Limit) override
    {
        if (FEnded)
            return;
        TPesState &S = FState;
        bool &Lost = FLost;
        TContainerMap &Map = FMap;
        FEnded = WalkPackets(FView, FSniff, FMap, FPos, [&](int64_t At, const uint8_t *H) {
            if (!H) {
                // One packet whose sync byte is damaged: the continuity
                // counters tell whether it was one of the video's.
                if (At == FSniff.PacketSize)
                    return true;
                // Packets passed over: the video may have lost bytes.
                Lost = true;
                S.Counter = -1;
                if (S.Stage == TPesState::Header)
                    S.Stage = TPesState::WaitStart;
                return true;
            }
            if (Limit >= 0 && Map.Size >= Limit)
                return false;
            if (((H[1] & 0x1F) << 8 | H[2]) != FPid)
                return true;
            const TPacket T = ParsePacket(H);
            if (T.Error || !T.Valid) {
                // A packet known to be damaged is lost (its gap in the
                // continuity counters counts it).
                Lost = true;
                if (S.Stage == TPesState::Header)
                    S.Stage = TPesState::WaitStart;
                return true;
            }
            if (T.HasPayload) {
                if (S.Counter >= 0 && !T.Discontinuity) {
                    const int Expected = (S.Counter + 1) & 0x0F;
                    if (T.Counter == S.Counter)
                        return true; // a repeated packet: its payload is the one before
                    if (T.Counter != Expected) {
                        Map.LostPackets += (T.Counter - Expected) & 0x0F;
                        Lost = true;
                        if (S.Stage == TPesState::Header)
                            S.Stage = TPesState::WaitStart;
                    }
                }
                S.Counter = T.Counter;
            } else if (T.Discontinuity) {
                S.Counter = -1;
            }
            if (!T.HasPayload)
                return true;
            if ((H[3] & 0xC0) != 0) {
                // transport_scrambling_control: the payload is not the video's bytes as they are.
                // Lost like a packet missing by its counter.
                ++Map.ScrambledPackets;
                Lost = true;
                if (S.Stage == TPesState::Header)
                    S.Stage = TPesState::WaitStart;
                return true;
            }
            if (T.Start) {
                S.Stage = TPesState::Header;
                S.Have = 0;
                S.Need = 9;
                S.FixedRead = false;
                S.Left = -1;
            }
            Feed(S, Map, H + T.Payload, At + T.Payload, Packet - T.Payload, Lost);
            return true;
        });
        FMap.Complete = FEnded;
        FMap.LostAfter = FEnded && FLost && FMap.Size > 0;
    }

private:
    TFileView &FView;
    const TContainerSniff FSniff;
    TContainerMap &FMap;
    const int FPid;
    int64_t FPos;
    TPesState FState;
    bool FLost = false;
};

} // namespace

uint32_t Crc32Mpeg(const uint8_t *P, size_t N)
{
    uint32_t Crc = 0xFFFFFFFFu;
    for (size_t I = 0; I < N; ++I) {
        Crc ^= static_cast<uint32_t>(P[I]) << 24;
        for (int B = 0; B < 8; ++B)
            Crc = (Crc & 0x80000000u) ? (Crc << 1) ^ 0x04C11DB7u : Crc << 1;
    }
    return Crc;
}

TError ReadTransportStream(TFileView &View, const TContainerSniff &Sniff, int VideoIndex, int64_t Limit,
                           TContainerMap &Map, std::unique_ptr<TVideoWalk> &Walk)
{
    // The tables: the PAT, then every PMT it names.
    struct TProgram {
        int Number;
        int Pid;
        bool Read;
    };
    std::vector<TProgram> Programs;
    std::vector<std::vector<TVideoStream>> Streams;
    bool PatRead = false;
    TSection Pat;
    std::vector<TSection> Pmts;
    const int64_t TableEnd = Sniff.Start + TableLimit;
    int64_t TablePos = Sniff.Start;
    WalkPackets(View, Sniff, Map, TablePos, [&](int64_t At, const uint8_t *H) {
        if (!H)
            return true;
        if (At >= TableEnd)
            return false;
        const TPacket T = ParsePacket(H);
        if (!T.Valid || T.Error)
            return true;
        size_t Length = 0;
        if (T.Pid == PatPid && !PatRead) {
            if (CollectSection(Pat, T, H, Length) && Pat.Data[0] == 0x00) {
                for (size_t I = 8; I + 4 <= Length - 4; I += 4) {
                    const int Number = (Pat.Data[I] << 8) | Pat.Data[I + 1];
                    const int Pid = ((Pat.Data[I + 2] & 0x1F) << 8) | Pat.Data[I + 3];
                    if (Number != 0)
                        Programs.push_back(TProgram{Number, Pid, false});
                }
                PatRead = true;
                Streams.resize(Programs.size());
                Pmts.resize(Programs.size());
            }
            return true;
        }
        for (size_t K = 0; K < Programs.size(); ++K) {
            TProgram &Pr = Programs[K];
            if (Pr.Read || Pr.Pid != T.Pid)
                continue;
            TSection &S = Pmts[K];
            const uint8_t *D = S.Data.data();
            if (!CollectSection(S, T, H, Length) || D[0] != 0x02 || ((D[3] << 8) | D[4]) != Pr.Number)
                continue;
            const size_t InfoLength = static_cast<size_t>(((D[10] & 0x0F) << 8) | D[11]);
            for (size_t I = 12 + InfoLength; I + 5 <= Length - 4;) {
                const uint8_t Type = D[I];
                const int Pid = ((D[I + 1] & 0x1F) << 8) | D[I + 2];
                if ((Type == 0x01 || Type == 0x02) && Pid != NullPid && Pid != PatPid)
                    Streams[K].push_back(
                        TVideoStream{static_cast<uint16_t>(Pid), Type, static_cast<uint16_t>(Pr.Number)});
                I += 5 + static_cast<size_t>(((D[I + 3] & 0x0F) << 8) | D[I + 4]);
            }
            Pr.Read = true;
        }
        return !PatRead || std::any_of(Programs.begin(), Programs.end(), [](const TProgram &P) { return !P.Read; });
    });
    for (const auto &List : Streams)
        for (const TVideoStream &V : List)
            if (std::none_of(Map.Videos.begin(), Map.Videos.end(),
                             [&V](const TVideoStream &W) { return W.Id == V.Id; }))
                Map.Videos.push_back(V);
    const auto Listed = Map.Videos;
    if (!PatRead)
        return TError{ContainerNoPat, 0, std::string()};
    if (Listed.empty())
        return TError{ContainerNoVideoType, 0, std::string()};
    if (VideoIndex < 0 || VideoIndex >= static_cast<int>(Listed.size()))
        return TError{ContainerNotThere, 0, std::string()};

    Map = TContainerMap{};
    Map.Kind = TContainerKind::TransportStream;
    Map.PacketSize = Sniff.PacketSize;
    Map.Videos = Listed;
    Map.Chosen = VideoIndex;
    const int Pid = Listed[static_cast<size_t>(VideoIndex)].Id;
    Walk = std::make_unique<TVideoPackets>(View, Sniff, Map, Pid);
    Walk->Go(Limit);
    if (Map.Size == 0)
        return TError{Map.ScrambledPackets > 0 ? ContainerScrambled : ContainerEmpty, 0, std::string()};
    return TError{};
}
