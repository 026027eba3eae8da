// What is installed beside quodlify-cli kept in step with the program: the
// manual pages and the bash completion against its help texts, and the
// licence it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"

namespace {

std::string ReadText(const std::string &Name)
{
    std::ifstream F(Name, std::ios::binary);
    std::stringstream S;
    S << F.rdbuf();
    return S.str();
}

std::string RunCliOut(const std::vector<std::string> &Args)
{
    std::vector<std::string> Argv{QUODLIFY_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    const TProcessRun R = RunProcess(Argv);
    EXPECT_EQ(R.Status, 0) << R.Err;
    return R.Out;
}

// One option line of a help text: its names ("-y", "--yes") and the type
// shown after them ("1:1|4:3|16:9|2.21:1", "WxH"; empty for a flag).
struct THelpOption {
    std::vector<std::string> Names;
    std::string Type;
};

std::vector<THelpOption> HelpOptions(const std::string &Help)
{
    // "  -y,--yes   text", "  --aspect 1:1|4:3   text" (the type alone on
    // its line when it is long), "  --user-data-hex HEX Excludes: ...".
    static const std::regex Line(R"(^ +(-[-A-Za-z,]+)(?: (\S+))?(?: .*)?$)");
    std::vector<THelpOption> Options;
    std::istringstream In(Help);
    std::string L;
    while (std::getline(In, L)) {
        std::smatch M;
        if (!std::regex_match(L, M, Line))
            continue;
        THelpOption O;
        std::istringstream Names(M[1].str());
        for (std::string N; std::getline(Names, N, ',');)
            O.Names.push_back(N);
        O.Type = M[2].str();
        Options.push_back(O);
    }
    return Options;
}

struct THelps {
    std::string Name; // the subcommand; empty for the program's own help
    std::vector<THelpOption> Options;
};

std::vector<THelps> AllHelps()
{
    return {{"", HelpOptions(RunCliOut({"--help"}))},
            {"info", HelpOptions(RunCliOut({"info", "--help"}))},
            {"write", HelpOptions(RunCliOut({"write", "--help"}))},
            {"recover", HelpOptions(RunCliOut({"recover", "--help"}))}};
}

bool IsWord(const std::string &S)
{
    for (char C : S)
        if (std::isupper(static_cast<unsigned char>(C)))
            return false;
    return true;
}

// The fixed values of a type such as "standard|source|FILE": the parts that
// are literal words (FILE stands for any name).
std::vector<std::string> FixedValues(const std::string &Type)
{
    std::vector<std::string> Values;
    if (Type.find('|') == std::string::npos)
        return Values;
    std::istringstream In(Type);
    for (std::string V; std::getline(In, V, '|');)
        if (IsWord(V))
            Values.push_back(V);
    return Values;
}

// ---- the manual page as its reader sees the words

// Splits the arguments of a macro line; double quotes group.
std::vector<std::string> MacroArgs(const std::string &Rest)
{
    std::vector<std::string> Args;
    std::string Cur;
    bool Quoted = false, Any = false;
    for (char C : Rest) {
        if (C == '"') {
            Quoted = !Quoted;
            Any = true;
        } else if (C == ' ' && !Quoted) {
            if (Any || !Cur.empty())
                Args.push_back(Cur);
            Cur.clear();
            Any = false;
        } else {
            Cur += C;
        }
    }
    if (Any || !Cur.empty())
        Args.push_back(Cur);
    return Args;
}

// The text of a manual page without markup: font macros joined as they are
// printed (".BI --size \" W\" x H" is "--size WxH"), font escapes dropped,
// "\-" a hyphen.
std::string ManText(const std::string &Roff)
{
    std::string Out;
    std::istringstream In(Roff);
    std::string L;
    while (std::getline(In, L)) {
        if (L.rfind(".\\\"", 0) == 0)
            continue;
        if (!L.empty() && L[0] == '.') {
            const size_t Sp = L.find(' ');
            const std::string Macro = L.substr(1, Sp == std::string::npos ? std::string::npos : Sp - 1);
            const std::string Rest = Sp == std::string::npos ? std::string() : L.substr(Sp + 1);
            const std::vector<std::string> Args = MacroArgs(Rest);
            std::string Joined;
            const bool Alternating = Macro.size() == 2 && std::string("BIR").find(Macro[0]) != std::string::npos &&
                                     std::string("BIR").find(Macro[1]) != std::string::npos;
            for (size_t I = 0; I < Args.size(); ++I)
                Joined += (I > 0 && !Alternating ? " " : "") + Args[I];
            if (Macro == "B" || Macro == "I" || Alternating)
                L = Joined;
            else
                L.clear();
        }
        std::string Plain;
        for (size_t I = 0; I < L.size(); ++I) {
            if (L[I] == '\\' && I + 1 < L.size()) {
                const char E = L[I + 1];
                if (E == 'f' && I + 2 < L.size()) {
                    I += 2; // \fB, \fI, \fR, \fP
                } else if (E == '-') {
                    Plain += '-';
                    ++I;
                } else if (E == 'e') {
                    Plain += '\\';
                    ++I;
                } else if (E == '&' || E == ':' || E == '%') {
                    ++I; // zero width, a break point, no hyphenation
                } else {
                    Plain += L[I];
                }
            } else {
                Plain += L[I];
            }
        }
        Out += Plain + "\n";
    }
    return Out;
}

std::string ManPage(const std::string &Name) { return ReadText(std::string(QUODLIFY_MAN_DIR) + "/" + Name); }

TEST(CliDocs, ManPageShowsEveryOptionOfTheHelpWithItsValues)
{
    const std::string Text = ManText(ManPage("quodlify-cli.1"));
    ASSERT_NE(Text.find("quodlify-cli"), std::string::npos);
    for (const THelps &H : AllHelps()) {
        ASSERT_FALSE(H.Options.empty()) << H.Name;
        for (const THelpOption &O : H.Options) {
            for (const std::string &N : O.Names)
                EXPECT_NE(Text.find(N), std::string::npos) << "quodlify-cli " << H.Name << " " << N;
            // The value list or placeholder exactly as the help shows it.
            if (!O.Type.empty()) {
                EXPECT_NE(Text.find(O.Names.back() + " " + O.Type), std::string::npos)
                    << "quodlify-cli " << H.Name << " " << O.Names.back() << " " << O.Type;
            }
        }
    }
}

TEST(CliDocs, ManPageNamesNoOptionTheProgramLacks)
{
    std::set<std::string> Known;
    for (const THelps &H : AllHelps())
        for (const THelpOption &O : H.Options)
            Known.insert(O.Names.begin(), O.Names.end());
    const std::string Text = ManText(ManPage("quodlify-cli.1"));
    static const std::regex Long(R"(--[a-z][-a-z]*[a-z])");
    int Seen = 0;
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Long); It != std::sregex_iterator(); ++It, ++Seen)
        EXPECT_EQ(Known.count(It->str()), 1u) << It->str();
    EXPECT_GT(Seen, 30);
}

TEST(CliDocs, ManPagesCarryTheProgramsVersion)
{
    const std::string Version = RunCliOut({"--version"});
    const std::string First = Version.substr(0, Version.find('\n')); // "quodlify-cli X.Y.Z"
    const std::string Number = First.substr(First.rfind(' ') + 1);
    ASSERT_FALSE(Number.empty());
    for (const char *Page : {"quodlify-cli.1", "quodlify.1"}) {
        const std::string Roff = ManPage(Page);
        const std::string Th = Roff.substr(0, Roff.find('\n'));
        EXPECT_EQ(Th.rfind(".TH ", 0), 0u) << Page;
        EXPECT_NE(Th.find("\"Quodlify " + Number + "\""), std::string::npos) << Page << ": " << Th;
        EXPECT_NE(ManText(Roff).find("GPL-3.0-or-later"), std::string::npos) << Page;
    }
}

// Both manual pages as man shows them in 80 columns: no warning and no line
// wider (long option headings break between their values, examples are
// broken by hand).
TEST(CliDocs, ManPagesFitEightyColumns)
{
    for (const char *Page : {"quodlify-cli.1", "quodlify.1"}) {
        SCOPED_TRACE(Page);
        const TProcessRun R =
            RunProcess({"man", "--warnings", "-l", std::string(QUODLIFY_MAN_DIR) + "/" + Page}, "", [] {
                ::setenv("LC_ALL", "C.UTF-8", 1);
                ::setenv("MANWIDTH", "80", 1);
            });
        ASSERT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Err, "");
        std::istringstream In(R.Out);
        int Lines = 0;
        for (std::string L; std::getline(In, L); ++Lines) {
            std::size_t Columns = 0;
            for (unsigned char C : L)
                Columns += (C & 0xC0) != 0x80; // one per UTF-8 character
            EXPECT_LE(Columns, 80u) << L;
        }
        EXPECT_GT(Lines, 30);
    }
}

// The cases of each exit status in the README's "Exit status" are in the
// manual page's EXIT STATUS under the same status, in the same words.
TEST(CliDocs, ExitStatusOfTheManualPageListsEveryCaseOfTheReadme)
{
    const std::string Readme = ReadText(std::string(QUODLIFY_SOURCE_DIR) + "/README.md");
    const std::size_t From = Readme.find("### Exit status\n");
    ASSERT_NE(From, std::string::npos);
    const std::size_t To = Readme.find("\n###", From + 1);
    // One line of words: without backticks, remarks in parentheses and line breaks.
    auto Plain = [](const std::string &T) {
        std::string Out;
        int Depth = 0;
        for (char C : T) {
            if (C == '(')
                ++Depth;
            else if (C == ')')
                --Depth;
            else if (Depth == 0 && C != '`')
                Out += (C == '\n' ? ' ' : C);
        }
        static const std::regex Blanks(" +");
        return std::regex_replace(Out, Blanks, " ");
    };
    const std::string Statuses = Plain(Readme.substr(From + 16, To - From - 16));

    const std::string Roff = ManPage("quodlify-cli.1");
    const std::size_t ManFrom = Roff.find(".SH EXIT STATUS\n"), ManTo = Roff.find("\n.SH ", ManFrom + 1);
    ASSERT_NE(ManFrom, std::string::npos);
    // The text under each status (".TP" then ".B 1"): a status stands alone
    // on its line.
    std::map<std::string, std::string> ManCases;
    std::string Current;
    std::istringstream In(ManText(Roff.substr(ManFrom, ManTo - ManFrom)));
    static const std::regex Status("^[0-9]+$");
    for (std::string L; std::getline(In, L);) {
        if (std::regex_match(L, Status))
            Current = L;
        else if (!Current.empty())
            ManCases[Current] += L + " ";
    }
    for (auto &[Code, Text] : ManCases)
        Text = Plain(Text);

    // "0 success; 1 A, B, or C; 2 ...": each case of each status.
    int Cases = 0;
    std::istringstream Groups(Statuses);
    for (std::string G; std::getline(Groups, G, ';');) {
        static const std::regex Group(R"(^\s*([0-9]+) (.*?)\.?\s*$)");
        std::smatch M;
        ASSERT_TRUE(std::regex_match(G, M, Group)) << G;
        const std::string Code = M[1];
        ASSERT_EQ(ManCases.count(Code), 1u) << "status " << Code << " is not in the manual page";
        std::string List = std::regex_replace(M[2].str(), std::regex(",? or "), ", ");
        std::istringstream Items(List);
        for (std::string Item; std::getline(Items, Item, ',');) {
            Item = std::regex_replace(Item, std::regex("^ +| +$"), "");
            if (Item.empty())
                continue;
            ++Cases;
            auto Lower = [](std::string T) {
                std::transform(T.begin(), T.end(), T.begin(), [](unsigned char C) { return std::tolower(C); });
                return T;
            };
            EXPECT_NE(Lower(ManCases[Code]).find(Lower(Item)), std::string::npos)
                << "status " << Code << ": \"" << Item << "\"";
        }
    }
    EXPECT_GE(Cases, 12);
}

TEST(CliDocs, VersionNamesTheLicenceOfTheLicenceFile)
{
    const std::string Version = RunCliOut({"--version"});
    EXPECT_NE(Version.find("GPL-3.0-or-later"), std::string::npos) << Version;
    const std::string Licence = ReadText(std::string(QUODLIFY_SOURCE_DIR) + "/LICENSE");
    EXPECT_NE(Licence.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(Licence.find("Version 3, 29 June 2007"), std::string::npos);
}

// ---- the bash completion

// What the completion offers for Line (the cursor at its end), sorted; the
// completion script loaded into a fresh bash.
std::vector<std::string> Complete(const std::string &Line)
{
    static const char *const Script = R"(
source "$1" || exit 3
complete -p quodlify-cli >/dev/null || exit 4
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
_quodlify_cli 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}" | sort
)";
    const TProcessRun R = RunProcess({"bash", "--norc", "-c", Script, "bash", QUODLIFY_COMPLETION, Line});
    EXPECT_EQ(R.Status, 0) << Line << "\n" << R.Err;
    std::vector<std::string> Words;
    std::istringstream In(R.Out);
    for (std::string W; std::getline(In, W);)
        if (!W.empty())
            Words.push_back(W);
    return Words;
}

std::vector<std::string> Sorted(std::vector<std::string> V)
{
    std::sort(V.begin(), V.end());
    return V;
}

TEST(CliCompletion, CompletesSubcommandsOptionsAndValues)
{
    struct TCase {
        const char *Line;
        std::vector<std::string> Offered;
    };
    const TCase Cases[] = {
        {"quodlify-cli ", {"--help", "--version", "info", "recover", "write"}},
        {"quodlify-cli recover -", {"--help", "--undo", "-q", "--quiet"}},
        {"quodlify-cli w", {"write"}},
        {"quodlify-cli info -", {"--help", "--json", "--video"}},
        {"quodlify-cli info ", {}}, // a file name, from bash
        {"quodlify-cli write ", {}},
        {"quodlify-cli write in.m2v out.m2v ", {}},
        {"quodlify-cli write in.m2v --asp", {"--aspect"}},
        {"quodlify-cli write in.m2v --user-data", {"--user-data", "--user-data-hex", "--user-data-repeat",
                                                   "--user-data-text"}},
        {"quodlify-cli write in.m2v --aspect ", {"1:1", "16:9", "2.21:1", "4:3"}},
        // Bash replaces only what follows the colon.
        {"quodlify-cli write in.m2v --aspect 16:", {"9"}},
        {"quodlify-cli write in.m2v --aspect 2.21:", {"1"}},
        {"quodlify-cli write in.m2v --frame-rate 29", {"29.97"}},
        {"quodlify-cli write in.m2v --seq-disp-ext a", {"add"}},
        {"quodlify-cli write in.m2v --intra-matrix s", {"source", "standard"}},
        {"quodlify-cli write in.m2v --size ", {}},
        {"quodlify-cli write in.m2v --aspect 4:3 --y", {"--yes"}},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(Complete(C.Line), Sorted(C.Offered)) << C.Line;
}

TEST(CliCompletion, OffersEveryOptionAndValueListOfTheHelp)
{
    for (const THelps &H : AllHelps()) {
        std::vector<std::string> Expected;
        for (const THelpOption &O : H.Options)
            Expected.insert(Expected.end(), O.Names.begin(), O.Names.end());
        if (H.Name.empty()) {
            Expected.push_back("info");
            Expected.push_back("write");
            Expected.push_back("recover");
            // -h is not offered where --help is.
            std::erase(Expected, "-h");
            EXPECT_EQ(Complete("quodlify-cli "), Sorted(Expected));
            continue;
        }
        std::erase(Expected, "-h");
        EXPECT_EQ(Complete("quodlify-cli " + H.Name + " in.m2v -"), Sorted(Expected)) << H.Name;
        for (const THelpOption &O : H.Options) {
            const std::vector<std::string> Values = FixedValues(O.Type);
            if (!Values.empty()) {
                EXPECT_EQ(Complete("quodlify-cli " + H.Name + " in.m2v " + O.Names.back() + " "), Sorted(Values))
                    << O.Names.back();
            }
        }
    }
}

} // namespace
