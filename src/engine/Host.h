// What the engine needs from the program around it: a message box and its
// answer, letting pending events through during a pass, and the log.
// The window, the command line and the tests each implement it.
#pragma once

#include <string>

enum class TMsgIcon { Error, Warning, Question, Information };
enum class TMsgButtons { Ok, YesNo };
enum class TMsgResult { Ok, Yes, No };

class IHost {
public:
    virtual ~IHost() = default;
    // Shows a message box without an owner window and returns the answer.
    virtual TMsgResult MessageBox(const std::string &Text, const std::string &Caption,
                                  TMsgIcon Icon, TMsgButtons Buttons) = 0;
    // Lets pending events through now (called once per start code).
    virtual void ProcessEvents() = 0;
    // Whether ProcessEvents must also run at every slice start code that
    // is copied as it stands (a window that stays responsive that way).
    // Else it runs at every other start code and at least once per read
    // block: slices are then copied in runs without stopping at each.
    virtual bool EventsAtEverySlice() const { return true; }
    // While a pass is paused: waits for the next event (or a short while)
    // and handles it, without spinning a processor core.
    virtual void WaitForEvents() = 0;
    virtual void LogClear() = 0;
    virtual void LogAdd(const std::string &Line) = 0;
    virtual bool LogVisible() = 0;
};
