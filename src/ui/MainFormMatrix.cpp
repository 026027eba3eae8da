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

TMatrixMode TMainForm::MatrixModeOf(const QRadioButton *Manual, const QRadioButton *Same)
{
    if (Manual->isChecked())
        return MatrixManual;
    if (Same->isChecked())
        return MatrixSameAsSource;
    return MatrixStandard;
}

void TMainForm::RadioIntra()
{
    if (FEngine)
        FEngine->FIntraMatrixMode = MatrixModeOf(RadioBtnIntraManual, RadioBtnIntraSame);
}

void TMainForm::RadioNonIntra()
{
    if (FEngine)
        FEngine->FNonIntraMatrixMode = MatrixModeOf(RadioBtnNonIntraManual, RadioBtnNonIntraSame);
}

void TMainForm::OpenMatrix(TFileDialog &Dlg, QLineEdit *Edit, QRadioButton *Manual, QToolButton *SaveBtn,
                           TQuantMatrix &Dest)
{
    if (!Execute(Dlg))
        return;
    std::string Why;
    if (!LoadMatrixFile(Dlg.FileName, Dest, &Why)) {
        // A file that is no matrix file is refused as one that can't be
        // read, with the line that is wrong.
        FHost.MessageBox(Why.empty() ? L_ErrLoadMatrixFile : L_ErrLoadMatrixFile + "\r\n" + Why, L_Error,
                         TMsgIcon::Error, TMsgButtons::Ok);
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
    if (Mode == MatrixStandard) {
        FHost.MessageBox(L_ErrSaveStdMatrix, L_Error, TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    const uint8_t R = SaveMatrixFile(Dlg.FileName, Mode == MatrixSameAsSource ? Source : Manual);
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

void TMainForm::UsrDataBoxChange() { UsrDataEveryBox->setVisible(UsrDataBox->currentIndex() == ModeAdd); }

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
