// The start-code scanner: finding the next prefix 00 00 01 in the source,
// copying or dropping the bytes before it in bulk, and the writer's side of
// start codes.
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/Quodlify.h"
#include "engine/StartCodeSearch.h"

namespace {

inline bool IsPrefix(const uint8_t *W) { return W[0] == 0 && W[1] == 0 && W[2] == 1; }

// Every search hands the prefix ends it finds to Hits as a mask:
// Hits(Base, Mask) is given the ends Base + i for every bit i of Mask (in
// ascending order, never empty) and answers the end the search returns, or
// -1 to search on after the mask's stretch. TFirstHit takes the first.
struct TFirstHit {
    int64_t operator()(int64_t Base, uint64_t Mask) const { return Base + __builtin_ctzll(Mask); }
};

template <class THits> int64_t SearchBytes(const uint8_t *Data, int64_t From, int64_t Last, THits &Hits)
{
    for (; From <= Last; ++From)
        if (Data[From] == 1 && Data[From - 1] == 0 && Data[From - 2] == 0) {
            const int64_t J = Hits(From, 1);
            if (J >= 0)
                return J;
        }
    return -1;
}

// Every vector search takes candidate positions K+2 .. K+W+1 of a stretch
// at K = From - 2: a position P is the end of a prefix when bytes P-2 and
// P-1 are 00 (their OR is zero) and byte P is 01. The rare stretch with a
// zero pair is looked at further; the rest of the block goes byte by byte.

#if defined(__SSE2__)
template <class THits> int64_t SearchSse2(const uint8_t *Data, int64_t From, int64_t Last, THits &Hits)
{
    const __m128i Zero = _mm_setzero_si128();
    const __m128i One = _mm_set1_epi8(1);
    int64_t K = From - 2;
    for (; K + 33 <= Last; K += 32) {
        const auto At = [&](int64_t I) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + K + I)); };
        const __m128i Pair0 = _mm_cmpeq_epi8(_mm_or_si128(At(0), At(1)), Zero);
        const __m128i Pair1 = _mm_cmpeq_epi8(_mm_or_si128(At(16), At(17)), Zero);
        if (_mm_movemask_epi8(_mm_or_si128(Pair0, Pair1)) == 0)
            continue;
        const unsigned Hit0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(Pair0, _mm_cmpeq_epi8(At(2), One))));
        const unsigned Hit1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(Pair1, _mm_cmpeq_epi8(At(18), One))));
        const unsigned Hit = Hit0 | Hit1 << 16;
        if (Hit != 0) {
            const int64_t J = Hits(K + 2, Hit);
            if (J >= 0)
                return J;
        }
    }
    return SearchBytes(Data, K + 2, Last, Hits);
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t *P)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(P));
}

template <class THits>
__attribute__((target("avx2"))) int64_t SearchAvx2(const uint8_t *Data, int64_t From, int64_t Last, THits &Hits)
{
    const __m256i Zero = _mm256_setzero_si256();
    const __m256i One = _mm256_set1_epi8(1);
    int64_t K = From - 2;
    for (; K + 65 <= Last; K += 64) {
        const uint8_t *P = Data + K;
        const __m256i Pair0 = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(P), Load32(P + 1)), Zero);
        const __m256i Pair1 = _mm256_cmpeq_epi8(_mm256_or_si256(Load32(P + 32), Load32(P + 33)), Zero);
        const __m256i Any = _mm256_or_si256(Pair0, Pair1);
        if (_mm256_testz_si256(Any, Any))
            continue;
        const uint64_t Hit0 = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(Pair0, _mm256_cmpeq_epi8(Load32(P + 2), One))));
        const uint64_t Hit1 = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(Pair1, _mm256_cmpeq_epi8(Load32(P + 34), One))));
        const uint64_t Hit = Hit0 | Hit1 << 32;
        if (Hit != 0) {
            const int64_t J = Hits(K + 2, Hit);
            if (J >= 0)
                return J;
        }
    }
    return SearchBytes(Data, K + 2, Last, Hits);
}

template <class THits>
__attribute__((target("avx512f,avx512bw"))) int64_t SearchAvx512(const uint8_t *Data, int64_t From, int64_t Last,
                                                                  THits &Hits)
{
    const __m512i One = _mm512_set1_epi8(1);
    int64_t K = From - 2;
    for (; K + 65 <= Last; K += 64) {
        const __m512i Pair = _mm512_or_si512(_mm512_loadu_si512(Data + K), _mm512_loadu_si512(Data + K + 1));
        const __mmask64 Zeros = _mm512_testn_epi8_mask(Pair, Pair);
        if (Zeros == 0)
            continue;
        const __mmask64 Hit = _mm512_mask_cmpeq_epi8_mask(Zeros, _mm512_loadu_si512(Data + K + 2), One);
        if (Hit != 0) {
            const int64_t J = Hits(K + 2, Hit);
            if (J >= 0)
                return J;
        }
    }
    return SearchAvx2(Data, K + 2, Last, Hits);
}
#endif

template <class THits>
int64_t RunSearch(TPrefixSearch Search, const uint8_t *Data, int64_t From, int64_t Last, THits &Hits)
{
    switch (Search) {
#if defined(__x86_64__)
    case TPrefixSearch::Avx512:
        return SearchAvx512(Data, From, Last, Hits);
    case TPrefixSearch::Avx2:
        return SearchAvx2(Data, From, Last, Hits);
#endif
#if defined(__SSE2__)
    case TPrefixSearch::Sse2:
        return SearchSse2(Data, From, Last, Hits);
#endif
    default:
        return SearchBytes(Data, From, Last, Hits);
    }
}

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

TPrefixSearch Fastest()
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // this runs among the static constructors
#endif
    for (TPrefixSearch S : {TPrefixSearch::Avx512, TPrefixSearch::Avx2, TPrefixSearch::Sse2})
        if (PrefixSearchSupported(S))
            return S;
    return TPrefixSearch::Bytes;
}

TPrefixSearch Active = Fastest();

} // namespace

bool PrefixSearchSupported(TPrefixSearch Search)
{
    switch (Search) {
    case TPrefixSearch::Bytes:
        return true;
    case TPrefixSearch::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case TPrefixSearch::Avx2:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case TPrefixSearch::Avx512:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
        return false;
#endif
    }
    return false;
}

TPrefixSearch ActivePrefixSearch() { return Active; }

TPrefixSearch SetPrefixSearch(TPrefixSearch Search)
{
    const TPrefixSearch Old = Active;
    Active = Search;
    return Old;
}

int64_t FindPrefixEnd(TPrefixSearch Search, const uint8_t *Data, int64_t From, int64_t Last)
{
    TFirstHit First;
    return RunSearch(Search, Data, From, Last, First);
}

// The window slides over the source one byte at a time; bytes that leave it
// are copied (or dropped). Where the three window bytes are the last three
// bytes taken from the current read block, the rest of the block is searched
// for the next prefix in one go and the bytes before it are moved in bulk;
// near block boundaries the window slides byte by byte. Either way the
// reader, the writer and FWindow end in the same state, also when the source
// ends in the middle.
template <bool Copy>
static void ScanToStartCode(TRBuff &R, TWBuff *W, uint8_t *Window, TQuodlify *Slices = nullptr)
{
    for (;;) {
        if (IsPrefix(Window))
            return;
        const int64_t Base = R.FPos - R.FBufStart; // next unread byte
        if (R.FPos >= 0 && Base >= 3) {
            const uint8_t *Data = R.FData.get();
            const int64_t Last = R.FBufEnd - R.FBufStart;
            const int64_t J = Slices ? Slices->NextPrefixNotACopiedSlice(Data, Base, Last, R.FBufStart)
                                     : FindPrefixEnd(Active, Data, Base, Last);
            const int64_t Stop = J >= 0 ? J : Last; // last byte taken into the window
            if (Copy)
                W->WriteBlockSpan(R, Data + Base - 3, static_cast<size_t>(Stop - 2 - (Base - 3)));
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

TQuodlify *TQuodlify::SliceRuns(bool TakeSliceRuns)
{
    if (!TakeSliceRuns)
        return nullptr;
    const TWBuff &W = *FWriter;
    if (!W.FCompare)
        return this;
    // A comparing pass looks at its alignment at every start code; copying
    // keeps it, so runs of slices are taken only where the bytes before the
    // window are aligned now, as they then are at every slice of the run.
    const TRBuff &R = *FReader;
    return R.FPos >= 3 && W.FBitCount == 0 && R.FPos - 3 == W.FPosition + W.FDelta ? this : nullptr;
}

void TQuodlify::CopyToStartCode(bool TakeSliceRuns)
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

int64_t TQuodlify::NextPrefixNotACopiedSlice(const uint8_t *Data, int64_t From, int64_t Last, int64_t BlockStart)
{
    if (FWriter->FFlushFailed)
        return FindPrefixEnd(Active, Data, From, Last);
    const bool FirstSliceStops = FUserDataMode == ModeAdd; // user data go in before it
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
    const int64_t J = RunSearch(Active, Data, From, Last, Hits);
    if (J < 0 && Taken >= 0 && !EventsAtSlices) {
        FReader->FPos = FBytesDone = BlockStart + Taken + 1;
        FHost.ProcessEvents();
    }
    return J;
}

void TQuodlify::SkipToStartCode()
{
    TRBuff &R = *FReader;
    FWindow[0] = R.ReadByte();
    FWindow[1] = R.ReadByte();
    FWindow[2] = R.ReadByte();
    ScanToStartCode<false>(R, nullptr, FWindow);
}

void TQuodlify::DropToStartCode()
{
    FWindowCount = 0;
    SkipToStartCode();
    FWindowCount = 3;
}

void TQuodlify::CompleteBits()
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

void TQuodlify::WriteStartCode(uint8_t Value)
{
    const uint8_t Code[4] = {0x00, 0x00, 0x01, Value};
    FWriter->WriteShort(Code, 4);
}
