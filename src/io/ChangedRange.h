// A run of bytes to change in a file: where, the file's bytes, and the new
// ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TChangedRange {
    int64_t Offset = 0;
    std::string Old; // the file's bytes
    std::string New; // as many bytes
};
