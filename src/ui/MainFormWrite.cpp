// The write job: the user's values read from the controls into the options
// model and checked, the pass with its pause, stop and progress, the end of
// the window.

#include <cmath>
#include <iostream>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "io/Platform.h"
#include "lang/Messages.h"
#include "options/Options.h"
#include "ui/JobTexts.h"
#include "ui/MainForm.h"
#include "ui/Texts.h"

TOptionInput TMainForm::ReadOptions() const
{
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
    In.IntraMatrixMode = MatrixModeOf(RadioBtnIntraManual, RadioBtnIntraSame);
    In.NonIntraMatrixMode = MatrixModeOf(RadioBtnNonIntraManual, RadioBtnNonIntraSame);
    // The matrices of the files opened.
    In.ManualIntraMatrix = FManualIntraMatrix;
    In.ManualNonIntraMatrix = FManualNonIntraMatrix;
    return In;
}

bool TMainForm::CheckOptions()
{
    const TOptionCheck Check = ::CheckOptions(FSourceFilm, ReadOptions());
    const TOptionRefusal &Refusal = Check.Refusal;
    // A bad hexadecimal pair is an error like any that escapes a handler.
    if (Refusal.NotANumber) {
        ApplicationException(Refusal.Text);
        return false;
    }
    if (Check.Ok() || Refusal.Field == TOptionField::Multiplexed)
        EditUsrDataHexExit(); // the user data were converted: show them as characters too
    if (Check.Ok()) {
        FSettings = Check.Settings;
        return true;
    }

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
    case TOptionField::Pulldown: // options of the command line only
    case TOptionField::VideoFormat:
    case TOptionField::ColourPrimaries:
    case TOptionField::TransferCharacteristics:
    case TOptionField::MatrixCoefficients:
    case TOptionField::DisplaySize:
    case TOptionField::None: break;
    }
    return false;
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
        // Keeps the engine alive while the job runs, even when the window is
        // closed meanwhile.
        const std::shared_ptr<TQuodlify> Engine = FEngine;
        const std::string Source = LocalPath(FSourceShown);
        const std::string Destination = LocalPath(FileNameOf(EditDestFile));
        const int Video = FContainer.Video;
        // The source as it is now: a change begun meanwhile is recovered
        // first, and the pass starts from what the file holds.
        TWriteJob Job(*Engine, FHost);
        const bool Opened = OpenJob(Job, Source, Video, FContainer.Videos > 1);
        FHost.ShowNotes();
        if (!Opened || !FEngine)
            return;
        FSourceFilm = Job.InContainer() ? Engine->Source() : Job.Source();
        // A destination that names the source: the changed header bytes are
        // written into it, where every change keeps the length.
        TWritePlan Plan;
        Plan.InPlace = SameFile(Source, Destination);
        Plan.Destination = Destination;
        const TOptionInput Options = ReadOptions();
        TError Error = Job.Plan(Options, Plan);
        if (!Error && Plan.InPlace &&
            FHost.MessageBox(FormatMessage(L_SourceAskInPlace, {ShownName(FSourceShown)}), L_AskInPlace,
                             TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
            return;
        if (!Error && !Plan.InPlace)
            Error = Job.CheckDestination(Destination);
        FHost.ShowNotes();
        if (Error) {
            ShowJobError(Error, Job, Source, Destination, Video);
            return;
        }
        RunJob(Job, Plan, Options);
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

void TMainForm::RunJob(TWriteJob &Job, TWritePlan &Plan, const TOptionInput &Options)
{
    SetCaption(WriteBtn, L_Pause);
    StopBtn->setEnabled(true);
    ProgressBar->setValue(0);
    SetCaption(LabelProgess, "0%");
    ProgTimer->start();
    FSourcePending = false;
    TJobResult R;
    {
        // Back to idle however the job ends.
        struct TIdle {
            TMainForm *F;
            ~TIdle()
            {
                F->FPassRunning = false;
                F->EndWriteStep();
                F->ProgTimer->stop();
                F->ShowPassEnd();
                F->StopBtn->setEnabled(false);
                SetCaption(F->WriteBtn, L_Write);
            }
        } Idle{this};
        FPassRunning = true;
        FLastError = TError{};
        R = Job.Run();
        // A file with other names is changed in place only when the user
        // takes on that its journal is found under this name only.
        if (R.Error.Code == JobHardLinks &&
            FHost.MessageBox(FormatMessage(L_AskHardLinks, {ShownName(FSourceShown), std::to_string(Job.Links())}),
                             L_AskInPlace, TMsgIcon::Question, TMsgButtons::YesNo) == TMsgResult::Yes) {
            Plan.AllowHardLinks = true;
            R.Error = Job.Plan(Options, Plan);
            if (!R.Error)
                R = Job.Run();
        }
        FLastPass = R.Pass;
        FLastError = R.Error;
        FHost.ShowNotes();
        if (R.Error.Code != JobHardLinks)
            ShowJobError(R.Error, Job, LocalPath(FSourceShown), Plan.Destination, FContainer.Video);
    }
    if (FEngine) {
        FHost.LogAdd("fields total: " + std::to_string(FLastPass.FieldCount));
        FHost.LogAdd("sequences total: " + std::to_string(FLastPass.SequenceCount));
        if (!R.Error && (Plan.InPlace || Job.InContainer()))
            FHost.LogAdd(std::string(Plan.InPlace ? "bytes changed in place: " : "video bytes changed: ") +
                         std::to_string(R.BytesChanged) + " in " + std::to_string(R.Ranges) + " ranges");
        // A source name left during the pass.
        if (FSourcePending) {
            FSourcePending = false;
            EditSrcFileExit();
        }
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
    if (!FEngine || (FLastError && FLastError.Code != JobStopped))
        return;
    if (FLastPass.Stopped) {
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
    // The texts in use go into the user's folder, once: never into the
    // program's or the package's folder.
    const std::string Target = FLanguageFiles.ToWriteAtClose();
    if (Target.empty())
        return;
    try {
        WriteLanguage();
    } catch (const std::exception &E) {
        std::cerr << "quodlify: can't write " << Target << ": " << E.what() << '\n';
    }
}

void TMainForm::SpeedButton5Click()
{
    int64_t Free = -1, Total = -1;
    if (!DiskSpace("/", Free, Total)) {
        Free = -1;
        Total = -1;
    }
    SetCaption(Label15, "Freier Speicher: " + std::to_string(Free) + " Bytes");
    SetCaption(Label16, "Gesamter Speicher: " + std::to_string(Total) + " Bytes");
}
