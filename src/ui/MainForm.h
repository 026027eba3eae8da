// The main window: the source display, the user's values, the matrix and
// user-data controls, the write job, and the window texts of language.ini.
// One class, its concerns in files of their own:
//   MainForm.cpp          start-up and wiring: construction, FormCreate, the
//                         handlers' connections, keys, focus, drops, dialogs
//   MainFormLayout.cpp    the controls as a table, their hints, the dialogs
//   MainFormSource.cpp    the source and destination names, the analysed values
//   MainFormWrite.cpp     the user's values into the options model, the pass
//   MainFormMatrix.cpp    the matrix and user-data controls
//   MainFormLanguage.cpp  captions and hints, and the walk of language.ini
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QWidget>

#include "engine/Quodlify.h"
#include "job/WriteJob.h"
#include "lang/Language.h"
#include "options/Options.h"
#include "ui/QtHost.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QTimer;
class QToolButton;
class TIniFile;

// An open or save file dialog: its settings, and the chosen name.
struct TFileDialog {
    enum TKind { Open, Save };
    std::string Name;         // component name, e.g. "OpenDlgMPG"
    TKind Kind = Open;
    std::string Filter;       // Qt filter list, entries separated by ";;"
    std::string DefaultExt;   // without the dot; empty for none
    std::string InitialDir;
    std::string FileName;     // proposed name before, chosen name after
    bool MustExist = false;
};

// Shows a dialog; true with Dlg.FileName set when the user confirmed.
using TFileDialogFn = std::function<bool(TFileDialog &Dlg)>;

// What the window is made with. The defaults are the program's own.
struct TFormSetup {
    // Folder of the program: a portable language.ini beside it (read where
    // the user may write into the folder) and the start of the matrix
    // dialogs. Unset: the executable's; empty: none.
    std::optional<std::string> ProgramDir;
    // The user's folder of language.ini, the only one written at close.
    // Unset: UserConfigDir() ($XDG_CONFIG_HOME/quodlify); empty: none.
    std::optional<std::string> UserDir;
    // The package's English texts, read when neither of the two above has a
    // language file. Unset: SharedLanguageFile() of the program's folder;
    // empty: none.
    std::optional<std::string> SharedLanguageFile;
    int32_t ReadBufSize = 2500000;
    int32_t WriteBufSize = 2000000;
    TMessageBoxFn MessageBox;      // empty: Qt message boxes
    TChooseFn Choose;              // empty: Qt message boxes and list dialogs
    TFileDialogFn FileDialog;      // empty: Qt file dialogs
    // Runs after each positioned write of an in-place change or a recover
    // (N counts from 1), while its write step holds the window.
    std::function<void(long N)> AfterChangeWrite;
};

class TMainForm : public QWidget {
public:
    explicit TMainForm(TFormSetup Setup = {});
    ~TMainForm() override;
    TMainForm(const TMainForm &) = delete;
    TMainForm &operator=(const TMainForm &) = delete;

    // The engine; nullptr before creation, after a failed creation and
    // after the window has been closed.
    TQuodlify *Engine() const { return FEngine.get(); }
    TQtHost &Host() { return FHost; }
    // The language file read last; empty when there was none.
    const std::string &LanguageFile() const { return FLanguageFile; }
    const TLanguageFiles &LanguageFiles() const { return FLanguageFiles; }
    bool PassRunning() const { return FPassRunning; }
    // The analysed values the window shows (of a container: its video's).
    const TFilm &SourceFilm() const { return FSourceFilm; }
    // The settings the last CheckOptions made, and what the last write did
    // (its pass or scan, and its error).
    const TPassSettings &Settings() const { return FSettings; }
    const TPassResult &LastPass() const { return FLastPass; }
    const TError &LastError() const { return FLastError; }
    // The matrix choices (the radio buttons checked) and the matrices of the
    // files opened.
    TMatrixMode IntraMatrixMode() const { return FIntraMatrixMode; }
    TMatrixMode NonIntraMatrixMode() const { return FNonIntraMatrixMode; }
    const TQuantMatrix &ManualIntraMatrix() const { return FManualIntraMatrix; }
    const TQuantMatrix &ManualNonIntraMatrix() const { return FManualNonIntraMatrix; }
    // The size of a pixel of the layout (as laid out at 96 dpi) in the
    // window's pixels: 1 unless the screen's logical DPI is above 96 or the
    // screen is too small for the window (MainFormLayout.cpp).
    double Scale() const { return FScale; }
    // A length of the layout in the window's pixels.
    int Px(int Pixels) const;

    // Runs Body; an error that escapes it goes to ApplicationException.
    template <class F> void Guard(F &&Body);
    // The one handler of errors that escape an event handler: shows the
    // error's text in a message box; the program goes on.
    void ApplicationException(const std::string &Text);

    // --- Start-up and the small shared handlers
    void FormCreate();
    // False when Key (a typed character) must be dropped.
    static bool OnlyNumbers(QChar Key);
    void TrimSpaces(QLineEdit *Sender);
    void NoClick(QWidget *Sender);

    // --- Source display
    void OpenMPGBtnClick();
    void SaveMPGBtnClick();
    void EditSrcFileExit();
    void GetSrcFileInfo();
    void ShowInfo();
    // The source whose values the window shows: the name (as the source
    // field held it) of the last analysis that succeeded; empty after one
    // that failed.
    const std::string &SourceShown() const { return FSourceShown; }
    // A file given to the window (its command line, or dropped on it):
    // the source, analysed as if typed into the source field and left.
    void OpenSourceFile(const QString &Name);

    // --- Options and the write job
    // The user's values as the controls hold them, into the options model.
    TOptionInput ReadOptions() const;
    bool CheckOptions();
    void WriteBtnClick();
    void StopBtnClick();
    void ProgTimerTimer();
    void FormClose();
    void SpeedButton5Click();

    // --- Matrix and user data
    void RadioIntra();
    void RadioNonIntra();
    void OpenIntraBtnClick();
    void OpenNonIntraBtnClick();
    void SaveIntraBtnClick();
    void SaveNonIntraBtnClick();
    void UsrDataBoxChange();
    void EditUsrDataCharExit();
    void EditUsrDataHexExit();

    // --- Language file
    void ReadLanguage();
    void WriteLanguage();
    void ReadControlTexts(QWidget *C, const TIniFile &Ini);
    void WriteControlTexts(QWidget *C, TIniFile &Ini);
    void ReadLabelsBtnClick();
    void WriteLabelsBtnClick();

    // The controls in the order the language file visits them (the window's
    // own list when Parent is the window).
    const std::vector<QWidget *> &ChildControls(QWidget *Parent) const;
    // The hint (Windows-1252, CR LF line breaks) and whether it is shown.
    static std::string Hint(const QWidget *C);
    static void SetHint(QWidget *C, const std::string &Text);
    static bool ShowsHint(const QWidget *C);
    // The caption of a label, button, check box, radio button or frame, in
    // Windows-1252; labels size themselves to it.
    static std::string Caption(const QWidget *C);
    static void SetCaption(QWidget *C, const std::string &Text);

    // --- Controls, named as the window's components
    QLabel *Label1, *Label4, *LabelProgess, *Label15, *Label16;
    QLineEdit *EditSrcFile, *EditDestFile;
    QToolButton *OpenMPGBtn, *SaveMPGBtn, *StopBtn, *WriteBtn, *SpeedButton5, *ReadLabelsBtn, *WriteLabelsBtn;
    QProgressBar *ProgressBar;
    QPlainTextEdit *LogMemo;
    QCheckBox *CheckBox1, *RemJunkBox;

    QGroupBox *GroupBox3;
    QLabel *LabelContainer; // the line of a container's video, set into the frame's top line
    QLabel *Label5, *Label6, *Label7, *Label8, *Label9, *LabelVBVBuff, *LabelConstrParam, *LabelIntraMatrix,
        *LabelNonIntraMatrix;
    QLineEdit *EditResX, *EditResY, *EditBitrate;
    QComboBox *AspectBox, *FrameRateBox;

    QGroupBox *GroupBox1;
    QRadioButton *RadioBtnIntraStandard, *RadioBtnIntraSame, *RadioBtnIntraManual;
    QLineEdit *EditIntraFile;
    QToolButton *OpenIntraBtn, *SaveIntraBtn;

    QGroupBox *GroupBox2;
    QRadioButton *RadioBtnNonIntraStandard, *RadioBtnNonIntraSame, *RadioBtnNonIntraManual;
    QLineEdit *EditNonIntraFile;
    QToolButton *OpenNonIntraBtn, *SaveNonIntraBtn;

    QGroupBox *GroupBox6;
    QCheckBox *FrameTypeProgBox, *TffBox;
    QLabel *Label10, *Label2, *Label11, *LabelScanningMode, *Label3;

    QGroupBox *GroupBox5;
    QLabel *Label18, *Label19, *Label20, *Label21, *Label22, *Label23, *Label25, *Label12, *Label13, *Label27;
    QLabel *LabelGOPcoded, *LabelGOPTopFieldsTff, *LabelGOPTopFields, *LabelGOPBottomFields,
        *LabelGOPBottomFieldsTff;
    QLineEdit *GOPTimeEditH, *GOPTimeEditM, *GOPTimeEditS, *GOPTimeEditF;
    QCheckBox *ResetTimeStampsBox, *ZeroBrokenLinkBox;

    QGroupBox *GroupBox4;
    QCheckBox *ProgSeqBox, *CorrSeqExtLengthBox;

    QGroupBox *GroupBox9;
    QComboBox *UsrDataBox, *UsrDataEveryBox;
    QLabel *LabelUserData, *LabelCharStr, *LabelHexStr;
    QCheckBox *UsrDataFoundBox;
    QLineEdit *EditUsrDataChar, *EditUsrDataHex;

    QGroupBox *GroupBox8;
    QComboBox *SeqDispExtBox;
    QLabel *Label17, *Label14;
    QCheckBox *SeqDispExtFoundBox, *SeqDispExtColBox;
    QLineEdit *EditXSizeSeqDispExt;

    QGroupBox *GroupBox7;
    QCheckBox *RemSeqEndBox, *SeqCutBox;
    QLineEdit *SeqCutEdit;

    QTimer *ProgTimer;

    // --- Non-visual parts
    TFileDialog OpenDlgMPG, SaveMPGDlg, OpenIntraDlg, OpenNonIntraDlg, SaveIntraDlg, SaveNonIntraDlg;

protected:
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;

private:
    void CreateLayout();
    void ConnectHandlers();
    void SetTabOrder();
    bool Execute(TFileDialog &Dlg);
    static std::string FileNameOf(const QLineEdit *Edit);
    // Makes the control take part in the language file's Hint section.
    static void ShowHint(QWidget *C);
    // The matrix mode the radio buttons of a group select.
    static TMatrixMode MatrixModeOf(const QRadioButton *Manual, const QRadioButton *Same);
    void OpenMatrix(TFileDialog &Dlg, QLineEdit *Edit, QRadioButton *Manual, QToolButton *SaveBtn,
                    TQuantMatrix &Dest);
    void SaveMatrix(TFileDialog &Dlg, TMatrixMode Mode, const TQuantMatrix &Source, const TQuantMatrix &Manual);
    void ShowMatrixGroup(bool Loaded, const TQuantMatrix &Matrix, const char *DefaultText,
                         const std::string &Key, QLabel *Label, QToolButton *SaveBtn, QRadioButton *Standard,
                         QRadioButton *Same, QRadioButton *Manual);
    void AddChild(QWidget *Parent, QWidget *Child);
    // The save dialog for the destination of Source (of the kind shown).
    void SetDestinationDialog(const std::string &Source);
    // --- The write job (MainFormJob.cpp)
    // Opens Job on Name (its video stream Video of a container): a source
    // with an unfinished change asks to complete or undo it first. False,
    // with the message shown, when it can't be used.
    bool OpenJob(TWriteJob &Job, const std::string &Name, int Video, bool VideoGiven);
    // Asks what to do with the unfinished change of Name (its journal
    // Journal) and does it: true when it was completed or undone.
    bool RecoverSource(const std::string &Name, const std::string &Journal);
    // Of a container with several video streams: the one the user chooses
    // (1 = the first), 0 for none.
    int ChooseVideo(TQuodlify &Engine, const TContainerMap &Map, const std::string &Name);
    // The line of a container's video, and the controls whose change would
    // alter its length locked (or, for an elementary stream, given back).
    void ShowContainer();
    void LockControls();
    void UnlockControls();
    // The control whose value changes the length, by its caption.
    std::string LengthName(TLengthOption Option) const;
    // Runs the job planned (Plan) with the pass's buttons and progress.
    void RunJob(TWriteJob &Job, TWritePlan &Plan, const TOptionInput &Options);
    void ShowJobError(const TError &Error, const TWriteJob &Job, const std::string &Source,
                      const std::string &Destination, int Video);
    // The write step of an in-place change or a recover: the buttons can't
    // pause or stop it, and the bar says so.
    void ShowWriteStep();
    void EndWriteStep();
    // After a pass: the percentage label and the bar tell how it ended.
    void ShowPassEnd();
    // The captions of the source and destination fields whole before them.
    void FitFileLabels();
    // Every caption whole in its control on a scaled layout.
    void FitCaptions();

    TFormSetup FSetup;
    double FScale = 1;
    std::string FProgramDir;
    TLanguageFiles FLanguageFiles;
    std::string FLanguageFile;
    TQtHost FHost;
    // Shared with a running pass, so that closing the window during the pass
    // clears the window's reference at once while the object lives on until
    // the pass has returned.
    std::shared_ptr<TQuodlify> FEngine;
    // The matrix choices (the radio buttons checked) and the matrices of the
    // files opened.
    TMatrixMode FIntraMatrixMode = TMatrixMode::Standard;
    TMatrixMode FNonIntraMatrixMode = TMatrixMode::Standard;
    TQuantMatrix FManualIntraMatrix{};
    TQuantMatrix FManualNonIntraMatrix{};
    // The settings of the next pass (CheckOptions), and what the last one did.
    TPassSettings FSettings;
    TPassResult FLastPass;
    TError FLastError;
    // The values of the source shown.
    TFilm FSourceFilm;
    // The container of the source shown (Kind None: an elementary stream).
    struct TShownContainer {
        TContainerKind Kind = TContainerKind::None;
        int Video = 1;   // the video stream shown, 1 = the first
        int Videos = 0;  // the container's video streams
        unsigned Id = 0; // its PID or stream id
    } FContainer;
    // The controls locked while a container's video is shown, with whether
    // each was enabled before.
    std::vector<std::pair<QWidget *, bool>> FLocked;
    bool FWriteStepShown = false;
    std::pair<bool, int> FBeforeWriteStep; // the write button enabled, the bar's position
    // True while RewriteStream runs (its handlers run nested inside it).
    bool FPassRunning = false;
    std::string FSourceShown;
    // A source name left during a pass, to be analysed when it has ended.
    bool FSourcePending = false;
    std::unordered_map<QWidget *, std::vector<QWidget *>> FChildren;
    // The "leave" handlers of the text fields.
    std::unordered_map<QObject *, std::function<void()>> FLeave;
};

template <class F> void TMainForm::Guard(F &&Body)
{
    try {
        Body();
    } catch (const std::exception &E) {
        ApplicationException(E.what());
    } catch (...) {
        ApplicationException("Unknown error");
    }
}
