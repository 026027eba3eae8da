// Program start: the application, its one window, the event loop.
#include <QApplication>

#include "ui/MainForm.h"

int main(int argc, char **argv)
{
    // The window is laid out in pixels; keep it unscaled on dense screens.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    TMainForm MainForm;
    MainForm.show();
    return QApplication::exec();
}
