// The kernels of the start-code prefix search, one per instruction set,
// and the dispatch to them: the one place where another instruction set is
// added (its kernel, its case in RunSearch, its feature test in
// StartCodeSearch.cpp).
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

#include "engine/StartCodeSearch.h"

namespace PrefixSearchKernels {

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

} // namespace PrefixSearchKernels
