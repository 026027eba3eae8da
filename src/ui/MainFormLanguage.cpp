// The window's texts: captions and hints of the controls, and the walk of
// the language file that reads and writes them with the messages.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextDocument>

#include "lang/IniFile.h"
#include "lang/Language.h"
#include "ui/MainForm.h"
#include "ui/Texts.h"

namespace {

// Dynamic properties on each control: the raw hint text as set (the tooltip itself may be escaped
// markup), and the flag that puts the control into the language file's Hint section.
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
    "SeqDispExtFoundBox",  "LabelProgess",         "LabelContainer",
};

// A linear match of the object name against every listed name.
bool IsLanguageExcluded(const QString &Name)
{
    for (const char *N : LanguageExcluded)
        if (Name == QLatin1String(N))
            return true;
    return false;
}

} // namespace

// Gives back the raw text SetHint stored, not the tooltip, so a hint shown as escaped markup is
// still written to the language file as it was read.
std::string TMainForm::Hint(const QWidget *C) { return C->property(HintProperty).toByteArray().toStdString(); }

void TMainForm::SetHint(QWidget *C, const std::string &Text)
{
    C->setProperty(HintProperty, QByteArray::fromStdString(Text));
    // Qt shows a tooltip that looks like markup as rich text: such a hint
    // goes as escaped text, its lines kept.
    const QString Plain = ToQtMultiLine(Text);
    // A hint that Qt would take for markup is escaped and wrapped, so its characters show
    // literally and each line break becomes a <br>.
    if (Qt::mightBeRichText(Plain))
        C->setToolTip(QStringLiteral("<p style='white-space:pre'>") +
                      Plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                      QStringLiteral("</p>"));
    else
        C->setToolTip(Plain);
}

// False for a control that ShowHint never marked, since an unset property converts to false.
bool TMainForm::ShowsHint(const QWidget *C) { return C->property(ShowHintProperty).toBool(); }

void TMainForm::ShowHint(QWidget *C) { C->setProperty(ShowHintProperty, true); }

// Labels, every QAbstractButton (check boxes, radio buttons, tool buttons) and frames have a
// caption; any other control gives an empty string.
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
        // Labels are laid out with no size of their own, so each new caption resizes the label to
        // fit it.
        L->adjustSize();
    } else if (auto *B = qobject_cast<QAbstractButton *>(C)) {
        B->setText(ToQt(Text));
    } else if (auto *G = qobject_cast<QGroupBox *>(C)) {
        G->setTitle(ToQt(Text));
    }
}

void TMainForm::FitFileLabels()
{
    // The captions of the two file fields stand left of them; a text field
    // covers what reaches under it. Where the caption is a little too wide,
    // its letters move closer together (by a pixel each at most).
    for (auto [Label, Edit] : {std::pair{Label1, EditSrcFile}, std::pair{Label4, EditDestFile}}) {
        QFont F = Label->font();
        // Spacing goes back to zero first, so each call measures the caption's natural width, also
        // after a new language text.
        F.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        Label->setFont(F);
        Label->adjustSize();
        const int Room = Edit->x() - Label->x();
        const qsizetype Gaps = Label->text().size() - 1;
        // A caption of one letter or none has no gap to tighten, which also keeps the division
        // below from dividing by zero.
        if (Label->width() <= Room || Gaps <= 0)
            continue;
        // Example: a caption 80 px wide with 76 px of room and 11 gaps is tightened by 4/11 ≈ 0.36
        // px per gap; one 30 px over is tightened by 1 px per gap and still reaches under the
        // field.
        const double Tighter = std::min(1.0, static_cast<double>(Label->width() - Room) / static_cast<double>(Gaps));
        F.setLetterSpacing(QFont::AbsoluteSpacing, -Tighter);
        Label->setFont(F);
        Label->adjustSize();
    }
}

void TMainForm::ReadLanguage()
{
    // The chosen file is remembered even when loading fails below.
    FLanguageFile = FLanguageFiles.ToRead();
    if (FLanguageFile.empty())
        return;
    // Only a regular file that could be read is a language file: not a
    // folder or a pipe of that name.
    const TIniFile Ini(FLanguageFile);
    // If the messages can't be read, no control text changes.
    if (!Ini.Loaded() || !ReadMessages(Ini))
        return;
    // Controls are visited in the order the layout registered them with AddChild, not in Qt's
    // child order.
    for (QWidget *C : ChildControls(this))
        ReadControlTexts(C, Ini);
}

void TMainForm::WriteLanguage()
{
    const std::string Target = FLanguageFiles.ToWrite();
    if (Target.empty())
        return;
    // Failure throws before anything is written, with the system's reason taken from errno.
    if (!MakeFolderOf(Target))
        throw EIniWriteError("Cannot create the folder of " + Target + ": " + std::strerror(errno));
    TIniFile Ini(Target);
    // Messages go first, then each control's texts in the same order ReadLanguage visits them.
    WriteMessages(Ini);
    for (QWidget *C : ChildControls(this))
        WriteControlTexts(C, Ini);
}

void TMainForm::ReadControlTexts(QWidget *C, const TIniFile &Ini)
{
    // A hidden or excluded frame is skipped with everything it holds, since only the frame branch
    // recurses.
    if (C->isHidden() || IsLanguageExcluded(C->objectName()))
        return;
    const std::string Name = C->objectName().toStdString();
    // A key missing from the file gives the placeholder, so a gap in a translation replaces the
    // old text instead of keeping it.
    const std::string Def = LanguagePlaceholder;
    if (ShowsHint(C))
        SetHint(C, PilcrowsToLineBreaks(Ini.ReadString("Hint", Name + ".Hint", Def)));
    // Text fields and tool buttons fall through every branch, so only their hints are read.
    if (qobject_cast<QLabel *>(C)) {
        SetCaption(C, Ini.ReadString("TLabel", Name + ".Caption", Def));
    } else if (qobject_cast<QCheckBox *>(C)) {
        SetCaption(C, Ini.ReadString("TCheckBox", Name + ".Caption", Def));
    } else if (qobject_cast<QRadioButton *>(C)) {
        SetCaption(C, Ini.ReadString("TRadioButton", Name + ".Caption", Def));
    } else if (auto *Box = qobject_cast<QComboBox *>(C)) {
        // Signals stay blocked while the items are renamed and the first item is chosen, so no
        // connected slot runs; the blocker lifts at the end of this branch.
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
    // Uses the same skip rules and branches as ReadControlTexts, so every key written here is one
    // it reads back.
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
    // New captions of the two file labels may be wider than their room, so they are fitted again.
    FitFileLabels();
}

void TMainForm::WriteLabelsBtnClick() { WriteLanguage(); }
