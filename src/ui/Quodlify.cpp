// Program start: the application, its one window, the event loop.
//
// "quodlify --write SOURCE DESTINATION" runs one pass through the window
// without waiting for the user (overwriting without asking, messages on
// standard error) and ends: the benchmark compares it with the command line.
#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <cstdio>
#include <cstring>

#include "io/Signals.h"
#include "lang/Cp1252.h"
#include "ui/MainForm.h"

namespace {

int WriteThroughWindow(const char *Source, const char *Destination)
{
    TFormSetup Setup;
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
    auto *Src = MainForm.findChild<QLineEdit *>(QStringLiteral("EditSrcFile"));
    auto *Dst = MainForm.findChild<QLineEdit *>(QStringLiteral("EditDestFile"));
    if (!Src || !Dst || !MainForm.Engine())
        return 1;
    Src->setText(QString::fromLocal8Bit(Source));
    MainForm.GetSrcFileInfo();
    if (Errors)
        return 1;
    Dst->setText(QString::fromLocal8Bit(Destination));
    MainForm.WriteBtnClick();
    return Errors ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal();
    // The window is laid out in pixels; keep it unscaled on dense screens.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quodlify"), QIcon(QStringLiteral(":/quodlify.png"))));
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
        return WriteThroughWindow(argv[2], argv[3]);
    TMainForm MainForm;
    MainForm.show();
    return QApplication::exec();
}
