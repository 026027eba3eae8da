// The window's host for the engine: message boxes without an owner window,
// letting events through during a pass, and the log list.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <QTimer>

#include "engine/Host.h"

class QPlainTextEdit;

// Shows a message box and returns the answer. Texts are Windows-1252 bytes
// with CR LF line breaks.
using TMessageBoxFn = std::function<TMsgResult(const std::string &Text, const std::string &Caption,
                                               TMsgIcon Icon, TMsgButtons Buttons)>;

// A QMessageBox without a parent.
TMsgResult QtMessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                        TMsgButtons Buttons);

class TQtHost : public IHost {
public:
    explicit TQtHost(TMessageBoxFn MessageBoxFn = {});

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

    void SetLog(QPlainTextEdit *Log) { FLog = Log; }
    void SetMessageBox(TMessageBoxFn Fn);

    std::chrono::milliseconds FEventInterval{20};

private:
    TMessageBoxFn FMessageBox;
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
