// The commands of quodlify-cli: info, write and recover, each through the
// write job, and their exit status.
#pragma once

#include <string>

#include "cli/Args.h"

int RunInfo(const std::string &Source, bool Json, int Video, bool VideoGiven);
int RunWrite(const TWriteArgs &A);
int RunRecover(const std::string &Source, bool Undo, bool Quiet);
