// Writing from the window: validation and transfer of the user's values,
// the write job with pause, continue and stop, and closing the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "UiSupport.h"
#include "lang/Messages.h"
#include "options/Options.h"
#include "support/StreamBuilder.h"

namespace {

std::string Text(const QLineEdit *E) { return E->text().toStdString(); }
std::string Cap(const QWidget *W) { return TMainForm::Caption(W); }
void Set(QLineEdit *E, const char *T) { E->setText(QString::fromUtf8(T)); }

// A rig with pal_timecode.m2v (352x288, 16:9, 25 frames/s, 1500000 bit/s,
// time code 10:00:00:00) loaded and a destination in the temporary folder.
struct TWriteRig : TFormRig {
    // Defaults are the read and write buffer sizes that the tests below also pass to an engine
    // they build directly, so the window and the direct engine run with equal buffers.
    explicit TWriteRig(const std::string &Source = DataFile("pal_timecode.m2v"), int32_t ReadBuf = 2500000,
                       int32_t WriteBuf = 2000000)
        : TFormRig(ReadBuf, WriteBuf)
    {
        // Load analyses the source, so every field shows that file's values before a test edits
        // any of them.
        Load(Source);
        // Dest is only named here and stays absent until a pass writes it, which is why the tests
        // read a missing Dest as "no pass ran".
        Dest = Dir.File("dest.m2v");
        Form->EditDestFile->setText(QString::fromStdString(Dest));
        // Drops the messages from loading, so that each test's TakeMessages returns only what its
        // own clicks caused.
        TakeMessages();
    }
    // Clicks Write! as the user does; returns when the pass is over.
    void Write() { QTest::mouseClick(Form->WriteBtn, Qt::LeftButton); }
    // Splits the log memo into lines and skips empty ones, so back() is the last line with text
    // and the element before it is the second to last.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> L;
        for (const QString &S : Form->LogMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            L.push_back(S.toStdString());
        return L;
    }
    std::string Dest;
};

// Idle, with the end of the last pass shown: "0%" and an empty bar when
// none ran, "100%" and a full bar after one that went through, the stop
// button's text after a stop (Bar -1: not checked).
void ExpectIdle(TMainForm &F, const std::string &Label = "0%", int Bar = 0)
{
    EXPECT_EQ(Cap(F.WriteBtn), L_Write);
    EXPECT_FALSE(F.StopBtn->isEnabled());
    EXPECT_FALSE(F.ProgTimer->isActive());
    // Callers pass -1 after a stop, because the bar's value then depends on how far the pass got
    // before the stop.
    if (Bar >= 0) {
        EXPECT_EQ(F.ProgressBar->value(), Bar);
    }
    EXPECT_EQ(Cap(F.LabelProgess), Label);
}

// A big source: a fixture many times over.
std::string BigSource(const TTempDir &Dir, int Times)
{
    // The fixture is repeated, 50 or 200 times in the tests, so the pass lasts long enough for
    // queued timer handlers to run while it is still going.
    const std::vector<uint8_t> One = ReadFileBytes(DataFile("pal_timecode.m2v"));
    std::vector<uint8_t> All;
    All.reserve(One.size() * Times);
    for (int I = 0; I < Times; ++I)
        All.insert(All.end(), One.begin(), One.end());
    const std::string Name = Dir.File("big.m2v");
    WriteFileBytes(Name, All);
    return Name;
}

bool IsPrefixOf(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B)
{
    // The size test comes first so that std::equal never reads past the end of B; an empty A
    // counts as a prefix of any B.
    return A.size() <= B.size() && std::equal(A.begin(), A.end(), B.begin());
}

// Sections and keys of an ini file, in file order.
std::map<std::string, std::vector<std::string>> IniKeys(const std::string &Name)
{
    std::map<std::string, std::vector<std::string>> Keys;
    // Opened in binary mode, so the '\r' of CR LF line ends stays in each line and is removed by
    // hand below.
    std::ifstream In(Name, std::ios::binary);
    std::string Line, Section;
    while (std::getline(In, Line)) {
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        if (Line.empty())
            continue;
        if (Line.front() == '[') {
            // Takes the text between '[' and the first ']', so "[Hint]" gives "Hint"; if there is
            // no ']', find returns npos and the substring runs to the end of the line.
            Section = Line.substr(1, Line.find(']') - 1);
            continue;
        }
        // The key is the text before the first '='. A line without '=' is kept whole, and lines
        // that come before any section header are stored under the empty section name.
        Keys[Section].push_back(Line.substr(0, Line.find('=')));
    }
    return Keys;
}

} // namespace

// Each refusal: its message, icon and the reset of the field; no pass.
TEST(WriteValidation, RefusalsAndResets)
{
    // Each case holds an edit, the message and icon that edit must cause, and a check of what the
    // field looks like after the refusal.
    struct TCase {
        const char *Name;
        std::function<void(TMainForm &)> Edit;
        const std::string *Message;
        TMsgIcon Icon;
        std::function<void(TMainForm &)> Check; // the reset
    };
    const TCase Cases[] = {
        {"aspect before resolution",
         [](TMainForm &F) {
             // Index 0 of the aspect list is refused. The width 5000 is out of range as well, but
             // the aspect ratio is checked first, so only its message appears and 5000 stays in
             // the field.
             F.AspectBox->setCurrentIndex(0);
             Set(F.EditResX, "5000");
         },
         &L_InvalidAspect, TMsgIcon::Error,
         [](TMainForm &F) {
             // The aspect box goes back to index 3, the source's 16:9.
             EXPECT_EQ(F.AspectBox->currentIndex(), 3);
             EXPECT_EQ(Text(F.EditResX), "5000");
         }},
        {"frame rate", [](TMainForm &F) { F.FrameRateBox->setCurrentIndex(0); }, &L_InvalidFrameRate,
         TMsgIcon::Error, [](TMainForm &F) { EXPECT_EQ(F.FrameRateBox->currentIndex(), 3); }},
        {"vertical size bad, both reset",
         [](TMainForm &F) {
             // A valid 720 paired with an invalid "12a": the refusal resets both sizes, not just
             // the invalid one.
             Set(F.EditResX, "720");
             Set(F.EditResY, "12a");
         },
         &L_InvalidRes, TMsgIcon::Warning,
         [](TMainForm &F) {
             // Both fields return to the source's 352x288, so the valid 720 is thrown away as
             // well.
             EXPECT_EQ(Text(F.EditResX), "352");
             EXPECT_EQ(Text(F.EditResY), "288");
         }},
        {"empty horizontal size", [](TMainForm &F) { Set(F.EditResX, ""); }, &L_InvalidRes, TMsgIcon::Warning,
         [](TMainForm &F) { EXPECT_EQ(Text(F.EditResX), "352"); }},
        {"size above 4095", [](TMainForm &F) { Set(F.EditResY, "4096"); }, &L_InvalidRes, TMsgIcon::Warning,
         [](TMainForm &F) { EXPECT_EQ(Text(F.EditResY), "288"); }},
        {"bit rate -400", [](TMainForm &F) { Set(F.EditBitrate, "-400"); }, &L_InvalidBitrate, TMsgIcon::Warning,
         [](TMainForm &F) { EXPECT_EQ(Text(F.EditBitrate), "1500000"); }},
        {"bit rate 104857600", [](TMainForm &F) { Set(F.EditBitrate, "104857600"); }, &L_InvalidBitrate,
         TMsgIcon::Warning, [](TMainForm &F) { EXPECT_EQ(Text(F.EditBitrate), "1500000"); }},
        {"display width", [](TMainForm &F) { Set(F.EditXSizeSeqDispExt, "4096"); }, &L_InvalidPanScanRes,
         TMsgIcon::Warning, [](TMainForm &F) { EXPECT_EQ(Text(F.EditXSizeSeqDispExt), "540"); }},
        {"hours", [](TMainForm &F) { Set(F.GOPTimeEditH, "32"); }, &L_InvalidGOPHours, TMsgIcon::Warning,
         [](TMainForm &F) { EXPECT_EQ(Text(F.GOPTimeEditH), "10"); }},
        {"minutes", [](TMainForm &F) { Set(F.GOPTimeEditM, "60"); }, &L_InvalidGOPMinutes, TMsgIcon::Warning,
         [](TMainForm &F) { EXPECT_EQ(Text(F.GOPTimeEditM), "0"); }},
        {"seconds", [](TMainForm &F) { Set(F.GOPTimeEditS, ""); }, &L_InvalidGOPSeconds, TMsgIcon::Warning,
         [](TMainForm &F) { EXPECT_EQ(Text(F.GOPTimeEditS), "0"); }},
        {"frames", [](TMainForm &F) { Set(F.GOPTimeEditF, "64"); }, &L_InvalidGOPFrames, TMsgIcon::Warning,
         [](TMainForm &F) { EXPECT_EQ(Text(F.GOPTimeEditF), "0"); }},
        {"cut point 1",
         [](TMainForm &F) {
             // The cut field is only read while its box is checked, so the box is checked first.
             F.SeqCutBox->setChecked(true);
             Set(F.SeqCutEdit, "1");
         },
         &L_InvalidSeqCutPoint, TMsgIcon::Warning,
         [](TMainForm &F) {
             // After the refusal the field reads "2" and the box stays checked.
             EXPECT_EQ(Text(F.SeqCutEdit), "2");
             EXPECT_TRUE(F.SeqCutBox->isChecked());
         }},
        {"cut point with blanks",
         [](TMainForm &F) {
             F.SeqCutBox->setChecked(true);
             // Surrounding blanks are not trimmed: " 3 " is refused here, while "3" is accepted in
             // the test that follows.
             Set(F.SeqCutEdit, " 3 ");
         },
         &L_InvalidSeqCutPoint, TMsgIcon::Warning, [](TMainForm &F) { EXPECT_EQ(Text(F.SeqCutEdit), "2"); }},
    };
    // Each case gets a fresh rig, so a reset left by one case cannot affect the next one.
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TWriteRig Rig;
        TMainForm &F = *Rig.Form;
        C.Edit(F);
        Rig.Write();
        const auto Msgs = Rig.TakeMessages();
        // Exactly one message box, with an Ok button only, and no destination file: the refusal
        // stops everything before the write job starts.
        ASSERT_EQ(Msgs.size(), 1u);
        EXPECT_EQ(Msgs[0].Text, *C.Message);
        EXPECT_EQ(Msgs[0].Caption, L_Error);
        EXPECT_EQ(Msgs[0].Icon, C.Icon);
        EXPECT_EQ(Msgs[0].Buttons, TMsgButtons::Ok);
        C.Check(F);
        EXPECT_FALSE(std::filesystem::exists(Rig.Dest)) << "no pass";
        ExpectIdle(F);
    }
}

TEST(WriteValidation, AcceptedValuesReachTheEngine)
{
    TWriteRig Rig;
    TMainForm &F = *Rig.Form;
    // E is a reference to the form's settings, so it shows whatever each later CheckOptions call
    // stores.
    const TPassSettings &E = F.Settings();
    struct TRate {
        const char *Text;
        int32_t Stored;
    };
    // Bit rates are stored in units of 400 bit/s, rounded toward zero: 9800000/400 = 24500,
    // 104857599/400 = 262143.99 gives 262143, and both -399 and 399 give 0. The neighbours -400
    // and 104857600 are refused in the test above.
    for (const TRate R : {TRate{"-399", 0}, TRate{"399", 0}, TRate{"0", 0}, TRate{"104857599", 262143},
                          TRate{"9800000", 24500}}) {
        Set(F.EditBitrate, R.Text);
        EXPECT_TRUE(F.CheckOptions()) << R.Text;
        EXPECT_EQ(E.Dst.BitRate, R.Stored) << R.Text;
    }
    EXPECT_TRUE(E.ChangeBitRate);

    // With the cut box unchecked the cut field is not read.
    Set(F.SeqCutEdit, "junk");
    // With the box unchecked, "junk" is never parsed, so the check passes and Cut stays false.
    EXPECT_TRUE(F.CheckOptions());
    EXPECT_FALSE(E.Cut);
    F.SeqCutBox->setChecked(true);
    Set(F.SeqCutEdit, "3");
    EXPECT_TRUE(F.CheckOptions());
    EXPECT_TRUE(E.Cut);
    EXPECT_EQ(E.CutSequence, 3);

    // Boxes, lists and the user data as laid out.
    F.UsrDataBox->setCurrentIndex(1);
    F.UsrDataEveryBox->setCurrentIndex(2);
    F.SeqDispExtBox->setCurrentIndex(2);
    F.SeqDispExtColBox->setChecked(true);
    F.RemSeqEndBox->setChecked(true);
    F.TffBox->setChecked(true);
    // The character field is filled with text that does not match the hex field; only the hex
    // field is read, and the character view is then rewritten from it.
    Set(F.EditUsrDataChar, "ignored");
    Set(F.EditUsrDataHex, "99028080AA0280800000");
    EXPECT_TRUE(F.CheckOptions());
    EXPECT_EQ(E.UserData, TChangeMode::Add);
    EXPECT_EQ(E.UserDataRepeat, TUserDataRepeat::EveryPicture);
    EXPECT_EQ(E.SeqDispExt, TChangeMode::Change);
    EXPECT_TRUE(E.RemoveSeqEnd);
    EXPECT_TRUE(E.ChangeTff);
    // The expected value is built with an explicit length of 10 because it contains zero bytes;
    // building it from the literal alone would stop at the first \x00.
    EXPECT_EQ(E.Dst.UserData, std::string("\x99\x02\x80\x80\xAA\x02\x80\x80\x00\x00", 10));
    EXPECT_NE(Text(F.EditUsrDataChar), "ignored") << "the character view follows the hexadecimal field";
    // 25 frames/s with colour: 23 hexadecimal, then 5 5 5 and the sizes.
    EXPECT_EQ(E.Dst.SeqDispExtBytes, std::string("\x00\x00\x01\xB5\x23\x05\x05\x05\x08\x72\x09\x00", 12));
    EXPECT_TRUE(Rig.TakeMessages().empty());
}

// A file the analysis finds a pack header in, but that is no program stream
// from its beginning: multiplexed, and no container the window can read.
TEST(WriteValidation, MultiplexedSourceRefusedAfterTheFields)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    // The first 4000 bytes of an elementary stream followed by a whole program stream: the
    // analysis can find a pack header inside, but the file does not begin as a program stream.
    std::vector<uint8_t> Mixed = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    Mixed.resize(4000);
    const std::vector<uint8_t> Ps = ReadFileBytes(DataFile("program_stream.mpg"));
    Mixed.insert(Mixed.end(), Ps.begin(), Ps.end());
    WriteFileBytes(Rig.Dir.File("mixed.mpg"), Mixed);
    Rig.Load(Rig.Dir.File("mixed.mpg"));
    Rig.TakeMessages();
    // If the analysis already refuses the file, or does not mark it as multiplexed, this test has
    // nothing left to check.
    if (!F.WriteBtn->isEnabled() || !F.SourceFilm().Multiplexed)
        GTEST_SKIP() << "the analysis refuses this file itself";
    const std::string Dest = Rig.Dir.File("mux.m2v");
    F.EditDestFile->setText(QString::fromStdString(Dest));
    // An invalid bit rate is entered so that the field checks refuse the first click before the
    // multiplex check is reached.
    Set(F.EditBitrate, "x");
    F.WriteBtnClick();
    auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, L_InvalidBitrate);
    // The first refusal put a valid bit rate back in the field, so this click gets past the field
    // checks and is refused as multiplexed instead.
    F.RemSeqEndBox->setChecked(true);
    F.WriteBtnClick();
    Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, L_ErrQuodlifyMultiplexed);
    EXPECT_EQ(Msgs[0].Icon, TMsgIcon::Error);
    EXPECT_FALSE(std::filesystem::exists(Dest));
    ExpectIdle(F);
}

// Transport streams are read as containers: "Write!" writes a copy of the
// file with the changed video bytes, as the command line does.
TEST(WriteValidation, TransportStreamsWrittenAsContainers)
{
    // Both transport stream layouts go through the same path.
    for (const char *Fixture : {"transport_stream.ts", "transport_stream.m2ts"}) {
        SCOPED_TRACE(Fixture);
        TWriteRig Rig(DataFile(Fixture));
        TMainForm &F = *Rig.Form;
        ASSERT_TRUE(F.WriteBtn->isEnabled());
        F.AspectBox->setCurrentIndex(3); // 16:9 (the source's is 4:3)
        Rig.Write();
        EXPECT_TRUE(Rig.TakeMessages().empty());
        ExpectIdle(F, "100%", 999);
        const std::string Direct = Rig.Dir.File("direct.ts");
        // The same aspect change is made through JobWrite, and the window's output must match that
        // result byte for byte.
        ASSERT_FALSE(JobWrite(DataFile(Fixture), Direct, [](TOptionInput &In) { In.AspectIndex = 3; }));
        const std::vector<uint8_t> Out = ReadFileBytes(Rig.Dest);
        EXPECT_EQ(Out, ReadFileBytes(Direct));
        // The copy has exactly the source's length and still differs from it: the changed video
        // bytes are rewritten in place inside the container.
        EXPECT_EQ(Out.size(), ReadFileBytes(DataFile(Fixture)).size());
        EXPECT_NE(Out, ReadFileBytes(DataFile(Fixture)));
    }
}

TEST(WriteValidation, BadHexPairReachesTheGeneralHandler)
{
    TWriteRig Rig;
    TMainForm &F = *Rig.Form;
    Set(F.EditUsrDataChar, "keep");
    // The first pair "99" is valid and the second pair "4G" is not. The error reaches the general
    // handler, which uses the program's name as the caption and quotes the bad pair in its text.
    Set(F.EditUsrDataHex, "994G");
    Rig.Write();
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Caption, "Quodlify");
    EXPECT_NE(Msgs[0].Text.find("4G"), std::string::npos) << Msgs[0].Text;
    EXPECT_FALSE(std::filesystem::exists(Rig.Dest));
    // The character view is not rewritten from hex that failed to parse.
    EXPECT_EQ(Text(F.EditUsrDataChar), "keep");
    ExpectIdle(F);
    // The program goes on: a good value writes.
    Set(F.EditUsrDataHex, "");
    Rig.Write();
    EXPECT_TRUE(std::filesystem::exists(Rig.Dest));
}

// User data with a start code in them: a message, the fields left as the
// user entered them for correction, nothing written.
TEST(WriteValidation, UserDataWithAStartCodeLeftForCorrection)
{
    TWriteRig Rig;
    TMainForm &F = *Rig.Form;
    F.UsrDataBox->setCurrentIndex(1); // add
    F.UsrDataEveryBox->setCurrentIndex(2);
    // The bytes "00 00 01" inside the data would read as a start code prefix in the stream, so the
    // data are refused.
    Set(F.EditUsrDataHex, "41 00 00 01 B3");
    Set(F.EditUsrDataChar, "as typed");
    Rig.Write();
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, L_InvalidUserData);
    EXPECT_EQ(Msgs[0].Caption, L_Error);
    EXPECT_EQ(Msgs[0].Icon, TMsgIcon::Warning);
    EXPECT_FALSE(std::filesystem::exists(Rig.Dest));
    // The refusal leaves the hex field, the character field and both lists exactly as the user set
    // them, so the user can correct them.
    EXPECT_EQ(Text(F.EditUsrDataHex), "41 00 00 01 B3");
    EXPECT_EQ(Text(F.EditUsrDataChar), "as typed");
    EXPECT_EQ(F.UsrDataBox->currentIndex(), 1);
    EXPECT_EQ(F.UsrDataEveryBox->currentIndex(), 2);
    ExpectIdle(F);
    // Corrected: data ending in zeros are written.
    Set(F.EditUsrDataHex, "41 00 00");
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    const std::vector<uint8_t> Out = ReadFileBytes(Rig.Dest);
    // The user data start code 00 00 01 B2, then the three bytes as entered, then the prefix 00 00
    // 01 of the next start code right after them.
    const std::vector<uint8_t> Inserted = {0x00, 0x00, 0x01, 0xB2, 0x41, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_NE(std::search(Out.begin(), Out.end(), Inserted.begin(), Inserted.end()), Out.end());
}

TEST(WriteJob, NoEditsGiveTheSourceByteForByte)
{
    TWriteRig Rig(DataFile("svcd_userdata.m2v"));
    TMainForm &F = *Rig.Form;
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    // With no edits, the pass reproduces the source exactly.
    EXPECT_EQ(ReadFileBytes(Rig.Dest), ReadFileBytes(DataFile("svcd_userdata.m2v")));
    ExpectIdle(F, "100%", 999);
    const auto Log = Rig.Log();
    ASSERT_GE(Log.size(), 2u);
    // The second to last log line gives the field count of the last pass, and the last line gives
    // the sequence count.
    EXPECT_EQ(Log[Log.size() - 2], "fields total: " + std::to_string(F.LastPass().FieldCount));
    EXPECT_EQ(Log.back(), "sequences total: 0");
    EXPECT_GT(F.LastPass().FieldCount, 0);
}

TEST(WriteJob, FrameRateAndTimeStampsAsTheEngineWritesThem)
{
    const std::string Src = DataFile("pal_timecode.m2v");
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    // Index 4 of the frame rate list is frame_rate_code 4, which is 29.97 frames/s in the MPEG-2
    // table.
    F.FrameRateBox->setCurrentIndex(4); // 29.970
    F.ResetTimeStampsBox->setChecked(true);
    Set(F.GOPTimeEditM, "1");
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    const std::vector<uint8_t> Out = ReadFileBytes(Rig.Dest);
    ASSERT_GT(Out.size(), 8u);
    // The file starts with a sequence header, whose byte 7 holds aspect_ratio_information in its
    // upper four bits and frame_rate_code in its lower four.
    EXPECT_EQ(Out[7] & 0x0F, 4) << "frame_rate_code of the first sequence header";

    // The same options given to an engine directly.
    TFakeHost Host;
    TQuodlify E(2500000, 2000000, Host);
    ASSERT_FALSE(E.AnalyseSource(Src));
    // SourceDefaults gives the input the window would show for this source; the same three edits
    // are then applied to it.
    TOptionInput In = SourceDefaults(E.Source());
    In.FrameRateIndex = 4;
    In.ResetTimeStamps = true;
    In.TimeCodeMinutes = "1";
    // Both matrix modes are set so that the direct run gets the same options the window passes;
    // otherwise the two outputs could not match byte for byte.
    In.IntraMatrixMode = In.NonIntraMatrixMode = TMatrixMode::Standard;
    const TOptionCheck Check = CheckOptions(E.Source(), In);
    ASSERT_TRUE(Check.Ok());
    const std::string Direct = Rig.Dir.File("direct.m2v");
    // The engine rewrites the source with the checked settings, giving the reference file that the
    // window's output is compared with.
    E.RewriteStream(Src, Direct, Check.Settings);
    EXPECT_EQ(Out, ReadFileBytes(Direct));
    EXPECT_NE(Out, ReadFileBytes(Src));
}

// The window changes a field only where it differs from what it shows for
// the source (the first headers): an aspect ratio left as the first
// sequence header has it leaves a later one that differs. Its progressive
// frame box writes chroma_420_type with progressive_frame (4:2:0).
TEST(WriteJob, FieldsLeftAsShownLeaveLaterHeadersAndChromaGoesWithProgressiveFrame)
{
    const std::string Src = DataFile("multi_seq.m2v"); // aspect 4:3, 16:9, 4:3; progressive frames
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    // The box starts out checked because of the source, so unchecking it is the only edit in this
    // pass.
    ASSERT_TRUE(F.FrameTypeProgBox->isChecked());
    F.FrameTypeProgBox->setChecked(false);
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    const std::vector<uint8_t> In = ReadFileBytes(Src), Out = ReadFileBytes(Rig.Dest);
    // The output has the source's length, so every byte offset in In and Out refers to the same
    // spot in both files.
    ASSERT_EQ(Out.size(), In.size());
    std::vector<int> Aspects;
    int Pictures = 0;
    // The loop condition I + 8 < size keeps every read up to Out[I + 8] inside the buffer.
    for (size_t I = 0; I + 8 < Out.size(); ++I) {
        if (Out[I] != 0 || Out[I + 1] != 0 || Out[I + 2] != 1)
            continue;
        if (Out[I + 3] == 0xB3) {
            // The upper four bits of the sequence header's byte 7 are aspect_ratio_information: 2
            // means 4:3 and 3 means 16:9.
            Aspects.push_back(Out[I + 7] >> 4);
            EXPECT_EQ(Out[I + 7], In[I + 7]);
        } else if (Out[I + 3] == 0xB5 && Out[I + 4] >> 4 == PictureCodingExtensionId) {
            ++Pictures;
            // chroma_420_type ends the payload's fourth byte, progressive_frame begins the fifth.
            EXPECT_EQ(Out[I + 8] >> 7, 0) << "progressive_frame";
            EXPECT_EQ(Out[I + 7] & 1, 0) << "chroma_420_type";
            EXPECT_EQ((In[I + 8] >> 7) + (In[I + 7] & 1), 2) << "both 1 in the source";
        }
    }
    // The second header keeps its 16:9 even though the window showed 4:3, taken from the first
    // header, and wrote 4:3 back.
    EXPECT_EQ(Aspects, (std::vector<int>{2, 3, 2}));
    // Every one of the 30 picture coding extensions in the file is checked.
    EXPECT_EQ(Pictures, 30);
}

// sde_colour.m2v with a display width of 4200 in its sequence display
// extension (the field holds 14 bits; the window's own range is 0..4095).
std::string WideDisplaySource(const TTempDir &Dir)
{
    std::vector<uint8_t> B = ReadFileBytes(DataFile("sde_colour.m2v"));
    // The fixture's own extension is found by the bytes SeqDispExt builds for its values and is
    // overwritten with one of the same length, so no other byte in the file moves.
    const TBytes Old = SeqDispExt({.VideoFormat = 1, .Primaries = 1, .Transfer = 1, .Matrix = 1, .Width = 352, .Height = 288});
    const TBytes New = SeqDispExt({.VideoFormat = 1, .Primaries = 1, .Transfer = 1, .Matrix = 1, .Width = 4200, .Height = 288});
    const auto At = std::search(B.begin(), B.end(), Old.begin(), Old.end());
    EXPECT_NE(At, B.end());
    std::copy(New.begin(), New.end(), At);
    WriteFileBytes(Dir.File("wide.m2v"), B);
    return Dir.File("wide.m2v");
}

// The source's own display width passes, above 4095 too; a width typed
// outside 0..4095 is refused with the window's message.
TEST(WriteJob, TheSourcesDisplayWidthAboveTheWindowsRangePasses)
{
    TTempDir Sources;
    const std::string Src = WideDisplaySource(Sources);
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    // The field shows the source's 4200 even though that lies outside the window's range of
    // 0..4095.
    EXPECT_EQ(Text(F.EditXSizeSeqDispExt), "4200");
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    // Left as the source has it, the width is not refused, and the output equals the source.
    EXPECT_EQ(ReadFileBytes(Rig.Dest), ReadFileBytes(Src));

    // A width typed by the user is checked against 0..4095, so 4201 is refused and the field is
    // reset.
    Set(F.EditXSizeSeqDispExt, "4201");
    Rig.Write();
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, L_InvalidPanScanRes);
    EXPECT_EQ(Text(F.EditXSizeSeqDispExt), "540");
}

TEST(WriteJob, OverwriteDeclinedWritesNothing)
{
    TWriteRig Rig;
    TMainForm &F = *Rig.Form;
    // An existing destination, so the overwrite question is asked before anything is written.
    WriteFileBytes(Rig.Dest, {'k', 'e', 'e', 'p'});
    // Answers holds the replies given to the next message boxes, in order; here No is the reply to
    // the overwrite question.
    Rig.Answers.push_back(TMsgResult::No);
    Rig.Write();
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(ReadFileBytes(Rig.Dest), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    ExpectIdle(F);
}

TEST(WriteJob, PauseThenStopFromNestedHandlers)
{
    TTempDir Big;
    const std::string Src = BigSource(Big, 200);
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    std::vector<std::string> Seen;
    int BarAtStop = -1;
    // Runs at the pass's first look at the events.
    QTimer::singleShot(0, &F, [&] {
        Seen.push_back("pause:" + Cap(F.WriteBtn));
        // A click on Write! during a pass requests a pause, and the button's caption changes from
        // Pause! to Continue!.
        QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
        Seen.push_back("paused:" + Cap(F.WriteBtn));
        EXPECT_TRUE(F.Engine()->PauseRequested());
        // Later, while the pass waits.
        QTimer::singleShot(700, &F, [&] {
            Seen.push_back("still:" + Cap(F.WriteBtn));
            EXPECT_TRUE(F.StopBtn->isEnabled());
            // The progress timer keeps running during the pause, so the bar still matches the
            // engine's progress.
            EXPECT_EQ(F.ProgressBar->value(), F.Engine()->Progress()) << "the timer ran while paused";
            BarAtStop = F.ProgressBar->value();
            QTest::mouseClick(F.StopBtn, Qt::LeftButton);
            EXPECT_TRUE(F.Engine()->StopRequested());
            EXPECT_FALSE(F.Engine()->PauseRequested()) << "the stop request replaces the pause";
        });
    });
    Rig.Write();
    EXPECT_EQ(Seen, (std::vector<std::string>{"pause:Pause!", "paused:Continue!", "still:Continue!"}));
    // After a stop the label shows the stop button's text, and the bar stays at the value it had
    // when Stop was clicked.
    ExpectIdle(F, L_Stop, BarAtStop);
    EXPECT_LT(BarAtStop, 999);
    const auto Out = ReadFileBytes(Rig.Dest);
    const auto In = ReadFileBytes(Src);
    EXPECT_LT(Out.size(), In.size());
    // With no edits, the stopped output must be a byte-for-byte beginning of the source.
    EXPECT_TRUE(IsPrefixOf(Out, In)) << "a stopped pass leaves a clean beginning of the source";
    const auto Log = Rig.Log();
    ASSERT_GE(Log.size(), 2u);
    EXPECT_EQ(Log.back(), "sequences total: 0");
}

TEST(WriteJob, PauseThenContinueFinishes)
{
    TTempDir Big;
    const std::string Src = BigSource(Big, 50);
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    bool Continued = false;
    QTimer::singleShot(0, &F, [&] {
        QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
        QTimer::singleShot(100, &F, [&] {
            EXPECT_EQ(Cap(F.WriteBtn), L_Continue);
            QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
            // A second click resumes the pass and the button shows Pause! again.
            EXPECT_EQ(Cap(F.WriteBtn), L_Pause);
            EXPECT_FALSE(F.Engine()->PauseRequested());
            Continued = true;
        });
    });
    Rig.Write();
    // Continued proves the inner handler ran before the pass finished, so the pause really
    // happened during the pass.
    EXPECT_TRUE(Continued);
    ExpectIdle(F, "100%", 999);
    EXPECT_EQ(ReadFileBytes(Rig.Dest), ReadFileBytes(Src));
}

TEST(WriteJob, StopWhileRunning)
{
    TTempDir Big;
    const std::string Src = BigSource(Big, 50);
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    // Stop is clicked at the pass's first event check, which is why the bar is still 0 afterwards.
    QTimer::singleShot(0, &F, [&] { QTest::mouseClick(F.StopBtn, Qt::LeftButton); });
    Rig.Write();
    ExpectIdle(F, L_Stop, 0);
    const auto Out = ReadFileBytes(Rig.Dest);
    EXPECT_LT(Out.size(), ReadFileBytes(Src).size());
    EXPECT_TRUE(IsPrefixOf(Out, ReadFileBytes(Src)));
    // And a full pass afterwards.
    Rig.Answers.push_back(TMsgResult::Yes);
    Rig.Write();
    EXPECT_EQ(ReadFileBytes(Rig.Dest), ReadFileBytes(Src));
    ExpectIdle(F, "100%", 999);
}

TEST(WriteJob, NewSourceDuringAPassWaitsForItsEnd)
{
    TTempDir Big;
    const std::string Src = BigSource(Big, 50);
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    const std::string Other = DataFile("svcd_userdata.m2v");
    QTimer::singleShot(0, &F, [&] {
        EXPECT_TRUE(F.PassRunning());
        F.EditSrcFile->setText(QString::fromStdString(Other));
        // Leave moves focus from the source field to another field, which is how a user leaves it.
        // During a pass this does not analyse the new name.
        Rig.Leave(F.EditSrcFile, F.EditResX);
        EXPECT_EQ(F.SourceShown(), Src);
    });
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_EQ(ReadFileBytes(Rig.Dest), ReadFileBytes(Src));
    EXPECT_FALSE(F.PassRunning());
    // Left again after the pass, the new name is analysed.
    Rig.Leave(F.EditSrcFile, F.EditResX);
    EXPECT_EQ(F.SourceShown(), Other);
    EXPECT_EQ(Text(F.EditResX), "480");
}

TEST(WriteJob, ClosingDuringAPassEndsIt)
{
    TTempDir Big;
    const std::string Src = BigSource(Big, 50);
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    QTimer::singleShot(0, &F, [&] {
        // Closing the window during the pass clears the window's engine reference immediately, as
        // the next line checks.
        F.close();
        EXPECT_EQ(F.Engine(), nullptr) << "the window's reference is cleared at once";
    });
    Rig.Write();
    EXPECT_EQ(F.Engine(), nullptr);
    EXPECT_EQ(Cap(F.WriteBtn), L_Write);
    EXPECT_FALSE(F.StopBtn->isEnabled());
    const auto Out = ReadFileBytes(Rig.Dest);
    EXPECT_LT(Out.size(), ReadFileBytes(Src).size());
    EXPECT_TRUE(IsPrefixOf(Out, ReadFileBytes(Src)));
    // The log is either empty or its last line is not the summary, because no engine is left to
    // report one; rfind with position 0 tests whether the line starts with the text.
    EXPECT_TRUE(Rig.Log().empty() || Rig.Log().back().rfind("sequences total", 0) != 0)
        << "no summary without an engine";
    // The language file is still written on a close that happens during a pass.
    EXPECT_TRUE(std::filesystem::exists(Rig.Dir.File("language.ini")));
    // Handlers after the close find no engine and do nothing.
    F.ProgTimerTimer();
    F.StopBtnClick();
}

TEST(WriteJob, ClosingWritesTheLanguageFileOnce)
{
    TFormRig Rig;
    const std::string Ini = Rig.Dir.File("language.ini");
    Rig.Form->close();
    ASSERT_TRUE(std::filesystem::exists(Ini));
    auto Keys = IniKeys(Ini);
    std::vector<std::string> Expected = {"ProgramName"};
    for (const TMessageEntry &M : MessageTable())
        Expected.push_back(M.Key);
    // The Extra section holds ProgramName followed by each message key in the order of the message
    // table.
    EXPECT_EQ(Keys["Extra"], Expected);
    // Appends the suffix to each name, for example "Label1" with ".Hint" gives "Label1.Hint".
    auto Suffixed = [](std::vector<std::string> Names, const std::string &Suffix) {
        for (std::string &N : Names)
            N += Suffix;
        return Names;
    };
    EXPECT_EQ(Keys["Hint"],
              Suffixed({"Label1", "Label4", "Label5", "Label7", "Label8", "Label9", "EditResX", "EditResY",
                        "EditBitrate", "CorrSeqExtLengthBox", "ProgSeqBox", "Label18", "Label13", "Label23",
                        "Label25", "Label27", "GOPTimeEditH", "GOPTimeEditM", "GOPTimeEditS", "GOPTimeEditF",
                        "TffBox", "FrameTypeProgBox", "RemSeqEndBox", "SeqCutEdit", "SeqCutBox", "Label14",
                        "Label17", "SeqDispExtColBox", "LabelUserData", "LabelCharStr", "LabelHexStr",
                        "EditUsrDataHex", "UsrDataFoundBox", "EditUsrDataChar"},
                       ".Hint"));
    EXPECT_EQ(Keys["TLabel"],
              Suffixed({"Label1", "Label4", "Label5", "Label7", "Label8", "Label9", "Label18", "Label19", "Label20",
                        "Label21", "Label22", "Label13", "Label23", "Label25", "Label27", "Label14", "Label17",
                        "LabelUserData", "LabelCharStr", "LabelHexStr"},
                       ".Caption"));
    EXPECT_EQ(Keys["TGroupBox"], Suffixed({"GroupBox3", "GroupBox1", "GroupBox2", "GroupBox4", "GroupBox5",
                                           "GroupBox6", "GroupBox7", "GroupBox8", "GroupBox9"},
                                          ".Caption"));
    EXPECT_EQ(Keys["TRadioButton"],
              Suffixed({"RadioBtnIntraManual", "RadioBtnIntraStandard", "RadioBtnIntraSame", "RadioBtnNonIntraManual",
                        "RadioBtnNonIntraSame", "RadioBtnNonIntraStandard"},
                       ".Caption"));
    EXPECT_EQ(Keys["TCheckBox"],
              Suffixed({"CorrSeqExtLengthBox", "ProgSeqBox", "ResetTimeStampsBox", "ZeroBrokenLinkBox", "TffBox",
                        "FrameTypeProgBox", "RemSeqEndBox", "SeqCutBox", "SeqDispExtColBox", "UsrDataFoundBox"},
                       ".Caption"));
    EXPECT_EQ(Keys["TComboBox"],
              (std::vector<std::string>{"SeqDispExtBox.Item0", "SeqDispExtBox.Item1", "SeqDispExtBox.Item2",
                                        "SeqDispExtBox.Item3", "UsrDataBox.Item0", "UsrDataBox.Item1",
                                        "UsrDataBox.Item2", "UsrDataBox.Item3"}));
    std::size_t Total = 0;
    for (const auto &[Section, List] : Keys)
        if (Section != "Extra")
            Total += List.size();
    // 34 hints, 20 labels, 9 group boxes, 6 radio buttons, 10 check boxes and 8 list items add up
    // to 87, so no other section exists besides Extra.
    EXPECT_EQ(Total, 87u);
    const std::vector<uint8_t> Bytes = ReadFileBytes(Ini);
    const std::string Content(Bytes.begin(), Bytes.end());
    // A line break inside a value is stored in the file as the single byte 0xB6; when the file is
    // read back it becomes CR LF, as the hint checked below shows.
    EXPECT_NE(Content.find("GOPTimeEditH.Hint=Hours:\xB6Valid values: 0..31"), std::string::npos);
    EXPECT_NE(Content.find("L_InvalidRes=Please enter valid resolution-values from 0..4095!\xB6I'm"),
              std::string::npos);

    // The next start reads it back: the same texts.
    TFormRig Again(2500000, 2000000, true);
    std::filesystem::copy_file(Ini, Again.Dir.File("language.ini"));
    // Create runs after the copy, so the window made here starts with that file already present.
    Again.Create();
    EXPECT_EQ(TMainForm::Hint(Again.Form->GOPTimeEditH), "Hours:\r\nValid values: 0..31");
    EXPECT_EQ(Cap(Again.Form->Label17), "Sequence Display Extension");
    // After reading the file the message still equals its built-in default, because the file holds
    // the built-in texts.
    EXPECT_EQ(L_InvalidRes, MessageTable()[27].Default);
    // An existing file is left as it is, even without most keys.
    const std::vector<uint8_t> Short = {'[', 'E', 'x', 't', 'r', 'a', ']', '\n'};
    WriteFileBytes(Again.Dir.File("language.ini"), Short);
    Again.Form->close();
    // Close does not rewrite an existing language file, even when most keys are missing from it.
    EXPECT_EQ(ReadFileBytes(Again.Dir.File("language.ini")), Short);
}

// The package's English texts (data/language.ini, installed as
// share/quodlify/language.ini) are what a window writes at close with the
// built-in texts, byte for byte.
TEST(WriteJob, PackagesLanguageFileHoldsTheBuiltInTexts)
{
    TFormRig Rig;
    Rig.Form->close();
    // The installed file must equal, byte for byte, what a window writes when it closes with no
    // language file present.
    EXPECT_EQ(ReadFileBytes(Rig.Dir.File("language.ini")), ReadFileBytes(QUODLIFY_PACKAGE_LANGUAGE_FILE))
        << "data/language.ini differs from the window's texts: make it anew from a window closed without one";
}

TEST(WriteJob, ClosingWhenTheLanguageFileCannotBeWritten)
{
    TFormRig Rig(2500000, 2000000, true);
    TFormSetup Setup;
    // The program folder does not exist, and the test checks at the end that closing does not
    // create it.
    Setup.ProgramDir = Rig.Dir.File("missing"); // no such folder
    // The user's folder can't be made: a file stands in its path.
    WriteFileBytes(Rig.Dir.File("file"), {});
    Setup.UserDir = Rig.Dir.File("file") + "/quodlify";
    Setup.SharedLanguageFile = std::string();
    // Any message box fails the test: a language file that cannot be written must not show one on
    // close.
    Setup.MessageBox = [](const std::string &, const std::string &, TMsgIcon, TMsgButtons) {
        ADD_FAILURE() << "no message box when closing";
        return TMsgResult::Ok;
    };
    {
        // The form lives in this block, so it is destroyed before the final check runs.
        TMainForm F(Setup);
        F.show();
        F.close();
        EXPECT_EQ(F.Engine(), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(Rig.Dir.File("missing")));
}

TEST(WriteJob, FreeSpaceOfTheRoot)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    // The click fills Label15 with the free space of the root and Label16 with its total space.
    F.SpeedButton5Click();
    const std::string Free = Cap(F.Label15), Total = Cap(F.Label16);
    EXPECT_EQ(Free.rfind("Freier Speicher: ", 0), 0u) << Free;
    EXPECT_EQ(Total.rfind("Gesamter Speicher: ", 0), 0u) << Total;
    EXPECT_EQ(Free.substr(Free.size() - 6), " Bytes");
    // 17 is the length of "Freier Speicher: " and 19 the length of "Gesamter Speicher: "; stoll
    // stops at the blank before " Bytes".
    const long long F1 = std::stoll(Free.substr(17)), T1 = std::stoll(Total.substr(19));
    EXPECT_GT(T1, 0);
    EXPECT_LE(F1, T1);
}

// "Write!" writes only the file whose values the window shows.
TEST(WriteJob, ANewSourceNameIsAnalysedBeforeAnythingIsWritten)
{
    TWriteRig Rig;
    TMainForm &F = *Rig.Form;
    const std::string Other = Rig.Dir.File("other.m2v");
    std::filesystem::copy_file(DataFile("svcd_userdata.m2v"), Other);
    const std::string OtherDest = Rig.Dir.File("other.0.m2v");

    // Typed, and "Write!" clicked without leaving the field.
    F.EditSrcFile->setFocus();
    // A leading blank and focus still in the field: the click on Write! analyses the new name
    // instead of writing anything.
    F.EditSrcFile->setText(QString::fromStdString(" " + Other));
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_FALSE(std::filesystem::exists(Rig.Dest)) << "nothing written in that click";
    EXPECT_FALSE(std::filesystem::exists(OtherDest));
    EXPECT_EQ(F.SourceShown(), Other);
    // The field shows the name without the leading blank.
    EXPECT_EQ(Text(F.EditSrcFile), Other);
    EXPECT_EQ(Text(F.EditResX), "480") << "the new file's values";
    // The suggested destination is the source's name with ".0" placed before its extension, in the
    // source's folder.
    EXPECT_EQ(Text(F.EditDestFile), OtherDest) << "and its destination";
    ExpectIdle(F);
    // The next click writes it.
    Rig.Write();
    EXPECT_EQ(ReadFileBytes(OtherDest), ReadFileBytes(Other));
    EXPECT_FALSE(std::filesystem::exists(Rig.Dest));

    // An emptied field names no file: nothing is written.
    std::filesystem::remove(OtherDest);
    // With the source field empty, the click does nothing and shows no message.
    F.EditSrcFile->clear();
    Rig.Write();
    EXPECT_FALSE(std::filesystem::exists(OtherDest));
    EXPECT_TRUE(Rig.TakeMessages().empty());
}

TEST(WriteJob, ASourceNameLeftDuringAPassIsAnalysedAfterIt)
{
    TTempDir Big;
    const std::string Src = BigSource(Big, 50);
    TWriteRig Rig(Src);
    TMainForm &F = *Rig.Form;
    const std::string Other = Rig.Dir.File("other.m2v");
    std::filesystem::copy_file(DataFile("svcd_userdata.m2v"), Other);
    QTimer::singleShot(0, &F, [&] {
        F.EditSrcFile->setText(QString::fromStdString(Other));
        Rig.Leave(F.EditSrcFile, F.EditResX);
        // While the pass runs, leaving the field does not analyse the new name; the name is
        // analysed once the pass ends.
        EXPECT_EQ(F.SourceShown(), Src) << "not while the pass runs";
    });
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_EQ(ReadFileBytes(Rig.Dest), ReadFileBytes(Src));
    ExpectIdle(F, "100%", 999);
    EXPECT_EQ(F.SourceShown(), Other);
    EXPECT_EQ(Text(F.EditResX), "480");
    // The destination suggested for the new file replaces the old one, in the form name.0.m2v.
    EXPECT_EQ(Text(F.EditDestFile), Rig.Dir.File("other.0.m2v"));

    // A name typed during a pass but never left: the next "Write!" analyses it.
    TWriteRig Again(Src);
    TMainForm &G = *Again.Form;
    // The name is typed during the pass, but the field is never left.
    QTimer::singleShot(0, &G, [&] { G.EditSrcFile->setText(QString::fromStdString(Other)); });
    Again.Write();
    EXPECT_EQ(G.SourceShown(), Src);
    // Dest is removed so that the next click can be seen to write nothing.
    std::filesystem::remove(Again.Dest);
    // This click analyses the typed name instead of writing, so Dest stays absent.
    Again.Write();
    EXPECT_FALSE(std::filesystem::exists(Again.Dest));
    EXPECT_EQ(G.SourceShown(), Other);
    EXPECT_EQ(Text(G.EditResX), "480");
}

// User data far longer than a text field's usual limit, from the source
// through "change" to the destination.
TEST(WriteJob, LongUserDataWhole)
{
    TTempDir Tmp;
    // pal_timecode.m2v with a user data block of 20,000 bytes (no start
    // code prefix in it) after the first sequence header's extension.
    std::vector<uint8_t> Src = ReadFileBytes(DataFile("pal_timecode.m2v"));
    const std::vector<uint8_t> Gop = {0, 0, 1, 0xB8};
    const auto At = std::search(Src.begin(), Src.end(), Gop.begin(), Gop.end());
    ASSERT_NE(At, Src.end());
    std::vector<uint8_t> Block = {0, 0, 1, 0xB2};
    for (int I = 0; I < 20000; ++I)
        Block.push_back(static_cast<uint8_t>(0x20 + I % 90));
    Src.insert(At, Block.begin(), Block.end());
    const std::string Name = Tmp.File("long.m2v");
    WriteFileBytes(Name, Src);

    TWriteRig Rig(Name);
    TMainForm &F = *Rig.Form;
    ASSERT_TRUE(F.UsrDataFoundBox->isChecked());
    // The hex field holds two characters per byte, so 20,000 bytes give 40,000 characters.
    EXPECT_EQ(F.EditUsrDataHex->text().size(), 40000);
    EXPECT_EQ(F.EditUsrDataChar->text().size(), 20000);
    // "Change" with the source's own data, untouched, gives an output identical to the source.
    F.UsrDataBox->setCurrentIndex(2); // change
    Rig.Write();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    // All 20,000 bytes reach the settings, not a shortened copy.
    EXPECT_EQ(F.Settings().Dst.UserData.size(), 20000u);
    EXPECT_EQ(ReadFileBytes(Rig.Dest), Src);

    // Another block of 20,000 bytes typed into the field replaces it whole.
    std::string Hex;
    std::vector<uint8_t> NewBlock = {0, 0, 1, 0xB2};
    for (int I = 0; I < 20000; ++I) {
        // The values run from 0x41 to 0x5A, all at least 0x10, so each one gives exactly two hex
        // digits and 40,000 characters in all.
        const int B = 0x41 + I % 26;
        NewBlock.push_back(static_cast<uint8_t>(B));
        Hex += QString::number(B, 16).toUpper().toStdString();
    }
    // The expected bytes end with the GOP start code, so the search also checks that the new data
    // sit directly before the GOP header, where the old data were.
    NewBlock.insert(NewBlock.end(), Gop.begin(), Gop.end());
    F.EditUsrDataHex->setText(QString::fromStdString(Hex));
    Rig.Leave(F.EditUsrDataHex, F.EditResX);
    EXPECT_EQ(F.EditUsrDataHex->text().size(), 40000);
    // Dest exists from the first pass, so the overwrite question is answered Yes.
    Rig.Answers.push_back(TMsgResult::Yes);
    Rig.Write();
    const std::vector<uint8_t> Out = ReadFileBytes(Rig.Dest);
    EXPECT_NE(std::search(Out.begin(), Out.end(), NewBlock.begin(), NewBlock.end()), Out.end());
    // The new block has the old block's length, so the file size does not change.
    EXPECT_EQ(Out.size(), Src.size());
}

// A name without a folder is a file in the working folder, the suggested
// destination and the further parts of a cut too.
TEST(WriteJob, NamesWithoutAFolderAreInTheWorkingFolder)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    struct TBackTo {
        std::filesystem::path Before = std::filesystem::current_path();
        // The destructor restores the working folder when the test ends, including when an ASSERT
        // ends it early.
        ~TBackTo() { std::filesystem::current_path(Before); }
    } BackTo;
    std::filesystem::current_path(Rig.Dir.Path());
    std::filesystem::copy_file(DataFile("multi_seq.m2v"), Rig.Dir.File("w16src.m2v"));
    // Part1 is the further part's name placed at the root; it is checked before and after the pass
    // to confirm that the part is not written there.
    const std::string Part1 = "/w16cut.1.m2v";
    ASSERT_FALSE(std::filesystem::exists(Part1));

    F.EditSrcFile->setText(QStringLiteral("w16src.m2v"));
    Rig.Leave(F.EditSrcFile, F.EditResX);
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_EQ(Text(F.EditSrcFile), "w16src.m2v");
    // The suggested destination carries a "./" prefix even though the source was given without a
    // folder.
    EXPECT_EQ(Text(F.EditDestFile), "./w16src.0.m2v");

    F.EditDestFile->setText(QStringLiteral("w16cut.m2v"));
    F.SeqCutBox->setChecked(true);
    // A cut at sequence 2 writes the first part to the named file and the rest to w16cut.1.m2v in
    // the working folder.
    F.SeqCutEdit->setText(QStringLiteral("2"));
    F.WriteBtnClick();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    EXPECT_FALSE(std::filesystem::exists(Part1));
    std::filesystem::remove(Part1);
    const auto A = ReadFileBytes(Rig.Dir.File("w16cut.m2v"));
    const auto B = ReadFileBytes(Rig.Dir.File("w16cut.1.m2v"));
    std::vector<uint8_t> Both = A;
    Both.insert(Both.end(), B.begin(), B.end());
    EXPECT_FALSE(A.empty());
    EXPECT_FALSE(B.empty());
    // Put back together, the two parts are exactly the source, so the cut changes no bytes.
    EXPECT_EQ(Both, ReadFileBytes(DataFile("multi_seq.m2v")));
}

// The language file written at close holds each value as it stands.
TEST(WriteJob, LanguageFileKeepsTheBlanksOfItsValues)
{
    TFormRig Rig;
    const std::string Ini = Rig.Dir.File("language.ini");
    Rig.Form->close();
    const std::vector<uint8_t> Bytes = ReadFileBytes(Ini);
    const std::string Content(Bytes.begin(), Bytes.end());
    // The values are written as they stand, blanks included, with CR LF line ends.
    EXPECT_NE(Content.find("\r\nGroupBox1.Caption= Intra matrix \r\n"), std::string::npos);
    EXPECT_NE(Content.find("\r\nGroupBox2.Caption= Non-intra matrix \r\n"), std::string::npos);
    // Read back, the blanks are trimmed as before.
    TFormRig Again(2500000, 2000000, true);
    std::filesystem::copy_file(Ini, Again.Dir.File("language.ini"));
    Again.Create();
    // When the file is read back, the blanks around the caption are trimmed.
    EXPECT_EQ(Cap(Again.Form->GroupBox1), "Intra matrix");
}
