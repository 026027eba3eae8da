#include "container/Container.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "io/Platform.h"
#include "io/SysError.h"

namespace {

constexpr uint8_t TsSyncByte = 0x47;
constexpr size_t TsPacketSizes[] = {188, 192};
constexpr int TsRunNeeded = 8; // sync bytes one packet apart that make packets to walk
constexpr int TsRunAtEnd = 4;  // where the head ends before that many, fewer are not taken
// Sync bytes at one spacing without such a run: so many of so many packets
// in a row still show packets (by chance in other bytes: about 1 in 10^15).
constexpr size_t TsLooseWindow = 16;
constexpr int TsLooseNeeded = 8;
constexpr size_t PackSearch = 65536;

// How many sync bytes stand one packet apart from First on.
int SyncRun(const uint8_t *Head, size_t Size, size_t First, size_t Packet)
{
    int N = 0;
    for (size_t At = First; At < Size && Head[At] == TsSyncByte; At += Packet)
        ++N;
    return N;
}

// The offset of the first sync byte that begins a run, or Size.
size_t FirstRun(const uint8_t *Head, size_t Size, size_t Packet)
{
    for (size_t At = 0; At < Size; ++At) {
        const void *Next = std::memchr(Head + At, TsSyncByte, Size - At);
        if (!Next)
            break;
        At = static_cast<size_t>(static_cast<const uint8_t *>(Next) - Head);
        const int Run = SyncRun(Head, Size, At, Packet);
        if (Run >= TsRunNeeded || (Run >= TsRunAtEnd && At + static_cast<size_t>(Run) * Packet >= Size))
            return At;
    }
    return Size;
}

// Whether TsLooseNeeded of TsLooseWindow packets in a row, at some offset,
// have their sync byte.
bool LooseSyncBytes(const uint8_t *Head, size_t Size, size_t Packet)
{
    for (size_t Phase = 0; Phase < Packet && Phase < Size; ++Phase) {
        int InWindow = 0;
        for (size_t K = 0, At = Phase; At < Size; ++K, At += Packet) {
            InWindow += Head[At] == TsSyncByte ? 1 : 0;
            if (K >= TsLooseWindow && Head[At - TsLooseWindow * Packet] == TsSyncByte)
                --InWindow;
            if (InWindow >= TsLooseNeeded)
                return true;
        }
    }
    return false;
}

} // namespace

TContainerSniff FindTransportPackets(const uint8_t *Head, size_t Size)
{
    TContainerSniff S;
    size_t Best = Size;
    for (const size_t Packet : TsPacketSizes) {
        size_t First = FirstRun(Head, Size, Packet);
        if (First == Size)
            continue;
        // The packets before the run that have their sync byte; past one
        // damaged between two (the walk resumes after it), or before the
        // first packet length.
        for (;;) {
            if (First >= Packet && Head[First - Packet] == TsSyncByte)
                First -= Packet;
            else if (First >= 2 * Packet && Head[First - 2 * Packet] == TsSyncByte &&
                     (First < 3 * Packet || Head[First - 3 * Packet] == TsSyncByte))
                First -= 2 * Packet;
            else
                break;
        }
        if (First >= Best)
            continue;
        Best = First;
        S.Kind = TContainerKind::TransportStream;
        S.PacketSize = static_cast<int>(Packet);
        // A 192-byte packet begins with its 4-byte prefix.
        const size_t Prefix = Packet - 188;
        S.Start = static_cast<int64_t>(First >= Prefix ? First - Prefix : First + Packet - Prefix);
    }
    if (S.Kind != TContainerKind::None)
        return S;
    for (const size_t Packet : TsPacketSizes)
        if (LooseSyncBytes(Head, Size, Packet)) {
            S.PacketSize = static_cast<int>(Packet);
            S.BrokenPackets = true;
            break;
        }
    return S;
}

TContainerSniff SniffContainer(const uint8_t *Head, size_t Size)
{
    const TContainerSniff Packets = FindTransportPackets(Head, Size);
    if (Packets.Kind != TContainerKind::None)
        return Packets;
    // A program stream begins with a pack header, after zero bytes at most.
    TContainerSniff S;
    size_t I = 0;
    const size_t Limit = std::min(Size, PackSearch);
    while (I < Limit && Head[I] == 0)
        ++I;
    if (I >= 2 && I + 1 < Size && Head[I] == 1 && Head[I + 1] == 0xBA) {
        S.Kind = TContainerKind::ProgramStream;
        S.Start = static_cast<int64_t>(I - 2);
        return S;
    }
    return Packets;
}

void TContainerMap::AppendRun(int64_t File, int64_t Length)
{
    if (Length <= 0)
        return;
    if (!Runs.empty()) {
        TRun &Last = Runs.back();
        const int64_t Have = Size - Last.Elementary;
        if (Last.Stride == 0) {
            if (Last.File + Have == File) {
                Size += Length;
                return;
            }
            // A second piece as long as the first: the run becomes strided.
            const int64_t Stride = File - Last.File;
            if (Have == Length && Stride > Have && Stride <= UINT32_MAX && Length <= UINT32_MAX) {
                Last.Piece = static_cast<uint32_t>(Length);
                Last.Stride = static_cast<uint32_t>(Stride);
                NextPiece = File + Stride;
                Size += Length;
                return;
            }
        }
    }
    Runs.push_back(TRun{Size, File, 0, 0});
    NextPiece = -1;
    Size += Length;
}

void TContainerMap::CatchBytes(const uint8_t *Bytes, int64_t Length)
{
    // These bytes are elementary bytes [Size, Size + Length).
    const int64_t From = std::max(Size, CatchFrom);
    const int64_t To = std::min(Size + Length, CatchFrom + CatchCount);
    if (From < To)
        std::memcpy(CatchTo + (From - CatchFrom), Bytes + (From - Size), static_cast<size_t>(To - From));
}

TFileView::TFileView(const uint8_t *Data, int64_t Size)
    : FData(Data), FStart(0), FCount(Size), FSize(Size), FWindowSize(static_cast<size_t>(Size))
{}

TFileView::TFileView(int Fd, int64_t Size, size_t WindowSize) : FSize(Size), FFd(Fd), FWindowSize(WindowSize)
{
    FBuffer.reset(new (std::nothrow) uint8_t[WindowSize]);
    if (!FBuffer)
        FWindowSize = 0;
    FData = FBuffer.get();
    FStart = 0;
    FCount = 0;
}

const uint8_t *TFileView::Fill(int64_t Pos, size_t Count)
{
    if (FFd < 0 || Pos < 0 || Count > FWindowSize || Pos + static_cast<int64_t>(Count) > FSize) {
        SetLastSystemError(0);
        return nullptr;
    }
    const size_t Want = static_cast<size_t>(std::min(static_cast<int64_t>(FWindowSize), FSize - Pos));
    size_t Got = 0;
    FCount = 0;
    if (const int Error = ReadAt(FFd, Pos, FBuffer.get(), Want, Got)) {
        SetLastSystemError(Error);
        return nullptr;
    }
    if (Got < Want) {
        SetLastSystemError(0); // shorter than when it was opened
        return nullptr;
    }
    FStart = Pos;
    FCount = static_cast<int64_t>(Got);
    return FBuffer.get();
}

bool ReadElementary(const TContainerMap &Map, TFileView &View, int64_t At, uint8_t *Out, size_t Count)
{
    if (At < 0 || At + static_cast<int64_t>(Count) > Map.Size) {
        SetLastSystemError(0);
        return false;
    }
    // The run holding At: the last that begins at or before it.
    auto It = std::upper_bound(Map.Runs.begin(), Map.Runs.end(), At,
                               [](int64_t V, const TRun &R) { return V < R.Elementary; });
    size_t I = static_cast<size_t>(It - Map.Runs.begin()) - 1;
    const int64_t Chunk = static_cast<int64_t>(std::max<size_t>(View.MaxSpan() / 2, 1));
    while (Count > 0) {
        const TRun &R = Map.Runs[I];
        const int64_t Into = At - R.Elementary;
        const int64_t Take = std::min(Map.RunLength(I) - Into, static_cast<int64_t>(Count));
        if (R.Stride == 0) {
            for (int64_t Done = 0; Done < Take;) {
                const size_t N = static_cast<size_t>(std::min(Take - Done, Chunk));
                const uint8_t *P = View.At(R.File + Into + Done, N);
                if (!P)
                    return false;
                std::memcpy(Out, P, N);
                Out += N;
                Done += static_cast<int64_t>(N);
            }
        } else {
            // Piece by piece, stepping through the file from the first.
            int64_t Piece = R.File + Into / R.Piece * R.Stride;
            int64_t InPiece = Into % R.Piece;
            for (int64_t Left = Take; Left > 0;) {
                const size_t N = static_cast<size_t>(std::min({R.Piece - InPiece, Left, Chunk}));
                const uint8_t *P = View.At(Piece + InPiece, N);
                if (!P)
                    return false;
                std::memcpy(Out, P, N);
                Out += N;
                Left -= static_cast<int64_t>(N);
                InPiece += static_cast<int64_t>(N);
                if (InPiece == R.Piece) {
                    Piece += R.Stride;
                    InPiece = 0;
                }
            }
        }
        At += Take;
        Count -= static_cast<size_t>(Take);
        if (I + 1 < Map.Runs.size() && At >= Map.Runs[I + 1].Elementary)
            ++I;
    }
    return true;
}

int64_t TWalkedSource::ReadSome(int64_t At, uint8_t *Out, size_t Count)
{
    if (At < 0) {
        SetLastSystemError(0);
        return -1;
    }
    int64_t Got = 0;
    const int64_t Want = static_cast<int64_t>(Count);
    if (At < FMap.Size) {
        // Mapped already: read through the map.
        Got = std::min(Want, FMap.Size - At);
        if (!ReadElementary(FMap, FView, At, Out, static_cast<size_t>(Got)))
            return -1;
    }
    if (Got < Want && !FWalk.Ended()) {
        if (At + Got == FMap.Size) {
            // The next bytes to map: taken as the walk meets them.
            FMap.CatchTo = Out + Got;
            FMap.CatchFrom = At + Got;
            FMap.CatchCount = Want - Got;
            FWalk.Go(At + Want);
            FMap.CatchCount = 0;
            Got += std::min(Want - Got, FMap.Size - (At + Got));
        } else {
            // Further on: mapped first, then read through the map.
            FWalk.Go(At + Want);
            const int64_t N = std::min(Want, FMap.Size - At);
            if (N > 0 && !ReadElementary(FMap, FView, At, Out, static_cast<size_t>(N)))
                return -1;
            Got = std::max<int64_t>(N, 0);
        }
    }
    if (Got < Want)
        SetLastSystemError(0); // the end of the video
    return Got;
}

bool TWalkedSource::Read(int64_t At, uint8_t *Out, size_t Count)
{
    return ReadSome(At, Out, Count) == static_cast<int64_t>(Count);
}

std::vector<TChangedRange> ToFileRanges(const TContainerMap &Map, const std::vector<TChangedRange> &Ranges)
{
    std::vector<TChangedRange> Out;
    for (const TChangedRange &R : Ranges) {
        int64_t At = R.Offset;
        size_t Done = 0;
        auto It = std::upper_bound(Map.Runs.begin(), Map.Runs.end(), At,
                                   [](int64_t V, const TRun &Run) { return V < Run.Elementary; });
        if (It == Map.Runs.begin())
            continue; // not in the map: nothing to write
        size_t I = static_cast<size_t>(It - Map.Runs.begin()) - 1;
        while (Done < R.New.size() && I < Map.Runs.size()) {
            const int64_t Into = At - Map.Runs[I].Elementary;
            const int64_t Left = Map.PieceLeft(I, Into);
            const size_t N = static_cast<size_t>(std::min<int64_t>(Left, static_cast<int64_t>(R.New.size() - Done)));
            const int64_t File = Map.FileOffset(I, Into);
            if (!Out.empty() && Out.back().Offset + static_cast<int64_t>(Out.back().New.size()) == File) {
                Out.back().Old += R.Old.substr(Done, N);
                Out.back().New += R.New.substr(Done, N);
            } else {
                Out.push_back(TChangedRange{File, R.Old.substr(Done, N), R.New.substr(Done, N)});
            }
            Done += N;
            At += static_cast<int64_t>(N);
            if (I + 1 < Map.Runs.size() && At >= Map.Runs[I + 1].Elementary)
                ++I;
        }
    }
    return Out;
}

bool PesHeaderReadable(const uint8_t *H)
{
    constexpr int MaxStuffing = 32;
    const int End = 9 + H[8];
    bool Fits = true;
    // A byte of the header that gives a length: one that lies inside it.
    const auto ByteAt = [&](int At) {
        if (At >= End) {
            Fits = false;
            return 0;
        }
        return static_cast<int>(H[At]);
    };
    const uint8_t Flags = H[7];
    int I = 9;
    I += (Flags & 0xC0) == 0xC0 ? 10 : (Flags & 0xC0) == 0x80 ? 5 : 0; // PTS, DTS
    if (Flags & 0x20)
        I += 6; // ESCR
    if (Flags & 0x10)
        I += 3; // ES_rate
    if (Flags & 0x08)
        I += 1; // DSM trick mode
    if (Flags & 0x04)
        I += 1; // additional copy info
    if (Flags & 0x02)
        I += 2; // previous PES CRC
    if (Flags & 0x01) {
        const int Extension = ByteAt(I++);
        if (Extension & 0x80)
            I += 16; // PES private data
        if (Extension & 0x40)
            I += 1 + ByteAt(I); // pack header field
        if (Extension & 0x20)
            I += 2; // program packet sequence counter
        if (Extension & 0x10)
            I += 2; // P-STD buffer
        if (Extension & 0x01)
            I += 1 + (ByteAt(I) & 0x7F); // PES extension field 2
    }
    return Fits && I <= End && End - I <= MaxStuffing;
}

int64_t NextBreak(const TContainerMap &Map, int64_t After)
{
    const auto It = std::upper_bound(Map.Breaks.begin(), Map.Breaks.end(), After);
    return It == Map.Breaks.end() ? -1 : *It;
}

size_t DropNearBreaks(const TContainerMap &Map, std::vector<TChangedRange> &Ranges, int64_t Reach)
{
    if (Map.Breaks.empty())
        return 0;
    const size_t Before = Ranges.size();
    std::erase_if(Ranges, [&](const TChangedRange &R) {
        // The last break at or before the range's end.
        const int64_t End = R.Offset + static_cast<int64_t>(R.New.size());
        auto It = std::upper_bound(Map.Breaks.begin(), Map.Breaks.end(), End - 1);
        if (It == Map.Breaks.begin())
            return false;
        return End - 1 - *(It - 1) < Reach;
    });
    return Before - Ranges.size();
}

TError ReadProgramStream(TFileView &View, const TContainerSniff &Sniff, int VideoIndex, int64_t Limit,
                         TContainerMap &Map, std::unique_ptr<TVideoWalk> &Walk);
TError ReadTransportStream(TFileView &View, const TContainerSniff &Sniff, int VideoIndex, int64_t Limit,
                           TContainerMap &Map, std::unique_ptr<TVideoWalk> &Walk);

TError ReadContainer(TFileView &View, const TContainerSniff &Sniff, int VideoIndex, int64_t Limit, TContainerMap &Map,
                     std::unique_ptr<TVideoWalk> *Walk)
{
    Map = TContainerMap{};
    Map.Kind = Sniff.Kind;
    Map.PacketSize = Sniff.PacketSize;
    std::unique_ptr<TVideoWalk> Mine;
    std::unique_ptr<TVideoWalk> &To = Walk ? *Walk : Mine;
    To.reset();
    TError Error{ContainerUnknown, 0, std::string()};
    switch (Sniff.Kind) {
    case TContainerKind::ProgramStream: Error = ReadProgramStream(View, Sniff, VideoIndex, Limit, Map, To); break;
    case TContainerKind::TransportStream: Error = ReadTransportStream(View, Sniff, VideoIndex, Limit, Map, To); break;
    case TContainerKind::None: break;
    }
    Map.Start = Sniff.Start;
    return Error;
}
