#include "lang/Language.h"

#include <unistd.h>

#include <climits>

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

std::string ProgramDir()
{
    std::string Path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t N = ::readlink("/proc/self/exe", Path.data(), Path.size());
        if (N < 0)
            return std::string();
        if (static_cast<std::size_t>(N) < Path.size()) {
            Path.resize(static_cast<std::size_t>(N));
            break;
        }
        Path.resize(Path.size() * 2); // cut off: try again with more room
    }
    const std::size_t Slash = Path.rfind('/');
    if (Slash == std::string::npos)
        return std::string();
    return Path.substr(0, Slash + 1);
}

std::string FolderPath(const std::string &Dir)
{
    return Dir.empty() || Dir.back() == '/' ? Dir : Dir + '/';
}

std::string LanguageFileName(const std::string &Dir)
{
    return Dir.empty() ? std::string() : FolderPath(Dir) + "language.ini";
}

bool LanguageFileAccepted(const TIniFile &Ini)
{
    return Ini.ReadString(MessageSection, ProgramNameKey, ProgramName) == ProgramName;
}

bool ReadMessages(const TIniFile &Ini)
{
    if (!LanguageFileAccepted(Ini))
        return false;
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
    Ini.WriteString(MessageSection, ProgramNameKey, ProgramName);
    for (const TMessageEntry &E : MessageTable())
        Ini.WriteString(MessageSection, E.Key, E.LineBreaks ? LineBreaksToPilcrows(*E.Text) : *E.Text);
}
