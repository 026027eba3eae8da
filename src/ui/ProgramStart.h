// The window program's start: its command line, and a window per file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "ui/MainForm.h"

// What the command line asks for.
struct TProgramArgs {
    enum TAction { Open, Help, Version, Refuse };
    TAction Action = Open;
    std::vector<QString> Files; // Open: the files, one window each
    std::string Refused;        // Refuse: the option refused
};

// Reads the arguments after the program's name: --help (-h) and --version,
// wherever they stand before "--", come first; then any other argument that
// begins with '-' (but "-" alone) before "--" is an unknown option; the rest
// are files. Qt's own options must be gone (QApplication takes them out),
// except for the look for --help and --version, which needs no display.
TProgramArgs ParseProgramArgs(const std::vector<std::string> &Args);

// The help and the version as printed.
extern const char *const ProgramUsage;
extern const char *const ProgramVersion;

// One window per file, each shown with its file as the source, analysed as
// if typed into the source field once the window is up; one empty window
// without files.
std::vector<std::unique_ptr<TMainForm>> OpenWindows(const std::vector<QString> &Files, const TFormSetup &Setup = {});
