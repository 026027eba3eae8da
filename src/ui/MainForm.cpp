#include "ui/MainForm.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "lang/IniFile.h"
#include "lang/Language.h"
#include "lang/Messages.h"
#include "io/SysError.h"
#include "matrix/ExtraJobs.h"
#include "options/Options.h"
#include "ui/Pictures.h"
#include "ui/Texts.h"

namespace {

const char *const HintProperty = "quodlifyHint";
const char *const ShowHintProperty = "quodlifyShowHint";

// Controls whose texts the language file leaves alone (the window composes
// them itself, or they show values).
const char *const LanguageExcluded[] = {
    "SaveIntraBtn",        "SaveNonIntraBtn",      "Label12",           "Label11",
    "Label10",             "Label3",               "Label2",            "Label6",
    "LabelScanningMode",   "LabelNonIntraMatrix",  "LabelIntraMatrix",  "FrameRateBox",
    "AspectBox",           "LabelVBVBuff",         "LabelConstrParam",  "LabelGOPcoded",
    "LabelGOPTopFields",   "LabelGOPBottomFields", "LabelGOPTopFieldsTff", "LabelGOPBottomFieldsTff",
    "SeqDispExtFoundBox",  "LabelProgess",
};

bool IsLanguageExcluded(const QString &Name)
{
    for (const char *N : LanguageExcluded)
        if (Name == QLatin1String(N))
            return true;
    return false;
}

// Without every character of code 32 or less at either end.
QString Trimmed(const QString &S)
{
    qsizetype B = 0, E = S.size();
    while (B < E && S[B].unicode() <= 32)
        ++B;
    while (E > B && S[E - 1].unicode() <= 32)
        --E;
    return S.mid(B, E - B);
}

std::string FileNameOf(const QLineEdit *Edit) { return Edit->text().toStdString(); }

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

QFont FixedFont()
{
    QFont F(QStringLiteral("Courier New"));
    F.setStyleHint(QFont::TypeWriter);
    F.setPixelSize(11);
    return F;
}

// A frame with its caption set into the top line; the positions of the
// controls inside a frame count from the frame's top left corner.
class TGroupFrame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter P(this);
        const QFontMetrics Fm(font());
        const int Top = Fm.height() / 2;
        const QRect R(0, Top, width() - 2, height() - Top - 2);
        P.setPen(palette().color(QPalette::Light));
        P.drawRect(R.translated(1, 1));
        P.setPen(palette().color(QPalette::Mid));
        P.drawRect(R);
        const QString T = title();
        if (T.isEmpty())
            return;
        const QRect TextRect(8, 0, Fm.horizontalAdvance(T), Fm.height());
        P.fillRect(TextRect, palette().color(QPalette::Window));
        P.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        P.drawText(TextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, T);
    }
};

// Qt takes the patterns from the last parentheses; the dialogs hide them
// (HideNameFilterDetails), so that each filter reads as its name.
const char *const MpegFilter = "MPEG2 elementary video streams (*.m2v;*.mpv) (*.m2v *.mpv)";
const char *const AllFilesFilter = "All files (*.*) (*)";

} // namespace

// ---------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(TFormSetup Setup) : QWidget(nullptr), FSetup(std::move(Setup)), FHost(FSetup.MessageBox)
{
    // Without the program's folder there is no language file (never one in
    // the working folder), and the matrix dialogs start where Qt chooses.
    FProgramDir = FSetup.ProgramDir ? *FSetup.ProgramDir : ProgramDir();
    if (!FProgramDir.empty() && FProgramDir.back() != '/')
        FProgramDir += '/';
    FLanguageFile = FProgramDir.empty() ? std::string() : FProgramDir + "language.ini";
    CreateLayout();
    ConnectHandlers();
    SetTabOrder();
    FHost.SetLog(LogMemo);
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::AddChild(QWidget *Parent, QWidget *Child) { FChildren[Parent].push_back(Child); }

const std::vector<QWidget *> &TMainForm::ChildControls(QWidget *Parent) const
{
    static const std::vector<QWidget *> None;
    const auto It = FChildren.find(Parent);
    return It == FChildren.end() ? None : It->second;
}

void TMainForm::CreateLayout()
{
    setObjectName(QStringLiteral("MainForm"));
    QFont Font(QStringLiteral("Arial"));
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(11);
    setFont(Font);

    // Makers for each kind of control. Children are registered in the order
    // the language file visits them: first the labels and buttons, then the
    // fields, lists and frames.
    auto Named = [this](QWidget *W, QWidget *Parent, const char *Name) {
        W->setObjectName(QLatin1String(Name));
        AddChild(Parent, W);
    };
    auto MakeLabel = [&](QWidget *Parent, const char *Name, int X, int Y, const char *Text) {
        auto *L = new QLabel(Parent);
        Named(L, Parent, Name);
        L->setTextFormat(Qt::PlainText); // captions from the language file are never markup
        L->move(X, Y);
        SetCaption(L, Text);
        return L;
    };
    auto MakeEdit = [&](QWidget *Parent, const char *Name, int X, int Y, int W, int H, const char *Text) {
        auto *E = new QLineEdit(Parent);
        Named(E, Parent, Name);
        E->setGeometry(X, Y, W, H);
        E->setText(QLatin1String(Text));
        return E;
    };
    auto MakeButton = [&](QWidget *Parent, const char *Name, int X, int Y, int W, int H, const char *Text) {
        auto *B = new QToolButton(Parent);
        Named(B, Parent, Name);
        B->setGeometry(X, Y, W, H);
        B->setAutoRaise(true);
        B->setFocusPolicy(Qt::NoFocus);
        if (*Text) {
            B->setToolButtonStyle(Qt::ToolButtonTextOnly);
            SetCaption(B, Text);
        } else {
            B->setToolButtonStyle(Qt::ToolButtonIconOnly);
            B->setIconSize(QSize(18, 18));
        }
        return B;
    };
    auto MakeCheck = [&](QWidget *Parent, const char *Name, int X, int Y, int W, int H, const char *Text) {
        auto *C = new QCheckBox(Parent);
        Named(C, Parent, Name);
        C->setGeometry(X, Y, W, H);
        SetCaption(C, Text);
        return C;
    };
    auto MakeRadio = [&](QWidget *Parent, const char *Name, int X, int Y, int W, int H, const char *Text) {
        auto *R = new QRadioButton(Parent);
        Named(R, Parent, Name);
        R->setGeometry(X, Y, W, H);
        SetCaption(R, Text);
        return R;
    };
    auto MakeCombo = [&](QWidget *Parent, const char *Name, int X, int Y, int W, int H,
                         std::initializer_list<const char *> Items) {
        auto *C = new QComboBox(Parent);
        Named(C, Parent, Name);
        C->setGeometry(X, Y, W, H);
        for (const char *I : Items)
            C->addItem(QLatin1String(I));
        C->setCurrentIndex(0);
        return C;
    };
    auto MakeGroup = [&](QWidget *Parent, const char *Name, int X, int Y, int W, int H, const char *Text) {
        auto *G = new TGroupFrame(Parent);
        Named(G, Parent, Name);
        G->setGeometry(X, Y, W, H);
        SetCaption(G, Text);
        return G;
    };

    QWidget *const Form = this;

    // Top-level labels and buttons.
    Label1 = MakeLabel(Form, "Label1", 4, 8, "MPEG2-source:");
    Label4 = MakeLabel(Form, "Label4", 4, 456, "Destination:");
    LabelProgess = MakeLabel(Form, "LabelProgess", 438, 480, "0%");
    Label15 = MakeLabel(Form, "Label15", 464, 524, "Label15");
    Label16 = MakeLabel(Form, "Label16", 464, 536, "Label16");
    OpenMPGBtn = MakeButton(Form, "OpenMPGBtn", 556, 4, 25, 21, "");
    SaveMPGBtn = MakeButton(Form, "SaveMPGBtn", 556, 452, 25, 21, "");
    SaveMPGBtn->setLayoutDirection(Qt::RightToLeft); // picture on the right
    StopBtn = MakeButton(Form, "StopBtn", 466, 476, 51, 21, "Stop!");
    WriteBtn = MakeButton(Form, "WriteBtn", 520, 476, 61, 21, "Write!");
    SpeedButton5 = MakeButton(Form, "SpeedButton5", 464, 500, 61, 22, "Free?");
    ReadLabelsBtn = MakeButton(Form, "ReadLabelsBtn", 464, 608, 117, 22, "Read language");
    WriteLabelsBtn = MakeButton(Form, "WriteLabelsBtn", 464, 632, 117, 22, "WriteLabels");

    // Top-level fields.
    EditSrcFile = MakeEdit(Form, "EditSrcFile", 80, 4, 473, 22, "");
    EditDestFile = MakeEdit(Form, "EditDestFile", 80, 452, 473, 22, "");

    // Frame "Sequence".
    GroupBox3 = MakeGroup(Form, "GroupBox3", 4, 32, 577, 141, "Sequence");
    Label5 = MakeLabel(GroupBox3, "Label5", 8, 16, "Resolution:");
    Label6 = MakeLabel(GroupBox3, "Label6", 106, 16, "X");
    Label7 = MakeLabel(GroupBox3, "Label7", 168, 16, "Aspect:");
    Label8 = MakeLabel(GroupBox3, "Label8", 292, 16, "Framerate:");
    Label9 = MakeLabel(GroupBox3, "Label9", 432, 16, "Bitrate [bps]:");
    LabelVBVBuff = MakeLabel(GroupBox3, "LabelVBVBuff", 8, 36, "VBV buffer size:");
    LabelConstrParam = MakeLabel(GroupBox3, "LabelConstrParam", 292, 36, "Constrained parameters:");
    LabelIntraMatrix = MakeLabel(GroupBox3, "LabelIntraMatrix", 8, 52, "Intra matrix:");
    LabelNonIntraMatrix = MakeLabel(GroupBox3, "LabelNonIntraMatrix", 292, 52, "Non-intra matrix:");
    EditResX = MakeEdit(GroupBox3, "EditResX", 64, 12, 37, 22, "");
    EditResY = MakeEdit(GroupBox3, "EditResY", 118, 12, 37, 22, "");
    AspectBox = MakeCombo(GroupBox3, "AspectBox", 210, 12, 69, 22, {"---", "1:1", "4:3", "16:9", "2.21:1"});
    FrameRateBox = MakeCombo(GroupBox3, "FrameRateBox", 352, 12, 69, 22,
                             {"---", "23.976", "24.000", "25.000", "29.970", "30.000", "50.000", "59.940",
                              "60.000"});
    FrameRateBox->setMaxVisibleItems(10);
    EditBitrate = MakeEdit(GroupBox3, "EditBitrate", 500, 12, 69, 22, "");

    // Frame " Intra matrix ".
    GroupBox1 = MakeGroup(GroupBox3, "GroupBox1", 8, 68, 277, 65, " Intra matrix ");
    OpenIntraBtn = MakeButton(GroupBox1, "OpenIntraBtn", 246, 36, 25, 21, "");
    SaveIntraBtn = MakeButton(GroupBox1, "SaveIntraBtn", 246, 12, 25, 22, "");
    SaveIntraBtn->setLayoutDirection(Qt::RightToLeft);
    SaveIntraBtn->setEnabled(false);
    EditIntraFile = MakeEdit(GroupBox1, "EditIntraFile", 6, 36, 236, 22, "");
    RadioBtnIntraManual = MakeRadio(GroupBox1, "RadioBtnIntraManual", 184, 16, 58, 17, "Manual");
    RadioBtnIntraStandard = MakeRadio(GroupBox1, "RadioBtnIntraStandard", 6, 16, 69, 17, "Standard");
    RadioBtnIntraSame = MakeRadio(GroupBox1, "RadioBtnIntraSame", 76, 16, 101, 17, "Same as source");
    RadioBtnIntraManual->setEnabled(false);
    RadioBtnIntraSame->setEnabled(false);

    // Frame " Non-intra matrix ".
    GroupBox2 = MakeGroup(GroupBox3, "GroupBox2", 292, 68, 277, 65, " Non-intra matrix ");
    OpenNonIntraBtn = MakeButton(GroupBox2, "OpenNonIntraBtn", 246, 36, 25, 21, "");
    SaveNonIntraBtn = MakeButton(GroupBox2, "SaveNonIntraBtn", 246, 12, 25, 22, "");
    SaveNonIntraBtn->setLayoutDirection(Qt::RightToLeft);
    SaveNonIntraBtn->setEnabled(false);
    EditNonIntraFile = MakeEdit(GroupBox2, "EditNonIntraFile", 6, 36, 236, 22, "");
    RadioBtnNonIntraManual = MakeRadio(GroupBox2, "RadioBtnNonIntraManual", 184, 16, 58, 17, "Manual");
    RadioBtnNonIntraSame = MakeRadio(GroupBox2, "RadioBtnNonIntraSame", 76, 16, 101, 17, "Same as source");
    RadioBtnNonIntraStandard = MakeRadio(GroupBox2, "RadioBtnNonIntraStandard", 6, 16, 69, 17, "Standard");
    RadioBtnNonIntraManual->setEnabled(false);
    RadioBtnNonIntraSame->setEnabled(false);

    // Frame "Sequence Extension".
    GroupBox4 = MakeGroup(Form, "GroupBox4", 4, 280, 285, 53, "Sequence Extension");
    CorrSeqExtLengthBox = MakeCheck(GroupBox4, "CorrSeqExtLengthBox", 8, 30, 269, 17,
                                    "Correct Sequence Extension length");
    ProgSeqBox = MakeCheck(GroupBox4, "ProgSeqBox", 8, 14, 269, 17, "Progressive sequence");

    // Frame "Group Of Pictures".
    GroupBox5 = MakeGroup(Form, "GroupBox5", 296, 176, 285, 133, "Group Of Pictures");
    Label18 = MakeLabel(GroupBox5, "Label18", 8, 16, "First GOP-timestamp:");
    Label19 = MakeLabel(GroupBox5, "Label19", 156, 16, "h");
    Label20 = MakeLabel(GroupBox5, "Label20", 192, 16, "m");
    Label21 = MakeLabel(GroupBox5, "Label21", 228, 16, "s");
    Label22 = MakeLabel(GroupBox5, "Label22", 264, 16, "f");
    Label12 = MakeLabel(GroupBox5, "Label12", 8, 82, "Top fields:");
    Label13 = MakeLabel(GroupBox5, "Label13", 8, 96, "Bottom fields:");
    Label23 = MakeLabel(GroupBox5, "Label23", 8, 54, "Fields coded:");
    Label25 = MakeLabel(GroupBox5, "Label25", 8, 70, "tff-flag:");
    Label27 = MakeLabel(GroupBox5, "Label27", 8, 108, "tff-flag:");
    LabelGOPcoded = MakeLabel(GroupBox5, "LabelGOPcoded", 76, 52, "");
    LabelGOPTopFields = MakeLabel(GroupBox5, "LabelGOPTopFields", 76, 82, "");
    LabelGOPBottomFields = MakeLabel(GroupBox5, "LabelGOPBottomFields", 76, 96, "");
    LabelGOPTopFieldsTff = MakeLabel(GroupBox5, "LabelGOPTopFieldsTff", 76, 70, "");
    LabelGOPBottomFieldsTff = MakeLabel(GroupBox5, "LabelGOPBottomFieldsTff", 76, 108, "");
    for (QLabel *L : {LabelGOPcoded, LabelGOPTopFields, LabelGOPBottomFields, LabelGOPTopFieldsTff,
                      LabelGOPBottomFieldsTff}) {
        L->setFont(FixedFont());
        L->adjustSize();
    }
    GOPTimeEditH = MakeEdit(GroupBox5, "GOPTimeEditH", 132, 12, 21, 22, "");
    GOPTimeEditM = MakeEdit(GroupBox5, "GOPTimeEditM", 168, 12, 21, 22, "");
    GOPTimeEditS = MakeEdit(GroupBox5, "GOPTimeEditS", 204, 12, 21, 22, "");
    GOPTimeEditF = MakeEdit(GroupBox5, "GOPTimeEditF", 240, 12, 21, 22, "");
    for (QLineEdit *E : {GOPTimeEditH, GOPTimeEditM, GOPTimeEditS, GOPTimeEditF})
        E->setMaxLength(2);
    ResetTimeStampsBox = MakeCheck(GroupBox5, "ResetTimeStampsBox", 8, 36, 121, 17, "reset timestamps");
    ZeroBrokenLinkBox = MakeCheck(GroupBox5, "ZeroBrokenLinkBox", 132, 36, 145, 17, "zero broken-link flags");

    // Frame "Picture Coding Extension".
    GroupBox6 = MakeGroup(Form, "GroupBox6", 4, 176, 285, 101, "Picture Coding Extension");
    Label10 = MakeLabel(GroupBox6, "Label10", 154, 16, "Intra VLC format:");
    Label2 = MakeLabel(GroupBox6, "Label2", 148, 32, "Intra DC precision:");
    Label11 = MakeLabel(GroupBox6, "Label11", 8, 48, "Picture structure:");
    LabelScanningMode = MakeLabel(GroupBox6, "LabelScanningMode", 8, 64, "Scanning-mode:");
    Label3 = MakeLabel(GroupBox6, "Label3", 8, 80, "Quantisizer scale:");
    TffBox = MakeCheck(GroupBox6, "TffBox", 8, 31, 135, 17, "top field first");
    FrameTypeProgBox = MakeCheck(GroupBox6, "FrameTypeProgBox", 8, 15, 135, 17, "Frametype progressive");

    // Frame "Stream Extras".
    GroupBox7 = MakeGroup(Form, "GroupBox7", 4, 408, 577, 41, "Stream Extras");
    RemSeqEndBox = MakeCheck(GroupBox7, "RemSeqEndBox", 8, 16, 249, 17, "Remove Seq. End Codes");
    SeqCutEdit = MakeEdit(GroupBox7, "SeqCutEdit", 506, 12, 65, 22, "2");
    SeqCutBox = MakeCheck(GroupBox7, "SeqCutBox", 300, 14, 181, 17, "Cut destination at Sequence:");

    // Frame "Sequence Display Extension".
    GroupBox8 = MakeGroup(Form, "GroupBox8", 4, 336, 285, 69, "Sequence Display Extension");
    Label14 = MakeLabel(GroupBox8, "Label14", 50, 44, "Horizontal size");
    Label17 = MakeLabel(GroupBox8, "Label17", 102, 20, "Sequence Display Extension");
    SeqDispExtColBox = MakeCheck(GroupBox8, "SeqDispExtColBox", 172, 42, 105, 17, "With color");
    EditXSizeSeqDispExt = MakeEdit(GroupBox8, "EditXSizeSeqDispExt", 8, 40, 37, 22, "540");
    SeqDispExtBox = MakeCombo(GroupBox8, "SeqDispExtBox", 8, 16, 89, 22, {"don't change", "add", "change", "remove"});
    SeqDispExtFoundBox = MakeCheck(GroupBox8, "SeqDispExtFoundBox", 268, 8, 13, 17, "");

    // Frame "User Data".
    GroupBox9 = MakeGroup(Form, "GroupBox9", 296, 312, 285, 93, "User Data");
    LabelUserData = MakeLabel(GroupBox9, "LabelUserData", 102, 20, "User Data");
    LabelCharStr = MakeLabel(GroupBox9, "LabelCharStr", 8, 44, "Char string");
    LabelHexStr = MakeLabel(GroupBox9, "LabelHexStr", 8, 68, "Hex string");
    EditUsrDataHex = MakeEdit(GroupBox9, "EditUsrDataHex", 72, 64, 208, 22, "99028080AA0280800000");
    UsrDataBox = MakeCombo(GroupBox9, "UsrDataBox", 8, 16, 89, 22, {"don't change", "add", "change", "remove"});
    UsrDataFoundBox = MakeCheck(GroupBox9, "UsrDataFoundBox", 268, 8, 13, 17, "");
    UsrDataEveryBox = MakeCombo(GroupBox9, "UsrDataEveryBox", 164, 16, 89, 22, {"once", "every GOP", "every picture"});
    UsrDataEveryBox->setVisible(false);
    EditUsrDataChar = MakeEdit(GroupBox9, "EditUsrDataChar", 72, 40, 208, 22, "Some User Data string");
    // Neither user-data field limits its text (Qt's default is 32767
    // characters, the hexadecimal text of 16383 bytes).
    EditUsrDataHex->setMaxLength(std::numeric_limits<int>::max());
    EditUsrDataChar->setMaxLength(std::numeric_limits<int>::max());

    // Progress, log and the hidden tools below the visible area.
    ProgressBar = new QProgressBar(Form);
    Named(ProgressBar, Form, "ProgressBar");
    ProgressBar->setGeometry(4, 480, 429, 14);
    ProgressBar->setRange(0, 999);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    LogMemo = new QPlainTextEdit(Form);
    Named(LogMemo, Form, "LogMemo");
    LogMemo->setGeometry(4, 500, 453, 157);
    LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CheckBox1 = MakeCheck(Form, "CheckBox1", 464, 566, 73, 17, "Rewrite all");
    RemJunkBox = MakeCheck(Form, "RemJunkBox", 464, 586, 85, 17, "Remove junk");
    for (QWidget *W : std::initializer_list<QWidget *>{LogMemo, SpeedButton5, Label15, Label16, CheckBox1,
                                                        RemJunkBox, ReadLabelsBtn, WriteLabelsBtn})
        W->setVisible(false);

    // Hints. The controls that show hints take part in the language file's
    // Hint section, also with an empty hint.
    auto ShowHint = [](std::initializer_list<QWidget *> Ws) {
        for (QWidget *W : Ws)
            W->setProperty(ShowHintProperty, true);
    };
    ShowHint({Label1, Label4, Label5, Label7, Label8, Label9, EditResX, EditResY, EditBitrate,
              LabelIntraMatrix, LabelNonIntraMatrix, SaveIntraBtn, SaveNonIntraBtn, CorrSeqExtLengthBox,
              ProgSeqBox, Label18, Label13, Label23, Label25, Label27, GOPTimeEditH, GOPTimeEditM,
              GOPTimeEditS, GOPTimeEditF, TffBox, FrameTypeProgBox, RemSeqEndBox, SeqCutEdit, SeqCutBox,
              Label14, Label17, SeqDispExtColBox, LabelUserData, LabelCharStr, LabelHexStr, EditUsrDataHex,
              UsrDataFoundBox, EditUsrDataChar, CheckBox1, RemJunkBox, ReadLabelsBtn});
    SetHint(EditResX, "Valid values: 0..4095");
    SetHint(EditResY, "Valid values: 0..4095");
    SetHint(EditBitrate, "Valid values: 0..6553599");
    SetHint(FrameTypeProgBox, "Non-progressive = interlaced");
    SetHint(GOPTimeEditH, "Hours:\r\nValid values: 0..31");
    SetHint(GOPTimeEditM, "Minutes:\r\nValid values: 0..59");
    SetHint(GOPTimeEditS, "Seconds:\r\nValid values: 0..59");
    SetHint(GOPTimeEditF, "Frame:\r\nValid values: 0..63");
    SetHint(CorrSeqExtLengthBox, "CCE produces a sequence-extension what is 2 Bytes too long. Correct that.");
    SetHint(LabelUserData, "This adds/changes/removes User Data.\r\n(e.g. SVCD-scan-offsets, producer-strings, "
                           "DVB-codes, ...)");
    SetHint(UsrDataFoundBox, "Found in source-file?");
    SetHint(SeqDispExtFoundBox, "Found in source-file?");
    SeqDispExtFoundBox->setProperty(ShowHintProperty, true);
    SetHint(Label17, "This adds/changes Pan and Scan Info in the stream.\r\nSome DVD-Players need this to "
                     "position the video correctly.");
    SetHint(Label14, "Horizontal size of the Sequence Display Extension.\r\nFor DVDs with Pan-Scan info use "
                     "540.\r\nWith SVCDs some DVD-Players need the input-size here.");
    SetHint(SeqDispExtColBox, "Full Sequence Display Extension with color information");
    SetHint(RemSeqEndBox, "Removes all Sequence End Codes ($000001B7) from the stream.");
    SetHint(SeqCutBox, "Cut the stream at the sequence.");
    SetHint(SeqCutEdit, "Valid cutting positions: 2 to ...");
    SetHint(CheckBox1, "Try to rewrite all parts of the stream. This can fix some defective headers but can "
                       "also break your file.");
    SetHint(RemJunkBox, "Removes some unnecessary stuff from a MP@ML MPEG2-elementary stream.");
    SetHint(ReadLabelsBtn, "Read language-strings from language.ini");

    StopBtn->setEnabled(false);
    WriteBtn->setEnabled(false);

    ProgTimer = new QTimer(this);
    ProgTimer->setObjectName(QStringLiteral("ProgTimer"));
    ProgTimer->setInterval(500);

    // Dialogs.
    const std::string MpegAndAll = std::string(MpegFilter) + ";;" + AllFilesFilter;
    OpenDlgMPG = {"OpenDlgMPG", TFileDialog::Open, MpegAndAll, "", "", "", true};
    SaveMPGDlg = {"SaveMPGDlg", TFileDialog::Save, MpegFilter, "m2v", "", "", false};
    const std::string MatrixAndAll = std::string("Matrix text (*.mat *.txt);;") + AllFilesFilter;
    OpenIntraDlg = {"OpenIntraDlg", TFileDialog::Open, MatrixAndAll, "", "", "", true};
    OpenNonIntraDlg = {"OpenNonIntraDlg", TFileDialog::Open, MatrixAndAll, "", "", "", true};
    SaveIntraDlg = {"SaveIntraDlg", TFileDialog::Save, "Matrix textfile (*.mat *.txt)", "mat", "", "", false};
    SaveNonIntraDlg = {"SaveNonIntraDlg", TFileDialog::Save, "Matrix textfile (*.mat *.txt)", "mat", "", "", false};

    // The window as laid out: 665 pixels high; FormCreate cuts it.
    resize(584, 665);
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

// ---------------------------------------------------------------------------
// Texts of controls

std::string TMainForm::Hint(const QWidget *C) { return C->property(HintProperty).toByteArray().toStdString(); }

void TMainForm::SetHint(QWidget *C, const std::string &Text)
{
    C->setProperty(HintProperty, QByteArray::fromStdString(Text));
    // Qt shows a tooltip that looks like markup as rich text: such a hint
    // goes as escaped text, its lines kept.
    const QString Plain = ToQtMultiLine(Text);
    if (Qt::mightBeRichText(Plain))
        C->setToolTip(QStringLiteral("<p style='white-space:pre'>") +
                      Plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                      QStringLiteral("</p>"));
    else
        C->setToolTip(Plain);
}

bool TMainForm::ShowsHint(const QWidget *C) { return C->property(ShowHintProperty).toBool(); }

std::string TMainForm::Caption(const QWidget *C)
{
    if (auto *L = qobject_cast<const QLabel *>(C))
        return FromQt(L->text());
    if (auto *B = qobject_cast<const QAbstractButton *>(C))
        return FromQt(B->text());
    if (auto *G = qobject_cast<const QGroupBox *>(C))
        return FromQt(G->title());
    return {};
}

void TMainForm::SetCaption(QWidget *C, const std::string &Text)
{
    if (auto *L = qobject_cast<QLabel *>(C)) {
        L->setText(ToQt(Text));
        L->adjustSize();
    } else if (auto *B = qobject_cast<QAbstractButton *>(C)) {
        B->setText(ToQt(Text));
    } else if (auto *G = qobject_cast<QGroupBox *>(C)) {
        G->setTitle(ToQt(Text));
    }
}

void TMainForm::ApplicationException(const std::string &Text)
{
    FHost.MessageBox(Text, "Quodlify", TMsgIcon::Error, TMsgButtons::Ok);
}

void TMainForm::FitFileLabels()
{
    // The captions of the two file fields stand left of them; a text field
    // covers what reaches under it. Where the caption is a little too wide,
    // its letters move closer together (by a pixel each at most).
    for (auto [Label, Edit] : {std::pair{Label1, EditSrcFile}, std::pair{Label4, EditDestFile}}) {
        QFont F = Label->font();
        F.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        Label->setFont(F);
        Label->adjustSize();
        const int Room = Edit->x() - Label->x();
        const qsizetype Gaps = Label->text().size() - 1;
        if (Label->width() <= Room || Gaps <= 0)
            continue;
        const double Tighter = std::min(1.0, static_cast<double>(Label->width() - Room) / static_cast<double>(Gaps));
        F.setLetterSpacing(QFont::AbsoluteSpacing, -Tighter);
        Label->setFont(F);
        Label->adjustSize();
    }
}

// ---------------------------------------------------------------------------
// Start-up and shared handlers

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

    for (QWidget *W : findChildren<QWidget *>())
        W->setToolTipDuration(30000);
    setToolTipDuration(30000);

    // Fixed size: everything below the cut stays out of sight.
    setFixedSize(584, LogMemo->isHidden() ? 500 : LogMemo->height() + 504);
    move(464, 132);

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
    if (!FEngine || FEngine->FErrorCode != 0) {
        FEngine.reset();
        FHost.MessageBox("Creation of Quodlify-Object failed!!\r\nTERMINATING THE PROGRAM!", "Critical Error",
                         TMsgIcon::Error, TMsgButtons::Ok);
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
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

// ---------------------------------------------------------------------------
// File dialogs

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

// ---------------------------------------------------------------------------
// Source display

void TMainForm::OpenMPGBtnClick()
{
    if (!Execute(OpenDlgMPG))
        return;
    EditSrcFile->setText(Trimmed(QString::fromStdString(OpenDlgMPG.FileName)));
    GetSrcFileInfo();
}

void TMainForm::SaveMPGBtnClick()
{
    if (!Execute(SaveMPGDlg) || !FEngine)
        return;
    FEngine->SetDestName(SaveMPGDlg.FileName);
    EditDestFile->setText(QString::fromStdString(FEngine->FDstFileName));
    SaveMPGDlg.FileName = FEngine->FDstFileName;
}

void TMainForm::EditSrcFileExit()
{
    TrimSpaces(EditSrcFile);
    if (!FEngine)
        return;
    const std::string Name = FileNameOf(EditSrcFile);
    if (!Name.empty() && Name != FSourceShown)
        GetSrcFileInfo();
}

void TMainForm::OpenSourceFile(const QString &Name)
{
    Guard([&] {
        EditSrcFile->setText(Name);
        EditSrcFileExit();
    });
}

void TMainForm::GetSrcFileInfo()
{
    TrimSpaces(EditSrcFile);
    const std::string Name = FileNameOf(EditSrcFile);
    if (Name.empty() || !FEngine)
        return;
    if (Name == FSourceShown) {
        ShowInfo();
        return;
    }
    // The running pass reads through the engine's reader, which an analysis
    // would replace: the new name is analysed when the pass has ended.
    if (FPassRunning) {
        FSourcePending = true;
        return;
    }
    TQuodlify &E = *FEngine;
    // A name without a folder is a file in the working folder (the
    // suggested destination then is one too).
    if (E.AnalyseSource(LocalPath(Name)) == 0) {
        FSourceShown = Name;
        E.ResetDstFilm();
        E.SuggestDestName();
        EditDestFile->setText(QString::fromStdString(E.FDstFileName));
        SaveMPGDlg.FileName = E.FDstFileName;
        WriteBtn->setEnabled(true);
        ShowInfo();
        return;
    }
    // Forgotten, so that any name typed next is analysed, also the last
    // good one.
    FSourceShown.clear();
    EditSrcFile->clear();
    EditDestFile->clear();
    SaveMPGDlg.FileName.clear();
    WriteBtn->setEnabled(false);
    if (RadioBtnIntraSame->isChecked())
        RadioBtnIntraStandard->setChecked(true);
    if (RadioBtnNonIntraSame->isChecked())
        RadioBtnNonIntraStandard->setChecked(true);
    RadioBtnIntraSame->setEnabled(false);
    RadioBtnNonIntraSame->setEnabled(false);
    SaveIntraBtn->setEnabled(RadioBtnIntraManual->isEnabled());
    SaveNonIntraBtn->setEnabled(RadioBtnNonIntraManual->isEnabled());
    RadioIntra();
    RadioNonIntra();
}

void TMainForm::ShowMatrixGroup(bool Loaded, const TQuantMatrix &Matrix, const char *DefaultText,
                                const std::string &Key, QLabel *Label, QToolButton *SaveBtn, QRadioButton *Standard,
                                QRadioButton *Same, QRadioButton *Manual)
{
    if (Loaded) {
        SaveBtn->setEnabled(true);
        Same->setEnabled(true);
        Same->setChecked(true);
        SetCaption(Label, Key + ": " + L_Manual);
        SetHint(Label, MatrixToText(Matrix));
    } else {
        SaveBtn->setEnabled(Manual->isEnabled());
        Standard->setChecked(true);
        Same->setEnabled(false);
        SetCaption(Label, Key + ": " + L_Standard);
        SetHint(Label, DefaultText);
    }
}

void TMainForm::ShowInfo()
{
    if (!FEngine)
        return;
    const TFilm &S = FEngine->FSrcFilm;
    auto Num = [](long long V) { return QString::number(V); };
    auto SetIndex = [](QComboBox *Box, int Code) { Box->setCurrentIndex(Code < Box->count() ? Code : -1); };

    EditResX->setText(Num(S.HorizontalSize));
    EditResY->setText(Num(S.VerticalSize));
    SetIndex(AspectBox, S.AspectRatio);
    SetIndex(FrameRateBox, S.FrameRateCode);
    EditBitrate->setText(Num(static_cast<long long>(S.BitRate) * 400));
    SetCaption(LabelVBVBuff, L_VBVBuffSize + ": " + std::to_string(S.VbvBufferSize));
    SetCaption(LabelConstrParam, L_ConstrParameters + ": " + std::to_string(S.ConstrainedParameters));
    ShowMatrixGroup(S.LoadIntraMatrix == 1, S.IntraMatrix, DefaultIntraMatrixText, L_Intra, LabelIntraMatrix,
                    SaveIntraBtn, RadioBtnIntraStandard, RadioBtnIntraSame, RadioBtnIntraManual);
    ShowMatrixGroup(S.LoadNonIntraMatrix == 1, S.NonIntraMatrix, DefaultNonIntraMatrixText, L_NonIntra,
                    LabelNonIntraMatrix, SaveNonIntraBtn, RadioBtnNonIntraStandard, RadioBtnNonIntraSame,
                    RadioBtnNonIntraManual);
    SetHint(SaveIntraBtn, Hint(LabelIntraMatrix));
    SetHint(SaveNonIntraBtn, Hint(LabelNonIntraMatrix));
    SetCaption(LabelScanningMode, L_Scanning + ": " + (S.AlternateScan == 1 ? L_Alternate : L_ZigZag));
    FrameTypeProgBox->setChecked(S.ProgressiveFrame != 0);
    ProgSeqBox->setChecked(S.ProgressiveSequence != 0);
    TffBox->setChecked(S.TopFieldFirst != 0);
    SetCaption(Label2, L_IntraDCTPrec + ": " + std::to_string(S.IntraDcPrecision + 8) + " bit");
    SetCaption(Label3, L_QuantScale + ": " + (S.QScaleType == 1 ? L_NonLinear : L_Linear));
    SetCaption(Label10, L_IntraVLC + (S.IntraVlcFormat != 0 ? ": 1" : ": 0"));
    switch (S.PicStructure) {
    case 1: SetCaption(Label11, L_PicStruct + ": " + L_PicStruct_tf); break;
    case 2: SetCaption(Label11, L_PicStruct + ": " + L_PicStruct_bf); break;
    case 3: SetCaption(Label11, L_PicStruct + ": " + L_PicStruct_fp); break;
    default: break;
    }
    GOPTimeEditH->setText(Num(S.TimeCodeHours));
    GOPTimeEditM->setText(Num(S.TimeCodeMinutes));
    GOPTimeEditS->setText(Num(S.TimeCodeSeconds));
    GOPTimeEditF->setText(Num(S.TimeCodePictures));
    ResetTimeStampsBox->setChecked(false);
    ZeroBrokenLinkBox->setChecked(false);
    SetCaption(LabelGOPcoded, S.CodedPictureTypes);
    SetCaption(LabelGOPTopFields, FieldMapText(S.TopFieldTypes));
    SetCaption(LabelGOPBottomFields, FieldMapText(S.BottomFieldTypes));
    SetCaption(LabelGOPTopFieldsTff, FieldMapText(S.TopFieldTff));
    SetCaption(LabelGOPBottomFieldsTff, FieldMapText(S.BottomFieldTff));
    SeqDispExtColBox->setChecked(S.ColourDescription != 0);
    SeqDispExtFoundBox->setChecked(S.SeqDispExtFound);
    if (S.SeqDispExtFound) {
        EditXSizeSeqDispExt->setText(Num(S.DisplayHorizontalSize));
        SeqDispExtBox->setCurrentIndex(0);
    } else {
        EditXSizeSeqDispExt->setText(QStringLiteral("540"));
    }
    UsrDataFoundBox->setChecked(S.UserDataFound);
    if (S.UserDataFound) {
        EditUsrDataChar->setText(UserDataToQt(S.UserData));
        EditUsrDataHex->setText(QString::fromStdString(BytesToHex(S.UserData)));
    } else {
        EditUsrDataChar->clear();
        EditUsrDataHex->clear();
    }
}

// ---------------------------------------------------------------------------
// Options and the write job

bool TMainForm::CheckOptions()
{
    TQuodlify &E = *FEngine;
    TOptionInput In;
    In.AspectIndex = AspectBox->currentIndex();
    In.FrameRateIndex = FrameRateBox->currentIndex();
    In.ResX = FromQt(EditResX->text());
    In.ResY = FromQt(EditResY->text());
    In.Bitrate = FromQt(EditBitrate->text());
    In.DisplayWidth = FromQt(EditXSizeSeqDispExt->text());
    In.TimeCodeHours = FromQt(GOPTimeEditH->text());
    In.TimeCodeMinutes = FromQt(GOPTimeEditM->text());
    In.TimeCodeSeconds = FromQt(GOPTimeEditS->text());
    In.TimeCodeFrames = FromQt(GOPTimeEditF->text());
    In.CutEnabled = SeqCutBox->isChecked();
    In.CutSequence = FromQt(SeqCutEdit->text());
    In.ProgressiveSequence = ProgSeqBox->isChecked();
    In.TopFieldFirst = TffBox->isChecked();
    In.ProgressiveFrame = FrameTypeProgBox->isChecked();
    In.ResetTimeStamps = ResetTimeStampsBox->isChecked();
    In.ZeroBrokenLink = ZeroBrokenLinkBox->isChecked();
    In.SeqDispExtMode = SeqDispExtBox->currentIndex();
    In.Colour = SeqDispExtColBox->isChecked();
    In.CorrectSeqExtLength = CorrSeqExtLengthBox->isChecked();
    In.UserDataMode = UsrDataBox->currentIndex();
    In.UserDataRepeat = UsrDataEveryBox->currentIndex();
    In.UserDataHex = FromQt(EditUsrDataHex->text());
    In.RemoveJunk = RemJunkBox->isChecked();
    In.RemoveSeqEnd = RemSeqEndBox->isChecked();
    In.IntraStandard = RadioBtnIntraStandard->isChecked();
    In.NonIntraStandard = RadioBtnNonIntraStandard->isChecked();

    TOptionRefusal Refusal;
    // A bad hexadecimal pair throws from here, past the rest, to the
    // general error handler.
    const bool Ok = ::CheckOptions(E, In, Refusal);
    if (Ok || Refusal.Field == TOptionField::Multiplexed)
        EditUsrDataHexExit(); // the user data were converted: show them as characters too
    if (Ok)
        return true;

    FHost.MessageBox(Refusal.Text, L_Error, Refusal.Icon, TMsgButtons::Ok);
    const QString Reset = ToQt(Refusal.ResetText);
    switch (Refusal.Field) {
    case TOptionField::Aspect: AspectBox->setCurrentIndex(Refusal.ResetIndex); break;
    case TOptionField::FrameRate: FrameRateBox->setCurrentIndex(Refusal.ResetIndex); break;
    case TOptionField::Resolution:
        EditResX->setText(Reset);
        EditResY->setText(ToQt(Refusal.ResetText2));
        break;
    case TOptionField::Bitrate: EditBitrate->setText(Reset); break;
    case TOptionField::DisplayWidth: EditXSizeSeqDispExt->setText(Reset); break;
    case TOptionField::TimeCodeHours: GOPTimeEditH->setText(Reset); break;
    case TOptionField::TimeCodeMinutes: GOPTimeEditM->setText(Reset); break;
    case TOptionField::TimeCodeSeconds: GOPTimeEditS->setText(Reset); break;
    case TOptionField::TimeCodeFrames: GOPTimeEditF->setText(Reset); break;
    case TOptionField::CutPoint: SeqCutEdit->setText(Reset); break;
    case TOptionField::UserData: // left as entered, for correction
    case TOptionField::Multiplexed:
    case TOptionField::None: break;
    }
    return false;
}

void TMainForm::PrepareWriting()
{
    if (FEngine)
        ::PrepareWriting(*FEngine);
}

void TMainForm::WriteBtnClick()
{
    const std::string State = Caption(WriteBtn);
    if (State == L_Write) {
        if (!FEngine)
            return;
        // Only the file whose values the window shows is written. A source
        // field naming another file (typed, and the button takes no focus)
        // is analysed as leaving the field would, and nothing is written:
        // the user sees the new values and destination first.
        TrimSpaces(EditSrcFile);
        if (FileNameOf(EditSrcFile) != FSourceShown) {
            EditSrcFileExit();
            return;
        }
        if (!CheckOptions())
            return;
        SetCaption(WriteBtn, L_Pause);
        StopBtn->setEnabled(true);
        ProgressBar->setValue(0);
        SetCaption(LabelProgess, "0%");
        ProgTimer->start();
        FSourcePending = false;
        {
            // Back to idle however the pass ends.
            struct TIdle {
                TMainForm *F;
                ~TIdle()
                {
                    F->FPassRunning = false;
                    F->ProgTimer->stop();
                    F->ShowPassEnd();
                    F->StopBtn->setEnabled(false);
                    SetCaption(F->WriteBtn, L_Write);
                }
            } Idle{this};
            // Keeps the engine alive while the pass runs, even when the
            // window is closed meanwhile.
            const std::shared_ptr<TQuodlify> Engine = FEngine;
            FPassRunning = true;
            Engine->RewriteStream(LocalPath(FSourceShown), LocalPath(FileNameOf(EditDestFile)));
        }
        if (FEngine) {
            FHost.LogAdd("fields total: " + std::to_string(FEngine->FFieldCount));
            FHost.LogAdd("sequences total: " + std::to_string(static_cast<uint32_t>(FEngine->FSequenceCount)));
            // A source name left during the pass.
            if (FSourcePending) {
                FSourcePending = false;
                EditSrcFileExit();
            }
        }
    } else if (State == L_Pause) {
        SetCaption(WriteBtn, L_Continue);
        if (FEngine)
            FEngine->Pause();
    } else if (State == L_Continue) {
        SetCaption(WriteBtn, L_Pause);
        if (FEngine)
            FEngine->Resume();
    }
}

void TMainForm::StopBtnClick()
{
    if (FEngine)
        FEngine->Stop();
}

void TMainForm::ShowPassEnd()
{
    // The bar keeps its last position and the label tells the end until the
    // next pass starts: "100%" when the pass went through, the stop button's
    // text when it was stopped. After an error (its message has been shown)
    // both stay as the last tick left them.
    if (!FEngine || FEngine->FErrorCode != 0)
        return;
    if (FEngine->FState & TQuodlify::StateStop) {
        SetCaption(LabelProgess, L_Stop);
    } else {
        ProgressBar->setValue(ProgressBar->maximum());
        SetCaption(LabelProgess, "100%");
    }
}

void TMainForm::ProgTimerTimer()
{
    if (!FEngine)
        return;
    ProgressBar->setValue(FEngine->Progress());
    const int Pos = ProgressBar->value();
    const long Percent = std::lround(static_cast<double>(Pos) / ProgressBar->maximum() * 100.0);
    SetCaption(LabelProgess, std::to_string(Percent) + "%");
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    FormClose();
    Event->accept();
}

void TMainForm::FormClose()
{
    if (FEngine) {
        FEngine->Stop();
        // A running pass holds its own reference and releases the engine
        // when it has returned.
        FEngine.reset();
    }
    std::error_code Ec;
    if (FLanguageFile.empty() || std::filesystem::exists(FLanguageFile, Ec))
        return;
    try {
        WriteLanguage();
    } catch (const std::exception &E) {
        std::cerr << "quodlify: can't write " << FLanguageFile << ": " << E.what() << '\n';
    }
}

void TMainForm::SpeedButton5Click()
{
    long long Free = -1, Total = -1;
    struct statvfs S {};
    if (statvfs("/", &S) == 0) {
        Free = static_cast<long long>(S.f_bavail) * static_cast<long long>(S.f_frsize);
        Total = static_cast<long long>(S.f_blocks) * static_cast<long long>(S.f_frsize);
    }
    SetCaption(Label15, "Freier Speicher: " + std::to_string(Free) + " Bytes");
    SetCaption(Label16, "Gesamter Speicher: " + std::to_string(Total) + " Bytes");
}

// ---------------------------------------------------------------------------
// Matrix and user data

void TMainForm::RadioMatrix(QRadioButton *Manual, QRadioButton *Same, uint8_t &Mode)
{
    if (Manual->isChecked())
        Mode = 2;
    else if (Same->isChecked())
        Mode = 1;
    else
        Mode = 0;
}

void TMainForm::RadioIntra()
{
    if (FEngine)
        RadioMatrix(RadioBtnIntraManual, RadioBtnIntraSame, FEngine->FIntraMatrixMode);
}

void TMainForm::RadioNonIntra()
{
    if (FEngine)
        RadioMatrix(RadioBtnNonIntraManual, RadioBtnNonIntraSame, FEngine->FNonIntraMatrixMode);
}

void TMainForm::OpenMatrix(TFileDialog &Dlg, QLineEdit *Edit, QRadioButton *Manual, QToolButton *SaveBtn,
                           TQuantMatrix &Dest)
{
    if (!Execute(Dlg))
        return;
    if (!LoadMatrixFile(Dlg.FileName, Dest)) {
        FHost.MessageBox(L_ErrLoadMatrixFile, L_Error, TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    Edit->setText(Trimmed(QString::fromStdString(Dlg.FileName)));
    Manual->setEnabled(true);
    Manual->setChecked(true);
    SaveBtn->setEnabled(true);
}

void TMainForm::OpenIntraBtnClick()
{
    if (FEngine)
        OpenMatrix(OpenIntraDlg, EditIntraFile, RadioBtnIntraManual, SaveIntraBtn, FEngine->FManualIntraMatrix);
}

void TMainForm::OpenNonIntraBtnClick()
{
    if (FEngine)
        OpenMatrix(OpenNonIntraDlg, EditNonIntraFile, RadioBtnNonIntraManual, SaveNonIntraBtn,
                   FEngine->FManualNonIntraMatrix);
}

void TMainForm::SaveMatrix(TFileDialog &Dlg, uint8_t Mode, const TQuantMatrix &Source, const TQuantMatrix &Manual)
{
    if (!Execute(Dlg) || !FEngine)
        return;
    if (Mode == 0) {
        FHost.MessageBox(L_ErrSaveStdMatrix, L_Error, TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    const uint8_t R = SaveMatrixFile(Dlg.FileName, Mode == 1 ? Source : Manual);
    // A failed write is told like any other error: its code and the
    // system's reason.
    if (R != 0) {
        CaptureSystemError();
        FHost.MessageBox(FEngine->ErrorText(R), L_Error, TMsgIcon::Error, TMsgButtons::Ok);
    }
}

void TMainForm::SaveIntraBtnClick()
{
    if (FEngine)
        SaveMatrix(SaveIntraDlg, FEngine->FIntraMatrixMode, FEngine->FSrcFilm.IntraMatrix,
                   FEngine->FManualIntraMatrix);
}

void TMainForm::SaveNonIntraBtnClick()
{
    if (FEngine)
        SaveMatrix(SaveNonIntraDlg, FEngine->FNonIntraMatrixMode, FEngine->FSrcFilm.NonIntraMatrix,
                   FEngine->FManualNonIntraMatrix);
}

void TMainForm::UsrDataBoxChange() { UsrDataEveryBox->setVisible(UsrDataBox->currentIndex() == 1); }

void TMainForm::EditUsrDataCharExit()
{
    const std::string Bytes = FromQt(EditUsrDataChar->text());
    EditUsrDataHex->setText(QString::fromStdString(BytesToHex(Bytes)));
    if (FEngine)
        FEngine->FUserDataBytes = Bytes;
}

void TMainForm::EditUsrDataHexExit()
{
    if (FEngine)
        FEngine->FUserDataBytes.clear();
    const std::string Bytes = UserDataFromHex(FromQt(EditUsrDataHex->text()));
    if (FEngine)
        FEngine->FUserDataBytes = Bytes;
    EditUsrDataChar->setText(UserDataToQt(Bytes));
}

// ---------------------------------------------------------------------------
// Language file

void TMainForm::ReadLanguage()
{
    if (FLanguageFile.empty())
        return;
    // Only a regular file that could be read is a language file: not a
    // folder or a pipe of that name.
    const TIniFile Ini(FLanguageFile);
    if (!Ini.Loaded() || !ReadMessages(Ini))
        return;
    for (QWidget *C : ChildControls(this))
        ReadControlTexts(C, Ini);
}

void TMainForm::WriteLanguage()
{
    if (FLanguageFile.empty())
        return;
    TIniFile Ini(FLanguageFile);
    WriteMessages(Ini);
    for (QWidget *C : ChildControls(this))
        WriteControlTexts(C, Ini);
}

void TMainForm::ReadControlTexts(QWidget *C, const TIniFile &Ini)
{
    if (C->isHidden() || IsLanguageExcluded(C->objectName()))
        return;
    const std::string Name = C->objectName().toStdString();
    const std::string Def = LanguagePlaceholder;
    if (ShowsHint(C))
        SetHint(C, PilcrowsToLineBreaks(Ini.ReadString("Hint", Name + ".Hint", Def)));
    if (qobject_cast<QLabel *>(C)) {
        SetCaption(C, Ini.ReadString("TLabel", Name + ".Caption", Def));
    } else if (qobject_cast<QCheckBox *>(C)) {
        SetCaption(C, Ini.ReadString("TCheckBox", Name + ".Caption", Def));
    } else if (qobject_cast<QRadioButton *>(C)) {
        SetCaption(C, Ini.ReadString("TRadioButton", Name + ".Caption", Def));
    } else if (auto *Box = qobject_cast<QComboBox *>(C)) {
        const QSignalBlocker Block(Box);
        for (int I = 0; I < Box->count(); ++I)
            Box->setItemText(I, ToQt(Ini.ReadString("TComboBox", Name + ".Item" + std::to_string(I), Def)));
        Box->setCurrentIndex(0);
    } else if (qobject_cast<QGroupBox *>(C)) {
        SetCaption(C, Ini.ReadString("TGroupBox", Name + ".Caption", Def));
        for (QWidget *Child : ChildControls(C))
            ReadControlTexts(Child, Ini);
    }
}

void TMainForm::WriteControlTexts(QWidget *C, TIniFile &Ini)
{
    if (C->isHidden() || IsLanguageExcluded(C->objectName()))
        return;
    const std::string Name = C->objectName().toStdString();
    if (ShowsHint(C))
        Ini.WriteString("Hint", Name + ".Hint", LineBreaksToPilcrows(Hint(C)));
    if (qobject_cast<QLabel *>(C)) {
        Ini.WriteString("TLabel", Name + ".Caption", Caption(C));
    } else if (qobject_cast<QCheckBox *>(C)) {
        Ini.WriteString("TCheckBox", Name + ".Caption", Caption(C));
    } else if (qobject_cast<QRadioButton *>(C)) {
        Ini.WriteString("TRadioButton", Name + ".Caption", Caption(C));
    } else if (auto *Box = qobject_cast<QComboBox *>(C)) {
        for (int I = 0; I < Box->count(); ++I)
            Ini.WriteString("TComboBox", Name + ".Item" + std::to_string(I), FromQt(Box->itemText(I)));
    } else if (qobject_cast<QGroupBox *>(C)) {
        Ini.WriteString("TGroupBox", Name + ".Caption", Caption(C));
        for (QWidget *Child : ChildControls(C))
            WriteControlTexts(Child, Ini);
    }
}

void TMainForm::ReadLabelsBtnClick()
{
    ReadLanguage();
    FitFileLabels();
}

void TMainForm::WriteLabelsBtnClick() { WriteLanguage(); }
