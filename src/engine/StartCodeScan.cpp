// The start-code scanner: finding the next prefix 00 00 01 in the source,
// copying or dropping the bytes before it in bulk, and the writer's side of
// start codes.
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/Quodlify.h"

namespace {

inline bool IsPrefix(const uint8_t *W) { return W[0] == 0 && W[1] == 0 && W[2] == 1; }

#if defined(__x86_64__)
// Thirty-two candidate positions at a time, where the processor has AVX2.
__attribute__((target("avx2"))) int64_t FindPrefixEndAvx2(const uint8_t *Data, int64_t &From, int64_t Last)
{
    const __m256i Zero = _mm256_setzero_si256();
    const __m256i One = _mm256_set1_epi8(1);
    int64_t K = From - 2;
    for (; K + 33 <= Last; K += 32) {
        const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Data + K));
        const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Data + K + 1));
        const __m256i C = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Data + K + 2));
        const __m256i Hit = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(A, Zero), _mm256_cmpeq_epi8(B, Zero)), _mm256_cmpeq_epi8(C, One));
        const unsigned Mask = static_cast<unsigned>(_mm256_movemask_epi8(Hit));
        if (Mask != 0)
            return K + 2 + __builtin_ctz(Mask);
    }
    From = K + 2;
    return -1;
}

const bool HasAvx2 = __builtin_cpu_supports("avx2");
#endif

// Index of the first 01 at or after From whose two predecessors are 00, or
// -1. From is at least 2.
inline int64_t FindPrefixEnd(const uint8_t *Data, int64_t From, int64_t Last)
{
#if defined(__x86_64__)
    if (HasAvx2) {
        const int64_t J = FindPrefixEndAvx2(Data, From, Last);
        if (J >= 0)
            return J;
    }
#endif
#if defined(__SSE2__)
    // Sixteen candidate positions at a time: bytes K, K+1, K+2 against 00 00 01.
    const __m128i Zero = _mm_setzero_si128();
    const __m128i One = _mm_set1_epi8(1);
    int64_t K = From - 2;
    for (; K + 17 <= Last; K += 16) {
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + K));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + K + 1));
        const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + K + 2));
        const __m128i Hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(A, Zero), _mm_cmpeq_epi8(B, Zero)),
                                          _mm_cmpeq_epi8(C, One));
        const int Mask = _mm_movemask_epi8(Hit);
        if (Mask != 0)
            return K + 2 + __builtin_ctz(static_cast<unsigned>(Mask));
    }
    From = K + 2;
#endif
    for (; From <= Last; ++From)
        if (Data[From] == 1 && Data[From - 1] == 0 && Data[From - 2] == 0)
            return From;
    return -1;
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
static void ScanToStartCode(TRBuff &R, TWBuff *W, uint8_t *Window)
{
    for (;;) {
        if (IsPrefix(Window))
            return;
        const int64_t Base = R.FPos - R.FBufStart; // next unread byte
        if (R.FPos >= 0 && Base >= 3) {
            const uint8_t *Data = R.FData.get();
            const int64_t Last = R.FBufEnd - R.FBufStart;
            const int64_t J = FindPrefixEnd(Data, Base, Last);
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

void TQuodlify::CopyToStartCode()
{
    TRBuff &R = *FReader;
    FWindowCount = 0;
    FWindow[0] = R.ReadByte();
    FWindowCount = 1;
    FWindow[1] = R.ReadByte();
    FWindowCount = 2;
    FWindow[2] = R.ReadByte();
    ScanToStartCode<true>(R, FWriter.get(), FWindow);
    FWindowCount = 3;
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
    TWBuff &W = *FWriter;
    W.WriteByte(0x00);
    W.WriteByte(0x00);
    W.WriteByte(0x01);
    W.WriteByte(Value);
}
