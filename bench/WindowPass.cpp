// The benchmark's pass through the window: quodlify-window-pass SOURCE DESTINATION
//
// Drives the real main window on Qt's offscreen platform as a user would:
// the source is analysed, the destination set and "Write!" clicked; an
// existing destination is overwritten without asking, and messages go to
// standard error. Exit status 0, or 1 when a message of an error was shown.
// Built for bench/run-bench.sh only; not installed.
#include <cstdio>

#include <QApplication>
#include <QLineEdit>

#include "io/Signals.h"
#include "lang/Cp1252.h"
#include "ui/MainForm.h"

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal(); // as the window program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION\n", argv[0]);
        return 2;
    }
    // No program, user's or package's folder: no language file is read or
    // written.
    TFormSetup Setup;
    Setup.ProgramDir = std::string();
    Setup.UserDir = std::string();
    Setup.SharedLanguageFile = std::string();
    int Errors = 0;
    Setup.MessageBox = [&Errors](const std::string &Text, const std::string &, TMsgIcon Icon,
                                 TMsgButtons Buttons) {
        if (Buttons == TMsgButtons::YesNo)
            return TMsgResult::Yes;
        if (Icon == TMsgIcon::Error || Icon == TMsgIcon::Warning)
            ++Errors;
        std::fprintf(stderr, "%s\n", Cp1252ToUtf8(Text).c_str());
        return TMsgResult::Ok;
    };
    TMainForm MainForm(Setup);
    MainForm.show();
    if (!MainForm.Engine())
        return 1;
    MainForm.EditSrcFile->setText(QString::fromLocal8Bit(argv[1]));
    MainForm.GetSrcFileInfo();
    if (Errors)
        return 1;
    MainForm.EditDestFile->setText(QString::fromLocal8Bit(argv[2]));
    MainForm.WriteBtnClick();
    return Errors ? 1 : 0;
}
