// The matrix and user-data controls: the radio buttons' matrix modes, the
// matrix files, the user-data list and the two user-data fields.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include "io/SysError.h"
#include "lang/Messages.h"
#include "matrix/ExtraJobs.h"
#include "options/Options.h"
#include "ui/MainForm.h"
#include "ui/Texts.h"

// Manual is tested before Same, so Manual wins if both were checked. With neither checked, the
// mode falls back to Standard.
TMatrixMode TMainForm::MatrixModeOf(const QRadioButton *Manual, const QRadioButton *Same)
{
    if (Manual->isChecked())
        return TMatrixMode::Manual;
    if (Same->isChecked())
        return TMatrixMode::SameAsSource;
    return TMatrixMode::Standard;
}

void TMainForm::RadioIntra()
{
    // Keeps FIntraMatrixMode in step with the buttons. SaveIntraBtnClick reads this field, and
    // GetSrcFileInfo calls this after changing the buttons in code.
    FIntraMatrixMode = MatrixModeOf(RadioBtnIntraManual, RadioBtnIntraSame);
}

void TMainForm::RadioNonIntra()
{
    // Same as RadioIntra, for FNonIntraMatrixMode and the non-intra buttons.
    FNonIntraMatrixMode = MatrixModeOf(RadioBtnNonIntraManual, RadioBtnNonIntraSame);
}

void TMainForm::OpenMatrix(TFileDialog &Dlg, QLineEdit *Edit, QRadioButton *Manual, QToolButton *SaveBtn,
                           TQuantMatrix &Dest)
{
    // A cancelled dialog leaves the field, buttons and matrix mode unchanged.
    if (!Execute(Dlg))
        return;
    std::string Why;
    // Dest is the form's manual matrix, which ReadOptions later copies into the options. An empty
    // Why gives only the general message.
    if (!LoadMatrixFile(Dlg.FileName, Dest, &Why)) {
        // A file that is no matrix file is refused as one that can't be
        // read, with the line that is wrong.
        FHost.MessageBox(Why.empty() ? L_ErrLoadMatrixFile : L_ErrLoadMatrixFile + "\r\n" + Why, L_Error,
                         TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    // The field and buttons change only after a successful load, so a refused file leaves the
    // controls as they were.
    Edit->setText(Trimmed(QString::fromStdString(Dlg.FileName)));
    Manual->setEnabled(true);
    Manual->setChecked(true);
    SaveBtn->setEnabled(true);
}

void TMainForm::OpenIntraBtnClick()
{
    if (FEngine)
        OpenMatrix(OpenIntraDlg, EditIntraFile, RadioBtnIntraManual, SaveIntraBtn, FManualIntraMatrix);
}

void TMainForm::OpenNonIntraBtnClick()
{
    if (FEngine)
        OpenMatrix(OpenNonIntraDlg, EditNonIntraFile, RadioBtnNonIntraManual, SaveNonIntraBtn, FManualNonIntraMatrix);
}

void TMainForm::SaveMatrix(TFileDialog &Dlg, TMatrixMode Mode, const TQuantMatrix &Source, const TQuantMatrix &Manual)
{
    if (!Execute(Dlg) || !FEngine)
        return;
    if (Mode == TMatrixMode::Standard) {
        FHost.MessageBox(L_ErrSaveStdMatrix, L_Error, TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    // SameAsSource writes the matrix found in the analysed source, and Manual writes the one
    // opened from a file. An R of zero means the write succeeded.
    const uint8_t R = SaveMatrixFile(Dlg.FileName, Mode == TMatrixMode::SameAsSource ? Source : Manual);
    // A failed write is told like any other error: its code and the
    // system's reason.
    if (R != 0) {
        // Captured right after the write, so the reason shown is that of the failed write.
        CaptureSystemError();
        FHost.MessageBox(ResultText(TError{R, LastSystemError(), std::string()}, true), L_Error, TMsgIcon::Error,
                         TMsgButtons::Ok);
    }
}

void TMainForm::SaveIntraBtnClick()
{
    if (FEngine)
        SaveMatrix(SaveIntraDlg, FIntraMatrixMode, FSourceFilm.IntraMatrix, FManualIntraMatrix);
}

void TMainForm::SaveNonIntraBtnClick()
{
    if (FEngine)
        SaveMatrix(SaveNonIntraDlg, FNonIntraMatrixMode, FSourceFilm.NonIntraMatrix, FManualNonIntraMatrix);
}

void TMainForm::UsrDataBoxChange()
{
    // The repeat choice is visible only while the list is on Add.
    UsrDataEveryBox->setVisible(UsrDataBox->currentIndex() == static_cast<int>(TChangeMode::Add));
}

void TMainForm::EditUsrDataCharExit()
{
    // Converts the typed characters to hexadecimal, so both fields show the same user-data bytes.
    const std::string Bytes = FromQt(EditUsrDataChar->text());
    EditUsrDataHex->setText(QString::fromStdString(BytesToHex(Bytes)));
}

void TMainForm::EditUsrDataHexExit()
{
    // This is the reverse of EditUsrDataCharExit. CheckOptions also calls it once the user data
    // have been converted.
    const std::string Bytes = UserDataFromHex(FromQt(EditUsrDataHex->text()));
    EditUsrDataChar->setText(UserDataToQt(Bytes));
}
