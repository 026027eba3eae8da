/*
 * Implements the engine host for the command line. The engine calls ProcessEvents once per start
 * code: that call turns a Ctrl-C flag, set by a plain signal handler, into one Stop request, and
 * redraws the progress bar at most every 200 ms. Every kind of text output first calls
 * EndProgress, so notes, messages and log lines never share the bar's line. Yes/No questions are
 * answered Yes with AssumeYes, otherwise asked on the terminal, and No when there is no terminal
 * or no answer. SetEngine must be called first; without an engine there is no bar and no stop.
 */
#include "cli/CliHost.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "cli/InfoText.h"
#include "cli/Lines.h"
#include "engine/Quodlify.h"
#include "io/Platform.h"

namespace {

// Set only by the signal handler, so it is a volatile sig_atomic_t. It is shared by every host in
// the process.
volatile std::sig_atomic_t InterruptRequested = 0;

extern "C" void OnInterrupt(int) { InterruptRequested = 1; }

constexpr int BarWidth = 40;
constexpr auto DrawInterval = std::chrono::milliseconds(200);

} // namespace

TCliHost::TCliHost(bool AssumeYes, bool Progress, bool Log, bool Quiet)
    : FAssumeYes(AssumeYes), FProgress(Progress), FLog(Log), FQuiet(Quiet)
{
}

void TCliHost::Note(const TJobNote &Note)
{
    EndProgress();
    PrintNote(Note, FQuiet);
}

void TCliHost::AfterChangeWrite(long N)
{
#if defined(QUODLIFY_TEST_PAUSE)
    // The build for the tests of interrupted changes: stopped here, a test
    // can kill it at this write. Stopping harms nothing: the journal is on
    // the disk.
    static const long StopAfter = [] {
        const char *V = std::getenv("QUODLIFY_TEST_STOP_AFTER_WRITES");
        return V ? std::strtol(V, nullptr, 10) : 0L;
    }();
    if (N == StopAfter)
        std::raise(SIGSTOP);
#else
    (void)N;
#endif
}

void TCliHost::CatchInterrupt() { CatchInterruptSignal(OnInterrupt); }

bool TCliHost::Interrupted() const { return InterruptRequested != 0; }

TMsgResult TCliHost::MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                                TMsgButtons Buttons)
{
    (void)Caption;
    EndProgress();
    // A message with only an Ok button is printed; its icon does not change the output.
    if (Buttons == TMsgButtons::Ok) {
        (void)Icon;
        std::cerr << TerminalText(Text) << std::endl;
        return TMsgResult::Ok;
    }
    if (FAssumeYes)
        return TMsgResult::Yes;
    // Only a person at a terminal can answer; otherwise the answer is No.
    if (!InputIsTerminal())
        return TMsgResult::No;
    std::cerr << TerminalText(Text) << " [y/N] " << std::flush;
    std::string Answer;
    if (!std::getline(std::cin, Answer))
        return TMsgResult::No;
    // Only y, Y, yes and Yes count as Yes. Any other answer, an empty line or end of input means
    // No, as the [y/N] prompt shows.
    return (Answer == "y" || Answer == "Y" || Answer == "yes" || Answer == "Yes") ? TMsgResult::Yes
                                                                                  : TMsgResult::No;
}

void TCliHost::ProcessEvents()
{
    // StopRequested keeps a stop from being asked for again on every later call.
    if (InterruptRequested && FEngine && !FEngine->StopRequested())
        FEngine->Stop();
    // The clock is read only now and then: this runs once per start code.
    if (!FProgress || (++FCalls & 63) != 0)
        return;
    const auto Now = std::chrono::steady_clock::now();
    // The clock is read on one call in 64. Even then the bar is drawn only when 200 ms have passed
    // since the last drawing.
    if (Now - FLastDraw < DrawInterval)
        return;
    FLastDraw = Now;
    DrawProgress();
}

void TCliHost::WaitForEvents()
{
    if (InterruptRequested && FEngine)
        FEngine->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void TCliHost::LogAdd(const std::string &Line)
{
    if (!FLog)
        return;
    EndProgress();
    std::cerr << TerminalText(Line) << '\n';
}

void TCliHost::DrawProgress()
{
    if (!FEngine)
        return;
    // Example: Position 500 gives Percent 50 (50.05 + 0.5, truncated) and Filled 500 * 40 / 999 =
    // 20 characters of '#'.
    const int Position = FEngine->Progress(); // 0..999
    const int Percent = static_cast<int>(Position / 999.0 * 100.0 + 0.5);
    // Nothing is written when the shown percentage is unchanged, which keeps terminal output low.
    if (FBarShown && Percent == FLastShown)
        return;
    FLastShown = Percent;
    const int Filled = Position * BarWidth / 999;
    std::string Bar = "\r[";
    Bar.append(static_cast<size_t>(Filled), '#');
    Bar.append(static_cast<size_t>(BarWidth - Filled), '.');
    Bar += "] " + std::to_string(Percent) + "%";
    std::cerr << Bar << std::flush;
    FBarShown = true;
}

void TCliHost::EndProgress()
{
    if (!FBarShown)
        return;
    // BarWidth + 8 spaces cover the widest bar: '[', 40 characters, "] " and "100%" make 47.
    std::cerr << '\r' << std::string(BarWidth + 8, ' ') << '\r' << std::flush;
    FBarShown = false;
}
