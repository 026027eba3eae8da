// Helpers of the fault tests: a child process with a file size limit (for
// the engine in-process and for quodlify-cli), streams made of the fixtures,
// and comparisons of whole files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Quodlify.h"
#include "support/FakeHost.h"

using TBytes = std::vector<uint8_t>;

// What a child process reports back.
struct TChildResult {
    int Status = -1;       // exit status, -1 when it did not exit normally
    int Signal = 0;        // the signal that ended it, 0 when it exited
    std::string Report;    // what the child wrote into its report
    std::string Out, Err;  // standard output and error of an executed program
};

// No file size limit.
constexpr uint64_t NoLimit = ~uint64_t{0};

// Runs Body in a forked child whose files may grow to FileSizeLimit bytes
// (SIGXFSZ ignored, so that a write past the limit fails with EFBIG instead
// of killing the process). The limit never reaches the test process.
TChildResult RunInChild(uint64_t FileSizeLimit, const std::function<void(std::string &Report)> &Body);

// Runs quodlify-cli with Args the same way: standard input /dev/null,
// standard output and error captured.
TChildResult RunCli(const std::vector<std::string> &Args, uint64_t FileSizeLimit = NoLimit);

// The engine's result as a child reports it: the error code, then one line
// for the error's text (as the window shows it) and one per message box
// (each text up to its first line break).
struct TEngineOutcome {
    int32_t ErrorCode = 0;
    std::vector<std::string> Messages; // the error's text, then message box texts; first lines
    std::vector<int> SystemErrors;     // the "(code: N)" of each, -1 where it has none
};
std::string EncodeOutcome(const TError &Error, const TFakeHost &Host);
TEngineOutcome DecodeOutcome(const std::string &Report);

// Copies of the fixture Name one after the other (each a complete stream).
TBytes Repeated(const std::string &Name, int Copies);

// Offset of the N-th (1-based) start code 00 00 01 Value, or npos.
size_t FindCode(const TBytes &Data, uint8_t Value, int N);

// Data starts with Prefix.
bool StartsWith(const TBytes &Data, const TBytes &Prefix);

bool FileExists(const std::string &Name);
