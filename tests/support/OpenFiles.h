// The files this process holds open: an analysis or a pass leaves as many
// as it found, whatever became of it.
#pragma once

#include <filesystem>
#include <system_error>

inline int OpenFileCount()
{
    int N = 0;
    std::error_code Ec;
    for (std::filesystem::directory_iterator It("/proc/self/fd", Ec), End; !Ec && It != End; It.increment(Ec))
        ++N;
    return N;
}
