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

const std::string *ErrorMessage(int32_t Code)
{
    switch (Code) {
    case -10: return &L_ErrSrcTooSmall;
    case -11: return &L_ErrSrc01BAFound;
    case -12: return &L_ErrSrcNo01B3;
    case -13: return &L_ErrSrcNo01B5_80;
    case -15: return &L_ErrSrcNotFound;
    case -16: return &L_ErrDestIsOpen;
    case -60: return &L_ErrCutting;
    case -120: return &L_ErrReadBufInit;
    case -121: return &L_ErrReadBufOpen;
    case -122: return &L_ErrReadBufRepos;
    case -125: return &L_ErrDumpBytes;
    case -130: return &L_ErrWriteBufInit;
    case -131: return &L_ErrWriteBufOpen;
    case -132: return &L_ErrWriteBufFlush;
    case -235: return &L_ErrQuodlifyInit;
    case -240: return &L_ErrQuodException;
    default: return nullptr;
    }
}

} // namespace

std::string TQuodlify::ErrorText(int32_t Code) const
{
    std::string Text;
    if (const std::string *Msg = ErrorMessage(Code))
        Text = *Msg;
    else
        Text = L_ErrOther + " " + std::to_string(Code);
    const int Sys = LastSystemError();
    Text += "\r\n\"" + SystemErrorText(Sys) + "\" (code: " + std::to_string(Sys) + ")";
    return Text;
}

void TQuodlify::ShowError(int32_t Code)
{
    FErrorCode = Code;
    if (Code == 0 || Code == -1)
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
    return static_cast<int32_t>(std::nearbyint(Share)); // ties to even
}

void TQuodlify::Pause() { FState |= StatePause; }

void TQuodlify::Resume() { FState &= static_cast<uint8_t>(~StatePause); }

void TQuodlify::Stop() { FState = StateStop; }

void TQuodlify::ResetDstFilm() { FDstFilm = FSrcFilm; }

void TQuodlify::CopyToStartCode()
{
    TRBuff &R = *FReader;
    TWBuff &W = *FWriter;
    FWindowCount = 0;
    FWindow[0] = R.ReadByte();
    FWindowCount = 1;
    FWindow[1] = R.ReadByte();
    FWindowCount = 2;
    FWindow[2] = R.ReadByte();
    while (!(FWindow[0] == 0 && FWindow[1] == 0 && FWindow[2] == 1)) {
        W.WriteByte(FWindow[0]);
        FWindow[0] = FWindow[1];
        FWindow[1] = FWindow[2];
        FWindow[2] = R.ReadByte();
    }
    FWindowCount = 3;
}

void TQuodlify::SkipToStartCode()
{
    TRBuff &R = *FReader;
    FWindow[0] = R.ReadByte();
    FWindow[1] = R.ReadByte();
    FWindow[2] = R.ReadByte();
    while (!(FWindow[0] == 0 && FWindow[1] == 0 && FWindow[2] == 1)) {
        FWindow[0] = FWindow[1];
        FWindow[1] = FWindow[2];
        FWindow[2] = R.ReadByte();
    }
}

void TQuodlify::WriteStartCode(uint8_t Value)
{
    TWBuff &W = *FWriter;
    W.WriteByte(0x00);
    W.WriteByte(0x00);
    W.WriteByte(0x01);
    W.WriteByte(Value);
}
