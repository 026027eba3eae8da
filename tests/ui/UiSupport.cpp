/*
 * Provides the shared Qt application and a main window whose host callbacks log every message box,
 * choice question and file dialog, answering each from queues the test fills. EnsureApp must run
 * before any widget is made, and TFormRig's constructor calls it. JobWrite runs the same source
 * and option edits through a write job outside the window, so its result can be compared with the
 * window's. LayoutFaults and PlaceFault measure the shown window by the style's own subelement
 * rectangles and the font metrics, and return text lines rather than failing.
 */
#include "UiSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>

#include "lang/Messages.h"

// fontconfig keeps its font cache until the process ends; Qt never frees it.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

void EnsureApp()
{
    // Kept across calls, so the first call builds the application and later calls return at once.
    // The application is never deleted, so it serves every later test.
    static QApplication *App = nullptr;
    if (App)
        return;
    // A platform already chosen in the environment is left alone, so a run can be pointed at a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A window made with the default folders never reads or writes the
    // user's own language file.
    static TTempDir Config;
    // Set before the application exists. Config is static, so the folder outlives every window
    // that might read it.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Config.Path()));
    // QApplication keeps references to argc and argv, so both must stay valid for its whole life;
    // hence static storage.
    static int Argc = 1;
    static char Name[] = "quodlify-test";
    static char *Argv[] = {Name, nullptr};
    App = new QApplication(Argc, Argv);
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    // Without this, hiding the last test window could quit the application that later tests share.
    QApplication::setQuitOnLastWindowClosed(false);
}

TFormRig::TFormRig(int32_t ReadBufSize_, int32_t WriteBufSize_, bool LanguageFirst)
    : ReadBufSize(ReadBufSize_), WriteBufSize(WriteBufSize_)
{
    EnsureApp();
    ResetMessages(); // a language file read by an earlier test changes them
    // With LanguageFirst, Form stays null until the test calls Create.
    if (!LanguageFirst)
        Create();
}

TFormRig::~TFormRig()
{
    // Form is null when LanguageFirst was set and Create never ran.
    if (Form) {
        Form->hide();
        // The body runs before the members are destroyed, so the language.ini written at close
        // still lands in Dir.
        Form.reset();
    }
}

void TFormRig::Create()
{
    TFormSetup Setup;
    // Dir is both the program's folder and the user's: its language.ini is
    // read at start and written at close. No package texts.
    Setup.ProgramDir = Dir.Path();
    Setup.UserDir = Dir.Path();
    Setup.SharedLanguageFile = std::string();
    Setup.ReadBufSize = ReadBufSize;
    Setup.WriteBufSize = WriteBufSize;
    // Every box is recorded. An Ok-only box returns Ok without using up a queued answer, and the
    // others take the next answer, or Yes when none is left.
    Setup.MessageBox = [this](const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                              TMsgButtons Buttons) {
        Messages.push_back({Text, Caption, Icon, Buttons});
        if (Buttons == TMsgButtons::Ok)
            return TMsgResult::Ok;
        if (Answers.empty())
            return TMsgResult::Yes;
        const TMsgResult R = Answers.front();
        Answers.pop_front();
        return R;
    };
    // Returns the index of the chosen entry: the next queued one, or 0 when the queue is empty.
    Setup.Choose = [this](const std::string &Text, const std::string &Caption, const std::vector<std::string> &List,
                          bool AsList) {
        ChoicesShown.push_back({Text, Caption, List, AsList});
        if (Choices.empty())
            return 0;
        const int C = Choices.front();
        Choices.pop_front();
        return C;
    };
    // OnChangeWrite is read at call time, so a test may set or replace it after the form exists.
    Setup.AfterChangeWrite = [this](long N) {
        if (OnChangeWrite)
            OnChangeWrite(N);
    };
    // The dialog's name is recorded even when it is cancelled; false stands for cancel.
    Setup.FileDialog = [this](TFileDialog &Dlg) {
        DialogsShown.push_back(Dlg.Name);
        if (ChosenFiles.empty())
            return false;
        Dlg.FileName = ChosenFiles.front();
        ChosenFiles.pop_front();
        return true;
    };
    Form = std::make_unique<TMainForm>(Setup);
    Form->show();
    // Activated and settled by processEvents, so focus moves and key events in a test reach a
    // shown, active window.
    Form->activateWindow();
    QApplication::setActiveWindow(Form.get());
    QApplication::processEvents();
}

TError JobWrite(const std::string &Source, const std::string &Destination,
                const std::function<void(TOptionInput &)> &Edit, int Video)
{
    TJobTestHost Host;
    TQuodlify Engine(2500000, 2000000, Host);
    TWriteJob Job(Engine, Host);
    if (TError E = Job.Open(Source, Video, Video != 1))
        return E;
    // Inside a container the engine's source gives the defaults; otherwise the job's does.
    TOptionInput In = SourceDefaults(Job.InContainer() ? Engine.Source() : Job.Source());
    if (Edit)
        Edit(In);
    TWritePlan Plan;
    // An empty Destination means the source is rewritten in place.
    Plan.InPlace = Destination.empty();
    Plan.Destination = Destination;
    if (TError E = Job.Plan(In, Plan))
        return E;
    return Job.Run().Error;
}

void TFormRig::Load(const std::string &Name)
{
    Form->EditSrcFile->setText(QString::fromStdString(Name));
    Form->GetSrcFileInfo();
}

void TFormRig::Leave(QWidget *Edit, QWidget *Next)
{
    Edit->setFocus(Qt::TabFocusReason);
    // Lets Edit really take the focus; otherwise moving straight to Next would never leave Edit.
    QApplication::processEvents();
    Next->setFocus(Qt::TabFocusReason);
    // The leave handler runs once the focus change is complete.
    QApplication::processEvents();
}

std::vector<TShownMessage> TFormRig::TakeMessages()
{
    std::vector<TShownMessage> R;
    // Swapping leaves Messages empty, so the next call returns only newer boxes.
    R.swap(Messages);
    return R;
}

namespace {

std::string Describe(const QRect &R)
{
    // QRect(10,20,300,40) gives "10,20 300x40".
    return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) + "x" +
           std::to_string(R.height());
}

// The room a caption has in its control and the caption, or an empty room
// for a control without one.
struct TRoom {
    QRect Rect;
    std::vector<QString> Texts;
};

// Only five control kinds are measured. Any other widget gets an empty room and no texts, so it
// has no caption to check.
TRoom RoomOf(const QWidget *W)
{
    const QStyle *S = W->style();
    TRoom R;
    if (auto *B = qobject_cast<const QCheckBox *>(W)) {
        QStyleOptionButton O;
        O.initFrom(W);
        O.text = B->text();
        R.Rect = S->subElementRect(QStyle::SE_CheckBoxContents, &O, W);
        R.Texts = {B->text()};
    } else if (auto *Radio = qobject_cast<const QRadioButton *>(W)) {
        QStyleOptionButton O;
        O.initFrom(W);
        O.text = Radio->text();
        R.Rect = S->subElementRect(QStyle::SE_RadioButtonContents, &O, W);
        R.Texts = {Radio->text()};
    } else if (auto *T = qobject_cast<const QToolButton *>(W)) {
        // The label inside the button's frame.
        const int Fw = S->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, W);
        // A 100x30 button with a frame width of 2 leaves a 96x26 room.
        R.Rect = W->rect().adjusted(Fw, Fw, -Fw, -Fw);
        if (T->toolButtonStyle() != Qt::ToolButtonIconOnly)
            R.Texts = {T->text()};
    } else if (auto *G = qobject_cast<const QGroupBox *>(W)) {
        // The title set into the top line at the indent of the layout.
        auto *F = dynamic_cast<const TMainForm *>(W->window());
        // Falls back to 8 plain pixels when the top window is not a TMainForm.
        const int Indent = F ? F->Px(8) : 8;
        R.Rect = QRect(Indent, 0, W->width() - Indent, W->fontMetrics().height());
        R.Texts = {G->title()};
    } else if (auto *C = qobject_cast<const QComboBox *>(W)) {
        QStyleOptionComboBox O;
        O.initFrom(W);
        O.editable = C->isEditable();
        O.frame = C->hasFrame();
        R.Rect = S->subControlRect(QStyle::CC_ComboBox, &O, QStyle::SC_ComboBoxEditField, W);
        // Each item must fit the edit field, since any of them may be the one shown.
        for (int I = 0; I < C->count(); ++I)
            R.Texts.push_back(C->itemText(I));
    }
    return R;
}

} // namespace

std::vector<std::string> LayoutFaults(const TMainForm &F)
{
    std::vector<std::string> Faults;
    for (const QWidget *W : F.findChildren<QWidget *>()) {
        // Skips hidden, top-level and unnamed widgets, and those whose parent is unnamed.
        if (!W->isVisibleTo(&F) || W->isWindow() || W->objectName().isEmpty() || !W->parentWidget() ||
            W->parentWidget()->objectName().isEmpty())
            continue; // parts of Qt's controls
        const std::string Name = W->objectName().toStdString();
        const QWidget *Parent = W->parentWidget();
        if (!Parent->rect().contains(W->geometry()))
            Faults.push_back(Name + " at " + Describe(W->geometry()) + " reaches out of " +
                             Parent->objectName().toStdString() + " (" + Describe(Parent->rect()) + ")");
        // Mapped to window coordinates, so a control deep inside nested frames is still checked
        // against the whole window.
        const QRect InWindow(W->mapTo(&F, QPoint(0, 0)), W->size());
        if (!F.rect().contains(InWindow))
            Faults.push_back(Name + " at " + Describe(InWindow) + " reaches out of the window (" + Describe(F.rect()) +
                             ")");
        const TRoom Room = RoomOf(W);
        const QFontMetrics Fm = W->fontMetrics();
        for (const QString &T : Room.Texts) {
            if (T.isEmpty())
                continue;
            const int Need = Fm.horizontalAdvance(T);
            // A text is a fault when it is too wide or the font line is too tall; empty texts are
            // skipped.
            if (Need > Room.Rect.width() || Fm.height() > Room.Rect.height())
                Faults.push_back(Name + ": \"" + T.toStdString() + "\" needs " + std::to_string(Need) + "x" +
                                 std::to_string(Fm.height()) + ", has " + Describe(Room.Rect));
        }
    }
    return Faults;
}

std::string PlaceFault(const TMainForm &F)
{
    const QScreen *Screen = F.screen();
    if (!Screen)
        return "the window is on no screen";
    const QRect Avail = Screen->availableGeometry();
    // frameGeometry includes the title bar, so a window whose bar leaves the screen is reported.
    if (!Avail.contains(F.frameGeometry()))
        return "the window's frame " + Describe(F.frameGeometry()) + " reaches out of the screen's " + Describe(Avail);
    return std::string();
}
