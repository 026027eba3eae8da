// Program streams: MPEG-2 packs (and MPEG-1 system packs), system headers,
// PES packets of every stream (padding, private streams and DVD navigation
// packs included), walked pack by pack; the video is a stream id
// 0xE0..0xEF.
#include <algorithm>
#include <memory>
#include <string>

#include "container/Container.h"

namespace {

constexpr uint8_t PackCode = 0xBA;
constexpr uint8_t SystemHeaderCode = 0xBB;
constexpr uint8_t EndCode = 0xB9;
constexpr uint8_t FirstStreamId = 0xBC;
constexpr uint8_t FirstVideoId = 0xE0;
constexpr uint8_t LastVideoId = 0xEF;
// The video streams are those met in the first bytes of the file.
constexpr int64_t ListLimit = ProgramStreamListBytes;

int Word(const uint8_t *P) { return (P[0] << 8) | P[1]; }

bool IsVideo(uint8_t Id) { return Id >= FirstVideoId && Id <= LastVideoId; }

// The offset of the next pack header after Pos, or the file's size.
int64_t NextPack(TFileView &View, int64_t Pos)
{
    const int64_t Size = View.Size();
    const int64_t Span = static_cast<int64_t>(std::min<size_t>(View.MaxSpan(), 1u << 16));
    for (int64_t From = Pos; From + 4 <= Size; From += Span - 3) {
        const int64_t N = std::min(Span, Size - From);
        const uint8_t *P = View.At(From, static_cast<size_t>(N));
        if (!P)
            return Size;
        for (int64_t I = 0; I + 4 <= N; ++I)
            if (P[I + 2] <= 1 && P[I] == 0 && P[I + 1] == 0 && P[I + 2] == 1 && P[I + 3] == PackCode)
                return From + I;
    }
    return Size;
}

// Whether the packet of Length bytes at Pos ends where a system start code
// (00 00 01 B9..FF) or the file's end follows; a packet that the file's end
// cuts must hold none inside (video bytes never hold one).
bool FollowedByStartCode(TFileView &View, int64_t Pos, int64_t Length)
{
    const int64_t Size = View.Size();
    const int64_t End = Pos + Length;
    if (End + 4 <= Size) {
        const uint8_t *P = View.At(End, 4);
        return P && P[0] == 0 && P[1] == 0 && P[2] == 1 && P[3] >= EndCode;
    }
    if (End <= Size)
        return true;
    const int64_t Have = Size - Pos - 6;
    const uint8_t *P = Have > 0 ? View.At(Pos + 6, static_cast<size_t>(Have)) : nullptr;
    for (int64_t I = 0; P && I + 4 <= Have; ++I)
        if (P[I] == 0 && P[I + 1] == 0 && P[I + 2] == 1 && P[I + 3] >= EndCode)
            return false;
    return true;
}

// Where the payload of a PES packet begins (from the packet's first byte),
// or -1 when its header is not one this reader knows or can't be read
// (PesHeaderReadable). P holds Length bytes.
int PayloadStart(const uint8_t *P, int Length)
{
    if (Length < 9)
        return Length >= 7 && P[6] == 0x0F ? 7 : -1;
    if ((P[6] & 0xC0) == 0x80) {
        const int Start = 9 + P[8];
        return Start <= Length && PesHeaderReadable(P) ? Start : -1;
    }
    // MPEG-1: stuffing, the STD buffer, the time stamps.
    int I = 6;
    while (I < Length && P[I] == 0xFF && I < 6 + 16)
        ++I;
    if (I < Length && (P[I] & 0xC0) == 0x40)
        I += 2;
    if (I >= Length)
        return -1;
    if ((P[I] & 0xF0) == 0x20)
        I += 5;
    else if ((P[I] & 0xF0) == 0x30)
        I += 10;
    else if (P[I] == 0x0F)
        I += 1;
    else
        return -1;
    return I <= Length ? I : -1;
}

// The walk over the packs. With Id 0 it only lists the video streams (up
// to ListLimit); else it maps stream Id, and can stop at a limit and go on.
class TPackWalk : public TVideoWalk {
public:
    TPackWalk(TFileView &View, int64_t Start, uint8_t Id, TContainerMap &Map)
        : FView(View), FMap(Map), FId(Id), FPos(Start)
    {}

    void Go(int64_t Limit) override
    {
        if (!FEnded)
            FEnded = Walk(Limit);
        FMap.Complete = FEnded;
        FMap.LostAfter = FEnded && FLost && FMap.Size > 0;
    }

private:
    // Returns true at the end of the file (or where it can't be read).
    bool Walk(int64_t Limit);

    TFileView &FView;
    TContainerMap &FMap;
    const uint8_t FId;
    int64_t FPos;
    int64_t FFirstPack = -1;
    bool FLost = false; // bytes were passed over since the last video payload
};

bool TPackWalk::Walk(int64_t Limit)
{
    TFileView &View = FView;
    TContainerMap &Map = FMap;
    const uint8_t Id = FId;
    int64_t &Pos = FPos;
    int64_t &FirstPack = FFirstPack;
    bool &Lost = FLost;
    const int64_t Size = View.Size();
    while (Pos + 4 <= Size) {
        if (Id == 0 && Pos >= ListLimit)
            return false;
        if (Id != 0 && Limit >= 0 && Map.Size >= Limit)
            return false;
        const uint8_t *P = View.At(Pos, 4);
        if (!P)
            return true;
        if (P[0] != 0 || P[1] != 0 || P[2] != 1 ||
            (P[3] < FirstStreamId && P[3] != PackCode && P[3] != SystemHeaderCode && P[3] != EndCode)) {
            // Damaged: go on at the next pack header.
            const int64_t Next = NextPack(View, Pos + 1);
            Map.SkippedBytes += Next - Pos;
            Lost = true;
            Pos = Next;
            continue;
        }
        const uint8_t Code = P[3];
        int64_t Length = 0;
        if (Code == PackCode) {
            const uint8_t *H = Pos + 14 <= Size ? View.At(Pos, 14) : nullptr;
            if (H && (H[4] & 0xC0) == 0x40) {
                Length = 14 + (H[13] & 7);
            } else if (H && (H[4] & 0xF0) == 0x20) {
                Length = 12;
                if (FirstPack < 0)
                    Map.Mpeg1 = true;
            } else if (!H && Pos + 12 <= Size) {
                Map.Truncated = true;
                return true;
            } else {
                Length = -1;
            }
            if (Length > 0) {
                if (FirstPack < 0)
                    FirstPack = Pos;
                else if (Map.PacketSize == 0)
                    Map.PacketSize = static_cast<int>(std::min<int64_t>(Pos - FirstPack, INT32_MAX));
            }
        } else if (Code == EndCode) {
            Length = 4;
        } else {
            const uint8_t *H = Pos + 6 <= Size ? View.At(Pos, 6) : nullptr;
            if (!H) {
                Map.Truncated = true;
                return true;
            }
            Length = 6 + Word(H + 4);
            if (!FollowedByStartCode(View, Pos, Length)) {
                // A length that does not lead to the next start code: the
                // packet is damaged, and nothing of it is taken.
                const int64_t Next = NextPack(View, Pos + 1);
                Map.SkippedBytes += Next - Pos;
                Lost = true;
                Pos = Next;
                continue;
            }
            if (Code != SystemHeaderCode && IsVideo(Code) && Length > 6) {
                const bool Whole = Pos + Length <= Size;
                const int Have = static_cast<int>(Whole ? Length : Size - Pos);
                const uint8_t *Packet = View.At(Pos, static_cast<size_t>(Have));
                if (!Packet)
                    return true;
                if (Id == 0) {
                    if (std::none_of(Map.Videos.begin(), Map.Videos.end(),
                                     [Code](const TVideoStream &V) { return V.Id == Code; }))
                        Map.Videos.push_back(TVideoStream{Code, 0, 0});
                } else if (Code == Id) {
                    const int Payload = PayloadStart(Packet, Have);
                    if (Payload < 0) {
                        Lost = true; // a header this reader can't read: its payload is left out
                    } else {
                        if (Lost)
                            Map.NoteLoss();
                        Lost = false;
                        Map.Take(Pos + Payload, Packet + Payload, Have - Payload);
                    }
                }
                if (!Whole) {
                    Map.Truncated = true;
                    return true;
                }
            }
        }
        if (Length <= 0) {
            const int64_t Next = NextPack(View, Pos + 1);
            Map.SkippedBytes += Next - Pos;
            Lost = true;
            Pos = Next;
            continue;
        }
        if (Pos + Length > Size) {
            Map.Truncated = true;
            return true;
        }
        Pos += Length;
    }
    if (Pos < Size)
        Map.Truncated = true;
    return true;
}

} // namespace

TError ReadProgramStream(TFileView &View, const TContainerSniff &Sniff, int VideoIndex, int64_t Limit,
                         TContainerMap &Map, std::unique_ptr<TVideoWalk> &Walk)
{
    TPackWalk(View, Sniff.Start, 0, Map).Go(-1);
    const auto Listed = Map.Videos;
    if (Listed.empty())
        return TError{ContainerNoVideoIds, 0, std::string()};
    if (VideoIndex < 0 || VideoIndex >= static_cast<int>(Listed.size()))
        return TError{ContainerNotThere, 0, std::string()};
    const int PacketSize = Map.PacketSize;
    const bool Mpeg1 = Map.Mpeg1;
    Map = TContainerMap{};
    Map.Kind = TContainerKind::ProgramStream;
    Map.Videos = Listed;
    Map.Chosen = VideoIndex;
    Map.PacketSize = PacketSize;
    Map.Mpeg1 = Mpeg1;
    Walk = std::make_unique<TPackWalk>(View, Sniff.Start, static_cast<uint8_t>(Listed[static_cast<size_t>(VideoIndex)].Id),
                                       Map);
    Walk->Go(Limit);
    if (Map.Size == 0)
        return TError{ContainerEmpty, 0, std::string()};
    return TError{};
}
