// A sectioned ini file (section lines in brackets, then key=value lines).
// Section and key names compare case-insensitively. Values are bytes
// (Windows-1252 text); a value read is at most 2047 characters long.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

class EIniWriteError : public std::runtime_error {
public:
    explicit EIniWriteError(const std::string &What) : std::runtime_error(What) {}
};

class TIniFile {
public:
    // Reads the file if it exists; a missing file is an empty one.
    explicit TIniFile(std::string FileName);

    std::string ReadString(const std::string &Section, const std::string &Key,
                           const std::string &Default) const;
    // Writes the value through to the file at once, creating the file and
    // the section as needed and keeping every other key. Throws
    // EIniWriteError when the file cannot be written.
    void WriteString(const std::string &Section, const std::string &Key, const std::string &Value);

    const std::string &FileName() const { return FFileName; }

private:
    struct TEntry {
        std::string Key, Value;
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
    };
    void Save() const;

    std::string FFileName;
    std::vector<TSection> FSections;
};
