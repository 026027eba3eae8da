// The journal of an in-place change: what a change writes into a source,
// kept beside it (SOURCE.quodlify-journal) from before the first byte is
// written until the last one is on the disk, so that an interrupted change
// can be completed or undone.
//
// Format (integers little-endian):
//   8 bytes  "QDLFYJNL"
//   u32      format version (1)
//   u64      the source's size
//   i64, u32 the source's modification time (seconds, nanoseconds)
//   u64      number of ranges
//   per range, in ascending offsets, not overlapping:
//     u64 offset, u32 length (1 or more), the old bytes, the new bytes
//   u32      CRC-32 (as zlib's) of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/ChangedRange.h"

constexpr uint32_t JournalVersion = 1;

struct TJournal {
    uint64_t SourceSize = 0;
    int64_t ModifiedSec = 0;
    uint32_t ModifiedNsec = 0;
    std::vector<TChangedRange> Ranges;
};

// The journal's name for a source: SOURCE.quodlify-journal.
std::string JournalPath(const std::string &Source);

std::string EncodeJournal(const TJournal &J);

enum class TJournalFault { None, Truncated, NotAJournal, Version, Checksum, Ranges };

// Reads a journal's bytes. On a fault J is left empty.
TJournalFault DecodeJournal(const uint8_t *Data, size_t Size, TJournal &J);
// "truncated", "bad checksum", ...
std::string JournalFaultText(TJournalFault Fault);

uint32_t Crc32(const uint8_t *Data, size_t Size, uint32_t Crc = 0);

// A file's size and modification time.
struct TFileStamp {
    uint64_t Size = 0;
    int64_t Sec = 0;
    uint32_t Nsec = 0;
    bool operator==(const TFileStamp &) const = default;
};

// The operations below return an empty text on success, else what failed
// followed by the system's error text.
std::string StampOf(const std::string &Name, TFileStamp &Stamp);

// Creates the journal (never over an existing file), writes it and flushes
// it and its folder entry to the disk.
std::string WriteJournal(const std::string &Path, const TJournal &J);

// Reads and decodes a journal; a fault is reported as "damaged (...)".
std::string ReadJournal(const std::string &Path, TJournal &J);

// Whether Source is still the file the journal was written for: the same
// size, and every byte of every range either its old or its new value; a
// modification time other than the journal's must not be earlier than the
// journal itself (the interrupted change set it).
std::string CheckSourceAgainst(const std::string &Source, const std::string &Path, const TJournal &J);

// Writes every range's new bytes (old ones with Undo) at its offset in
// Source and flushes the file to the disk. Count, when given, receives the
// bytes written.
std::string ApplyJournal(const std::string &Source, const TJournal &J, bool Undo, int64_t *Count = nullptr);

// Whether Source can be opened for writing (before a journal is made for it).
std::string CheckWritable(const std::string &Source);

// Removes the journal and flushes its folder.
std::string RemoveJournal(const std::string &Path);

bool FileExists(const std::string &Name);
