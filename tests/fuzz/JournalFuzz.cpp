// The journal reader on arbitrary bytes: as they come, and sealed with a
// fitting checksum so that the ranges are read too. What it accepts is
// written back byte for byte and holds only ranges a change can apply.
#include <cstdint>
#include <string>

#include "inplace/Journal.h"

namespace {

void Check(const uint8_t *Data, size_t Size)
{
    TJournal J;
    const TJournalFault Fault = DecodeJournal(Data, Size, J);
    if (Fault != TJournalFault::None) {
        if (!J.Ranges.empty() || J.SourceSize != 0)
            __builtin_trap(); // a refused journal leaves nothing behind
        return;
    }
    if (EncodeJournal(J) != std::string(reinterpret_cast<const char *>(Data), Size))
        __builtin_trap();
    int64_t End = 0;
    for (const TChangedRange &R : J.Ranges) {
        if (R.Offset < End || R.New.empty() || R.Old.size() != R.New.size() ||
            static_cast<uint64_t>(R.Offset) + R.New.size() > J.SourceSize)
            __builtin_trap();
        End = R.Offset + static_cast<int64_t>(R.New.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    Check(Data, Size);
    std::string Sealed(reinterpret_cast<const char *>(Data), Size);
    const uint32_t Crc = Crc32(Data, Size);
    for (int I = 0; I < 4; ++I)
        Sealed.push_back(static_cast<char>((Crc >> (8 * I)) & 0xFF));
    Check(reinterpret_cast<const uint8_t *>(Sealed.data()), Sealed.size());
    return 0;
}
