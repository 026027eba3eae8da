// Signals that would end the program in the middle of a write.
#pragma once

// A write beyond the file size limit (ulimit -f) raises SIGXFSZ, whose
// default action ends the process and leaves a truncated destination
// without a word. Ignored, the write fails with EFBIG ("File too large")
// and the writer reports it like any other failed write. Both programs
// call this first thing.
void IgnoreFileSizeSignal();
