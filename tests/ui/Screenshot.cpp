// Renders the main window with a stream loaded into a PNG file:
// quodlify_screenshot OUT.png [STREAM]
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include "ui/MainForm.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [STREAM]\n", argv[0]);
        return 2;
    }
    // A folder of its own and no user's or package's folder, so that no
    // language file is read or written.
    QTemporaryDir Dir;
    TFormSetup Setup;
    Setup.ProgramDir = Dir.path().toStdString();
    Setup.UserDir = std::string();
    Setup.SharedLanguageFile = std::string();
    Setup.MessageBox = [](const std::string &Text, const std::string &, TMsgIcon, TMsgButtons) {
        std::fprintf(stderr, "message: %s\n", Text.c_str());
        return TMsgResult::Ok;
    };
    TMainForm Form(Setup);
    Form.show();
    if (argc > 2) {
        Form.EditSrcFile->setText(QDir::cleanPath(QString::fromLocal8Bit(argv[2])));
        Form.GetSrcFileInfo();
    }
    QApplication::processEvents();
    const bool Ok = Form.grab().save(QString::fromLocal8Bit(argv[1]));
    Form.Host().SetMessageBox({});
    return Ok ? 0 : 1;
}
