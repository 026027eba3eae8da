/*
 * TTempDir creates a uniquely named folder under the system temporary directory and deletes it
 * with all its contents when destroyed. The free functions read or write whole files as raw bytes
 * and build paths to fixture files under the compiled-in test data folder.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TTempDir::TTempDir()
{
    std::string Templ = (std::filesystem::temp_directory_path() / "quodlify-test-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX inside Templ's own buffer, so afterwards Templ holds
    // the path it created.
    if (!mkdtemp(Templ.data()))
        throw std::runtime_error("cannot create a temporary folder");
    FPath = Templ;
}

TTempDir::~TTempDir()
{
    std::error_code Ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored and
    // the folder stays.
    std::filesystem::remove_all(FPath, Ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string &Name)
{
    std::ifstream In(Name, std::ios::binary);
    if (!In)
        throw std::runtime_error("cannot read " + Name);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &Name, const std::vector<uint8_t> &Bytes)
{
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    // Checked after the write, so a failed open and a short write both throw.
    if (!Out)
        throw std::runtime_error("cannot write " + Name);
}

std::string DataFile(const std::string &Name) { return std::string(QUODLIFY_TEST_DATA) + "/" + Name; }
