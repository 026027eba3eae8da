// Block-buffered writing of one file, in whole bytes or in bit fields of 1 to
// 32 bits (most significant bit first). A partial bit byte is completed with
// zero bits as soon as a whole byte is written after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
        if (FCount >= FBufSize) {
            // A failed flush left the buffer full: the byte is dropped.
            const int32_t R = Flush();
            if (R != 0)
                return R;
        }
        FData[FCount++] = B;
        return FCount >= FBufSize ? Flush() : 0;
    }

    // Appends Count bytes, as Count calls of WriteByte would (the results
    // of single writes are not reported; FFlushFailed tells of a failure).
    void WriteBytes(const uint8_t *Bytes, size_t Count);

    // Appends the low Count (1..32) bits of Value; Value must be below
    // 2^Count.
    void WriteBits(uint8_t Count, uint32_t Value);

    // Writes the buffer to the file in one request: 0 or ErrWriteBufFlush. After a
    // failure nothing more is written (also by Close): the file holds an
    // exact beginning of what was written to the buffer.
    int32_t Flush();

    // Comparing mode (the scan of an in-place change): nothing is written.
    // Every byte given one by one, also by the bit functions, is compared
    // with the source byte at the same position and the differing runs are
    // recorded in FResult; a span copied from the source (WriteBytes) only
    // advances the position. Source is the pass's reader; bytes it no
    // longer holds are read from its file.
    void StartCompare(const TRBuff &Source);
    // From now on output offset P is compared with source offset P + Delta
    // (a pass that changes lengths, compared header by header).
    void Realign(int64_t Delta) { FDelta = Delta; }

    int FFile = -1;
    bool FOpen = false;
    std::string FFileName;
    std::unique_ptr<uint8_t[]> FData;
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

private:
    int32_t FlushBits();
    int32_t CompareByte(uint8_t B);

    // The start code being written, for the counts by kind.
    uint32_t FLastBytes = 0xFFFFFFFFu;
    int FHeaderKind = -1;
    bool FExtIdNext = false;
    bool FHeaderCounted = false;
};
