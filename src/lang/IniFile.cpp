#include "lang/IniFile.h"

#include "io/Platform.h"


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
    return What + " " + FileName + ": " + SystemMessage(Code);
}

bool ReadWholeFile(const std::string &FileName, std::string &Content, int &Code)
{
    int Fd = -1;
    Code = OpenForReading(FileName, Fd);
    if (Code != 0)
        return false;
    char Block[65536];
    for (;;) {
        size_t N = 0;
        Code = ReadSequential(Fd, Block, sizeof Block, N);
        if (Code != 0) {
            CloseFile(Fd);
            return false;
        }
        Content.append(Block, N);
        if (N < sizeof Block)
            break;
    }
    CloseFile(Fd);
    return true;
}

// Writes Text and closes Fd. Returns 0 or an errno value.
int WriteAndClose(int Fd, const std::string &Text)
{
    size_t Done = 0;
    int Code = WriteSequential(Fd, Text.data(), Text.size(), Done);
    const int Closed = CloseFile(Fd);
    return Code != 0 ? Code : Closed;
}

// Writes Text over Target in place. Returns 0 or an errno value.
int WriteInPlace(const std::string &Target, const std::string &Text)
{
    int Fd = -1;
    const int Code = CreateOrEmpty(Target, Fd);
    return Code != 0 ? Code : WriteAndClose(Fd, Text);
}

// Writes Text into a new file beside Target and puts it in Target's place,
// so that a failed write leaves the former file whole. Returns 0, an errno
// value, or -1 when no new file can be made beside Target.
int WriteReplacing(const std::string &Target, const std::string &Text, bool Former)
{
    std::string Temp;
    int Fd = -1;
    for (int Try = 0; Try < 100 && Fd < 0; ++Try) {
        Temp = Target + ".tmp" + std::to_string(ProcessNumber()) + "-" + std::to_string(Try);
        const int Code = CreateExclusive(Temp, 0666, Fd);
        if (Code != 0 && Code != EEXIST)
            return -1;
    }
    if (Fd < 0)
        return -1;
    // Keep the former file's permissions and, where allowed, its owner.
    if (Former)
        CopyPermissions(Fd, Target);
    int Code = WriteAndClose(Fd, Text);
    if (Code == 0)
        Code = RenameFile(Temp, Target);
    if (Code != 0)
        RemoveFile(Temp);
    return Code;
}

} // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName))
{
    TFileStatus St;
    const int Looked = FFileName.empty() ? ENOENT : StatusOf(FFileName, St);
    if (Looked != 0) {
        if (Looked != ENOENT && Looked != ENOTDIR)
            FReadError = ErrorText("Cannot read", FFileName, Looked);
        return; // a missing file is an empty one
    }
    if (!St.Regular)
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
    std::string Target;
    if (RealPath(FFileName, Target) != 0)
        Target = FFileName;
    TFileStatus St;
    const bool Exists = StatusOf(Target, St) == 0;
    int Code = -1;
    if (!Exists || St.Regular)
        Code = WriteReplacing(Target, Text, Exists);
    if (Code == -1) // no new file beside it (or not a plain file): overwrite in place
        Code = WriteInPlace(Target, Text);
    if (Code != 0)
        throw EIniWriteError(ErrorText("Cannot write", FFileName, Code));
}
