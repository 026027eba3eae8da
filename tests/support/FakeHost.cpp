/*
 * Records each message box and counts each event or wait call before its hook runs, so a hook sees
 * the count that includes its own call.
 */
#include "support/FakeHost.h"

TMsgResult TFakeHost::MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                                 TMsgButtons Buttons)
{
    Messages.push_back({Text, Caption, Icon, Buttons});
    // Ok-only boxes answer Ok without taking an answer from the queue.
    if (Buttons == TMsgButtons::Ok)
        return TMsgResult::Ok;
    if (Answers.empty())
        return TMsgResult::Yes;
    const TMsgResult R = Answers.front();
    Answers.pop_front();
    return R;
}

void TFakeHost::ProcessEvents()
{
    ++EventCalls;
    if (OnEvents)
        OnEvents();
}

void TFakeHost::WaitForEvents()
{
    ++WaitCalls;
    if (OnEvents)
        OnEvents();
}
