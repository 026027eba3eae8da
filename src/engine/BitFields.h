// Field-by-field helpers of the header rewriters: a field copied with its
// own width, or a new value written into it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Checked.h"
#include "io/RBuff.h"
#include "io/WBuff.h"

// The bits of a field up to the reader's next byte boundary, at most Count.
inline uint8_t NextPiece(const TRBuff &R, uint8_t Count)
{
    const uint8_t Piece = R.FBitsLeft > 0 ? R.FBitsLeft : 8;
    return Piece < Count ? Piece : Count;
}

// Reads a field of Count bits and writes New in its place. Both go piece by
// piece, up to the reader's byte boundaries, so that where the source ends
// inside the field, the destination holds as many of its bits as the source
// did. Returns the source's value.
inline uint32_t ReplaceBits(TRBuff &R, TWBuff &W, uint8_t Count, uint32_t New)
{
    uint32_t Old = 0;
    while (Count > 0) {
        const uint8_t Piece = NextPiece(R, Count);
        Old = (Old << Piece) | R.ReadBits(Piece);
        Count = static_cast<uint8_t>(Count - Piece);
        W.WriteBits(Piece, (New >> Count) & ((1u << Piece) - 1u));
    }
    return Old;
}

// Copies a field of Count bits, piece by piece as ReplaceBits does; returns
// its value.
inline uint32_t CopyBits(TRBuff &R, TWBuff &W, uint8_t Count)
{
    uint32_t Value = 0;
    while (Count > 0) {
        const uint8_t Piece = NextPiece(R, Count);
        const uint32_t Bits = R.ReadBits(Piece);
        Value = (Value << Piece) | Bits;
        W.WriteBits(Piece, Bits);
        Count = static_cast<uint8_t>(Count - Piece);
    }
    return Value;
}

// A value for a field of Count bits: raises ERangeError naming the field
// when it does not fit.
inline uint32_t CheckFits(int64_t Value, uint8_t Count, const char *Name)
{
    if (Value < 0 || Value >= (int64_t{1} << Count))
        throw ERangeError("Range check error: " + std::to_string(Value) + " does not fit " + Name + " (" +
                          std::to_string(Count) + " bits)");
    return static_cast<uint32_t>(Value);
}

// Replaces the field Name of Count bits with a value that must fit it;
// returns the source's value.
inline uint32_t ReplaceField(TRBuff &R, TWBuff &W, uint8_t Count, int64_t Value, const char *Name)
{
    return ReplaceBits(R, W, Count, CheckFits(Value, Count, Name));
}
