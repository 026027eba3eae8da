// Block-buffered reading of one file, byte by byte or bit by bit (most
// significant bit first), with 64-bit absolute positions. Reading past the
// last byte raises EAbort.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/Block.h"
#include "io/ByteSource.h"
#include "io/EAbort.h"
#include "io/ResultCodes.h"

class TRBuff {
public:
    explicit TRBuff(int32_t BufSize);
    ~TRBuff();
    TRBuff(const TRBuff &) = delete;
    TRBuff &operator=(const TRBuff &) = delete;

    // 0, ErrReadBufOpen (cannot open or size) or ErrReadBufRepos (empty, or the first block read
    // delivered nothing; the file stays open).
    int32_t Open(const std::string &FileName);
    // The same on a source that is not a file (its Name for messages); it
    // must stay alive until Close.
    int32_t Open(TByteSource &Source, const std::string &Name);
    void Close();

    // The byte at offset At, also outside the current block: false when it
    // can't be read (the system's last error tells why; 0: past the end).
    bool ByteAt(int64_t At, uint8_t &B) const;

    uint8_t ReadByte()
    {
        if (FPos < 0)
            throw EAbort();
        const uint8_t B = FData[FPos - FBufStart];
        FBitsLeft = 0;
        Advance();
        return B;
    }

    // The next Count (0..32) bits, most significant first. Raises EAbort,
    // consuming nothing, when the source ends before the last of them.
    uint32_t ReadBits(uint8_t Count);

    // Copies up to Count of the next bytes to deliver into Out without
    // consuming them: from the block, and past its end from the file (the
    // bytes the next blocks would hold). Returns how many: fewer at the end
    // of the source or where the file can't be read (the reading proper
    // then reports it).
    int32_t Peek(uint8_t *Out, int32_t Count) const;

    // Makes Position the next byte to deliver; outside the file: end state.
    void Seek(int64_t Position);

    // The current block, for a writer that refers to its bytes.
    TBlockRef CurrentBlock() { return TBlockRef{FBlockUser, FData.get() + (FBufEnd - FBufStart + 1)}; }

    // Advances past the current byte, refilling the block at its end.
    void Advance()
    {
        if (FPos + 1 <= FBufEnd)
            ++FPos;
        else
            Refill();
    }

    int FFile = -1;               // the open file descriptor, -1 when closed
    TByteSource *FByteSource = nullptr; // the source when it is not a file
    bool FOpen = false;
    std::string FFileName;
    int32_t FBufSize = 0;
    int32_t FBytesRead = 0;
    int64_t FFileSize = 0;
    int64_t FPos = -1;            // next byte to deliver; -1 in the end state
    int64_t FBufStart = -1;
    int64_t FBufEnd = -1;
    uint8_t FBitByte = 0;
    uint8_t FBitsLeft = 8;
    TBlockBytes FData;
    int32_t FError = 0;           // ErrReadBufInit when the buffer was not obtained
    bool FReadFailed = false;     // a block read has failed since Open (the end state
                                  // it led to is not the end of the file)
    TBlockUser *FBlockUser = nullptr; // a writer that refers to bytes of the block: it
                                      // writes them out before the block is read over or freed
    TBlockBytes FSpareData;       // the second block, for a writer that writes in the
                                  // background (it may still write the first)

private:
    void ReleaseBlock();
    void Refill();
    void EndState();
    void LoadBitRegister();
    // Reads the block that begins at At (the file's current position): up to
    // FBufSize bytes, never beyond the size taken at Open. 0 and FReadFailed
    // when the file does not deliver all of them.
    int32_t ReadBlock(int64_t At);
};
