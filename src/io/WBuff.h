// Block-buffered writing of one file, in whole bytes or in bit fields of 1 to
// 32 bits (most significant bit first). A partial bit byte is completed with
// zero bits as soon as a whole byte is written after it.
//
// Spans of a reader's current block are not copied into the buffer: the
// writer refers to them and writes them, in order with its own bytes, in one
// gathered request when the reader is about to reuse the block, when the
// buffer is full or at Close. A byte written one by one that equals the
// block's byte after such a span lengthens the span (the output is the same).
//
// In the background mode (the pass's destination) those requests are made
// by a second thread while this one goes on: a flush hands over what is
// pending and returns; the writer fills its second buffer meanwhile, and the
// reader reads its next block into its second block. The outcome of a
// request is known at the next flush, at WaitForWrites and at Close.
//
// Instead of a file the bytes can go to a sink (OpenSink), which is handed
// them in order at every flush, the writer's own bytes and the spans of a
// reader's block told apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io/Block.h"
#include "io/Platform.h"
#include "io/ResultCodes.h"

// Where a writer's bytes go instead of a file.
class TWriteSink {
public:
    virtual ~TWriteSink() = default;
    // Takes Count pieces in order. Spans of a reader's block (bytes copied as
    // they stand) are the pieces whose Data lies outside [Own, OwnEnd), the
    // writer's buffer. 0, or a result code: the writer then fails as for a
    // failed write of a file, and nothing more is handed over.
    virtual int32_t Take(const TWritePiece *Pieces, int Count, const uint8_t *Own, const uint8_t *OwnEnd) = 0;
};

class TWBuff final : public TBlockUser {
public:
    explicit TWBuff(int32_t BufSize);
    ~TWBuff();
    TWBuff(const TWBuff &) = delete;
    TWBuff &operator=(const TWBuff &) = delete;

    // Creates (or empties) the file: 0 or ErrWriteBufOpen.
    int32_t Open(const std::string &FileName);
    // Writes into Sink instead of a file, from now on until Close. A span of
    // a reader's block is never lengthened by bytes written one by one, so
    // that the sink sees every such byte as the writer's own.
    void OpenSink(TWriteSink &Sink);
    // Writes what is buffered and closes the file: 0 or ErrWriteBufFlush. Pending bits
    // that do not make a whole byte are not written (the pass completes them
    // itself at the end of the source).
    int32_t Close();

    int32_t WriteByte(uint8_t B)
    {
        if (FBitCount > 0) {
            const int32_t R = FlushBits();
            if (R != 0)
                return R;
        }
        return PutByte(B);
    }

    // Appends Count bytes, as Count calls of WriteByte would (the results
    // of single writes are not reported; FFlushFailed tells of a failure).
    void WriteBytes(const uint8_t *Bytes, size_t Count);

    // Appends the Count bytes at Bytes, which lie in the reader's current
    // Block, as WriteBytes would, but by reference: they are written from
    // the block itself before the reader reads another block or closes.
    void WriteBlockSpan(TBlockRef Block, const uint8_t *Bytes, size_t Count)
    {
        // Most often the span goes on where the last one (and the start
        // code after it, as it stands) ended.
        if (Bytes == FSpanEnd && FBitCount == 0) {
            FSpans[FSpanCount - 1].Size += Count;
            FSpanEnd += Count;
            FGiven += static_cast<int64_t>(Count);
            return;
        }
        AddBlockSpan(Block, Bytes, Count);
    }

    // Appends Count bytes one by one (short runs): as Count
    // calls of WriteByte, but bytes equal to those after the last span of
    // the reader's block lengthen it at once.
    void WriteShort(const uint8_t *Bytes, size_t Count)
    {
        if (FSpanEnd != nullptr && FBitCount == 0 && Count <= static_cast<size_t>(FBlockEnd - FSpanEnd)) {
            size_t Same = 0;
            while (Same < Count && FSpanEnd[Same] == Bytes[Same])
                ++Same;
            if (Same == Count) {
                FSpans[FSpanCount - 1].Size += Count;
                FSpanEnd += Count;
                FGiven += static_cast<int64_t>(Count);
                return;
            }
        }
        for (size_t I = 0; I < Count; ++I)
            WriteByte(Bytes[I]);
    }

    // Writes out everything that refers to the reader's block (called by the
    // reader before it reads its next block). In the background mode the
    // request for this block may still be running when it returns (the
    // reader reads into its other block), but none for an earlier block.
    void ReleaseBlock() override
    {
        // A sink compares the writer's own bytes with the block's too.
        if (FSpanCount > 0 || (FSink != nullptr && FCount > 0))
            Flush();
        else if (FBackground)
            WaitForWrites();
    }
    bool WritesInBackground() const override { return FBackground != nullptr; }
    void WaitForBlock() override { WaitForWrites(); }
    void LeaveBlock() override;

    // Writes in the background from now on (true), or no more (false: waits
    // for the request in flight). Not into a sink.
    void SetBackground(bool On);
    // Waits for the request in flight: 0 or ErrWriteBufFlush (then
    // FFlushFailed is set and the system's last error tells why).
    int32_t WaitForWrites();

    // Appends the low Count (1..32) bits of Value; Value must be below
    // 2^Count.
    void WriteBits(uint8_t Count, uint32_t Value);

    // Writes the buffer (and the spans referred to) to the file: 0 or
    // ErrWriteBufFlush. After a failure nothing more is written (also by
    // Close): the file holds an exact beginning of what was written to the
    // writer. In the background mode it hands them over, and the result is
    // that of the request before.
    int32_t Flush();

    // The bytes written to the writer since it was opened (whole bytes:
    // pending bits not counted), also those not yet flushed.
    int64_t Given() const { return FGiven; }

    int FFile = -1;
    TWriteSink *FSink = nullptr;
    bool FOpen = false;
    std::string FFileName;
    TBlockBytes FData;
    int32_t FBufSize = 0;
    int32_t FCount = 0;
    uint8_t FBitAcc = 0;
    uint8_t FBitCount = 0;
    int32_t FError = 0;        // ErrWriteBufInit when the buffer was not obtained
    bool FFlushFailed = false; // a write to the file has failed since Open
    int64_t FGiven = 0;

    // What is pending besides FData[FOwnedFrom, FCount): FSpans[0, FSpanCount)
    // in file order, spans of the reader's block and runs of FData before
    // FOwnedFrom. FSpanEnd is the end of the last span while it may grow (no
    // byte of the buffer follows it), FBlockEnd the end of its block.
    static constexpr int MaxSpans = 512;
    std::unique_ptr<TWritePiece[]> FSpans;
    int FSpanCount = 0;
    int32_t FOwnedFrom = 0;
    const uint8_t *FSpanEnd = nullptr;
    const uint8_t *FBlockEnd = nullptr;
    TBlockUser **FBlockReader = nullptr; // the slot of the reader whose block FSpans refer to

private:
    int32_t PutByte(uint8_t B)
    {
        ++FGiven;
        if (FSpanEnd != nullptr) {
            if (FSpanEnd < FBlockEnd && *FSpanEnd == B) {
                ++FSpanEnd;
                ++FSpans[FSpanCount - 1].Size;
                return 0;
            }
            FSpanEnd = nullptr;
        }
        if (FCount >= FBufSize) {
            // A failed flush left the buffer full: the byte is dropped.
            const int32_t R = Flush();
            if (R != 0)
                return R;
        }
        FData[FCount++] = B;
        return FCount >= FBufSize ? Flush() : 0;
    }
    int32_t FlushBits();
    // Adds the buffer's bytes written since the last span, FData[FOwnedFrom,
    // FCount), to the pending spans.
    void PendOwnedBytes();
    int32_t FlushSpans();
    int32_t FlushInBackground();
    int32_t FlushToSink();
    void AddBlockSpan(TBlockRef Block, const uint8_t *Bytes, size_t Count);
    void DropPending();
    // An opened writer's state: empty, nothing given, no failure.
    void Begin();

    // The background mode: the thread and the request it is making, and the
    // buffer and span list not in that request.
    struct TBackground;
    std::unique_ptr<TBackground> FBackground;
    TBlockBytes FSpareData;
    std::unique_ptr<TWritePiece[]> FSpareSpans;
};
