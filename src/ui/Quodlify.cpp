// Program start: the command line, the application, a window per file.
//
// "quodlify FILE..." (as a file manager's "Open with" or the desktop menu
// starts it) opens a window for each FILE with FILE as the source; without
// FILE, one window with an empty source. --help and --version print to
// standard output and end with status 0 before any display is needed; any
// other option is refused with a line on standard error and status 2. Qt's
// own options (-platform NAME, -style NAME, ...) are Qt's
// (ProgramStart.h).
#include <cstdio>

#include <QApplication>
#include <QIcon>

#include "io/Signals.h"
#include "ui/ProgramStart.h"

namespace {

std::vector<std::string> ArgsOf(int argc, char **argv) { return std::vector<std::string>(argv + 1, argv + argc); }

} // namespace

int main(int argc, char **argv)
{
    TProgramArgs Args = ParseProgramArgs(ArgsOf(argc, argv));
    if (Args.Action == TProgramArgs::Help || Args.Action == TProgramArgs::Version) {
        std::fputs(Args.Action == TProgramArgs::Help ? ProgramUsage : ProgramVersion, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    IgnoreFileSizeSignal();
    QApplication App(argc, argv);
    // Qt has taken its own options out of argv.
    Args = ParseProgramArgs(ArgsOf(argc, argv));
    if (Args.Action == TProgramArgs::Refuse) {
        std::fprintf(stderr, "quodlify: unknown option %s (quodlify --help lists the options)\n", Args.Refused.c_str());
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    QApplication::setApplicationVersion(QStringLiteral(QUODLIFY_VERSION));
    // Lets the desktop match the windows to their menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quodlify.Quodlify"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quodlify"), QIcon(QStringLiteral(":/quodlify.png"))));
    const auto Windows = OpenWindows(Args.Files);
    return QApplication::exec();
}
