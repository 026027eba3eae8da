// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;

    const std::string &Path() const { return FPath; }
    // Path of a file inside the folder.
    std::string File(const std::string &Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

std::vector<uint8_t> ReadFileBytes(const std::string &Name);
void WriteFileBytes(const std::string &Name, const std::vector<uint8_t> &Bytes);
// A fixture stream under tests/data.
std::string DataFile(const std::string &Name);
