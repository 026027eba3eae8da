#include "io/Platform.h"

#include <sys/mman.h>

bool ProcessorHas(TProcessorFeature Feature)
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run among the static constructors
    switch (Feature) {
    case TProcessorFeature::Avx2: return __builtin_cpu_supports("avx2");
    case TProcessorFeature::Avx512Bw:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
#endif
    (void)Feature;
    return false;
}

void AdviseLargePages(void *P, size_t Size)
{
#if defined(MADV_HUGEPAGE)
    ::madvise(P, Size, MADV_HUGEPAGE);
#else
    (void)P;
    (void)Size;
#endif
}
