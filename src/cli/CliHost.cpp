#include "cli/CliHost.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cli/InfoText.h"
#include "engine/Quodlify.h"

namespace {

volatile std::sig_atomic_t InterruptRequested = 0;

extern "C" void OnInterrupt(int) { InterruptRequested = 1; }

constexpr int BarWidth = 40;
constexpr auto DrawInterval = std::chrono::milliseconds(200);

// Why the source file can't be read (on), where the system's error does not
// say it: not a regular file, empty, or shorter than when it was opened.
std::string SourceReadReason(const TQuodlify &Engine)
{
    const TRBuff *R = Engine.FReader.get();
    struct stat St;
    if (!R || R->FByteSource || R->FFile < 0 || ::fstat(R->FFile, &St) != 0)
        return std::string();
    if (!S_ISREG(St.st_mode))
        return R->FFileName + " is not a regular file (a pipe or a device): give a file";
    if (R->FFileSize == 0)
        return R->FFileName + " is empty";
    if (St.st_size < R->FFileSize)
        return R->FFileName + " was shortened by " + std::to_string(R->FFileSize - St.st_size) +
               " bytes during the pass";
    return std::string();
}

} // namespace

TCliHost::TCliHost(bool AssumeYes, bool Progress, bool Log)
    : FAssumeYes(AssumeYes), FProgress(Progress), FLog(Log)
{
}

void TCliHost::CatchInterrupt()
{
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, nullptr);
}

bool TCliHost::Interrupted() const { return InterruptRequested != 0; }

TMsgResult TCliHost::MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                                TMsgButtons Buttons)
{
    (void)Caption;
    EndProgress();
    if (Buttons == TMsgButtons::Ok) {
        std::string Shown = Text;
        if (Icon == TMsgIcon::Error) {
            FErrorShown = true;
            if (FEngine && FEngine->FErrorCode == ErrReadBufRepos) {
                const std::string Reason = SourceReadReason(*FEngine);
                if (!Reason.empty())
                    Shown += "\r\n" + Reason;
            }
        }
        std::cerr << TerminalText(Shown) << std::endl;
        return TMsgResult::Ok;
    }
    if (FAssumeYes)
        return TMsgResult::Yes;
    // Only a person at a terminal can answer; otherwise the answer is No.
    if (!::isatty(STDIN_FILENO))
        return TMsgResult::No;
    std::cerr << TerminalText(Text) << " [y/N] " << std::flush;
    std::string Answer;
    if (!std::getline(std::cin, Answer))
        return TMsgResult::No;
    return (Answer == "y" || Answer == "Y" || Answer == "yes" || Answer == "Yes") ? TMsgResult::Yes
                                                                                  : TMsgResult::No;
}

void TCliHost::ProcessEvents()
{
    if (InterruptRequested && FEngine && !(FEngine->FState & TQuodlify::StateStop))
        FEngine->Stop();
    // The clock is read only now and then: this runs once per start code.
    if (!FProgress || (++FCalls & 63) != 0)
        return;
    const auto Now = std::chrono::steady_clock::now();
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
    const int Position = FEngine->Progress(); // 0..999
    const int Percent = static_cast<int>(Position / 999.0 * 100.0 + 0.5);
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
    std::cerr << '\r' << std::string(BarWidth + 8, ' ') << '\r' << std::flush;
    FBarShown = false;
}
