/*
 * Tests the settings-file reader and writer against real files in a fresh temporary folder. Each
 * test writes raw bytes with WriteFileBytes, opens a TIniFile on the path, and checks what
 * ReadString returns or the exact bytes that WriteString leaves on disk. Reading must cope with LF
 * or CRLF line ends, blanks, comments and a repeated section. Each write rewrites the whole file
 * with CRLF line ends and keeps the lines it does not touch. A write that fails throws
 * EIniWriteError and leaves both the file and the object as they were. The later tests cover
 * links, permissions and names that cannot be written.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lang/IniFile.h"
#include "support/TempDir.h"

namespace {

// Plain byte views of a string and back, one char per byte with no encoding conversion, so file
// contents can be built and compared as text.
std::vector<uint8_t> Bytes(const std::string &Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }
std::string Text(const std::vector<uint8_t> &Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// Name is declared after Dir and members initialise in declaration order, so Dir already exists
// when Dir.File builds the path.
class IniFileTest : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string Name = Dir.File("test.ini");
};

} // namespace

// Reading a missing file must fall back to the default value and must not create the file as a
// side effect.
TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    TIniFile Ini(Name);
    EXPECT_EQ(Ini.ReadString("Extra", "ProgramName", "dflt"), "dflt");
    EXPECT_FALSE(std::filesystem::exists(Name)); // reading creates nothing
}

// The input mixes CRLF and LF, has a comment line, a line without '=', blanks inside the brackets
// of " Two ", a second [One] block and a last line with no line end.
TEST_F(IniFileTest, ReadsSectionsAndKeys)
{
    WriteFileBytes(Name, Bytes("; a comment\n"
                               "[One]\r\n"
                               "A=1\r\n"
                               "  B  =  two words\t \n"      // blanks around key and value go
                               "C=x=y\n"                     // everything after the first '='
                               "D=\n"
                               "no key here\n"
                               "[ Two ]\n"
                               "A=other\n"
                               "E=\xB6\x80\xFF\x01\n"
                               "[One]\n"
                               "F=later section of the same name\n"
                               "G=last line without line end"));
    TIniFile Ini(Name);
    struct TCase {
        const char *Section, *Key, *Value;
    };
    const TCase Cases[] = {
        {"One", "A", "1"},
        {"One", "B", "two words"},
        {"One", "C", "x=y"},
        {"One", "D", ""},
        {"one", "a", "1"}, // names compare case-insensitively
        {"ONE", "b", "two words"},
        {"Two", "A", "other"},
        {"two", "e", "\xB6\x80\xFF\x01"},
        {"One", "F", "(none)"}, // only the first section of a name is read
        {"One", "G", "(none)"},
        {"One", "no key here", "(none)"},
        {"Three", "A", "(none)"},
    };
    // The fallback "(none)" tells a missing key apart from the empty value of D.
    for (const TCase &C : Cases)
        EXPECT_EQ(Ini.ReadString(C.Section, C.Key, "(none)"), C.Value) << C.Section << "/" << C.Key;
}

// The 2047 cap also applies to the default value: Missing with a 3000-character default comes back
// as 2047 characters, while Exact at 2047 is unchanged.
TEST_F(IniFileTest, ValuesComeBackCutTo2047Characters)
{
    const std::string Long(3000, 'x');
    WriteFileBytes(Name, Bytes("[S]\nK=" + Long + "\nExact=" + std::string(2047, 'y') + "\n"));
    TIniFile Ini(Name);
    EXPECT_EQ(Ini.ReadString("S", "K", ""), std::string(2047, 'x'));
    EXPECT_EQ(Ini.ReadString("S", "Exact", ""), std::string(2047, 'y'));
    EXPECT_EQ(Ini.ReadString("S", "Missing", Long), std::string(2047, 'x'));
}

// Writing to a missing file creates it. L_by goes into the existing [Extra] block, not after
// [Hint], and a new section goes at the end.
TEST_F(IniFileTest, WriteCreatesTheFileWithCrLfLines)
{
    TIniFile Ini(Name);
    Ini.WriteString("Extra", "ProgramName", "Quodlify");
    Ini.WriteString("Hint", "A.Hint", "one\xB6two");
    Ini.WriteString("Extra", "L_by", "by");
    EXPECT_EQ(Text(ReadFileBytes(Name)), "[Extra]\r\n"
                                         "ProgramName=Quodlify\r\n"
                                         "L_by=by\r\n"
                                         "[Hint]\r\n"
                                         "A.Hint=one\xB6two\r\n");
}

// The file has LF line ends and spaces around '='. After the writes every line ends in CRLF, the
// replaced line loses its spaces, the comment and the blank line stay, and the new key goes after
// the section's last key but before the blank line.
TEST_F(IniFileTest, WriteReplacesAValueAndKeepsEverythingElse)
{
    WriteFileBytes(Name, Bytes("; translated by someone\n"
                               "[Extra]\n"
                               "ProgramName=Quodlify\n"
                               "L_Error = Fehler!\n"
                               "L_by=von\n"
                               "\n"
                               "[TLabel]\n"
                               "Label1.Caption=X\n"));
    TIniFile Ini(Name);
    Ini.WriteString("extra", "l_error", "Fehler!!");  // any case finds the key
    Ini.WriteString("Extra", "L_Write", "Schreiben!"); // a new key in an existing section
    Ini.WriteString("TGroupBox", "GroupBox1.Caption", "G");
    EXPECT_EQ(Ini.ReadString("Extra", "L_Error", ""), "Fehler!!");
    EXPECT_EQ(Text(ReadFileBytes(Name)), "; translated by someone\r\n"
                                         "[Extra]\r\n"
                                         "ProgramName=Quodlify\r\n"
                                         "L_Error=Fehler!!\r\n"
                                         "L_by=von\r\n"
                                         "L_Write=Schreiben!\r\n"
                                         "\r\n"
                                         "[TLabel]\r\n"
                                         "Label1.Caption=X\r\n"
                                         "[TGroupBox]\r\n"
                                         "GroupBox1.Caption=G\r\n");
}

// All bytes from 1 to 255 except CR and LF. Padded is written as given but trimmed when read. Each
// CR and LF in a value becomes a space: "a\r\nb\nc" reads back as "a  b c". After shows that the
// break did not split the file into extra lines.
TEST_F(IniFileTest, WrittenValuesReadBackByteForByte)
{
    std::string All;
    for (int B = 1; B < 256; ++B)
        if (B != '\r' && B != '\n')
            All += static_cast<char>(B);
    {
        TIniFile Ini(Name);
        Ini.WriteString("S", "All", "<" + All + ">");
        Ini.WriteString("S", "Padded", "  inner  "); // written as given, trimmed when read
        Ini.WriteString("S", "Lines", "a\r\nb\nc");   // a value is one line
        Ini.WriteString("S", "After", "still here");
        EXPECT_EQ(Ini.ReadString("S", "Padded", ""), "inner");
    }
    EXPECT_NE(Text(ReadFileBytes(Name)).find("\r\nPadded=  inner  \r\n"), std::string::npos);
    TIniFile Ini(Name);
    EXPECT_EQ(Ini.ReadString("S", "All", ""), "<" + All + ">");
    EXPECT_EQ(Ini.ReadString("S", "Padded", ""), "inner");
    EXPECT_EQ(Ini.ReadString("S", "Lines", ""), "a  b c");
    EXPECT_EQ(Ini.ReadString("S", "After", ""), "still here");
}

// Renaming the folder and putting a plain file at its old name makes every later write under that
// path fail, whatever the permissions.
TEST_F(IniFileTest, FailedWriteKeepsTheKeysWrittenBefore)
{
    // The file's folder turns into a plain file after two writes; as root
    // permissions would not stop the write.
    const std::string Sub = Dir.File("sub");
    std::filesystem::create_directory(Sub);
    TIniFile Ini(Sub + "/language.ini");
    Ini.WriteString("Extra", "A", "1");
    Ini.WriteString("Extra", "B", "2");
    std::filesystem::rename(Sub, Dir.File("moved"));
    WriteFileBytes(Sub, Bytes("not a folder"));

    // Both a new key and a change to an existing key must throw, and neither may show up in the
    // object afterwards.
    EXPECT_THROW(Ini.WriteString("Extra", "C", "3"), EIniWriteError);
    EXPECT_THROW(Ini.WriteString("Extra", "A", "changed"), EIniWriteError);
    // The object keeps what the file holds.
    EXPECT_EQ(Ini.ReadString("Extra", "A", ""), "1");
    EXPECT_EQ(Ini.ReadString("Extra", "C", "(none)"), "(none)");

    // The moved file proves that the two writes made before the failure reached the disk.
    TIniFile Written(Dir.File("moved/language.ini"));
    EXPECT_EQ(Written.ReadString("Extra", "A", ""), "1");
    EXPECT_EQ(Written.ReadString("Extra", "B", ""), "2");
    EXPECT_EQ(Written.ReadString("Extra", "C", "(none)"), "(none)");
}

TEST_F(IniFileTest, UnwritableNamesThrow)
{
    // An empty name, a file in a missing folder, and a path that is itself a folder; the folder
    // must still be there after the failed write.
    const std::string Names[] = {"", Dir.File("missing/x.ini"), Dir.Path()};
    for (const std::string &N : Names) {
        TIniFile Ini(N);
        EXPECT_THROW(Ini.WriteString("S", "K", "V"), EIniWriteError) << N;
    }
    EXPECT_TRUE(std::filesystem::is_directory(Dir.Path()));
}

// The write goes through a symbolic link: the link stays a link, the target gets the new content
// and keeps its mode of 0640.
TEST_F(IniFileTest, WritesThroughALinkAndKeepsPermissions)
{
    WriteFileBytes(Name, Bytes("[S]\nOld=1\n"));
    ASSERT_EQ(chmod(Name.c_str(), 0640), 0);
    const std::string Link = Dir.File("link.ini");
    std::filesystem::create_symlink(Name, Link);
    TIniFile Ini(Link);
    Ini.WriteString("S", "New", "2");
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
    struct stat St {};
    ASSERT_EQ(stat(Name.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    EXPECT_EQ(Text(ReadFileBytes(Name)), "[S]\r\nOld=1\r\nNew=2\r\n");
    // No scratch file is left beside it.
    int Files = 0;
    for (const auto &E : std::filesystem::directory_iterator(Dir.Path())) {
        (void)E;
        ++Files;
    }
    // Only the target and the link may be in the folder, so no scratch file is left beside them.
    EXPECT_EQ(Files, 2);
}
