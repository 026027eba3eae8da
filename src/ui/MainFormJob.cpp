// The write job in the window: a source opened through the job (a journal
// of an unfinished change first completed or undone, a container's video
// stream chosen), the controls of a container's video, and a write run
// with the pass's buttons and progress.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QToolButton>

#include "io/ResultCodes.h"
#include "lang/Messages.h"
#include "ui/JobTexts.h"
#include "ui/MainForm.h"
#include "ui/Texts.h"

bool TMainForm::OpenJob(TWriteJob &Job, const std::string &Name, int Video, bool VideoGiven)
{
    TError Error = Job.Open(Name, Video, VideoGiven);
    // Nothing is done with a file whose change was interrupted until it is
    // completed or undone.
    if (Error.Code == JobUnfinished) {
        if (!RecoverSource(Name, Error.Detail))
            return false;
        Error = Job.Open(Name, Video, VideoGiven);
    }
    if (!Error)
        return true;
    ShowJobError(Error, Job, Name, std::string(), Video);
    return false;
}

bool TMainForm::RecoverSource(const std::string &Name, const std::string &Journal)
{
    const int Choice = FHost.Choose(FormatMessage(L_AskRecover, {ShownName(Name), ShownName(Journal)}), L_Unfinished,
                                    {L_Complete, L_Undo, L_Leave}, false);
    if (Choice != 0 && Choice != 1)
        return false;
    const bool Undo = Choice == 1;
    const TRecoverResult R = Recover(Name, Undo, FHost);
    EndWriteStep();
    switch (R.Error.Code) {
    case 0:
        FHost.ShowNotes();
        FHost.MessageBox(RecoverDoneText(R, Name, Undo), "Quodlify", TMsgIcon::Information, TMsgButtons::Ok);
        return true;
    case RecoverNone: return true; // its journal went meanwhile
    default:
        FHost.ShowNotes();
        FHost.MessageBox(RecoverFailureText(R, Name), L_Error, TMsgIcon::Error, TMsgButtons::Ok);
        return false;
    }
}

int TMainForm::ChooseVideo(TQuodlify &Engine, const TContainerMap &Map, const std::string &Name)
{
    const TContainerKind Kind = Map.Kind;
    const std::vector<TVideoStream> Videos = Map.Videos;
    std::vector<std::string> Rows;
    for (size_t I = 0; I < Videos.size(); ++I) {
        // Each stream's first headers, read as for the one chosen.
        TWriteJob Probe(Engine, FHost);
        const bool Read = !Probe.Open(Name, static_cast<int>(I) + 1, true);
        Rows.push_back(VideoRow(Kind, static_cast<int>(I) + 1, Videos[I].Id, Read ? &Probe.Source() : nullptr));
    }
    const int Chosen = FHost.Choose(FormatMessage(L_ChooseVideo, {ShownName(Name), std::to_string(Videos.size())}),
                                    L_AskVideo, Rows, true);
    return Chosen >= 0 && Chosen < static_cast<int>(Videos.size()) ? Chosen + 1 : 0;
}

void TMainForm::ShowJobError(const TError &Error, const TWriteJob &Job, const std::string &Source,
                             const std::string &Destination, int Video)
{
    if (!Error)
        return;
    TJobErrorContext C{Job, Source, Destination, Video, LengthName(Job.LengthOption())};
    std::string Text = JobErrorText(Error, C);
    if (Error.Code == JobLengthInPlace) {
        // The refusal of a destination that is the source, and why it can't
        // be changed in place.
        Text = ResultText(TError{ErrWriteBufOpen, 0, ShownName(Destination) + " is the source"}, true) + "\r\n" + Text;
    }
    if (!Text.empty())
        FHost.MessageBox(Text, L_Error, TMsgIcon::Error, TMsgButtons::Ok);
}

std::string TMainForm::LengthName(TLengthOption Option) const
{
    // Named as the window names the control: its caption, without blanks
    // around it or a colon after it.
    QWidget *W = nullptr;
    switch (Option) {
    case TLengthOption::IntraMatrix: W = GroupBox1; break;
    case TLengthOption::NonIntraMatrix: W = GroupBox2; break;
    case TLengthOption::FixSeqExtLength: W = CorrSeqExtLengthBox; break;
    case TLengthOption::Colour: W = SeqDispExtColBox; break;
    case TLengthOption::SeqDispExt:
    case TLengthOption::VideoFormat:
    case TLengthOption::ColourPrimaries:
    case TLengthOption::TransferCharacteristics:
    case TLengthOption::MatrixCoefficients:
    case TLengthOption::DisplaySize: W = GroupBox8; break;
    case TLengthOption::UserData: W = GroupBox9; break;
    case TLengthOption::RemoveSeqEnd: W = RemSeqEndBox; break;
    case TLengthOption::RemoveJunk: W = RemJunkBox; break;
    case TLengthOption::CutAt: W = SeqCutBox; break;
    case TLengthOption::None: break;
    }
    if (!W)
        return std::string();
    std::string Name = FromQt(Trimmed(ToQt(Caption(W))));
    if (!Name.empty() && Name.back() == ':')
        Name.pop_back();
    return "\"" + Name + "\"";
}

void TMainForm::ShowContainer()
{
    UnlockControls();
    if (FContainer.Kind == TContainerKind::None) {
        LabelContainer->hide();
        return;
    }
    // Set into the frame's top line after its caption, under the source
    // field, cut with "..." where the line has no room for all of it.
    const std::string Text = ContainerLine(FContainer.Kind, FContainer.Video, FContainer.Videos, FContainer.Id);
    const QFontMetrics Fm(LabelContainer->font());
    const int X = std::max(EditSrcFile->x() - GroupBox3->x(), Px(8) + Fm.horizontalAdvance(GroupBox3->title()) + Px(8));
    const int Width = GroupBox3->width() - X - Px(4);
    LabelContainer->setGeometry(X, 0, Width, Fm.height());
    LabelContainer->setText(Fm.elidedText(ToQt(Text), Qt::ElideRight, Width));
    LabelContainer->setToolTip(ToQt(Text));
    LabelContainer->setAutoFillBackground(true);
    LabelContainer->show();
    LabelContainer->raise();
    LockControls();
}

void TMainForm::LockControls()
{
    // Values that keep the length first: a choice made before stays out of
    // the write.
    UsrDataBox->setCurrentIndex(static_cast<int>(TChangeMode::Keep));
    UsrDataBoxChange();
    if (SeqDispExtBox->currentIndex() == static_cast<int>(TChangeMode::Add) ||
        SeqDispExtBox->currentIndex() == static_cast<int>(TChangeMode::Remove))
        SeqDispExtBox->setCurrentIndex(static_cast<int>(TChangeMode::Keep));
    for (QCheckBox *B : {CorrSeqExtLengthBox, RemSeqEndBox, RemJunkBox, SeqCutBox})
        B->setChecked(false);

    std::vector<QWidget *> Locked = {UsrDataBox,          UsrDataEveryBox,  EditUsrDataChar, EditUsrDataHex,
                                     CorrSeqExtLengthBox, SeqDispExtColBox, RemSeqEndBox,    RemJunkBox,
                                     SeqCutBox,           SeqCutEdit};
    // A matrix keeps the length where the first sequence header keeps
    // loading one (the source's or a file's) or keeps loading none.
    if (FSourceFilm.LoadIntraMatrix)
        Locked.push_back(RadioBtnIntraStandard);
    else
        Locked.insert(Locked.end(), {RadioBtnIntraManual, OpenIntraBtn, EditIntraFile});
    if (FSourceFilm.LoadNonIntraMatrix)
        Locked.push_back(RadioBtnNonIntraStandard);
    else
        Locked.insert(Locked.end(), {RadioBtnNonIntraManual, OpenNonIntraBtn, EditNonIntraFile});
    const QString Why = ToQtMultiLine(L_KeepsLength);
    for (QWidget *W : Locked) {
        FLocked.emplace_back(W, W->isEnabled());
        W->setEnabled(false);
        W->setToolTip(Why);
    }
    // Of the display extension's list only adding and removing change the
    // length.
    if (auto *Model = qobject_cast<QStandardItemModel *>(SeqDispExtBox->model())) {
        for (TChangeMode M : {TChangeMode::Add, TChangeMode::Remove}) {
            QStandardItem *Item = Model->item(static_cast<int>(M));
            Item->setEnabled(false);
            Item->setToolTip(Why);
        }
    }
    SeqDispExtBox->setToolTip(Why);
}

void TMainForm::UnlockControls()
{
    for (auto &[W, Enabled] : FLocked) {
        W->setEnabled(Enabled);
        // Its own hint again, where it has one.
        if (ShowsHint(W))
            SetHint(W, Hint(W));
        else
            W->setToolTip(QString());
    }
    FLocked.clear();
    if (auto *Model = qobject_cast<QStandardItemModel *>(SeqDispExtBox->model())) {
        for (TChangeMode M : {TChangeMode::Add, TChangeMode::Remove}) {
            QStandardItem *Item = Model->item(static_cast<int>(M));
            Item->setEnabled(true);
            Item->setToolTip(QString());
        }
    }
    SeqDispExtBox->setToolTip(QString());
}

void TMainForm::ShowWriteStep()
{
    // No event is let through until the step has ended: what the window
    // shows is painted now.
    FWriteStepShown = true;
    FBeforeWriteStep = {WriteBtn->isEnabled(), ProgressBar->value()};
    StopBtn->setEnabled(false);
    WriteBtn->setEnabled(false);
    ProgressBar->setValue(ProgressBar->maximum());
    ProgressBar->setFormat(ToQt(L_InPlaceWriting));
    ProgressBar->setAlignment(Qt::AlignCenter);
    ProgressBar->setTextVisible(true);
    for (QWidget *W :
         {static_cast<QWidget *>(ProgressBar), static_cast<QWidget *>(StopBtn), static_cast<QWidget *>(WriteBtn)})
        W->repaint();
}

void TMainForm::EndWriteStep()
{
    if (!FWriteStepShown)
        return;
    FWriteStepShown = false;
    ProgressBar->setTextVisible(false);
    ProgressBar->resetFormat();
    ProgressBar->setValue(FBeforeWriteStep.second);
    WriteBtn->setEnabled(FBeforeWriteStep.first);
}
