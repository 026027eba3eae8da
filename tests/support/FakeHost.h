// A host for tests: records every message box and log line, answers
// questions from a queue, and can run a hook whenever the engine lets events
// through (to pause or stop a pass at a chosen point).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/Host.h"

struct TShownMessage {
    std::string Text;
    std::string Caption;
    TMsgIcon Icon;
    TMsgButtons Buttons;
};

class TFakeHost : public IHost {
public:
    TMsgResult MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) override;
    void ProcessEvents() override;
    void WaitForEvents() override;
    bool EventsAtEverySlice() const override { return EverySlice; }
    void LogClear() override { Log.clear(); }
    void LogAdd(const std::string &Line) override { Log.push_back(Line); }
    bool LogVisible() override { return LogIsVisible; }

    std::vector<TShownMessage> Messages;
    // Answers to Yes/No questions, first to last; Yes when empty.
    std::deque<TMsgResult> Answers;
    std::vector<std::string> Log;
    bool LogIsVisible = false;
    // Whether the engine must let events through at slice start codes too.
    bool EverySlice = true;
    int EventCalls = 0;
    int WaitCalls = 0;
    // Runs on every ProcessEvents and WaitForEvents call.
    std::function<void()> OnEvents;
};
