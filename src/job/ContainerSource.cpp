/*
 * Reads the video of a program or transport stream in place and builds a changed copy of the file.
 * TContainerInput sniffs the file and maps the chosen video through two views of one descriptor,
 * then serves that video as Elementary. TContainerCopy copies the file on a thread while the scan
 * runs. Finish then writes the changed ranges into the copy, or Abandon deletes it.
 */
#include "job/ContainerSource.h"

#include <system_error>

#include "io/Platform.h"

TContainerInput::~TContainerInput()
{
    // Elementary goes first because it reads through Video (and, for a walked source, through
    // Walk); the descriptor closes last, after every view built on it.
    Elementary.reset();
    Walk.reset();
    Video.reset();
    View.reset();
    if (Fd >= 0)
        CloseFile(Fd);
}

bool TContainerInput::Open(const std::string &Name)
{
    if (OpenForReading(Name, Fd) != 0)
        return false;
    TFileStatus Status;
    if (StatusOf(Fd, Status) != 0 || !Status.Regular)
        return false;
    FileSize = Status.Size;
    std::vector<uint8_t> Head(SniffSize);
    size_t Got = 0;
    // Got decides the outcome: a file shorter than SniffSize is sniffed on the bytes it has, and
    // no bytes at all means false.
    ReadAt(Fd, 0, Head.data(), Head.size(), Got);
    if (Got == 0)
        return false;
    Sniff = SniffContainer(Head.data(), Got);
    return Sniff.Kind != TContainerKind::None;
}

TError TContainerInput::Read(int VideoIndex, int64_t Limit)
{
    // Windows that stay in the processor's cache: the walk reads packet
    // headers, the video's reads copy payloads on.
    View = std::make_unique<TFileView>(Fd, FileSize, 256u << 10);
    Video = std::make_unique<TFileView>(Fd, FileSize, 512u << 10);
    const TError Error = ReadContainer(*View, Sniff, VideoIndex, Limit, Map, &Walk);
    if (!Error)
        Elementary = std::make_unique<TElementarySource>(Map, *Video);
    return Error;
}

void TContainerInput::ReadRest()
{
    if (!Walk || Walk->Ended())
        return;
    // Go(-1) maps up to the end of the file, and Elementary is rebuilt so that it covers the whole
    // Map.
    Walk->Go(-1);
    Elementary = std::make_unique<TElementarySource>(Map, *Video);
}

void TContainerInput::StreamRest()
{
    if (!Walk || Walk->Ended())
        return;
    Elementary = std::make_unique<TWalkedSource>(Map, *Walk, *Video, FileSize);
}

int TContainerCopy::Start(const std::string &Source, const std::string &Destination, bool &CantRead)
{
    FSource = Source;
    FDestination = Destination;
    // Stays true until the source is open and stated, so an early return blames the source rather
    // than Destination.
    CantRead = true;
    int Error = OpenForReading(Source, FFrom);
    TFileStatus Status;
    if (Error == 0)
        Error = StatusOf(FFrom, Status);
    if (Error != 0)
        return Error;
    FSize = Status.Size;
    CantRead = false;
    Error = CreateOrEmpty(Destination, FTo);
    if (Error != 0)
        return Error;
    const auto Copy = [this] { FError = CopyFileContents(FFrom, FTo, FSize, FShort); };
    try {
        FThread = std::thread(Copy);
    } catch (const std::system_error &) {
        Copy(); // no second thread: the copy is made here, before the scan
    }
    return 0;
}

void TContainerCopy::Wait()
{
    if (FThread.joinable())
        FThread.join();
}

int TContainerCopy::Finish(const std::vector<TChangedRange> &Ranges, bool &Copying, bool &SourceShort)
{
    Wait();
    // A failed or short copy writes no range; for example, with FShort set and FError 0, Copying
    // is true and 0 is returned.
    Copying = FError != 0 || FShort;
    SourceShort = FShort;
    int Error = FError;
    for (size_t I = 0; !Copying && Error == 0 && I < Ranges.size(); ++I)
        Error = WriteAt(FTo, Ranges[I].Offset, Ranges[I].New.data(), Ranges[I].New.size());
    // The destination is closed in every case, but its close error counts only when every step
    // before it succeeded.
    const int Closed = CloseFile(FTo);
    FTo = -1;
    return Copying || Error != 0 ? Error : Closed;
}

void TContainerCopy::Abandon()
{
    Wait();
    if (FTo >= 0) {
        CloseFile(FTo);
        FTo = -1;
        RemoveFile(FDestination);
    }
}

TContainerCopy::~TContainerCopy()
{
    // Joins first, because a std::thread destroyed while still joinable ends the program.
    Wait();
    if (FTo >= 0)
        CloseFile(FTo);
    if (FFrom >= 0)
        CloseFile(FFrom);
}
