#include "io/WBuff.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "io/Platform.h"
#include "io/SysError.h"

// The second thread of the background mode, with one request at a time.
struct TWBuff::TBackground {
    std::mutex Lock;
    std::condition_variable Changed;
    int File = -1;
    TWritePiece *Pieces = nullptr;
    int Count = 0;
    bool Busy = false; // a request is handed over and not done
    bool Quit = false;
    int Error = 0; // of the request that failed; none is made after it
    std::thread Thread;

    explicit TBackground(int Fd) : File(Fd), Thread([this] { Run(); }) {}
    ~TBackground()
    {
        {
            std::lock_guard<std::mutex> L(Lock);
            Quit = true;
        }
        Changed.notify_all();
        Thread.join();
    }

    void Run()
    {
        std::unique_lock<std::mutex> L(Lock);
        for (;;) {
            Changed.wait(L, [this] { return Busy || Quit; });
            if (!Busy)
                return;
            TWritePiece *const Next = Pieces;
            const int N = Count;
            L.unlock();
            const int Failure = WriteGathered(File, Next, N);
            L.lock();
            if (Error == 0)
                Error = Failure;
            Busy = false;
            Changed.notify_all();
        }
    }

    void Hand(TWritePiece *Next, int N)
    {
        {
            std::lock_guard<std::mutex> L(Lock);
            Pieces = Next;
            Count = N;
            Busy = true;
        }
        Changed.notify_all();
    }

    // Waits for the request in flight: 0 or the error of a failed one.
    int Wait()
    {
        std::unique_lock<std::mutex> L(Lock);
        Changed.wait(L, [this] { return !Busy; });
        return Error;
    }
};

TWBuff::TWBuff(int32_t BufSize)
{
    if (BufSize > 0)
        FData = NewBlockBytes(static_cast<size_t>(BufSize));
    if (FData)
        FBufSize = BufSize;
    else
        FError = ErrWriteBufInit;
    // Without room for spans every byte is copied into the buffer.
    FSpans.reset(new (std::nothrow) TWritePiece[MaxSpans + 1]);
}

TWBuff::~TWBuff()
{
    Close();
    if (FBlockReader != nullptr)
        *FBlockReader = nullptr;
}

void TWBuff::LeaveBlock()
{
    WaitForWrites();
    FBlockReader = nullptr;
}

int32_t TWBuff::Open(const std::string &FileName)
{
    if (FOpen)
        Close();
    int Fd = -1;
    const int Error = CreateOrEmpty(FileName, Fd);
    if (Error != 0) {
        SetLastSystemError(Error);
        return ErrWriteBufOpen;
    }
    FFile = Fd;
    FFileName = FileName;
    Begin();
    return 0;
}

void TWBuff::OpenSink(TWriteSink &Sink)
{
    if (FOpen)
        Close();
    FSink = &Sink;
    Begin();
}

void TWBuff::Begin()
{
    FOpen = true;
    FCount = 0;
    DropPending();
    FBitAcc = 0;
    FBitCount = 0;
    FFlushFailed = false;
    FGiven = 0;
}

int32_t TWBuff::Close()
{
    int32_t Result = 0;
    if (FCount > 0 || FSpanCount > 0)
        Result = Flush();
    if (FBackground) {
        const int32_t Waited = WaitForWrites();
        if (Result == 0)
            Result = Waited;
        FBackground.reset();
    }
    const int Closed = FFile >= 0 ? CloseFile(FFile) : 0;
    if (Closed != 0 && Result == 0 && FOpen) {
        // A deferred write error (for example on a network file system)
        // shows only here.
        SetLastSystemError(Closed);
        FFlushFailed = true;
        Result = ErrWriteBufFlush;
    }
    FFile = -1;
    FSink = nullptr;
    FFileName.clear();
    FOpen = false;
    return Result;
}

int32_t TWBuff::Flush()
{
    // After the first failure the file takes nothing more: bytes that could
    // not be kept in the buffer are gone, and what follows them must not
    // reach the file after a hole.
    if (FFlushFailed) {
        DropPending(); // spans are never written now: no pointer into the block is kept
        return ErrWriteBufFlush;
    }
    if (FSink)
        return FlushToSink();
    if (FFile < 0) {
        SetLastSystemError(EBADF);
        FFlushFailed = true;
        DropPending();
        return ErrWriteBufFlush;
    }
    if (FBackground)
        return FlushInBackground();
    if (FSpanCount > 0)
        return FlushSpans();
    const size_t Want = static_cast<size_t>(FCount);
    size_t Done = 0;
    const int Error = WriteSequential(FFile, FData.get(), Want, Done);
    if (Error != 0) {
        SetLastSystemError(Error);
        // Keep what the file did not take, in order, at the front.
        if (Done > 0) {
            for (size_t I = Done; I < Want; ++I)
                FData[I - Done] = FData[I];
            FCount = static_cast<int32_t>(Want - Done);
        }
        FFlushFailed = true;
        return ErrWriteBufFlush;
    }
    FCount = 0;
    return 0;
}

int32_t TWBuff::FlushToSink()
{
    PendOwnedBytes();
    const int32_t Result = FSpanCount > 0 ? FSink->Take(FSpans.get(), FSpanCount, FData.get(), FData.get() + FBufSize) : 0;
    DropPending();
    FCount = 0;
    if (Result != 0)
        FFlushFailed = true;
    return Result;
}

void TWBuff::DropPending()
{
    FSpanCount = 0;
    FOwnedFrom = 0;
    FSpanEnd = nullptr;
    FBlockEnd = nullptr;
}

void TWBuff::PendOwnedBytes()
{
    if (FCount > FOwnedFrom) {
        FSpans[FSpanCount].Data = FData.get() + FOwnedFrom;
        FSpans[FSpanCount].Size = static_cast<size_t>(FCount - FOwnedFrom);
        ++FSpanCount;
    }
}

int32_t TWBuff::FlushSpans()
{
    PendOwnedBytes();
    const int Failure = WriteGathered(FFile, FSpans.get(), FSpanCount);
    DropPending();
    FCount = 0;
    if (Failure == 0)
        return 0;
    // Nothing more reaches the file: what it took is an exact beginning,
    // the rest is dropped.
    SetLastSystemError(Failure);
    FFlushFailed = true;
    return ErrWriteBufFlush;
}

int32_t TWBuff::FlushInBackground()
{
    // The request before must be done: its buffer and span list become the
    // ones to fill next, and it may have failed.
    if (WaitForWrites() != 0) {
        DropPending();
        FCount = 0;
        return ErrWriteBufFlush;
    }
    PendOwnedBytes();
    if (FSpanCount > 0) {
        FBackground->Hand(FSpans.get(), FSpanCount);
        std::swap(FSpans, FSpareSpans);
        std::swap(FData, FSpareData);
    }
    DropPending();
    FCount = 0;
    return 0;
}

void TWBuff::SetBackground(bool On)
{
    if (!On) {
        WaitForWrites();
        FBackground.reset();
        return;
    }
    if (FBackground || FSink || FFile < 0 || !FSpans)
        return;
    if (!FSpareData)
        FSpareData = NewBlockBytes(static_cast<size_t>(FBufSize));
    if (!FSpareSpans)
        FSpareSpans.reset(new (std::nothrow) TWritePiece[MaxSpans + 1]);
    if (!FSpareData || !FSpareSpans)
        return; // without room for a second buffer the writer writes itself
    try {
        FBackground = std::make_unique<TBackground>(FFile);
    } catch (const std::system_error &) {
        FBackground.reset(); // no second thread: the same, written here
    }
}

int32_t TWBuff::WaitForWrites()
{
    if (!FBackground)
        return FFlushFailed ? ErrWriteBufFlush : 0;
    const int Failure = FBackground->Wait();
    if (Failure == 0)
        return 0;
    if (!FFlushFailed) {
        SetLastSystemError(Failure);
        FFlushFailed = true;
    }
    return ErrWriteBufFlush;
}

void TWBuff::AddBlockSpan(TBlockRef Block, const uint8_t *Bytes, size_t Count)
{
    if (Count == 0)
        return;
    if (!FSpans) {
        WriteBytes(Bytes, Count);
        return;
    }
    if (FBitCount > 0 && FlushBits() != 0)
        return;
    if (FFlushFailed)
        return; // the file takes nothing more
    if (Block.User != this) {
        // Spans of another reader's block are written before this one's,
        // and that reader may reuse its blocks once they are.
        if (FSpanCount > 0 && Flush() != 0)
            return;
        if (FBlockReader != nullptr && WaitForWrites() != 0)
            return;
        if (FBlockReader != nullptr)
            *FBlockReader = nullptr;
        if (TBlockUser *Other = Block.User) {
            Other->ReleaseBlock();
            Other->LeaveBlock();
        }
        Block.User = this;
        FBlockReader = &Block.User;
    }
    FGiven += static_cast<int64_t>(Count);
    if (Bytes == FSpanEnd) {
        FSpans[FSpanCount - 1].Size += Count;
        FSpanEnd += Count;
        return;
    }
    // A new span, after the buffer's bytes written since the last one.
    if (FSpanCount + 2 > MaxSpans && Flush() != 0)
        return;
    PendOwnedBytes();
    FOwnedFrom = FCount;
    FSpans[FSpanCount].Data = Bytes;
    FSpans[FSpanCount].Size = Count;
    ++FSpanCount;
    // A sink sees the bytes written one by one after a span as they are.
    FSpanEnd = FSink ? nullptr : Bytes + Count;
    FBlockEnd = Block.End;
}

void TWBuff::WriteBytes(const uint8_t *Bytes, size_t Count)
{
    if (Count == 0)
        return;
    if (FBitCount > 0 && FlushBits() != 0)
        return;
    FGiven += static_cast<int64_t>(Count);
    FSpanEnd = nullptr;
    while (Count > 0) {
        if (FCount >= FBufSize && Flush() != 0)
            return; // the file takes nothing more: drop the rest
        const size_t Room = static_cast<size_t>(FBufSize - FCount);
        const size_t N = Count < Room ? Count : Room;
        std::memcpy(FData.get() + FCount, Bytes, N);
        FCount += static_cast<int32_t>(N);
        Bytes += N;
        Count -= N;
        if (FCount >= FBufSize && Flush() != 0)
            return;
    }
}

int32_t TWBuff::FlushBits()
{
    if (FBitCount < 8)
        FBitAcc = static_cast<uint8_t>(FBitAcc << (8 - FBitCount));
    const uint8_t B = FBitAcc;
    FBitAcc = 0;
    FBitCount = 0;
    return PutByte(B);
}

void TWBuff::WriteBits(uint8_t Count, uint32_t Value)
{
    while (Count + FBitCount >= 8) {
        const uint8_t Remaining = static_cast<uint8_t>(Count + FBitCount - 8);
        FBitAcc = static_cast<uint8_t>((FBitAcc << (8 - FBitCount)) | (Value >> Remaining));
        FBitCount = 8;
        FlushBits();
        Value = Remaining ? (Value & ((1u << Remaining) - 1u)) : 0u;
        Count = Remaining;
    }
    if (Count > 0) {
        FBitAcc = static_cast<uint8_t>((FBitAcc << Count) | Value);
        FBitCount = static_cast<uint8_t>(FBitCount + Count);
    }
}
