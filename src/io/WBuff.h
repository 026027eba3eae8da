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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/uio.h>

#include "io/Block.h"
#include "io/ChangedRange.h"
#include "io/ResultCodes.h"

class TRBuff;

class TWBuff {
public:
    explicit TWBuff(int32_t BufSize);
    ~TWBuff();
    TWBuff(const TWBuff &) = delete;
    TWBuff &operator=(const TWBuff &) = delete;

    // Creates (or empties) the file: 0 or ErrWriteBufOpen.
    int32_t Open(const std::string &FileName);
    // Writes what is buffered and closes the file: 0 or ErrWriteBufFlush. Pending bits
    // that do not make a whole byte are not written (the pass completes them
    // itself at the end of the source).
    int32_t Close();

    int32_t WriteByte(uint8_t B)
    {
        if (FCompare)
            return CompareByte(B);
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

    // Appends the Count bytes at Bytes, which lie in the current block of
    // Source, as WriteBytes would, but by reference: they are written from
    // the block itself before Source reads another block or closes.
    void WriteBlockSpan(TRBuff &Source, const uint8_t *Bytes, size_t Count)
    {
        // Most often the span goes on where the last one (and the start
        // code after it, as it stands) ended.
        if (Bytes == FSpanEnd && FBitCount == 0) {
            FSpans[FSpanCount - 1].iov_len += Count;
            FSpanEnd += Count;
            return;
        }
        AddBlockSpan(Source, Bytes, Count);
    }

    // Appends Count bytes one by one (start codes, short runs): as Count
    // calls of WriteByte, but bytes equal to those after the last span of
    // the reader's block lengthen it at once.
    void WriteShort(const uint8_t *Bytes, size_t Count)
    {
        if (FSpanEnd != nullptr && FBitCount == 0 && Count <= static_cast<size_t>(FBlockEnd - FSpanEnd)) {
            size_t Same = 0;
            while (Same < Count && FSpanEnd[Same] == Bytes[Same])
                ++Same;
            if (Same == Count) {
                FSpans[FSpanCount - 1].iov_len += Count;
                FSpanEnd += Count;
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
    void ReleaseBlock()
    {
        if (FSpanCount > 0)
            Flush();
        else if (FBackground)
            WaitForWrites();
    }

    // Writes in the background from now on (true), or no more (false: waits
    // for the request in flight). Not in the comparing mode.
    void SetBackground(bool On);
    bool WritesInBackground() const { return FBackground != nullptr; }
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

    // Comparing mode (the scan of an in-place change): nothing is written.
    // Every byte given one by one, also by the bit functions, is compared
    // with the source byte at the same position and the differing runs are
    // recorded in FResult; a span copied from the source (WriteBytes,
    // WriteBlockSpan) only advances the position. Source is the pass's
    // reader; bytes it no longer holds are read from its file.
    void StartCompare(const TRBuff &Source);
    // From now on output offset P is compared with source offset P + Delta
    // (a pass that changes lengths, compared header by header).
    void Realign(int64_t Delta) { FDelta = Delta; }

    int FFile = -1;
    bool FOpen = false;
    std::string FFileName;
    TBlockBytes FData;
    int32_t FBufSize = 0;
    int32_t FCount = 0;
    uint8_t FBitAcc = 0;
    uint8_t FBitCount = 0;
    int32_t FError = 0;        // ErrWriteBufInit when the buffer was not obtained
    bool FFlushFailed = false; // a write to the file has failed since Open

    bool FCompare = false;
    const TRBuff *FSource = nullptr;
    int64_t FPosition = 0;   // bytes produced so far (comparing mode)
    int64_t FDelta = 0;      // source offset minus output offset
    TCompareResult FResult;

    // What is pending besides FData[FOwnedFrom, FCount): FSpans[0, FSpanCount)
    // in file order, spans of the reader's block and runs of FData before
    // FOwnedFrom. FSpanEnd is the end of the last span while it may grow (no
    // byte of the buffer follows it), FBlockEnd the end of its block.
    static constexpr int MaxSpans = 512;
    std::unique_ptr<iovec[]> FSpans;
    int FSpanCount = 0;
    int32_t FOwnedFrom = 0;
    const uint8_t *FSpanEnd = nullptr;
    const uint8_t *FBlockEnd = nullptr;
    TRBuff *FBlockReader = nullptr; // the reader whose block FSpans refer to

private:
    int32_t PutByte(uint8_t B)
    {
        if (FSpanEnd != nullptr) {
            if (FSpanEnd < FBlockEnd && *FSpanEnd == B) {
                ++FSpanEnd;
                ++FSpans[FSpanCount - 1].iov_len;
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
    void AddBlockSpan(TRBuff &Source, const uint8_t *Bytes, size_t Count);
    void DropPending();
    int32_t CompareByte(uint8_t B);

    // The background mode: the thread and the request it is making, and the
    // buffer and span list not in that request.
    struct TBackground;
    std::unique_ptr<TBackground> FBackground;
    TBlockBytes FSpareData;
    std::unique_ptr<iovec[]> FSpareSpans;

    // The start code being written, for the counts by kind.
    uint32_t FLastBytes = 0xFFFFFFFFu;
    int FHeaderKind = -1;
    bool FExtIdNext = false;
    bool FHeaderCounted = false;
};
