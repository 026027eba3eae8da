// Opening the source and the destination, destination names and the cut
// into a next destination part.
#include <new>
#include <string>

#include "engine/Checked.h"
#include "engine/Engine.h"
#include "engine/Quodlify.h"
#include "io/Platform.h"
#include "io/SysError.h"
#include "lang/Messages.h"

namespace {

constexpr char PathDelim = '/';

// The extension of the last path component, from its last '.' on; empty
// when that component has no dot but a leading one (".hidden").
std::string ExtractExt(const std::string &Name)
{
    const size_t Dot = Name.find_last_of(".");
    const size_t Delim = Name.find_last_of(PathDelim);
    const size_t Start = Delim == std::string::npos ? 0 : Delim + 1;
    if (Dot == std::string::npos || Dot <= Start || (Delim != std::string::npos && Dot < Delim))
        return std::string();
    return Name.substr(Dot);
}

// Everything before the last path delimiter, with a delimiter appended
// unless it already ends in one.
std::string ExtractDir(const std::string &Name)
{
    const size_t Delim = Name.find_last_of(PathDelim);
    std::string Dir = Delim == std::string::npos ? std::string() : Name.substr(0, Delim);
    if (Dir.empty() || Dir.back() != PathDelim)
        Dir += PathDelim;
    return Dir;
}

// The last path component without its extension.
std::string ExtractBaseName(const std::string &Name)
{
    const size_t Delim = Name.find_last_of(PathDelim);
    std::string Base = Delim == std::string::npos ? Name : Name.substr(Delim + 1);
    Base.resize(Base.size() - ExtractExt(Base).size());
    return Base;
}

// A part number: decimal digits, or hexadecimal digits after a leading '$',
// with a value of 0..255. Anything else gives -1.
int ParsePartNumber(const std::string &Text)
{
    size_t I = 0;
    int Base = 10;
    if (!Text.empty() && Text[0] == '$') {
        Base = 16;
        I = 1;
    }
    if (I >= Text.size())
        return -1;
    int Value = 0;
    for (; I < Text.size(); ++I) {
        const char C = Text[I];
        int Digit;
        if (C >= '0' && C <= '9')
            Digit = C - '0';
        else if (Base == 16 && C >= 'a' && C <= 'f')
            Digit = C - 'a' + 10;
        else if (Base == 16 && C >= 'A' && C <= 'F')
            Digit = C - 'A' + 10;
        else
            return -1;
        Value = Value * Base + Digit;
        if (Value > 255)
            return -1; // out of range however the number goes on
    }
    return Value;
}

// A file (not a directory) of that name exists.
bool FileExists(const std::string &Name)
{
    TFileStatus St;
    return StatusOf(Name, St) == 0 && !St.Directory;
}

// A destination's folder, base name, part number and extension.
struct TDestParts {
    std::string Dir, Base, Ext;
    uint8_t Part = 0;
};

TDestParts DestParts(const std::string &FileName)
{
    TDestParts P;
    P.Ext = ExtractExt(FileName);
    P.Dir = ExtractDir(FileName);
    P.Base = ExtractBaseName(FileName);
    std::string Second = ExtractExt(P.Base);
    // A name whose only extension is a part number ("movie.3", the
    // suggestion for a source without extension) has no other extension.
    const std::string Number = P.Ext.empty() ? std::string() : P.Ext.substr(1);
    if (Second.empty() && !Number.empty() && Number.find_first_not_of("0123456789") == std::string::npos &&
        ParsePartNumber(Number) >= 0) {
        P.Part = static_cast<uint8_t>(ParsePartNumber(Number));
        P.Ext.clear();
    } else if (Second.size() > 1) {
        P.Base.resize(P.Base.size() - Second.size());
        std::erase(Second, '.');
        const int Number = ParsePartNumber(Second);
        if (Number >= 0)
            P.Part = static_cast<uint8_t>(Number);
    }
    return P;
}

} // namespace

int32_t TEngine::CreateReader()
{
    FReader.reset(new (std::nothrow) TRBuff(FReadBufSize));
    FErrorCode = (!FReader || FReader->FError != 0) ? ErrReadBufInit : 0;
    return FErrorCode;
}

int32_t TEngine::CreateWriter()
{
    FWriter.reset(new (std::nothrow) TWBuff(FWriteBufSize));
    FErrorCode = (!FWriter || FWriter->FError != 0) ? ErrWriteBufInit : 0;
    return FErrorCode;
}

bool TEngine::SourceOpen() const { return FReader && FReader->FOpen; }

bool TEngine::DestOpen() const { return FWriter && FWriter->FOpen; }

int32_t TEngine::OpenSource(const std::string &FileName)
{
    // Every analysis and every pass begins here: an error it reports is its
    // own, never one left from an earlier operation.
    SetLastSystemError(0);
    FErrorDetail.clear();
    if (SourceOpen())
        FreeReader();
    if (!FReader && CreateReader() != 0)
        return FErrorCode;
    if (!FReader || FReader->FError != 0) {
        FErrorCode = ErrReadBufInit;
        return FErrorCode;
    }
    FErrorCode = FSourceBytes ? FReader->Open(*FSourceBytes, FileName) : FReader->Open(FileName);
    if (FErrorCode == 0)
        FErrorCode = AnalyseHeaders();
    if (FErrorCode == 0) {
        FSrcFileName = FileName;
        FSrcExt = ExtractExt(FileName);
        FSrcDir = ExtractDir(FileName);
        FSrcBaseName = ExtractBaseName(FileName);
    }
    return FErrorCode;
}

int32_t TEngine::OpenDest(const std::string &FileName)
{
    // Creating the destination empties it: never when it is the source
    // being read, under whatever name, link or spelling it is given.
    if (SourceOpen()) {
        if (FReader->FFile >= 0 && SameFile(FReader->FFile, FileName)) {
            SetLastSystemError(0);
            FErrorDetail = FileName + " is the source";
            FErrorCode = ErrWriteBufOpen;
            return FErrorCode;
        }
    }
    if (FileExists(FileName) &&
        FHost.MessageBox(L_DestinationExistsAskOverwrite, L_AskOverwrite, TMsgIcon::Question,
                         TMsgButtons::YesNo) != TMsgResult::Yes)
        return ResultDeclined;
    if (DestOpen())
        return ErrDestIsOpen;
    if (!FWriter && CreateWriter() != 0)
        return FErrorCode;
    if (!FWriter || FWriter->FError != 0) {
        FErrorCode = ErrWriteBufInit;
        return FErrorCode;
    }
    FErrorCode = FWriter->Open(FileName);
    // The destination is written by a second thread while the pass goes on.
    if (FErrorCode == 0)
        FWriter->SetBackground(true);
    return FErrorCode;
}

int32_t TEngine::OpenFiles(const std::string &SrcName, const std::string &DstName)
{
    FErrorCode = OpenSource(SrcName);
    if (FErrorCode != 0)
        return FErrorCode;
    FSrcFileName = SrcName;
    SetDestName(DstName);
    FErrorCode = OpenDest(DstName);
    if (FErrorCode != 0) {
        FreeWriter();
        FreeReader();
    } else {
        FDstFileName = DstName;
    }
    return FErrorCode;
}

TError TEngine::AnalyseSource(const std::string &FileName)
{
    FError = TError{};
    FReadProblem = TReadProblem{};
    Fail(OpenSource(FileName));
    FreeReader();
    return FError;
}

void TEngine::SetDestName(const std::string &FileName)
{
    const TDestParts P = DestParts(FileName);
    FDstExt = P.Ext;
    FDstDir = P.Dir;
    FDstBaseName = P.Base;
    FCutIndex = P.Part;
    FDstFileName = FDstDir + FDstBaseName + "." + std::to_string(FCutIndex) + FDstExt;
}

void TEngine::SuggestDestName()
{
    FCutIndex = 0;
    SetDestName(SuggestedDestination(FSrcFileName));
}

std::string SuggestedDestination(const std::string &Source)
{
    // A name that ends in a dot has no extension: "movie." gives "movie.0".
    const std::string Ext = ExtractExt(Source);
    return ExtractDir(Source) + ExtractBaseName(Source) + "." + "0" + (Ext == "." ? std::string() : Ext);
}

std::string DestinationName(const std::string &Name)
{
    TDestParts P = DestParts(Name);
    return P.Dir + P.Base + "." + std::to_string(P.Part) + P.Ext;
}

int32_t TEngine::NextDestFile()
{
    // The part number is a byte: after part 255 there is no next one.
    const uint8_t Next = CheckedCast<uint8_t>(static_cast<int64_t>(FCutIndex) + 1);
    if (FWriter)
        FWriter->Close();
    const std::string Name = FDstDir + FDstBaseName + "." + std::to_string(Next) + FDstExt;
    FErrorCode = OpenDest(Name);
    if (FErrorCode == 0) {
        FCutIndex = Next;
        FDstFileName = Name;
        return 0;
    }
    FreeWriter();
    FErrorCode = ErrCutting;
    return FErrorCode;
}
