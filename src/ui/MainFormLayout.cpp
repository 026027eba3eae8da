// The window's layout: every control as a row of a table (kind, control,
// name, parent, position, size, caption or text, start state), the hints,
// the dialogs and the timer.
#include <algorithm>
#include <functional>
#include <limits>
#include <type_traits>

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolButton>

#include "options/Lists.h"
#include "ui/MainForm.h"

namespace {

// A frame with its caption set into the top line; the positions of the
// controls inside a frame count from the frame's top left corner.
class TGroupFrame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    // The caption's indent follows the layout's scale.
    void SetScale(double Scale) { FScale = Scale; }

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
        const QRect TextRect(qRound(8 * FScale), 0, Fm.horizontalAdvance(T), Fm.height());
        P.fillRect(TextRect, palette().color(QPalette::Window));
        P.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        P.drawText(TextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, T);
    }

private:
    double FScale = 1;
};

// The kinds of control; each makes its Qt class.
enum class TKind { Label, Edit, Button, Check, Radio, List, Frame, Progress, Log };
template <class T> struct TKindOf {
    TKind Kind;
};
constexpr TKindOf<QLabel> Label{TKind::Label};            // sizes itself to its caption
constexpr TKindOf<QLineEdit> Edit{TKind::Edit};           // text field
constexpr TKindOf<QToolButton> Button{TKind::Button};     // flat, takes no focus; no caption: a picture
constexpr TKindOf<QCheckBox> Check{TKind::Check};
constexpr TKindOf<QRadioButton> Radio{TKind::Radio};
constexpr TKindOf<QComboBox> List{TKind::List};           // pick list; its items come from options
constexpr TKindOf<QGroupBox> Frame{TKind::Frame};
constexpr TKindOf<QProgressBar> Progress{TKind::Progress};
constexpr TKindOf<QPlainTextEdit> Log{TKind::Log};

// The start state of a control.
enum TState : unsigned {
    Shown = 0,
    Disabled = 1,
    Hidden = 2,
    FixedFont = 4,     // Courier New, so that rows of letters line up
    PictureRight = 8,  // the button's picture on the right
};

struct TControl {
    template <class T>
    TControl(TKindOf<T> K, T *TMainForm::*Member, const char *Name, const char *Parent, int X, int Y, int W, int H,
             const char *Caption, unsigned State = Shown)
        : Kind(K.Kind), Name(Name), Parent(Parent), X(X), Y(Y), W(W), H(H), Caption(Caption), State(State),
          Make([Member](TMainForm &F, QWidget *P) -> QWidget * {
              T *C = nullptr;
              if constexpr (std::is_same_v<T, QGroupBox>)
                  C = new TGroupFrame(P);
              else
                  C = new T(P);
              F.*Member = C;
              return C;
          })
    {
    }
    TKind Kind;
    const char *Name;
    const char *Parent;
    int X, Y, W, H;            // a label's size: its caption's
    const char *Caption;       // caption, or a field's text
    unsigned State;
    std::function<QWidget *(TMainForm &, QWidget *)> Make;
};

// The window as laid out at 96 dpi, and the room its title bar and borders
// take at most (in the screen's logical pixels).
constexpr int FormWidth = 584, FormHeight = 500, FormHeightLaidOut = 665;
constexpr int FrameWidth = 16, FrameHeight = 48;
// The fonts are 11 pixels high at 96 dpi.
constexpr double FontPoints = 11 * 72 / 96.0;

// The scale of the layout on Screen. Qt's high-DPI scaling makes a pixel of
// the layout as large as the screen's settings ask (the device pixel ratio),
// leaving a logical DPI of 96; where it leaves another (scaling switched
// off, or a rounded factor), the layout follows the fonts by the rest. On a
// screen too small for the window with its title bar, the whole window
// shrinks to fit, in its proportions.
double LayoutScale(const QScreen *Screen)
{
    if (!Screen)
        return 1;
    const double Dpi = Screen->logicalDotsPerInchY() / 96.0;
    const QSize Room = Screen->availableGeometry().size();
    const double Fit = std::min(
        {1.0, (Room.width() - FrameWidth) / (FormWidth * Dpi), (Room.height() - FrameHeight) / (FormHeight * Dpi)});
    return Dpi * Fit;
}

// A font of the layout: 11 pixels at 96 dpi, given in points so that it
// follows the logical DPI as the layout does, and shrunk with it to fit.
QFont LayoutFont(const QString &Family, QFont::StyleHint Hint, const QScreen *Screen, double Scale)
{
    QFont F(Family);
    F.setStyleHint(Hint);
    const double Dpi = Screen ? Screen->logicalDotsPerInchY() / 96.0 : 1.0;
    F.setPointSizeF(FontPoints * Scale / Dpi);
    return F;
}

// Qt takes the patterns from the last parentheses; the dialogs hide them
// (HideNameFilterDetails), so that each filter reads as its name.
const char *const MpegFilter = "MPEG2 elementary video streams (*.m2v;*.mpv) (*.m2v *.mpv)";
const char *const ProgramStreamFilter =
    "MPEG program streams (*.mpg;*.mpeg;*.vob) (*.mpg *.mpeg *.vob *.MPG *.MPEG *.VOB)";
const char *const TransportStreamFilter =
    "MPEG transport streams (*.ts;*.m2ts;*.mts) (*.ts *.m2ts *.mts *.TS *.M2TS *.MTS)";
const char *const AllFilesFilter = "All files (*.*) (*)";

// How much of a control's caption fits it, by the font's metrics: the room
// over the need, in width and height, the smaller of the two (1 or more when
// it fits, also for a control without a caption). The room of a check box's
// or radio button's caption is beside its indicator, a button's inside its
// frame, a frame's title after its indent, a list's items in its field.
double CaptionFit(const QWidget *W, int FrameIndent)
{
    const QStyle *S = W->style();
    QRect Room;
    QStringList Texts;
    if (auto *B = qobject_cast<const QAbstractButton *>(W); B && !qobject_cast<const QToolButton *>(W)) {
        QStyleOptionButton O;
        O.initFrom(W);
        O.text = B->text();
        Room = S->subElementRect(qobject_cast<const QRadioButton *>(W) ? QStyle::SE_RadioButtonContents
                                                                       : QStyle::SE_CheckBoxContents,
                                 &O, W);
        Texts = {B->text()};
    } else if (auto *T = qobject_cast<const QToolButton *>(W)) {
        const int Fw = S->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, W);
        Room = W->rect().adjusted(Fw, Fw, -Fw, -Fw);
        if (T->toolButtonStyle() != Qt::ToolButtonIconOnly)
            Texts = {T->text()};
    } else if (auto *G = qobject_cast<const QGroupBox *>(W)) {
        Room = QRect(FrameIndent, 0, W->width() - FrameIndent, W->fontMetrics().height());
        Texts = {G->title()};
    } else if (auto *C = qobject_cast<const QComboBox *>(W)) {
        QStyleOptionComboBox O;
        O.initFrom(W);
        O.editable = C->isEditable();
        O.frame = C->hasFrame();
        Room = S->subControlRect(QStyle::CC_ComboBox, &O, QStyle::SC_ComboBoxEditField, W);
        for (int I = 0; I < C->count(); ++I)
            Texts.push_back(C->itemText(I));
    }
    const QFontMetrics Fm = W->fontMetrics();
    double Fit = std::numeric_limits<double>::infinity();
    for (const QString &T : Texts)
        if (!T.isEmpty())
            Fit = std::min({Fit, static_cast<double>(Room.width()) / Fm.horizontalAdvance(T),
                            static_cast<double>(Room.height()) / Fm.height()});
    return Fit;
}

} // namespace

int TMainForm::Px(int Pixels) const { return qRound(Pixels * FScale); }

void TMainForm::FitCaptions()
{
    // As laid out, every caption fits. Scaled, the style's indicators and
    // arrows keep their size and the edges move to whole pixels: where a
    // caption then needs more room than it has, the fonts shrink until every
    // caption fits, the layout staying as it is.
    if (FScale == 1)
        return;
    for (int Round = 0; Round < 8; ++Round) {
        // Every control inside the window, also one shown later (the repeat
        // list of the user data).
        double Fit = 1;
        for (const QWidget *W : findChildren<QWidget *>())
            if (rect().contains(QRect(W->mapTo(this, QPoint(0, 0)), W->size())))
                Fit = std::min(Fit, CaptionFit(W, Px(8)));
        if (Fit >= 1)
            return;
        QFont F = font();
        F.setPointSizeF(F.pointSizeF() * std::max(Fit, 0.9) * 0.99);
        setFont(F);
        for (QLabel *L : findChildren<QLabel *>())
            L->adjustSize();
        FitFileLabels();
    }
}

void TMainForm::CreateLayout()
{
    setObjectName(QStringLiteral("MainForm"));
    // Laid out for the screen that holds the mouse pointer, where the window
    // manager puts a new window.
    const QScreen *Screen = QGuiApplication::screenAt(QCursor::pos());
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    FScale = LayoutScale(Screen);
    setFont(LayoutFont(QStringLiteral("Arial"), QFont::SansSerif, Screen, FScale));
    const QFont Courier = LayoutFont(QStringLiteral("Courier New"), QFont::TypeWriter, Screen, FScale);

    using F = TMainForm;
    const char *const Form = "MainForm";
    // In the order the language file visits them: in each frame first the
    // labels and buttons, then the fields, lists and frames.
    const TControl Controls[] = {
        // kind, control, name, parent, x, y, width, height (a label's: its caption's), caption or text,
        // start state
        {Label, &F::Label1, "Label1", Form, 4, 8, 0, 0, "MPEG2-source:"},
        {Label, &F::Label4, "Label4", Form, 4, 456, 0, 0, "Destination:"},
        {Label, &F::LabelProgess, "LabelProgess", Form, 438, 480, 0, 0, "0%"},
        {Label, &F::Label15, "Label15", Form, 464, 524, 0, 0, "Label15", Hidden},
        {Label, &F::Label16, "Label16", Form, 464, 536, 0, 0, "Label16", Hidden},
        {Button, &F::OpenMPGBtn, "OpenMPGBtn", Form, 556, 4, 25, 21, ""},
        {Button, &F::SaveMPGBtn, "SaveMPGBtn", Form, 556, 452, 25, 21, "", PictureRight},
        {Button, &F::StopBtn, "StopBtn", Form, 466, 476, 51, 21, "Stop!", Disabled},
        {Button, &F::WriteBtn, "WriteBtn", Form, 520, 476, 61, 21, "Write!", Disabled},
        {Button, &F::SpeedButton5, "SpeedButton5", Form, 464, 500, 61, 22, "Free?", Hidden},
        {Button, &F::ReadLabelsBtn, "ReadLabelsBtn", Form, 464, 608, 117, 22, "Read language", Hidden},
        {Button, &F::WriteLabelsBtn, "WriteLabelsBtn", Form, 464, 632, 117, 22, "WriteLabels", Hidden},
        {Edit, &F::EditSrcFile, "EditSrcFile", Form, 80, 4, 473, 22, ""},
        {Edit, &F::EditDestFile, "EditDestFile", Form, 80, 452, 473, 22, ""},

        {Frame, &F::GroupBox3, "GroupBox3", Form, 4, 32, 577, 141, "Sequence"},
        // Shown while a container's video is loaded, in the frame's top line
        // after its caption (placed by ShowContainer).
        {Label, &F::LabelContainer, "LabelContainer", "GroupBox3", 76, 0, 0, 0, "", Hidden},
        {Label, &F::Label5, "Label5", "GroupBox3", 8, 16, 0, 0, "Resolution:"},
        {Label, &F::Label6, "Label6", "GroupBox3", 106, 16, 0, 0, "X"},
        {Label, &F::Label7, "Label7", "GroupBox3", 168, 16, 0, 0, "Aspect:"},
        {Label, &F::Label8, "Label8", "GroupBox3", 292, 16, 0, 0, "Framerate:"},
        {Label, &F::Label9, "Label9", "GroupBox3", 432, 16, 0, 0, "Bitrate [bps]:"},
        {Label, &F::LabelVBVBuff, "LabelVBVBuff", "GroupBox3", 8, 36, 0, 0, "VBV buffer size:"},
        {Label, &F::LabelConstrParam, "LabelConstrParam", "GroupBox3", 292, 36, 0, 0, "Constrained parameters:"},
        {Label, &F::LabelIntraMatrix, "LabelIntraMatrix", "GroupBox3", 8, 52, 0, 0, "Intra matrix:"},
        {Label, &F::LabelNonIntraMatrix, "LabelNonIntraMatrix", "GroupBox3", 292, 52, 0, 0, "Non-intra matrix:"},
        {Edit, &F::EditResX, "EditResX", "GroupBox3", 64, 12, 37, 22, ""},
        {Edit, &F::EditResY, "EditResY", "GroupBox3", 118, 12, 37, 22, ""},
        {List, &F::AspectBox, "AspectBox", "GroupBox3", 210, 12, 69, 22, ""},
        {List, &F::FrameRateBox, "FrameRateBox", "GroupBox3", 352, 12, 69, 22, ""},
        {Edit, &F::EditBitrate, "EditBitrate", "GroupBox3", 500, 12, 69, 22, ""},

        {Frame, &F::GroupBox1, "GroupBox1", "GroupBox3", 8, 68, 277, 65, " Intra matrix "},
        {Button, &F::OpenIntraBtn, "OpenIntraBtn", "GroupBox1", 246, 36, 25, 21, ""},
        {Button, &F::SaveIntraBtn, "SaveIntraBtn", "GroupBox1", 246, 12, 25, 22, "", PictureRight | Disabled},
        {Edit, &F::EditIntraFile, "EditIntraFile", "GroupBox1", 6, 36, 236, 22, ""},
        {Radio, &F::RadioBtnIntraManual, "RadioBtnIntraManual", "GroupBox1", 184, 16, 58, 17, "Manual", Disabled},
        {Radio, &F::RadioBtnIntraStandard, "RadioBtnIntraStandard", "GroupBox1", 6, 16, 69, 17, "Standard"},
        {Radio, &F::RadioBtnIntraSame, "RadioBtnIntraSame", "GroupBox1", 76, 16, 101, 17, "Same as source", Disabled},

        {Frame, &F::GroupBox2, "GroupBox2", "GroupBox3", 292, 68, 277, 65, " Non-intra matrix "},
        {Button, &F::OpenNonIntraBtn, "OpenNonIntraBtn", "GroupBox2", 246, 36, 25, 21, ""},
        {Button, &F::SaveNonIntraBtn, "SaveNonIntraBtn", "GroupBox2", 246, 12, 25, 22, "", PictureRight | Disabled},
        {Edit, &F::EditNonIntraFile, "EditNonIntraFile", "GroupBox2", 6, 36, 236, 22, ""},
        {Radio, &F::RadioBtnNonIntraManual, "RadioBtnNonIntraManual", "GroupBox2", 184, 16, 58, 17, "Manual", Disabled},
        {Radio, &F::RadioBtnNonIntraSame, "RadioBtnNonIntraSame", "GroupBox2", 76, 16, 101, 17, "Same as source",
         Disabled},
        {Radio, &F::RadioBtnNonIntraStandard, "RadioBtnNonIntraStandard", "GroupBox2", 6, 16, 69, 17, "Standard"},

        {Frame, &F::GroupBox4, "GroupBox4", Form, 4, 280, 285, 53, "Sequence Extension"},
        {Check, &F::CorrSeqExtLengthBox, "CorrSeqExtLengthBox", "GroupBox4", 8, 30, 269, 17,
         "Correct Sequence Extension length"},
        {Check, &F::ProgSeqBox, "ProgSeqBox", "GroupBox4", 8, 14, 269, 17, "Progressive sequence"},

        {Frame, &F::GroupBox5, "GroupBox5", Form, 296, 176, 285, 133, "Group Of Pictures"},
        {Label, &F::Label18, "Label18", "GroupBox5", 8, 16, 0, 0, "First GOP-timestamp:"},
        {Label, &F::Label19, "Label19", "GroupBox5", 156, 16, 0, 0, "h"},
        {Label, &F::Label20, "Label20", "GroupBox5", 192, 16, 0, 0, "m"},
        {Label, &F::Label21, "Label21", "GroupBox5", 228, 16, 0, 0, "s"},
        {Label, &F::Label22, "Label22", "GroupBox5", 264, 16, 0, 0, "f"},
        {Label, &F::Label12, "Label12", "GroupBox5", 8, 82, 0, 0, "Top fields:"},
        {Label, &F::Label13, "Label13", "GroupBox5", 8, 96, 0, 0, "Bottom fields:"},
        {Label, &F::Label23, "Label23", "GroupBox5", 8, 54, 0, 0, "Fields coded:"},
        {Label, &F::Label25, "Label25", "GroupBox5", 8, 70, 0, 0, "tff-flag:"},
        {Label, &F::Label27, "Label27", "GroupBox5", 8, 108, 0, 0, "tff-flag:"},
        {Label, &F::LabelGOPcoded, "LabelGOPcoded", "GroupBox5", 76, 52, 0, 0, "", FixedFont},
        {Label, &F::LabelGOPTopFields, "LabelGOPTopFields", "GroupBox5", 76, 82, 0, 0, "", FixedFont},
        {Label, &F::LabelGOPBottomFields, "LabelGOPBottomFields", "GroupBox5", 76, 96, 0, 0, "", FixedFont},
        {Label, &F::LabelGOPTopFieldsTff, "LabelGOPTopFieldsTff", "GroupBox5", 76, 70, 0, 0, "", FixedFont},
        {Label, &F::LabelGOPBottomFieldsTff, "LabelGOPBottomFieldsTff", "GroupBox5", 76, 108, 0, 0, "", FixedFont},
        {Edit, &F::GOPTimeEditH, "GOPTimeEditH", "GroupBox5", 132, 12, 21, 22, ""},
        {Edit, &F::GOPTimeEditM, "GOPTimeEditM", "GroupBox5", 168, 12, 21, 22, ""},
        {Edit, &F::GOPTimeEditS, "GOPTimeEditS", "GroupBox5", 204, 12, 21, 22, ""},
        {Edit, &F::GOPTimeEditF, "GOPTimeEditF", "GroupBox5", 240, 12, 21, 22, ""},
        {Check, &F::ResetTimeStampsBox, "ResetTimeStampsBox", "GroupBox5", 8, 36, 121, 17, "reset timestamps"},
        {Check, &F::ZeroBrokenLinkBox, "ZeroBrokenLinkBox", "GroupBox5", 132, 36, 145, 17, "zero broken-link flags"},

        {Frame, &F::GroupBox6, "GroupBox6", Form, 4, 176, 285, 101, "Picture Coding Extension"},
        {Label, &F::Label10, "Label10", "GroupBox6", 154, 16, 0, 0, "Intra VLC format:"},
        {Label, &F::Label2, "Label2", "GroupBox6", 148, 32, 0, 0, "Intra DC precision:"},
        {Label, &F::Label11, "Label11", "GroupBox6", 8, 48, 0, 0, "Picture structure:"},
        {Label, &F::LabelScanningMode, "LabelScanningMode", "GroupBox6", 8, 64, 0, 0, "Scanning-mode:"},
        {Label, &F::Label3, "Label3", "GroupBox6", 8, 80, 0, 0, "Quantisizer scale:"},
        {Check, &F::TffBox, "TffBox", "GroupBox6", 8, 31, 135, 17, "top field first"},
        {Check, &F::FrameTypeProgBox, "FrameTypeProgBox", "GroupBox6", 8, 15, 135, 17, "Frametype progressive"},

        {Frame, &F::GroupBox7, "GroupBox7", Form, 4, 408, 577, 41, "Stream Extras"},
        {Check, &F::RemSeqEndBox, "RemSeqEndBox", "GroupBox7", 8, 16, 249, 17, "Remove Seq. End Codes"},
        {Edit, &F::SeqCutEdit, "SeqCutEdit", "GroupBox7", 506, 12, 65, 22, "2"},
        {Check, &F::SeqCutBox, "SeqCutBox", "GroupBox7", 300, 14, 181, 17, "Cut destination at Sequence:"},

        {Frame, &F::GroupBox8, "GroupBox8", Form, 4, 336, 285, 69, "Sequence Display Extension"},
        {Label, &F::Label14, "Label14", "GroupBox8", 50, 44, 0, 0, "Horizontal size"},
        {Label, &F::Label17, "Label17", "GroupBox8", 102, 20, 0, 0, "Sequence Display Extension"},
        {Check, &F::SeqDispExtColBox, "SeqDispExtColBox", "GroupBox8", 172, 42, 105, 17, "With color"},
        {Edit, &F::EditXSizeSeqDispExt, "EditXSizeSeqDispExt", "GroupBox8", 8, 40, 37, 22, "540"},
        {List, &F::SeqDispExtBox, "SeqDispExtBox", "GroupBox8", 8, 16, 89, 22, ""},
        {Check, &F::SeqDispExtFoundBox, "SeqDispExtFoundBox", "GroupBox8", 268, 8, 13, 17, ""},

        {Frame, &F::GroupBox9, "GroupBox9", Form, 296, 312, 285, 93, "User Data"},
        {Label, &F::LabelUserData, "LabelUserData", "GroupBox9", 102, 20, 0, 0, "User Data"},
        {Label, &F::LabelCharStr, "LabelCharStr", "GroupBox9", 8, 44, 0, 0, "Char string"},
        {Label, &F::LabelHexStr, "LabelHexStr", "GroupBox9", 8, 68, 0, 0, "Hex string"},
        {Edit, &F::EditUsrDataHex, "EditUsrDataHex", "GroupBox9", 72, 64, 208, 22, "99028080AA0280800000"},
        {List, &F::UsrDataBox, "UsrDataBox", "GroupBox9", 8, 16, 89, 22, ""},
        {Check, &F::UsrDataFoundBox, "UsrDataFoundBox", "GroupBox9", 268, 8, 13, 17, ""},
        {List, &F::UsrDataEveryBox, "UsrDataEveryBox", "GroupBox9", 164, 16, 89, 22, "", Hidden},
        {Edit, &F::EditUsrDataChar, "EditUsrDataChar", "GroupBox9", 72, 40, 208, 22, "Some User Data string"},

        // Progress, log and the hidden tools below the visible area.
        {Progress, &F::ProgressBar, "ProgressBar", Form, 4, 480, 429, 14, ""},
        {Log, &F::LogMemo, "LogMemo", Form, 4, 500, 453, 157, "", Hidden},
        {Check, &F::CheckBox1, "CheckBox1", Form, 464, 566, 73, 17, "Rewrite all", Hidden},
        {Check, &F::RemJunkBox, "RemJunkBox", Form, 464, 586, 85, 17, "Remove junk", Hidden},
    };

    // The hints; the controls named here take part in the language file's
    // Hint section, also with an empty hint.
    const std::pair<const char *, const char *> Hints[] = {
        {"Label1", ""},
        {"Label4", ""},
        {"Label5", ""},
        {"Label7", ""},
        {"Label8", ""},
        {"Label9", ""},
        {"EditResX", "Valid values: 0..4095"},
        {"EditResY", "Valid values: 0..4095"},
        {"EditBitrate", "Valid values: 0..6553599"},
        {"LabelIntraMatrix", ""},
        {"LabelNonIntraMatrix", ""},
        {"SaveIntraBtn", ""},
        {"SaveNonIntraBtn", ""},
        {"CorrSeqExtLengthBox", "CCE produces a sequence-extension what is 2 Bytes too long. Correct that."},
        {"ProgSeqBox", ""},
        {"Label18", ""},
        {"Label13", ""},
        {"Label23", ""},
        {"Label25", ""},
        {"Label27", ""},
        {"GOPTimeEditH", "Hours:\r\nValid values: 0..31"},
        {"GOPTimeEditM", "Minutes:\r\nValid values: 0..59"},
        {"GOPTimeEditS", "Seconds:\r\nValid values: 0..59"},
        {"GOPTimeEditF", "Frame:\r\nValid values: 0..63"},
        {"TffBox", ""},
        {"FrameTypeProgBox", "Non-progressive = interlaced"},
        {"RemSeqEndBox", "Removes all Sequence End Codes ($000001B7) from the stream."},
        {"SeqCutEdit", "Valid cutting positions: 2 to ..."},
        {"SeqCutBox", "Cut the stream at the sequence."},
        {"Label14", "Horizontal size of the Sequence Display Extension.\r\nFor DVDs with Pan-Scan info use "
                    "540.\r\nWith SVCDs some DVD-Players need the input-size here."},
        {"Label17", "This adds/changes Pan and Scan Info in the stream.\r\nSome DVD-Players need this to "
                    "position the video correctly."},
        {"SeqDispExtColBox", "Full Sequence Display Extension with color information"},
        {"SeqDispExtFoundBox", "Found in source-file?"},
        {"LabelUserData", "This adds/changes/removes User Data.\r\n(e.g. SVCD-scan-offsets, producer-strings, "
                          "DVB-codes, ...)"},
        {"LabelCharStr", ""},
        {"LabelHexStr", ""},
        {"EditUsrDataHex", ""},
        {"UsrDataFoundBox", "Found in source-file?"},
        {"EditUsrDataChar", ""},
        {"CheckBox1", "Try to rewrite all parts of the stream. This can fix some defective headers but can "
                      "also break your file."},
        {"RemJunkBox", "Removes some unnecessary stuff from a MP@ML MPEG2-elementary stream."},
        {"ReadLabelsBtn", "Read language-strings from language.ini"},
    };

    std::unordered_map<std::string, QWidget *> ByName = {{Form, this}};
    for (const TControl &C : Controls) {
        QWidget *const Parent = ByName.at(C.Parent);
        QWidget *const W = C.Make(*this, Parent);
        W->setObjectName(QLatin1String(C.Name));
        AddChild(Parent, W);
        ByName[C.Name] = W;
        switch (C.Kind) {
        case TKind::Label:
            static_cast<QLabel *>(W)->setTextFormat(Qt::PlainText); // language texts are never markup
            W->move(Px(C.X), Px(C.Y));
            SetCaption(W, C.Caption);
            break;
        case TKind::Edit: static_cast<QLineEdit *>(W)->setText(QLatin1String(C.Caption)); break;
        case TKind::Button: {
            auto *B = static_cast<QToolButton *>(W);
            B->setAutoRaise(true);
            B->setFocusPolicy(Qt::NoFocus);
            if (*C.Caption) {
                B->setToolButtonStyle(Qt::ToolButtonTextOnly);
                SetCaption(B, C.Caption);
            } else {
                B->setToolButtonStyle(Qt::ToolButtonIconOnly);
                B->setIconSize(QSize(Px(18), Px(18)));
            }
            break;
        }
        case TKind::Check:
        case TKind::Radio: SetCaption(W, C.Caption); break;
        case TKind::Frame:
            static_cast<TGroupFrame *>(W)->SetScale(FScale);
            SetCaption(W, C.Caption);
            break;
        case TKind::Progress: {
            auto *P = static_cast<QProgressBar *>(W);
            P->setRange(0, 999);
            P->setValue(0);
            P->setTextVisible(false);
            break;
        }
        case TKind::Log: {
            auto *L = static_cast<QPlainTextEdit *>(W);
            L->setLineWrapMode(QPlainTextEdit::NoWrap);
            L->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            break;
        }
        case TKind::List: break;
        }
        // Scaled by the edges, so that controls that meet still meet.
        if (C.Kind != TKind::Label)
            W->setGeometry(Px(C.X), Px(C.Y), Px(C.X + C.W) - Px(C.X), Px(C.Y + C.H) - Px(C.Y));
        if (C.State & FixedFont) {
            W->setFont(Courier);
            W->adjustSize();
        }
        if (C.State & PictureRight)
            W->setLayoutDirection(Qt::RightToLeft);
        if (C.State & Disabled)
            W->setEnabled(false);
        if (C.State & Hidden)
            W->setVisible(false);
    }
    for (const auto &[Name, Text] : Hints) {
        QWidget *const W = ByName.at(Name);
        ShowHint(W);
        SetHint(W, Text);
    }

    // The lists' items, the codes written.
    for (const auto &[Box, Items] : {std::pair{AspectBox, &AspectList}, std::pair{FrameRateBox, &FrameRateList},
                                     std::pair{SeqDispExtBox, &ModeList}, std::pair{UsrDataBox, &ModeList},
                                     std::pair{UsrDataEveryBox, &RepeatList}}) {
        for (const char *I : Items->Items)
            Box->addItem(QLatin1String(I));
        Box->setCurrentIndex(0);
    }
    FrameRateBox->setMaxVisibleItems(10);
    for (QLineEdit *E : {GOPTimeEditH, GOPTimeEditM, GOPTimeEditS, GOPTimeEditF})
        E->setMaxLength(2);
    // Neither user-data field limits its text (Qt's default is 32767
    // characters, the hexadecimal text of 16383 bytes).
    EditUsrDataHex->setMaxLength(std::numeric_limits<int>::max());
    EditUsrDataChar->setMaxLength(std::numeric_limits<int>::max());

    ProgTimer = new QTimer(this);
    ProgTimer->setObjectName(QStringLiteral("ProgTimer"));
    ProgTimer->setInterval(500);

    // Dialogs.
    const std::string MpegAndAll =
        std::string(MpegFilter) + ";;" + ProgramStreamFilter + ";;" + TransportStreamFilter + ";;" + AllFilesFilter;
    OpenDlgMPG = {"OpenDlgMPG", TFileDialog::Open, MpegAndAll, "", "", "", true};
    SaveMPGDlg = {"SaveMPGDlg", TFileDialog::Save, "", "", "", "", false};
    SetDestinationDialog(std::string());
    const std::string MatrixAndAll = std::string("Matrix text (*.mat *.txt);;") + AllFilesFilter;
    OpenIntraDlg = {"OpenIntraDlg", TFileDialog::Open, MatrixAndAll, "", "", "", true};
    OpenNonIntraDlg = {"OpenNonIntraDlg", TFileDialog::Open, MatrixAndAll, "", "", "", true};
    SaveIntraDlg = {"SaveIntraDlg", TFileDialog::Save, "Matrix textfile (*.mat *.txt)", "mat", "", "", false};
    SaveNonIntraDlg = {"SaveNonIntraDlg", TFileDialog::Save, "Matrix textfile (*.mat *.txt)", "mat", "", "", false};

    // The window as laid out: 665 pixels high; FormCreate cuts it.
    resize(Px(FormWidth), Px(FormHeightLaidOut));
}

void TMainForm::SetDestinationDialog(const std::string &Source)
{
    // A container's copy keeps the container's kind and the source's
    // extension.
    switch (FContainer.Kind) {
    case TContainerKind::None:
        SaveMPGDlg.Filter = MpegFilter;
        SaveMPGDlg.DefaultExt = "m2v";
        return;
    case TContainerKind::ProgramStream: SaveMPGDlg.Filter = ProgramStreamFilter; break;
    case TContainerKind::TransportStream: SaveMPGDlg.Filter = TransportStreamFilter; break;
    }
    const size_t Dot = Source.rfind('.');
    const size_t Slash = Source.rfind('/');
    SaveMPGDlg.DefaultExt = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash + 1)
                                ? Source.substr(Dot + 1)
                                : std::string(FContainer.Kind == TContainerKind::ProgramStream ? "mpg" : "ts");
}

void TMainForm::AddChild(QWidget *Parent, QWidget *Child) { FChildren[Parent].push_back(Child); }

const std::vector<QWidget *> &TMainForm::ChildControls(QWidget *Parent) const
{
    static const std::vector<QWidget *> None;
    const auto It = FChildren.find(Parent);
    return It == FChildren.end() ? None : It->second;
}
