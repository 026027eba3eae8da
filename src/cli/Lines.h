// What quodlify-cli says: its lines for the errors, refusals and notes of a
// job, the summaries of a write, and the exit status of each outcome.
#pragma once

#include <cstdint>
#include <string>

#include "cli/Args.h"
#include "job/WriteJob.h"

constexpr int ExitOk = 0;
constexpr int ExitError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;

// A line on standard error (the window's CR LF line breaks as new lines).
void PrintMessage(const std::string &Text);

// The command line's option that sets a length-changing option.
std::string LengthOptionName(TLengthOption Option);

// What the command line knows of a failed job: the source and destination
// as named, the options given, the job for what it found.
struct TJobContext {
    const TWriteJob &Job;
    const std::string &Source;
    const std::string &Destination;
    const TWriteArgs *Args = nullptr;    // write's options (not for info)
    const TOptionInput *Options = nullptr; // and the values they gave
    int Video = 1;
    TReadProblem ReadProblem; // why the source can't be read (on)
};

// Prints the lines of a job's error (File: the file a refusal of an
// unfinished change concerns) and returns the exit status.
int PrintJobError(const TError &Error, const TJobContext &C, const std::string &File);

// Prints a job's note unless Quiet (leftover journals and incomplete flushes
// are always told).
void PrintNote(const TJobNote &Note, bool Quiet);

// "fields total: N" (and "fields displayed: N" where they differ) with a
// new line each.
std::string FieldSummary(const TPassResult &Pass);

// The counts of a dry run.
void PrintDryRun(const TJobResult &R, bool InPlace);

// recover's lines and exit status.
int PrintRecover(const TRecoverResult &R, const std::string &Source, bool Undo, bool Quiet);
