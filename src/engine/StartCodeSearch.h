// The search for the next start-code prefix 00 00 01 in a block, in the
// widest vector instructions the processor has (chosen at start-up).
#pragma once

#include <cstdint>

enum class TPrefixSearch : uint8_t {
    Bytes,  // one position at a time
    Sse2,   // 32 positions at a time
    Avx2,   // 64 positions at a time
    Avx512, // 64 positions at a time (AVX-512BW)
};

// Whether this processor (and this build) can run Search.
bool PrefixSearchSupported(TPrefixSearch Search);

// The search the scanner uses: the fastest supported one unless set.
TPrefixSearch ActivePrefixSearch();
// Makes Search (which must be supported) the scanner's search; returns the
// previous one.
TPrefixSearch SetPrefixSearch(TPrefixSearch Search);

// Index of the first byte 01 at or after From whose two predecessors are
// 00, at most Last, or -1. From is at least 2; Data[0..Last] is read, no
// byte beyond it.
int64_t FindPrefixEnd(TPrefixSearch Search, const uint8_t *Data, int64_t From, int64_t Last);
