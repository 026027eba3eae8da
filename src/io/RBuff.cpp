#include "io/RBuff.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "io/Platform.h"
#include "io/SysError.h"

TRBuff::TRBuff(int32_t BufSize)
{
    if (BufSize > 0)
        FData = NewBlockBytes(static_cast<size_t>(BufSize));
    if (FData)
        FBufSize = BufSize;
    else
        FError = ErrReadBufInit;
}

TRBuff::~TRBuff() { Close(); }

int32_t TRBuff::Open(const std::string &FileName)
{
    if (FOpen)
        Close();
    int Fd = -1;
    int Error = OpenForReading(FileName, Fd);
    TFileStatus Info;
    if (Error == 0) {
        Error = StatusOf(Fd, Info);
        if (Error == 0 && Info.Directory)
            Error = EISDIR;
        if (Error != 0)
            CloseFile(Fd);
    }
    if (Error != 0) {
        SetLastSystemError(Error);
        return ErrReadBufOpen;
    }
    FFile = Fd;
    FFileName = FileName;
    FOpen = true;
    FFileSize = Info.Size;
    FReadFailed = false;
    FBufStart = FBufEnd = FPos = -1;
    Seek(0);
    return FPos == 0 ? 0 : ErrReadBufRepos;
}

int32_t TRBuff::Open(TByteSource &Source, const std::string &Name)
{
    if (FOpen)
        Close();
    FByteSource = &Source;
    FFileName = Name;
    FOpen = true;
    FFileSize = Source.Size();
    FReadFailed = false;
    FBufStart = FBufEnd = FPos = -1;
    Seek(0);
    return FPos == 0 ? 0 : ErrReadBufRepos;
}

bool TRBuff::ByteAt(int64_t At, uint8_t &B) const
{
    if (At < 0 || At >= FFileSize) {
        SetLastSystemError(0);
        return false;
    }
    if (FByteSource)
        return FByteSource->Read(At, &B, 1);
    size_t Got = 0;
    const int Error = ReadAt(FFile, At, &B, 1, Got);
    if (Got == 1)
        return true;
    SetLastSystemError(Error);
    return false;
}

void TRBuff::ReleaseBlock()
{
    if (FBlockUser != nullptr)
        FBlockUser->ReleaseBlock();
}

void TRBuff::Close()
{
    ReleaseBlock();
    if (FBlockUser != nullptr) {
        FBlockUser->LeaveBlock(); // nothing may refer to the block after Close
        FBlockUser = nullptr;
    }
    FByteSource = nullptr;
    if (FFile >= 0)
        CloseFile(FFile);
    FFile = -1;
    FFileName.clear();
    FOpen = false;
}

int32_t TRBuff::ReadBlock(int64_t At)
{
    if ((FFile < 0 && !FByteSource) || !FData)
        return 0;
    if (FBlockUser != nullptr && FBlockUser->WritesInBackground()) {
        // The writer may still be writing spans of the block just left: the
        // next block goes into the other one.
        if (!FSpareData)
            FSpareData = NewBlockBytes(static_cast<size_t>(FBufSize));
        if (FSpareData)
            std::swap(FData, FSpareData);
        else
            FBlockUser->WaitForBlock();
    }
    // The source is as long as it was when it was opened: bytes appended since
    // are not read, and a block that ends early means the file was shortened.
    const int64_t Left = FFileSize - At;
    const size_t Want = Left < FBufSize ? static_cast<size_t>(Left) : static_cast<size_t>(FBufSize);
    if (FByteSource) {
        const int64_t Got = FByteSource->ReadSome(At, FData.get(), Want);
        if (Got < 0) {
            FReadFailed = true;
            return 0;
        }
        // Fewer bytes: the source's size was a bound, and it ends here.
        if (Got < static_cast<int64_t>(Want))
            FFileSize = At + Got;
        return static_cast<int32_t>(Got);
    }
    size_t Got = 0;
    const int Error = ReadSequential(FFile, FData.get(), Want, Got);
    if (Error != 0 || Got < Want) {
        // Without an error the file is shorter than its size at Open.
        SetLastSystemError(Error);
        FReadFailed = true;
        return 0;
    }
    return static_cast<int32_t>(Got);
}

void TRBuff::EndState() { FPos = FBufStart = FBufEnd = -1; }

void TRBuff::Refill()
{
    const int64_t Next = FPos + 1;
    if (FPos >= 0 && Next < FFileSize) {
        ReleaseBlock();
        FBytesRead = ReadBlock(Next);
        if (FBytesRead > 0) {
            FBufStart = Next;
            FPos = Next;
            FBufEnd = Next + FBytesRead - 1;
            return;
        }
    }
    EndState();
}

void TRBuff::Seek(int64_t Position)
{
    if (FBufStart >= 0 && FBufStart <= Position && Position <= FBufEnd) {
        FPos = Position;
        return;
    }
    if (Position >= 0 && Position < FFileSize && (FByteSource || FFile >= 0)) {
        int64_t At = Position;
        if (!FByteSource) {
            const int Error = SeekTo(FFile, Position);
            if (Error != 0) {
                SetLastSystemError(Error);
                EndState();
                return;
            }
        }
        FPos = At;
        ReleaseBlock();
        FBytesRead = ReadBlock(At);
        if (FBytesRead > 0) {
            FBufStart = FPos;
            FBufEnd = FPos + FBytesRead - 1;
            return;
        }
    }
    EndState();
}

int32_t TRBuff::Peek(uint8_t *Out, int32_t Count) const
{
    if (FPos < 0)
        return 0;
    const int64_t InBlock = FBufEnd - FPos + 1;
    int32_t Got = InBlock < Count ? static_cast<int32_t>(InBlock) : Count;
    std::memcpy(Out, FData.get() + (FPos - FBufStart), static_cast<size_t>(Got));
    // Not beyond the size taken at Open, as the blocks.
    const int64_t Left = FFileSize - (FPos + Got);
    const int32_t Want = Left < Count - Got ? static_cast<int32_t>(Left) : Count - Got;
    size_t Done = 0;
    if (Want > 0 && FFile >= 0)
        ReadAt(FFile, FPos + Got, Out + Got, static_cast<size_t>(Want), Done);
    return Got + static_cast<int32_t>(Done);
}

void TRBuff::LoadBitRegister()
{
    if (FPos < 0)
        throw EAbort();
    FBitByte = FData[FPos - FBufStart];
    FBitsLeft = 8;
    Advance();
}

uint32_t TRBuff::ReadBits(uint8_t Count)
{
    if (Count > FBitsLeft) {
        // A field that the rest of the source can't complete consumes
        // nothing: its bits stay in the register for the end of the pass.
        const int64_t Need = (Count - FBitsLeft + 7) / 8;
        if (FPos < 0 || FFileSize - FPos < Need)
            throw EAbort();
    }
    uint32_t Result = 0;
    while (Count > FBitsLeft) {
        // Take the rest of the register, then continue in the next byte.
        const uint8_t Take = FBitsLeft;
        const uint32_t High = Take ? (FBitByte & ((1u << Take) - 1u)) : 0u;
        Result = Take ? ((Result << Take) | High) : Result;
        Count = static_cast<uint8_t>(Count - Take);
        // Loading sets FBitsLeft; it can only raise EAbort here when a block
        // read fails.
        LoadBitRegister();
    }
    if (Count == 0)
        return Result;
    const uint32_t Bits = (static_cast<uint32_t>(FBitByte) >> (FBitsLeft - Count)) & ((1u << Count) - 1u);
    FBitsLeft = static_cast<uint8_t>(FBitsLeft - Count);
    // Count < 32 here unless the whole request fitted one register, which
    // cannot happen for 32 bits; shifting by Count is therefore defined.
    return (Result << Count) | Bits;
}
