// A source of bytes that is not one plain file: the reader (TRBuff) takes its
// blocks from it, a block at a time, never a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // The number of bytes, fixed while the source is read (or a bound, see
    // ReadSome).
    virtual int64_t Size() const = 0;
    // Copies Count bytes beginning at At (At + Count <= Size()) into Out.
    // False when they could not be read (the system's last error tells why;
    // 0: they are past the end).
    virtual bool Read(int64_t At, uint8_t *Out, size_t Count) = 0;
    // The same for up to Count bytes: how many were copied, or -1. A source
    // whose Size() is a bound until it has been read to its end delivers
    // fewer at its end, and Size() is then exact.
    virtual int64_t ReadSome(int64_t At, uint8_t *Out, size_t Count)
    {
        return Read(At, Out, Count) ? static_cast<int64_t>(Count) : -1;
    }
    // Where bytes are missing from the source (a container's lost packets):
    // the first offset after After at which the bytes before it and those
    // from it on did not follow one another, among the bytes delivered so
    // far; -1 when there is none.
    virtual int64_t NextGap(int64_t After) const
    {
        (void)After;
        return -1;
    }
};
