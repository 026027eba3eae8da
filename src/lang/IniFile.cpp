#include "lang/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr std::size_t MaxValueLength = 2047; // a 2048-byte buffer with its terminator

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

std::string Trim(const std::string &S, std::size_t Begin, std::size_t End)
{
    while (Begin < End && IsBlank(S[Begin]))
        ++Begin;
    while (End > Begin && IsBlank(S[End - 1]))
        --End;
    return S.substr(Begin, End - Begin);
}

char Lower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameName(const std::string &A, const std::string &B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Lower(A[I]) != Lower(B[I]))
            return false;
    return true;
}

std::string OneLine(std::string S)
{
    for (char &C : S)
        if (C == '\r' || C == '\n')
            C = ' ';
    return S;
}

std::string ErrorText(const std::string &What, const std::string &FileName, int Code)
{
    return What + " " + FileName + ": " + std::strerror(Code);
}

bool ReadWholeFile(const std::string &FileName, std::string &Content, int &Code)
{
    const int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        Code = errno;
        return false;
    }
    char Block[65536];
    for (;;) {
        const ssize_t N = ::read(Fd, Block, sizeof Block);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            Code = errno;
            ::close(Fd);
            return false;
        }
        if (N == 0)
            break;
        Content.append(Block, static_cast<std::size_t>(N));
    }
    ::close(Fd);
    return true;
}

bool WriteAll(int Fd, const std::string &Text)
{
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Done += static_cast<std::size_t>(N);
    }
    return true;
}

// Writes Text over Target in place. Returns 0 or an errno value.
int WriteInPlace(const std::string &Target, const std::string &Text)
{
    const int Fd = ::open(Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0)
        return errno;
    int Code = WriteAll(Fd, Text) ? 0 : errno;
    if (::close(Fd) != 0 && Code == 0)
        Code = errno;
    return Code;
}

// Writes Text into a new file beside Target and puts it in Target's place,
// so that a failed write leaves the former file whole. Returns 0, an errno
// value, or -1 when no new file can be made beside Target.
int WriteReplacing(const std::string &Target, const std::string &Text, const struct stat *Former)
{
    std::string Temp;
    int Fd = -1;
    for (int Try = 0; Try < 100 && Fd < 0; ++Try) {
        Temp = Target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(Try);
        Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd < 0 && errno != EEXIST)
            return -1;
    }
    if (Fd < 0)
        return -1;
    if (Former) {
        // Keep the former file's permissions and, where allowed, its owner.
        (void)::fchmod(Fd, Former->st_mode & 07777);
        (void)!::fchown(Fd, Former->st_uid, Former->st_gid);
    }
    int Code = WriteAll(Fd, Text) ? 0 : errno;
    if (::close(Fd) != 0 && Code == 0)
        Code = errno;
    if (Code == 0 && ::rename(Temp.c_str(), Target.c_str()) != 0)
        Code = errno;
    if (Code != 0)
        ::unlink(Temp.c_str());
    return Code;
}

} // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName))
{
    struct stat St {};
    if (FFileName.empty() || ::stat(FFileName.c_str(), &St) != 0) {
        if (!FFileName.empty() && errno != ENOENT && errno != ENOTDIR)
            FReadError = ErrorText("Cannot read", FFileName, errno);
        return; // a missing file is an empty one
    }
    if (!S_ISREG(St.st_mode))
        return; // a device or pipe holds no settings

    std::string Content;
    int Code = 0;
    if (!ReadWholeFile(FFileName, Content, Code)) {
        FReadError = ErrorText("Cannot read", FFileName, Code);
        return;
    }
    FLoaded = true;

    FSections.push_back(TSection{"", {}, false});
    std::size_t Pos = 0;
    while (Pos < Content.size()) {
        std::size_t End = Content.find('\n', Pos);
        const std::size_t Next = End == std::string::npos ? Content.size() : End + 1;
        if (End == std::string::npos)
            End = Content.size();
        if (End > Pos && Content[End - 1] == '\r')
            --End;
        const std::string Line = Content.substr(Pos, End - Pos);
        Pos = Next;

        const std::string Trimmed = Trim(Line, 0, Line.size());
        if (!Trimmed.empty() && Trimmed.front() == '[') {
            std::size_t Close = Trimmed.find(']');
            if (Close == std::string::npos)
                Close = Trimmed.size();
            FSections.push_back(TSection{Trim(Trimmed, 1, Close), {}, true});
            continue;
        }
        const std::size_t Eq = Line.find('=');
        std::string Key = Eq == std::string::npos ? std::string() : Trim(Line, 0, Eq);
        if (Key.empty())
            FSections.back().Entries.push_back(TEntry{Line, "", true});
        else
            FSections.back().Entries.push_back(TEntry{std::move(Key), Line.substr(Eq + 1), false});
    }
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Key,
                                 const std::string &Default) const
{
    for (const TSection &S : FSections) {
        if (!S.Header || !SameName(S.Name, Section))
            continue;
        for (const TEntry &E : S.Entries) {
            if (!E.Other && SameName(E.Key, Key))
                return Trim(E.Value, 0, E.Value.size()).substr(0, MaxValueLength);
        }
        break; // only the first section of that name counts
    }
    return Default.substr(0, MaxValueLength);
}

void TIniFile::WriteString(const std::string &Section, const std::string &Key, const std::string &Value)
{
    if (!FReadError.empty())
        throw EIniWriteError(FReadError);

    // As it stands: the blanks around it are trimmed only when it is read.
    const std::string Stored = OneLine(Value);

    std::vector<TSection> Sections = FSections;
    TSection *Target = nullptr;
    for (TSection &S : Sections) {
        if (S.Header && SameName(S.Name, Section)) {
            Target = &S;
            break;
        }
    }
    if (!Target) {
        Sections.push_back(TSection{OneLine(Section), {}, true});
        Target = &Sections.back();
    }
    TEntry *Entry = nullptr;
    for (TEntry &E : Target->Entries) {
        if (!E.Other && SameName(E.Key, Key)) {
            Entry = &E;
            break;
        }
    }
    if (Entry) {
        Entry->Value = Stored;
    } else {
        // After the section's last key, before blank lines and comments that
        // lead into the next section.
        auto At = Target->Entries.end();
        while (At != Target->Entries.begin() && std::prev(At)->Other)
            --At;
        Target->Entries.insert(At, TEntry{OneLine(Key), Stored, false});
    }

    Save(Sections);
    FSections = std::move(Sections);
}

void TIniFile::Save(const std::vector<TSection> &Sections) const
{
    if (FFileName.empty())
        throw EIniWriteError("Cannot write an ini file without a name");

    std::string Text;
    for (const TSection &S : Sections) {
        if (S.Header)
            Text += "[" + S.Name + "]\r\n";
        for (const TEntry &E : S.Entries) {
            if (E.Other)
                Text += E.Key + "\r\n";
            else
                Text += E.Key + "=" + E.Value + "\r\n";
        }
    }

    // Through a symbolic link to the file it names.
    std::string Target = FFileName;
    if (char *Real = ::realpath(FFileName.c_str(), nullptr)) {
        Target = Real;
        std::free(Real);
    }
    struct stat St {};
    const bool Exists = ::stat(Target.c_str(), &St) == 0;
    int Code = -1;
    if (!Exists || S_ISREG(St.st_mode))
        Code = WriteReplacing(Target, Text, Exists ? &St : nullptr);
    if (Code == -1) // no new file beside it (or not a plain file): overwrite in place
        Code = WriteInPlace(Target, Text);
    if (Code != 0)
        throw EIniWriteError(ErrorText("Cannot write", FFileName, Code));
}
