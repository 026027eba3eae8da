/*
 * Gets block memory: malloc below LargePageSize, otherwise page-aligned large-page memory;
 * TBlockFree releases either with free.
 */
#include "io/Block.h"

#include <cstdlib>

#include "io/Platform.h"

void TBlockFree::operator()(uint8_t *P) const noexcept { std::free(P); }

TBlockBytes NewBlockBytes(size_t Size)
{
    if (Size < LargePageSize)
        return TBlockBytes(static_cast<uint8_t *>(std::malloc(Size == 0 ? 1 : Size)));
    // aligned_alloc wants a multiple of the alignment, so 3 MiB becomes 4 MiB.
    const size_t Rounded = (Size + LargePageSize - 1) / LargePageSize * LargePageSize;
    void *P = std::aligned_alloc(LargePageSize, Rounded);
    if (P != nullptr)
        AdviseLargePages(P, Rounded);
    return TBlockBytes(static_cast<uint8_t *>(P));
}
