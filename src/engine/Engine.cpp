// The engine object: construction, result codes and their messages,
// progress, pause and stop.
#include <cmath>

#include "engine/Quodlify.h"
#include "io/SysError.h"
#include "lang/Messages.h"

TQuodlify::TQuodlify(int32_t ReadBufSize, int32_t WriteBufSize, IHost &Host) : FHost(Host)
{
    FReadBufSize = ReadBufSize < 100 ? 2500000 : ReadBufSize;
    FWriteBufSize = WriteBufSize < 100 ? 2000000 : WriteBufSize;
}

TQuodlify::~TQuodlify()
{
    FreeWriter();
    FreeReader();
}

namespace {

struct TResultMessage {
    int32_t Code;
    const std::string *Message;
};

const TResultMessage ResultMessages[] = {
    {ErrSrcTooSmall, &L_ErrSrcTooSmall},     {ErrSrc01BAFound, &L_ErrSrc01BAFound},
    {ErrSrcNo01B3, &L_ErrSrcNo01B3},         {ErrSrcNo01B5_80, &L_ErrSrcNo01B5_80},
    {ErrSrcNotFound, &L_ErrSrcNotFound},     {ErrDestIsOpen, &L_ErrDestIsOpen},
    {ErrCutting, &L_ErrCutting},             {ErrReadBufInit, &L_ErrReadBufInit},
    {ErrReadBufOpen, &L_ErrReadBufOpen},     {ErrReadBufRepos, &L_ErrReadBufRepos},
    {ErrDumpBytes, &L_ErrDumpBytes},         {ErrWriteBufInit, &L_ErrWriteBufInit},
    {ErrWriteBufOpen, &L_ErrWriteBufOpen},   {ErrWriteBufFlush, &L_ErrWriteBufFlush},
    {ErrQuodlifyInit, &L_ErrQuodlifyInit},   {ErrQuodException, &L_ErrQuodException},
};

const std::string *ErrorMessage(int32_t Code)
{
    for (const TResultMessage &M : ResultMessages)
        if (M.Code == Code)
            return M.Message;
    return nullptr;
}

} // namespace

std::string TQuodlify::ErrorText(int32_t Code) const
{
    std::string Text;
    if (const std::string *Msg = ErrorMessage(Code))
        Text = *Msg;
    else
        Text = L_ErrOther + " " + std::to_string(Code);
    if (!FErrorDetail.empty())
        return Text + "\r\n" + FErrorDetail;
    const int Sys = LastSystemError();
    if (Sys == 0 && FOmitSuccessText)
        return Text;
    Text += "\r\n\"" + SystemErrorText(Sys) + "\" (code: " + std::to_string(Sys) + ")";
    return Text;
}

void TQuodlify::ShowError(int32_t Code)
{
    FErrorCode = Code;
    if (Code == ResultOk || Code == ResultDeclined)
        return;
    FHost.MessageBox(ErrorText(Code), L_Error, TMsgIcon::Error, TMsgButtons::Ok);
}

void TQuodlify::FreeReader() { FReader.reset(); }

void TQuodlify::FreeWriter()
{
    FWriter.reset();
    FBytesDone = 0;
}

int32_t TQuodlify::Progress() const
{
    if (!FReader || FReader->FFileSize <= 0)
        return 0;
    const double Share = static_cast<double>(FBytesDone) / static_cast<double>(FReader->FFileSize) * 999.0;
    const auto P = static_cast<int32_t>(std::nearbyint(Share)); // ties to even
    return P < 0 ? 0 : P > 999 ? 999 : P;
}

void TQuodlify::Pause() { FState |= StatePause; }

void TQuodlify::Resume() { FState &= static_cast<uint8_t>(~StatePause); }

void TQuodlify::Stop() { FState = StateStop; }

void TQuodlify::ResetDstFilm() { FDstFilm = FSrcFilm; }
