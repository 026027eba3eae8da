// The source display: the source and destination names, their dialogs, the
// analysis of a new source and the values it found.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include "job/WriteJob.h"
#include "lang/Messages.h"
#include "matrix/ExtraJobs.h"
#include "options/Options.h"
#include "ui/MainForm.h"
#include "ui/Texts.h"

void TMainForm::OpenMPGBtnClick()
{
    if (!Execute(OpenDlgMPG))
        return;
    EditSrcFile->setText(Trimmed(QString::fromStdString(OpenDlgMPG.FileName)));
    // If the chosen file is the one already shown, GetSrcFileInfo only redisplays its values and
    // does not read it again.
    GetSrcFileInfo();
}

void TMainForm::SaveMPGBtnClick()
{
    if (!Execute(SaveMPGDlg) || !FEngine)
        return;
    // The name adjusted by DestinationName is kept in the dialog as well as shown in the field.
    SaveMPGDlg.FileName = DestinationName(SaveMPGDlg.FileName);
    EditDestFile->setText(QString::fromStdString(SaveMPGDlg.FileName));
}

void TMainForm::EditSrcFileExit()
{
    // Trimmed even without an engine, so the field never keeps surrounding spaces.
    TrimSpaces(EditSrcFile);
    if (!FEngine)
        return;
    const std::string Name = FileNameOf(EditSrcFile);
    // Only a new, non-empty name is analysed, so leaving the field unchanged starts no second
    // analysis.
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
    // The shown file is redisplayed from FSourceFilm without being read again.
    if (Name == FSourceShown) {
        ShowInfo();
        return;
    }
    // The running pass reads through the engine's reader, which an analysis
    // would replace: the new name is analysed when the pass has ended.
    if (FPassRunning) {
        // RunJob checks this flag when the pass ends and then calls EditSrcFileExit, which
        // analyses whatever name the field holds by then.
        FSourcePending = true;
        return;
    }
    // A name without a folder is a file in the working folder (the
    // suggested destination then is one too).
    const std::string Path = LocalPath(Name);
    // The engine lives on while the job uses it, also when a question's
    // answer comes after the window was closed.
    const std::shared_ptr<TQuodlify> Engine = FEngine;
    TWriteJob Job(*Engine, FHost);
    // The first opening takes video 1 without asking. Only a container with more than one video
    // asks the user and reopens: for example, with three videos and video 2 chosen, the job is
    // opened again with 2 and true.
    bool Opened = OpenJob(Job, Path, 1, false);
    int Video = 1;
    if (Opened && Job.InContainer() && Job.Map().Videos.size() > 1) {
        Video = ChooseVideo(*Engine, Job.Map(), Path);
        // A choice of zero or less counts as a failed opening.
        Opened = Video > 0 && OpenJob(Job, Path, Video, true);
    }
    FHost.ShowNotes();
    // The engine may have been released while a question or note was shown, so nothing further is
    // touched.
    if (!FEngine)
        return;
    // Cleared for every outcome and filled only for a container, so an elementary stream or a
    // failure leaves it empty.
    FContainer = {};
    if (Opened) {
        FSourceShown = Name;
        // The values of the video itself: a container's is no multiplexed
        // source.
        FSourceFilm = Job.InContainer() ? Engine->Source() : Job.Source();
        if (Job.InContainer()) {
            const TContainerMap &Map = Job.Map();
            FContainer.Kind = Map.Kind;
            FContainer.Video = Video;
            FContainer.Videos = static_cast<int>(Map.Videos.size());
            // Map.Chosen indexes Videos and picks the id of the video actually opened.
            FContainer.Id = Map.Videos[static_cast<size_t>(Map.Chosen)].Id;
        }
        const std::string Destination = SuggestedDestination(Path);
        EditDestFile->setText(QString::fromStdString(Destination));
        SaveMPGDlg.FileName = Destination;
        // The destination dialog is set from the source path, and from an empty path on failure.
        SetDestinationDialog(Path);
        WriteBtn->setEnabled(true);
        ShowInfo();
        return;
    }
    // Forgotten, so that any name typed next is analysed, also the last
    // good one.
    FSourceShown.clear();
    // Shows the container details, which are now empty.
    ShowContainer();
    SetDestinationDialog(std::string());
    EditSrcFile->clear();
    EditDestFile->clear();
    SaveMPGDlg.FileName.clear();
    WriteBtn->setEnabled(false);
    // A Same choice needs an analysed source, so it falls back to Standard before the Same buttons
    // are disabled. A Manual choice stays as it is.
    if (RadioBtnIntraSame->isChecked())
        RadioBtnIntraStandard->setChecked(true);
    if (RadioBtnNonIntraSame->isChecked())
        RadioBtnNonIntraStandard->setChecked(true);
    RadioBtnIntraSame->setEnabled(false);
    RadioBtnNonIntraSame->setEnabled(false);
    // The save buttons stay usable where the Manual button is enabled, as OpenMatrix leaves it
    // after a successful load.
    SaveIntraBtn->setEnabled(RadioBtnIntraManual->isEnabled());
    SaveNonIntraBtn->setEnabled(RadioBtnNonIntraManual->isEnabled());
    // The stored modes follow the buttons that were just changed in code.
    RadioIntra();
    RadioNonIntra();
}

void TMainForm::ShowMatrixGroup(bool Loaded, const TQuantMatrix &Matrix, const char *DefaultText,
                                const std::string &Key, QLabel *Label, QToolButton *SaveBtn, QRadioButton *Standard,
                                QRadioButton *Same, QRadioButton *Manual)
{
    // Loaded means the source carries its own matrix. The group then selects Same and the label's
    // hint lists that matrix. Otherwise it selects Standard and the hint shows the default text.
    if (Loaded) {
        SaveBtn->setEnabled(true);
        Same->setEnabled(true);
        Same->setChecked(true);
        SetCaption(Label, Key + ": " + L_Manual);
        SetHint(Label, MatrixToText(Matrix));
    } else {
        // Saving stays possible without a source matrix only if a manual matrix can be chosen.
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
    // The controls as for an elementary stream first; those a container's
    // video can't change are locked again at the end.
    UnlockControls();
    const TFilm &S = FSourceFilm;
    // The user's values start as the source's.
    const TOptionInput D = SourceDefaults(S);

    EditResX->setText(ToQt(D.ResX));
    EditResY->setText(ToQt(D.ResY));
    AspectBox->setCurrentIndex(D.AspectIndex);
    FrameRateBox->setCurrentIndex(D.FrameRateIndex);
    EditBitrate->setText(ToQt(D.Bitrate));
    SetCaption(LabelVBVBuff, L_VBVBuffSize + ": " + std::to_string(S.VbvBufferSize));
    SetCaption(LabelConstrParam, L_ConstrParameters + ": " + std::to_string(S.ConstrainedParameters));
    ShowMatrixGroup(D.IntraMatrixMode == TMatrixMode::SameAsSource, S.IntraMatrix, DefaultIntraMatrixText, L_Intra,
                    LabelIntraMatrix, SaveIntraBtn, RadioBtnIntraStandard, RadioBtnIntraSame, RadioBtnIntraManual);
    ShowMatrixGroup(D.NonIntraMatrixMode == TMatrixMode::SameAsSource, S.NonIntraMatrix, DefaultNonIntraMatrixText,
                    L_NonIntra, LabelNonIntraMatrix, SaveNonIntraBtn, RadioBtnNonIntraStandard, RadioBtnNonIntraSame,
                    RadioBtnNonIntraManual);
    // These copy the label hints set by ShowMatrixGroup, so they must come after both groups.
    SetHint(SaveIntraBtn, Hint(LabelIntraMatrix));
    SetHint(SaveNonIntraBtn, Hint(LabelNonIntraMatrix));
    // Only a value of 1 is shown as alternate scan. Every other value is shown as zigzag.
    SetCaption(LabelScanningMode, L_Scanning + ": " + (S.AlternateScan == 1 ? L_Alternate : L_ZigZag));
    FrameTypeProgBox->setChecked(D.ProgressiveFrame);
    ProgSeqBox->setChecked(D.ProgressiveSequence);
    TffBox->setChecked(D.TopFieldFirst);
    // The stored value is an offset from 8 bits: for example, 2 is shown as "10 bit".
    SetCaption(Label2, L_IntraDCTPrec + ": " + std::to_string(S.IntraDcPrecision + 8) + " bit");
    SetCaption(Label3, L_QuantScale + ": " + (S.QScaleType == 1 ? L_NonLinear : L_Linear));
    SetCaption(Label10, L_IntraVLC + (S.IntraVlcFormat != 0 ? ": 1" : ": 0"));
    // Any other structure value leaves the caption from before.
    switch (S.PicStructure) {
    case 1: SetCaption(Label11, L_PicStruct + ": " + L_PicStruct_tf); break;
    case 2: SetCaption(Label11, L_PicStruct + ": " + L_PicStruct_bf); break;
    case 3: SetCaption(Label11, L_PicStruct + ": " + L_PicStruct_fp); break;
    default: break;
    }
    GOPTimeEditH->setText(ToQt(D.TimeCodeHours));
    GOPTimeEditM->setText(ToQt(D.TimeCodeMinutes));
    GOPTimeEditS->setText(ToQt(D.TimeCodeSeconds));
    GOPTimeEditF->setText(ToQt(D.TimeCodeFrames));
    ResetTimeStampsBox->setChecked(D.ResetTimeStamps);
    ZeroBrokenLinkBox->setChecked(D.ZeroBrokenLink);
    SetCaption(LabelGOPcoded, S.CodedPictureTypes);
    SetCaption(LabelGOPTopFields, FieldMapText(S.TopFieldTypes));
    SetCaption(LabelGOPBottomFields, FieldMapText(S.BottomFieldTypes));
    SetCaption(LabelGOPTopFieldsTff, FieldMapText(S.TopFieldTff));
    SetCaption(LabelGOPBottomFieldsTff, FieldMapText(S.BottomFieldTff));
    SeqDispExtColBox->setChecked(D.Colour);
    SeqDispExtFoundBox->setChecked(S.SeqDispExtFound);
    EditXSizeSeqDispExt->setText(ToQt(D.DisplayWidth));
    // Without a sequence display extension in the source, the list keeps its earlier index.
    if (S.SeqDispExtFound)
        SeqDispExtBox->setCurrentIndex(D.SeqDispExtMode);
    UsrDataFoundBox->setChecked(S.UserDataFound);
    // The character field shows the source's own user data, while the hexadecimal field gets the
    // default from SourceDefaults.
    EditUsrDataChar->setText(S.UserDataFound ? UserDataToQt(S.UserData) : QString());
    EditUsrDataHex->setText(ToQt(D.UserDataHex));
    ShowContainer();
}
