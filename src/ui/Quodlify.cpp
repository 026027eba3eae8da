#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication App(argc, argv);
    QApplication::setApplicationName("Quodlify");
    QLabel Placeholder("Quodlify: the window is not built yet.");
    Placeholder.show();
    return QApplication::exec();
}
