// Tools of the end-to-end tests: the built quodlify-cli run as a process,
// streams split into start-code units, ffprobe's view of a stream, and the
// header traces and probes of the test streams kept on disk, so that the
// many test processes that ctest starts trace each source only once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/Trace.h"

// quodlify-cli with these arguments.
TProcessRun RunCli(const std::vector<std::string> &Args);

std::string ReadAll(const std::string &File);
void WriteAll(const std::string &File, const std::string &Data);
bool FileExists(const std::string &File);

// One start code: its prefix 00 00 01, the value and everything up to the
// next prefix. The bytes before the first prefix form a unit with Code -1.
struct TUnit {
    int Code = -1;      // 0x00..0xFF, -1 for the leading bytes
    int ExtId = -1;     // extension_start_code_identifier of 0xB5 units
    size_t Offset = 0;  // of the prefix in the stream
    std::string Bytes;  // prefix included
};
std::vector<TUnit> SplitUnits(const std::string &Data);

// What ffprobe reports of the first video stream, and the GOP time codes it
// finds while decoding every frame (decoding errors are what it prints at
// level "error").
struct TProbe {
    int ExitCode = -1;
    std::string Width, Height, DisplayAspect, FrameRate, FieldOrder;
    std::vector<std::string> TimeCodes; // "10:00:00:00", "01:00:00;13" (drop frame)
    std::string Errors;
};
TProbe Probe(const std::string &File);
TProbe ParseProbe(const std::string &Out, const std::string &Err, int ExitCode);

// One ffmpeg run over a stream that traces its headers (trace_headers on a
// copy of the stream) and decodes every frame: the trace, and every message
// at level warning, error or fatal, as "[context] [level] text" without the
// context's address.
struct TCheck {
    TTrace Trace;
    std::vector<std::string> Complaints;
};
TCheck CheckStream(const std::string &File);

// The trace alone.
inline TTrace TraceFile(const std::string &File) { return CheckStream(File).Trace; }

// The same for a test stream, read from the cache when its bytes were
// checked before (the cache key is the file's name and a hash of its bytes).
TCheck CachedCheck(const std::string &File);
inline TTrace CachedTrace(const std::string &File) { return CachedCheck(File).Trace; }
TProbe CachedProbe(const std::string &File);

// Results kept on disk under a key, shared by the test processes (and by the
// builds that share the cache folder): Make runs when the key is new. Keys
// are built with HashText, a hash of the bytes the result depends on and of
// the ffmpeg and ffprobe programs found.
std::string HashText(const std::string &Data);
std::string Memo(const std::string &Key, const std::function<std::string()> &Make);
