// Field-by-field helpers of the header rewriters: a field copied with its
// own width, or a new value written into it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Checked.h"
#include "io/RBuff.h"
#include "io/WBuff.h"

inline void CopyBits(TRBuff &R, TWBuff &W, uint8_t Count) { W.WriteBits(Count, R.ReadBits(Count)); }

// Writes a value that must fit its field of Count bits.
inline void WriteField(TWBuff &W, uint8_t Count, int64_t Value)
{
    if (Value < 0 || Value >= (int64_t{1} << Count))
        throw ERangeError("Range check error: " + std::to_string(Value) + " does not fit " +
                          std::to_string(Count) + " bits");
    W.WriteBits(Count, static_cast<uint32_t>(Value));
}
