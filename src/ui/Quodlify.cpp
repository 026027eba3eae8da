// Program start: the application, its one window, the event loop.
//
// "quodlify FILE" (as a file manager or the desktop menu starts it) opens the
// window with FILE as the source, analysed as if typed into the source field
// and left. Further arguments are not read.
#include <QApplication>
#include <QIcon>

#include "io/Signals.h"
#include "ui/MainForm.h"

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal();
    // The window is laid out in pixels; keep it unscaled on dense screens.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quodlify.Quodlify"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quodlify"), QIcon(QStringLiteral(":/quodlify.png"))));
    TMainForm MainForm;
    MainForm.show();
    // Qt has taken its own options out of argv.
    if (argc > 1) {
        const QString Source = QString::fromLocal8Bit(argv[1]);
        // Once the window is up, so that a message of the analysis shows over it.
        QMetaObject::invokeMethod(
            &MainForm, [&MainForm, Source] { MainForm.OpenSourceFile(Source); }, Qt::QueuedConnection);
    }
    return QApplication::exec();
}
