// Program streams and transport streams: where the bytes of one video
// stream lie in the file. A reader walks the container's packs or packets
// and presents the chosen video stream's elementary bytes as one sequence,
// with a map from every elementary byte back to its offset in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/ByteSource.h"
#include "io/ChangedRange.h"
#include "io/Error.h"

enum class TContainerKind : uint8_t {
    None,            // not a container this reader knows
    ProgramStream,   // MPEG-1 or MPEG-2 system packs (00 00 01 BA)
    TransportStream, // 188-byte packets, or 192 with a 4-byte prefix (M2TS)
};

// What a first look at the file's beginning finds.
struct TContainerSniff {
    TContainerKind Kind = TContainerKind::None;
    int PacketSize = 0; // transport streams: 188 or 192
    int64_t Start = 0;  // offset of the first whole packet (or pack): the bytes before it are none of the container's
    // Sync bytes stand at a packet spacing (PacketSize) in many places, but
    // nowhere do packets follow one another long enough to be walked (Kind
    // stays None): the file is multiplexed all the same, and no elementary
    // stream.
    bool BrokenPackets = false;
};

// How much of the file's beginning the sniff looks at.
constexpr size_t SniffSize = 65536;

// Head: the file's first bytes (SniffSize, or the whole file when it is
// shorter). Transport streams are found from any offset in it; program
// streams where the file begins with a pack header (after zero bytes).
TContainerSniff SniffContainer(const uint8_t *Head, size_t Size);

// The transport-stream part of the sniff (the source analysis takes it for
// its own): the first run of sync bytes at the spacing of 188- or 192-byte
// packets, from any offset, with the packets before it that have their sync
// byte (one damaged sync byte between two is passed over: the walk resumes
// after it).
TContainerSniff FindTransportPackets(const uint8_t *Head, size_t Size);

// A video stream of the container.
struct TVideoStream {
    uint16_t Id = 0;        // program streams: the stream id (0xE0..0xEF); transport streams: the PID
    uint8_t StreamType = 0; // transport streams: 0x01 (MPEG-1 video) or 0x02 (MPEG-2 video)
    uint16_t Program = 0;   // transport streams: the program number
};

// Elementary bytes [Elementary, next run's Elementary) lie at File on: in
// one piece (Stride 0), or in pieces of Piece bytes Stride bytes apart (the
// payloads of packets one after the other).
struct TRun {
    int64_t Elementary = 0;
    int64_t File = 0;
    uint32_t Piece = 0;
    uint32_t Stride = 0;
};

struct TContainerMap {
    TContainerKind Kind = TContainerKind::None;
    int PacketSize = 0; // transport streams: 188 or 192; program streams: the first pack's size (0: one pack)
    bool Mpeg1 = false; // a program stream of MPEG-1 system packs
    int64_t Start = 0;  // offset of the first packet or pack: the bytes before it are none of the container's
    std::vector<TVideoStream> Videos;
    int Chosen = -1; // index into Videos
    std::vector<TRun> Runs;
    int64_t Size = 0;      // elementary bytes in all
    bool Complete = false; // the whole file was read (not stopped at a limit)
    // Damage met on the way: offsets into the elementary bytes where bytes of
    // the video are missing (lost or scrambled packets, PES headers that
    // can't be read, unreadable stretches), one for each place where the
    // video goes on after missing bytes.
    std::vector<int64_t> Breaks;
    bool LostBefore = false;      // bytes were missing before the first byte of the video
    bool LostAfter = false;       // and after its last byte
    int64_t LostPackets = 0;      // transport streams: video packets missing by their continuity counters
    int64_t ScrambledPackets = 0; // transport streams: video packets whose payload is scrambled
    int64_t SkippedBytes = 0;     // bytes passed over to find the next packet or pack
    bool Truncated = false;       // the file ends inside a packet or pack

    // Places where video bytes are missing: the breaks, and before the
    // first or after the last byte.
    size_t Gaps() const { return Breaks.size() + (LostBefore ? 1 : 0) + (LostAfter ? 1 : 0); }
    // Bytes are missing before the next bytes taken.
    void NoteLoss()
    {
        if (Size > 0)
            Breaks.push_back(Size);
        else
            LostBefore = true;
    }

    int64_t RunLength(size_t I) const
    {
        return (I + 1 < Runs.size() ? Runs[I + 1].Elementary : Size) - Runs[I].Elementary;
    }
    // The file offset of elementary byte Into of run I, and how many bytes
    // from there on lie in one piece.
    int64_t FileOffset(size_t I, int64_t Into) const
    {
        const TRun &R = Runs[I];
        return R.Stride == 0 ? R.File + Into : R.File + Into / R.Piece * R.Stride + Into % R.Piece;
    }
    int64_t PieceLeft(size_t I, int64_t Into) const
    {
        const TRun &R = Runs[I];
        return R.Stride == 0 ? RunLength(I) - Into : R.Piece - Into % R.Piece;
    }
    // Appends Length bytes at File to the elementary bytes.
    void Append(int64_t File, int64_t Length)
    {
        // Most often the next piece of a strided run (the next packet's payload).
        if (File == NextPiece && !Runs.empty() && Runs.back().Stride != 0 && Length == Runs.back().Piece) {
            NextPiece += Runs.back().Stride;
            Size += Length;
            return;
        }
        AppendRun(File, Length);
    }
    // Appends the Length bytes at Bytes, which lie at File, as Append does,
    // and copies those of them that fall into the catch (below).
    void Take(int64_t File, const uint8_t *Bytes, int64_t Length)
    {
        if (CatchCount > 0)
            CatchBytes(Bytes, Length);
        Append(File, Length);
    }

    // Elementary bytes [CatchFrom, CatchFrom + CatchCount) are copied to
    // CatchTo as the walk takes them (the engine's next block, read as the
    // walk goes on).
    uint8_t *CatchTo = nullptr;
    int64_t CatchFrom = 0;
    int64_t CatchCount = 0;

private:
    void AppendRun(int64_t File, int64_t Length);
    void CatchBytes(const uint8_t *Bytes, int64_t Length);
    int64_t NextPiece = -1; // where the last run's next piece would begin, when it is strided
};

// Reads a file, or a stretch of memory, a window at a time.
class TFileView {
public:
    TFileView(const uint8_t *Data, int64_t Size);
    // Fd stays the caller's; Size: the file's size when it was opened.
    TFileView(int Fd, int64_t Size, size_t WindowSize = 4u << 20);
    TFileView(const TFileView &) = delete;
    TFileView &operator=(const TFileView &) = delete;

    int64_t Size() const { return FSize; }
    // Count bytes at Pos (Pos + Count <= Size, Count <= MaxSpan()), valid
    // until the next call; nullptr when the file can't deliver them.
    const uint8_t *At(int64_t Pos, size_t Count)
    {
        if (Pos >= FStart && Pos + static_cast<int64_t>(Count) <= FStart + FCount)
            return FData + (Pos - FStart);
        return Fill(Pos, Count);
    }
    size_t MaxSpan() const { return FWindowSize; }

private:
    const uint8_t *Fill(int64_t Pos, size_t Count);

    const uint8_t *FData = nullptr;
    int64_t FStart = 0;
    int64_t FCount = 0;
    int64_t FSize = 0;
    int FFd = -1;
    size_t FWindowSize = 0;
    std::unique_ptr<uint8_t[]> FBuffer;
};

// The walk that maps the chosen video stream: it stops where the map holds
// enough bytes and goes on from there when asked.
class TVideoWalk {
public:
    virtual ~TVideoWalk() = default;
    // Maps on until the map holds at least Limit elementary bytes (-1: to
    // the end of the file).
    virtual void Go(int64_t Limit) = 0;
    // The end of the file was reached (or a part of it could not be read).
    bool Ended() const { return FEnded; }

protected:
    bool FEnded = false;
};

// How far into the file the walks look for what names the video streams:
// a program stream's video packets, a transport stream's tables.
constexpr int64_t ProgramStreamListBytes = int64_t{8} << 20;
constexpr int64_t TransportTableBytes = int64_t{16} << 20;

// Why the video of a container can't be read (TError::Code; the numbers
// they need are in the map).
constexpr int32_t ContainerUnknown = -440;     // not a program stream or transport stream
constexpr int32_t ContainerNoVideoIds = -441;  // no video stream (stream ids 0xE0..0xEF) in a program
                                               // stream's first ProgramStreamListBytes
constexpr int32_t ContainerNoPat = -442;       // no program association table (PID 0) in a transport stream's
                                               // first TransportTableBytes
constexpr int32_t ContainerNoVideoType = -443; // no MPEG-1 or MPEG-2 video stream (stream type 0x01 or 0x02)
                                               // in its program map tables
constexpr int32_t ContainerNotThere = -444;    // the video stream asked for is not one of Map.Videos
constexpr int32_t ContainerEmpty = -445;       // the chosen video stream (Map.Videos[Map.Chosen]) holds no bytes
constexpr int32_t ContainerScrambled = -446;   // its bytes are all in scrambled packets

// Walks the container the sniff found and maps video stream VideoIndex
// (0 = the first). Limit: stop once that many elementary bytes are mapped
// (-1: read the whole file). Returns no error, or why the video can't be
// read (Map then holds what was found, its Videos among it). With Walk, it
// receives the walk (on View and Map) to go on with later.
TError ReadContainer(TFileView &View, const TContainerSniff &Sniff, int VideoIndex, int64_t Limit, TContainerMap &Map,
                     std::unique_ptr<TVideoWalk> *Walk = nullptr);

// Copies the elementary bytes [At, At + Count) into Out.
bool ReadElementary(const TContainerMap &Map, TFileView &View, int64_t At, uint8_t *Out, size_t Count);

// The file offsets of changed elementary ranges: a range across packets
// becomes one per piece, in ascending file offsets.
std::vector<TChangedRange> ToFileRanges(const TContainerMap &Map, const std::vector<TChangedRange> &Ranges);

// The first break of the map after elementary offset After, or -1.
int64_t NextBreak(const TContainerMap &Map, int64_t After);

// Takes out the ranges that begin within Reach elementary bytes after a
// break: a header there may be made of bytes from both sides of the missing
// packets. Returns how many were taken out.
size_t DropNearBreaks(const TContainerMap &Map, std::vector<TChangedRange> &Ranges, int64_t Reach);

// Whether the MPEG-2 PES header at H (its 9 fixed bytes and the
// header_data_length H[8] bytes after them) can be read: its optional
// fields, as its flags name them, fit into header_data_length, and at most
// 32 stuffing bytes follow them (the most the systems layer allows). Any
// other is damage: where its payload begins is not known.
bool PesHeaderReadable(const uint8_t *H);

// CRC-32 of the MPEG-2 systems layer (table sections): 0 over a section
// with its own CRC at the end.
uint32_t Crc32Mpeg(const uint8_t *P, size_t N);

// A container's video as the bytes of a source (for the engine's reader).
class TElementarySource : public TByteSource {
public:
    TElementarySource(const TContainerMap &Map, TFileView &View) : FMap(Map), FView(View) {}
    int64_t Size() const override { return FMap.Size; }
    bool Read(int64_t At, uint8_t *Out, size_t Count) override { return ReadElementary(FMap, FView, At, Out, Count); }
    int64_t NextGap(int64_t After) const override { return NextBreak(FMap, After); }

private:
    const TContainerMap &FMap;
    TFileView &FView;
};

// A container's video read while its walk goes on: the bytes after what is
// mapped are copied as the walk meets them, so the container is read once.
// Until the walk ends its size is Bound (no fewer bytes than the video has:
// the file's size); a read at the end delivers fewer bytes and the size is
// then the video's. Bytes already mapped are read through View.
class TWalkedSource : public TByteSource {
public:
    TWalkedSource(TContainerMap &Map, TVideoWalk &Walk, TFileView &View, int64_t Bound)
        : FMap(Map), FWalk(Walk), FView(View), FBound(Bound)
    {}
    int64_t Size() const override { return FWalk.Ended() ? FMap.Size : FBound; }
    bool Read(int64_t At, uint8_t *Out, size_t Count) override;
    int64_t ReadSome(int64_t At, uint8_t *Out, size_t Count) override;
    int64_t NextGap(int64_t After) const override { return NextBreak(FMap, After); }

private:
    TContainerMap &FMap;
    TVideoWalk &FWalk;
    TFileView &FView;
    int64_t FBound;
};
