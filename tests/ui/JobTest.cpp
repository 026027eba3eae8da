// The window through the write job: the video of program and transport
// streams shown and written, changes in place, the notes of a job, and the
// host's questions with choices. (A journal left by an interrupted change:
// JobProcessTest.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "UiSupport.h"
#include "lang/Cp1252.h"
#include "lang/Messages.h"
#include "support/Packer.h"
#include "ui/Texts.h"

namespace {

std::string Text(const QLineEdit *E) { return E->text().toStdString(); }
std::string Cap(const QWidget *W) { return TMainForm::Caption(W); }

// What the window shows of a source: the values its controls give the
// options model and the captions the analysis composes.
struct TShown {
    TOptionInput Options;
    std::vector<std::string> Captions;
    bool operator==(const TShown &) const = default;
};

void PrintTo(const TShown &S, std::ostream *Os)
{
    for (const std::string &C : S.Captions)
        *Os << C << " | ";
}

TShown Shown(TMainForm &F)
{
    TShown S{F.ReadOptions(), {}};
    for (QWidget *W : std::initializer_list<QWidget *>{
             F.LabelVBVBuff, F.LabelConstrParam, F.LabelIntraMatrix, F.LabelNonIntraMatrix, F.LabelScanningMode,
             F.Label2, F.Label3, F.Label10, F.Label11, F.LabelGOPcoded, F.LabelGOPTopFields, F.LabelGOPBottomFields,
             F.LabelGOPTopFieldsTff, F.LabelGOPBottomFieldsTff})
        S.Captions.push_back(Cap(W));
    S.Captions.push_back(std::to_string(F.SeqDispExtFoundBox->isChecked()) +
                         std::to_string(F.UsrDataFoundBox->isChecked()));
    return S;
}

// A stream in the containers the test's own multiplexer makes of it, each
// video byte's offset known.
struct TContainerFile {
    const char *Kind;
    std::string File;
    TPacked Packed;
    const char *Extension;
};

std::vector<TContainerFile> Containers(const TTempDir &Dir, const std::vector<uint8_t> &Es)
{
    std::vector<TContainerFile> C = {
        {"transport stream", Dir.File("movie.ts"), PackTransport(Es, {170, 100, 184}), "ts"},
        {"transport stream (192-byte packets)", Dir.File("movie.m2ts"), PackTransport(Es, {184}, 192), "m2ts"},
        {"program stream", Dir.File("movie.mpg"), PackProgram(Es, {2000, 700}), "mpg"},
        {"MPEG-1 program stream", Dir.File("movie.vob"), PackProgram(Es, {1000}, true), "vob"},
    };
    for (const TContainerFile &F : C)
        WriteFileBytes(F.File, F.Packed.Bytes);
    return C;
}

// The video's bytes at Offsets.
std::vector<uint8_t> VideoOf(const std::vector<uint8_t> &Bytes, const std::vector<int64_t> &Offsets)
{
    std::vector<uint8_t> V;
    V.reserve(Offsets.size());
    for (int64_t O : Offsets)
        V.push_back(Bytes.at(static_cast<size_t>(O)));
    return V;
}

// Where B differs from A outside the video's payload (empty: nowhere).
std::string OutsideTheVideo(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B,
                            const std::vector<int64_t> &Offsets)
{
    if (A.size() != B.size())
        return "sizes " + std::to_string(A.size()) + " and " + std::to_string(B.size());
    const std::set<int64_t> Video(Offsets.begin(), Offsets.end());
    for (size_t I = 0; I < A.size(); ++I)
        if (A[I] != B[I] && !Video.count(static_cast<int64_t>(I)))
            return "byte " + std::to_string(I);
    return std::string();
}

// Values that keep the length, changed in the window: the other aspect
// ratio, 29.97 frames/s, the other field order, time codes from 01:00:00:00.
void KeepLengthEdits(TMainForm &F)
{
    F.AspectBox->setCurrentIndex(F.AspectBox->currentIndex() == 3 ? 2 : 3);
    F.FrameRateBox->setCurrentIndex(4);
    F.TffBox->setChecked(!F.TffBox->isChecked());
    F.ResetTimeStampsBox->setChecked(true);
    F.GOPTimeEditH->setText(QStringLiteral("1"));
}

// Loads Source into a window, changes it with Edit and writes it to
// Destination: the messages shown.
std::vector<TShownMessage> WindowWrite(const std::string &Source, const std::string &Destination,
                                       const std::function<void(TMainForm &)> &Edit)
{
    TFormRig Rig;
    Rig.Load(Source);
    EXPECT_EQ(Rig.Form->SourceShown(), Source);
    if (Edit)
        Edit(*Rig.Form);
    Rig.Form->EditDestFile->setText(QString::fromStdString(Destination));
    QTest::mouseClick(Rig.Form->WriteBtn, Qt::LeftButton);
    return Rig.TakeMessages();
}

// The controls a container's video can't change (for a source whose first
// sequence header loads no matrix).
std::vector<QWidget *> LockedControls(TMainForm &F)
{
    std::vector<QWidget *> L = {F.UsrDataBox, F.UsrDataEveryBox, F.EditUsrDataChar, F.EditUsrDataHex};
    L.insert(L.end(), {F.CorrSeqExtLengthBox, F.SeqDispExtColBox, F.RemSeqEndBox, F.RemJunkBox, F.SeqCutBox});
    L.insert(L.end(), {F.SeqCutEdit, F.RadioBtnIntraManual, F.OpenIntraBtn, F.EditIntraFile});
    L.insert(L.end(), {F.RadioBtnNonIntraManual, F.OpenNonIntraBtn, F.EditNonIntraFile});
    return L;
}

bool ItemEnabled(QComboBox *Box, int Index)
{
    auto *Model = qobject_cast<QStandardItemModel *>(Box->model());
    return Model && Model->item(Index)->isEnabled();
}

const std::vector<uint8_t> &BigStream()
{
    // pal_timecode.m2v many times over: a pass that lets events through
    // often enough to be paused and stopped.
    static const std::vector<uint8_t> Big = [] {
        const std::vector<uint8_t> One = ReadFileBytes(DataFile("pal_timecode.m2v"));
        std::vector<uint8_t> All;
        for (int I = 0; I < 60; ++I)
            All.insert(All.end(), One.begin(), One.end());
        return All;
    }();
    return Big;
}

} // namespace

// A container's video shows the values of the same stream as an elementary
// stream, with its line under the source field; the controls that would
// change its length are locked with a hint why, and given back for an
// elementary stream.
TEST(WindowContainers, VideoShownAsItsElementaryStream)
{
    for (const char *Stream : {"svcd_userdata.m2v", "ilace_tff.m2v"}) {
        TTempDir Dir;
        const std::vector<uint8_t> Es = ReadFileBytes(DataFile(Stream));
        TFormRig Elementary;
        Elementary.Load(DataFile(Stream));
        const TShown Expected = Shown(*Elementary.Form);
        for (const TContainerFile &C : Containers(Dir, Es)) {
            SCOPED_TRACE(std::string(Stream) + " in a " + C.Kind);
            TFormRig Rig;
            TMainForm &F = *Rig.Form;
            Rig.Load(C.File);
            EXPECT_TRUE(Rig.TakeMessages().empty());
            ASSERT_EQ(F.SourceShown(), C.File);
            EXPECT_TRUE(F.WriteBtn->isEnabled());
            EXPECT_EQ(Shown(F), Expected);
            const bool Program = std::string(C.Kind).find("program") != std::string::npos;
            const std::string Line =
                Program ? "Program stream, video 1 of 1 (stream id 0xE0): only values that keep the length can be "
                          "changed"
                        : "Transport stream, video 1 of 1 (PID 0x0100): only values that keep the length can be "
                          "changed";
            EXPECT_TRUE(F.LabelContainer->isVisible());
            EXPECT_EQ(Cap(F.LabelContainer), Line) << "whole in the frame's top line";
            EXPECT_EQ(FromQt(F.LabelContainer->toolTip()), Line);
            EXPECT_EQ(F.LabelContainer->mapTo(&F, QPoint(0, 0)), QPoint(F.EditSrcFile->x(), 32))
                << "under the source field";
            EXPECT_EQ(LayoutFaults(F), std::vector<std::string>());
            // The destination keeps the container's extension.
            EXPECT_EQ(Text(F.EditDestFile), Dir.File(std::string("movie.0.") + C.Extension));
            EXPECT_EQ(F.SaveMPGDlg.DefaultExt, C.Extension);
            for (QWidget *W : LockedControls(F)) {
                EXPECT_FALSE(W->isEnabled()) << W->objectName().toStdString();
                EXPECT_EQ(W->toolTip(), ToQtMultiLine(L_KeepsLength)) << W->objectName().toStdString();
            }
            EXPECT_FALSE(ItemEnabled(F.SeqDispExtBox, 1)) << "add";
            EXPECT_TRUE(ItemEnabled(F.SeqDispExtBox, 2)) << "change";
            EXPECT_FALSE(ItemEnabled(F.SeqDispExtBox, 3)) << "remove";
            for (QWidget *W : std::initializer_list<QWidget *>{
                     F.EditResX, F.AspectBox, F.FrameRateBox, F.EditBitrate, F.TffBox, F.FrameTypeProgBox, F.ProgSeqBox,
                     F.GOPTimeEditH, F.ResetTimeStampsBox, F.EditXSizeSeqDispExt, F.RadioBtnIntraStandard})
                EXPECT_TRUE(W->isEnabled()) << W->objectName().toStdString();

            // An elementary stream again: every control as for it alone.
            Rig.Load(DataFile(Stream));
            EXPECT_FALSE(F.LabelContainer->isVisible());
            EXPECT_EQ(F.SaveMPGDlg.DefaultExt, "m2v");
            for (QWidget *W : LockedControls(F)) {
                const QWidget *Same = Elementary.Form->findChild<QWidget *>(W->objectName());
                EXPECT_EQ(W->isEnabled(), Same->isEnabled()) << W->objectName().toStdString();
                EXPECT_EQ(W->toolTip(), Same->toolTip()) << W->objectName().toStdString();
            }
            EXPECT_TRUE(ItemEnabled(F.SeqDispExtBox, 1));
            EXPECT_TRUE(ItemEnabled(F.SeqDispExtBox, 3));
            EXPECT_EQ(Shown(F), Expected);
        }
    }
}

// Choices made before a container's video is loaded that would change its
// length are taken back; a matrix keeps its length where the source loads
// one (Standard locked, a file allowed).
TEST(WindowContainers, ChoicesThatChangeTheLengthTakenBack)
{
    TTempDir Dir;
    const std::vector<uint8_t> Es = ReadFileBytes(DataFile("matrices.m2v"));
    const TPacked Ts = PackTransport(Es, {184});
    WriteFileBytes(Dir.File("matrices.ts"), Ts.Bytes);
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    F.RemSeqEndBox->setChecked(true);
    F.SeqCutBox->setChecked(true);
    F.CorrSeqExtLengthBox->setChecked(true);
    F.UsrDataBox->setCurrentIndex(1);
    emit F.UsrDataBox->activated(1);
    F.SeqDispExtBox->setCurrentIndex(3);
    Rig.Load(Dir.File("matrices.ts"));
    EXPECT_TRUE(Rig.TakeMessages().empty());
    for (QCheckBox *B : {F.RemSeqEndBox, F.SeqCutBox, F.CorrSeqExtLengthBox})
        EXPECT_FALSE(B->isChecked()) << B->objectName().toStdString();
    EXPECT_EQ(F.UsrDataBox->currentIndex(), 0);
    EXPECT_TRUE(F.UsrDataEveryBox->isHidden());
    EXPECT_EQ(F.SeqDispExtBox->currentIndex(), 0);
    EXPECT_TRUE(F.RadioBtnIntraSame->isChecked());
    EXPECT_FALSE(F.RadioBtnIntraStandard->isEnabled());
    EXPECT_EQ(F.RadioBtnIntraStandard->toolTip(), ToQtMultiLine(L_KeepsLength));
    EXPECT_TRUE(F.OpenIntraBtn->isEnabled());
    EXPECT_TRUE(F.RadioBtnNonIntraSame->isChecked());
    EXPECT_FALSE(F.RadioBtnNonIntraStandard->isEnabled());

    // A value set by program all the same is refused before anything is
    // written, naming the control.
    F.RemSeqEndBox->setChecked(true);
    F.EditDestFile->setText(QString::fromStdString(Dir.File("out.ts")));
    F.WriteBtnClick();
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, FormatMessage(L_ContainerLength, {"\"Remove Seq. End Codes\""}));
    EXPECT_EQ(Msgs[0].Caption, L_Error);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.ts")));
}

// "Write!" writes a copy of the container in which only bytes of the
// video's payload differ, and the video is what the window writes for the
// same stream as an elementary stream.
TEST(WindowContainers, CopyChangesOnlyTheVideosBytes)
{
    TTempDir Dir;
    const std::vector<uint8_t> Es = ReadFileBytes(DataFile("ilace_tff.m2v"));
    WriteFileBytes(Dir.File("movie.m2v"), Es);
    ASSERT_TRUE(WindowWrite(Dir.File("movie.m2v"), Dir.File("es.m2v"), KeepLengthEdits).empty());
    const std::vector<uint8_t> EsOut = ReadFileBytes(Dir.File("es.m2v"));
    ASSERT_EQ(EsOut.size(), Es.size());
    ASSERT_NE(EsOut, Es);
    for (const TContainerFile &C : Containers(Dir, Es)) {
        SCOPED_TRACE(C.Kind);
        const std::string Out = Dir.File(std::string("out.") + C.Extension);
        TFormRig Rig;
        Rig.Load(C.File);
        KeepLengthEdits(*Rig.Form);
        Rig.Form->EditDestFile->setText(QString::fromStdString(Out));
        QTest::mouseClick(Rig.Form->WriteBtn, Qt::LeftButton);
        EXPECT_TRUE(Rig.TakeMessages().empty());
        EXPECT_EQ(Cap(Rig.Form->LabelProgess), "100%");
        const std::vector<uint8_t> Bytes = ReadFileBytes(Out);
        EXPECT_EQ(OutsideTheVideo(C.Packed.Bytes, Bytes, C.Packed.Offsets), "");
        EXPECT_EQ(VideoOf(Bytes, C.Packed.Offsets), EsOut);
        const std::vector<std::string> Log = [&] {
            std::vector<std::string> L;
            for (const QString &S : Rig.Form->LogMemo->toPlainText().split(QLatin1Char('\n')))
                L.push_back(S.toStdString());
            return L;
        }();
        ASSERT_GE(Log.size(), 3u);
        EXPECT_EQ(Log.back().rfind("video bytes changed: ", 0), 0u) << Log.back();
    }
}

// The program and transport streams of ffmpeg (a DVD's, with navigation
// packs and audio) written from the window: a copy, and in place, each as
// the job writes it directly.
TEST(WindowContainers, FfmpegContainersCopiedAndChangedInPlace)
{
    for (const char *Fixture : {"program_stream.mpg", "containers/dvd.vob", "containers/audio.ts"}) {
        SCOPED_TRACE(Fixture);
        TTempDir Dir;
        const std::string Src = Dir.File("movie" + std::filesystem::path(Fixture).extension().string());
        WriteFileBytes(Src, ReadFileBytes(DataFile(Fixture)));
        const auto Wide = [](TOptionInput &In) { In.AspectIndex = In.AspectIndex == 3 ? 2 : 3; };
        ASSERT_FALSE(JobWrite(Src, Dir.File("direct"), Wide));
        const auto Edit = [](TMainForm &F) { F.AspectBox->setCurrentIndex(F.AspectBox->currentIndex() == 3 ? 2 : 3); };
        EXPECT_TRUE(WindowWrite(Src, Dir.File("copy"), Edit).empty());
        EXPECT_EQ(ReadFileBytes(Dir.File("copy")), ReadFileBytes(Dir.File("direct")));
        const auto Asked = WindowWrite(Src, Src, Edit);
        ASSERT_EQ(Asked.size(), 1u);
        EXPECT_EQ(Asked[0].Caption, L_AskInPlace);
        EXPECT_EQ(ReadFileBytes(Src), ReadFileBytes(Dir.File("direct")));
    }
}

// A container's copy pauses, goes on and stops as an elementary stream's
// pass does; a stopped copy leaves no destination.
TEST(WindowContainers, PauseContinueAndStop)
{
    TTempDir Dir;
    const TPacked Ts = PackTransport(BigStream(), {184});
    WriteFileBytes(Dir.File("big.ts"), Ts.Bytes);
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(Dir.File("big.ts"));
    F.AspectBox->setCurrentIndex(2);
    const std::string Out = Dir.File("out.ts");
    F.EditDestFile->setText(QString::fromStdString(Out));
    std::vector<std::string> Seen;
    QTimer::singleShot(0, &F, [&] {
        QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
        Seen.push_back(Cap(F.WriteBtn));
        EXPECT_TRUE(F.Engine()->PauseRequested());
        QTimer::singleShot(100, &F, [&] {
            QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
            Seen.push_back(Cap(F.WriteBtn));
        });
    });
    QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
    EXPECT_EQ(Seen, (std::vector<std::string>{L_Continue, L_Pause}));
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_EQ(Cap(F.LabelProgess), "100%");
    const std::string Direct = Dir.File("direct.ts");
    ASSERT_FALSE(JobWrite(Dir.File("big.ts"), Direct, [](TOptionInput &In) { In.AspectIndex = 2; }));
    EXPECT_EQ(ReadFileBytes(Out), ReadFileBytes(Direct));

    std::filesystem::remove(Out);
    QTimer::singleShot(0, &F, [&] { QTest::mouseClick(F.StopBtn, Qt::LeftButton); });
    QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
    EXPECT_TRUE(Rig.TakeMessages().empty()) << "a stop is the user's: no message";
    EXPECT_EQ(Cap(F.LabelProgess), L_Stop);
    EXPECT_EQ(Cap(F.WriteBtn), L_Write);
    EXPECT_FALSE(F.StopBtn->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(Out));
}

// Several video streams: the window asks which one in a list (number, PID
// or stream id, size, frame rate), shows and writes that one; no choice
// loads nothing.
TEST(WindowContainers, SeveralVideoStreamsChosenFromAList)
{
    struct TCase {
        const char *File;
        std::vector<std::string> Rows;
        const char *Line;
    };
    const TCase Cases[] = {
        {"containers/two_videos.ts",
         {"Video 1: PID 0x0100, 352 x 288, 25.000 frames/s", "Video 2: PID 0x0101, 352 x 240, 29.970 frames/s"},
         "Transport stream, video 2 of 2 (PID 0x0101): only values that keep the length can be changed"},
        {"containers/two_videos.mpg",
         {"Video 1: stream id 0xE0, 352 x 288, 25.000 frames/s", "Video 2: stream id 0xE1, 352 x 240, 29.970 frames/s"},
         "Program stream, video 2 of 2 (stream id 0xE1): only values that keep the length can be changed"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.File);
        TFormRig Rig;
        TMainForm &F = *Rig.Form;
        const std::string Src = DataFile(C.File);
        Rig.Choices.push_back(1);
        Rig.Load(Src);
        EXPECT_TRUE(Rig.TakeMessages().empty());
        ASSERT_EQ(Rig.ChoicesShown.size(), 1u);
        const TShownChoice &Asked = Rig.ChoicesShown[0];
        EXPECT_TRUE(Asked.AsList);
        EXPECT_EQ(Asked.Choices, C.Rows);
        EXPECT_EQ(Asked.Text, FormatMessage(L_ChooseVideo, {Src, "2"}));
        EXPECT_EQ(Asked.Caption, L_AskVideo);
        EXPECT_EQ(Text(F.EditResY), "240");
        EXPECT_EQ(F.FrameRateBox->currentIndex(), 4);
        EXPECT_EQ(Cap(F.LabelContainer), C.Line);
        // Written: the second video changed, as the job writes it directly.
        F.AspectBox->setCurrentIndex(3);
        const std::string Out = Rig.Dir.File("out");
        F.EditDestFile->setText(QString::fromStdString(Out));
        F.WriteBtnClick();
        EXPECT_TRUE(Rig.TakeMessages().empty());
        EXPECT_EQ(Rig.ChoicesShown.size(), 1u) << "the stream chosen is kept for the write";
        const std::string Direct = Rig.Dir.File("direct");
        const auto Wide = [](TOptionInput &In) { In.AspectIndex = 3; };
        ASSERT_FALSE(JobWrite(Src, Direct, Wide, 2));
        EXPECT_EQ(ReadFileBytes(Out), ReadFileBytes(Direct));

        // No choice: nothing loaded, nothing said.
        Rig.Choices.push_back(-1);
        Rig.Load(DataFile("pal_timecode.m2v"));
        Rig.Load(Src);
        EXPECT_TRUE(Rig.TakeMessages().empty());
        EXPECT_EQ(F.SourceShown(), "");
        EXPECT_FALSE(F.WriteBtn->isEnabled());
        EXPECT_FALSE(F.LabelContainer->isVisible());
    }
}

// A real DVB multiplex with four video streams: the list, and the line of
// the one chosen.
TEST(WindowContainers, RealMultiplexOfFourVideos)
{
    const std::string Src = std::string(QUODLIFY_SAMPLES) + "/containers/tsduck_test-108.ts";
    if (!std::filesystem::exists(Src))
        GTEST_SKIP() << "no real-world samples in " << QUODLIFY_SAMPLES;
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(Src);
    EXPECT_TRUE(Rig.TakeMessages().empty());
    ASSERT_EQ(Rig.ChoicesShown.size(), 1u);
    const std::vector<std::string> &Rows = Rig.ChoicesShown[0].Choices;
    ASSERT_EQ(Rows.size(), 4u);
    EXPECT_EQ(Rows[0], "Video 1: PID 0x0200, 720 x 576, 25.000 frames/s");
    EXPECT_EQ(Rows[3].rfind("Video 4: PID 0x0208, ", 0), 0u) << Rows[3];
    EXPECT_EQ(Cap(F.LabelContainer),
              "Transport stream, video 1 of 4 (PID 0x0200): only values that keep the length can be changed");
    F.AspectBox->setCurrentIndex(2);
    F.EditDestFile->setText(QString::fromStdString(Rig.Dir.File("out.ts")));
    F.WriteBtnClick();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    ASSERT_FALSE(JobWrite(Src, Rig.Dir.File("direct.ts"), [](TOptionInput &In) { In.AspectIndex = 2; }));
    EXPECT_EQ(ReadFileBytes(Rig.Dir.File("out.ts")), ReadFileBytes(Rig.Dir.File("direct.ts")));
}

// A container whose video can't be read shows the multiplexed message and
// why; nothing is loaded.
TEST(WindowContainers, UnreadableContainerGetsTheMultiplexedMessage)
{
    TTempDir Dir;
    // transport_stream.ts with its program association table made null packets.
    std::vector<uint8_t> Bytes = ReadFileBytes(DataFile("transport_stream.ts"));
    for (size_t At = 0; At + 188 <= Bytes.size(); At += 188)
        if (Bytes[At] == 0x47 && (Bytes[At + 1] & 0x1F) == 0 && Bytes[At + 2] == 0) {
            Bytes[At + 1] = static_cast<uint8_t>((Bytes[At + 1] & 0xE0) | 0x1F);
            Bytes[At + 2] = 0xFF;
        }
    WriteFileBytes(Dir.File("nopat.ts"), Bytes);
    TFormRig Rig;
    Rig.Load(DataFile("pal_timecode.m2v"));
    Rig.Load(Dir.File("nopat.ts"));
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text,
              L_ErrQuodlifyMultiplexed + "\r\n" +
                  FormatMessage(L_VideoUnreadable, {"no program association table (PID 0) in its first 16 MB"}));
    EXPECT_EQ(Msgs[0].Caption, L_Error);
    EXPECT_EQ(Rig.Form->SourceShown(), "");
    EXPECT_FALSE(Rig.Form->WriteBtn->isEnabled());
}

// A destination that names the source: "Write!" asks, and Yes writes only
// the changed header bytes into it, with the write step said to be beyond
// pause and stop; the result is the copy's. No writes nothing.
TEST(WindowInPlace, AskedThenChangedInPlace)
{
    TTempDir Dir;
    const std::vector<uint8_t> Es = ReadFileBytes(DataFile("ilace_tff.m2v"));
    WriteFileBytes(Dir.File("movie.m2v"), Es);
    ASSERT_TRUE(WindowWrite(Dir.File("movie.m2v"), Dir.File("copy.m2v"), KeepLengthEdits).empty());
    const TPacked Ts = PackTransport(Es, {170, 184});
    WriteFileBytes(Dir.File("movie.ts"), Ts.Bytes);
    ASSERT_TRUE(WindowWrite(Dir.File("movie.ts"), Dir.File("copy.ts"), KeepLengthEdits).empty());
    std::filesystem::create_symlink(Dir.File("movie.ts"), Dir.File("link.ts"));
    struct TCase {
        const char *Name;
        std::string Source, Destination, Copy;
        std::vector<uint8_t> Before;
    };
    const TCase Cases[] = {
        {"elementary stream", Dir.File("movie.m2v"), Dir.File("movie.m2v"), Dir.File("copy.m2v"), Es},
        {"transport stream through a link", Dir.File("movie.ts"), Dir.File("link.ts"), Dir.File("copy.ts"), Ts.Bytes},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TFormRig Rig;
        TMainForm &F = *Rig.Form;
        Rig.Load(C.Source);
        KeepLengthEdits(F);
        F.EditDestFile->setText(QString::fromStdString(C.Destination));
        const std::string Asked = FormatMessage(L_SourceAskInPlace, {C.Source});
        Rig.Answers.push_back(TMsgResult::No);
        F.WriteBtnClick();
        auto Msgs = Rig.TakeMessages();
        ASSERT_EQ(Msgs.size(), 1u);
        EXPECT_EQ(Msgs[0].Text, Asked);
        EXPECT_EQ(Msgs[0].Caption, L_AskInPlace);
        EXPECT_EQ(Msgs[0].Icon, TMsgIcon::Question);
        EXPECT_EQ(Msgs[0].Buttons, TMsgButtons::YesNo);
        EXPECT_EQ(ReadFileBytes(C.Source), C.Before) << "No writes nothing";
        EXPECT_EQ(Cap(F.LabelProgess), "0%");

        std::vector<std::string> DuringWrites;
        Rig.OnChangeWrite = [&](long N) {
            DuringWrites.push_back(std::to_string(N) + ":" + std::to_string(F.StopBtn->isEnabled()) +
                                   std::to_string(F.WriteBtn->isEnabled()) +
                                   std::to_string(F.ProgressBar->isTextVisible()) + ":" +
                                   FromQt(F.ProgressBar->text()));
        };
        Rig.Answers.push_back(TMsgResult::Yes);
        F.WriteBtnClick();
        Msgs = Rig.TakeMessages();
        ASSERT_EQ(Msgs.size(), 1u);
        EXPECT_EQ(Msgs[0].Text, Asked);
        EXPECT_EQ(ReadFileBytes(C.Source), ReadFileBytes(C.Copy));
        EXPECT_FALSE(std::filesystem::exists(C.Source + ".quodlify-journal"));
        ASSERT_FALSE(DuringWrites.empty());
        EXPECT_EQ(DuringWrites[0], "1:001:" + L_InPlaceWriting) << "no pause or stop, and the bar says so";
        EXPECT_EQ(Cap(F.LabelProgess), "100%");
        EXPECT_FALSE(F.ProgressBar->isTextVisible());
        EXPECT_TRUE(F.WriteBtn->isEnabled());
        EXPECT_EQ(Cap(F.WriteBtn), L_Write);
        EXPECT_EQ(
            F.LogMemo->toPlainText().split(QLatin1Char('\n')).last().toStdString().rfind("bytes changed in place: ", 0),
            0u);
    }
}

// A change that alters the length is refused in place as before, with a
// line that says why; nothing is asked or written.
TEST(WindowInPlace, LengthChangeRefusedWithWhy)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("movie.m2v"), ReadFileBytes(DataFile("pal_timecode.m2v")));
    const std::vector<uint8_t> Before = ReadFileBytes(Dir.File("movie.m2v"));
    struct TCase {
        const char *Name;
        std::function<void(TMainForm &)> Edit;
        const char *Why;
    };
    const TCase Cases[] = {
        {"user data",
         [](TMainForm &F) {
             F.UsrDataBox->setCurrentIndex(1);
             F.EditUsrDataHex->setText(QStringLiteral("41"));
         },
         "\"User Data\""},
        {"cut",
         [](TMainForm &F) {
             F.SeqCutBox->setChecked(true);
             F.SeqCutEdit->setText(QStringLiteral("2"));
         },
         "\"Cut destination at Sequence\""},
        {"sequence end codes", [](TMainForm &F) { F.RemSeqEndBox->setChecked(true); }, "\"Remove Seq. End Codes\""},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Msgs = WindowWrite(Dir.File("movie.m2v"), Dir.File("movie.m2v"), C.Edit);
        ASSERT_EQ(Msgs.size(), 1u);
        EXPECT_EQ(Msgs[0].Text, L_ErrWriteBufOpen + "\r\n" + Dir.File("movie.m2v") + " is the source\r\n" +
                                    FormatMessage(L_InPlaceLength, {C.Why}));
        EXPECT_EQ(Msgs[0].Caption, L_Error);
        EXPECT_EQ(Msgs[0].Buttons, TMsgButtons::Ok);
        EXPECT_EQ(ReadFileBytes(Dir.File("movie.m2v")), Before);
    }
}

// The scan of an in-place change pauses and stops; a stop leaves the source
// as it was, without a journal.
TEST(WindowInPlace, StoppedDuringTheScan)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("big.m2v"), BigStream());
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(Dir.File("big.m2v"));
    F.AspectBox->setCurrentIndex(2);
    F.EditDestFile->setText(QString::fromStdString(Dir.File("big.m2v")));
    Rig.Answers.push_back(TMsgResult::Yes);
    std::vector<std::string> Seen;
    QTimer::singleShot(0, &F, [&] {
        QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
        Seen.push_back(Cap(F.WriteBtn));
        QTimer::singleShot(100, &F, [&] {
            Seen.push_back(Cap(F.WriteBtn));
            QTest::mouseClick(F.StopBtn, Qt::LeftButton);
        });
    });
    F.WriteBtnClick();
    EXPECT_EQ(Seen, (std::vector<std::string>{L_Continue, L_Continue}));
    ASSERT_EQ(Rig.TakeMessages().size(), 1u) << "the question only";
    EXPECT_EQ(ReadFileBytes(Dir.File("big.m2v")), BigStream());
    EXPECT_FALSE(std::filesystem::exists(Dir.File("big.m2v.quodlify-journal")));
    EXPECT_EQ(Cap(F.LabelProgess), L_Stop);
    EXPECT_EQ(Cap(F.WriteBtn), L_Write);
}

// A file with other names is changed in place only when the user says so:
// its journal would be found under this name only.
TEST(WindowInPlace, HardLinksAskFirst)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("movie.m2v"), ReadFileBytes(DataFile("pal_timecode.m2v")));
    std::filesystem::create_hard_link(Dir.File("movie.m2v"), Dir.File("other.m2v"));
    const std::vector<uint8_t> Before = ReadFileBytes(Dir.File("movie.m2v"));
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(Dir.File("movie.m2v"));
    F.AspectBox->setCurrentIndex(2);
    F.EditDestFile->setText(QString::fromStdString(Dir.File("movie.m2v")));
    const std::string Asked = FormatMessage(L_AskHardLinks, {Dir.File("movie.m2v"), "2"});
    for (TMsgResult Answer : {TMsgResult::No, TMsgResult::Yes}) {
        Rig.Answers = {TMsgResult::Yes, Answer};
        F.WriteBtnClick();
        const auto Msgs = Rig.TakeMessages();
        ASSERT_EQ(Msgs.size(), 2u);
        EXPECT_EQ(Msgs[1].Text, Asked);
        EXPECT_EQ(Msgs[1].Buttons, TMsgButtons::YesNo);
        EXPECT_EQ(ReadFileBytes(Dir.File("other.m2v")) == Before, Answer == TMsgResult::No);
    }
}

// A destination with an unfinished change is not replaced.
TEST(WindowInPlace, DestinationWithAJournalNotReplaced)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("dest.m2v"), {'k', 'e', 'e', 'p'});
    WriteFileBytes(Dir.File("dest.m2v.quodlify-journal"), {'j'});
    const auto Msgs = WindowWrite(DataFile("pal_timecode.m2v"), Dir.File("dest.m2v"), {});
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, FormatMessage(L_DestUnfinished, {Dir.File("dest.m2v")}));
    EXPECT_EQ(ReadFileBytes(Dir.File("dest.m2v")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// The job's notes are shown as information once its step has ended: a
// journal left under its temporary name (removed when the file is opened),
// and video bytes missing from a container that is written.
TEST(WindowNotes, ShownAsInformation)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("movie.m2v"), ReadFileBytes(DataFile("pal_timecode.m2v")));
    WriteFileBytes(Dir.File("movie.m2v.quodlify-journal.new"), {'x'});
    TFormRig Rig;
    Rig.Load(Dir.File("movie.m2v"));
    auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text,
              FormatMessage(L_NoteLeftover, {Dir.File("movie.m2v.quodlify-journal.new"), Dir.File("movie.m2v")}));
    EXPECT_EQ(Msgs[0].Icon, TMsgIcon::Information);
    EXPECT_EQ(Msgs[0].Buttons, TMsgButtons::Ok);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("movie.m2v.quodlify-journal.new")));
    EXPECT_EQ(Rig.Form->SourceShown(), Dir.File("movie.m2v"));

    // A transport stream without one of its video packets.
    const TPacked Ts = PackTransport(ReadFileBytes(DataFile("ilace_tff.m2v")), {184});
    const size_t Lost = static_cast<size_t>(Ts.Offsets[Ts.Offsets.size() / 2]) / 188 * 188;
    std::vector<uint8_t> Bytes = Ts.Bytes;
    Bytes.erase(Bytes.begin() + static_cast<long>(Lost), Bytes.begin() + static_cast<long>(Lost + 188));
    WriteFileBytes(Dir.File("lost.ts"), Bytes);
    Msgs = WindowWrite(Dir.File("lost.ts"), Dir.File("out.ts"), KeepLengthEdits);
    ASSERT_GE(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, FormatMessage(L_NoteGaps, {"1"}));
    for (const TShownMessage &M : Msgs)
        EXPECT_EQ(M.Icon, TMsgIcon::Information) << M.Text;
    EXPECT_EQ(ReadFileBytes(Dir.File("out.ts")).size(), Bytes.size());
}

// A language file made before these texts keeps their English, and the
// window shows them.
TEST(WindowContainers, TextsOfAnOlderLanguageFile)
{
    TFormRig Rig(2500000, 2000000, true);
    const std::string S = "[Extra]\r\nProgramName=Quodlify\r\nL_Write=Schreiben!\r\n";
    WriteFileBytes(Rig.Dir.File("language.ini"), std::vector<uint8_t>(S.begin(), S.end()));
    Rig.Create();
    Rig.Load(DataFile("transport_stream.ts"));
    EXPECT_EQ(Cap(Rig.Form->WriteBtn), "Schreiben!");
    // (whole in its hint: the frame's caption is the placeholder, and the
    // line after it is cut)
    EXPECT_EQ(FromQt(Rig.Form->LabelContainer->toolTip()),
              "Transport stream, video 1 of 1 (PID 0x0100): only values that keep the length can be changed");
    EXPECT_EQ(L_Error, "[language-string not defined]");
    ResetMessages();
}

// The window's own questions with choices: a message box with a button per
// choice (Escape takes the last), and a list dialog (OK takes the row
// selected, Cancel none).
TEST(WindowChoose, QtQuestionsWithChoices)
{
    EnsureApp();
    const std::vector<std::string> Choices = {"Complete", "Undo", "Leave alone"};
    struct TCase {
        bool AsList;
        std::function<void(QWidget *)> Answer;
        int Expected;
    };
    const TCase Cases[] = {
        {false,
         [](QWidget *W) {
             auto *Box = qobject_cast<QMessageBox *>(W);
             ASSERT_NE(Box, nullptr);
             ASSERT_EQ(Box->buttons().size(), 3);
             EXPECT_EQ(Box->text().toStdString(), "What now?\nChoose.");
             for (QAbstractButton *B : Box->buttons())
                 if (B->text() == QStringLiteral("Undo"))
                     B->click();
         },
         1},
        {false, [](QWidget *W) { QTest::keyClick(W, Qt::Key_Escape); }, 2},
        {true,
         [](QWidget *W) {
             ASSERT_EQ(W->objectName().toStdString(), "ChooseDlg");
             auto *List = W->findChild<QListWidget *>(QStringLiteral("ChoiceList"));
             ASSERT_NE(List, nullptr);
             EXPECT_EQ(List->count(), 3);
             EXPECT_EQ(List->currentRow(), 0);
             List->setCurrentRow(2);
             static_cast<QDialog *>(W)->accept();
         },
         2},
        {true, [](QWidget *W) { static_cast<QDialog *>(W)->reject(); }, -1},
    };
    for (const TCase &C : Cases) {
        QTimer::singleShot(0, [&] {
            QWidget *W = QApplication::activeModalWidget();
            ASSERT_NE(W, nullptr);
            EXPECT_EQ(W->windowTitle().toStdString(), "Caption");
            C.Answer(W);
        });
        EXPECT_EQ(QtChoose("What now?\r\nChoose.", "Caption", Choices, C.AsList), C.Expected);
    }
}
