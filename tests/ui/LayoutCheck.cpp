// The real main window on the screen Qt's platform gives it, checked as a
// user would see it (scripts and tests/ui/ScreenTest.cpp run it with the
// screen, scale and font DPI of each case):
//   quodlify_layout_check [STREAM]
// With STREAM analysed (captions composed from its values) and the repeat
// list of the user data shown. Prints the window's scale, size and place,
// then one line per fault; exit status 0 without faults, 1 with some.
#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>

#include "UiSupport.h"
#include "lang/Cp1252.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    // No language file is read or written.
    TFormSetup Setup;
    Setup.ProgramDir = std::string();
    Setup.UserDir = std::string();
    Setup.SharedLanguageFile = std::string();
    int Messages = 0;
    Setup.MessageBox = [&Messages](const std::string &Text, const std::string &, TMsgIcon, TMsgButtons) {
        std::printf("message: %s\n", Cp1252ToUtf8(Text).c_str());
        ++Messages;
        return TMsgResult::Ok;
    };
    TMainForm F(Setup);
    F.show();
    if (argc > 1) {
        F.EditSrcFile->setText(QString::fromLocal8Bit(argv[1]));
        F.GetSrcFileInfo();
    }
    F.UsrDataBox->setCurrentIndex(1);
    F.UsrDataBoxChange();
    QApplication::processEvents();

    const QScreen *S = F.screen();
    const QRect Avail = S ? S->availableGeometry() : QRect();
    std::printf("scale %.4f dpr %.4f dpi %.1f window %dx%d at %d,%d frame %dx%d at %d,%d screen %dx%d at %d,%d\n",
                F.Scale(), F.devicePixelRatioF(), S ? S->logicalDotsPerInchY() : 0.0, F.width(), F.height(), F.x(),
                F.y(), F.frameGeometry().width(), F.frameGeometry().height(), F.frameGeometry().x(),
                F.frameGeometry().y(), Avail.width(), Avail.height(), Avail.x(), Avail.y());
    int Faults = Messages;
    for (const std::string &L : LayoutFaults(F)) {
        std::printf("fault: %s\n", L.c_str());
        ++Faults;
    }
    if (const std::string P = PlaceFault(F); !P.empty()) {
        std::printf("fault: %s\n", P.c_str());
        ++Faults;
    }
    F.Host().SetMessageBox({});
    return Faults ? 1 : 0;
}
