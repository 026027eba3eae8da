// The journal reader on arbitrary bytes: as they come, and sealed with a
// fitting checksum so that the ranges are read too. What it accepts is
// written back byte for byte and holds only ranges a change can apply; what
// the reader of damaged journals takes from them holds only such ranges too.
#include <cstdint>
#include <string>

#include "inplace/Journal.h"

namespace {

void CheckRanges(const TJournal &J)
{
    int64_t End = 0;
    for (const TChangedRange &R : J.Ranges) {
        if (R.Offset < End || R.New.empty() || R.Old.size() != R.New.size() ||
            static_cast<uint64_t>(R.Offset) + R.New.size() > J.SourceSize)
            __builtin_trap();
        End = R.Offset + static_cast<int64_t>(R.New.size());
    }
}

void Check(const uint8_t *Data, size_t Size)
{
    TJournal Part;
    bool HeadRead = false;
    DecodeJournalPart(Data, Size, Part, HeadRead);
    if (!HeadRead && (!Part.Ranges.empty() || Part.SourceSize != 0))
        __builtin_trap();
    CheckRanges(Part);

    TJournal J;
    const TJournalFault Fault = DecodeJournal(Data, Size, J);
    if (Fault != TJournalFault::None) {
        if (!J.Ranges.empty() || J.SourceSize != 0)
            __builtin_trap(); // a refused journal leaves nothing behind
        return;
    }
    if (EncodeJournal(J) != std::string(reinterpret_cast<const char *>(Data), Size))
        __builtin_trap();
    CheckRanges(J);
    // A whole journal is read the same by the reader of damaged ones.
    if (!HeadRead || Part.Ranges.size() != J.Ranges.size())
        __builtin_trap();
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
