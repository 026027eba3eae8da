// The program's seam to the operating system: what it asks of the system
// and the processor, in one place. Only this unit calls the system
// directly; the rest of the program names what it needs here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// --- The processor
enum class TProcessorFeature { Avx2, Avx512Bw };
bool ProcessorHas(TProcessorFeature Feature);

// --- Memory
// Asks the system to back Size bytes at P (aligned to LargePageSize) with
// large pages where it can; nothing happens where it can't.
constexpr size_t LargePageSize = size_t{2} << 20;
void AdviseLargePages(void *P, size_t Size);

// --- Files
// A file is its descriptor, -1 for none. Every call returns 0 or the
// system's error number (an errno value) of the failure; calls that a
// signal interrupts are made again.

// A run of bytes to write.
struct TWritePiece {
    const uint8_t *Data = nullptr;
    size_t Size = 0;
};

// Opens an existing file for reading.
int OpenForReading(const std::string &Name, int &Fd);
// Creates a file, or empties an existing one, for writing (permissions 0666
// less the umask).
int CreateOrEmpty(const std::string &Name, int &Fd);
// 0, or the error of the close (a deferred write error shows here).
int CloseFile(int Fd);

// What the system knows of a file.
struct TFileStatus {
    int64_t Size = 0;
    bool Directory = false;
    bool Regular = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Links = 0; // the number of its names
    int64_t ModifiedSec = 0;
    uint32_t ModifiedNsec = 0;
};
int StatusOf(int Fd, TFileStatus &Status);
// Of the file Name names (a symbolic link followed).
int StatusOf(const std::string &Name, TFileStatus &Status);

// Reads up to Count bytes at the file's position into Out; Got tells how
// many (fewer only at the end of the file).
int ReadSequential(int Fd, void *Out, size_t Count, size_t &Got);
// The same at offset At, without moving the position.
int ReadAt(int Fd, int64_t At, void *Out, size_t Count, size_t &Got);
// Moves the file's position to At.
int SeekTo(int Fd, int64_t At);

// Writes Count bytes at the file's position; Done tells how many the file
// took (ENOSPC when it took none of the rest).
int WriteSequential(int Fd, const void *Data, size_t Count, size_t &Done);
// Writes the Count pieces in order in as few requests as the system allows;
// it uses the pieces up. What the file took of them before a failure is an
// exact beginning.
int WriteGathered(int Fd, TWritePiece *Pieces, int Count);
// Writes all Count bytes at offset At, without moving the position.
int WriteAt(int Fd, int64_t At, const void *Data, size_t Count);
// Copies Size bytes of From (from its position) into To, inside the system
// where it can. SourceShort: From ended before Size bytes (0 is returned).
int CopyFileContents(int From, int To, int64_t Size, bool &SourceShort);
// Removes the file Name.
int RemoveFile(const std::string &Name);
// Whether A and B name the same file (false where either can't be looked at).
bool SameFile(const std::string &A, const std::string &B);

// Opens an existing file for reading and writing.
int OpenForChange(const std::string &Name, int &Fd);
// Creates the file Name for writing, readable and writable by its owner
// only; never an existing one (EEXIST).
int CreateNew(const std::string &Name, int &Fd);
// Flushes what was written through Fd to the disk.
int SyncFile(int Fd);
// Renames From to To (in one folder: at once), replacing a file To.
int RenameFile(const std::string &From, const std::string &To);
// Opens the folder Name to flush its entries (the files created, renamed or
// removed in it).
int OpenFolder(const std::string &Name, int &Fd);
// Flushes the entries of a folder opened by OpenFolder; 0 also where the
// file system can't flush folders.
int SyncFolder(int Fd);
// Name with every symbolic link, "." and ".." resolved, from the root.
int RealPath(const std::string &Name, std::string &Real);
// Whether Name is an entry of its folder (a symbolic link is, wherever it
// points).
bool NameExists(const std::string &Name);

// --- Locks
// The exclusive lock of a whole file (to its end, however long it grows).
// It belongs to the open file: the descriptors of that open share it, any
// other open of the file (in this process or another) is refused it, and it
// is released when that open is closed, also when the process ends in any
// way.

// Takes the lock for Fd; Taken false (and 0 returned) when another open
// holds it.
int LockFile(int Fd, bool &Taken);
// Whether an open holds the lock of the file Name now (false where Name
// can't be opened).
bool FileLocked(const std::string &Name);

// --- Signals
// Holds the signals that end or suspend the program (Ctrl-C, SIGTERM,
// SIGHUP, SIGQUIT, Ctrl-Z) until they are released: they take effect then.
struct THeldSignals {
    unsigned char Old[256]; // the signal mask before
};
THeldSignals HoldStopSignals();
void ReleaseStopSignals(const THeldSignals &Held);
// Makes Handler run on Ctrl-C (SIGINT) instead of ending the program.
void CatchInterruptSignal(void (*Handler)(int));

// --- More of files
// Whether the standard input (or error) is a terminal.
bool InputIsTerminal();
bool ErrorIsTerminal();
// Creates a new file (never an existing one: EEXIST) with the permissions
// Mode less the umask.
int CreateExclusive(const std::string &Name, unsigned Mode, int &Fd);
// Of the file Name names itself, a symbolic link not followed.
int LinkStatusOf(const std::string &Name, TFileStatus &Status);
// Gives the file open as Fd the permissions, and where allowed the owner,
// of the file Like.
void CopyPermissions(int Fd, const std::string &Like);
// Makes the folder Name (permissions Mode less the umask); an existing one is fine.
int MakeFolder(const std::string &Name, unsigned Mode);
// Whether this user may create files in the folder Name.
bool FolderWritable(const std::string &Name);
// The folder of the running program's file, with a '/' at its end; empty
// where the system doesn't say.
std::string ProgramFolder();
// Whether the file open as Fd is the file Name names.
bool SameFile(int Fd, const std::string &Name);
// The system's words for an errno value.
std::string SystemMessage(int Code);
// This process's number.
long ProcessNumber();

// --- Time and disks
// A monotonic clock in nanoseconds, coarse (a few milliseconds) where the
// system has a cheaper coarse one.
int64_t CoarseNanoseconds();
// The free and the total bytes of the file system that holds Path.
bool DiskSpace(const std::string &Path, int64_t &Free, int64_t &Total);
