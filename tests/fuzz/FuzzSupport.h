// Shared pieces of the fuzz targets: a silent host and a scratch folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/Host.h"

class TSilentHost : public IHost {
public:
    TMsgResult MessageBox(const std::string &, const std::string &, TMsgIcon, TMsgButtons Buttons) override
    {
        ++Boxes;
        return Buttons == TMsgButtons::Ok ? TMsgResult::Ok : (AnswerYes ? TMsgResult::Yes : TMsgResult::No);
    }
    void ProcessEvents() override {}
    void WaitForEvents() override {}
    void LogClear() override {}
    void LogAdd(const std::string &) override {}
    bool LogVisible() override { return LogIsVisible; }

    bool AnswerYes = true;
    bool LogIsVisible = false;
    int Boxes = 0;
};

// A folder of this process, emptied at exit by the operating system's
// temporary-file cleaning; the targets overwrite the same few names.
inline const std::string &ScratchDir()
{
    static const std::string Dir = [] {
        std::string D = (std::filesystem::temp_directory_path() /
                         ("quodlify-fuzz-" + std::to_string(::getpid())))
                            .string();
        std::filesystem::create_directories(D);
        return D;
    }();
    return Dir;
}

inline std::string WriteScratch(const std::string &Name, const uint8_t *Data, size_t Size)
{
    const std::string Path = ScratchDir() + "/" + Name;
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
    return Path;
}
