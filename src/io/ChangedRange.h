// What a comparing writer finds: the runs of bytes a pass would change in
// its source, each with the source's bytes and the new ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TChangedRange {
    int64_t Offset = 0;
    std::string Old; // the source's bytes
    std::string New; // as many bytes, as the pass writes them
};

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
