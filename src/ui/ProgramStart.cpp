/*
 * Turns the window program's command line into an action and opens its windows. main calls
 * ParseProgramArgs twice: on the raw arguments, where only the help and version options count, and
 * again after QApplication has removed Qt's options, where an unknown option is refused.
 * OpenWindows then makes one TMainForm per source and returns all of them to the caller, which
 * keeps them alive while the event loop runs.
 */
#include "ui/ProgramStart.h"

const char *const ProgramUsage = "Usage: quodlify [OPTION]... [FILE]...\n"
                                 "Opens the window of Quodlify, which changes the headers of MPEG-2 video\n"
                                 "streams without re-encoding them: elementary streams, and the video inside\n"
                                 "program and transport streams. Each FILE opens in a window of its own,\n"
                                 "analysed as if typed into the source field.\n"
                                 "\n"
                                 "  -h, --help     print this help and exit\n"
                                 "      --version  print the version and exit\n"
                                 "  --             the arguments after it are files, also those beginning with -\n"
                                 "\n"
                                 "Qt's own options (-platform NAME, -style NAME, ...) are taken as by every Qt\n"
                                 "program. quodlify-cli (package quodlify-cli) makes the same changes from\n"
                                 "scripts.\n";

const char *const ProgramVersion = "quodlify " QUODLIFY_VERSION "\n"
                                   "Licence: GPL-3.0-or-later (GNU General Public License, version 3 or later)\n"
                                   "This is free software: you are free to change and redistribute it.\n"
                                   "There is NO WARRANTY, to the extent permitted by law.\n";

TProgramArgs ParseProgramArgs(const std::vector<std::string> &Args)
{
    TProgramArgs R;
    for (const std::string &A : Args) {
        // The first pass stops at "--", so a file named "--help" after it is opened, not taken as
        // the option.
        if (A == "--")
            break;
        if (A == "--help" || A == "-h") {
            R.Action = TProgramArgs::Help;
            return R;
        }
        if (A == "--version") {
            R.Action = TProgramArgs::Version;
            return R;
        }
    }
    // A lone "-" has size 1 and falls through to the files, as does everything after the first
    // "--", including a second "--".
    bool OptionsEnd = false;
    for (const std::string &A : Args) {
        if (!OptionsEnd && A == "--") {
            OptionsEnd = true;
        } else if (!OptionsEnd && A.size() > 1 && A[0] == '-') {
            R.Action = TProgramArgs::Refuse;
            R.Refused = A;
            // A refusal carries no files gathered before it: "a.m2v -x" gives Refuse, Refused "-x"
            // and an empty Files.
            R.Files.clear();
            return R;
        } else {
            R.Files.push_back(QString::fromLocal8Bit(A.data(), static_cast<qsizetype>(A.size())));
        }
    }
    return R;
}

std::vector<std::unique_ptr<TMainForm>> OpenWindows(const std::vector<QString> &Files, const TFormSetup &Setup)
{
    std::vector<std::unique_ptr<TMainForm>> Windows;
    // Without files, one empty source stands in, so exactly one window still opens.
    const std::vector<QString> Sources = Files.empty() ? std::vector<QString>{QString()} : Files;
    for (const QString &Source : Sources) {
        // The form lives on the heap behind its unique_ptr, so F stays valid when the vector
        // grows.
        TMainForm *F = Windows.emplace_back(std::make_unique<TMainForm>(Setup)).get();
        F->show();
        // An empty source opens the window without queuing any analysis.
        if (Source.isEmpty())
            continue;
        // Once the window is up, so that a message of the analysis shows over it.
        QMetaObject::invokeMethod(
            F, [F, Source] { F->OpenSourceFile(Source); }, Qt::QueuedConnection);
    }
    return Windows;
}
