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

// One that refers to bytes of a reader's current block instead of copying
// them (a writer): the reader tells it before the block is read over or
// freed. The calls come once per block, never per byte.
class TBlockUser {
public:
    // Writes out (or hands over to a writing thread) everything that refers
    // to the block.
    virtual void ReleaseBlock() = 0;
    // Whether bytes of a released block may still be written by a second
    // thread: the reader then reads its next block into its second one.
    virtual bool WritesInBackground() const = 0;
    // Waits until no write of an earlier block runs any more.
    virtual void WaitForBlock() = 0;
    // The reader goes: waits until nothing refers to its blocks and forgets it.
    virtual void LeaveBlock() = 0;

protected:
    ~TBlockUser() = default;
};

// A reader's current block as a user sees it: the reader's slot for its one
// user, and where the block ends.
struct TBlockRef {
    TBlockUser *&User;
    const uint8_t *End;
};
