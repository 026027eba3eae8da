// The start-code scanner: finding the next prefix 00 00 01 in the source,
// copying or dropping the bytes before it in bulk, and the writer's side of
// start codes.
#include "engine/Engine.h"
#include "engine/PrefixSearchKernels.h"

namespace {

using PrefixSearchKernels::RunSearch;

inline bool IsPrefix(const uint8_t *W) { return W[0] == 0 && W[1] == 0 && W[2] == 1; }

// Whether the start code whose prefix ends at J is a slice's that the
// pass copies as it stands without looking (user data are added before
// the first slice of a picture). The start code and the three bytes after
// it must lie in the block, as the copy after a start code takes them from
// there.
inline bool IsCopiedSlice(const uint8_t *Data, int64_t J, int64_t Last, bool FirstSliceStops)
{
    if (J + 5 > Last)
        return false;
    const uint8_t Code = Data[J + 1];
    return Code >= FirstSliceStartCode + (FirstSliceStops ? 1 : 0) && Code <= LastSliceStartCode;
}

} // namespace

// The window slides over the source one byte at a time; bytes that leave it
// are copied (or dropped). Where the three window bytes are the last three
// bytes taken from the current read block, the rest of the block is searched
// for the next prefix in one go and the bytes before it are moved in bulk;
// near block boundaries the window slides byte by byte. Either way the
// reader, the writer and FWindow end in the same state, also when the source
// ends in the middle.
template <bool Copy>
static void ScanToStartCode(TRBuff &R, TWBuff *W, uint8_t *Window, TEngine *Slices = nullptr)
{
    for (;;) {
        if (IsPrefix(Window))
            return;
        const int64_t Base = R.FPos - R.FBufStart; // next unread byte
        if (R.FPos >= 0 && Base >= 3) {
            const uint8_t *Data = R.FData.get();
            const int64_t Last = R.FBufEnd - R.FBufStart;
            const int64_t J = Slices ? Slices->NextPrefixNotACopiedSlice(Data, Base, Last, R.FBufStart)
                                     : FindPrefixEnd(ActivePrefixSearch(), Data, Base, Last);
            const int64_t Stop = J >= 0 ? J : Last; // last byte taken into the window
            if (Copy)
                W->WriteBlockSpan(R.CurrentBlock(), Data + Base - 3, static_cast<size_t>(Stop - 2 - (Base - 3)));
            Window[0] = Data[Stop - 2];
            Window[1] = Data[Stop - 1];
            Window[2] = Data[Stop];
            R.FPos = R.FBufStart + Stop;
            R.FBitsLeft = 0;
            R.Advance();
            continue;
        }
        if (Copy)
            W->WriteByte(Window[0]);
        Window[0] = Window[1];
        Window[1] = Window[2];
        Window[2] = R.ReadByte();
    }
}

TEngine *TEngine::SliceRuns(bool TakeSliceRuns)
{
    if (!TakeSliceRuns)
        return nullptr;
    const TWBuff &W = *FWriter;
    if (!FCompare)
        return this;
    // A comparing pass looks at its alignment at every start code; copying
    // keeps it, so runs of slices are taken only where the bytes before the
    // window are aligned now, as they then are at every slice of the run.
    const TRBuff &R = *FReader;
    return R.FPos >= 3 && W.FBitCount == 0 && R.FPos - 3 == W.Given() + FCompare->FDelta ? this : nullptr;
}

void TEngine::CopyToStartCode(bool TakeSliceRuns)
{
    TRBuff &R = *FReader;
    if (R.FPos >= 0 && R.FBufEnd - R.FPos >= 3) {
        // The window's bytes and the one after them are in the block.
        const uint8_t *At = R.FData.get() + (R.FPos - R.FBufStart);
        FWindow[0] = At[0];
        FWindow[1] = At[1];
        FWindow[2] = At[2];
        R.FPos += 3;
        R.FBitsLeft = 0;
        // As below: a source that ends in the scan leaves two window bytes.
        FWindowCount = 2;
        ScanToStartCode<true>(R, FWriter.get(), FWindow, SliceRuns(TakeSliceRuns));
        FWindowCount = 3;
        return;
    }
    FWindowCount = 0;
    FWindow[0] = R.ReadByte();
    FWindowCount = 1;
    FWindow[1] = R.ReadByte();
    FWindowCount = 2;
    FWindow[2] = R.ReadByte();
    ScanToStartCode<true>(R, FWriter.get(), FWindow, SliceRuns(TakeSliceRuns));
    FWindowCount = 3;
}

int64_t TEngine::NextPrefixNotACopiedSlice(const uint8_t *Data, int64_t From, int64_t Last, int64_t BlockStart)
{
    if (FWriter->FFlushFailed)
        return FindPrefixEnd(ActivePrefixSearch(), Data, From, Last);
    const bool FirstSliceStops = FSet->UserData == TChangeMode::Add; // user data go in before it
    // Events at every slice for a host that needs them, and once a pause or
    // stop is asked for (the pass takes it at the next start code); else
    // once where the block ends.
    const bool EventsAtSlices = (FState & (StatePause | StateStop)) || FHost.EventsAtEverySlice();
    int64_t Taken = -1;
    const auto Hits = [&](int64_t Base, uint64_t Mask) -> int64_t {
        for (; Mask != 0; Mask &= Mask - 1) {
            const int64_t J = Base + __builtin_ctzll(Mask);
            if (!IsCopiedSlice(Data, J, Last, FirstSliceStops))
                return J;
            Taken = J;
            if (!EventsAtSlices)
                continue;
            // What the pass does at this start code: the reader and the
            // progress at its value byte, the events, then the start code
            // copied as it stands.
            FReader->FPos = FBytesDone = BlockStart + J + 1;
            FHost.ProcessEvents();
            if (FState & (StatePause | StateStop)) {
                FEventsDone = true; // the pass takes the pause or stop here
                return J;
            }
        }
        return -1;
    };
    const int64_t J = RunSearch(ActivePrefixSearch(), Data, From, Last, Hits);
    if (J < 0 && Taken >= 0 && !EventsAtSlices) {
        FReader->FPos = FBytesDone = BlockStart + Taken + 1;
        FHost.ProcessEvents();
    }
    return J;
}

void TEngine::SkipToStartCode()
{
    TRBuff &R = *FReader;
    FWindow[0] = R.ReadByte();
    FWindow[1] = R.ReadByte();
    FWindow[2] = R.ReadByte();
    ScanToStartCode<false>(R, nullptr, FWindow);
}

void TEngine::DropToStartCode()
{
    FWindowCount = 0;
    SkipToStartCode();
    FWindowCount = 3;
}

void TEngine::CompleteBits()
{
    TWBuff &W = *FWriter;
    if (W.FBitCount == 0)
        return;
    const uint8_t Free = static_cast<uint8_t>(8 - W.FBitCount);
    // Rewriters read and write the same number of bits modulo 8, so when the
    // source ended inside a header the rest of the byte is still in the
    // reader's bit register: it is written as it stands. Otherwise the byte
    // was left by a byte read (padding) and is completed with zero bits.
    uint32_t Bits = 0;
    if (FReader && FReader->FBitsLeft == Free)
        Bits = FReader->FBitByte & ((1u << Free) - 1u);
    W.WriteBits(Free, Bits);
}

void TEngine::WriteStartCode(uint8_t Value)
{
    const uint8_t Code[4] = {0x00, 0x00, 0x01, Value};
    FWriter->WriteShort(Code, 4);
}
