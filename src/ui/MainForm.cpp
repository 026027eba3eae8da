// The window's start-up and wiring: construction, FormCreate, the
// connections of the handlers, the key filter, focus and drops, the file
// dialogs and the one handler of escaped errors.
#include "ui/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "lang/Language.h"
#include "lang/Messages.h"
#include "ui/Pictures.h"
#include "ui/Texts.h"

namespace {

// The first local file among dropped data; empty when there is none.
QString DroppedFile(const QMimeData *Data)
{
    if (!Data || !Data->hasUrls())
        return {};
    for (const QUrl &U : Data->urls())
        if (U.isLocalFile())
            return U.toLocalFile();
    return {};
}

} // namespace

TMainForm::TMainForm(TFormSetup Setup)
    : QWidget(nullptr), FSetup(std::move(Setup)), FHost(FSetup.MessageBox, FSetup.Choose)
{
    // Without the program's folder there is no portable language file (never
    // one in the working folder), and the matrix dialogs start where Qt
    // chooses.
    FProgramDir = FolderPath(FSetup.ProgramDir ? *FSetup.ProgramDir : ProgramDir());
    FLanguageFiles =
        FindLanguageFiles(FProgramDir, FSetup.UserDir ? *FSetup.UserDir : UserConfigDir(),
                          FSetup.SharedLanguageFile ? *FSetup.SharedLanguageFile : SharedLanguageFile(FProgramDir));
    CreateLayout();
    ConnectHandlers();
    SetTabOrder();
    FHost.SetLog(LogMemo);
    FHost.SetWriteStep([this] { ShowWriteStep(); }, FSetup.AfterChangeWrite);
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::ApplicationException(const std::string &Text)
{
    FHost.MessageBox(Text, "Quodlify", TMsgIcon::Error, TMsgButtons::Ok);
}

void TMainForm::FormCreate()
{
    Guard([&] { ReadLanguage(); });

    setWindowTitle(ToQt("Quodlify v0.9.0 " + L_by + " the Quodlify team"));

    SetCaption(LabelIntraMatrix, L_Intra + ": ");
    SetCaption(LabelNonIntraMatrix, L_NonIntra + ": ");
    SetCaption(LabelScanningMode, L_Scanning + ": ");
    SetCaption(Label2, L_IntraDCTPrec + ": ");
    SetCaption(Label3, L_QuantScale + ": ");
    SetCaption(Label10, L_IntraVLC + ": ");
    SetCaption(Label11, L_PicStruct + ": ");
    SetCaption(LabelVBVBuff, L_VBVBuffSize + ": ");
    SetCaption(LabelConstrParam, L_ConstrParameters + ": ");

    SetCaption(ResetTimeStampsBox, L_ResetTimeStampsBox);
    SetCaption(ZeroBrokenLinkBox, L_ZeroBrokenLinkBox);
    SetCaption(ProgSeqBox, L_ProgSeq);
    SetCaption(StopBtn, L_Stop);
    SetCaption(WriteBtn, L_Write);
    FitFileLabels();
    FitCaptions();

    for (QWidget *W : findChildren<QWidget *>())
        W->setToolTipDuration(30000);
    setToolTipDuration(30000);

    // Fixed size: everything below the cut stays out of sight. The window
    // manager places the window.
    setFixedSize(Px(584), LogMemo->isHidden() ? Px(500) : LogMemo->y() + LogMemo->height() + Px(4));

    OpenMPGBtn->setIcon(OpenPicture());
    OpenIntraBtn->setIcon(OpenPicture());
    OpenNonIntraBtn->setIcon(OpenPicture());
    SaveMPGBtn->setIcon(SavePicture());
    SaveIntraBtn->setIcon(SavePicture());
    SaveNonIntraBtn->setIcon(SavePicture());

    for (TFileDialog *D : {&OpenIntraDlg, &OpenNonIntraDlg, &SaveIntraDlg, &SaveNonIntraDlg})
        D->InitialDir = FProgramDir;

    EditSrcFile->setFocus();

    try {
        FEngine = std::make_shared<TQuodlify>(FSetup.ReadBufSize, FSetup.WriteBufSize, FHost);
    } catch (const std::exception &) {
        FEngine.reset();
    }
    if (!FEngine) {
        FEngine.reset();
        FHost.MessageBox("Creation of Quodlify-Object failed!!\r\nTERMINATING THE PROGRAM!", "Critical Error",
                         TMsgIcon::Error, TMsgButtons::Ok);
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

void TMainForm::ConnectHandlers()
{
    // "Leave" handlers of the text fields.
    for (QLineEdit *E : {EditDestFile, EditResX, EditResY, EditBitrate, EditIntraFile, EditNonIntraFile,
                         GOPTimeEditH, GOPTimeEditM, GOPTimeEditS, GOPTimeEditF, EditXSizeSeqDispExt})
        FLeave[E] = [this, E] { TrimSpaces(E); };
    FLeave[EditSrcFile] = [this] { EditSrcFileExit(); };
    FLeave[EditUsrDataChar] = [this] { EditUsrDataCharExit(); };
    FLeave[EditUsrDataHex] = [this] { EditUsrDataHexExit(); };
    for (auto &[Edit, Handler] : FLeave)
        Edit->installEventFilter(this);
    for (QLineEdit *E : {GOPTimeEditH, GOPTimeEditM, GOPTimeEditS, GOPTimeEditF})
        E->installEventFilter(this);
    SeqDispExtFoundBox->installEventFilter(this);
    UsrDataFoundBox->installEventFilter(this);
    // A file dropped anywhere on the window becomes the source, also on a
    // text field (which would take the file's address as text).
    setAcceptDrops(true);
    for (QLineEdit *E : findChildren<QLineEdit *>())
        E->installEventFilter(this);

    auto OnClick = [this](QToolButton *B, void (TMainForm::*Handler)()) {
        connect(B, &QToolButton::clicked, this, [this, Handler] { Guard([&] { (this->*Handler)(); }); });
    };
    OnClick(OpenMPGBtn, &TMainForm::OpenMPGBtnClick);
    OnClick(SaveMPGBtn, &TMainForm::SaveMPGBtnClick);
    OnClick(StopBtn, &TMainForm::StopBtnClick);
    OnClick(WriteBtn, &TMainForm::WriteBtnClick);
    OnClick(SpeedButton5, &TMainForm::SpeedButton5Click);
    OnClick(ReadLabelsBtn, &TMainForm::ReadLabelsBtnClick);
    OnClick(WriteLabelsBtn, &TMainForm::WriteLabelsBtnClick);
    OnClick(OpenIntraBtn, &TMainForm::OpenIntraBtnClick);
    OnClick(OpenNonIntraBtn, &TMainForm::OpenNonIntraBtnClick);
    OnClick(SaveIntraBtn, &TMainForm::SaveIntraBtnClick);
    OnClick(SaveNonIntraBtn, &TMainForm::SaveNonIntraBtnClick);

    // A radio button's handler runs whenever it becomes checked, by the user
    // or by the program.
    auto OnChecked = [this](QRadioButton *R, void (TMainForm::*Handler)()) {
        connect(R, &QRadioButton::toggled, this, [this, Handler](bool On) {
            if (On)
                Guard([&] { (this->*Handler)(); });
        });
    };
    for (QRadioButton *R : {RadioBtnIntraStandard, RadioBtnIntraSame, RadioBtnIntraManual})
        OnChecked(R, &TMainForm::RadioIntra);
    for (QRadioButton *R : {RadioBtnNonIntraStandard, RadioBtnNonIntraSame, RadioBtnNonIntraManual})
        OnChecked(R, &TMainForm::RadioNonIntra);

    // Only the user's choice runs the list's change handler.
    connect(UsrDataBox, &QComboBox::activated, this, [this](int) { Guard([&] { UsrDataBoxChange(); }); });
    connect(ProgTimer, &QTimer::timeout, this, [this] { Guard([&] { ProgTimerTimer(); }); });
}

void TMainForm::SetTabOrder()
{
    const std::vector<QWidget *> Order = {
        EditSrcFile, EditDestFile,
        // Sequence, with its two matrix frames.
        EditResX, EditResY, AspectBox, FrameRateBox, EditBitrate,
        EditIntraFile, RadioBtnIntraStandard, RadioBtnIntraSame, RadioBtnIntraManual,
        EditNonIntraFile, RadioBtnNonIntraManual, RadioBtnNonIntraSame, RadioBtnNonIntraStandard,
        // Sequence Extension.
        CorrSeqExtLengthBox, ProgSeqBox,
        // Group Of Pictures.
        GOPTimeEditH, GOPTimeEditM, GOPTimeEditS, GOPTimeEditF, ResetTimeStampsBox, ZeroBrokenLinkBox,
        // Picture Coding Extension.
        TffBox, FrameTypeProgBox,
        // Stream Extras.
        RemSeqEndBox, SeqCutEdit, SeqCutBox,
        // Sequence Display Extension.
        SeqDispExtColBox, EditXSizeSeqDispExt, SeqDispExtBox, SeqDispExtFoundBox,
        // User Data.
        EditUsrDataHex, UsrDataBox, UsrDataFoundBox, UsrDataEveryBox, EditUsrDataChar,
    };
    for (std::size_t I = 0; I + 1 < Order.size(); ++I)
        QWidget::setTabOrder(Order[I], Order[I + 1]);
    // The indicator boxes keep their place in the order, but Tab passes over
    // them: only the program sets them.
    SeqDispExtFoundBox->setFocusPolicy(Qt::NoFocus);
    UsrDataFoundBox->setFocusPolicy(Qt::NoFocus);
    // The progress bar and the log take no focus.
    ProgressBar->setFocusPolicy(Qt::NoFocus);
}

bool TMainForm::OnlyNumbers(QChar Key)
{
    return (Key >= QLatin1Char('0') && Key <= QLatin1Char('9')) || Key.unicode() == 8;
}

void TMainForm::TrimSpaces(QLineEdit *Sender)
{
    const QString T = Trimmed(Sender->text());
    if (T != Sender->text())
        Sender->setText(T);
}

void TMainForm::NoClick(QWidget *Sender)
{
    Sender->clearFocus();
}

std::string TMainForm::FileNameOf(const QLineEdit *Edit) { return Edit->text().toStdString(); }

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    const QEvent::Type T = Event->type();
    if (T == QEvent::DragEnter || T == QEvent::DragMove || T == QEvent::Drop) {
        // Files are for the window; other drops are the field's.
        auto *Drop = static_cast<QDropEvent *>(Event);
        if (DroppedFile(Drop->mimeData()).isEmpty())
            return false;
        if (T == QEvent::Drop)
            dropEvent(Drop);
        else
            Drop->acceptProposedAction();
        return true;
    }
    // The indicator boxes: only the program changes them.
    if (Watched == SeqDispExtFoundBox || Watched == UsrDataFoundBox) {
        switch (T) {
        case QEvent::FocusIn:
            NoClick(static_cast<QWidget *>(Watched));
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            return false;
        }
    }
    if (T == QEvent::KeyPress &&
        (Watched == GOPTimeEditH || Watched == GOPTimeEditM || Watched == GOPTimeEditS || Watched == GOPTimeEditF)) {
        // Typed characters only: keys without text (arrows, Delete) and
        // control characters (shortcuts such as Ctrl+V) pass.
        const QString Text = static_cast<QKeyEvent *>(Event)->text();
        if (Text.size() == 1 && Text[0].unicode() >= 32 && !OnlyNumbers(Text[0]))
            return true;
        return false;
    }
    if (T == QEvent::FocusOut) {
        const auto It = FLeave.find(Watched);
        const Qt::FocusReason Reason = static_cast<QFocusEvent *>(Event)->reason();
        // Leaving the field for another control of the window; not the
        // window losing the activation or a context menu opening.
        if (It != FLeave.end() && Reason != Qt::ActiveWindowFocusReason && Reason != Qt::PopupFocusReason) {
            std::function<void()> Handler = It->second;
            // After the focus change is complete, so that message boxes of
            // the handler don't run inside it.
            QMetaObject::invokeMethod(this, [this, Handler] { Guard(Handler); }, Qt::QueuedConnection);
        }
    }
    return false;
}

void TMainForm::dragEnterEvent(QDragEnterEvent *Event)
{
    if (!DroppedFile(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *Event)
{
    const QString Name = DroppedFile(Event->mimeData());
    if (Name.isEmpty())
        return;
    Event->acceptProposedAction();
    // After the drop has ended, so that a message of the analysis does not
    // hold up the program the file came from.
    QMetaObject::invokeMethod(this, [this, Name] { OpenSourceFile(Name); }, Qt::QueuedConnection);
}

bool TMainForm::Execute(TFileDialog &Dlg)
{
    if (FSetup.FileDialog)
        return FSetup.FileDialog(Dlg);
    QFileDialog D(this, QString(), QString::fromStdString(Dlg.InitialDir), QString::fromStdString(Dlg.Filter));
    D.setObjectName(QString::fromStdString(Dlg.Name));
    D.setAcceptMode(Dlg.Kind == TFileDialog::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    D.setFileMode(Dlg.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    D.setOption(QFileDialog::DontConfirmOverwrite, true);
    D.setOption(QFileDialog::HideNameFilterDetails, true);
    if (!Dlg.DefaultExt.empty())
        D.setDefaultSuffix(QString::fromStdString(Dlg.DefaultExt));
    if (!Dlg.FileName.empty())
        D.selectFile(QString::fromStdString(Dlg.FileName));
    if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty())
        return false;
    Dlg.FileName = D.selectedFiles().constFirst().toStdString();
    return true;
}
