// The main window: layout, start-up, key filter and trimming, indicator
// boxes, the display of real streams, the matrix and user-data controls and
// the window texts of the language file.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "UiSupport.h"
#include "lang/Cp1252.h"
#include "lang/Messages.h"
#include "matrix/ExtraJobs.h"
#include "options/Options.h"
#include "ui/ProgramStart.h"

namespace {

// Reads a line edit's text as UTF-8 through toStdString, so comparisons with literals in these
// tests are comparisons of UTF-8 bytes. Windows-1252 texts are converted first with Utf8ToCp1252.
std::string Text(const QLineEdit *E) { return E->text().toStdString(); }
// Goes through TMainForm::Caption instead of each widget's own text accessor. Labels, buttons,
// check boxes and group boxes are then all compared by the same call.
std::string Cap(const QWidget *W) { return TMainForm::Caption(W); }

// One expected control. Its name is looked up with findChild, its parent is compared by
// objectName, its geometry is relative to that parent, and its hidden and enabled flags are
// compared as well.
struct TLayoutRow {
    const char *Name;
    const char *Parent;
    // The loop tests only W for -1. On such a row H is not read, and the size is compared with
    // sizeHint instead.
    int X, Y, W, H;        // W, H -1: the label sizes itself
    const char *Caption;   // nullptr: not checked
    // Compared with !isHidden(), the widget's own flag. isVisible() would also turn false whenever
    // any frame above the control is hidden.
    bool Visible;
    bool Enabled;
};

// The window as laid out (captions composed at start-up included).
const TLayoutRow Layout[] = {
    {"Label1", "MainForm", 4, 8, -1, -1, "MPEG2-source:", true, true},
    {"EditSrcFile", "MainForm", 80, 4, 473, 22, nullptr, true, true},
    {"OpenMPGBtn", "MainForm", 556, 4, 25, 21, "", true, true},
    {"Label4", "MainForm", 4, 456, -1, -1, "Destination:", true, true},
    {"EditDestFile", "MainForm", 80, 452, 473, 22, nullptr, true, true},
    {"SaveMPGBtn", "MainForm", 556, 452, 25, 21, "", true, true},
    {"ProgressBar", "MainForm", 4, 480, 429, 14, nullptr, true, true},
    {"LabelProgess", "MainForm", 438, 480, -1, -1, "0%", true, true},
    {"StopBtn", "MainForm", 466, 476, 51, 21, "Stop!", true, false},
    {"WriteBtn", "MainForm", 520, 476, 61, 21, "Write!", true, false},
    {"LogMemo", "MainForm", 4, 500, 453, 157, nullptr, false, true},
    {"SpeedButton5", "MainForm", 464, 500, 61, 22, "Free?", false, true},
    {"Label15", "MainForm", 464, 524, -1, -1, "Label15", false, true},
    {"Label16", "MainForm", 464, 536, -1, -1, "Label16", false, true},
    {"CheckBox1", "MainForm", 464, 566, 73, 17, "Rewrite all", false, true},
    {"RemJunkBox", "MainForm", 464, 586, 85, 17, "Remove junk", false, true},
    {"ReadLabelsBtn", "MainForm", 464, 608, 117, 22, "Read language", false, true},
    {"WriteLabelsBtn", "MainForm", 464, 632, 117, 22, "WriteLabels", false, true},
    {"GroupBox3", "MainForm", 4, 32, 577, 141, "Sequence", true, true},
    {"Label5", "GroupBox3", 8, 16, -1, -1, "Resolution:", true, true},
    {"EditResX", "GroupBox3", 64, 12, 37, 22, nullptr, true, true},
    {"Label6", "GroupBox3", 106, 16, -1, -1, "X", true, true},
    {"EditResY", "GroupBox3", 118, 12, 37, 22, nullptr, true, true},
    {"Label7", "GroupBox3", 168, 16, -1, -1, "Aspect:", true, true},
    {"AspectBox", "GroupBox3", 210, 12, 69, 22, nullptr, true, true},
    {"Label8", "GroupBox3", 292, 16, -1, -1, "Framerate:", true, true},
    {"FrameRateBox", "GroupBox3", 352, 12, 69, 22, nullptr, true, true},
    {"Label9", "GroupBox3", 432, 16, -1, -1, "Bitrate [bps]:", true, true},
    {"EditBitrate", "GroupBox3", 500, 12, 69, 22, nullptr, true, true},
    {"LabelVBVBuff", "GroupBox3", 8, 36, -1, -1, "VBV buffer size: ", true, true},
    {"LabelConstrParam", "GroupBox3", 292, 36, -1, -1, "Constrained parameters: ", true, true},
    {"LabelIntraMatrix", "GroupBox3", 8, 52, -1, -1, "Intra matrix: ", true, true},
    {"LabelNonIntraMatrix", "GroupBox3", 292, 52, -1, -1, "Non-intra matrix: ", true, true},
    {"GroupBox1", "GroupBox3", 8, 68, 277, 65, " Intra matrix ", true, true},
    {"RadioBtnIntraStandard", "GroupBox1", 6, 16, 69, 17, "Standard", true, true},
    {"RadioBtnIntraSame", "GroupBox1", 76, 16, 101, 17, "Same as source", true, false},
    {"RadioBtnIntraManual", "GroupBox1", 184, 16, 58, 17, "Manual", true, false},
    {"EditIntraFile", "GroupBox1", 6, 36, 236, 22, nullptr, true, true},
    {"OpenIntraBtn", "GroupBox1", 246, 36, 25, 21, "", true, true},
    {"SaveIntraBtn", "GroupBox1", 246, 12, 25, 22, "", true, false},
    {"GroupBox2", "GroupBox3", 292, 68, 277, 65, " Non-intra matrix ", true, true},
    {"RadioBtnNonIntraStandard", "GroupBox2", 6, 16, 69, 17, "Standard", true, true},
    {"RadioBtnNonIntraSame", "GroupBox2", 76, 16, 101, 17, "Same as source", true, false},
    {"RadioBtnNonIntraManual", "GroupBox2", 184, 16, 58, 17, "Manual", true, false},
    {"EditNonIntraFile", "GroupBox2", 6, 36, 236, 22, nullptr, true, true},
    {"OpenNonIntraBtn", "GroupBox2", 246, 36, 25, 21, "", true, true},
    {"SaveNonIntraBtn", "GroupBox2", 246, 12, 25, 22, "", true, false},
    {"GroupBox6", "MainForm", 4, 176, 285, 101, "Picture Coding Extension", true, true},
    {"FrameTypeProgBox", "GroupBox6", 8, 15, 135, 17, "Frametype progressive", true, true},
    {"TffBox", "GroupBox6", 8, 31, 135, 17, "top field first", true, true},
    {"Label10", "GroupBox6", 154, 16, -1, -1, "Intra VLC format: ", true, true},
    {"Label2", "GroupBox6", 148, 32, -1, -1, "Intra DC precision: ", true, true},
    {"Label11", "GroupBox6", 8, 48, -1, -1, "Picture structure: ", true, true},
    {"LabelScanningMode", "GroupBox6", 8, 64, -1, -1, "Scanning-mode: ", true, true},
    {"Label3", "GroupBox6", 8, 80, -1, -1, "Quantisizer scale: ", true, true},
    {"GroupBox5", "MainForm", 296, 176, 285, 133, "Group Of Pictures", true, true},
    {"Label18", "GroupBox5", 8, 16, -1, -1, "First GOP-timestamp:", true, true},
    {"GOPTimeEditH", "GroupBox5", 132, 12, 21, 22, nullptr, true, true},
    {"Label19", "GroupBox5", 156, 16, -1, -1, "h", true, true},
    {"GOPTimeEditM", "GroupBox5", 168, 12, 21, 22, nullptr, true, true},
    {"Label20", "GroupBox5", 192, 16, -1, -1, "m", true, true},
    {"GOPTimeEditS", "GroupBox5", 204, 12, 21, 22, nullptr, true, true},
    {"Label21", "GroupBox5", 228, 16, -1, -1, "s", true, true},
    {"GOPTimeEditF", "GroupBox5", 240, 12, 21, 22, nullptr, true, true},
    {"Label22", "GroupBox5", 264, 16, -1, -1, "f", true, true},
    {"ResetTimeStampsBox", "GroupBox5", 8, 36, 121, 17, "reset timestamps", true, true},
    {"ZeroBrokenLinkBox", "GroupBox5", 132, 36, 145, 17, "zero broken-link flags", true, true},
    {"Label23", "GroupBox5", 8, 54, -1, -1, "Fields coded:", true, true},
    {"LabelGOPcoded", "GroupBox5", 76, 52, -1, -1, "", true, true},
    {"Label25", "GroupBox5", 8, 70, -1, -1, "tff-flag:", true, true},
    {"LabelGOPTopFieldsTff", "GroupBox5", 76, 70, -1, -1, "", true, true},
    {"Label12", "GroupBox5", 8, 82, -1, -1, "Top fields:", true, true},
    {"LabelGOPTopFields", "GroupBox5", 76, 82, -1, -1, "", true, true},
    {"Label13", "GroupBox5", 8, 96, -1, -1, "Bottom fields:", true, true},
    {"LabelGOPBottomFields", "GroupBox5", 76, 96, -1, -1, "", true, true},
    {"Label27", "GroupBox5", 8, 108, -1, -1, "tff-flag:", true, true},
    {"LabelGOPBottomFieldsTff", "GroupBox5", 76, 108, -1, -1, "", true, true},
    {"GroupBox4", "MainForm", 4, 280, 285, 53, "Sequence Extension", true, true},
    {"ProgSeqBox", "GroupBox4", 8, 14, 269, 17, "Progressive sequence", true, true},
    {"CorrSeqExtLengthBox", "GroupBox4", 8, 30, 269, 17, "Correct Sequence Extension length", true, true},
    {"GroupBox9", "MainForm", 296, 312, 285, 93, "User Data", true, true},
    {"UsrDataBox", "GroupBox9", 8, 16, 89, 22, nullptr, true, true},
    {"LabelUserData", "GroupBox9", 102, 20, -1, -1, "User Data", true, true},
    {"UsrDataEveryBox", "GroupBox9", 164, 16, 89, 22, nullptr, false, true},
    {"UsrDataFoundBox", "GroupBox9", 268, 8, 13, 17, "", true, true},
    {"LabelCharStr", "GroupBox9", 8, 44, -1, -1, "Char string", true, true},
    {"EditUsrDataChar", "GroupBox9", 72, 40, 208, 22, nullptr, true, true},
    {"LabelHexStr", "GroupBox9", 8, 68, -1, -1, "Hex string", true, true},
    {"EditUsrDataHex", "GroupBox9", 72, 64, 208, 22, nullptr, true, true},
    {"GroupBox8", "MainForm", 4, 336, 285, 69, "Sequence Display Extension", true, true},
    {"SeqDispExtBox", "GroupBox8", 8, 16, 89, 22, nullptr, true, true},
    {"Label17", "GroupBox8", 102, 20, -1, -1, "Sequence Display Extension", true, true},
    {"SeqDispExtFoundBox", "GroupBox8", 268, 8, 13, 17, "", true, true},
    {"EditXSizeSeqDispExt", "GroupBox8", 8, 40, 37, 22, nullptr, true, true},
    {"Label14", "GroupBox8", 50, 44, -1, -1, "Horizontal size", true, true},
    {"SeqDispExtColBox", "GroupBox8", 172, 42, 105, 17, "With color", true, true},
    {"GroupBox7", "MainForm", 4, 408, 577, 41, "Stream Extras", true, true},
    {"RemSeqEndBox", "GroupBox7", 8, 16, 249, 17, "Remove Seq. End Codes", true, true},
    {"SeqCutBox", "GroupBox7", 300, 14, 181, 17, "Cut destination at Sequence:", true, true},
    {"SeqCutEdit", "GroupBox7", 506, 12, 65, 22, nullptr, true, true},
};

// findChild searches all descendants of the form, not only its direct children. A name must
// therefore be unique in the window for a row to reach the intended control. The result is nullptr
// when no such name exists.
QWidget *Find(TMainForm &F, const char *Name) { return F.findChild<QWidget *>(QLatin1String(Name)); }

} // namespace

TEST(MainFormLayout, EveryControlAsLaidOut)
{
    // Every test builds its own rig, so no state from an earlier test reaches this one.
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    int Count = 0;
    for (const TLayoutRow &R : Layout) {
        // SCOPED_TRACE adds the row's name to each failure inside this iteration. A wrong
        // coordinate then names the control it belongs to.
        SCOPED_TRACE(R.Name);
        QWidget *W = Find(F, R.Name);
        // ASSERT_NE returns from the whole test at the first missing control. The checks after the
        // loop, the count included, run only when every row was found.
        ASSERT_NE(W, nullptr);
        ++Count;
        // Compares the direct parent's name. A control moved into another frame fails here even if
        // its place on the screen happens to stay the same.
        EXPECT_EQ(W->parentWidget()->objectName().toStdString(), R.Parent);
        // Coordinates are relative to the parent. RadioBtnIntraManual at 184,16 lies inside
        // GroupBox1, which in turn sits at 8,68 inside GroupBox3.
        EXPECT_EQ(W->x(), R.X);
        EXPECT_EQ(W->y(), R.Y);
        if (R.W >= 0) {
            EXPECT_EQ(W->width(), R.W);
            EXPECT_EQ(W->height(), R.H);
        } else {
            // A self-sizing label must match its sizeHint exactly. A caption set after the label's
            // last resize shows up here as a size difference.
            EXPECT_EQ(W->size(), W->sizeHint()) << "labels size themselves to their caption";
        }
        if (R.Caption) {
            // A nullptr caption skips the check. An empty string, as on the tool buttons and
            // indicator boxes, requires the caption to be empty.
            EXPECT_EQ(Cap(W), R.Caption);
        }
        EXPECT_EQ(!W->isHidden(), R.Visible);
        // isEnabled() does follow the parents, so disabling a frame would turn every row inside it
        // false.
        EXPECT_EQ(W->isEnabled(), R.Enabled);
    }
    // Pins the number of rows found. Adding a control to the table or dropping one means changing
    // this number too.
    EXPECT_EQ(Count, 100);

    // Defaults of fields and lists.
    EXPECT_EQ(Text(F.EditSrcFile), "");
    EXPECT_EQ(Text(F.EditDestFile), "");
    // The display width shows 540 before any source is read. Loading a source without a display
    // extension puts 540 back, as SourceWithoutDisplayExtensionKeepsTheChoice checks.
    EXPECT_EQ(Text(F.EditXSizeSeqDispExt), "540");
    EXPECT_EQ(Text(F.SeqCutEdit), "2");
    EXPECT_EQ(Text(F.EditUsrDataChar), "Some User Data string");
    EXPECT_EQ(Text(F.EditUsrDataHex), "99028080AA0280800000");
    // Collects every item text in list order. The comparisons below therefore pin the order and
    // the count of entries, not only which entries are present.
    auto Items = [](QComboBox *B) {
        std::vector<std::string> V;
        for (int I = 0; I < B->count(); ++I)
            V.push_back(B->itemText(I).toStdString());
        return V;
    };
    using V = std::vector<std::string>;
    // Each list starts on its first entry. For the sequence lists that entry is "---", as the
    // index check a few lines below confirms.
    EXPECT_EQ(Items(F.AspectBox), (V{"---", "1:1", "4:3", "16:9", "2.21:1"}));
    EXPECT_EQ(Items(F.FrameRateBox),
              (V{"---", "23.976", "24.000", "25.000", "29.970", "30.000", "50.000", "59.940", "60.000"}));
    EXPECT_EQ(Items(F.UsrDataBox), (V{"don't change", "add", "change", "remove"}));
    EXPECT_EQ(Items(F.SeqDispExtBox), (V{"don't change", "add", "change", "remove"}));
    EXPECT_EQ(Items(F.UsrDataEveryBox), (V{"once", "every GOP", "every picture"}));
    // All five lists start at index 0 and are not editable. The user can only pick one of the
    // given entries, never type a value.
    for (QComboBox *B : {F.AspectBox, F.FrameRateBox, F.UsrDataBox, F.SeqDispExtBox, F.UsrDataEveryBox}) {
        EXPECT_EQ(B->currentIndex(), 0);
        EXPECT_FALSE(B->isEditable());
    }
    // Ten visible items is more than the nine frame-rate entries, so the whole list fits when it
    // opens.
    EXPECT_EQ(F.FrameRateBox->maxVisibleItems(), 10);
    // The two-character limit is what the key filter test runs into when it types a third digit.
    for (QLineEdit *E : {F.GOPTimeEditH, F.GOPTimeEditM, F.GOPTimeEditS, F.GOPTimeEditF})
        EXPECT_EQ(E->maxLength(), 2);
    EXPECT_EQ(F.ProgressBar->minimum(), 0);
    // Both ends of the range are pinned. Code that reports progress must scale its value to
    // 0..999, not to a percentage.
    EXPECT_EQ(F.ProgressBar->maximum(), 999);
    // No radio button is checked at start-up, even though IntraMatrixMode() reports Standard, as
    // StartUp shows. Standard becomes checked only when a source without matrices is loaded.
    for (QRadioButton *R : F.findChildren<QRadioButton *>())
        EXPECT_FALSE(R->isChecked()) << R->objectName().toStdString();
    for (QCheckBox *C : F.findChildren<QCheckBox *>())
        EXPECT_FALSE(C->isChecked()) << C->objectName().toStdString();
    // NoWrap keeps each log line on a single row, which then scrolls sideways instead of breaking.
    EXPECT_EQ(F.LogMemo->lineWrapMode(), QPlainTextEdit::NoWrap);

    // Hints, with their CR LF line breaks.
    EXPECT_EQ(TMainForm::Hint(F.GOPTimeEditH), "Hours:\r\nValid values: 0..31");
    // Hint keeps the CR LF of the message table, while the tooltip that Qt shows holds only LF.
    // The two therefore differ in their line breaks.
    EXPECT_EQ(F.GOPTimeEditH->toolTip().toStdString(), "Hours:\nValid values: 0..31");
    EXPECT_EQ(TMainForm::Hint(F.EditBitrate), "Valid values: 0..6553599");
    EXPECT_EQ(TMainForm::Hint(F.RemSeqEndBox), "Removes all Sequence End Codes ($000001B7) from the stream.");
    EXPECT_EQ(TMainForm::Hint(F.UsrDataFoundBox), "Found in source-file?");
    EXPECT_EQ(TMainForm::Hint(F.SeqDispExtFoundBox), "Found in source-file?");
    EXPECT_EQ(TMainForm::Hint(F.Label14), "Horizontal size of the Sequence Display Extension.\r\nFor DVDs with "
                                          "Pan-Scan info use 540.\r\nWith SVCDs some DVD-Players need the "
                                          "input-size here.");
    // 30000 milliseconds: the cut field's tooltip stays up for 30 seconds, against Qt's shorter
    // default.
    EXPECT_EQ(F.SeqCutEdit->toolTipDuration(), 30000);
}

TEST(MainFormLayout, StartUp)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    // The title is made of the program name, the version, the word for "by" and the team.
    // FileRenamesTextsAndHints shows that word replaced by L_by from a language file.
    EXPECT_EQ(F.windowTitle().toStdString(), "Quodlify v0.9.0 by the Quodlify team");
    // A 584x500 client area at scale 1. The hidden controls at y 500 and below lie just outside
    // it.
    EXPECT_EQ(F.size(), QSize(584, 500));
    // Equal minimum and maximum sizes fix the window at its laid-out size.
    EXPECT_EQ(F.minimumSize(), F.maximumSize()) << "not resizable";
    EXPECT_EQ(F.Scale(), 1.0) << "as laid out, on a screen of 96 dpi that holds it";
    // The window manager places the window, fully on the screen.
    EXPECT_FALSE(F.testAttribute(Qt::WA_Moved));
    // PlaceFault returns an empty string when the placement passes. LayoutCheck prints any other
    // result as a fault and counts it.
    EXPECT_EQ(PlaceFault(F), "");
    // Focus starts in the source field. The tab round in HiddenControlsAreOutOfReach starts from
    // that field and comes back to it.
    EXPECT_EQ(QApplication::focusWidget(), F.EditSrcFile);
    EXPECT_TRUE(Rig.Messages.empty());

    // 11 pixels at 96 dpi, given in points to follow the logical DPI.
    EXPECT_EQ(F.font().family().toStdString(), "Arial");
    EXPECT_EQ(QFontInfo(F.font()).pixelSize(), 11);
    // 8.25 points at 96 dpi are 8.25 × 96 / 72 = 11 pixels. This matches the pixel size above, and
    // keeps the font following the logical DPI on other screens.
    EXPECT_EQ(F.font().pointSizeF(), 8.25);
    // Label5 carries no font of its own; it inherits the form's font and therefore the same 11
    // pixels.
    EXPECT_EQ(QFontInfo(F.Label5->font()).pixelSize(), 11);
    for (QLabel *L : {F.LabelGOPcoded, F.LabelGOPTopFields, F.LabelGOPBottomFields, F.LabelGOPTopFieldsTff,
                      F.LabelGOPBottomFieldsTff}) {
        // The five GOP rows use a fixed-pitch face. Each character of "IPBBPBBPBPBBPBB" then
        // stands in the same column as the character for the same position in the rows below.
        EXPECT_EQ(L->font().family().toStdString(), "Courier New");
        EXPECT_EQ(QFontInfo(L->font()).pixelSize(), 11);
        EXPECT_TRUE(QFontInfo(L->font()).fixedPitch());
    }

    // No tool button takes focus. This is why none of the Open or Save buttons appears in the tab
    // order of HiddenControlsAreOutOfReach.
    for (QToolButton *B : F.findChildren<QToolButton *>()) {
        EXPECT_EQ(B->focusPolicy(), Qt::NoFocus) << B->objectName().toStdString();
        EXPECT_TRUE(B->autoRaise());
    }
    for (QToolButton *B : {F.OpenMPGBtn, F.SaveMPGBtn, F.OpenIntraBtn, F.SaveIntraBtn, F.OpenNonIntraBtn,
                           F.SaveNonIntraBtn}) {
        ASSERT_FALSE(B->icon().isNull());
        // value(0) gives an empty QSize when the icon lists no size at all. The comparison then
        // fails instead of reading past the list.
        EXPECT_EQ(B->icon().availableSizes().value(0), QSize(18, 18));
    }
    // Both Open buttons show the same image, while the Save image differs from the Open image. The
    // pixels are compared, not the icon objects.
    EXPECT_EQ(F.OpenIntraBtn->icon().pixmap(18, 18).toImage(), F.OpenMPGBtn->icon().pixmap(18, 18).toImage());
    EXPECT_NE(F.SaveMPGBtn->icon().pixmap(18, 18).toImage(), F.OpenMPGBtn->icon().pixmap(18, 18).toImage());

    const std::string Dir = Rig.Dir.Path() + "/";
    // Each matrix dialog starts in the rig's folder, written with a trailing slash.
    for (TFileDialog *D : {&F.OpenIntraDlg, &F.OpenNonIntraDlg, &F.SaveIntraDlg, &F.SaveNonIntraDlg})
        EXPECT_EQ(D->InitialDir, Dir) << D->Name;
    // The default extensions are stored without a leading dot.
    EXPECT_EQ(F.SaveMPGDlg.DefaultExt, "m2v");
    EXPECT_EQ(F.SaveIntraDlg.DefaultExt, "mat");
    // Only the source dialog is checked for requiring an existing file.
    EXPECT_TRUE(F.OpenDlgMPG.MustExist);

    ASSERT_NE(F.Engine(), nullptr);
    // At start-up the engine exists and the intra mode is Standard, even though no radio button is
    // checked yet.
    EXPECT_EQ(F.IntraMatrixMode(), TMatrixMode::Standard);
}

// Every caption fits its control by the font's metrics and every control
// lies inside its frame and the window: as laid out, with a stream's values
// composed into the captions, and with the repeat list shown. (Other scales,
// font DPIs and screens: WindowProcessTest.cpp.)
TEST(MainFormLayout, EveryCaptionFitsAsLaidOut)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    // LayoutFaults returns one text per fault. An empty vector means every caption fits its
    // control and every control lies inside its frame and the window.
    EXPECT_EQ(LayoutFaults(F), std::vector<std::string>());
    for (const char *Stream : {"pal_timecode.m2v", "svcd_userdata.m2v", "matrices.m2v"}) {
        SCOPED_TRACE(Stream);
        // Each load recomposes the captions with that stream's values, so the widths are checked
        // again against real, longer texts.
        Rig.Load(DataFile(Stream));
        // TakeMessages empties the collected messages, so each stream is judged only by what its
        // own load reported.
        EXPECT_TRUE(Rig.TakeMessages().empty());
        EXPECT_EQ(LayoutFaults(F), std::vector<std::string>());
    }
    F.UsrDataBox->setCurrentIndex(1);
    // setCurrentIndex alone runs no handler, as RepeatListFollowsTheUsersChoice shows. activated
    // is emitted so the repeat list appears as it would after a user's pick.
    emit F.UsrDataBox->activated(1);
    ASSERT_TRUE(F.UsrDataEveryBox->isVisible());
    EXPECT_EQ(LayoutFaults(F), std::vector<std::string>());
    // The check finds a caption cut.
    F.RadioBtnIntraManual->resize(F.RadioBtnIntraManual->width() - 10, F.RadioBtnIntraManual->height());
    // The field moves from y 12 to 22. Its bottom edge is then 22 + 22 = 44, past the 41-pixel
    // height of GroupBox7, yet still inside the window.
    F.SeqCutEdit->move(F.SeqCutEdit->x(), F.SeqCutEdit->y() + 10); // out of its frame, in the window
    const std::vector<std::string> Faults = LayoutFaults(F);
    // Exactly two faults, and their order is pinned as well: the cut caption first, the frame
    // overflow second.
    ASSERT_EQ(Faults.size(), 2u);
    // rfind with position 0 is a starts-with test. The width the caption needs, which follows in
    // the message, is not pinned.
    EXPECT_EQ(Faults[0].rfind("RadioBtnIntraManual: \"Manual\" needs", 0), 0u) << Faults[0];
    EXPECT_EQ(Faults[1].rfind("SeqCutEdit at 506,22 65x22 reaches out of GroupBox7", 0), 0u) << Faults[1];
}

TEST(MainFormLayout, HiddenControlsAreOutOfReach)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    // The eight controls the layout table lists as not visible, except UsrDataEveryBox, which the
    // user data choice can show.
    const std::vector<QWidget *> Hidden = {F.LogMemo,   F.SpeedButton5, F.Label15,       F.Label16,
                                           F.CheckBox1, F.RemJunkBox,   F.ReadLabelsBtn, F.WriteLabelsBtn};
    for (QWidget *W : Hidden) {
        EXPECT_FALSE(W->isVisible()) << W->objectName().toStdString();
        // All of them lie at y 500 or lower, at or below the bottom of the 500-pixel client area.
        EXPECT_GE(W->y(), 500);
    }
    // Tab visits every editable field in the window's order, passes over
    // the indicator boxes, never reaches a hidden control and comes round
    // to the source field again.
    std::vector<std::string> Expected = {
        "EditDestFile",  "EditResX",         "EditResY",          "AspectBox",         "FrameRateBox",
        "EditBitrate",   "EditIntraFile",    "RadioBtnIntraStandard", "EditNonIntraFile",
        "RadioBtnNonIntraStandard", "CorrSeqExtLengthBox", "ProgSeqBox", "GOPTimeEditH", "GOPTimeEditM",
        "GOPTimeEditS",  "GOPTimeEditF",     "ResetTimeStampsBox", "ZeroBrokenLinkBox", "TffBox",
        "FrameTypeProgBox", "RemSeqEndBox",  "SeqCutEdit",        "SeqCutBox",         "SeqDispExtColBox",
        "EditXSizeSeqDispExt", "SeqDispExtBox", "EditUsrDataHex", "UsrDataBox", "EditUsrDataChar",
        "EditSrcFile"};
    // Presses Tab once per expected stop, starting from the source field. It stops early when no
    // widget holds focus, so a shorter result shows where focus was lost.
    auto TabRound = [&] {
        F.EditSrcFile->setFocus(Qt::OtherFocusReason);
        std::vector<std::string> Seen;
        for (std::size_t I = 0; I < Expected.size(); ++I) {
            // The key goes to whichever widget holds focus at that moment, the way a real Tab
            // press would.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Lets the focus change settle before the next widget is read.
            QApplication::processEvents();
            if (!QApplication::focusWidget())
                break;
            Seen.push_back(QApplication::focusWidget()->objectName().toStdString());
        }
        return Seen;
    };
    EXPECT_EQ(TabRound(), Expected);
    // The repeat list, once shown, between the user data list and the text.
    F.UsrDataBox->setCurrentIndex(1);
    emit F.UsrDataBox->activated(1);
    // end() - 2 points at "EditUsrDataChar". The repeat list is inserted before it, right after
    // "UsrDataBox".
    Expected.insert(Expected.end() - 2, "UsrDataEveryBox");
    EXPECT_EQ(TabRound(), Expected);
    // Back to the first entry, again through activated, so its handler runs as after a user's
    // pick.
    F.UsrDataBox->setCurrentIndex(0);
    emit F.UsrDataBox->activated(0);
    // From the user data frame on.
    F.EditUsrDataHex->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(F.EditUsrDataHex, Qt::Key_Tab);
    // Tab from the hex field lands on the user data list. This is the same step the expected round
    // contains.
    EXPECT_EQ(QApplication::focusWidget(), F.UsrDataBox);
    // Forty presses exceed a full round of 30 or 31 stops, so the loop wraps past the source field
    // at least once. Every stop is compared with each hidden control.
    for (int I = 0; I < 40; ++I) {
        QWidget *W = QApplication::focusWidget();
        if (!W)
            break;
        for (QWidget *H : Hidden)
            EXPECT_NE(W, H);
        QTest::keyClick(W, Qt::Key_Tab);
    }
}

TEST(MainFormFields, TimeCodeKeyFilter)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    for (QLineEdit *E : {F.GOPTimeEditH, F.GOPTimeEditM, F.GOPTimeEditS, F.GOPTimeEditF}) {
        SCOPED_TRACE(E->objectName().toStdString());
        E->setFocus();
        // Only the digit passes the filter: "a" and "-" are dropped, leaving "1".
        QTest::keyClicks(E, "a1-");
        EXPECT_EQ(Text(E), "1");
        // The "2" fills the second place and the "3" is refused by maxLength 2, giving "12".
        QTest::keyClicks(E, "23");
        EXPECT_EQ(Text(E), "12") << "two characters at most";
        // Backspace is not filtered out; OnlyNumbers accepts QChar(8), the backspace character, as
        // checked below.
        QTest::keyClick(E, Qt::Key_Backspace);
        EXPECT_EQ(Text(E), "1");
        // The space is refused and the 9 appended, so "1" becomes "19".
        QTest::keyClicks(E, " 9");
        EXPECT_EQ(Text(E), "19");
    }
    EXPECT_TRUE(TMainForm::OnlyNumbers(QLatin1Char('0')));
    EXPECT_TRUE(TMainForm::OnlyNumbers(QChar(8)));
    EXPECT_FALSE(TMainForm::OnlyNumbers(QLatin1Char('x')));
    // Other fields take any character.
    F.EditResX->setFocus();
    // EditResX has no key filter, so a letter typed into it stays in the text.
    QTest::keyClicks(F.EditResX, "12a");
    EXPECT_EQ(Text(F.EditResX), "12a");
}

TEST(MainFormFields, TrimmedWhenLeftNotWhenWriteIsClicked)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    F.EditResX->setText(QStringLiteral(" \t720  "));
    Rig.Leave(F.EditResX, F.EditResY);
    // Leaving the field removed the leading space and tab and the two trailing spaces: " \t720  "
    // became "720".
    EXPECT_EQ(Text(F.EditResX), "720");
    F.SeqCutEdit->setText(QStringLiteral(" 3 "));
    Rig.Leave(F.SeqCutEdit, F.EditResY);
    EXPECT_EQ(Text(F.SeqCutEdit), " 3 ") << "the cut point has no leave handler";
    F.GOPTimeEditM->setText(QStringLiteral(" 5"));
    Rig.Leave(F.GOPTimeEditM, F.EditResY);
    // The time-code fields are trimmed on leaving too: " 5" becomes "5".
    EXPECT_EQ(Text(F.GOPTimeEditM), "5");

    // Clicking Write! keeps the focus in the field: no trimming, and the
    // value is refused.
    Rig.Load(DataFile("pal_timecode.m2v"));
    ASSERT_TRUE(F.WriteBtn->isEnabled());
    // Drops the messages of the load, so only the Write! click's messages are counted below.
    Rig.TakeMessages();
    F.EditBitrate->setFocus();
    // The digits equal this source's bit rate. The final text is therefore the same whether the
    // field was reset or trimmed; the message shows that the value was refused.
    F.EditBitrate->setText(QStringLiteral("1500000 "));
    QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), F.EditBitrate);
    const auto Msgs = Rig.TakeMessages();
    // Exactly one message for the refused bit rate, with no second message for other fields.
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, L_InvalidBitrate);
    EXPECT_EQ(Text(F.EditBitrate), "1500000") << "reset to the source's bit rate";
}

TEST(MainFormFields, IndicatorBoxesIgnoreTheUser)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    for (QCheckBox *B : {F.SeqDispExtFoundBox, F.UsrDataFoundBox}) {
        SCOPED_TRACE(B->objectName().toStdString());
        // 6,8 lies inside the 13x17 box, on its indicator.
        QTest::mouseClick(B, Qt::LeftButton, {}, QPoint(6, 8));
        QApplication::processEvents();
        EXPECT_FALSE(B->isChecked());
        // A click does not move focus onto the box.
        EXPECT_NE(QApplication::focusWidget(), B);
        B->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // Even a direct setFocus leaves the application with no focus widget, and the space key
        // after it does not toggle the box.
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
        QTest::keyClick(B, Qt::Key_Space);
        EXPECT_FALSE(B->isChecked());
        // The program still sets them.
        B->setChecked(true);
        QTest::mouseClick(B, Qt::LeftButton, {}, QPoint(6, 8));
        EXPECT_TRUE(B->isChecked());
    }
}

TEST(MainFormSource, RealStreamInEveryControl)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    const std::string Src = DataFile("svcd_userdata.m2v");
    // The path has two leading spaces and one trailing space. Leaving the field trims it before
    // the analysis, as the next checks show.
    F.EditSrcFile->setText(QString::fromStdString("  " + Src + " "));
    Rig.Leave(F.EditSrcFile, F.EditResX);
    EXPECT_TRUE(Rig.Messages.empty());
    EXPECT_EQ(Text(F.EditSrcFile), Src);
    // The four-character ".m2v" is cut off and ".0.m2v" appended: "x.m2v" becomes "x.0.m2v".
    EXPECT_EQ(Text(F.EditDestFile), Src.substr(0, Src.size() - 4) + ".0.m2v");
    // The save dialog's file name follows the destination field.
    EXPECT_EQ(F.SaveMPGDlg.FileName, Text(F.EditDestFile));
    EXPECT_TRUE(F.WriteBtn->isEnabled());

    EXPECT_EQ(Text(F.EditResX), "480");
    EXPECT_EQ(Text(F.EditResY), "576");
    EXPECT_EQ(F.AspectBox->currentText().toStdString(), "4:3");
    EXPECT_EQ(F.FrameRateBox->currentText().toStdString(), "25.000");
    EXPECT_EQ(Text(F.EditBitrate), "2500800");
    EXPECT_EQ(Cap(F.LabelVBVBuff), "VBV buffer size: 112");
    EXPECT_EQ(Cap(F.LabelConstrParam), "Constrained parameters: 0");
    EXPECT_EQ(Cap(F.LabelIntraMatrix), "Intra matrix: standard");
    EXPECT_EQ(Cap(F.LabelNonIntraMatrix), "Non-intra matrix: standard");
    // A standard matrix shows the default matrix text as the hint of its label. The Save buttons
    // below carry the same text.
    EXPECT_EQ(TMainForm::Hint(F.LabelIntraMatrix), DefaultIntraMatrixText);
    EXPECT_EQ(TMainForm::Hint(F.LabelNonIntraMatrix), DefaultNonIntraMatrixText);
    EXPECT_EQ(TMainForm::Hint(F.SaveIntraBtn), DefaultIntraMatrixText);
    EXPECT_EQ(TMainForm::Hint(F.SaveNonIntraBtn), DefaultNonIntraMatrixText);
    EXPECT_TRUE(F.RadioBtnIntraStandard->isChecked());
    EXPECT_TRUE(F.RadioBtnNonIntraStandard->isChecked());
    // With the standard matrix the intra Save button stays disabled. MatricesOfTheSource shows it
    // enabled for a source with its own matrix.
    EXPECT_FALSE(F.SaveIntraBtn->isEnabled());
    EXPECT_EQ(Cap(F.LabelScanningMode), "Scanning-mode: alternate");
    EXPECT_FALSE(F.FrameTypeProgBox->isChecked());
    EXPECT_FALSE(F.ProgSeqBox->isChecked());
    EXPECT_TRUE(F.TffBox->isChecked());
    EXPECT_EQ(Cap(F.Label2), "Intra DC precision: 9 bit");
    EXPECT_EQ(Cap(F.Label3), "Quantisizer scale: nonlinear");
    EXPECT_EQ(Cap(F.Label10), "Intra VLC format: 1");
    EXPECT_EQ(Cap(F.Label11), "Picture structure: frame-picture");
    // Each of the four fields holds "0", so joined they read "0000".
    EXPECT_EQ(Text(F.GOPTimeEditH) + Text(F.GOPTimeEditM) + Text(F.GOPTimeEditS) + Text(F.GOPTimeEditF), "0000");
    EXPECT_FALSE(F.ResetTimeStampsBox->isChecked());
    EXPECT_FALSE(F.ZeroBrokenLinkBox->isChecked());
    // Frame pictures, top field first, one group of pictures.
    EXPECT_EQ(Cap(F.LabelGOPcoded), "IPBBPBBPBPBBPBB");
    EXPECT_EQ(Cap(F.LabelGOPTopFields), "IBBPBBPBPBBPBBP");
    EXPECT_EQ(Cap(F.LabelGOPTopFieldsTff), std::string(15, '+'));
    EXPECT_EQ(Cap(F.LabelGOPBottomFields), std::string(15, ' '));
    EXPECT_EQ(Cap(F.LabelGOPBottomFieldsTff), std::string(15, ' '));
    EXPECT_TRUE(F.SeqDispExtColBox->isChecked());
    EXPECT_TRUE(F.SeqDispExtFoundBox->isChecked());
    EXPECT_EQ(Text(F.EditXSizeSeqDispExt), "480");
    EXPECT_EQ(F.SeqDispExtBox->currentIndex(), 0);
    EXPECT_TRUE(F.UsrDataFoundBox->isChecked());
    // 28 hexadecimal digits, that is 14 bytes, against the 12 characters the character field
    // shows.
    EXPECT_EQ(Text(F.EditUsrDataHex), "100E008081008081FFFFFFFFFFFF");
    // Shown as Windows-1252 characters; the zero bytes can't be shown.
    EXPECT_EQ(Utf8ToCp1252(Text(F.EditUsrDataChar)), "\x10\x0E\x80\x81\x80\x81\xFF\xFF\xFF\xFF\xFF\xFF");

    // Leaving the source field with the same name changes nothing.
    F.EditResX->setText(QStringLiteral("999"));
    // The name is unchanged, so leaving runs no analysis and the hand-typed 999 survives.
    Rig.Leave(F.EditSrcFile, F.EditResY);
    EXPECT_EQ(Text(F.EditResX), "999");
    // Analysing it again by program puts the source's values back.
    F.GetSrcFileInfo();
    EXPECT_EQ(Text(F.EditResX), "480");
}

TEST(MainFormSource, SourceWithoutDisplayExtensionKeepsTheChoice)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    F.SeqDispExtBox->setCurrentIndex(1);
    // The user chooses "add" and a width of 704 before any source is read.
    F.EditXSizeSeqDispExt->setText(QStringLiteral("704"));
    Rig.Load(DataFile("pal_timecode.m2v"));
    // Without an extension in the source, the width goes back to 540. The chosen mode 1 stays, as
    // the next checks show.
    EXPECT_EQ(Text(F.EditXSizeSeqDispExt), "540");
    EXPECT_FALSE(F.SeqDispExtFoundBox->isChecked());
    EXPECT_EQ(F.SeqDispExtBox->currentIndex(), 1);
    EXPECT_FALSE(F.UsrDataFoundBox->isChecked());
    EXPECT_EQ(Text(F.EditUsrDataChar), "");
    EXPECT_EQ(Text(F.EditUsrDataHex), "");
    // This stream's first GOP time starts at hour 10.
    EXPECT_EQ(Text(F.GOPTimeEditH), "10");
    EXPECT_EQ(F.AspectBox->currentText().toStdString(), "16:9");
    EXPECT_EQ(Cap(F.LabelGOPcoded).substr(0, 4), "IPBB");
}

// The values of the model that a difference shows.
void PrintTo(const TOptionInput &In, std::ostream *Os)
{
    *Os << "{aspect " << In.AspectIndex << ", frame rate " << In.FrameRateIndex << ", " << In.ResX << "x" << In.ResY
        << ", " << In.Bitrate << " bit/s, display " << In.DisplayWidth << ", " << In.TimeCodeHours << ":"
        << In.TimeCodeMinutes << ":" << In.TimeCodeSeconds << ":" << In.TimeCodeFrames << ", cut "
        << In.CutEnabled << " " << In.CutSequence << ", flags " << In.ProgressiveSequence << In.TopFieldFirst
        << In.ProgressiveFrame << In.ResetTimeStamps << In.ZeroBrokenLink << In.Colour << In.CorrectSeqExtLength
        << In.RemoveJunk << In.RemoveSeqEnd << ", modes " << In.SeqDispExtMode << In.UserDataMode
        << In.UserDataRepeat << ", user data " << In.UserDataHex << ", matrices " << int(In.IntraMatrixMode)
        << int(In.NonIntraMatrixMode) << (In.ManualIntraMatrix == TQuantMatrix{} ? "" : " manual intra")
        << (In.ManualNonIntraMatrix == TQuantMatrix{} ? "" : " manual non-intra") << "}";
}

// What the window reads from its controls right after a source was analysed
// is the options model's start for that source, for every test stream: a
// pass from the window without a change is the command line's pass without
// options.
TEST(MainFormSource, ControlsReadAsTheSourceDefaults)
{
    int Analysed = 0;
    // DataFile("") names the test data folder. Every file in it with one of the five stream
    // extensions is tried.
    for (const auto &Entry : std::filesystem::directory_iterator(DataFile(""))) {
        const std::string Ext = Entry.path().extension().string();
        if (Ext != ".m2v" && Ext != ".m1v" && Ext != ".mpg" && Ext != ".ts" && Ext != ".m2ts")
            continue;
        SCOPED_TRACE(Entry.path().filename().string());
        // A fresh rig per file, so nothing of the previous file can remain in the controls.
        TFormRig Rig;
        TMainForm &F = *Rig.Form;
        Rig.Load(Entry.path().string());
        // An empty SourceShown after loading means the analysis was refused. Such a file must have
        // produced a message and is not counted.
        if (F.SourceShown().empty()) {
            EXPECT_FALSE(Rig.TakeMessages().empty()); // refused with a message
            continue;
        }
        ++Analysed;
        const TOptionInput Read = F.ReadOptions();
        const TOptionInput Defaults = SourceDefaults(F.SourceFilm());
        // On a mismatch, gtest prints both records through the PrintTo above.
        EXPECT_EQ(Read, Defaults);
    }
    // At least 25 files must be analysed. An emptied data folder or an analysis that refuses
    // everything cannot pass unnoticed.
    EXPECT_GE(Analysed, 25);
}

TEST(MainFormSource, MatricesOfTheSource)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(DataFile("matrices.m2v"));
    const TFilm &S = F.SourceFilm();
    EXPECT_EQ(Cap(F.LabelIntraMatrix), "Intra matrix: manual");
    EXPECT_EQ(Cap(F.LabelNonIntraMatrix), "Non-intra matrix: manual");
    EXPECT_EQ(TMainForm::Hint(F.LabelIntraMatrix), MatrixToText(S.IntraMatrix));
    EXPECT_EQ(TMainForm::Hint(F.SaveNonIntraBtn), MatrixToText(S.NonIntraMatrix));
    // The first and the last of the 64 entries, at indices 0 and 63.
    EXPECT_EQ(S.IntraMatrix[0], 8);
    EXPECT_EQ(S.IntraMatrix[63], 83);
    // A source with its own matrices selects "Same as source" in both groups.
    EXPECT_TRUE(F.RadioBtnIntraSame->isChecked());
    EXPECT_TRUE(F.RadioBtnNonIntraSame->isChecked());
    EXPECT_TRUE(F.SaveIntraBtn->isEnabled());
    EXPECT_EQ(F.IntraMatrixMode(), TMatrixMode::SameAsSource);
    EXPECT_EQ(F.NonIntraMatrixMode(), TMatrixMode::SameAsSource);
}

TEST(MainFormSource, FailingSourceAfterAGoodOne)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(DataFile("matrices.m2v"));
    ASSERT_TRUE(F.RadioBtnIntraSame->isChecked());
    const TFilm Good = F.SourceFilm();
    Rig.Load(DataFile("mpeg1.m1v")); // no sequence extension
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Caption, L_Error);
    // A refused source clears both file fields and the save dialog's name, and disables Write!.
    EXPECT_EQ(Text(F.EditSrcFile), "");
    EXPECT_EQ(Text(F.EditDestFile), "");
    EXPECT_EQ(F.SaveMPGDlg.FileName, "");
    EXPECT_FALSE(F.WriteBtn->isEnabled());
    // Both matrix groups fall back to Standard, and "Same as source" becomes unavailable.
    EXPECT_TRUE(F.RadioBtnIntraStandard->isChecked());
    EXPECT_TRUE(F.RadioBtnNonIntraStandard->isChecked());
    EXPECT_FALSE(F.RadioBtnIntraSame->isEnabled());
    EXPECT_FALSE(F.SaveIntraBtn->isEnabled());
    EXPECT_EQ(F.IntraMatrixMode(), TMatrixMode::Standard);
    EXPECT_EQ(F.NonIntraMatrixMode(), TMatrixMode::Standard);
    // The failed analysis did not replace the stored record.
    EXPECT_EQ(F.SourceFilm().IntraMatrix, Good.IntraMatrix) << "the values of the good file stay";

    // A missing file fails the same way.
    Rig.Load(Rig.Dir.File("missing.m2v"));
    EXPECT_EQ(Rig.TakeMessages().size(), 1u);
    EXPECT_FALSE(F.WriteBtn->isEnabled());
}

TEST(MainFormSource, OpenAndSaveDialogs)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    // No chosen file is queued, so the dialog counts as cancelled. It is still recorded in
    // DialogsShown, as the last check shows.
    F.OpenMPGBtnClick(); // cancelled
    EXPECT_EQ(Text(F.EditSrcFile), "");
    // The chosen name carries a trailing space, which the source field no longer holds afterwards.
    Rig.ChosenFiles.push_back(DataFile("pal_timecode.m2v") + " ");
    QTest::mouseClick(F.OpenMPGBtn, Qt::LeftButton);
    EXPECT_EQ(Text(F.EditSrcFile), DataFile("pal_timecode.m2v"));
    EXPECT_EQ(Text(F.EditResX), "352");
    Rig.ChosenFiles.push_back(Rig.Dir.File("out.3.m2v"));
    QTest::mouseClick(F.SaveMPGBtn, Qt::LeftButton);
    EXPECT_EQ(Text(F.EditDestFile), Rig.Dir.File("out.3.m2v"));
    EXPECT_EQ(F.SaveMPGDlg.FileName, Rig.Dir.File("out.3.m2v"));
    Rig.ChosenFiles.push_back(Rig.Dir.File("plain.m2v"));
    F.SaveMPGBtnClick();
    // A name already numbered like "out.3.m2v" is kept as chosen. "plain.m2v" gets ".0" inserted
    // before its extension.
    EXPECT_EQ(Text(F.EditDestFile), Rig.Dir.File("plain.0.m2v"));
    // Each click or direct call shows its dialog exactly once, the cancelled one included, in call
    // order.
    EXPECT_EQ(Rig.DialogsShown, (std::vector<std::string>{"OpenDlgMPG", "OpenDlgMPG", "SaveMPGDlg", "SaveMPGDlg"}));
}

// The states of one matrix group through the events that change it.
TEST(MainFormMatrix, RadioStateTable)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    TQuantMatrix Flat{};
    // All 64 entries are 16, a matrix that differs from the one in matrices.m2v.
    Flat.fill(16);
    const std::string MatFile = Rig.Dir.File("flat.mat");
    // SaveMatrixFile reports success with 0. LoadMatrixFile, used in SaveByMode, reports success
    // with true.
    ASSERT_EQ(SaveMatrixFile(MatFile, Flat), 0);
    const std::string BadFile = Rig.Dir.File("bad.mat");
    // A single byte "x", which no matrix file parses.
    WriteFileBytes(BadFile, {'x'});

    struct TState {
        bool StdOn, StdChecked, SameOn, SameChecked, ManOn, ManChecked, SaveOn;
        // Mode 0 is Standard and 1 is "Same as source", as StartUp and MatricesOfTheSource assert
        // for the same states. Mode 2 is Manual, as the non-intra check at the end asserts.
        int Mode;
    };
    auto Expect = [&](const char *Event, TState S) {
        SCOPED_TRACE(Event);
        EXPECT_EQ(F.RadioBtnIntraStandard->isEnabled(), S.StdOn);
        EXPECT_EQ(F.RadioBtnIntraStandard->isChecked(), S.StdChecked);
        EXPECT_EQ(F.RadioBtnIntraSame->isEnabled(), S.SameOn);
        EXPECT_EQ(F.RadioBtnIntraSame->isChecked(), S.SameChecked);
        EXPECT_EQ(F.RadioBtnIntraManual->isEnabled(), S.ManOn);
        EXPECT_EQ(F.RadioBtnIntraManual->isChecked(), S.ManChecked);
        EXPECT_EQ(F.SaveIntraBtn->isEnabled(), S.SaveOn);
        EXPECT_EQ(static_cast<int>(F.IntraMatrixMode()), S.Mode);
    };
    // At start-up only Standard can be clicked and none is checked, while the mode is already 0.
    Expect("start-up", {true, false, false, false, false, false, false, 0});
    Rig.Load(DataFile("matrices.m2v"));
    Expect("source with a matrix", {true, false, true, true, false, false, true, 1});
    Rig.Load(DataFile("pal_timecode.m2v"));
    // A source without matrices checks Standard, and disables "Same as source" and the Save
    // button.
    Expect("source without", {true, true, false, false, false, false, false, 0});

    // A file that can't be read, and one that is no matrix file (its line
    // named): the same message, nothing changes.
    const struct {
        std::string File, Text;
    } Failures[] = {
        {Rig.Dir.File("missing.mat"), L_ErrLoadMatrixFile},
        {BadFile, L_ErrLoadMatrixFile + "\r\nline 1: \"x\" is not a whole number (a matrix file holds 8 lines of 8 "
                                        "whole numbers from 1 to 255)"},
    };
    for (const auto &Failure : Failures) {
        Rig.ChosenFiles.push_back(Failure.File);
        // The click takes the next queued file name from ChosenFiles.
        QTest::mouseClick(F.OpenIntraBtn, Qt::LeftButton);
        auto Msgs = Rig.TakeMessages();
        ASSERT_EQ(Msgs.size(), 1u);
        EXPECT_EQ(Msgs[0].Text, Failure.Text);
        EXPECT_EQ(Msgs[0].Caption, L_Error);
        EXPECT_EQ(Msgs[0].Icon, TMsgIcon::Error);
        // Both failures leave the state of the source loaded before.
        Expect("failed load", {true, true, false, false, false, false, false, 0});
    }

    Rig.ChosenFiles.push_back(MatFile);
    QTest::mouseClick(F.OpenIntraBtn, Qt::LeftButton);
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_EQ(Text(F.EditIntraFile), MatFile);
    EXPECT_EQ(F.ManualIntraMatrix(), Flat);
    // A good load checks and enables Manual, switches to mode 2, enables Save and shows the file's
    // name.
    Expect("loaded", {true, false, false, false, true, true, true, 2});

    QTest::mouseClick(F.RadioBtnIntraStandard, Qt::LeftButton);
    // Once a matrix is loaded, Manual stays enabled and Save stays on after the user goes back to
    // Standard.
    Expect("user clicks Standard", {true, true, false, false, true, false, true, 0});
    Rig.Load(DataFile("sde_none.m2v"));
    // Loading another source does not discard the loaded manual matrix.
    Expect("source without, manual loaded before", {true, true, false, false, true, false, true, 0});
    Rig.Load(DataFile("matrices.m2v"));
    // A source with matrices checks "Same as source" again. The earlier choice of Standard is
    // overridden.
    Expect("source with a matrix again", {true, false, true, true, true, false, true, 1});
    QTest::mouseClick(F.RadioBtnIntraManual, Qt::LeftButton);
    Expect("user clicks Manual", {true, false, true, false, true, true, true, 2});
    // A second load while Manual is checked keeps mode 2 and replaces the matrix.
    TQuantMatrix Other = Flat;
    // One entry changed, so the second load is told apart from the first.
    Other[5] = 99;
    ASSERT_EQ(SaveMatrixFile(MatFile, Other), 0);
    Rig.ChosenFiles.push_back(MatFile);
    F.OpenIntraBtnClick();
    EXPECT_EQ(F.ManualIntraMatrix(), Other);
    Expect("loaded again", {true, false, true, false, true, true, true, 2});

    // The non-intra group is the same family.
    Rig.ChosenFiles.push_back(MatFile);
    // The non-intra group follows the same steps: a load checks its Manual button and stores the
    // matrix.
    F.OpenNonIntraBtnClick();
    EXPECT_TRUE(F.RadioBtnNonIntraManual->isChecked());
    EXPECT_EQ(F.NonIntraMatrixMode(), TMatrixMode::Manual);
    EXPECT_EQ(F.ManualNonIntraMatrix(), Other);
}

TEST(MainFormMatrix, SaveByMode)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    TQuantMatrix Flat{};
    Flat.fill(20);
    const std::string MatFile = Rig.Dir.File("flat.mat");
    ASSERT_EQ(SaveMatrixFile(MatFile, Flat), 0);
    Rig.Load(DataFile("matrices.m2v"));
    Rig.ChosenFiles.push_back(MatFile);
    // After the source with matrices, loading a manual matrix switches the group to Manual, as in
    // RadioStateTable.
    F.OpenIntraBtnClick();

    // "Same as source" writes the source's matrix, even with a manual one loaded.
    QTest::mouseClick(F.RadioBtnIntraSame, Qt::LeftButton);
    ASSERT_EQ(F.IntraMatrixMode(), TMatrixMode::SameAsSource);
    const std::string Out = Rig.Dir.File("same.mat");
    Rig.ChosenFiles.push_back(Out);
    // The dialog returns Out; the file written holds the source's intra matrix.
    QTest::mouseClick(F.SaveIntraBtn, Qt::LeftButton);
    TQuantMatrix Read{};
    ASSERT_TRUE(LoadMatrixFile(Out, Read));
    EXPECT_EQ(Read, F.SourceFilm().IntraMatrix);
    // Manual writes the loaded one.
    QTest::mouseClick(F.RadioBtnIntraManual, Qt::LeftButton);
    // The same file name again, so the manual matrix overwrites the earlier result.
    Rig.ChosenFiles.push_back(Out);
    F.SaveIntraBtnClick();
    ASSERT_TRUE(LoadMatrixFile(Out, Read));
    EXPECT_EQ(Read, Flat);
    // Standard: the dialog, then the message, and no file.
    QTest::mouseClick(F.RadioBtnIntraStandard, Qt::LeftButton);
    const std::string None = Rig.Dir.File("none.mat");
    Rig.ChosenFiles.push_back(None);
    Rig.TakeMessages();
    Rig.DialogsShown.clear();
    F.SaveIntraBtnClick();
    // The dialog is still shown before the refusal message.
    EXPECT_EQ(Rig.DialogsShown, std::vector<std::string>{"SaveIntraDlg"});
    auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, L_ErrSaveStdMatrix);
    // The refused save creates no file.
    EXPECT_FALSE(std::filesystem::exists(None));
    // A write that fails is told.
    QTest::mouseClick(F.RadioBtnIntraManual, Qt::LeftButton);
    // The folders in this path do not exist, so the write fails. The caption and the number "206"
    // in the text are checked.
    Rig.ChosenFiles.push_back(Rig.Dir.File("no/such/folder.mat"));
    F.SaveIntraBtnClick();
    Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Caption, L_Error);
    EXPECT_NE(Msgs[0].Text.find("206"), std::string::npos);
}

TEST(MainFormUserData, Conversions)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    // The bytes the hexadecimal field holds.
    auto Bytes = [&F] { return UserDataFromHex(Utf8ToCp1252(Text(F.EditUsrDataHex))); };
    F.EditUsrDataChar->setText(QStringLiteral("AB"));
    Rig.Leave(F.EditUsrDataChar, F.EditResX);
    // Leaving the character field writes its bytes as hexadecimal: "AB" becomes "4142".
    EXPECT_EQ(Text(F.EditUsrDataHex), "4142");
    EXPECT_EQ(Bytes(), "AB");

    struct TCase {
        const char *Hex;
        std::string Bytes;
        const char *Shown; // UTF-8
    };
    // Spaces, commas and dots between pairs are passed over. A lone last digit, as in "414", is
    // dropped. Lower case is read. An empty text gives no bytes.
    const TCase Cases[] = {
        {"41 42,43.44", "ABCD", "ABCD"},
        {"414", "A", "A"},
        {"aa", "\xAA", "\xC2\xAA"},
        {"", "", ""},
        {"80E9", "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},           // euro sign and e acute
        {"410042", std::string("A\0B", 3), "AB"},                // the zero byte is not shown
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Hex);
        F.EditUsrDataHex->setText(QString::fromUtf8(C.Hex));
        Rig.Leave(F.EditUsrDataHex, F.EditResX);
        EXPECT_EQ(Bytes(), C.Bytes);
        EXPECT_EQ(Text(F.EditUsrDataChar), C.Shown);
        // The hex text is not rewritten, so "41 42,43.44" keeps its separators.
        EXPECT_EQ(Text(F.EditUsrDataHex), C.Hex) << "the hexadecimal text stays as typed";
    }
    EXPECT_TRUE(Rig.TakeMessages().empty());

    // Characters of the code page round-trip through the character field.
    F.EditUsrDataChar->setText(QString::fromUtf8("\xE2\x82\xAC\xC3\xA9\xC3\xBF"));
    Rig.Leave(F.EditUsrDataChar, F.EditResX);
    // Three characters of the code page give the three bytes "80E9FF".
    EXPECT_EQ(Text(F.EditUsrDataHex), "80E9FF");

    // A bad pair reaches the general error handler; the character field stays.
    F.EditUsrDataChar->setText(QStringLiteral("keep"));
    // "4G" holds a non-hexadecimal digit. "99-02" holds a dash, which, unlike space, comma and
    // dot, is not passed over.
    for (const char *Bad : {"4G", "99-02"}) {
        F.EditUsrDataHex->setText(QLatin1String(Bad));
        Rig.Leave(F.EditUsrDataHex, F.EditResX);
        const auto Msgs = Rig.TakeMessages();
        ASSERT_EQ(Msgs.size(), 1u) << Bad;
        // This message carries the program name as its caption, not L_Error as the matrix failures
        // do.
        EXPECT_EQ(Msgs[0].Caption, "Quodlify");
        EXPECT_EQ(Msgs[0].Icon, TMsgIcon::Error);
        EXPECT_NE(Msgs[0].Text.find("not a valid hexadecimal value"), std::string::npos) << Msgs[0].Text;
        EXPECT_EQ(Text(F.EditUsrDataChar), "keep");
    }
}

TEST(MainFormUserData, RepeatListFollowsTheUsersChoice)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    // Sets the index and emits activated, the way a user's pick reaches the window.
    auto Choose = [&](int Index) {
        F.UsrDataBox->setCurrentIndex(Index);
        emit F.UsrDataBox->activated(Index);
    };
    Choose(1);
    EXPECT_FALSE(F.UsrDataEveryBox->isHidden());
    F.UsrDataEveryBox->setCurrentIndex(2);
    Choose(3);
    EXPECT_TRUE(F.UsrDataEveryBox->isHidden());
    // Hiding the repeat list keeps the repeat choice the user made.
    EXPECT_EQ(F.UsrDataEveryBox->currentIndex(), 2);
    // A change by program runs no handler.
    F.UsrDataBox->setCurrentIndex(1);
    EXPECT_TRUE(F.UsrDataEveryBox->isHidden());
}

TEST(MainFormLanguage, FileRenamesTextsAndHints)
{
    // The form is used only after Rig.Create() below, so the language file written next is in
    // place when the window reads it.
    TFormRig Rig(2500000, 2000000, true);
    // Windows-1252 bytes; 0xB6 stands for a line break in hints.
    WriteFileBytes(Rig.Dir.File("language.ini"), [] {
        // Lines end in CR LF. Hints, labels, lists and check boxes each have their own section;
        // messages and the program name go under [Extra].
        const std::string S = "[Extra]\r\nProgramName=Quodlify\r\nL_Write=Schreiben!\r\nL_by=von\r\n"
                              "L_ResetTimeStampsBox=Zeit neu\r\nL_ErrLoadMatrixFile=Kaputt\xB6" "Datei\r\n"
                              "[Hint]\r\nEditResX.Hint=G\xFCltig:\xB6" "0..4095\r\n"
                              "[TLabel]\r\nLabel5.Caption=Aufl\xF6sung:\r\n"
                              "[TComboBox]\r\nSeqDispExtBox.Item0=lassen\r\nSeqDispExtBox.Item1=dazu\r\n"
                              "[TCheckBox]\r\nResetTimeStampsBox.Caption=ignored\r\n";
        // The bytes go into the file unchanged, so \xFC and \xF6 stay single Windows-1252 bytes.
        return std::vector<uint8_t>(S.begin(), S.end());
    }());
    Rig.Create();
    TMainForm &F = *Rig.Form;
    EXPECT_EQ(Cap(F.WriteBtn), "Schreiben!");
    // Only the word for "by" is replaced; the rest of the title stays.
    EXPECT_EQ(F.windowTitle().toStdString(), "Quodlify v0.9.0 von the Quodlify team");
    EXPECT_EQ(TMainForm::Hint(F.EditResX), "G\xFCltig:\r\n0..4095");
    // The tooltip is the same hint as UTF-8 with LF, while Hint keeps Windows-1252 and CR LF.
    EXPECT_EQ(F.EditResX->toolTip().toStdString(), "G\xC3\xBCltig:\n0..4095");
    EXPECT_EQ(F.Label5->text().toStdString(), "Aufl\xC3\xB6sung:");
    // The label is resized to its translated caption.
    EXPECT_EQ(F.Label5->size(), F.Label5->sizeHint());
    EXPECT_EQ(F.SeqDispExtBox->itemText(1).toStdString(), "dazu");
    // An item the file doesn't name gets the placeholder, while items 0 and 1 take the file's
    // texts.
    EXPECT_EQ(F.SeqDispExtBox->itemText(2).toStdString(), "[language-string not defined]");
    EXPECT_EQ(F.SeqDispExtBox->currentIndex(), 0);
    // Composed at start-up from the message table, over the file's caption.
    EXPECT_EQ(Cap(F.ResetTimeStampsBox), "Zeit neu");
    // Messages without line-break conversion keep the pilcrow.
    EXPECT_EQ(L_ErrLoadMatrixFile, "Kaputt\xB6" "Datei");
    // Controls the file doesn't name get the placeholder; excluded ones keep theirs.
    EXPECT_EQ(Cap(F.Label7), "[language-string not defined]");
    EXPECT_EQ(TMainForm::Hint(F.EditResY), "[language-string not defined]");
    EXPECT_EQ(Cap(F.Label6), "X");
    EXPECT_EQ(F.UsrDataEveryBox->itemText(0).toStdString(), "once");

    // The write button still knows its state with the new text.
    Rig.Load(DataFile("pal_timecode.m2v"));
    F.EditDestFile->setText(QString::fromStdString(Rig.Dir.File("out.m2v")));
    // Writing works with the translated button text, and the caption stays translated afterwards.
    F.WriteBtnClick();
    EXPECT_TRUE(std::filesystem::exists(Rig.Dir.File("out.m2v")));
    EXPECT_EQ(Cap(F.WriteBtn), "Schreiben!");
    // The file changed the global L_ texts. Resetting them lets other tests compare against the
    // default ones.
    ResetMessages();
}

TEST(MainFormLanguage, AnotherProgramsFileChangesNothing)
{
    TFormRig Rig(2500000, 2000000, true);
    // A file with another ProgramName is ignored as a whole, messages included.
    const std::string S = "[Extra]\r\nProgramName=Other\r\nL_Write=Go\r\n[TLabel]\r\nLabel5.Caption=No\r\n";
    WriteFileBytes(Rig.Dir.File("language.ini"), std::vector<uint8_t>(S.begin(), S.end()));
    Rig.Create();
    EXPECT_EQ(Cap(Rig.Form->WriteBtn), "Write!");
    EXPECT_EQ(Cap(Rig.Form->Label5), "Resolution:");
    // The global message table keeps its default text too.
    EXPECT_EQ(L_Write, "Write!");
}

// Each analysis starts from an empty record: nothing of the source before.
TEST(MainFormSource, NothingCarriedOverFromThePreviousSource)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(DataFile("sde_colour.m2v"));
    ASSERT_TRUE(F.SeqDispExtColBox->isChecked());
    Rig.Load(DataFile("sde_none.m2v"));
    // The colour flag of the previous source is not kept.
    EXPECT_FALSE(F.SeqDispExtColBox->isChecked()) << "no colour description in this source";
    EXPECT_FALSE(F.SeqDispExtFoundBox->isChecked());

    // The record equals that of a first analysis of the same file.
    TFakeHost Host;
    TQuodlify Fresh(2500000, 2000000, Host);
    // AnalyseSource returns false when the analysis succeeds, hence ASSERT_FALSE.
    ASSERT_FALSE(Fresh.AnalyseSource(DataFile("sde_none.m2v")));
    const TFilm &S = F.SourceFilm(), &N = Fresh.Source();
    EXPECT_EQ(S.ColourDescription, N.ColourDescription);
    EXPECT_EQ(S.SeqDispExtBytes, N.SeqDispExtBytes);
    EXPECT_EQ(S.DisplayHorizontalSize, N.DisplayHorizontalSize);
    EXPECT_EQ(S.DisplayVerticalSize, N.DisplayVerticalSize);
    EXPECT_EQ(S.UserData, N.UserData);

    // "add" then writes an extension without colour values.
    F.SeqDispExtBox->setCurrentIndex(1);
    // CheckOptions returns true when the options are accepted. Settings().Dst then holds the
    // destination record.
    ASSERT_TRUE(F.CheckOptions());
    // "add" on a source without an extension produces a 9-byte extension with ColourDescription 0.
    EXPECT_EQ(F.Settings().Dst.SeqDispExtBytes.size(), 9u);
    EXPECT_EQ(F.Settings().Dst.ColourDescription, 0);
}

// After a failed analysis, the last good file can be named again.
TEST(MainFormSource, BackToTheGoodFileAfterABadOne)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    const std::string Good = DataFile("pal_timecode.m2v");
    Rig.Load(Good);
    Rig.Load(DataFile("mpeg1.m1v"));
    ASSERT_EQ(Rig.TakeMessages().size(), 1u);
    ASSERT_FALSE(F.WriteBtn->isEnabled());
    // The refused analysis leaves no source shown.
    EXPECT_EQ(F.SourceShown(), "");
    F.EditResX->setText(QStringLiteral("1"));
    F.EditSrcFile->setText(QString::fromStdString(Good));
    // The typed name equals the last good file. Because SourceShown is empty, leaving still
    // analyses it, unlike in RealStreamInEveryControl, where the same name was skipped.
    Rig.Leave(F.EditSrcFile, F.EditResY);
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_TRUE(F.WriteBtn->isEnabled());
    EXPECT_EQ(F.SourceShown(), Good);
    // The analysis overwrote the typed "1" with the source's 352.
    EXPECT_EQ(Text(F.EditResX), "352");
    // The destination is recomposed from the good file, as after a first load.
    EXPECT_EQ(Text(F.EditDestFile), Good.substr(0, Good.size() - 4) + ".0.m2v");
}

// The file dialogs show each filter as its name, once; the captions of the
// file fields stand whole before them.
TEST(MainFormSource, DialogFiltersAndFileCaptions)
{
    TFormRig Rig(2500000, 2000000, true);
    TFormSetup Setup;
    Setup.ProgramDir = Rig.Dir.Path();
    // Every message box answers Ok without showing, so nothing blocks the test.
    Setup.MessageBox = [](const std::string &, const std::string &, TMsgIcon, TMsgButtons) {
        return TMsgResult::Ok;
    };
    TMainForm F(Setup); // Qt's own file dialogs
    F.show();
    struct TCase {
        QToolButton *Button;
        std::vector<std::string> Shown;
    };
    const TCase Cases[] = {
        {F.OpenMPGBtn,
         {"MPEG2 elementary video streams (*.m2v;*.mpv)", "MPEG program streams (*.mpg;*.mpeg;*.vob)",
          "MPEG transport streams (*.ts;*.m2ts;*.mts)", "All files (*.*)"}},
        {F.SaveMPGBtn, {"MPEG2 elementary video streams (*.m2v;*.mpv)"}},
        {F.OpenIntraBtn, {"Matrix text", "All files (*.*)"}},
        {F.OpenNonIntraBtn, {"Matrix text", "All files (*.*)"}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Button->objectName().toStdString());
        std::vector<std::string> Seen;
        // A zero-delay single shot runs inside the modal loop that click() starts. It reads the
        // dialog's filter list and rejects the dialog so click() returns.
        QTimer::singleShot(0, &F, [&] {
            auto *D = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // An ASSERT inside the lambda leaves only the lambda. The empty Seen then fails the
            // comparison after click().
            ASSERT_NE(D, nullptr);
            // The filter list is found by the object name "fileTypeCombo", which Qt gives it in
            // its own dialog.
            auto *Types = D->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(Types, nullptr);
            for (int I = 0; I < Types->count(); ++I)
                Seen.push_back(Types->itemText(I).toStdString());
            D->reject();
        });
        C.Button->click();
        // The save dialog lists a single filter, and the matrix dialogs list two.
        EXPECT_EQ(Seen, C.Shown);
    }
    for (auto [Label, Edit] : {std::pair{F.Label1, F.EditSrcFile}, std::pair{F.Label4, F.EditDestFile}}) {
        // Both labels keep their laid-out places with Qt's dialogs too: Label1 at 4,8 and Label4
        // at 4,456.
        EXPECT_EQ(Label->pos(), QPoint(4, Label == F.Label1 ? 8 : 456));
        // The label's right edge must not reach past the start of its field.
        EXPECT_LE(Label->x() + Label->width(), Edit->x()) << Cap(Label);
        EXPECT_EQ(Label->size(), Label->sizeHint());
    }
    // The message box hook is cleared before the form goes out of scope.
    F.Host().SetMessageBox({});
}

// A file given on the command line or dropped on the window is the source,
// analysed as if typed and left.
TEST(MainFormSource, FileGivenToTheWindow)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    const std::string Src = DataFile("svcd_userdata.m2v");
    // Analysed as if typed and left: the field is filled and Write! is enabled.
    F.OpenSourceFile(QString::fromStdString(Src));
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_EQ(Text(F.EditSrcFile), Src);
    EXPECT_EQ(F.SourceShown(), Src);
    EXPECT_EQ(Text(F.EditResX), "480");
    EXPECT_TRUE(F.WriteBtn->isEnabled());
    // A file that fails is told like a typed one.
    F.OpenSourceFile(QString::fromStdString(Rig.Dir.File("missing.m2v")));
    EXPECT_EQ(Rig.TakeMessages().size(), 1u);
    // The failure also disables Write!.
    EXPECT_FALSE(F.WriteBtn->isEnabled());

    // Dropped on the window, and on a text field.
    auto Drop = [&](QWidget *Target, QMimeData &Data) {
        QDragEnterEvent Enter(QPoint(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &Enter);
        QDropEvent DropEv(QPointF(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &DropEv);
        QApplication::processEvents();
        return Enter.isAccepted() && DropEv.isAccepted();
    };
    struct TCase {
        QWidget *Target;
        const char *File;
        const char *ResX;
    };
    // The window itself, a text field and a group box. The third case has no resolution check.
    const TCase Cases[] = {{&F, "pal_timecode.m2v", "352"}, {F.EditResY, "svcd_userdata.m2v", "480"},
                           {F.GroupBox5, "matrices.m2v", nullptr}};
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.File);
        QMimeData Data;
        Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(DataFile(C.File)))});
        // Text beside the URL: a text field must take the file, not this text.
        Data.setText(QStringLiteral("file text"));
        EXPECT_TRUE(Drop(C.Target, Data));
        EXPECT_EQ(F.SourceShown(), DataFile(C.File));
        if (C.ResX) {
            EXPECT_EQ(Text(F.EditResX), C.ResX);
        }
        EXPECT_EQ(Text(F.EditResY).find("file"), std::string::npos) << "the field took no text";
    }
    // Text without a file stays the field's own drop.
    QMimeData Plain;
    Plain.setText(QStringLiteral("123"));
    F.EditBitrate->clear();
    // A plain text drop is not taken as a source, and it raises no message.
    Drop(F.EditBitrate, Plain);
    EXPECT_EQ(F.SourceShown(), DataFile("matrices.m2v"));
    EXPECT_TRUE(Rig.TakeMessages().empty());
}

// Without the program's folder, the user's and the package's file there is
// no language file: none is read from or written to the working folder or
// the root.
TEST(MainFormLanguage, NoProgramFolderNoLanguageFile)
{
    TFormRig Rig(2500000, 2000000, true);
    const std::string Text = "[Extra]\r\nProgramName=Quodlify\r\nL_Write=Go\r\n";
    WriteFileBytes(Rig.Dir.File("language.ini"), std::vector<uint8_t>(Text.begin(), Text.end()));
    // Records whether a root file existed beforehand, so the final check holds on any machine.
    const bool RootHadOne = std::filesystem::exists("/language.ini");
    struct TBackTo {
        std::filesystem::path Before = std::filesystem::current_path();
        // The destructor restores the working folder, even when an assertion leaves the test
        // early.
        ~TBackTo() { std::filesystem::current_path(Before); }
    } BackTo;
    // The working folder holds a language file, which must still be ignored.
    std::filesystem::current_path(Rig.Dir.Path());
    TFormSetup Setup;
    Setup.ProgramDir = std::string();
    Setup.UserDir = std::string();
    Setup.SharedLanguageFile = std::string();
    Setup.MessageBox = [](const std::string &T, const std::string &, TMsgIcon, TMsgButtons) {
        // Any message fails the test.
        ADD_FAILURE() << T;
        return TMsgResult::Ok;
    };
    {
        TMainForm F(Setup);
        F.show();
        EXPECT_EQ(F.LanguageFile(), "");
        EXPECT_EQ(Cap(F.WriteBtn), "Write!");
        EXPECT_EQ(F.OpenIntraDlg.InitialDir, "");
        // Asking for the texts to be written, and then closing, must still write no language file
        // anywhere.
        F.WriteLabelsBtnClick();
        F.close();
    }
    // The working folder's file keeps its exact bytes.
    EXPECT_EQ(ReadFileBytes(Rig.Dir.File("language.ini")), std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_EQ(std::filesystem::exists("/language.ini"), RootHadOne);
}

// An installed window: the user's language file ($XDG_CONFIG_HOME/quodlify)
// comes first, then a portable copy beside the program, then the package's
// English texts (share/quodlify beside the program's bin folder). Closing
// writes the texts in use into the user's folder once, and nowhere else.
TEST(MainFormLanguage, UsersFileFirstAndWrittenOnlyThere)
{
    // No rig in this test, so the QApplication is made sure of directly.
    EnsureApp();
    TTempDir Root;
    const std::string Bin = Root.File("bin"), Config = Root.File("config");
    const std::string Shared = Root.File("share/quodlify/language.ini"), Portable = Bin + "/language.ini",
                      User = Config + "/quodlify/language.ini";
    std::filesystem::create_directories(Bin);
    std::filesystem::create_directories(Root.File("share/quodlify"));
    auto Ini = [](const std::string &Write) {
        const std::string S = "[Extra]\r\nProgramName=Quodlify\r\nL_Write=" + Write + "\r\n";
        return std::vector<uint8_t>(S.begin(), S.end());
    };
    WriteFileBytes(Shared, Ini("Schreiben!"));
    const QByteArray FormerConfig = qgetenv("XDG_CONFIG_HOME");
    // The former value is kept in Back, whose destructor puts it back and resets the message
    // texts.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Config));
    struct TBack {
        QByteArray Value;
        ~TBack()
        {
            qputenv("XDG_CONFIG_HOME", Value);
            ResetMessages();
        }
    } Back{FormerConfig};

    // The window as the program makes it, but for its folder.
    auto Open = [&](const char *Read, const std::string &From) {
        ResetMessages();
        TFormSetup Setup;
        Setup.ProgramDir = Bin;
        Setup.MessageBox = [](const std::string &T, const std::string &, TMsgIcon, TMsgButtons) {
            ADD_FAILURE() << T;
            return TMsgResult::Ok;
        };
        auto F = std::make_unique<TMainForm>(Setup);
        F->show();
        EXPECT_EQ(Cap(F->WriteBtn), Read);
        EXPECT_EQ(F->LanguageFile(), From);
        return F;
    };
    auto Contains = [](const std::string &File, const std::string &Line) {
        const std::vector<uint8_t> B = ReadFileBytes(File);
        // The line must stand whole between CR LF pairs, so a partial match or the file's first
        // line does not count.
        return std::string(B.begin(), B.end()).find("\r\n" + Line + "\r\n") != std::string::npos;
    };

    // First start: the package's texts; closing writes them for the user.
    Open("Schreiben!", Shared)->close();
    ASSERT_TRUE(std::filesystem::is_regular_file(User));
    EXPECT_TRUE(Contains(User, "L_Write=Schreiben!"));
    // The window's texts with the messages, as read (this package file lacks them).
    EXPECT_TRUE(Contains(User, "Label5.Caption=[language-string not defined]"));
    EXPECT_FALSE(std::filesystem::exists(Portable));
    // The package file stays byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(Shared), Ini("Schreiben!"));
    // The share folder holds exactly one entry, so nothing else was written there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root.File("share/quodlify")),
                            std::filesystem::directory_iterator()),
              1);

    // The user's own texts from then on; closing leaves them as they are.
    WriteFileBytes(User, Ini("Los!"));
    Open("Los!", User)->close();
    // The user's own file is not rewritten on close.
    EXPECT_EQ(ReadFileBytes(User), Ini("Los!"));

    // A portable copy beside the program: after the user's file, before the
    // package's; with it, closing writes nothing.
    WriteFileBytes(Portable, Ini("Tragbar!"));
    // With both files present, the user's file wins over the portable copy.
    Open("Los!", User)->close();
    std::filesystem::remove(User);
    Open("Tragbar!", Portable)->close();
    // Reading the portable copy, closing creates no user file.
    EXPECT_FALSE(std::filesystem::exists(User));
    EXPECT_EQ(ReadFileBytes(Portable), Ini("Tragbar!"));
}

// Only a regular file is a language file: a folder or a pipe of that name
// changes no text, and closing writes nothing in its place.
TEST(MainFormLanguage, OnlyARegularFileIsALanguageFile)
{
    for (const char *Kind : {"folder", "pipe"}) {
        SCOPED_TRACE(Kind);
        TFormRig Rig(2500000, 2000000, true);
        const std::string Ini = Rig.Dir.File("language.ini");
        // A folder or a named pipe takes the language file's name in the rig's folder.
        if (std::string(Kind) == "folder")
            std::filesystem::create_directory(Ini);
        else
            ASSERT_EQ(::mkfifo(Ini.c_str(), 0644), 0);
        Rig.Create();
        TMainForm &F = *Rig.Form;
        EXPECT_EQ(Cap(F.Label5), "Resolution:");
        EXPECT_EQ(Cap(F.WriteBtn), "Write!");
        // The global message table keeps its default texts as well.
        EXPECT_EQ(L_Error, "Error!");
        F.close();
        // After closing, the same kind of node stands there. No file has been written over it.
        EXPECT_EQ(std::filesystem::is_directory(Ini), std::string(Kind) == "folder");
        EXPECT_EQ(std::filesystem::is_fifo(Ini), std::string(Kind) == "pipe");
    }
}

// Texts from the language file are shown as they are, never as markup.
TEST(MainFormLanguage, TextsArePlain)
{
    TFormRig Rig(2500000, 2000000, true);
    const std::string S = "[Extra]\r\nProgramName=Quodlify\r\nL_Error=<b>Err</b>\r\n"
                          "[TLabel]\r\nLabel5.Caption=<b>Res</b>:\r\n"
                          "[Hint]\r\nEditResX.Hint=<i>x</i>\xB6<u>y</u> & z\r\nEditResY.Hint=Plain\xB6two\r\n"
                          "[TCheckBox]\r\nTffBox.Caption=<b>tff</b>\r\n";
    WriteFileBytes(Rig.Dir.File("language.ini"), std::vector<uint8_t>(S.begin(), S.end()));
    Rig.Create();
    TMainForm &F = *Rig.Form;
    // Plain text format stops Qt from rendering the tags in a caption.
    EXPECT_EQ(F.Label5->textFormat(), Qt::PlainText);
    EXPECT_EQ(F.Label5->text().toStdString(), "<b>Res</b>:");
    for (QLabel *L : F.findChildren<QLabel *>())
        EXPECT_EQ(L->textFormat(), Qt::PlainText) << L->objectName().toStdString();
    QTextDocument Shown;
    // Parsing the tooltip as HTML gives back the literal tags and the ampersand. The hint's markup
    // characters are escaped, not rendered.
    Shown.setHtml(F.EditResX->toolTip());
    EXPECT_EQ(Shown.toPlainText().toStdString(), "<i>x</i>\n<u>y</u> & z");
    EXPECT_EQ(TMainForm::Hint(F.EditResX), "<i>x</i>\r\n<u>y</u> & z");
    // A hint without markup characters keeps a plain LF break.
    EXPECT_EQ(F.EditResY->toolTip().toStdString(), "Plain\ntwo") << "plain hints stay plain";
    EXPECT_EQ(F.TffBox->text().toStdString(), "<b>tff</b>");

    // The message boxes show plain text too.
    std::string BoxText;
    int Format = -1;
    // Runs once the box's modal loop has started. It records the text, title and format, and
    // accepts the box so the call returns.
    QTimer::singleShot(0, &F, [&] {
        auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        BoxText = Box->text().toStdString() + "|" + Box->windowTitle().toStdString();
        Format = Box->textFormat();
        Box->accept();
    });
    // L_InvalidRes is not in this file, so the text is the placeholder. The title shows the file's
    // L_Error with its tags.
    QtMessageBox(L_InvalidRes, L_Error, TMsgIcon::Warning, TMsgButtons::Ok);
    EXPECT_EQ(Format, Qt::PlainText);
    EXPECT_EQ(BoxText, "[language-string not defined]|<b>Err</b>");
    ResetMessages();
}

TEST(ProgramStart, Arguments)
{
    using A = TProgramArgs;
    struct TCase {
        std::vector<std::string> Args;
        A::TAction Action;
        std::vector<std::string> Files;
        const char *Refused;
    };
    // "-" counts as a file. A help or version option wins over files anywhere, and over an unknown
    // option given before it. An unknown option among files is refused by name. The first "--"
    // ends the options and is dropped, while a later "--" is a file.
    const TCase Cases[] = {
        {{}, A::Open, {}, ""},
        {{"a.m2v"}, A::Open, {"a.m2v"}, ""},
        {{"a.m2v", "b c.m2v", "-"}, A::Open, {"a.m2v", "b c.m2v", "-"}, ""},
        {{"--help"}, A::Help, {}, ""},
        {{"a.m2v", "-h"}, A::Help, {}, ""},
        {{"--version", "a.m2v"}, A::Version, {}, ""},
        {{"--bogus", "--help"}, A::Help, {}, ""},
        {{"a.m2v", "--bogus"}, A::Refuse, {}, "--bogus"},
        {{"-x"}, A::Refuse, {}, "-x"},
        {{"--", "--help", "-x.m2v"}, A::Open, {"--help", "-x.m2v"}, ""},
        {{"a.m2v", "--", "--"}, A::Open, {"a.m2v", "--"}, ""},
    };
    for (const TCase &C : Cases) {
        const TProgramArgs R = ParseProgramArgs(C.Args);
        std::string Trace;
        for (const std::string &W : C.Args)
            Trace += W + " ";
        SCOPED_TRACE(Trace);
        EXPECT_EQ(R.Action, C.Action);
        std::vector<std::string> Files;
        for (const QString &F : R.Files)
            Files.push_back(F.toStdString());
        EXPECT_EQ(Files, C.Files);
        EXPECT_EQ(R.Refused, C.Refused);
    }
    // rfind with position 0 checks that the version text starts with this line.
    EXPECT_EQ(std::string(ProgramVersion).rfind("quodlify 0.9.0\n", 0), 0u);
    EXPECT_NE(std::string(ProgramUsage).find("--version"), std::string::npos);
}

// Several files (a file manager's "Open with" on a selection) open one
// window each, each analysing its own file; none opens one empty window.
TEST(ProgramStart, AWindowPerFile)
{
    EnsureApp();
    TTempDir Dir;
    std::vector<std::string> Shown;
    TFormSetup Setup;
    Setup.ProgramDir = Dir.Path();
    Setup.UserDir = Dir.Path();
    Setup.SharedLanguageFile = std::string();
    Setup.MessageBox = [&Shown](const std::string &T, const std::string &, TMsgIcon, TMsgButtons) {
        Shown.push_back(T);
        return TMsgResult::Ok;
    };
    const std::vector<std::string> Names = {DataFile("pal_timecode.m2v"), DataFile("svcd_userdata.m2v"),
                                            Dir.File("missing.m2v")};
    std::vector<QString> Files;
    for (const std::string &N : Names)
        Files.push_back(QString::fromStdString(N));
    // One window per name, in the order given, the missing file included.
    auto Windows = OpenWindows(Files, Setup);
    ASSERT_EQ(Windows.size(), 3u);
    QApplication::processEvents();
    EXPECT_EQ(Windows[0]->SourceShown(), Names[0]);
    EXPECT_EQ(Windows[1]->SourceShown(), Names[1]);
    EXPECT_EQ(Text(Windows[1]->EditResX), "480");
    EXPECT_EQ(Windows[2]->SourceShown(), "") << "a file that fails is told in its own window";
    // Only the missing file raises a message, and it does so in its own window.
    EXPECT_EQ(Shown.size(), 1u);
    for (auto &W : Windows) {
        EXPECT_TRUE(W->isVisible());
        // Each window's message box hook is cleared before the windows are destroyed.
        W->Host().SetMessageBox({});
    }
    Windows.clear();

    // An empty list still opens exactly one window, with an empty source field.
    auto One = OpenWindows({}, Setup);
    ASSERT_EQ(One.size(), 1u);
    QApplication::processEvents();
    EXPECT_TRUE(One[0]->isVisible());
    EXPECT_EQ(Text(One[0]->EditSrcFile), "");
    One[0]->Host().SetMessageBox({});
}
