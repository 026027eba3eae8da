#include "UiSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "lang/Messages.h"

// fontconfig keeps its font cache until the process ends; Qt never frees it.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

void EnsureApp()
{
    static QApplication *App = nullptr;
    if (App)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A window made with the default folders never reads or writes the
    // user's own language file.
    static TTempDir Config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Config.Path()));
    static int Argc = 1;
    static char Name[] = "quodlify-test";
    static char *Argv[] = {Name, nullptr};
    App = new QApplication(Argc, Argv);
    QApplication::setApplicationName(QStringLiteral("Quodlify"));
    QApplication::setQuitOnLastWindowClosed(false);
}

TFormRig::TFormRig(int32_t ReadBufSize_, int32_t WriteBufSize_, bool LanguageFirst)
    : ReadBufSize(ReadBufSize_), WriteBufSize(WriteBufSize_)
{
    EnsureApp();
    ResetMessages(); // a language file read by an earlier test changes them
    if (!LanguageFirst)
        Create();
}

TFormRig::~TFormRig()
{
    if (Form) {
        Form->hide();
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
    Form->activateWindow();
    QApplication::setActiveWindow(Form.get());
    QApplication::processEvents();
}

void TFormRig::Load(const std::string &Name)
{
    Form->EditSrcFile->setText(QString::fromStdString(Name));
    Form->GetSrcFileInfo();
}

void TFormRig::Leave(QWidget *Edit, QWidget *Next)
{
    Edit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    Next->setFocus(Qt::TabFocusReason);
    // The leave handler runs once the focus change is complete.
    QApplication::processEvents();
}

std::vector<TShownMessage> TFormRig::TakeMessages()
{
    std::vector<TShownMessage> R;
    R.swap(Messages);
    return R;
}
