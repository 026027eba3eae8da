// The command line's host of the engine: messages on standard error, the
// overwrite question on the terminal, a progress bar while a pass runs, the
// per-GOP log on standard error, and Ctrl-C as a stop request.
#pragma once

#include <chrono>
#include <string>

#include "job/WriteJob.h"

class TQuodlify;

class TCliHost : public IJobHost {
public:
    // AssumeYes: every Yes/No question is answered Yes without asking.
    // Progress: draw the progress bar on standard error.
    // Log: the per-GOP log lines go to standard error.
    // Quiet: notes that a summary would go with are not printed.
    TCliHost(bool AssumeYes, bool Progress, bool Log, bool Quiet = false);

    void SetEngine(TQuodlify *Engine) { FEngine = Engine; }

    TMsgResult MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) override;
    void ProcessEvents() override;
    // Ctrl-C and the progress bar need no more than once per read block.
    bool EventsAtEverySlice() const override { return false; }
    void WaitForEvents() override;
    void LogClear() override {}
    void LogAdd(const std::string &Line) override;
    bool LogVisible() override { return FLog; }
    void Note(const TJobNote &Note) override;
    void AfterChangeWrite(long N) override;
    // The command line asks nothing of the kind: the options say it.
    int Choose(const std::string &, const std::string &, const std::vector<std::string> &, bool) override
    {
        return -1;
    }

    // Removes the progress bar from the terminal line.
    void EndProgress();

    // A stop was requested by Ctrl-C.
    bool Interrupted() const;

    // Makes Ctrl-C request a stop of the running pass instead of ending the
    // program at once.
    static void CatchInterrupt();

private:
    void DrawProgress();

    TQuodlify *FEngine = nullptr;
    bool FAssumeYes;
    bool FProgress;
    bool FLog;
    bool FQuiet;
    bool FBarShown = false;
    unsigned FCalls = 0;
    int FLastShown = -1;
    std::chrono::steady_clock::time_point FLastDraw{};
};
