// The write job in the test's own process: a new file, the copy of a
// container with the changed video bytes (its copying thread under
// ThreadSanitizer), in place through the journal, a change cut short and
// recovered or undone, and the refusals before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "inplace/Journal.h"
#include "job/WriteJob.h"
#include "support/FakeHost.h"
#include "support/Packer.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

// The job's host of these tests: yes to every question, the notes kept, and
// a hook after each positioned write of a change.
class TJobHost : public IJobHost {
public:
    TMsgResult MessageBox(const std::string &Text, const std::string &Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) override
    {
        return Engine.MessageBox(Text, Caption, Icon, Buttons);
    }
    void ProcessEvents() override { Engine.ProcessEvents(); }
    void WaitForEvents() override { Engine.WaitForEvents(); }
    void LogClear() override {}
    void LogAdd(const std::string &) override {}
    bool LogVisible() override { return false; }
    void Note(const TJobNote &Note) override { Notes.push_back(Note); }
    int Choose(const std::string &, const std::string &, const std::vector<std::string> &, bool) override
    {
        return -1;
    }
    void AfterChangeWrite(long N) override
    {
        Writes = N;
        if (N == FailAfter)
            throw std::runtime_error("the program ends here");
    }

    TFakeHost Engine;
    std::vector<TJobNote> Notes;
    long Writes = 0;
    long FailAfter = 0;
};

struct WriteJob : testing::Test {
    TTempDir Dir;
    TJobHost Host;
    TQuodlify Engine{0, 0, Host};

    // The values the window shows for the source, with the aspect ratio 16:9
    // and the frame rate 29.97: changes that keep the length.
    static TOptionInput Options(const TFilm &Source)
    {
        TOptionInput In = SourceDefaults(Source);
        In.AspectIndex = 3;
        In.FrameRateIndex = 4;
        return In;
    }

    // Runs the job on Source; the result, or the error of the step that failed.
    TJobResult Write(const std::string &Source, const TWritePlan &Plan, TWriteJob *Job = nullptr)
    {
        TWriteJob Own(Engine, Host);
        TWriteJob &J = Job ? *Job : Own;
        TJobResult R;
        R.Error = J.Open(Source);
        if (!R.Error)
            R.Error = J.Plan(Options(J.Source()), Plan);
        if (!R.Error)
            R = J.Run();
        return R;
    }

    std::string Copy(const std::string &Data, const std::string &Name)
    {
        const std::string File = Dir.File(Name);
        fs::copy_file(DataFile(Data), File, fs::copy_options::overwrite_existing);
        return File;
    }
};

TWritePlan NewFile(const std::string &Destination)
{
    TWritePlan P;
    P.Destination = Destination;
    return P;
}

TWritePlan InPlace()
{
    TWritePlan P;
    P.InPlace = true;
    return P;
}

TEST_F(WriteJob, ANewFileAndTheSameChangeInPlaceGiveTheSameBytes)
{
    const std::string Source = Copy("pal_timecode.m2v", "pal.m2v");
    const TJobResult New = Write(Source, NewFile(Dir.File("new.m2v")));
    ASSERT_FALSE(New.Error) << New.Error.Code;
    EXPECT_GT(New.Pass.FieldCount, 0);
    EXPECT_NE(ReadFileBytes(Dir.File("new.m2v")), ReadFileBytes(Source));

    const TJobResult Changed = Write(Source, InPlace());
    ASSERT_FALSE(Changed.Error) << Changed.Error.Code;
    EXPECT_GT(Changed.BytesChanged, 0);
    EXPECT_GT(Host.Writes, 0); // the hook saw every positioned write
    EXPECT_EQ(ReadFileBytes(Source), ReadFileBytes(Dir.File("new.m2v")));
    EXPECT_FALSE(fs::exists(JournalPath(Source)));
}

TEST_F(WriteJob, AContainersCopyChangesOnlyTheVideoBytesTheElementaryWriteChanges)
{
    // The video of a transport stream made here: every video byte's offset is known.
    const TBytes Es = ReadFileBytes(DataFile("pal_timecode.m2v"));
    const TPacked Ts = PackTransport(Es, {97, 184, 13, 170});
    const std::string Source = Dir.File("in.ts");
    WriteFileBytes(Source, Ts.Bytes);
    WriteFileBytes(Dir.File("in.m2v"), Es);

    const TJobResult R = Write(Source, NewFile(Dir.File("out.ts")));
    ASSERT_FALSE(R.Error) << R.Error.Code;
    ASSERT_FALSE(Write(Dir.File("in.m2v"), NewFile(Dir.File("out.m2v"))).Error);
    const TBytes Video = ReadFileBytes(Dir.File("out.m2v"));
    ASSERT_EQ(Video.size(), Es.size());

    // Each video byte is the elementary write's; every other byte stays.
    TBytes Expected = Ts.Bytes;
    for (size_t I = 0; I < Es.size(); ++I)
        Expected[static_cast<size_t>(Ts.Offsets[I])] = Video[I];
    EXPECT_EQ(ReadFileBytes(Dir.File("out.ts")), Expected);
    EXPECT_GT(R.BytesChanged, 0);
    EXPECT_GT(R.Ranges, 0u);
}

TEST_F(WriteJob, AChangeCutShortIsCompletedOrUndoneByRecover)
{
    for (const bool Undo : {false, true}) {
        SCOPED_TRACE(Undo ? "undo" : "complete");
        const std::string Source = Copy("multi_seq.m2v", "multi.m2v");
        const TBytes Original = ReadFileBytes(Source);
        ASSERT_FALSE(Write(Source, NewFile(Dir.File("whole.m2v"))).Error);

        // The program ends after the second positioned write: the journal stays.
        Host.FailAfter = 2;
        EXPECT_THROW(Write(Source, InPlace()), std::runtime_error);
        Host.FailAfter = 0;
        ASSERT_TRUE(fs::exists(JournalPath(Source)));
        EXPECT_NE(ReadFileBytes(Source), Original);

        // Every step refuses the file now.
        TWriteJob Job(Engine, Host);
        EXPECT_EQ(Job.Open(Source).Code, JobUnfinished);

        const TRecoverResult R = Recover(Source, Undo, Host);
        ASSERT_FALSE(R.Error) << R.Error.Code << " " << R.Error.Detail;
        EXPECT_GT(R.Written, 0);
        EXPECT_FALSE(fs::exists(JournalPath(Source)));
        EXPECT_EQ(ReadFileBytes(Source), Undo ? Original : ReadFileBytes(Dir.File("whole.m2v")));
        EXPECT_EQ(Recover(Source, Undo, Host).Error.Code, RecoverNone);
    }
}

TEST_F(WriteJob, RefusalsBeforeAnythingIsWritten)
{
    const std::string Source = Copy("pal_timecode.m2v", "pal.m2v");
    const TBytes Original = ReadFileBytes(Source);
    struct TCase {
        const char *Name;
        int32_t Code;
        void (*Change)(TOptionInput &);
        bool InPlace;
    };
    const TCase Cases[] = {
        {"user data in place", JobLengthInPlace, [](TOptionInput &In) { In.UserDataMode = 3; }, true},
        {"a cut in place", JobLengthInPlace, [](TOptionInput &In) { In.CutEnabled = true; }, true},
        {"an aspect ratio out of the list", JobOptionRefused, [](TOptionInput &In) { In.AspectIndex = 0; }, false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TWriteJob Job(Engine, Host);
        ASSERT_FALSE(Job.Open(Source));
        TOptionInput In = Options(Job.Source());
        C.Change(In);
        TWritePlan Plan = C.InPlace ? InPlace() : NewFile(Dir.File("out.m2v"));
        EXPECT_EQ(Job.Plan(In, Plan).Code, C.Code);
    }
    EXPECT_EQ(ReadFileBytes(Source), Original);
    EXPECT_FALSE(fs::exists(Dir.File("out.m2v")));
}

TEST_F(WriteJob, AFileUnderAChangeOrWithAnotherNameIsRefused)
{
    const std::string Source = Copy("pal_timecode.m2v", "pal.m2v");
    {
        // Another program's change holds the lock.
        TChangeLock Lock;
        TError Why;
        ASSERT_EQ(Lock.Take(Source, Why), TChangeLock::TResult::Taken);
        TWriteJob Job(Engine, Host);
        const TError E = Job.Open(Source);
        EXPECT_EQ(E.Code, JobBusy);
        EXPECT_EQ(E.Detail, Source);
    }
    // A second name: in place only where allowed.
    fs::create_hard_link(Source, Dir.File("other.m2v"));
    TWriteJob Job(Engine, Host);
    EXPECT_EQ(Write(Source, InPlace(), &Job).Error.Code, JobHardLinks);
    EXPECT_EQ(Job.Links(), 2u);
    TWritePlan Allowed = InPlace();
    Allowed.AllowHardLinks = true;
    EXPECT_FALSE(Write(Source, Allowed).Error);
}

TEST_F(WriteJob, AJournalLeftUnderItsTemporaryNameIsRemovedWithANote)
{
    const std::string Source = Copy("pal_timecode.m2v", "pal.m2v");
    const std::string Temporary = TemporaryJournalPath(fs::canonical(Source).string());
    WriteFileBytes(Temporary, {1, 2, 3});
    TWriteJob Job(Engine, Host);
    ASSERT_FALSE(Job.Open(Source));
    EXPECT_FALSE(fs::exists(Temporary));
    ASSERT_EQ(Host.Notes.size(), 1u);
    EXPECT_EQ(Host.Notes[0].Kind, TJobNote::TKind::LeftoverRemoved);
    EXPECT_EQ(Host.Notes[0].File, Temporary);
}

} // namespace
