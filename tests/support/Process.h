// Runs a program as a child process, the way a user or a script does.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TProcessRun {
    int Status = -1;      // exit status; -1 when the process did not exit normally
    int Signal = 0;       // the signal that ended it, 0 when it exited
    std::string Out, Err; // standard output and error
};

// Runs Argv[0] (searched on the PATH when it has no '/') with Argv;
// standard input from /dev/null, standard output and error captured. Cwd,
// when not empty, is the child's working directory; BeforeExec runs in the
// child just before the program starts (to set limits, say).
TProcessRun RunProcess(const std::vector<std::string> &Argv, const std::string &Cwd = std::string(),
                       const std::function<void()> &BeforeExec = {});
