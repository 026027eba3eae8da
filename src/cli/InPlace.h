// The in-place change of quodlify-cli (write --in-place), its dry run, and
// the completion or undoing of an interrupted one (recover).
#pragma once

#include <string>

#include "options/Options.h"

class TCliHost;
class TContainerInput;
struct TContainerMap;

// Prints why and returns true when another program is changing Source now
// (it holds the lock of a change; not looked at when Locked: this program
// holds it) or when Source has a journal beside the file itself: every
// command but recover refuses it until it is recovered. Removes a journal
// left under its temporary name, with a note.
bool RefuseUnrecovered(const std::string &Source, bool Locked = false);

// The summary's field lines: "fields total: N" (the fields coded), and
// "fields displayed: N" where repeated fields make them more.
std::string FieldSummary(const TQuodlify &Engine);

// The option of the command line that sets a length-changing option.
std::string LengthOptionName(TLengthOption Option);

// After CheckOptions: scans Source with the options stored in Engine and
// either prints what would change (DryRun) or, for InPlace, writes the
// journal, applies the change and removes the journal. Returns the exit
// status. With InPlace the options must keep the length, and a source with
// more than one name (hard links) is refused unless AllowHardLinks.
// Container: the source is a program or transport stream whose video is the
// engine's source; its changes are mapped back into the packets, and
// options that change lengths are refused.
int RunScan(TQuodlify &Engine, TCliHost &Host, const std::string &Source, bool InPlace, bool DryRun, bool Quiet,
            bool AllowHardLinks, const TContainerMap *Container = nullptr);

// write SOURCE DESTINATION on a container whose video is mapped as far as
// the analysis needs: starts the copy of the container, maps the rest of
// the video meanwhile, scans it and writes the changed video bytes into the
// copy.
int RunContainerCopy(TQuodlify &Engine, TCliHost &Host, const std::string &Source, const std::string &Destination,
                     TContainerInput &Container, bool Quiet);

// recover SOURCE [--undo]
int RunRecover(const std::string &Source, bool Undo, bool Quiet);
