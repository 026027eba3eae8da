#include <cmath>
#include <cstring>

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

namespace {

inline bool IsPrefix(const uint8_t *W) { return W[0] == 0 && W[1] == 0 && W[2] == 1; }

// Index of the first 01 at or after From whose two predecessors are 00, or
// -1. From is at least 2.
inline int64_t FindPrefixEnd(const uint8_t *Data, int64_t From, int64_t Last)
{
    while (From <= Last) {
        const void *Hit = std::memchr(Data + From, 0x01, static_cast<size_t>(Last - From + 1));
        if (!Hit)
            return -1;
        const int64_t J = static_cast<const uint8_t *>(Hit) - Data;
        if (Data[J - 1] == 0 && Data[J - 2] == 0)
            return J;
        From = J + 1;
    }
    return -1;
}

} // namespace

// The window slides over the source one byte at a time; bytes that leave it
// are copied (or dropped). Where the three window bytes are the last three
// bytes taken from the current read block, the rest of the block is searched
// for the next prefix in one go and the bytes before it are moved in bulk;
// near block boundaries the window slides byte by byte. Either way the
// reader, the writer and FWindow end in the same state, also when the source
// ends in the middle.
template <bool Copy>
static void ScanToStartCode(TRBuff &R, TWBuff *W, uint8_t *Window)
{
    for (;;) {
        if (IsPrefix(Window))
            return;
        const int64_t Base = R.FPos - R.FBufStart; // next unread byte
        if (R.FPos >= 0 && Base >= 3) {
            const uint8_t *Data = R.FData.get();
            const int64_t Last = R.FBufEnd - R.FBufStart;
            const int64_t J = FindPrefixEnd(Data, Base, Last);
            const int64_t Stop = J >= 0 ? J : Last; // last byte taken into the window
            if (Copy)
                W->WriteBytes(Data + Base - 3, static_cast<size_t>(Stop - 2 - (Base - 3)));
            Window[0] = Data[Stop - 2];
            Window[1] = Data[Stop - 1];
            Window[2] = Data[Stop];
            R.FPos = R.FBufStart + Stop;
            R.FBitsLeft = 0;
            R.Advance();
            continue;
        }
        if (Copy)
            W->WriteByte(Window[0]);
        Window[0] = Window[1];
        Window[1] = Window[2];
        Window[2] = R.ReadByte();
    }
}

void TQuodlify::CopyToStartCode()
{
    TRBuff &R = *FReader;
    FWindowCount = 0;
    FWindow[0] = R.ReadByte();
    FWindowCount = 1;
    FWindow[1] = R.ReadByte();
    FWindowCount = 2;
    FWindow[2] = R.ReadByte();
    ScanToStartCode<true>(R, FWriter.get(), FWindow);
    FWindowCount = 3;
}

void TQuodlify::SkipToStartCode()
{
    TRBuff &R = *FReader;
    FWindow[0] = R.ReadByte();
    FWindow[1] = R.ReadByte();
    FWindow[2] = R.ReadByte();
    ScanToStartCode<false>(R, nullptr, FWindow);
}

void TQuodlify::WriteStartCode(uint8_t Value)
{
    TWBuff &W = *FWriter;
    W.WriteByte(0x00);
    W.WriteByte(0x00);
    W.WriteByte(0x01);
    W.WriteByte(Value);
}
