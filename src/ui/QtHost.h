// The window's host for the engine and the write job: message boxes and
// choices without an owner window, letting events through during a pass,
// the log list, the job's notes and its write step.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QTimer>

#include "job/WriteJob.h"

class QPlainTextEdit;

// Shows a message box and returns the answer. Texts are Windows-1252 bytes
// with CR LF line breaks.
using TMessageBoxFn = std::function<TMsgResult(const std::string &Text, const std::string &Caption,
                                               TMsgIcon Icon, TMsgButtons Buttons)>;
// Asks the user to choose one of Choices: as the buttons of a message box,
// or (AsList) as the rows of a small list. The index chosen, -1 for none.
using TChooseFn = std::function<int(const std::string &Text, const std::string &Caption,
                                    const std::vector<std::string> &Choices, bool AsList)>;

// A QMessageBox without a parent.
TMsgResult QtMessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                        TMsgButtons Buttons);
// A question with a button per choice (Escape takes the last), or a dialog
// with the choices in a list (the first one selected; a double click or OK
// chooses, Cancel or Escape chooses none). Without a parent.
int QtChoose(const std::string &Text, const std::string &Caption, const std::vector<std::string> &Choices, bool AsList);

class TQtHost : public IJobHost {
public:
    explicit TQtHost(TMessageBoxFn MessageBoxFn = {}, TChooseFn ChooseFn = {});

    TMsgResult MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) override;
    // Lets pending events through, at most once per FEventInterval; returns
    // at once in between.
    void ProcessEvents() override;
    // Sleeps until the next event (or a short wake-up timer) and handles it.
    void WaitForEvents() override;
    void LogClear() override;
    void LogAdd(const std::string &Line) override;
    bool LogVisible() override;
    // Notes wait until the job's step has ended (ShowNotes): a change never
    // waits for the user while it holds its file.
    void Note(const TJobNote &Note) override;
    int Choose(const std::string &Text, const std::string &Caption, const std::vector<std::string> &Choices,
               bool AsList) override;
    void ChangeWriteBegins() override;
    void AfterChangeWrite(long N) override;

    // Shows each note that came since, as information, and forgets it.
    void ShowNotes();

    void SetLog(QPlainTextEdit *Log) { FLog = Log; }
    void SetMessageBox(TMessageBoxFn Fn);
    void SetChoose(TChooseFn Fn);
    // What the window does when a change's write step begins, and after
    // each of its positioned writes.
    void SetWriteStep(std::function<void()> Begins, std::function<void(long)> AfterWrite);

    std::chrono::milliseconds FEventInterval{20};

private:
    TMessageBoxFn FMessageBox;
    TChooseFn FChoose;
    std::function<void()> FWriteStepBegins;
    std::function<void(long)> FAfterChangeWrite;
    std::vector<TJobNote> FNotes;
    QPlainTextEdit *FLog = nullptr;
    // When events were last let through, in the coarse monotonic clock's
    // nanoseconds (a few nanoseconds to read, a few milliseconds fine).
    int64_t FLastEvents = 0;
    // The clock is read only every few calls: start codes come thousands of
    // times per millisecond in a fast pass.
    static constexpr int FClockEvery = 8;
    int FCallsToClock = 0;
    QTimer FWakeTimer;
};
