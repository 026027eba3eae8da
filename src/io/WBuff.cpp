#include "io/WBuff.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "io/RBuff.h"
#include "io/SysError.h"

namespace {

// Writes the Count pieces at Next, which it uses up: 0, or the error of
// the request that failed (ENOSPC when the file took nothing). What the file
// took is then an exact beginning of them.
int WritePieces(int File, iovec *Next, int Count)
{
    while (Count > 0) {
        const ssize_t N = ::writev(File, Next, Count);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return N == 0 ? ENOSPC : errno;
        // Skip what the file took, which may end inside a piece.
        size_t Took = static_cast<size_t>(N);
        while (Count > 0 && Took >= Next->iov_len) {
            Took -= Next->iov_len;
            ++Next;
            --Count;
        }
        if (Count > 0) {
            Next->iov_base = static_cast<uint8_t *>(Next->iov_base) + Took;
            Next->iov_len -= Took;
        }
    }
    return 0;
}

} // namespace

// The second thread of the background mode, with one request at a time.
struct TWBuff::TBackground {
    std::mutex Lock;
    std::condition_variable Changed;
    int File = -1;
    iovec *Pieces = nullptr;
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
            iovec *const Next = Pieces;
            const int N = Count;
            L.unlock();
            const int Failure = WritePieces(File, Next, N);
            L.lock();
            if (Error == 0)
                Error = Failure;
            Busy = false;
            Changed.notify_all();
        }
    }

    void Hand(iovec *Next, int N)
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
    FSpans.reset(new (std::nothrow) iovec[MaxSpans + 1]);
}

TWBuff::~TWBuff()
{
    Close();
    if (FBlockReader != nullptr)
        FBlockReader->FBlockUser = nullptr;
}

int32_t TWBuff::Open(const std::string &FileName)
{
    if (FOpen)
        Close();
    const int Fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0) {
        CaptureSystemError();
        return ErrWriteBufOpen;
    }
    FFile = Fd;
    FFileName = FileName;
    FOpen = true;
    FCount = 0;
    DropPending();
    FBitAcc = 0;
    FBitCount = 0;
    FFlushFailed = false;
    return 0;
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
    if (FFile >= 0 && ::close(FFile) != 0 && Result == 0 && FOpen) {
        // A deferred write error (for example on a network file system)
        // shows only here.
        CaptureSystemError();
        FFlushFailed = true;
        Result = ErrWriteBufFlush;
    }
    FFile = -1;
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
    if (FCompare)
        return 0;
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
    size_t Done = 0;
    const size_t Want = static_cast<size_t>(FCount);
    while (Done < Want) {
        const ssize_t N = ::write(FFile, FData.get() + Done, Want - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            if (N == 0)
                SetLastSystemError(ENOSPC);
            else
                CaptureSystemError();
            // Keep what the file did not take, in order, at the front.
            if (Done > 0) {
                for (size_t I = Done; I < Want; ++I)
                    FData[I - Done] = FData[I];
                FCount = static_cast<int32_t>(Want - Done);
            }
            FFlushFailed = true;
            return ErrWriteBufFlush;
        }
        Done += static_cast<size_t>(N);
    }
    FCount = 0;
    return 0;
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
        FSpans[FSpanCount].iov_base = FData.get() + FOwnedFrom;
        FSpans[FSpanCount].iov_len = static_cast<size_t>(FCount - FOwnedFrom);
        ++FSpanCount;
    }
}

int32_t TWBuff::FlushSpans()
{
    PendOwnedBytes();
    const int Failure = WritePieces(FFile, FSpans.get(), FSpanCount);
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
    if (FBackground || FCompare || FFile < 0 || !FSpans)
        return;
    if (!FSpareData)
        FSpareData = NewBlockBytes(static_cast<size_t>(FBufSize));
    if (!FSpareSpans)
        FSpareSpans.reset(new (std::nothrow) iovec[MaxSpans + 1]);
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

void TWBuff::AddBlockSpan(TRBuff &Source, const uint8_t *Bytes, size_t Count)
{
    if (Count == 0)
        return;
    if (FCompare || !FSpans) {
        WriteBytes(Bytes, Count);
        return;
    }
    if (FBitCount > 0 && FlushBits() != 0)
        return;
    if (FFlushFailed)
        return; // the file takes nothing more
    if (Source.FBlockUser != this) {
        // Spans of another reader's block are written before this one's,
        // and that reader may reuse its blocks once they are.
        if (FSpanCount > 0 && Flush() != 0)
            return;
        if (FBlockReader != nullptr && WaitForWrites() != 0)
            return;
        if (FBlockReader != nullptr)
            FBlockReader->FBlockUser = nullptr;
        if (TWBuff *Other = Source.FBlockUser) {
            Other->ReleaseBlock();
            Other->WaitForWrites();
            Other->FBlockReader = nullptr;
        }
        Source.FBlockUser = this;
        FBlockReader = &Source;
    }
    if (Bytes == FSpanEnd) {
        FSpans[FSpanCount - 1].iov_len += Count;
        FSpanEnd += Count;
        return;
    }
    // A new span, after the buffer's bytes written since the last one.
    if (FSpanCount + 2 > MaxSpans && Flush() != 0)
        return;
    PendOwnedBytes();
    FOwnedFrom = FCount;
    FSpans[FSpanCount].iov_base = const_cast<uint8_t *>(Bytes);
    FSpans[FSpanCount].iov_len = Count;
    ++FSpanCount;
    FSpanEnd = Bytes + Count;
    FBlockEnd = Source.FData.get() + (Source.FBufEnd - Source.FBufStart + 1);
}

void TWBuff::WriteBytes(const uint8_t *Bytes, size_t Count)
{
    if (Count == 0)
        return;
    if (FBitCount > 0 && FlushBits() != 0)
        return;
    if (FCompare) {
        // A span of the source's own bytes at their own offsets.
        FPosition += static_cast<int64_t>(Count);
        const size_t Tail = Count < 3 ? Count : 3;
        for (size_t I = Count - Tail; I < Count; ++I)
            FLastBytes = (FLastBytes << 8) | Bytes[I];
        return;
    }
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
    if (FCompare) {
        const uint8_t B = FBitAcc;
        FBitAcc = 0;
        FBitCount = 0;
        return CompareByte(B);
    }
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

void TWBuff::StartCompare(const TRBuff &Source)
{
    FCompare = true;
    FOpen = true;
    FSource = &Source;
    FPosition = 0;
    FDelta = 0;
    FCount = 0;
    FBitAcc = 0;
    FBitCount = 0;
    FFlushFailed = false;
    FResult = TCompareResult{};
    FLastBytes = 0xFFFFFFFFu;
    FHeaderKind = -1;
    FExtIdNext = false;
    FHeaderCounted = false;
}

int32_t TWBuff::CompareByte(uint8_t B)
{
    if (FBitCount > 0) {
        const int32_t R = FlushBits();
        if (R != 0)
            return R;
    }
    if (FFlushFailed)
        return ErrWriteBufFlush;
    // The kind of the header this byte belongs to: set by its start code,
    // and for an extension by the identifier in the byte after it.
    if (FExtIdNext) {
        FHeaderKind = ExtensionKindBase + (B >> 4);
        FExtIdNext = false;
    }
    if ((FLastBytes & 0xFFFFFFu) == 0x000001u) {
        FHeaderKind = B;
        FHeaderCounted = false;
        FExtIdNext = B == 0xB5;
    }
    FLastBytes = (FLastBytes << 8) | B;

    const int64_t At = FPosition + FDelta;
    ++FPosition;
    const TRBuff &R = *FSource;
    uint8_t Old = 0;
    bool InSource = true;
    if (R.FBufStart >= 0 && At >= R.FBufStart && At <= R.FBufEnd) {
        Old = R.FData[At - R.FBufStart];
    } else if (At >= 0 && At < R.FFileSize) {
        // Rare: the reader has moved on to its next block (or a source of
        // a bounded size ends before At: the output is longer).
        if (!R.ByteAt(At, Old)) {
            if (R.FByteSource != nullptr && LastSystemError() == 0) {
                InSource = false;
            } else {
                FFlushFailed = true;
                return ErrWriteBufFlush;
            }
        }
    } else {
        InSource = false; // beyond the source: the output is longer
    }
    if (InSource && Old == B)
        return 0;

    ++FResult.ChangedBytes;
    if (!FHeaderCounted && FHeaderKind >= 0) {
        ++FResult.HeaderCounts[FHeaderKind];
        FHeaderCounted = true;
    }
    if (!InSource)
        return 0;
    std::vector<TChangedRange> &Ranges = FResult.Ranges;
    if (!Ranges.empty() && Ranges.back().Offset + static_cast<int64_t>(Ranges.back().New.size()) == At) {
        Ranges.back().Old.push_back(static_cast<char>(Old));
        Ranges.back().New.push_back(static_cast<char>(B));
    } else {
        Ranges.push_back(TChangedRange{At, std::string(1, static_cast<char>(Old)),
                                       std::string(1, static_cast<char>(B))});
    }
    return 0;
}
