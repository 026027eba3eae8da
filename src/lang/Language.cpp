/*
 * Finds, reads and writes the language file. UserConfigDir, ProgramDir and SharedLanguageFile give
 * the candidate places, FindLanguageFiles turns them into a TLanguageFiles, and its ToRead,
 * ToWrite and ToWriteAtClose each pick one file for a purpose. ReadMessages and WriteMessages move
 * every MessageTable entry between an ini file and the global texts, turning each CR LF into one
 * pilcrow byte for entries flagged LineBreaks so that a multi-line text stays one ini value.
 */
#include "lang/Language.h"


#include <cerrno>
#include <climits>
#include <cstdlib>

#include "io/Platform.h"
#include "lang/Messages.h"

namespace {

constexpr char Pilcrow = '\xB6';
constexpr char ProgramName[] = "Quodlify";
constexpr char MessageSection[] = "Extra";
constexpr char ProgramNameKey[] = "ProgramName";

} // namespace

const char *const LanguagePlaceholder = "[language-string not defined]";

std::string LineBreaksToPilcrows(const std::string &Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        // Only a CR followed by LF becomes one pilcrow: "a\r\nb" gives three bytes, while a lone
        // CR or LF is copied as it is.
        if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') {
            Out += Pilcrow;
            ++I;
        } else {
            Out += Text[I];
        }
    }
    return Out;
}

std::string PilcrowsToLineBreaks(const std::string &Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (char C : Text) {
        if (C == Pilcrow)
            Out += "\r\n";
        else
            Out += C;
    }
    return Out;
}

std::string ProgramDir() { return ProgramFolder(); }

std::string FolderPath(const std::string &Dir)
{
    return Dir.empty() || Dir.back() == '/' ? Dir : Dir + '/';
}

std::string LanguageFileName(const std::string &Dir)
{
    return Dir.empty() ? std::string() : FolderPath(Dir) + "language.ini";
}

std::string UserConfigDir()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    const char *Config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME="/c" gives "/c/quodlify/"; otherwise HOME="/h" gives "/h/.config/quodlify/".
    if (Config && Config[0] == '/')
        return FolderPath(Config) + "quodlify/";
    const char *Home = std::getenv("HOME");
    if (Home && Home[0] != '\0')
        return FolderPath(Home) + ".config/quodlify/";
    return std::string();
}

std::string SharedLanguageFile(const std::string &Dir)
{
    const std::string Folder = FolderPath(Dir);
    constexpr char Bin[] = "/bin/";
    constexpr std::size_t BinSize = sizeof Bin - 1;
    // Dir "/usr/bin" becomes "/usr/bin/", which ends in "/bin/", giving
    // "/usr/share/quodlify/language.ini"; "bin/" is shorter than "/bin/" and gives an empty name.
    if (Folder.size() < BinSize || Folder.compare(Folder.size() - BinSize, BinSize, Bin) != 0)
        return std::string();
    return Folder.substr(0, Folder.size() - BinSize) + "/share/quodlify/language.ini";
}


namespace {

bool Exists(const std::string &Name)
{
    TFileStatus St;
    return !Name.empty() && LinkStatusOf(Name, St) == 0;
}

bool IsRegularFile(const std::string &Name)
{
    TFileStatus St;
    return !Name.empty() && StatusOf(Name, St) == 0 && St.Regular;
}

} // namespace

std::string TLanguageFiles::ToRead() const
{
    // The user's file wins over the portable one, which wins over the shared one.
    for (const std::string *F : {&User, &Portable, &Shared})
        if (IsRegularFile(*F))
            return *F;
    return std::string();
}

std::string TLanguageFiles::ToWrite() const
{
    // Portable is chosen only when there is no regular user file and the portable one is a regular
    // file, because ToRead then returns it.
    if (!Portable.empty() && ToRead() == Portable)
        return Portable;
    return User;
}

std::string TLanguageFiles::ToWriteAtClose() const
{
    // Once either file exists, this returns empty, so closing has no file to write.
    if (Exists(User) || Exists(Portable))
        return std::string();
    return User;
}

TLanguageFiles FindLanguageFiles(const std::string &ProgramDir, const std::string &UserDir,
                                 const std::string &SharedFile)
{
    TLanguageFiles Files;
    Files.User = LanguageFileName(UserDir);
    if (FolderWritable(ProgramDir))
        Files.Portable = LanguageFileName(ProgramDir);
    Files.Shared = SharedFile;
    return Files;
}

bool MakeFolderOf(const std::string &File)
{
    const std::size_t Slash = File.rfind('/');
    if (Slash == std::string::npos || Slash == 0)
        return true; // the working folder or the root
    const std::string Folder = File.substr(0, Slash);
    // For "/a/b/x.ini" Folder is "/a/b", and MakeFolder receives "/a" and then "/a/b"; the pass
    // with End at npos covers the whole folder and ends the loop.
    for (std::size_t End = Folder.find('/', 1);; End = Folder.find('/', End + 1)) {
        const std::string Part = Folder.substr(0, End);
        if (MakeFolder(Part, 0700) != 0)
            return false;
        if (End == std::string::npos)
            break;
    }
    TFileStatus St;
    return StatusOf(Folder, St) == 0 && St.Directory;
}

bool LanguageFileAccepted(const TIniFile &Ini)
{
    // ProgramName is also the default, so a file without the key reads as one of this program's
    // files.
    return Ini.ReadString(MessageSection, ProgramNameKey, ProgramName) == ProgramName;
}

bool ReadMessages(const TIniFile &Ini)
{
    if (!LanguageFileAccepted(Ini))
        return false;
    // Below FirstAddedMessage a missing key gives LanguagePlaceholder. From that index on, the
    // entry is set to its Default, even when an earlier file had set another text.
    for (std::size_t I = 0; I < MessageCount; ++I) {
        const TMessageEntry &E = MessageTable()[I];
        // A message added after a file was made keeps its built-in text.
        std::string Text =
            Ini.ReadString(MessageSection, E.Key, I < FirstAddedMessage ? LanguagePlaceholder : E.Default);
        *E.Text = E.LineBreaks ? PilcrowsToLineBreaks(Text) : std::move(Text);
    }
    return true;
}

void WriteMessages(TIniFile &Ini)
{
    // ProgramName goes first, so the file written here passes LanguageFileAccepted when it is read
    // back.
    Ini.WriteString(MessageSection, ProgramNameKey, ProgramName);
    for (const TMessageEntry &E : MessageTable())
        Ini.WriteString(MessageSection, E.Key, E.LineBreaks ? LineBreaksToPilcrows(*E.Text) : *E.Text);
}
