// The journal of an in-place change: what a change writes into a source,
// kept beside the file itself (REAL.quodlify-journal, symbolic links
// resolved) from before the first byte is written until the last one is on
// the disk, so that an interrupted change can be completed or undone. It is
// written under a temporary name (REAL.quodlify-journal.new), flushed, and
// then renamed: a journal under its own name is complete.
//
// A change and a recovery hold an exclusive lock on the source (LockFile's:
// over the whole file, owned by the open file, shared by every name of it)
// from before the journal is written until it is removed.
//
// Format (integers little-endian):
//   8 bytes  "QDLFYJNL"
//   u32      format version (2; version 1 is read too)
//   u64      the source's size
//   i64, u32 the source's modification time (seconds, nanoseconds)
//   u64, u64 the source's device and inode number (not in version 1)
//   u64      number of ranges
//   per range, in ascending offsets, not overlapping:
//     u64 offset, u32 length (1 or more), the old bytes, the new bytes
//   u32      CRC-32 (as zlib's) of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/ChangedRange.h"
#include "io/Error.h"

constexpr uint32_t JournalVersion = 2;

struct TJournal {
    uint32_t Version = JournalVersion; // the format it was read in, or is written in
    uint64_t SourceSize = 0;
    int64_t ModifiedSec = 0;
    uint32_t ModifiedNsec = 0;
    uint64_t Device = 0; // the file it was written for (0 and 0 in version 1)
    uint64_t Inode = 0;
    std::vector<TChangedRange> Ranges;
};

// The journal's name for a file: FILE.quodlify-journal.
std::string JournalPath(const std::string &Source);
// The name it is written under before it is complete: FILE.quodlify-journal.new.
std::string TemporaryJournalPath(const std::string &Source);

// Where the journal of a file given by some name stands.
struct TJournalPlace {
    std::string Real;      // the file's path with every symbolic link resolved (the name given if that fails)
    std::string Journal;   // JournalPath(Real)
    std::string Temporary; // TemporaryJournalPath(Real)
    std::string Given;     // JournalPath of the name given when that is another path, else empty: where
                           // version 1 put the journal of a change started through a symbolic link
};
TJournalPlace JournalPlaceOf(const std::string &Source);
// The journal that exists: Journal, else Given, else an empty text.
std::string FoundJournal(const TJournalPlace &Place);

std::string EncodeJournal(const TJournal &J);

enum class TJournalFault { None, Truncated, NotAJournal, Version, Checksum, Ranges };

// Reads a journal's bytes. On a fault J is left empty.
TJournalFault DecodeJournal(const uint8_t *Data, size_t Size, TJournal &J);

// What can still be read of a damaged journal: its head when it is whole and
// of a known version (HeadRead), and the ranges whole and in order before
// the first that is not; the checksum is not looked at.
void DecodeJournalPart(const uint8_t *Data, size_t Size, TJournal &J, bool &HeadRead);

uint32_t Crc32(const uint8_t *Data, size_t Size, uint32_t Crc = 0);

// A file's size and modification time.
struct TFileStamp {
    uint64_t Size = 0;
    int64_t Sec = 0;
    uint32_t Nsec = 0;
    bool operator==(const TFileStamp &) const = default;
};

// A file's stamp, identity and number of names.
struct TFileInfo {
    TFileStamp Stamp;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Links = 0;
};

// What the operations below return: no error, or what failed (Code, one
// of these), the system's error of the call that failed (System, 0 where
// none did) and the file or folder concerned (Detail).
constexpr int32_t JournalCantLook = -400;        // the status of a file can't be read
constexpr int32_t JournalCantOpenSource = -401;  // the file to change can't be opened for writing
constexpr int32_t JournalCantLock = -402;        // its lock can't be taken
constexpr int32_t JournalCantCreate = -403;      // the journal can't be created (under its temporary name)
constexpr int32_t JournalCantWrite = -404;       // or written
constexpr int32_t JournalCantFlush = -405;       // or flushed
constexpr int32_t JournalCantRename = -406;      // or renamed (Detail: its own name)
constexpr int32_t JournalCantOpen = -407;        // a journal can't be opened
constexpr int32_t JournalCantRead = -408;        // or read
constexpr int32_t JournalDamaged = -409;         // a journal is damaged (its TJournalFault)
constexpr int32_t JournalCantRemove = -410;      // a journal can't be removed
constexpr int32_t JournalCantOpenFolder = -411;  // the journal's folder can't be opened
constexpr int32_t JournalCantFlushFolder = -412; // or flushed
constexpr int32_t SourceCantRead = -413;         // the source can't be read
constexpr int32_t SourceCantWrite = -414;        // or written
constexpr int32_t SourceCantFlush = -415;        // or flushed
// The source was changed since its journal was written: another size
// (TSourceCheck::Size and JournalSize), a byte neither its old nor its new
// value (TSourceCheck::At).
constexpr int32_t SourceSizeDiffers = -416;
constexpr int32_t SourceByteDiffers = -417;
// A byte of the source is not the old value that a damaged journal records
// (TSourceCheck::At): the change may have been partly applied.
constexpr int32_t SourceNotOld = -418;

TError StampOf(const std::string &Name, TFileStamp &Stamp);
TError InfoOf(int Fd, const std::string &Name, TFileInfo &Info);
TError InfoOf(const std::string &Name, TFileInfo &Info);

// The exclusive lock of a change or a recovery on a file: the file opened
// for reading and writing, locked as a whole; its changes are written
// through Fd. Closing it (the object going, or the
// process ending in any way) releases the lock.
class TChangeLock {
public:
    enum class TResult { Taken, Held, Failed };
    TChangeLock() = default;
    ~TChangeLock();
    TChangeLock(const TChangeLock &) = delete;
    TChangeLock &operator=(const TChangeLock &) = delete;

    // Held: another open file holds the lock (no Error).
    TResult Take(const std::string &Name, TError &Error);
    void Release();
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

// Whether another open file holds the lock of Name now (false when Name
// can't be opened).
bool ChangeLockHeld(const std::string &Name);

// Writes the journal under Place.Temporary (created, never over an existing
// file, readable and writable by its owner only), flushes it, renames it to
// Place.Journal and flushes the folder. On failure neither name is left.
TError WriteJournal(const TJournalPlace &Place, const TJournal &J);

// Reads and decodes a journal; a fault is reported as JournalDamaged and
// returned in Fault, the bytes read in Bytes.
TError ReadJournal(const std::string &Path, TJournal &J, TJournalFault *Fault = nullptr, std::string *Bytes = nullptr);

// What the content of a source can't tell when it fits its journal.
enum class TSourceDoubt {
    None,
    Copy,        // another device or inode than the journal records (a copy?)
    EarlierTime, // a modification time earlier than the journal's (a file system with whole-second times, a
                 // clock set back, a copy)
};

// What a check of a source against its journal found.
struct TSourceCheck {
    TSourceDoubt Doubt = TSourceDoubt::None;
    uint64_t Size = 0;        // SourceSizeDiffers: the source's size
    uint64_t JournalSize = 0; // and the one its journal records
    int64_t At = -1;          // SourceByteDiffers, SourceNotOld: the byte's offset
};

// Whether the source open as Fd (named Source) is still the file the journal
// at Path was written for: the same size, and every byte of every range
// either its old or its new value (else SourceSizeDiffers or
// SourceByteDiffers). What the content can't tell goes into Check.Doubt.
TError CheckSourceAgainst(int Fd, const std::string &Source, const std::string &Path, const TJournal &J,
                          TSourceCheck &Check);

// Whether every byte of J's ranges in the source open as Fd is its old value
// (nothing of the change was applied there); when not, At receives the first
// offset that is not.
TError CheckUnapplied(int Fd, const std::string &Source, const TJournal &J, bool &Unapplied, int64_t &At);

// Writes every range's new bytes (old ones with Undo) at its offset in the
// source open for writing as Fd (named Source) and flushes it to the disk.
// Count, when given, receives the bytes written.
// AfterWrite, when given, is called after each positioned write (1, 2, ...).
TError ApplyJournal(int Fd, const std::string &Source, const TJournal &J, bool Undo, int64_t *Count = nullptr,
                    const std::function<void(long)> &AfterWrite = {});

// Removes the journal and flushes its folder. Removed tells whether it is
// gone (a failure to flush the folder leaves it removed).
TError RemoveJournal(const std::string &Path, bool *Removed = nullptr);
