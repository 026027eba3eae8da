/*
 * Tests the global message table and the places where language files live. Each table entry has a
 * Key, a pointer to its current Text, a Default and a LineBreaks flag, and ReadMessages and
 * WriteMessages move the entries to and from the [Extra] section of a TIniFile. A file with no
 * ProgramName, or with the program's own name, is accepted; other names, including a case variant,
 * a suffixed name or an empty name, change nothing. When a file is read, entries marked for line
 * breaks turn each pilcrow byte into CRLF. A key missing from the file gives the placeholder for
 * entries before FirstAddedMessage and keeps the built-in text for the entries after it. The
 * LanguagePlaces tests choose the user's, portable and shared file paths from the environment, the
 * install folder and what exists on disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "lang/Language.h"
#include "lang/Messages.h"
#include "support/TempDir.h"

namespace {

// Plain byte views of a string and back, one char per byte.
std::vector<uint8_t> Bytes(const std::string &Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }
std::string Text(const std::vector<uint8_t> &Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// The message table is global: every test starts and ends with the defaults.
class LanguageTest : public ::testing::Test {
protected:
    // Tests write through the entries' Text pointers into the global table. Resetting on both
    // sides keeps those changes from reaching tests in other suites, such as LineBreaks, which
    // reads L_InvalidSeqCutPoint.
    void SetUp() override { ResetMessages(); }
    void TearDown() override { ResetMessages(); }

    // A language file with the given text.
    std::string File(const std::string &Content)
    {
        // Each call overwrites the same path, so a test can build several files in turn.
        WriteFileBytes(Name, Bytes(Content));
        return Name;
    }

    TTempDir Dir;
    std::string Name = Dir.File("language.ini");
};

} // namespace

// Only a CR LF pair becomes a pilcrow; a lone CR, a lone LF and an LF CR pair stay as they are.
// The last check round-trips a default message of several lines.
TEST(LineBreaks, EveryCrLfIsOnePilcrow)
{
    EXPECT_EQ(LineBreaksToPilcrows("a\r\nb\r\n\r\nc\r\n"), "a\xB6" "b\xB6\xB6" "c\xB6");
    EXPECT_EQ(LineBreaksToPilcrows("lone\r and\n alone\n\r"), "lone\r and\n alone\n\r");
    EXPECT_EQ(PilcrowsToLineBreaks("\xB6" "a\xB6\xB6" "b"), "\r\na\r\n\r\nb");
    EXPECT_EQ(PilcrowsToLineBreaks(LineBreaksToPilcrows(L_InvalidSeqCutPoint)), L_InvalidSeqCutPoint);
}

// The working directory is moved elsewhere and put back before the result is compared. The
// program's folder therefore has to come from the running binary, not from the current path.
TEST(LanguageFile, IsBesideTheProgramNotInTheWorkingDirectory)
{
    const std::string Dir = ProgramDir();
    ASSERT_FALSE(Dir.empty());
    EXPECT_EQ(Dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(Dir + "lang_tests")); // this test program
    TTempDir Elsewhere;
    const auto Former = std::filesystem::current_path();
    std::filesystem::current_path(Elsewhere.Path());
    const std::string Name = LanguageFileName();
    std::filesystem::current_path(Former);
    EXPECT_EQ(Name, Dir + "language.ini");
    // A folder given: with or without its '/'; no folder, no file.
    EXPECT_EQ(LanguageFileName("/opt/q"), "/opt/q/language.ini");
    EXPECT_EQ(LanguageFileName("/opt/q/"), "/opt/q/language.ini");
    EXPECT_EQ(LanguageFileName(""), "");
    EXPECT_EQ(FolderPath("/opt/q"), "/opt/q/");
    EXPECT_EQ(FolderPath(""), "");
}

TEST_F(LanguageTest, DefaultsHoldWithoutAFile)
{
    // The count fixes the table size, so adding a message means changing this number.
    ASSERT_EQ(MessageTable().size(), 96u);
    EXPECT_EQ(L_Error, "Error!");
    EXPECT_EQ(L_InvalidSeqCutPoint, "Please enter a valid sequence cutting-value for splitting!\r\n"
                                    "Sequence-numbers start with 1.\r\n"
                                    "First valid cutting-position is at sequence 2.");
    EXPECT_EQ(L_ErrOther, "Undefined Error!\r\nError Code:");
}

TEST_F(LanguageTest, FileWithOnlyTheProgramNameGivesPlaceholders)
{
    TIniFile Ini(File("[Extra]\r\nProgramName=Quodlify\r\n"));
    EXPECT_TRUE(ReadMessages(Ini));
    // Only the entries before FirstAddedMessage are checked; the file lacks every key, and each of
    // them must give the placeholder text.
    for (std::size_t I = 0; I < FirstAddedMessage; ++I)
        EXPECT_EQ(*MessageTable()[I].Text, "[language-string not defined]") << MessageTable()[I].Key;
    EXPECT_STREQ(LanguagePlaceholder, "[language-string not defined]");
}

// A language file made before a message was added keeps that message's
// built-in text, and only that one; a file that has its key replaces it.
TEST_F(LanguageTest, MessagesAddedLaterKeepTheirTextsWhenTheFileLacksThem)
{
    // An old-style file that has only the keys before FirstAddedMessage, with values "old 0", "old
    // 1" and so on.
    std::string Old = "[Extra]\nProgramName=Quodlify\n";
    for (std::size_t I = 0; I < FirstAddedMessage; ++I)
        Old += std::string(MessageTable()[I].Key) + "=old " + std::to_string(I) + "\n";
    {
        TIniFile Ini(File(Old));
        ASSERT_TRUE(ReadMessages(Ini));
        for (std::size_t I = 0; I < FirstAddedMessage; ++I)
            EXPECT_EQ(*MessageTable()[I].Text, "old " + std::to_string(I));
        EXPECT_EQ(L_InvalidUserData, "The user data must not contain a start code (00 00 01)!");
        // Each entry from FirstAddedMessage up to MessageCount keeps its built-in default.
        for (std::size_t I = FirstAddedMessage; I < MessageCount; ++I)
            EXPECT_EQ(*MessageTable()[I].Text, MessageTable()[I].Default) << MessageTable()[I].Key;
    }
    {
        // The pilcrow becomes CRLF here, so this added message is one that takes line breaks.
        TIniFile Ini(File(Old + "L_InvalidUserData=Keine Startcodes!\xB6" "Bitte korrigieren.\n"));
        ASSERT_TRUE(ReadMessages(Ini));
        EXPECT_EQ(L_InvalidUserData, "Keine Startcodes!\r\nBitte korrigieren.");
    }
    {
        // An empty value is a value.
        TIniFile Ini(File(Old + "L_InvalidUserData=\n"));
        // Whether the key is present decides the result, not whether its value is empty: an empty
        // value replaces the default.
        ASSERT_TRUE(ReadMessages(Ini));
        EXPECT_EQ(L_InvalidUserData, "");
    }
    {
        // A file of the release with the start-code message: the texts of
        // containers, in-place changes and recovery that it lacks stay
        // English, one that it has is taken.
        TIniFile Ini(File(Old + "L_InvalidUserData=Keine Startcodes!\nL_Undo=R\374ckg\344ngig\n"));
        ASSERT_TRUE(ReadMessages(Ini));
        EXPECT_EQ(L_InvalidUserData, "Keine Startcodes!");
        EXPECT_EQ(L_Undo, "R\374ckg\344ngig");
        EXPECT_EQ(L_Complete, "Complete");
        EXPECT_EQ(L_SourceAskInPlace, "Change %1 in place? Only the changed header bytes are written; a journal "
                                      "beside it lets an interrupted change be completed or undone.");
    }
}

TEST_F(LanguageTest, FileWithoutProgramNameIsAccepted)
{
    // A file with no ProgramName is accepted. L_by, which is absent from this file, gets the
    // placeholder rather than its default.
    TIniFile Ini(File("[Extra]\nL_Error=Fehler!\n"));
    EXPECT_TRUE(LanguageFileAccepted(Ini));
    EXPECT_TRUE(ReadMessages(Ini));
    EXPECT_EQ(L_Error, "Fehler!");
    EXPECT_EQ(L_by, LanguagePlaceholder);
}

TEST_F(LanguageTest, FileOfAnotherProgramChangesNothing)
{
    // Every key is set to "replaced", and ProgramName comes last, so only the name can cause the
    // refusal.
    std::string Content = "[Extra]\n";
    for (const TMessageEntry &E : MessageTable())
        Content += std::string(E.Key) + "=replaced\n";
    // A different name, a case variant, a name with a suffix and an empty value are all refused.
    for (const char *Name : {"Other", "quodlify", "Quodlify2", ""}) {
        TIniFile Ini(File(Content + "ProgramName=" + Name + "\n"));
        EXPECT_FALSE(LanguageFileAccepted(Ini)) << Name;
        EXPECT_FALSE(ReadMessages(Ini)) << Name;
        for (const TMessageEntry &E : MessageTable())
            EXPECT_EQ(*E.Text, E.Default) << Name << " " << E.Key;
    }
}

TEST_F(LanguageTest, PilcrowsBecomeLineBreaksOnlyWhereMarked)
{
    TIniFile Ini(File("[Extra]\n"
                      "ProgramName=Quodlify\n"
                      "L_by=a\xB6z\n"
                      "L_ErrLoadMatrixFile=Datei\xB6nicht geladen\n"
                      "L_InvalidRes=one\xB6two\xB6three\n"
                      "L_ErrOther=Fehler!\xB6" "Code:\n"));
    ASSERT_TRUE(ReadMessages(Ini));
    // L_by and L_ErrLoadMatrixFile keep the raw pilcrow byte, so they are entries without the
    // LineBreaks flag.
    EXPECT_EQ(L_by, "a\xB6z");
    EXPECT_EQ(L_ErrLoadMatrixFile, "Datei\xB6nicht geladen");
    EXPECT_EQ(L_InvalidRes, "one\r\ntwo\r\nthree");
    EXPECT_EQ(L_ErrOther, "Fehler!\r\nCode:");
}

TEST_F(LanguageTest, LongMessageIsCut)
{
    // Cutting happens before the conversion: 3000 pilcrows are cut to 2047, and these become 2047
    // CRLF pairs, which is 4094 bytes.
    TIniFile Ini(File("[Extra]\nL_Error=" + std::string(5000, 'e') + "\nL_ErrOther=" +
                      std::string(3000, '\xB6') + "\n"));
    ASSERT_TRUE(ReadMessages(Ini));
    EXPECT_EQ(L_Error, std::string(2047, 'e'));
    std::string Breaks;
    for (int I = 0; I < 2047; ++I)
        Breaks += "\r\n";
    EXPECT_EQ(L_ErrOther, Breaks);
}

TEST_F(LanguageTest, WrittenMessagesReadBack)
{
    // Every byte a single-line value can hold, in every message; entries
    // that store line breaks get some too (and no pilcrow of their own,
    // which would come back as a line break).
    std::string High;
    // High holds the 128 bytes from 0x80 to 0xFF.
    for (int B = 0x80; B < 0x100; ++B)
        High += static_cast<char>(B);
    std::string HighNoPilcrow = High;
    HighNoPilcrow.erase(HighNoPilcrow.find('\xB6'), 1);
    // Entries that take line breaks get CRLFs, which are stored as pilcrows. Single-line values
    // start with the key and end with " end", so trimming on read cannot drop the blanks inside
    // them.
    for (const TMessageEntry &E : MessageTable())
        *E.Text = E.LineBreaks ? std::string(E.Key) + "\r\n\x01\t" + HighNoPilcrow + "\r\n\r\nend"
                               : std::string(E.Key) + " \x01\t" + High + " end";
    std::vector<std::string> Written;
    for (const TMessageEntry &E : MessageTable())
        Written.push_back(*E.Text);
    {
        TIniFile Ini(Name);
        // The scope closes the writer before the file is read below.
        WriteMessages(Ini);
    }

    const std::string FileText = Text(ReadFileBytes(Name));
    // rfind with position 0 is a starts-with test: the file must begin with [Extra], then
    // ProgramName, then L_by.
    EXPECT_EQ(FileText.rfind("[Extra]\r\nProgramName=Quodlify\r\nL_by=L_by \x01\t", 0), 0u);
    // The CRLF in L_ErrOther is stored as a pilcrow.
    EXPECT_NE(FileText.find("\r\nL_ErrOther=L_ErrOther\xB6\x01\t"), std::string::npos);
    // The keys follow the table order.
    std::size_t Pos = 0;
    for (const TMessageEntry &E : MessageTable()) {
        const std::size_t At = FileText.find("\r\n" + std::string(E.Key) + "=", Pos);
        ASSERT_NE(At, std::string::npos) << E.Key;
        // Moving the search start past each key found means that each next key must appear later
        // in the file, which proves the table order.
        Pos = At + 1;
    }

    // Resetting first means the values compared below can only have come from the file.
    ResetMessages();
    TIniFile Ini(Name);
    ASSERT_TRUE(ReadMessages(Ini));
    for (std::size_t I = 0; I < MessageCount; ++I)
        EXPECT_EQ(*MessageTable()[I].Text, Written[I]) << MessageTable()[I].Key;
}

TEST_F(LanguageTest, DefaultsWriteAsTheyRead)
{
    {
        TIniFile Ini(Name);
        WriteMessages(Ini);
    }
    const std::string FileText = Text(ReadFileBytes(Name));
    EXPECT_NE(FileText.find("\r\nL_ErrOther=Undefined Error!\xB6" "Error Code:\r\n"), std::string::npos);
    for (const TMessageEntry &E : MessageTable())
        *E.Text = "x";
    TIniFile Ini(Name);
    ASSERT_TRUE(ReadMessages(Ini));
    for (const TMessageEntry &E : MessageTable())
        EXPECT_EQ(*E.Text, E.Default) << E.Key;
}

TEST_F(LanguageTest, FailedWriteIsReported)
{
    // The folder of the file is a plain file.
    WriteFileBytes(Dir.File("folder"), Bytes("x"));
    // Because the file's folder is a plain file, WriteMessages must throw instead of failing
    // without a report.
    TIniFile Ini(Dir.File("folder/language.ini"));
    EXPECT_THROW(WriteMessages(Ini), EIniWriteError);
}

namespace {

// Sets an environment variable for one scope (unset for nullptr), then puts
// back what was there.
class TScopedEnv {
public:
    // The old value is copied into FOld at once, because the string that getenv points to may
    // change after a later setenv.
    TScopedEnv(const char *Name, const char *Value) : FName(Name)
    {
        if (const char *Old = std::getenv(Name))
            FOld = Old;
        if (Value)
            ::setenv(Name, Value, 1);
        else
            ::unsetenv(Name);
    }
    // Puts back the saved value, or removes the variable if there was none.
    ~TScopedEnv()
    {
        if (FOld)
            ::setenv(FName.c_str(), FOld->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    // Copying is deleted so that each guard restores the environment only once.
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

} // namespace

TEST(LanguagePlaces, UsersFolderFromTheEnvironment)
{
    struct TCase {
        const char *XdgConfigHome, *Home, *Dir;
    };
    // A trailing slash is dropped, an unset or empty XDG_CONFIG_HOME falls back to HOME/.config,
    // and a relative value is ignored. Without a non-empty HOME the result is empty.
    const TCase Cases[] = {
        {"/x/config", "/home/u", "/x/config/quodlify/"},
        {"/x/config/", "/home/u", "/x/config/quodlify/"},
        {nullptr, "/home/u", "/home/u/.config/quodlify/"},
        {"", "/home/u/", "/home/u/.config/quodlify/"},
        {"relative/config", "/home/u", "/home/u/.config/quodlify/"}, // not absolute: ignored
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(std::string(C.XdgConfigHome ? C.XdgConfigHome : "(unset)") + " " + (C.Home ? C.Home : "(unset)"));
        // Both guards end with each iteration, in reverse order, so each case starts from the
        // original environment.
        const TScopedEnv Config("XDG_CONFIG_HOME", C.XdgConfigHome), Home("HOME", C.Home);
        EXPECT_EQ(UserConfigDir(), C.Dir);
    }
}

TEST(LanguagePlaces, PackagesTextsBesideTheProgramsBinFolder)
{
    // Only a folder whose last part is exactly "bin" gives a sibling share/ path, with or without
    // a trailing '/'. "cabin" ends in "bin" and still gives nothing.
    EXPECT_EQ(SharedLanguageFile("/usr/bin/"), "/usr/share/quodlify/language.ini");
    EXPECT_EQ(SharedLanguageFile("/usr/local/bin"), "/usr/local/share/quodlify/language.ini");
    EXPECT_EQ(SharedLanguageFile("/opt/quodlify/"), "") << "a folder of its own holds a portable copy instead";
    EXPECT_EQ(SharedLanguageFile("/work/build/src/ui/"), "");
    EXPECT_EQ(SharedLanguageFile("/work/cabin/"), "");
    EXPECT_EQ(SharedLanguageFile(""), "");
}

// The user's file comes first, then a portable copy, then the package's
// texts; closing writes the user's file only where neither the user's nor a
// portable file is there yet.
TEST(LanguagePlaces, ReadTheFirstThereWriteTheUsersOnce)
{
    TTempDir Dir;
    TLanguageFiles Files;
    Files.User = Dir.File("user.ini");
    Files.Portable = Dir.File("portable.ini");
    Files.Shared = Dir.File("shared.ini");
    // Bits for which files to create for a case; UserIsAFolder puts a folder at the user's path
    // instead.
    enum : unsigned { User = 1, Portable = 2, Shared = 4, UserIsAFolder = 8 };
    struct TCase {
        unsigned There;
        const std::string *Read, *Write, *AtClose;
    };
    // The empty string stands for "no file".
    const std::string None;
    const TCase Cases[] = {
        {0, &None, &Files.User, &Files.User},
        {Shared, &Files.Shared, &Files.User, &Files.User},
        {Portable | Shared, &Files.Portable, &Files.Portable, &None},
        {Portable, &Files.Portable, &Files.Portable, &None},
        {User | Portable | Shared, &Files.User, &Files.User, &None},
        {User | Shared, &Files.User, &Files.User, &None},
        {User, &Files.User, &Files.User, &None},
        // Something else in the user's place: not read, and nothing written over it.
        {UserIsAFolder | Shared, &Files.Shared, &Files.User, &None},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.There);
        // remove_all is used because the previous case may have left a folder at the user's path.
        std::filesystem::remove_all(Files.User);
        // The user's file was already removed above; the other two are created or removed as the
        // case's bits say.
        for (auto [Bit, Name] :
             {std::pair{User, &Files.User}, std::pair{Portable, &Files.Portable}, std::pair{Shared, &Files.Shared}}) {
            if (C.There & Bit)
                WriteFileBytes(*Name, Bytes("[Extra]\r\n"));
            else if (Bit != User)
                std::filesystem::remove(*Name);
        }
        if (C.There & UserIsAFolder)
            std::filesystem::create_directory(Files.User);
        // ToWrite names the user's file unless a portable copy exists and the user's file does
        // not.
        EXPECT_EQ(Files.ToRead(), *C.Read);
        EXPECT_EQ(Files.ToWrite(), *C.Write);
        EXPECT_EQ(Files.ToWriteAtClose(), *C.AtClose);
    }
    // Without a user's folder nothing is written, whatever is there.
    Files.User.clear();
    std::filesystem::remove(Files.Portable);
    EXPECT_EQ(Files.ToWriteAtClose(), "");
    EXPECT_EQ(Files.ToRead(), Files.Shared);
}

TEST(LanguagePlaces, PortableCopyOnlyInAFolderTheUserMayWrite)
{
    TTempDir Program, User;
    // The user's and portable paths are the given folders plus language.ini; the shared path is
    // passed through.
    TLanguageFiles Files = FindLanguageFiles(Program.Path(), User.Path(), "/usr/share/quodlify/language.ini");
    EXPECT_EQ(Files.User, User.File("language.ini"));
    EXPECT_EQ(Files.Portable, Program.File("language.ini"));
    EXPECT_EQ(Files.Shared, "/usr/share/quodlify/language.ini");
    Files = FindLanguageFiles(Program.Path(), "", "");
    EXPECT_EQ(Files.User, "");
    EXPECT_EQ(Files.Shared, "");
    // A missing program folder, or an empty one, gives no portable path.
    EXPECT_EQ(FindLanguageFiles(Program.File("missing"), User.Path(), "").Portable, "");
    EXPECT_EQ(FindLanguageFiles("", User.Path(), "").Portable, "");
    // A folder the user can't write into (root may write anywhere; the
    // package check runs the installed window as a user for that).
    if (::geteuid() != 0) {
        // With owner read and execute only, the folder cannot be written, so no portable path may
        // be offered. Full rights are put back afterwards so the temporary folder can be removed.
        std::filesystem::permissions(Program.Path(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(FindLanguageFiles(Program.Path(), User.Path(), "").Portable, "");
        std::filesystem::permissions(Program.Path(), std::filesystem::perms::owner_all);
    }
}

TEST(LanguagePlaces, UsersFolderMadeAsNeeded)
{
    TTempDir Dir;
    const std::string File = Dir.File("config/quodlify/language.ini");
    // This creates the missing config/quodlify folders; "config" is checked for mode 0700.
    ASSERT_TRUE(MakeFolderOf(File));
    EXPECT_TRUE(std::filesystem::is_directory(Dir.File("config/quodlify")));
    struct stat St {};
    ASSERT_EQ(::stat(Dir.File("config").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0700u) << "the user's settings are the user's own";
    EXPECT_TRUE(MakeFolderOf(File)) << "already there";
    // A file in the way.
    WriteFileBytes(Dir.File("plain"), Bytes("x"));
    // A plain file in the way makes the call fail. A bare name with no folder part has nothing to
    // create and succeeds.
    EXPECT_FALSE(MakeFolderOf(Dir.File("plain/quodlify/language.ini")));
    EXPECT_TRUE(MakeFolderOf("language.ini"));
}
