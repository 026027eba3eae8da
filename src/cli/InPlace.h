// The in-place change of quodlify-cli (write --in-place), its dry run, and
// the completion or undoing of an interrupted one (recover).
#pragma once

#include <string>

#include "options/Options.h"

class TCliHost;

// Prints why and returns true when Source has a journal beside it: every
// command but recover refuses it until it is recovered.
bool RefuseUnrecovered(const std::string &Source);

// The option of the command line that sets a length-changing option.
std::string LengthOptionName(TLengthOption Option);

// After CheckOptions: scans Source with the options stored in Engine and
// either prints what would change (DryRun) or, for InPlace, writes the
// journal, applies the change and removes the journal. Returns the exit
// status. With InPlace the options must keep the length.
int RunScan(TQuodlify &Engine, TCliHost &Host, const std::string &Source, bool InPlace, bool DryRun, bool Quiet);

// recover SOURCE [--undo]
int RunRecover(const std::string &Source, bool Undo, bool Quiet);
