/*
 * Serves the engine's host interface with Qt. Message boxes and choices go to a function set by
 * the caller when there is one, else to the parentless Qt dialogs here. Notes are collected and
 * shown only by ShowNotes. The write-step callbacks are forwarded when set. ProcessEvents
 * throttles event handling by a call counter and a coarse clock, while WaitForEvents blocks until
 * an event, with a single-shot 100 ms timer as the latest wake-up.
 */
#include "ui/QtHost.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "io/Platform.h"
#include "lang/Cp1252.h"
#include "ui/JobTexts.h"
#include "ui/Texts.h"

TMsgResult QtMessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                        TMsgButtons Buttons)
{
    // An icon value not listed keeps NoIcon.
    QMessageBox::Icon QIcon = QMessageBox::NoIcon;
    switch (Icon) {
    case TMsgIcon::Error: QIcon = QMessageBox::Critical; break;
    case TMsgIcon::Warning: QIcon = QMessageBox::Warning; break;
    case TMsgIcon::Question: QIcon = QMessageBox::Question; break;
    case TMsgIcon::Information: QIcon = QMessageBox::Information; break;
    }
    // Any value other than YesNo gets a single Ok button.
    const QMessageBox::StandardButtons QButtons =
        Buttons == TMsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    QMessageBox Box(QIcon, ToQt(Caption), QString(), QButtons, nullptr);
    Box.setText(ToQtMultiLine(Text));
    // Plain text stops Qt from guessing rich text and reading tags in the message.
    Box.setTextFormat(Qt::PlainText);
    const int R = Box.exec();
    // With Ok the answer is Ok whatever closed the box; with YesNo, anything but Yes counts as No.
    if (Buttons == TMsgButtons::Ok)
        return TMsgResult::Ok;
    return R == QMessageBox::Yes ? TMsgResult::Yes : TMsgResult::No;
}

int QtChoose(const std::string &Text, const std::string &Caption, const std::vector<std::string> &Choices, bool AsList)
{
    if (!AsList) {
        QMessageBox Box(QMessageBox::Question, ToQt(Caption), QString(), QMessageBox::NoButton, nullptr);
        Box.setText(ToQtMultiLine(Text));
        Box.setTextFormat(Qt::PlainText);
        std::vector<QPushButton *> Buttons;
        for (const std::string &C : Choices)
            Buttons.push_back(Box.addButton(ToQt(C), QMessageBox::AcceptRole));
        if (!Buttons.empty()) {
            Box.setDefaultButton(Buttons.front());
            // Escape presses the last button, so it yields the last index, not -1.
            Box.setEscapeButton(Buttons.back());
        }
        Box.exec();
        // Every button has the accept role, so the choice is found by comparing the clicked button
        // with each one.
        for (size_t I = 0; I < Buttons.size(); ++I)
            if (Box.clickedButton() == Buttons[I])
                return static_cast<int>(I);
        return -1;
    }
    QDialog Dialog;
    Dialog.setObjectName(QStringLiteral("ChooseDlg"));
    Dialog.setWindowTitle(ToQt(Caption));
    auto *Layout = new QVBoxLayout(&Dialog);
    auto *Label = new QLabel(ToQtMultiLine(Text), &Dialog);
    Label->setTextFormat(Qt::PlainText);
    Layout->addWidget(Label);
    auto *List = new QListWidget(&Dialog);
    List->setObjectName(QStringLiteral("ChoiceList"));
    for (const std::string &C : Choices)
        List->addItem(ToQt(C));
    // With no choices the current row stays -1, so even OK returns -1.
    List->setCurrentRow(0);
    Layout->addWidget(List);
    auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
    Layout->addWidget(Buttons);
    QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    QObject::connect(List, &QListWidget::itemDoubleClicked, &Dialog, &QDialog::accept);
    if (Dialog.exec() != QDialog::Accepted)
        return -1;
    return List->currentRow();
}

TQtHost::TQtHost(TMessageBoxFn MessageBoxFn, TChooseFn ChooseFn)
    : FMessageBox(std::move(MessageBoxFn)), FChoose(std::move(ChooseFn))
{
    FWakeTimer.setSingleShot(true);
    FWakeTimer.setInterval(100);
}

void TQtHost::SetMessageBox(TMessageBoxFn Fn) { FMessageBox = std::move(Fn); }

void TQtHost::SetChoose(TChooseFn Fn) { FChoose = std::move(Fn); }

void TQtHost::SetWriteStep(std::function<void()> Begins, std::function<void(long)> AfterWrite)
{
    FWriteStepBegins = std::move(Begins);
    FAfterChangeWrite = std::move(AfterWrite);
}

void TQtHost::Note(const TJobNote &Note) { FNotes.push_back(Note); }

void TQtHost::ShowNotes()
{
    std::vector<TJobNote> Notes;
    // Swapping empties FNotes before any box opens. A note added while a box's event loop runs
    // waits for the next ShowNotes and does not change the vector being walked.
    Notes.swap(FNotes);
    for (const TJobNote &N : Notes)
        MessageBox(NoteText(N), "Quodlify", TMsgIcon::Information, TMsgButtons::Ok);
}

int TQtHost::Choose(const std::string &Text, const std::string &Caption, const std::vector<std::string> &Choices,
                    bool AsList)
{
    // A function set by the caller replaces the Qt dialog entirely.
    if (FChoose)
        return FChoose(Text, Caption, Choices, AsList);
    return QtChoose(Text, Caption, Choices, AsList);
}

void TQtHost::ChangeWriteBegins()
{
    if (FWriteStepBegins)
        FWriteStepBegins();
}

void TQtHost::AfterChangeWrite(long N)
{
    if (FAfterChangeWrite)
        FAfterChangeWrite(N);
}

TMsgResult TQtHost::MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                               TMsgButtons Buttons)
{
    if (FMessageBox)
        return FMessageBox(Text, Caption, Icon, Buttons);
    return QtMessageBox(Text, Caption, Icon, Buttons);
}

void TQtHost::ProcessEvents()
{
    // FCallsToClock starts at 0, so the first call reads the clock; afterwards the clock is read
    // once every 8 calls.
    if (--FCallsToClock > 0)
        return;
    FCallsToClock = FClockEvery;
    // With the 20 ms interval, a call 12 ms after the last events returns without handling any.
    if (CoarseNanoseconds() - FLastEvents < std::chrono::nanoseconds(FEventInterval).count())
        return;
    QCoreApplication::processEvents();
    // Measured after the events, so that slow handlers don't make every
    // following start code let events through again.
    FLastEvents = CoarseNanoseconds();
}

void TQtHost::WaitForEvents()
{
    // Restarting the timer makes the wait end at most about 100 ms after this call.
    FWakeTimer.start();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Counts as events let through, so ProcessEvents waits a full interval after this.
    FLastEvents = CoarseNanoseconds();
}

void TQtHost::LogClear()
{
    // Without a log set, clearing, adding and LogVisible do nothing or report false.
    if (FLog)
        FLog->clear();
}

void TQtHost::LogAdd(const std::string &Line)
{
    if (FLog)
        FLog->appendPlainText(ToQt(Line));
}

bool TQtHost::LogVisible() { return FLog && !FLog->isHidden(); }
