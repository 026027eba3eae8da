// An error as every layer below the window and the command line returns it:
// what failed (a code: the engine's result codes of ResultCodes.h, named
// after their messages; the job's, the journal's and the container's in
// their headers), the system's error of the call that failed (0 when none
// failed), and what the code alone does not say (a file's name, an offset).
// The window and the command line each make their own text of it.
#pragma once

#include <cstdint>
#include <string>

struct TError {
    int32_t Code = 0;
    int System = 0;
    std::string Detail;

    explicit operator bool() const { return Code != 0; }
    bool operator==(const TError &) const = default;
};
