// The engine as the window, the command line and the write job see it:
// the source analysis, the pass with its settings and its result, and the
// requests a host makes while a pass runs. Its state is its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Film.h"
#include "engine/Host.h"
#include "engine/Settings.h"
#include "io/ByteSource.h"
#include "io/Error.h"

class TEngine;

class TQuodlify {
public:
    // Buffer sizes below 100 take the defaults 2,500,000 and 2,000,000.
    TQuodlify(int32_t ReadBufSize, int32_t WriteBufSize, IHost &Host);
    ~TQuodlify();
    TQuodlify(const TQuodlify &) = delete;
    TQuodlify &operator=(const TQuodlify &) = delete;

    // Each operation reads FileName, or with Bytes the bytes it gives (the
    // video of a program or transport stream, named FileName in messages;
    // it must stay alive until the operation returns).

    // Analyses the beginning of the source: its first headers' values
    // (Source()) and the field map of its first group of pictures.
    TError AnalyseSource(const std::string &FileName, TByteSource *Bytes = nullptr);
    // What the last analysis (or pass, which analyses again) found.
    const TFilm &Source() const;
    // The offset of the pack start code the last analysis met (-1: none).
    int64_t PackStartAt() const;
    // Why the last analysis could not read the source, where no system call
    // says it (with ErrReadBufRepos).
    TReadProblem ReadProblem() const;

    // One pass: copies the source into Destination and rewrites on the way
    // the headers Settings changes (the source is analysed again first).
    TPassResult RewriteStream(const std::string &FileName, const std::string &Destination,
                              const TPassSettings &Settings, TByteSource *Bytes = nullptr);
    // The same pass comparing instead of writing (see TPassResult::Scan).
    // Strict: the first header whose length changes ends it.
    TPassResult ScanStream(const std::string &FileName, const TPassSettings &Settings, bool Strict,
                           TByteSource *Bytes = nullptr);
    // Reads the whole source once before a pulldown is added or removed:
    // empty when it fits Settings' pulldown (a removal then completes
    // Settings: the coded rate and the flags the cadence gives), else why
    // not. A source that can't be read is the pass's to report.
    std::string CheckPulldownSource(const std::string &FileName, TPassSettings &Settings,
                                    TByteSource *Bytes = nullptr);

    // While a pass runs, from the host's events.
    int32_t Progress() const; // 0..999
    void Pause();
    void Resume();
    void Stop();
    bool PauseRequested() const;
    bool StopRequested() const;

private:
    std::unique_ptr<TEngine> FEngine;
};

// The message of an engine error in the current language: the result
// code's text, then its detail, or else the system's error text and number
// (without SystemTextAlways only where a system call failed).
std::string ResultText(const TError &Error, bool SystemTextAlways);

// The destination suggested for a source: its name with the part number 0
// ("movie.m2v" gives "movie.0.m2v").
std::string SuggestedDestination(const std::string &Source);
// A destination name as the pass takes it: with its part number, 0 where it
// has none ("movie.m2v" gives "movie.0.m2v", "movie.3.m2v" stays).
std::string DestinationName(const std::string &Name);
