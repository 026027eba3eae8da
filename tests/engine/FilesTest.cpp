// Opening the source and the destination, destination names and the cut:
// the engine's primitives, and the errors the analysis and the pass return.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "support/StreamBuilder.h"
#include "engine/Checked.h"
#include "engine/Engine.h"
#include "engine/Quodlify.h"
#include "io/SysError.h"
#include "support/FakeHost.h"
#include "support/OpenFiles.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A small stream the analysis accepts, with two sequence headers.
Bytes ValidStream()
{
    // The builder appends each chained call's bytes to S.Bytes in call order, so the two pictures
    // after the preamble come ahead of the SequenceHeader call, and the GOP and last picture
    // follow it.
    THeaderStream S;
    S.Preamble().CodedPicture(0, 1).CodedPicture(1, 2);
    S.SequenceHeader().SequenceExtension().Gop({0, 0, 0, 1, 0, 1, 0}).CodedPicture(0, 1);
    return S.Bytes;
}

// symlink_status does not follow links, so a link whose target is gone still counts as existing;
// fs::exists(Name) would follow the link and report false.
bool Exists(const std::string &Name) { return fs::exists(fs::symlink_status(Name)); }

std::string SystemPart(int Code)
{
    // Rebuilds the suffix ResultText appends for an error that carries a system code: CRLF, the
    // quoted system text, then the number; SystemPart(0) is the suffix for an error holding no
    // system code.
    return "\r\n\"" + SystemErrorText(Code) + "\" (code: " + std::to_string(Code) + ")";
}

} // namespace

// The table shows the naming rule: the extension before the last one is the part number when it is
// decimal or '$'-hex in 0..255 ("$fe" gives 254), otherwise it is replaced by 0 ("movie.300.m2v"
// and "movie.$100.m2v" give "movie.0.m2v"), and with only one extension a valid number is taken as
// the part number, an invalid one as the extension.
TEST(Naming, DestinationPartsAreNumberedFromTheSecondExtension)
{
    struct TCase {
        const char *Name;       // as given, in the test folder
        const char *Normalised; // FDstFileName after SetDestName, the name DestinationName gives
        // The part number read from the name, 0 when none was valid.
        int CutIndex;
        const char *Base;
        const char *Ext;
        const char *Next;       // the part after a cut
    } Cases[] = {
        {"movie.m2v", "movie.0.m2v", 0, "movie", ".m2v", "movie.1.m2v"},
        {"movie.0.m2v", "movie.0.m2v", 0, "movie", ".m2v", "movie.1.m2v"},
        {"movie.7.m2v", "movie.7.m2v", 7, "movie", ".m2v", "movie.8.m2v"},
        {"movie.abc.m2v", "movie.0.m2v", 0, "movie", ".m2v", "movie.1.m2v"},
        {"movie.300.m2v", "movie.0.m2v", 0, "movie", ".m2v", "movie.1.m2v"},
        {"movie.-1.m2v", "movie.0.m2v", 0, "movie", ".m2v", "movie.1.m2v"},
        {"movie.$0A.m2v", "movie.10.m2v", 10, "movie", ".m2v", "movie.11.m2v"},
        {"movie.$fe.m2v", "movie.254.m2v", 254, "movie", ".m2v", "movie.255.m2v"},
        {"movie.$.m2v", "movie.0.m2v", 0, "movie", ".m2v", "movie.1.m2v"},
        {"movie.$100.m2v", "movie.0.m2v", 0, "movie", ".m2v", "movie.1.m2v"},
        {"my.movie.m2v", "my.0.m2v", 0, "my", ".m2v", "my.1.m2v"},
        {"movie", "movie.0", 0, "movie", "", "movie.1"},
        // A part number without an extension: the suggestions for sources without one.
        {"movie.0", "movie.0", 0, "movie", "", "movie.1"},
        {"movie.7", "movie.7", 7, "movie", "", "movie.8"},
        {".hidden.0", ".hidden.0", 0, ".hidden", "", ".hidden.1"},
        {"movie.300", "movie.0.300", 0, "movie", ".300", "movie.1.300"},
    };
    // Each case gets its own folder, host and engine, so no file or cut state carries from one
    // case to the next.
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempDir Dir;
        TFakeHost Host;
        TEngine Engine(0, 0, Host);
        Engine.SetDestName(Dir.File(C.Name));
        EXPECT_EQ(Engine.FDstFileName, Dir.File(C.Normalised));
        // The free function must give the same normalised name as SetDestName, as the suggestion
        // and the engine use both.
        EXPECT_EQ(DestinationName(Dir.File(C.Name)), Dir.File(C.Normalised));
        EXPECT_EQ(Engine.FCutIndex, C.CutIndex);
        // FDstDir keeps its trailing slash, so base name and extension are appended to it
        // directly.
        EXPECT_EQ(Engine.FDstDir, Dir.Path() + "/");
        EXPECT_EQ(Engine.FDstBaseName, C.Base);
        EXPECT_EQ(Engine.FDstExt, C.Ext);

        // NextDestFile works without a source open: it bumps the index, rebuilds the name and
        // creates the file, e.g. "movie.$fe.m2v" at 254 opens "movie.255.m2v".
        ASSERT_EQ(Engine.NextDestFile(), 0);
        EXPECT_EQ(Engine.FErrorCode, 0);
        EXPECT_EQ(Engine.FDstFileName, Dir.File(C.Next));
        EXPECT_EQ(Engine.FCutIndex, C.CutIndex + 1);
        EXPECT_TRUE(Engine.DestOpen());
        EXPECT_TRUE(Exists(Dir.File(C.Next)));
        // None of the next parts exist beforehand, so no overwrite question is shown.
        EXPECT_TRUE(Host.Messages.empty());
    }
}

// A name with no folder part is placed under "/", not the working directory, so both spellings
// normalise to the same path.
TEST(Naming, DirectoryOfANameWithoutOne)
{
    TFakeHost Host;
    // One engine serves both names, so SetDestName must replace every field the earlier call set.
    TEngine Engine(0, 0, Host);
    for (const char *Name : {"movie.7.m2v", "/movie.7.m2v"}) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(DestinationName(Name), "/movie.7.m2v");
        Engine.SetDestName(Name);
        EXPECT_EQ(Engine.FDstDir, "/");
        EXPECT_EQ(Engine.FDstFileName, "/movie.7.m2v");
        EXPECT_EQ(Engine.FCutIndex, 7);
    }
}

// Unlike SetDestName, the suggestion keeps the whole source stem and only inserts ".0" before the
// last extension: "my.movie.mpv" becomes "my.movie.0.mpv", where SetDestName would shorten
// "my.movie.m2v" to "my.0.m2v".
TEST(Naming, SuggestionFromTheSource)
{
    struct TCase {
        const char *Source;
        const char *Suggestion;
    } Cases[] = {
        {"movie.m2v", "movie.0.m2v"},
        {"movie", "movie.0"},
        {"my.movie.mpv", "my.movie.0.mpv"},
        {".hidden", ".hidden.0"},         // a leading dot begins no extension
        {".hidden.m2v", ".hidden.0.m2v"},
        {"trailingdot.", "trailingdot.0"}, // nor does a trailing one
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Source);
        TTempDir Dir;
        TFakeHost Host;
        TEngine Engine(0, 0, Host);
        WriteFileBytes(Dir.File(C.Source), ValidStream());
        // A TError with Code 0 is success; the later tests treat that as false in ASSERT_FALSE.
        ASSERT_EQ(Engine.AnalyseSource(Dir.File(C.Source)).Code, 0);
        EXPECT_EQ(Engine.FSrcFileName, Dir.File(C.Source));
        EXPECT_EQ(Engine.FSrcDir, Dir.Path() + "/");
        // The analysis releases its reader, so no source stays open between analysis and pass.
        EXPECT_FALSE(Engine.FReader);
        // Set to a non-zero value to show that SuggestDestName resets the part number to 0.
        Engine.FCutIndex = 9;
        Engine.SuggestDestName();
        EXPECT_EQ(Engine.FDstFileName, Dir.File(C.Suggestion));
        EXPECT_EQ(Engine.FCutIndex, 0);
        EXPECT_EQ(SuggestedDestination(Dir.File(C.Source)), Dir.File(C.Suggestion));
    }
}

// OpenFiles keeps the destination name as given ("movie.m2v", no ".0" inserted), yet the cut still
// continues numbered from index 0, giving "movie.1.m2v".
TEST(Files, FirstPartBearsTheNameGivenAndTheCutContinuesNumbered)
{
    TTempDir Dir;
    TFakeHost Host;
    TEngine Engine(0, 0, Host);
    WriteFileBytes(Dir.File("src.m2v"), ValidStream());
    ASSERT_EQ(Engine.OpenFiles(Dir.File("src.m2v"), Dir.File("movie.m2v")), 0);
    EXPECT_TRUE(Engine.SourceOpen());
    EXPECT_TRUE(Engine.DestOpen());
    EXPECT_EQ(Engine.FSrcFileName, Dir.File("src.m2v"));
    EXPECT_EQ(Engine.FDstFileName, Dir.File("movie.m2v"));
    EXPECT_EQ(Engine.FReader->FPos, 0);
    EXPECT_TRUE(Exists(Dir.File("movie.m2v")));
    EXPECT_FALSE(Exists(Dir.File("movie.0.m2v")));

    // The byte written before the cut must land in the first part and the one after it in the
    // second; FreeWriter closes the writer so both files can be read back complete.
    Engine.FWriter->WriteByte(0xAA);
    ASSERT_EQ(Engine.NextDestFile(), 0);
    Engine.FWriter->WriteByte(0xBB);
    Engine.FreeWriter();
    EXPECT_EQ(ReadFileBytes(Dir.File("movie.m2v")), Bytes{0xAA});
    EXPECT_EQ(ReadFileBytes(Dir.File("movie.1.m2v")), Bytes{0xBB});
}

TEST(Files, FailuresAreReturnedWithTheirText)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("valid.m2v"), ValidStream());
    WriteFileBytes(Dir.File("empty.m2v"), {});
    THeaderStream Mpeg1;
    Mpeg1.SequenceHeader().Gop({0, 0, 0, 0, 0, 1, 0}).Picture(0, 1).Slice();
    WriteFileBytes(Dir.File("mpeg1.m1v"), Mpeg1.Bytes);
    // 300 bytes of 0x5A hold no start code at all, so the search for a sequence header runs off
    // the end.
    WriteFileBytes(Dir.File("nothing.m2v"), Bytes(300, 0x5A));

    struct TCase {
        const char *Source;
        int32_t Code;
        std::string Text;
    } Cases[] = {
        {"missing.m2v", ErrReadBufOpen, "Can't open the input-file!" + SystemPart(ENOENT)},
        {".", ErrReadBufOpen, "Can't open the input-file!" + SystemPart(EISDIR)},
        {"empty.m2v", ErrReadBufRepos, "Can't (re)fill read-buffer!"},
        {"nothing.m2v", ErrSrcNo01B3, "Can't find a sequence-header!\r\nThis cannot be a correct source-file!"},
        {"mpeg1.m1v", ErrSrcNo01B5_80, "Can't find EXTENSION_START_CODE + PICTURE_CODING_EXTENSION_ID!"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Source);
        TFakeHost Host;
        TQuodlify Engine(0, 0, Host);
        // Counted after the engine is built, so any file a failed analysis leaves open shows as a
        // difference.
        const int Files = OpenFileCount();
        // A successful analysis first, so each failure below is checked on an engine that already
        // holds a source.
        ASSERT_FALSE(Engine.AnalyseSource(Dir.File("valid.m2v")));
        const TError Error = Engine.AnalyseSource(Dir.File(C.Source));
        EXPECT_EQ(Error.Code, C.Code);
        EXPECT_EQ(OpenFileCount(), Files);
        // Only a prefix is compared, as the first two cases add a system part whose text depends
        // on the platform.
        EXPECT_EQ(ResultText(Error, true).substr(0, C.Text.size()), C.Text);
        EXPECT_TRUE(Host.Messages.empty()) << "the engine shows nothing";

        // Only a success names the source (of the suggestion and the cut).
        TEngine Inside(0, 0, Host);
        ASSERT_FALSE(Inside.AnalyseSource(Dir.File("valid.m2v")));
        EXPECT_EQ(Inside.AnalyseSource(Dir.File(C.Source)), Error);
        EXPECT_EQ(Inside.FErrorCode, C.Code);
        EXPECT_FALSE(Inside.FReader);
        EXPECT_EQ(Inside.FSrcFileName, Dir.File("valid.m2v"));
    }
}

// An error holds the system error of its own operation: after a failed
// open, an analysis that fails without a system call holds code 0, which
// its text shows, or leaves out where asked (the command line).
TEST(Files, SystemErrorOfAnEarlierFailureIsNotShownAgain)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("empty.m2v"), {});
    THeaderStream Mpeg1;
    Mpeg1.SequenceHeader().Gop({0, 0, 0, 0, 0, 1, 0}).Picture(0, 1).Slice();
    WriteFileBytes(Dir.File("mpeg1.m1v"), Mpeg1.Bytes);
    WriteFileBytes(Dir.File("nothing.m2v"), Bytes(300, 0x5A));
    const struct {
        const char *Source;
        std::string Text;
    } Cases[] = {
        {"nothing.m2v", "Can't find a sequence-header!\r\nThis cannot be a correct source-file!"},
        {"mpeg1.m1v", "Can't find EXTENSION_START_CODE + PICTURE_CODING_EXTENSION_ID!"},
        {"empty.m2v", "Can't (re)fill read-buffer!"},
    };
    for (const auto &C : Cases) {
        for (bool Omit : {false, true}) {
            SCOPED_TRACE(std::string(C.Source) + (Omit ? " without the system part" : ""));
            TFakeHost Host;
            TQuodlify Engine(0, 0, Host);
            // The missing file leaves ENOENT as its system code; the next failure must not inherit
            // it.
            const TError Missing = Engine.AnalyseSource(Dir.File("missing.m2v"));
            EXPECT_EQ(Missing.Code, ErrReadBufOpen);
            const TError Error = Engine.AnalyseSource(Dir.File(C.Source));
            EXPECT_EQ(Error.System, 0);
            EXPECT_EQ(ResultText(Missing, !Omit), "Can't open the input-file!" + SystemPart(ENOENT));
            // With the system part requested, an error without a system call still shows
            // SystemPart(0); with it omitted, only the message text remains.
            EXPECT_EQ(ResultText(Error, !Omit), C.Text + (Omit ? std::string() : SystemPart(0)));
            EXPECT_TRUE(Host.Messages.empty());
        }
    }
}

TEST(Files, DestinationThatCannotBeCreated)
{
    TTempDir Dir;
    TFakeHost Host;
    TEngine Engine(0, 0, Host);
    WriteFileBytes(Dir.File("src.m2v"), ValidStream());
    // The source opens first; the destination then fails because its folder is missing, and the
    // source is closed again, leaving neither reader nor writer.
    const int32_t R = Engine.OpenFiles(Dir.File("src.m2v"), Dir.File("no/such/folder.m2v"));
    EXPECT_EQ(R, ErrWriteBufOpen);
    EXPECT_EQ(Engine.FErrorCode, ErrWriteBufOpen);
    EXPECT_FALSE(Engine.FReader);
    EXPECT_FALSE(Engine.FWriter);
    // Fail turns the returned code into FError, with the system code kept from the failed open.
    Engine.Fail(R);
    EXPECT_EQ(Engine.FError, (TError{ErrWriteBufOpen, ENOENT, ""}));
    EXPECT_EQ(ResultText(Engine.FError, true), "Can't open the output-file for writing!" + SystemPart(ENOENT));
    EXPECT_TRUE(Host.Messages.empty());
}

TEST(Files, SecondDestinationWhileOneIsOpen)
{
    TTempDir Dir;
    TFakeHost Host;
    TEngine Engine(0, 0, Host);
    WriteFileBytes(Dir.File("src.m2v"), ValidStream());
    ASSERT_EQ(Engine.OpenFiles(Dir.File("src.m2v"), Dir.File("a.m2v")), 0);
    // A second OpenDest while a writer exists is refused before anything is created, and
    // FErrorCode is not touched.
    EXPECT_EQ(Engine.OpenDest(Dir.File("b.m2v")), ErrDestIsOpen);
    EXPECT_EQ(Engine.FErrorCode, 0); // left as it was
    EXPECT_FALSE(Exists(Dir.File("b.m2v")));
    Engine.Fail(ErrDestIsOpen);
    EXPECT_EQ(Engine.FError.Code, ErrDestIsOpen);
    // The fixed 24-character message prefix is compared, ahead of anything appended after it.
    EXPECT_EQ(ResultText(Engine.FError, true).substr(0, 24), "Dest-file is still open!");
    EXPECT_TRUE(Host.Messages.empty());
}

TEST(Files, OverwriteIsAskedAndNoKeepsTheFile)
{
    // The fake host replies with the queued answers in order, one per question.
    for (TMsgResult Answer : {TMsgResult::No, TMsgResult::Yes}) {
        SCOPED_TRACE(Answer == TMsgResult::Yes ? "Yes" : "No");
        TTempDir Dir;
        TFakeHost Host;
        Host.Answers.push_back(Answer);
        TEngine Engine(0, 0, Host);
        WriteFileBytes(Dir.File("src.m2v"), ValidStream());
        WriteFileBytes(Dir.File("out.m2v"), {1, 2, 3, 4});
        const int32_t R = Engine.OpenFiles(Dir.File("src.m2v"), Dir.File("out.m2v"));
        ASSERT_EQ(Host.Messages.size(), 1u);
        EXPECT_EQ(Host.Messages[0].Text, "Destination file already exists!\r\nOverwrite and continue?");
        EXPECT_EQ(Host.Messages[0].Caption, "Overwrite?");
        EXPECT_EQ(Host.Messages[0].Icon, TMsgIcon::Question);
        EXPECT_EQ(Host.Messages[0].Buttons, TMsgButtons::YesNo);
        if (Answer == TMsgResult::No) {
            // Declining gives -1, which releases both files and leaves the existing destination
            // unchanged.
            EXPECT_EQ(R, -1);
            EXPECT_EQ(Engine.FErrorCode, -1);
            EXPECT_FALSE(Engine.FReader);
            EXPECT_FALSE(Engine.FWriter);
            Engine.Fail(R); // kept without a system error, shown by nobody
            // Fail maps -1 to ResultDeclined with system code 0, and shows nothing itself, as the
            // message count stays 1.
            EXPECT_EQ(Engine.FError, (TError{ResultDeclined, 0, ""}));
            EXPECT_EQ(Host.Messages.size(), 1u);
            EXPECT_EQ(ReadFileBytes(Dir.File("out.m2v")), (Bytes{1, 2, 3, 4}));
        } else {
            ASSERT_EQ(R, 0);
            // Accepting truncates the existing file on opening, before any byte is written.
            EXPECT_EQ(fs::file_size(Dir.File("out.m2v")), 0u); // emptied at once
            Engine.FWriter->WriteByte(9);
            Engine.FreeWriter();
            EXPECT_EQ(ReadFileBytes(Dir.File("out.m2v")), Bytes{9});
        }
    }
}

TEST(Files, CutIntoAPartThatCannotBeOpened)
{
    struct TCase {
        const char *Name;
        bool Directory;   // the next part's name is taken by a folder
        bool Existing;    // the next part exists and the answer is No
    } Cases[] = {{"folder in the way", true, false}, {"overwrite declined", false, true}};
    // Both cases make the cut into "out.1.m2v" fail with ErrCutting; the writer is released while
    // the index and name stay at the part already written.
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempDir Dir;
        TFakeHost Host;
        Host.Answers.push_back(TMsgResult::No);
        TEngine Engine(0, 0, Host);
        WriteFileBytes(Dir.File("src.m2v"), ValidStream());
        if (C.Directory)
            fs::create_directory(Dir.File("out.1.m2v"));
        if (C.Existing)
            WriteFileBytes(Dir.File("out.1.m2v"), {7});
        ASSERT_EQ(Engine.OpenFiles(Dir.File("src.m2v"), Dir.File("out.0.m2v")), 0);
        EXPECT_EQ(Engine.NextDestFile(), ErrCutting);
        EXPECT_EQ(Engine.FErrorCode, ErrCutting);
        EXPECT_FALSE(Engine.FWriter);
        EXPECT_EQ(Engine.FCutIndex, 0);
        EXPECT_EQ(Engine.FDstFileName, Dir.File("out.0.m2v"));
        // A folder in the way makes the open fail without any question; an existing file asks
        // once, and No keeps its contents.
        EXPECT_EQ(Host.Messages.size(), C.Existing ? 1u : 0u);
        if (C.Existing) {
            EXPECT_EQ(ReadFileBytes(Dir.File("out.1.m2v")), Bytes{7});
        }
    }
}

TEST(Files, NoPartAfter255)
{
    TTempDir Dir;
    TFakeHost Host;
    TEngine Engine(0, 0, Host);
    // 255 is the highest part number, so there is no next part.
    Engine.SetDestName(Dir.File("movie.255.m2v"));
    ASSERT_EQ(Engine.FCutIndex, 255);
    // The overflow surfaces as an ERangeError thrown before any file is created; no
    // "movie.256.m2v" appears, and no wrap to "movie.0.m2v" occurs.
    EXPECT_THROW(Engine.NextDestFile(), ERangeError);
    EXPECT_FALSE(Exists(Dir.File("movie.256.m2v")));
    EXPECT_FALSE(Exists(Dir.File("movie.0.m2v")));

    // In a pass the failure ends it with -240.
    WriteFileBytes(Dir.File("src.m2v"), ValidStream());
    TQuodlify Pass(0, 0, Host);
    ASSERT_FALSE(Pass.AnalyseSource(Dir.File("src.m2v")));
    TPassSettings Settings = SourceSettings(Pass.Source());
    // Cutting at the second sequence header, so the pass writes "movie.255.m2v" first and then
    // reaches the cut that throws.
    Settings.Cut = true;
    Settings.CutSequence = 2;
    const TPassResult R = Pass.RewriteStream(Dir.File("src.m2v"), Dir.File("movie.255.m2v"), Settings);
    // The pass catches the exception and returns ErrQuodException instead of letting it escape.
    EXPECT_EQ(R.Error.Code, ErrQuodException);
    EXPECT_EQ(ResultText(R.Error, true).substr(0, 48), "An exception occurred in the Quodlify procedure!");
    EXPECT_TRUE(Host.Messages.empty());
    EXPECT_TRUE(Exists(Dir.File("movie.255.m2v")));
    EXPECT_FALSE(Exists(Dir.File("movie.256.m2v")));
}

// The destination must never be the source: creating it would empty it.
TEST(Files, SourceIsRefusedAsTheFirstDestinationUnderAnyName)
{
    TTempDir Dir;
    const std::string Src = Dir.File("src.m2v");
    const Bytes Stream = ValidStream();
    WriteFileBytes(Src, Stream);
    // The hard link and the symlink reach the same file under other names, so the refusal cannot
    // rest on comparing path text alone.
    fs::create_hard_link(Src, Dir.File("hard.m2v"));
    fs::create_symlink(Src, Dir.File("soft.m2v"));
    fs::create_directory(Dir.File("sub"));
    // The temporary folder's own name, used to build a path that climbs out of it with ".." and
    // comes back in.
    const std::string Folder = fs::path(Dir.Path()).filename().string();
    const std::string Names[] = {
        Src,
        Dir.Path() + "/./src.m2v",
        Dir.Path() + "//src.m2v",
        Dir.Path() + "/sub/../src.m2v",
        Dir.Path() + "/../" + Folder + "/src.m2v",
        Dir.File("hard.m2v"),
        Dir.File("soft.m2v"),
    };
    for (const std::string &Name : Names) {
        SCOPED_TRACE(Name);
        TFakeHost Host;
        TEngine Engine(0, 0, Host);
        // The source is refused even though it exists, and no overwrite question comes before the
        // refusal: answering Yes would have emptied the source.
        EXPECT_EQ(Engine.OpenFiles(Src, Name), ErrWriteBufOpen);
        EXPECT_EQ(Engine.FErrorCode, ErrWriteBufOpen);
        EXPECT_TRUE(Host.Messages.empty()); // no overwrite question first
        EXPECT_FALSE(Engine.FReader);
        EXPECT_FALSE(Engine.FWriter);
        EXPECT_EQ(ReadFileBytes(Src), Stream);

        // The pass returns the one error, asks nothing and writes nothing.
        TQuodlify Pass(0, 0, Host);
        ASSERT_FALSE(Pass.AnalyseSource(Src));
        const TPassResult R = Pass.RewriteStream(Src, Name, SourceSettings(Pass.Source()));
        // The refusal carries system code 0 and names the destination as given, in the spelling
        // the caller used.
        EXPECT_EQ(R.Error, (TError{ErrWriteBufOpen, 0, Name + " is the source"}));
        EXPECT_EQ(ResultText(R.Error, true), "Can't open the output-file for writing!\r\n" + Name + " is the source");
        EXPECT_TRUE(Host.Messages.empty());
        EXPECT_EQ(ReadFileBytes(Src), Stream);
    }
}

TEST(Files, SourceIsRefusedAsACutPart)
{
    TTempDir Dir;
    const std::string Src = Dir.File("movie.1.m2v");
    const Bytes Stream = ValidStream();
    WriteFileBytes(Src, Stream);
    {
        TFakeHost Host;
        TEngine Engine(0, 0, Host);
        // The first part is not the source; only the cut's next name, "movie.1.m2v", is.
        ASSERT_EQ(Engine.OpenFiles(Src, Dir.File("movie.0.m2v")), 0);
        // The cut refuses the source part with ErrCutting, asks nothing and leaves the source
        // intact.
        EXPECT_EQ(Engine.NextDestFile(), ErrCutting);
        EXPECT_TRUE(Host.Messages.empty());
        EXPECT_FALSE(Engine.FWriter);
        EXPECT_EQ(ReadFileBytes(Src), Stream);
    }
    {
        // The pass: the first part is written up to the cut, then it ends.
        fs::remove(Dir.File("movie.0.m2v"));
        TFakeHost Host;
        TQuodlify Engine(0, 0, Host);
        ASSERT_FALSE(Engine.AnalyseSource(Src));
        TPassSettings Settings = SourceSettings(Engine.Source());
        Settings.Cut = true;
        Settings.CutSequence = 2;
        const TPassResult R = Engine.RewriteStream(Src, Dir.File("movie.0.m2v"), Settings);
        EXPECT_EQ(R.Error.Code, ErrCutting);
        // The cut error carries the source's name as its text, like the refusal of a first
        // destination.
        EXPECT_EQ(ResultText(R.Error, true), "Can't cut at the given sequence-header!\r\n" + Src + " is the source");
        EXPECT_TRUE(Host.Messages.empty());
        EXPECT_EQ(ReadFileBytes(Src), Stream);
        EXPECT_FALSE(ReadFileBytes(Dir.File("movie.0.m2v")).empty());
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an address-sanitized build with __SANITIZE_ADDRESS__, Clang through __has_feature.
#define QUODLIFY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The nested #if is needed because __has_feature(...) cannot be evaluated where __has_feature is
// not defined.
#define QUODLIFY_ASAN 1
#endif
#endif

namespace {

// Makes a large buffer impossible to obtain in this (child) process: the
// address space is limited to what is in use plus 256 MiB. Under the address
// sanitizer, which needs a huge address space, its own allocation limit does
// the same; it is set for the re-executed child in PrepareDeathTest.
void LimitMemory()
{
#ifndef QUODLIFY_ASAN
    // The first field of /proc/self/statm is the process's total size in pages; if it cannot be
    // read, Pages stays 0 and the limit is just 256 MiB.
    long Pages = 0;
    if (FILE *F = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(F, "%ld", &Pages) != 1)
            Pages = 0;
        std::fclose(F);
    }
    // Pages times the page size plus 256u << 20 (268435456 bytes), e.g. 50000 pages of 4096 bytes
    // give about 195 MiB + 256 MiB.
    const rlim_t Limit = static_cast<rlim_t>(Pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    // Soft and hard limits are equal, so the child cannot raise the limit again.
    const struct rlimit L = {Limit, Limit};
    setrlimit(RLIMIT_AS, &L);
#endif
}

void PrepareDeathTest()
{
#ifdef QUODLIFY_ASAN
    // The threadsafe style re-executes the test binary for the death test, so the environment set
    // below reaches that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char *Old = std::getenv("ASAN_OPTIONS");
    // Existing ASAN_OPTIONS are kept, with the new options appended after a colon.
    std::string Options = Old ? std::string(Old) + ":" : std::string();
    // allocator_may_return_null makes a refused allocation return null instead of aborting, and
    // the 1024 MiB cap refuses a request near INT32_MAX bytes.
    Options += "allocator_may_return_null=1:max_allocation_size_mb=1024";
    setenv("ASAN_OPTIONS", Options.c_str(), 1);
#endif
}

} // namespace

// A buffer the system does not grant gives -120 or -130 when the reader or
// writer is first needed; nothing is opened or created.
TEST(FilesDeathTest, BuffersThatCannotBeObtained)
{
    PrepareDeathTest();
    // The first engine argument is INT32_MAX, so the analysis fails with ErrReadBufInit before
    // opening the source; the inner scope ends so TTempDir is destroyed before std::_Exit, which
    // skips destructors.
    EXPECT_EXIT(
        {
            bool Ok;
            {
                TTempDir Dir;
                WriteFileBytes(Dir.File("src.m2v"), ValidStream());
                LimitMemory();
                TFakeHost Host;
                TQuodlify Engine(INT32_MAX, 0, Host);
                const int Files = OpenFileCount();
                const TError Error = Engine.AnalyseSource(Dir.File("src.m2v"));
                Ok = Error.Code == ErrReadBufInit && OpenFileCount() == Files && Host.Messages.empty() &&
                     ResultText(Error, true).rfind("Can't initialize read-buffer!\r\n", 0) == 0;
            }
            std::_Exit(Ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Here the second argument is INT32_MAX: the analysis needs no writer and succeeds, while the
    // pass fails with ErrWriteBufInit without creating "dst.m2v" or leaving a file open.
    EXPECT_EXIT(
        {
            bool Ok;
            {
                TTempDir Dir;
                WriteFileBytes(Dir.File("src.m2v"), ValidStream());
                LimitMemory();
                TFakeHost Host;
                TQuodlify Engine(0, INT32_MAX, Host);
                const int Files = OpenFileCount();
                Ok = !Engine.AnalyseSource(Dir.File("src.m2v"));
                const TPassResult R =
                    Engine.RewriteStream(Dir.File("src.m2v"), Dir.File("dst.m2v"), SourceSettings(Engine.Source()));
                Ok = Ok && R.Error.Code == ErrWriteBufInit && Host.Messages.empty() &&
                     ResultText(R.Error, true).rfind("Can't initialize write-buffer!\r\n", 0) == 0 &&
                     OpenFileCount() == Files && !fs::exists(Dir.File("dst.m2v"));
            }
            std::_Exit(Ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
