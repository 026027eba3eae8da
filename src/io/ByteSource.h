// A source of bytes that is not one plain file: the reader (TRBuff) takes its
// blocks from it, a block at a time, never a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // The number of bytes, fixed while the source is read.
    virtual int64_t Size() const = 0;
    // Copies Count bytes beginning at At (At + Count <= Size()) into Out.
    // False when they could not be read (the system's last error tells why).
    virtual bool Read(int64_t At, uint8_t *Out, size_t Count) = 0;
};
