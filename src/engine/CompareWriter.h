// The comparing writer of a scan (an in-place change, the video inside a
// container, a dry run): what the pass writes is not written anywhere but
// compared with the source at the same offsets, and the runs that differ
// are recorded with their old and new bytes, with the changed headers
// counted by kind.
#pragma once

#include <cstdint>
#include <vector>

#include "io/ChangedRange.h"
#include "io/RBuff.h"
#include "io/WBuff.h"

// Header kinds for the counts of changed headers: a start-code value, or
// ExtensionKindBase plus an extension_start_code_identifier.
constexpr int ExtensionKindBase = 256;
constexpr int HeaderKinds = 256 + 16;

struct TCompareResult {
    std::vector<TChangedRange> Ranges;
    int64_t ChangedBytes = 0;        // sum of the ranges' lengths
    int64_t Written = 0;             // bytes the pass produced
    int64_t Realigned = 0;           // headers after which the output's length differed
    int64_t MisalignedAt = -1;       // first source offset where the length changed
    uint32_t HeaderCounts[HeaderKinds] = {}; // headers with changed bytes, by kind
};

// The sink of a writer (TWBuff::OpenSink) that compares. Every byte the
// writer was given one by one, also by its bit functions, is compared with
// the source byte at the same position; a span of the source's block (the
// pass's copies) only advances the position. Source is the pass's reader;
// bytes it no longer holds are read from its file.
class TCompareSink final : public TWriteSink {
public:
    explicit TCompareSink(const TRBuff &Source) : FSource(Source) {}

    int32_t Take(const TWritePiece *Pieces, int Count, const uint8_t *Own, const uint8_t *OwnEnd) override;

    // From now on output offset P is compared with source offset P + Delta
    // (a pass that changes lengths, compared header by header). The writer
    // must have handed over everything before.
    void Realign(int64_t Delta) { FDelta = Delta; }

    int64_t FPosition = 0; // bytes taken so far
    int64_t FDelta = 0;    // source offset minus output offset
    TCompareResult FResult;

private:
    int32_t CompareByte(uint8_t B);

    const TRBuff &FSource;
    // The start code being written, for the counts by kind.
    uint32_t FLastBytes = 0xFFFFFFFFu;
    int FHeaderKind = -1;
    bool FExtIdNext = false;
    bool FHeaderCounted = false;
};
