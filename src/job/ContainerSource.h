// A program or transport stream as a job's source: its video's elementary
// bytes read in place of the container, and the copy of the container into
// which the changed video bytes are written.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "container/Container.h"

class TContainerInput {
public:
    TContainerInput() = default;
    ~TContainerInput();
    TContainerInput(const TContainerInput &) = delete;
    TContainerInput &operator=(const TContainerInput &) = delete;

    // Opens Name and looks at its beginning: false when it is not a program
    // or transport stream (or can't be opened: the engine reports that).
    bool Open(const std::string &Name);
    // Maps video stream VideoIndex (0 = the first); Limit as ReadContainer.
    // No error, or why the video can't be read (ReadContainer's).
    TError Read(int VideoIndex, int64_t Limit);
    // After a Read with a limit: maps the rest of the video, to the end of
    // the file (Elementary is then a new source).
    void ReadRest();
    // After a Read with a limit: Elementary becomes the video read while the
    // rest of it is mapped (the container is read once).
    void StreamRest();

    TContainerSniff Sniff;
    TContainerMap Map;
    std::unique_ptr<TFileView> View;  // the container, for the map's walk
    std::unique_ptr<TFileView> Video; // the container, for the engine's reads
    std::unique_ptr<TVideoWalk> Walk; // goes on mapping the video
    std::unique_ptr<TByteSource> Elementary;
    int Fd = -1;
    int64_t FileSize = 0;
};

// Copies Source into Destination (a new or replaced file) in the background
// while the video is scanned (where no second thread can be started: before
// the scan), then writes the changed ranges into the copy.
class TContainerCopy {
public:
    // Creates Destination and starts the copy. 0, or the system's error of
    // what failed (CantRead: reading the source, else creating Destination).
    int Start(const std::string &Source, const std::string &Destination, bool &CantRead);
    // Waits for the copy and writes Ranges into it. 0, or the system's error
    // (Copying: of the copy; SourceShort: the source ended early).
    int Finish(const std::vector<TChangedRange> &Ranges, bool &Copying, bool &SourceShort);
    // Waits for the copy and removes the destination (the scan failed).
    void Abandon();
    ~TContainerCopy();

private:
    void Wait();

    std::string FSource, FDestination;
    int FFrom = -1, FTo = -1;
    int64_t FSize = 0;
    std::thread FThread;
    bool FShort = false;
    int FError = 0;
};
