// A sectioned ini file (section lines in brackets, then key=value lines).
// Section and key names compare case-insensitively (ASCII letters). Values
// are bytes (Windows-1252 text); a value read is at most 2047 characters
// long. As with the platform's ini service, blanks and tabs around section
// names, keys and values are not part of them when read; every other byte is
// kept, and a value is written as it is given.
// Lines are read with LF or CR LF and written with CR LF; lines that are not
// sections or keys (comments, blank lines) are kept as they are.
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
    // the section as needed and keeping every other key. A value is one
    // line: a CR or LF in it is stored as a blank. Throws EIniWriteError when
    // the file cannot be written (or could not be read); the file and this
    // object then keep what they held before.
    void WriteString(const std::string &Section, const std::string &Key, const std::string &Value);

    const std::string &FileName() const { return FFileName; }
    // True when the file existed as a regular file and was read.
    bool Loaded() const { return FLoaded; }

private:
    struct TEntry {
        std::string Key, Value;
        bool Other = false; // not a key: Key holds the line as it was read
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
        bool Header = true; // false for the lines before the first section
    };
    void Save(const std::vector<TSection> &Sections) const;

    std::string FFileName;
    std::vector<TSection> FSections;
    std::string FReadError; // why an existing file could not be read
    bool FLoaded = false;
};
