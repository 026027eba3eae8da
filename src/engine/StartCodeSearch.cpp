// The choice of the prefix search: the widest one this processor runs,
// unless a test sets another.
#include <initializer_list>

#include "engine/PrefixSearchKernels.h"
#include "io/Platform.h"

namespace {

// Tries the searches from the widest down (AVX-512, AVX2, SSE2) and returns the first that this
// processor and build can run; the byte-at-a-time search always runs, so it is the fallback.
TPrefixSearch Fastest()
{
    for (TPrefixSearch S : {TPrefixSearch::Avx512, TPrefixSearch::Avx2, TPrefixSearch::Sse2})
        if (PrefixSearchSupported(S))
            return S;
    return TPrefixSearch::Bytes;
}

// Chosen once at static initialisation; SetPrefixSearch can replace it later.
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
        return ProcessorHas(TProcessorFeature::Avx2);
#else
        return false;
#endif
    case TPrefixSearch::Avx512:
#if defined(__x86_64__)
        return ProcessorHas(TProcessorFeature::Avx512Bw);
#else
        return false;
#endif
    }
    // Reached only by a value outside the enumeration.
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
    // With First, RunSearch gives the first prefix end at or after From, or -1.
    PrefixSearchKernels::TFirstHit First;
    return PrefixSearchKernels::RunSearch(Search, Data, From, Last, First);
}
