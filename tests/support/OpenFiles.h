// The files this process holds open: an analysis or a pass leaves as many
// as it found, whatever became of it; and the descriptor of one of them.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

inline int OpenFileCount()
{
    int N = 0;
    std::error_code Ec;
    for (std::filesystem::directory_iterator It("/proc/self/fd", Ec), End; !Ec && It != End; It.increment(Ec))
        ++N;
    return N;
}

// The descriptor this process holds open on the file Name (as its folder
// and links resolve), or -1.
inline int OpenDescriptorOf(const std::string &Name)
{
    std::error_code Ec;
    const std::filesystem::path Target = std::filesystem::canonical(Name, Ec);
    if (Ec)
        return -1;
    for (std::filesystem::directory_iterator It("/proc/self/fd", Ec), End; !Ec && It != End; It.increment(Ec)) {
        std::error_code LinkEc;
        if (std::filesystem::read_symlink(It->path(), LinkEc) == Target && !LinkEc)
            return std::stoi(It->path().filename().string());
    }
    return -1;
}
