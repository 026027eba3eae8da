#include "io/Block.h"

#include <cstdlib>
#include <sys/mman.h>

namespace {
constexpr size_t LargePage = size_t{2} << 20;
}

void TBlockFree::operator()(uint8_t *P) const noexcept { std::free(P); }

TBlockBytes NewBlockBytes(size_t Size)
{
    if (Size < LargePage)
        return TBlockBytes(static_cast<uint8_t *>(std::malloc(Size == 0 ? 1 : Size)));
    const size_t Rounded = (Size + LargePage - 1) / LargePage * LargePage;
    void *P = std::aligned_alloc(LargePage, Rounded);
    if (P != nullptr)
        ::madvise(P, Rounded, MADV_HUGEPAGE);
    return TBlockBytes(static_cast<uint8_t *>(P));
}
