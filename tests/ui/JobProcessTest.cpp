// The window with other processes: a journal left by an in-place change of
// quodlify-cli that was killed in its write step, completed, undone or left
// from the window; a real program stream written by the window and by
// quodlify-cli; and the window end to end on transport streams, checked with
// the test's own demultiplexer and with ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "UiSupport.h"
#include "inplace/Journal.h"
#include "lang/Messages.h"
#include "support/Process.h"
#include "support/Trace.h"

namespace {

using TArgs = std::vector<std::string>;

TProcessRun RunCli(TArgs Args)
{
    Args.insert(Args.begin(), QUODLIFY_CLI);
    return RunProcess(Args);
}

TArgs Plus(TArgs A, const TArgs &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// An in-place change of quodlify-cli that stops itself after its first
// positioned write (the build with the stop hook), as a kill would find it.
struct TStoppedChange {
    pid_t Pid = -1;
    explicit TStoppedChange(const TArgs &Args)
    {
        Pid = ::fork();
        if (Pid == 0) {
            ::setpgid(0, 0);
            const int Null = ::open("/dev/null", O_RDWR);
            ::dup2(Null, 0);
            ::dup2(Null, 1);
            ::dup2(Null, 2);
            ::setenv("QUODLIFY_TEST_STOP_AFTER_WRITES", "1", 1);
            std::vector<char *> Argv{const_cast<char *>(QUODLIFY_CLI_PAUSED)};
            for (const std::string &A : Args)
                Argv.push_back(const_cast<char *>(A.c_str()));
            Argv.push_back(nullptr);
            ::execv(Argv[0], Argv.data());
            ::_exit(127);
        }
        int W = 0;
        while (::waitpid(Pid, &W, WUNTRACED) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFSTOPPED(W)) << "it reached its first write";
    }
    void Kill()
    {
        if (Pid < 0)
            return;
        ::kill(Pid, SIGKILL);
        int W = 0;
        while (::waitpid(Pid, &W, 0) < 0 && errno == EINTR) {
        }
        Pid = -1;
    }
    ~TStoppedChange() { Kill(); }
    TStoppedChange(const TStoppedChange &) = delete;
    TStoppedChange &operator=(const TStoppedChange &) = delete;
};

// Time codes from 10:20:30:04, the other field order and 16:9 on an
// interlaced stream: a change with many ranges.
const TArgs ManyRanges = {"--reset-timestamps", "--timecode", "10:20:30:04", "--top-field-first", "1",
                          "--aspect",           "16:9"};

// A copy of ilace_bff.m2v whose in-place change was killed after its first
// write, with what the change makes of it.
struct WindowRecover : testing::Test {
    TTempDir Dir;
    std::string Source = Dir.File("movie.m2v");
    std::string Journal = Source + ".quodlify-journal";
    std::vector<uint8_t> Original = ReadFileBytes(DataFile("ilace_bff.m2v"));
    std::vector<uint8_t> Expected;

    void SetUp() override
    {
        WriteFileBytes(Source, Original);
        ASSERT_EQ(RunCli(Plus({"write", Source, Dir.File("expected.m2v"), "-q", "-y"}, ManyRanges)).Status, 0);
        Expected = ReadFileBytes(Dir.File("expected.m2v"));
    }
    void Interrupt()
    {
        WriteFileBytes(Source, Original);
        TStoppedChange Change(Plus({"write", Source, "--in-place", "-q"}, ManyRanges));
        Change.Kill();
        ASSERT_TRUE(std::filesystem::exists(Journal));
        ASSERT_NE(ReadFileBytes(Source), Original);
        ASSERT_NE(ReadFileBytes(Source), Expected);
    }
};

} // namespace

// Opening a source with a journal asks: complete, undo, or leave it alone.
// The first two do it and go on to show the file; leaving it loads nothing,
// and the file is no destination either.
TEST_F(WindowRecover, CompleteUndoOrLeave)
{
    struct TCase {
        int Choice;
        const char *Name;
    };
    for (const TCase C : {TCase{0, "complete"}, TCase{1, "undo"}, TCase{2, "leave"}}) {
        SCOPED_TRACE(C.Name);
        Interrupt();
        const std::vector<uint8_t> Half = ReadFileBytes(Source);
        TFormRig Rig;
        TMainForm &F = *Rig.Form;
        Rig.Choices.push_back(C.Choice);
        Rig.Load(Source);
        ASSERT_EQ(Rig.ChoicesShown.size(), 1u);
        const TShownChoice &Asked = Rig.ChoicesShown[0];
        EXPECT_EQ(Asked.Text, FormatMessage(L_AskRecover, {Source, Journal}));
        EXPECT_EQ(Asked.Caption, L_Unfinished);
        EXPECT_EQ(Asked.Choices, (std::vector<std::string>{L_Complete, L_Undo, L_Leave}));
        EXPECT_FALSE(Asked.AsList);
        const auto Msgs = Rig.TakeMessages();
        if (C.Choice == 2) {
            EXPECT_TRUE(Msgs.empty());
            EXPECT_EQ(ReadFileBytes(Source), Half);
            EXPECT_TRUE(std::filesystem::exists(Journal));
            EXPECT_EQ(F.SourceShown(), "");
            EXPECT_FALSE(F.WriteBtn->isEnabled());
            // Not replaced as another source's destination.
            Rig.Load(DataFile("pal_timecode.m2v"));
            F.EditDestFile->setText(QString::fromStdString(Source));
            F.WriteBtnClick();
            const auto Refused = Rig.TakeMessages();
            ASSERT_EQ(Refused.size(), 1u);
            EXPECT_EQ(Refused[0].Text, FormatMessage(L_DestUnfinished, {Source}));
            EXPECT_EQ(ReadFileBytes(Source), Half);
            continue;
        }
        ASSERT_EQ(Msgs.size(), 1u);
        EXPECT_EQ(Msgs[0].Icon, TMsgIcon::Information);
        const std::vector<uint8_t> &Now = C.Choice == 0 ? Expected : Original;
        EXPECT_EQ(ReadFileBytes(Source), Now);
        EXPECT_FALSE(std::filesystem::exists(Journal));
        const std::string Done = FormatMessage(C.Choice == 0 ? L_Completed : L_Undone, {Source, "%"});
        EXPECT_EQ(Msgs[0].Text.substr(0, Done.find('%')), Done.substr(0, Done.find('%'))) << Msgs[0].Text;
        // And then shown.
        EXPECT_EQ(F.SourceShown(), Source);
        EXPECT_EQ(F.AspectBox->currentIndex(), C.Choice == 0 ? 3 : 2);
    }
}

// A source whose change is being written (its lock held) is refused at once.
TEST_F(WindowRecover, BusyWhileAnotherProgramChangesIt)
{
    WriteFileBytes(Source, Original);
    TStoppedChange Change(Plus({"write", Source, "--in-place", "-q"}, ManyRanges));
    const std::vector<uint8_t> Half = ReadFileBytes(Source);
    TFormRig Rig;
    Rig.Load(Source);
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Text, FormatMessage(L_Busy, {Source}));
    EXPECT_TRUE(Rig.ChoicesShown.empty());
    EXPECT_EQ(Rig.Form->SourceShown(), "");
    EXPECT_EQ(ReadFileBytes(Source), Half);
}

// A damaged journal gets the command line's explanation, with the window's
// way of undoing in place of the command.
TEST_F(WindowRecover, DamagedJournalExplainedAsTheCommandLineDoes)
{
    Interrupt();
    std::vector<uint8_t> J = ReadFileBytes(Journal);
    J.resize(J.size() - 7);
    WriteFileBytes(Journal, J);
    const std::vector<uint8_t> Half = ReadFileBytes(Source);
    const TProcessRun Cli = RunCli({"recover", Source});
    ASSERT_EQ(Cli.Status, 1);
    TFormRig Rig;
    Rig.Choices.push_back(0);
    Rig.Load(Source);
    const auto Msgs = Rig.TakeMessages();
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].Caption, L_Error);
    // The command line's lines, each begun with a capital letter.
    std::string Lines = Cli.Err;
    Lines[0] = 'T';
    const size_t Second = Lines.find('\n') + 1;
    Lines[Second] = static_cast<char>(Lines[Second] - 'a' + 'A');
    const std::string Command = "run \"quodlify-cli recover --undo " + Source + "\"";
    Lines.replace(Lines.find(Command), Command.size(), "choose \"" + L_Undo + "\"");
    Lines.pop_back();
    Lines.replace(Lines.find('\n'), 1, "\r\n");
    EXPECT_EQ(Msgs[0].Text, Lines);
    EXPECT_NE(Msgs[0].Text.find("is damaged (truncated): nothing changed"), std::string::npos) << Msgs[0].Text;
    EXPECT_EQ(ReadFileBytes(Source), Half);
    EXPECT_EQ(Rig.Form->SourceShown(), "");

    // A damaged journal of which nothing was applied: Undo removes it.
    WriteFileBytes(Source, Original);
    WriteFileBytes(Journal, J);
    Rig.Choices.push_back(0);
    Rig.Load(Source);
    auto Told = Rig.TakeMessages();
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_NE(Told[0].Text.find("nothing of the change was applied; \"" + L_Undo + "\" removes the journal"),
              std::string::npos)
        << Told[0].Text;
    Rig.Choices.push_back(1);
    Rig.Load(Source);
    Told = Rig.TakeMessages();
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_EQ(Told[0].Icon, TMsgIcon::Information);
    EXPECT_EQ(Told[0].Text.rfind("Removed the damaged journal " + Journal, 0), 0u) << Told[0].Text;
    EXPECT_FALSE(std::filesystem::exists(Journal));
    EXPECT_EQ(ReadFileBytes(Source), Original);
    EXPECT_EQ(Rig.Form->SourceShown(), Source);
}

// A real DVD program stream written by the window and by quodlify-cli with
// the same value: the same bytes.
TEST(WindowRealContainers, ProgramStreamAsTheCommandLineWritesIt)
{
    const std::string Vob = std::string(QUODLIFY_SAMPLES) + "/containers/dvd_sample_ac3.vob";
    if (!std::filesystem::exists(Vob))
        GTEST_SKIP() << "no real-world samples in " << QUODLIFY_SAMPLES;
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(Vob);
    EXPECT_TRUE(Rig.TakeMessages().empty());
    ASSERT_EQ(F.SourceShown(), Vob);
    F.AspectBox->setCurrentIndex(3); // 16:9 (the source's is 4:3)
    F.EditDestFile->setText(QString::fromStdString(Rig.Dir.File("window.vob")));
    F.WriteBtnClick();
    EXPECT_TRUE(Rig.TakeMessages().empty());
    const TProcessRun R = RunCli({"write", Vob, Rig.Dir.File("cli.vob"), "--aspect", "16:9", "-q", "-y"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const std::vector<uint8_t> Window = ReadFileBytes(Rig.Dir.File("window.vob"));
    EXPECT_EQ(Window, ReadFileBytes(Rig.Dir.File("cli.vob")));
    EXPECT_NE(Window, ReadFileBytes(Vob));
}

namespace {

// The test's own demultiplexer: the payload of a transport stream's first
// MPEG-1 or MPEG-2 video stream (by its program tables), each byte with its
// offset in the file.
struct TTsVideo {
    int Pid = -1;
    std::vector<uint8_t> Bytes;
    std::vector<int64_t> Offsets;
};

TTsVideo DemultiplexTs(const std::vector<uint8_t> &F)
{
    TTsVideo V;
    // The packet size and the first packet: sync bytes at its spacing.
    int Size = 0;
    size_t Start = 0;
    for (int S : {188, 192}) {
        const size_t Sync = S == 192 ? 4 : 0;
        for (size_t At = 0; At + 5 * static_cast<size_t>(S) <= F.size() && At < 65536; ++At) {
            bool All = true;
            for (size_t K = 0; K < 5 && All; ++K)
                All = F[At + Sync + K * static_cast<size_t>(S)] == 0x47;
            if (All) {
                Size = S;
                Start = At;
                break;
            }
        }
        if (Size)
            break;
    }
    if (!Size)
        return V;
    const size_t Sync = Size == 192 ? 4 : 0;
    // Each packet's PID, its payload (where it has one) and whether a unit starts in it.
    auto Walk = [&](const std::function<void(int Pid, bool Unit, size_t Payload, size_t End)> &Visit) {
        for (size_t P = Start + Sync; P + 188 <= F.size(); P += static_cast<size_t>(Size)) {
            if (F[P] != 0x47 || (F[P + 1] & 0x80))
                continue;
            const int Pid = ((F[P + 1] & 0x1F) << 8) | F[P + 2];
            const int Control = (F[P + 3] >> 4) & 3;
            size_t Payload = P + 4;
            if (Control == 2 || Control == 0)
                continue;
            if (Control == 3)
                Payload += 1 + F[P + 4];
            if (Payload < P + 188)
                Visit(Pid, (F[P + 1] & 0x40) != 0, Payload, P + 188);
        }
    };
    // The first program's map, and in it the first video stream.
    int PmtPid = -1;
    Walk([&](int Pid, bool Unit, size_t At, size_t) {
        if (Pid != 0 || !Unit || PmtPid >= 0)
            return;
        const size_t S = At + 1 + F[At];
        const size_t Length = ((F[S + 1] & 0x0F) << 8) | F[S + 2];
        for (size_t E = S + 8; E + 4 <= S + 3 + Length - 4; E += 4)
            if (((F[E] << 8) | F[E + 1]) != 0) {
                PmtPid = ((F[E + 2] & 0x1F) << 8) | F[E + 3];
                break;
            }
    });
    Walk([&](int Pid, bool Unit, size_t At, size_t) {
        if (Pid != PmtPid || !Unit || V.Pid >= 0)
            return;
        const size_t S = At + 1 + F[At];
        const size_t Length = ((F[S + 1] & 0x0F) << 8) | F[S + 2];
        const size_t Info = ((F[S + 10] & 0x0F) << 8) | F[S + 11];
        for (size_t E = S + 12 + Info; E + 5 <= S + 3 + Length - 4;) {
            const int Type = F[E];
            const int EsPid = ((F[E + 1] & 0x1F) << 8) | F[E + 2];
            if (Type == 1 || Type == 2) {
                V.Pid = EsPid;
                break;
            }
            E += 5 + (((F[E + 3] & 0x0F) << 8) | F[E + 4]);
        }
    });
    // The video's PES payloads, their headers left out.
    Walk([&](int Pid, bool Unit, size_t At, size_t End) {
        if (Pid != V.Pid)
            return;
        if (Unit)
            At += 9 + F[At + 8];
        for (; At < End; ++At) {
            V.Bytes.push_back(F[At]);
            V.Offsets.push_back(static_cast<int64_t>(At));
        }
    });
    return V;
}

// Loads Source into the window, changes the aspect ratio, the frame rate
// and the time codes, and writes it to Destination.
void WriteFromTheWindow(const std::string &Source, const std::string &Destination)
{
    TFormRig Rig;
    TMainForm &F = *Rig.Form;
    Rig.Load(Source);
    ASSERT_EQ(F.SourceShown(), Source) << (Rig.Messages.empty() ? "" : Rig.Messages[0].Text);
    F.AspectBox->setCurrentIndex(F.AspectBox->currentIndex() == 3 ? 2 : 3);
    F.FrameRateBox->setCurrentIndex(F.FrameRateBox->currentIndex() == 4 ? 3 : 4);
    F.ResetTimeStampsBox->setChecked(true);
    F.GOPTimeEditH->setText(QStringLiteral("1"));
    F.EditDestFile->setText(QString::fromStdString(Destination));
    QTest::mouseClick(F.WriteBtn, Qt::LeftButton);
    for (const TShownMessage &M : Rig.TakeMessages())
        ADD_FAILURE() << M.Text;
}

size_t FirstSequenceHeader(const std::vector<uint8_t> &B)
{
    const std::vector<uint8_t> Code = {0, 0, 1, 0xB3};
    return static_cast<size_t>(std::search(B.begin(), B.end(), Code.begin(), Code.end()) - B.begin());
}

} // namespace

// The window end to end on transport streams: the copy differs from the
// source only in bytes of the video's payload, its video is what the window
// writes for the same video as an elementary stream, and ffmpeg reads the
// new values from it.
TEST(WindowEndToEnd, FfmpegTransportStreamOnlyVideoPayloadChanged)
{
    std::vector<std::string> Sources = {DataFile("containers/audio.ts"), DataFile("containers/audio.m2ts")};
    for (const char *Real : {"androidx_sample_h262_mpeg_audio.ts", "dvb_test202.ts"}) {
        const std::string Name = std::string(QUODLIFY_SAMPLES) + "/containers/" + Real;
        if (std::filesystem::exists(Name))
            Sources.push_back(Name);
    }
    for (const std::string &Source : Sources) {
        SCOPED_TRACE(Source);
        TTempDir Dir;
        const std::vector<uint8_t> In = ReadFileBytes(Source);
        const TTsVideo Video = DemultiplexTs(In);
        ASSERT_GT(Video.Bytes.size(), 1000u);
        WriteFileBytes(Dir.File("video.m2v"), Video.Bytes);

        WriteFromTheWindow(Dir.File("video.m2v"), Dir.File("video.out.m2v"));
        WriteFromTheWindow(Source, Dir.File("out.ts"));
        const std::vector<uint8_t> EsOut = ReadFileBytes(Dir.File("video.out.m2v"));
        const std::vector<uint8_t> Out = ReadFileBytes(Dir.File("out.ts"));
        ASSERT_EQ(Out.size(), In.size());
        ASSERT_NE(EsOut, Video.Bytes);

        // Only bytes of the video's payload changed, into the elementary result.
        const std::set<int64_t> Payload(Video.Offsets.begin(), Video.Offsets.end());
        size_t Changed = 0;
        for (size_t I = 0; I < In.size(); ++I)
            if (In[I] != Out[I]) {
                ++Changed;
                ASSERT_TRUE(Payload.count(static_cast<int64_t>(I))) << "byte " << I << " is no video payload";
            }
        EXPECT_GT(Changed, 0u);
        const TTsVideo OutVideo = DemultiplexTs(Out);
        EXPECT_EQ(OutVideo.Offsets, Video.Offsets);
        EXPECT_EQ(OutVideo.Bytes, EsOut);

        // ffmpeg's demultiplexer gives the same video from its first sequence
        // header on, with the new values.
        const TProcessRun Demux = RunProcess({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i",
                                              Dir.File("out.ts"), "-map", "0:i:" + std::to_string(Video.Pid), "-c",
                                              "copy", "-f", "mpeg2video", Dir.File("ffmpeg.m2v")});
        ASSERT_EQ(Demux.Status, 0) << Demux.Err;
        const std::vector<uint8_t> Ffmpeg = ReadFileBytes(Dir.File("ffmpeg.m2v"));
        const size_t From = FirstSequenceHeader(EsOut);
        ASSERT_LT(From, EsOut.size());
        EXPECT_EQ(Ffmpeg, std::vector<uint8_t>(EsOut.begin() + static_cast<long>(From), EsOut.end()));
        const TTrace Before = TraceHeaders(Dir.File("video.m2v"), false);
        const TTrace After = TraceHeaders(Dir.File("ffmpeg.m2v"), false);
        ASSERT_TRUE(After.Ok()) << After.Errors;
        const int64_t Aspect = First(Before, "aspect_ratio_information") == 3 ? 2 : 3;
        for (int64_t A : AllValues(After, "aspect_ratio_information"))
            EXPECT_EQ(A, Aspect);
        const int64_t Rate = First(Before, "frame_rate_code") == 4 ? 3 : 4;
        for (int64_t R : AllValues(After, "frame_rate_code"))
            EXPECT_EQ(R, Rate);
        EXPECT_EQ(First(After, "time_code_hours"), 1);
    }
}
