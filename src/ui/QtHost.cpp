#include "ui/QtHost.h"

#include <time.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "lang/Cp1252.h"
#include "ui/Texts.h"

namespace {

int64_t CoarseNow()
{
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &T);
    return int64_t{T.tv_sec} * 1000000000 + T.tv_nsec;
}

} // namespace

TMsgResult QtMessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                        TMsgButtons Buttons)
{
    QMessageBox::Icon QIcon = QMessageBox::NoIcon;
    switch (Icon) {
    case TMsgIcon::Error: QIcon = QMessageBox::Critical; break;
    case TMsgIcon::Warning: QIcon = QMessageBox::Warning; break;
    case TMsgIcon::Question: QIcon = QMessageBox::Question; break;
    case TMsgIcon::Information: QIcon = QMessageBox::Information; break;
    }
    const QMessageBox::StandardButtons QButtons =
        Buttons == TMsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    QMessageBox Box(QIcon, ToQt(Caption), QString(), QButtons, nullptr);
    Box.setText(ToQtMultiLine(Text));
    Box.setTextFormat(Qt::PlainText);
    const int R = Box.exec();
    if (Buttons == TMsgButtons::Ok)
        return TMsgResult::Ok;
    return R == QMessageBox::Yes ? TMsgResult::Yes : TMsgResult::No;
}

TQtHost::TQtHost(TMessageBoxFn MessageBoxFn) : FMessageBox(std::move(MessageBoxFn))
{
    FWakeTimer.setSingleShot(true);
    FWakeTimer.setInterval(100);
}

void TQtHost::SetMessageBox(TMessageBoxFn Fn) { FMessageBox = std::move(Fn); }

TMsgResult TQtHost::MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                               TMsgButtons Buttons)
{
    if (FMessageBox)
        return FMessageBox(Text, Caption, Icon, Buttons);
    return QtMessageBox(Text, Caption, Icon, Buttons);
}

void TQtHost::ProcessEvents()
{
    if (--FCallsToClock > 0)
        return;
    FCallsToClock = FClockEvery;
    if (CoarseNow() - FLastEvents < std::chrono::nanoseconds(FEventInterval).count())
        return;
    QCoreApplication::processEvents();
    // Measured after the events, so that slow handlers don't make every
    // following start code let events through again.
    FLastEvents = CoarseNow();
}

void TQtHost::WaitForEvents()
{
    FWakeTimer.start();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    FLastEvents = CoarseNow();
}

void TQtHost::LogClear()
{
    if (FLog)
        FLog->clear();
}

void TQtHost::LogAdd(const std::string &Line)
{
    if (FLog)
        FLog->appendPlainText(ToQt(Line));
}

bool TQtHost::LogVisible() { return FLog && !FLog->isHidden(); }
