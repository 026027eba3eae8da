// An independent reader for checking streams: ffmpeg's trace_headers
// bitstream filter prints every header field of an MPEG-2 video stream
// (slice headers, but never the macroblock data). TraceHeaders runs it and
// turns its output into an ordered list of records that tests can query and
// compare.
//
//   TTrace T = TraceHeaders(DataFile("prog_gopseq.m2v"));
//   EXPECT_EQ(First(T, "frame_rate_code"), 3);
//   EXPECT_EQ(AllValues(T, "time_code_hours"), (std::vector<int64_t>{10, 10, 10}));
//   EXPECT_TRUE(DiffTraces(TraceHeaders(Src), TraceHeaders(Dst)).empty());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One field of one header, in stream order.
struct TTraceRecord {
    int Header = 0;         // 0-based number of the header in the trace
    std::string HeaderName; // "Sequence Header", "Sequence Extension", "Group of Pictures Header",
                            // "Picture Header", "Picture Coding Extension", "User Data",
                            // "Sequence Display Extension", "Quant Matrix Extension",
                            // "Sequence End", "Slice Header", ...
    std::string Field;      // "horizontal_size_value", "f_code[0][1]", "user_data[3]", ...
    int64_t Value = 0;
    int Bit = -1;           // bit offset from the header's start code value; -1 for derived fields
    // Fields split out of the 25-bit time_code by this reader (drop_frame_flag,
    // time_code_hours, time_code_minutes, time_code_seconds, time_code_pictures);
    // ffmpeg itself prints the time code as one number.
    bool Derived = false;
};

struct TTrace {
    std::vector<TTraceRecord> Records;
    int Headers = 0;        // number of headers traced
    int ExitCode = -1;      // ffmpeg's exit status
    std::string Errors;     // ffmpeg's lines that speak of errors or invalid data
    // ffmpeg ran, found no errors and traced at least one header.
    bool Ok() const { return ExitCode == 0 && Errors.empty() && Headers > 0; }
};

// Traces a file: `ffmpeg -i File -c copy -bsf:v trace_headers -f null -`.
// Headers that ffmpeg repeats from the stream's extradata before the first
// packet are left out, so the trace is the file's headers in file order.
// Without Slices the slice headers are left out as well.
// Start codes that carry no MPEG-2 video syntax (0xB0, 0xB1, 0xB4, 0xB6,
// 0xB9..0xFF) are never traced by ffmpeg; MPEG-1 streams are not traced at all.
TTrace TraceHeaders(const std::string &File, bool Slices = true);

// Parses trace_headers output (as captured from ffmpeg's standard error).
TTrace ParseTrace(const std::string &Output, bool Slices = true);

// Value of the first record of that field, or -1 when there is none.
int64_t First(const TTrace &Trace, const std::string &Field);
// The same, looking only in headers of that name.
int64_t First(const TTrace &Trace, const std::string &HeaderName, const std::string &Field);
// Values of every record of that field, in stream order.
std::vector<int64_t> AllValues(const TTrace &Trace, const std::string &Field);
std::vector<int64_t> AllValues(const TTrace &Trace, const std::string &HeaderName, const std::string &Field);
// Number of headers of that name.
int CountHeaders(const TTrace &Trace, const std::string &HeaderName);
// Names of all headers in stream order.
std::vector<std::string> HeaderNames(const TTrace &Trace);
// Payload bytes of every user data field in stream order (the user_data[i]
// values after 00 00 01 B2).
std::vector<std::vector<uint8_t>> AllUserData(const TTrace &Trace);
// The 64 values of a matrix ("intra_quantiser_matrix" or
// "non_intra_quantiser_matrix") of the Nth sequence header (0-based) in
// stream order; empty when that header loads none.
std::vector<int> SequenceMatrix(const TTrace &Trace, const std::string &Matrix, int Nth = 0);

// One difference between two traces. A header present in one trace only has
// an empty Field and InA or InB false; a differing field has both values.
struct TTraceDiff {
    int HeaderA = -1, HeaderB = -1; // header numbers in A and B (-1 when absent)
    std::string HeaderName;
    std::string Field;              // empty for a header present in one trace only
    bool InA = false, InB = false;
    int64_t ValueA = 0, ValueB = 0;
    // "Sequence Header #0/#0 frame_rate_code: 3 -> 4", "only in B: User Data #7"
    std::string Describe() const;
};

// Every differing field of headers found in both traces, and every header
// found in one only. Headers are matched in order by name; after a mismatch
// the shortest skip (up to 64 headers) in either trace that brings the names
// together again is taken. Derived time code fields are not compared (the
// time_code field covers them).
std::vector<TTraceDiff> DiffTraces(const TTrace &A, const TTrace &B);
// All differences as text, one per line (for test failure messages).
std::string DescribeDiffs(const std::vector<TTraceDiff> &Diffs, size_t Max = 40);

// ffmpeg's complaints when it decodes the whole file (`ffmpeg -v error -i File
// -f null -`); empty when it decodes without errors.
std::string DecodeErrors(const std::string &File);
inline bool DecodesCleanly(const std::string &File) { return DecodeErrors(File).empty(); }
