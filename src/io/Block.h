#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Memory for a read block or a write buffer: a run of bytes that is read or
// written whole, every pass, from end to end. It is taken in large pages
// where the system gives them, so that walking it costs fewer translations.
struct TBlockFree {
    void operator()(uint8_t *P) const noexcept;
};
using TBlockBytes = std::unique_ptr<uint8_t[], TBlockFree>;

// Null when the memory can't be had.
TBlockBytes NewBlockBytes(size_t Size);
