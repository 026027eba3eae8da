// The engine object: construction, result codes and their messages,
// progress, pause and stop.
#include <cmath>

#include "engine/Engine.h"
#include "engine/Quodlify.h"
#include "io/Platform.h"
#include "io/SysError.h"
#include "lang/Messages.h"

TEngine::TEngine(int32_t ReadBufSize, int32_t WriteBufSize, IHost &Host) : FHost(Host)
{
    // Any size below 100, zero and negative included, takes the default. Sizes from 100 up are
    // used as given.
    FReadBufSize = ReadBufSize < 100 ? 2500000 : ReadBufSize;
    FWriteBufSize = WriteBufSize < 100 ? 2000000 : WriteBufSize;
}

TEngine::~TEngine()
{
    FreeWriter();
    FreeReader();
}

namespace {

struct TResultMessage {
    int32_t Code;
    const std::string *Message;
};

// Codes missing from this table get the generic text followed by their number in ResultText.
const TResultMessage ResultMessages[] = {
    {ErrSrcNo01B3, &L_ErrSrcNo01B3},       {ErrSrcNo01B5_80, &L_ErrSrcNo01B5_80},
    {ErrDestIsOpen, &L_ErrDestIsOpen},     {ErrCutting, &L_ErrCutting},
    {ErrReadBufInit, &L_ErrReadBufInit},   {ErrReadBufOpen, &L_ErrReadBufOpen},
    {ErrReadBufRepos, &L_ErrReadBufRepos}, {ErrWriteBufInit, &L_ErrWriteBufInit},
    {ErrWriteBufOpen, &L_ErrWriteBufOpen}, {ErrWriteBufFlush, &L_ErrWriteBufFlush},
    {ErrQuodException, &L_ErrQuodException},
};

const std::string *ErrorMessage(int32_t Code)
{
    for (const TResultMessage &M : ResultMessages)
        if (M.Code == Code)
            return M.Message;
    return nullptr;
}

} // namespace

// A detail replaces the system part. Without one, the system text and code are added only when a
// system error is set or SystemTextAlways is true, each part on its own CRLF line.
std::string ResultText(const TError &Error, bool SystemTextAlways)
{
    std::string Text;
    if (const std::string *Msg = ErrorMessage(Error.Code))
        Text = *Msg;
    else
        Text = L_ErrOther + " " + std::to_string(Error.Code);
    if (!Error.Detail.empty())
        return Text + "\r\n" + Error.Detail;
    if (Error.System == 0 && !SystemTextAlways)
        return Text;
    return Text + "\r\n\"" + SystemErrorText(Error.System) + "\" (code: " + std::to_string(Error.System) + ")";
}

void TEngine::Fail(int32_t Code)
{
    FErrorCode = Code;
    // The first failure of an operation is its error: what follows from it
    // says no more.
    if (Code == ResultOk || FError)
        return;
    // A declined operation records system code 0, whatever the last system error was.
    FError = TError{Code, Code == ResultDeclined ? 0 : LastSystemError(), FErrorDetail};
    FReadProblem = TReadProblem{};
    // Where the source file can't be read and no system call says why.
    const TRBuff *R = FReader.get();
    TFileStatus Status;
    // Only a reposition failure on a file opened directly (no byte source, a valid descriptor, a
    // readable status) goes on to be classified.
    if (Code != ErrReadBufRepos || !R || R->FByteSource || R->FFile < 0 || StatusOf(R->FFile, Status) != 0)
        return;
    // Tried in turn: not a regular file, empty when opened, then shorter now. A file opened at
    // 1000 bytes that now has 600 records 400 bytes missing.
    if (!Status.Regular)
        FReadProblem.Kind = TReadProblem::TKind::NotRegular;
    else if (R->FFileSize == 0)
        FReadProblem.Kind = TReadProblem::TKind::Empty;
    else if (Status.Size < R->FFileSize)
        FReadProblem = TReadProblem{TReadProblem::TKind::Shortened, R->FFileSize - Status.Size};
}

void TEngine::FreeReader() { FReader.reset(); }

void TEngine::FreeWriter()
{
    FWriter.reset();
    // Progress counts bytes handed to the writer, so it restarts at 0 with the next writer.
    FBytesDone = 0;
}

int32_t TEngine::Progress() const
{
    if (!FReader || FReader->FFileSize <= 0)
        return 0;
    // 500 of 1000 bytes gives 499.5, which ties to even as 500. The result is then clamped to
    // 0..999.
    const double Share = static_cast<double>(FBytesDone) / static_cast<double>(FReader->FFileSize) * 999.0;
    const auto P = static_cast<int32_t>(std::nearbyint(Share)); // ties to even
    return P < 0 ? 0 : P > 999 ? 999 : P;
}

void TEngine::Pause() { FState |= StatePause; }

// Clears only the pause bit, so a stop request stays.
void TEngine::Resume() { FState &= static_cast<uint8_t>(~StatePause); }

// Replaces the whole state, so a pending pause is dropped and only the stop bit remains.
void TEngine::Stop() { FState = StateStop; }
