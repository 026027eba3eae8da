// The block-buffered reader and writer: bytes and bit fields across byte and
// block boundaries, the end of the data, positioning, 64-bit positions, and
// every failure code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "io/RBuff.h"
#include "io/SysError.h"
#include "io/WBuff.h"
#include "support/BoundedSource.h"
#include "support/TempDir.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Pattern(size_t Size)
{
    TBytes B(Size);
    for (size_t I = 0; I < Size; ++I)
        B[I] = static_cast<uint8_t>(I * 37 + 11);
    return B;
}

int64_t SizeOnDisk(const std::string &Name)
{
    return static_cast<int64_t>(std::filesystem::file_size(Name));
}

// The bits of a byte string read as the reader defines it: a bit read takes
// the next bits most significant first, a byte read drops the unread bits of
// the current byte and takes the following whole byte.
struct TBitOracle {
    const TBytes &Data;
    uint64_t BitPos = 0;

    bool HasBits(uint64_t N) const { return BitPos + N <= Data.size() * 8u; }
    uint32_t Bits(unsigned N)
    {
        uint32_t R = 0;
        for (unsigned I = 0; I < N; ++I, ++BitPos)
            R = (R << 1) | ((Data[BitPos / 8] >> (7 - BitPos % 8)) & 1u);
        return R;
    }
    void Align() { BitPos = (BitPos + 7) / 8 * 8; }
    // Absolute position of the next whole byte, as the reader's FPos.
    int64_t NextByte() const { return static_cast<int64_t>((BitPos + 7) / 8); }
};

// -1 when Pos is past the end (the reader's end state), else Pos.
int64_t PosOrEnd(int64_t Pos, size_t Size) { return Pos < static_cast<int64_t>(Size) ? Pos : -1; }

} // namespace

// ---------------------------------------------------------------- reader

TEST(RBuff, ReadBitsSpansBytes)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("a"), {0x00, 0xAB, 0xCD, 0xEF});
    TRBuff R(3);
    ASSERT_EQ(R.Open(Dir.File("a")), 0);
    EXPECT_EQ(R.ReadByte(), 0x00);
    EXPECT_EQ(R.ReadBits(12), 0xABCu);
    EXPECT_EQ(R.ReadByte(), 0xEF);
    EXPECT_THROW(R.ReadByte(), EAbort);
}

// The named cases of bit reading, at block sizes that put every boundary
// between two blocks somewhere else.
TEST(RBuff, BitFieldsAndByteAlignment)
{
    TTempDir Dir;
    const TBytes Data = {0x00, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x78, 0x9A};
    WriteFileBytes(Dir.File("a"), Data);
    for (int32_t BufSize : {1, 2, 3, 4, 5, 100}) {
        SCOPED_TRACE("block size " + std::to_string(BufSize));
        TRBuff R(BufSize);
        ASSERT_EQ(R.Open(Dir.File("a")), 0);
        EXPECT_EQ(R.ReadByte(), 0x00);
        EXPECT_EQ(R.ReadBits(12), 0xABCu);      // AB CD -> ABC
        EXPECT_EQ(R.FPos, 3);
        EXPECT_EQ(R.ReadByte(), 0xEF);          // the low bits of CD are dropped
        EXPECT_EQ(R.ReadBits(0), 0u);           // consumes nothing
        EXPECT_EQ(R.FPos, 4);
        EXPECT_EQ(R.ReadBits(32), 0x12345678u); // exactly four bytes
        EXPECT_EQ(R.FPos, 8);
        EXPECT_EQ(R.ReadBits(4), 0x9u);         // loads the last byte: end state
        EXPECT_EQ(R.FPos, -1);
        EXPECT_EQ(R.ReadBits(0), 0u);
        EXPECT_EQ(R.ReadBits(4), 0xAu);         // still in the bit register
        EXPECT_THROW(R.ReadBits(1), EAbort);
        EXPECT_THROW(R.ReadByte(), EAbort);
    }
}

// A bit read that needs a byte in the end state consumes nothing: the bits
// still in the register remain readable.
TEST(RBuff, FailedBitReadConsumesNothing)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("a"), {0x11, 0xC5});
    TRBuff R(4);
    ASSERT_EQ(R.Open(Dir.File("a")), 0);
    EXPECT_EQ(R.ReadByte(), 0x11);
    EXPECT_EQ(R.ReadBits(4), 0xCu);
    EXPECT_THROW(R.ReadBits(8), EAbort);
    EXPECT_EQ(R.ReadBits(4), 0x5u);
    EXPECT_THROW(R.ReadBits(1), EAbort);
}

// Long mixed sequences of byte and bit reads (0..32 bits) against the bit
// oracle, at many block sizes, up to and past the end of the data.
TEST(RBuff, MixedReadsMatchOracleAtEveryBlockSize)
{
    TTempDir Dir;
    std::mt19937 Rng(7);
    TBytes Data(301);
    for (auto &B : Data)
        B = static_cast<uint8_t>(Rng());
    WriteFileBytes(Dir.File("a"), Data);

    for (int32_t BufSize : {1, 2, 3, 4, 5, 7, 8, 13, 64, 300, 301, 302, 4096}) {
        SCOPED_TRACE("block size " + std::to_string(BufSize));
        TRBuff R(BufSize);
        ASSERT_EQ(R.Open(Dir.File("a")), 0);
        TBitOracle O{Data};
        std::mt19937 Ops(static_cast<unsigned>(BufSize));
        bool First = true;
        for (int Step = 0;; ++Step) {
            const bool Byte = First || Ops() % 5 == 0; // callers read a byte before bits
            First = false;
            if (Byte) {
                O.Align();
                if (!O.HasBits(8)) {
                    EXPECT_THROW(R.ReadByte(), EAbort) << "step " << Step;
                    break;
                }
                ASSERT_EQ(R.ReadByte(), O.Bits(8)) << "step " << Step;
            } else {
                const auto N = static_cast<uint8_t>(Ops() % 33);
                if (!O.HasBits(N)) {
                    EXPECT_THROW(R.ReadBits(N), EAbort) << "step " << Step;
                    // Nothing was consumed: the remaining bits are still
                    // there, then the remaining bytes.
                    ASSERT_EQ(R.FPos, PosOrEnd(O.NextByte(), Data.size())) << "step " << Step;
                    const auto Rest = static_cast<uint8_t>(Data.size() * 8u - O.BitPos);
                    if (Rest > 0 && Rest <= 32) {
                        ASSERT_EQ(R.ReadBits(Rest), O.Bits(Rest)) << "step " << Step;
                    }
                    break;
                }
                ASSERT_EQ(R.ReadBits(N), O.Bits(N)) << "step " << Step << " bits " << int(N);
            }
            ASSERT_EQ(R.FPos, PosOrEnd(O.NextByte(), Data.size())) << "step " << Step;
            if (R.FPos >= 0) {
                ASSERT_LE(R.FBufStart, R.FPos);
                ASSERT_LE(R.FPos, R.FBufEnd);
                ASSERT_EQ(R.FBufEnd - R.FBufStart + 1, R.FBytesRead);
                ASSERT_EQ(R.FData[R.FPos - R.FBufStart], Data[R.FPos]);
            } else {
                ASSERT_EQ(R.FBufStart, -1);
                ASSERT_EQ(R.FBufEnd, -1);
            }
        }
        EXPECT_THROW(R.ReadByte(), EAbort);
        EXPECT_EQ(R.FPos, -1);
    }
}

// A source whose size is a bound ends where it delivers fewer bytes: every
// byte is read once, the end is the source's own (not a failure) and the
// size is exact from then on, at every block size and whether the bound is
// exact or larger; a source that fails is a failure.
TEST(RBuff, ASourceOfABoundedSizeEndsWhereItsBytesEnd)
{
    std::mt19937 Rng(11);
    for (size_t Size : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{128}, size_t{1000}})
        for (int64_t Extra : {int64_t{0}, int64_t{1}, int64_t{64}, int64_t{5000}})
            for (int32_t BufSize : {1, 7, 64}) {
                SCOPED_TRACE(std::to_string(Size) + " bytes, bound " + std::to_string(Size + Extra) + ", block " +
                             std::to_string(BufSize));
                TBytes Data(Size);
                for (auto &B : Data)
                    B = static_cast<uint8_t>(Rng());
                TBoundedSource Source(Data, static_cast<int64_t>(Size) + Extra);
                TRBuff R(BufSize);
                ASSERT_EQ(R.Open(Source, "bounded"), 0);
                TBytes Read;
                try {
                    for (;;)
                        Read.push_back(R.ReadByte());
                } catch (const EAbort &) {
                }
                EXPECT_EQ(Read, Data);
                EXPECT_FALSE(R.FReadFailed);
                EXPECT_EQ(R.FFileSize, static_cast<int64_t>(Size));
                R.Seek(static_cast<int64_t>(Size) - 1);
                EXPECT_EQ(R.ReadByte(), Data.back());
            }
    TBoundedSource Failing(Pattern(500), 600);
    Failing.FFailAt = 300;
    TRBuff R(64);
    ASSERT_EQ(R.Open(Failing, "failing"), 0);
    try {
        for (;;)
            R.ReadByte();
    } catch (const EAbort &) {
    }
    EXPECT_TRUE(R.FReadFailed);
}

// Files of whole blocks and one byte more: FPos runs without a gap, the
// last block is exactly as long as what is left, and after the last byte of
// a file of whole blocks no further (empty) block read happens.
TEST(RBuff, FilesOfWholeBlocksAndOneByteMore)
{
    struct TCase {
        int32_t BufSize;
        size_t Size;
        int32_t LastBlock; // FBytesRead at the end
    };
    const TCase Cases[] = {
        {1, 1, 1}, {1, 2, 1}, {3, 3, 3}, {3, 4, 1}, {4, 8, 4}, {4, 9, 1}, {100, 100, 100}, {100, 101, 1},
    };
    TTempDir Dir;
    for (const TCase &C : Cases) {
        SCOPED_TRACE("block " + std::to_string(C.BufSize) + ", file " + std::to_string(C.Size));
        const TBytes Data = Pattern(C.Size);
        WriteFileBytes(Dir.File("a"), Data);
        TRBuff R(C.BufSize);
        ASSERT_EQ(R.Open(Dir.File("a")), 0);
        EXPECT_EQ(R.FFileSize, static_cast<int64_t>(C.Size));
        for (size_t I = 0; I < C.Size; ++I) {
            ASSERT_EQ(R.FPos, static_cast<int64_t>(I));
            ASSERT_EQ(R.FBufStart, static_cast<int64_t>(I / C.BufSize * C.BufSize));
            ASSERT_EQ(R.ReadByte(), Data[I]);
        }
        EXPECT_EQ(R.FPos, -1);
        EXPECT_EQ(R.FBytesRead, C.LastBlock);
        EXPECT_THROW(R.ReadByte(), EAbort);
    }
}

// The size is taken once at Open: bytes appended later are not read.
TEST(RBuff, SizeIsTakenAtOpen)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("a"), Pattern(4));
    TRBuff R(4);
    ASSERT_EQ(R.Open(Dir.File("a")), 0);
    WriteFileBytes(Dir.File("a"), Pattern(10));
    for (int I = 0; I < 4; ++I)
        R.ReadByte();
    EXPECT_EQ(R.FPos, -1);
    EXPECT_EQ(R.FBytesRead, 4);
    EXPECT_THROW(R.ReadByte(), EAbort);
}

// Peeking: the next bytes, across the block's end, up to the end of the
// source as it was at Open, without consuming them.
TEST(RBuff, PeekDeliversTheNextBytesWithoutConsumingThem)
{
    TTempDir Dir;
    const TBytes Data = Pattern(23);
    for (const int32_t BufSize : {1, 4, 7, 100}) {
        SCOPED_TRACE(BufSize);
        WriteFileBytes(Dir.File("a"), Data);
        TRBuff R(BufSize);
        ASSERT_EQ(R.Open(Dir.File("a")), 0);
        WriteFileBytes(Dir.File("a"), Pattern(40)); // grown after Open: not peeked
        for (size_t Next = 0; Next <= Data.size(); ++Next) {
            uint8_t Out[30] = {};
            const int32_t Got = R.Peek(Out, 10);
            const size_t Want = std::min<size_t>(10, Data.size() - Next);
            ASSERT_EQ(Got, static_cast<int32_t>(Want)) << "at " << Next;
            EXPECT_EQ(TBytes(Out, Out + Got), TBytes(Data.begin() + static_cast<long>(Next),
                                                     Data.begin() + static_cast<long>(Next + Want)));
            if (Next < Data.size()) {
                EXPECT_EQ(R.ReadByte(), Data[Next]);
            }
        }
        EXPECT_EQ(R.FPos, -1);
    }
}

TEST(RBuff, Seek)
{
    struct TCase {
        const char *Name;
        int32_t BufSize;
        int Reads;        // bytes read before the Seek (past the end: end state)
        int64_t Position;
        int64_t FirstByte; // the byte delivered next, -1: end state
    };
    const TCase Cases[] = {
        {"back to 0 from the end state re-reads", 4, 99, 0, 0},
        {"inside the loaded block", 100, 10, 3, 3},
        {"forward inside the loaded block", 100, 1, 19, 19},
        {"outside the block", 4, 1, 13, 13},
        {"backwards outside the block", 4, 15, 2, 2},
        {"the last byte", 3, 0, 19, 19},
        {"the last byte from the end state", 3, 99, 19, 19},
        {"the file size: end state", 4, 0, 20, -1},
        {"beyond the file: end state", 100, 0, 1000, -1},
        {"negative: end state", 4, 2, -1, -1},
    };
    TTempDir Dir;
    const TBytes Data = Pattern(20);
    WriteFileBytes(Dir.File("a"), Data);
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TRBuff R(C.BufSize);
        ASSERT_EQ(R.Open(Dir.File("a")), 0);
        for (int I = 0; I < C.Reads && R.FPos >= 0; ++I)
            R.ReadByte();
        R.Seek(C.Position);
        const int64_t First = C.FirstByte;
        EXPECT_EQ(R.FPos, First);
        if (First < 0) {
            EXPECT_EQ(R.FBufStart, -1);
            EXPECT_THROW(R.ReadByte(), EAbort);
            continue;
        }
        // From there on the rest of the file, sequentially.
        for (int64_t P = First; P < static_cast<int64_t>(Data.size()); ++P) {
            ASSERT_EQ(R.FPos, P);
            ASSERT_EQ(R.ReadByte(), Data[P]);
        }
        EXPECT_THROW(R.ReadByte(), EAbort);
    }
}

// A Seek inside the loaded block needs no file access.
TEST(RBuff, SeekInsideBlockDoesNotReadAgain)
{
    TTempDir Dir;
    const TBytes Data = Pattern(50);
    WriteFileBytes(Dir.File("a"), Data);
    TRBuff R(100);
    ASSERT_EQ(R.Open(Dir.File("a")), 0);
    for (int I = 0; I < 30; ++I)
        R.ReadByte();
    // Replace the file's contents: only a file access would notice.
    WriteFileBytes(Dir.File("a"), TBytes(50, 0xEE));
    R.Seek(0);
    EXPECT_EQ(R.ReadByte(), Data[0]);
    R.Seek(49);
    EXPECT_EQ(R.ReadByte(), Data[49]);
    EXPECT_EQ(R.FPos, -1);
}

TEST(RBuff, OpenResults)
{
    struct TCase {
        const char *Name;
        int Kind; // 0 missing, 1 directory, 2 empty, 3 one byte
        int32_t Result;
        bool StaysOpen;
        int Errno; // captured system error, 0: not looked at
    };
    const TCase Cases[] = {
        {"missing file", 0, ErrReadBufOpen, false, ENOENT},
        {"a directory", 1, ErrReadBufOpen, false, EISDIR},
        {"empty file", 2, ErrReadBufRepos, true, 0},
        {"one byte", 3, 0, true, 0},
    };
    TTempDir Dir;
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Name = Dir.File("missing");
        if (C.Kind == 1)
            Name = Dir.Path();
        if (C.Kind == 2)
            WriteFileBytes(Name = Dir.File("empty"), {});
        if (C.Kind == 3)
            WriteFileBytes(Name = Dir.File("one"), {0x42});
        SetLastSystemError(0);
        TRBuff R(4);
        EXPECT_EQ(R.Open(Name), C.Result);
        EXPECT_EQ(R.FOpen, C.StaysOpen);
        EXPECT_EQ(R.FFileName, C.StaysOpen ? Name : std::string());
        if (C.Errno != 0) {
            EXPECT_EQ(LastSystemError(), C.Errno);
        }
        if (C.Result == 0) {
            EXPECT_EQ(R.FPos, 0);
            EXPECT_EQ(R.ReadByte(), 0x42);
        } else {
            EXPECT_EQ(R.FPos, -1);
        }
        EXPECT_THROW(R.ReadByte(), EAbort);
    }
}

// Open on an open reader closes the old file first; a failed Open leaves
// the reader closed.
TEST(RBuff, OpenAgain)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("a"), {1, 2, 3});
    WriteFileBytes(Dir.File("b"), {7, 8});
    TRBuff R(2);
    ASSERT_EQ(R.Open(Dir.File("a")), 0);
    EXPECT_EQ(R.ReadByte(), 1);
    ASSERT_EQ(R.Open(Dir.File("b")), 0);
    EXPECT_EQ(R.FFileName, Dir.File("b"));
    EXPECT_EQ(R.FFileSize, 2);
    EXPECT_EQ(R.ReadByte(), 7);
    EXPECT_EQ(R.ReadByte(), 8);
    EXPECT_THROW(R.ReadByte(), EAbort);
    EXPECT_EQ(R.Open(Dir.File("none")), ErrReadBufOpen);
    EXPECT_FALSE(R.FOpen);
    R.Close();
    EXPECT_FALSE(R.FOpen);
}

TEST(Buffers, BufferNotObtained)
{
    for (int32_t Size : {0, -1, -100}) {
        EXPECT_EQ(TRBuff(Size).FError, ErrReadBufInit) << Size;
        EXPECT_EQ(TWBuff(Size).FError, ErrWriteBufInit) << Size;
    }
    EXPECT_EQ(TRBuff(1).FError, 0);
    EXPECT_EQ(TWBuff(1).FError, 0);
}

// ---------------------------------------------------------------- 64-bit

namespace {

constexpr int64_t G4 = int64_t{1} << 32;

// A sparse file of more than 4 GiB with marker bytes; false when the file
// system cannot hold it.
bool MakeSparse(const std::string &Name, int64_t Size, const std::vector<std::pair<int64_t, uint8_t>> &Marks)
{
    const int Fd = ::open(Name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (Fd < 0)
        return false;
    bool Ok = ::ftruncate(Fd, Size) == 0;
    for (const auto &[Pos, B] : Marks)
        Ok = Ok && ::pwrite(Fd, &B, 1, Pos) == 1;
    ::close(Fd);
    return Ok;
}

} // namespace

TEST(LargeFile, ReaderPositionsBeyond4GiB)
{
    TTempDir Dir;
    const std::string Name = Dir.File("big");
    const int64_t Size = G4 + 16;
    const std::vector<std::pair<int64_t, uint8_t>> Marks = {
        {(int64_t{1} << 31) - 1, 0x31}, {int64_t{1} << 31, 0x32}, {G4 - 2, 0xA1}, {G4 - 1, 0xA2},
        {G4, 0xB1}, {G4 + 1, 0xB2}, {G4 + 7, 0xB7}, {Size - 1, 0xEE},
    };
    if (!MakeSparse(Name, Size, Marks))
        GTEST_SKIP() << "no sparse file of more than 4 GiB here";
    auto Expected = [&](int64_t Pos) -> uint8_t {
        for (const auto &[P, B] : Marks)
            if (P == Pos)
                return B;
        return 0;
    };

    TRBuff R(4);
    ASSERT_EQ(R.Open(Name), 0);
    EXPECT_EQ(R.FFileSize, Size);

    // Through the 2^31 and 2^32 boundaries, block by block, to the end.
    for (int64_t Start : {(int64_t{1} << 31) - 3, G4 - 3}) {
        R.Seek(Start);
        for (int64_t P = Start; P < Start + 12; ++P) {
            ASSERT_EQ(R.FPos, P);
            ASSERT_EQ(R.ReadByte(), Expected(P)) << P;
        }
    }
    R.Seek(G4 - 3);
    for (int64_t P = G4 - 3; P < Size; ++P) {
        ASSERT_EQ(R.FPos, P);
        ASSERT_EQ(R.ReadByte(), Expected(P)) << P;
    }
    EXPECT_EQ(R.FPos, -1);
    EXPECT_THROW(R.ReadByte(), EAbort);

    // Directly past 2^32, and a bit field across the boundary.
    R.Seek(G4 + 1);
    EXPECT_EQ(R.FPos, G4 + 1);
    EXPECT_EQ(R.FBufStart, G4 + 1);
    EXPECT_EQ(R.ReadByte(), 0xB2);
    R.Seek(G4 - 2);
    EXPECT_EQ(R.ReadByte(), 0xA1);
    EXPECT_EQ(R.ReadBits(12), 0xA2Bu);
    EXPECT_EQ(R.FPos, G4 + 1);
    R.Seek(Size);
    EXPECT_EQ(R.FPos, -1);
}

TEST(LargeFile, WriterContinuesBeyond4GiB)
{
    TTempDir Dir;
    const std::string Name = Dir.File("big");
    TWBuff W(3);
    ASSERT_EQ(W.Open(Name), 0);
    // Put the writer's file position past 2^32 without writing 4 GiB.
    if (::lseek(W.FFile, G4 - 2, SEEK_SET) != G4 - 2)
        GTEST_SKIP() << "no file position beyond 4 GiB here";
    const TBytes Data = Pattern(11);
    for (uint8_t B : Data)
        ASSERT_EQ(W.WriteByte(B), 0);
    W.WriteBits(12, 0xABC);
    ASSERT_EQ(W.WriteByte(0x5A), 0);
    ASSERT_EQ(W.Close(), 0);
    EXPECT_EQ(SizeOnDisk(Name), G4 - 2 + 14);

    TRBuff R(5);
    ASSERT_EQ(R.Open(Name), 0);
    R.Seek(G4 - 2);
    for (size_t I = 0; I < Data.size(); ++I)
        ASSERT_EQ(R.ReadByte(), Data[I]);
    EXPECT_EQ(R.ReadByte(), 0xAB);
    EXPECT_EQ(R.ReadByte(), 0xC0);
    EXPECT_EQ(R.ReadByte(), 0x5A);
    EXPECT_THROW(R.ReadByte(), EAbort);
}

// ---------------------------------------------------------------- writer

namespace {

struct TWriteOp {
    uint8_t Count; // 0: WriteByte(Value), else WriteBits(Count, Value)
    uint32_t Value;
};

TBytes WriteScript(const std::string &Name, int32_t BufSize, const std::vector<TWriteOp> &Ops)
{
    std::filesystem::remove(Name); // emptying a written file costs a disk flush
    TWBuff W(BufSize);
    EXPECT_EQ(W.Open(Name), 0);
    for (const TWriteOp &Op : Ops) {
        if (Op.Count == 0)
            EXPECT_EQ(W.WriteByte(static_cast<uint8_t>(Op.Value)), 0);
        else
            W.WriteBits(Op.Count, Op.Value);
        EXPECT_LE(W.FCount, W.FBufSize);
    }
    EXPECT_EQ(W.Close(), 0);
    EXPECT_FALSE(W.FFlushFailed);
    return ReadFileBytes(Name);
}

} // namespace

TEST(WBuff, BitFieldsAndBytes)
{
    struct TCase {
        const char *Name;
        std::vector<TWriteOp> Ops;
        TBytes Expected;
    };
    const TCase Cases[] = {
        {"half byte completed by a byte", {{4, 0xB}, {0, 0x12}}, {0xB0, 0x12}},
        {"two 12-bit fields", {{12, 0x2D0}, {12, 0x1E0}}, {0x2D, 0x01, 0xE0}},
        {"one bit completed by a byte", {{1, 1}, {0, 0xAA}}, {0x80, 0xAA}},
        {"seven bits completed by a byte", {{7, 0x7F}, {0, 0x00}}, {0xFE, 0x00}},
        {"fields completing a byte exactly", {{3, 5}, {5, 0x1F}, {1, 0}, {7, 0x55}}, {0xBF, 0x55}},
        {"32 bits", {{32, 0xDEADBEEF}}, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"32 bits off the byte boundary", {{3, 5}, {32, 0xFFFFFFFF}, {5, 0}}, {0xBF, 0xFF, 0xFF, 0xFF, 0xE0}},
        {"32 bits after seven", {{7, 0}, {32, 0x80000001}, {1, 1}}, {0x01, 0x00, 0x00, 0x00, 0x03}},
        {"byte, bits, byte", {{0, 0x47}, {2, 3}, {0, 0x48}}, {0x47, 0xC0, 0x48}},
        {"only bits pending at Close", {{3, 5}}, {}},
        {"a byte, then bits pending at Close", {{0, 0x01}, {3, 5}}, {0x01}},
        {"whole bytes, then bits pending", {{12, 0xABC}}, {0xAB}},
        {"nothing", {}, {}},
    };
    TTempDir Dir;
    for (const TCase &C : Cases)
        for (int32_t BufSize : {1, 2, 3, 100}) {
            SCOPED_TRACE(std::string(C.Name) + ", buffer " + std::to_string(BufSize));
            EXPECT_EQ(WriteScript(Dir.File("o"), BufSize, C.Ops), C.Expected);
        }
}

TEST(WBuff, EightBitsAreAByte)
{
    TTempDir Dir;
    std::vector<TWriteOp> AsBits, AsBytes;
    for (uint32_t V = 0; V < 256; ++V) {
        AsBits.push_back({8, V});
        AsBytes.push_back({0, V});
    }
    const TBytes Bytes = WriteScript(Dir.File("a"), 7, AsBytes);
    EXPECT_EQ(Bytes.size(), 256u);
    EXPECT_EQ(WriteScript(Dir.File("b"), 7, AsBits), Bytes);
}

// What the writer writes in fields of any width, the reader reads back in
// the same widths, at every pairing of small block sizes.
TEST(WBuff, RoundTripThroughReader)
{
    TTempDir Dir;
    std::mt19937 Rng(42);
    std::vector<TWriteOp> Ops{{0, 0x47}};
    for (int I = 0; I < 400; ++I) {
        if (Rng() % 4 == 0) {
            Ops.push_back({0, static_cast<uint32_t>(Rng() & 0xFF)});
        } else {
            const auto N = static_cast<uint8_t>(1 + Rng() % 32);
            Ops.push_back({N, N == 32 ? static_cast<uint32_t>(Rng()) : static_cast<uint32_t>(Rng()) & ((1u << N) - 1u)});
        }
    }
    Ops.push_back({0, 0xB7}); // completes the last bits
    for (int32_t WSize : {1, 2, 3, 5, 64})
        for (int32_t RSize : {1, 3, 4, 64}) {
            SCOPED_TRACE("writer " + std::to_string(WSize) + ", reader " + std::to_string(RSize));
            WriteScript(Dir.File("rt"), WSize, Ops);
            TRBuff R(RSize);
            ASSERT_EQ(R.Open(Dir.File("rt")), 0);
            for (size_t I = 0; I < Ops.size(); ++I) {
                if (Ops[I].Count == 0)
                    ASSERT_EQ(R.ReadByte(), Ops[I].Value) << I;
                else
                    ASSERT_EQ(R.ReadBits(Ops[I].Count), Ops[I].Value) << I;
            }
            EXPECT_THROW(R.ReadByte(), EAbort);
        }
}

// A run of bytes is stored as that many single byte writes would store it:
// after pending bits, across any number of buffer fills.
TEST(WBuff, WriteBytesAsSingleBytes)
{
    TTempDir Dir;
    const TBytes Run = Pattern(23);
    for (int32_t BufSize : {1, 2, 3, 7, 23, 24, 100}) {
        SCOPED_TRACE("buffer " + std::to_string(BufSize));
        const std::string Name = Dir.File("o" + std::to_string(BufSize));
        TWBuff W(BufSize);
        ASSERT_EQ(W.Open(Name), 0);
        W.WriteBytes(Run.data(), 0);
        W.WriteBits(3, 5);
        W.WriteBytes(Run.data(), 5);
        W.WriteBytes(Run.data() + 5, Run.size() - 5);
        W.WriteBits(4, 0xC);
        W.WriteBytes(Run.data(), 1);
        EXPECT_LE(W.FCount, W.FBufSize);
        ASSERT_EQ(W.Close(), 0);
        TBytes Expected{0xA0};
        Expected.insert(Expected.end(), Run.begin(), Run.end());
        Expected.insert(Expected.end(), {0xC0, Run[0]});
        EXPECT_EQ(ReadFileBytes(Name), Expected);
    }
}

// A full buffer is written by the byte that fills it, in one go; Close then
// writes nothing more.
TEST(WBuff, FullBufferIsFlushedByTheLastByte)
{
    struct TCase {
        int32_t BufSize;
        int Bytes;
    };
    TTempDir Dir;
    for (const TCase C : {TCase{8, 8}, TCase{8, 9}, TCase{8, 16}, TCase{1, 3}}) {
        SCOPED_TRACE(std::to_string(C.Bytes) + " bytes into " + std::to_string(C.BufSize));
        const std::string Name = Dir.File("o");
        TWBuff W(C.BufSize);
        ASSERT_EQ(W.Open(Name), 0);
        for (int I = 0; I < C.Bytes; ++I) {
            ASSERT_EQ(W.WriteByte(static_cast<uint8_t>(I)), 0);
            const int Written = (I + 1) / C.BufSize * C.BufSize;
            ASSERT_EQ(SizeOnDisk(Name), Written) << "after byte " << I;
            ASSERT_EQ(W.FCount, I + 1 - Written);
        }
        EXPECT_EQ(W.Close(), 0);
        TBytes Expected;
        for (int I = 0; I < C.Bytes; ++I)
            Expected.push_back(static_cast<uint8_t>(I));
        EXPECT_EQ(ReadFileBytes(Name), Expected);
        EXPECT_FALSE(W.FOpen);
        EXPECT_TRUE(W.FFileName.empty());
    }
}

// Bits that complete the buffer's last byte flush it at once, too.
TEST(WBuff, BitsFillingTheBufferFlushIt)
{
    TTempDir Dir;
    TWBuff W(2);
    ASSERT_EQ(W.Open(Dir.File("o")), 0);
    W.WriteBits(12, 0xABC);
    EXPECT_EQ(W.FCount, 1);
    W.WriteBits(4, 0xD);
    EXPECT_EQ(W.FCount, 0);
    EXPECT_EQ(ReadFileBytes(Dir.File("o")), (TBytes{0xAB, 0xCD}));
    EXPECT_EQ(W.Close(), 0);
}

TEST(WBuff, OpenEmptiesAnExistingFile)
{
    TTempDir Dir;
    const std::string Name = Dir.File("o");
    WriteFileBytes(Name, Pattern(100));
    TWBuff W(16);
    ASSERT_EQ(W.Open(Name), 0);
    EXPECT_EQ(SizeOnDisk(Name), 0);
    ASSERT_EQ(W.WriteByte(0x33), 0);
    ASSERT_EQ(W.Close(), 0);
    EXPECT_EQ(ReadFileBytes(Name), TBytes{0x33});
}

// Open on an open writer closes (and writes out) the old file first; the
// bit accumulator starts empty in the new file.
TEST(WBuff, OpenAgain)
{
    TTempDir Dir;
    TWBuff W(16);
    ASSERT_EQ(W.Open(Dir.File("a")), 0);
    ASSERT_EQ(W.WriteByte(0x01), 0);
    W.WriteBits(3, 7);
    ASSERT_EQ(W.Open(Dir.File("b")), 0);
    EXPECT_EQ(W.FFileName, Dir.File("b"));
    ASSERT_EQ(W.WriteByte(0x02), 0);
    ASSERT_EQ(W.Close(), 0);
    EXPECT_EQ(ReadFileBytes(Dir.File("a")), TBytes{0x01});
    EXPECT_EQ(ReadFileBytes(Dir.File("b")), TBytes{0x02});
}

TEST(WBuff, OpenFailures)
{
    struct TCase {
        const char *Name;
        std::string Path;
        int Errno;
    };
    TTempDir Dir;
    const TCase Cases[] = {
        {"missing folder", Dir.File("none/o.m2v"), ENOENT},
        {"a directory", Dir.Path(), EISDIR},
        {"below a file", Dir.File("plain/o.m2v"), ENOTDIR},
    };
    WriteFileBytes(Dir.File("plain"), {1});
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        SetLastSystemError(0);
        TWBuff W(8);
        EXPECT_EQ(W.Open(C.Path), ErrWriteBufOpen);
        EXPECT_EQ(LastSystemError(), C.Errno);
        EXPECT_FALSE(W.FOpen);
        EXPECT_TRUE(W.FFileName.empty());
    }
}

// A device that takes nothing: the byte that fills the buffer reports -132,
// and so does every later write; the buffer is never overrun and nothing
// already buffered is lost or repeated.
TEST(WBuff, FailedFlushKeepsTheBufferLimit)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    TWBuff W(4);
    ASSERT_EQ(W.Open("/dev/full"), 0);
    SetLastSystemError(0);
    for (int I = 0; I < 3; ++I)
        ASSERT_EQ(W.WriteByte(static_cast<uint8_t>(I)), 0);
    EXPECT_FALSE(W.FFlushFailed);
    EXPECT_EQ(W.WriteByte(3), ErrWriteBufFlush);
    EXPECT_TRUE(W.FFlushFailed);
    EXPECT_EQ(LastSystemError(), ENOSPC);
    EXPECT_EQ(W.FCount, 4);
    for (int I = 0; I < 10; ++I) {
        EXPECT_EQ(W.WriteByte(0xEE), ErrWriteBufFlush);
        EXPECT_EQ(W.FCount, 4);
    }
    W.WriteBits(3, 5);
    EXPECT_EQ(W.WriteByte(0xEE), ErrWriteBufFlush); // the bits cannot be stored either
    W.WriteBits(16, 0xFFFF);
    W.WriteBits(32, 0x12345678);
    EXPECT_EQ(W.FCount, 4);
    const TBytes Run = Pattern(10);
    W.WriteBytes(Run.data(), Run.size());
    EXPECT_EQ(W.FCount, 4);
    EXPECT_LE(W.FBitCount, 7);
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(W.FData[I], I) << "buffered byte " << I;
    EXPECT_EQ(W.Flush(), ErrWriteBufFlush);
    EXPECT_EQ(W.Close(), ErrWriteBufFlush);
    EXPECT_FALSE(W.FOpen);
}

// A file that takes only part of the buffer: what it took is an exact
// beginning, and nothing more reaches it, even when it would take more later
// (a byte dropped in between would otherwise leave a hole).
TEST(WBuff, PartialWriteEndsTheFile)
{
    TTempDir Dir;
    const std::string Name = Dir.File("o");
    // The file size limit applies to the whole process: run in a child.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit Old{};
            ::getrlimit(RLIMIT_FSIZE, &Old);
            rlimit Small = Old;
            Small.rlim_cur = 5;
            ::setrlimit(RLIMIT_FSIZE, &Small);
            TWBuff W(8);
            int Bad = 0;
            Bad |= W.Open(Name) != 0;
            for (int I = 0; I < 7; ++I)
                Bad |= W.WriteByte(static_cast<uint8_t>(I)) != 0;
            Bad |= W.WriteByte(7) != ErrWriteBufFlush;
            Bad |= W.FCount != 3;
            Bad |= W.FData[0] != 5 || W.FData[1] != 6 || W.FData[2] != 7;
            ::setrlimit(RLIMIT_FSIZE, &Old);
            for (int I = 8; I < 20; ++I) // fills the buffer: a flush is due
                Bad |= W.WriteByte(static_cast<uint8_t>(I)) != (I < 12 ? 0 : ErrWriteBufFlush);
            Bad |= W.Flush() != ErrWriteBufFlush;
            Bad |= W.Close() != ErrWriteBufFlush;
            std::exit(Bad);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFileBytes(Name), (TBytes{0, 1, 2, 3, 4}));
}

// ------------------------------------------------- spans of the read block

namespace {

// A writer fed like the pass feeds it: spans of the reader's current block
// (the reader then moves past them), the block's next bytes one by one, other
// bytes, bit fields and copied runs, in a random mix. Returns what the file
// must hold; Reader ends at the end of Source.
TBytes FeedMixed(TRBuff &R, TWBuff &W, std::mt19937 &Rng)
{
    TBytes Expected;
    while (R.FPos >= 0) {
        const int64_t InBlock = R.FBufEnd - R.FPos + 1;
        switch (Rng() % 6) {
        case 0:
        case 1: {
            const int64_t N = static_cast<int64_t>(Rng() % static_cast<uint32_t>(InBlock + 1));
            const uint8_t *At = R.FData.get() + (R.FPos - R.FBufStart);
            W.WriteBlockSpan(R.CurrentBlock(), At, static_cast<size_t>(N));
            Expected.insert(Expected.end(), At, At + N);
            R.Seek(R.FPos + N);
            break;
        }
        case 2: { // the block's next byte: the span grows
            const uint8_t B = R.ReadByte();
            W.WriteByte(B);
            Expected.push_back(B);
            break;
        }
        case 3: {
            const auto B = static_cast<uint8_t>(Rng());
            W.WriteByte(B);
            Expected.push_back(B);
            break;
        }
        case 4: {
            const uint32_t Hi = Rng() & 7u, Lo = Rng() & 31u;
            W.WriteBits(3, Hi);
            W.WriteBits(5, Lo);
            Expected.push_back(static_cast<uint8_t>(Hi << 5 | Lo));
            break;
        }
        default: {
            const TBytes Run = Pattern(Rng() % 9);
            W.WriteBytes(Run.data(), Run.size());
            Expected.insert(Expected.end(), Run.begin(), Run.end());
            break;
        }
        }
    }
    return Expected;
}

TBytes RandomBytes(std::mt19937 &Rng, size_t Size)
{
    TBytes B(Size);
    for (auto &X : B)
        X = static_cast<uint8_t>(Rng());
    return B;
}

} // namespace

// Whatever the mix, the buffer and the block sizes, the file holds every
// byte in the order written: spans are written out before the reader reads
// over its block, when the writer runs out of room for spans or buffer, and
// at the end, whether the writer or the reader goes first, and whether the
// writer writes itself or in the background.
TEST(WBuff, BlockSpansKeepTheOrder)
{
    TTempDir Dir;
    const std::string Src = Dir.File("src"), Dst = Dir.File("dst");
    std::mt19937 Rng(2312);
    WriteFileBytes(Src, RandomBytes(Rng, 20000));
    for (bool Background : {false, true})
        for (int32_t WSize : {1, 3, 16, 100000})
            for (int32_t RSize : {1, 5, 64, 20000})
                for (bool ReaderFirst : {false, true}) {
                    if (Background && WSize < 16)
                        continue; // a request for every few bytes: slow, and nothing the larger ones miss
                    SCOPED_TRACE("writer " + std::to_string(WSize) + ", reader " + std::to_string(RSize) +
                                 (ReaderFirst ? ", reader closed first" : "") +
                                 (Background ? ", in the background" : ""));
                    auto R = std::make_unique<TRBuff>(RSize);
                    auto W = std::make_unique<TWBuff>(WSize);
                    ASSERT_EQ(R->Open(Src), 0);
                    ASSERT_EQ(W->Open(Dst), 0);
                    W->SetBackground(Background);
                    ASSERT_EQ(W->WritesInBackground(), Background);
                    const TBytes Expected = FeedMixed(*R, *W, Rng);
                    if (ReaderFirst) {
                        R.reset();
                        EXPECT_EQ(W->FSpanCount, 0);
                        EXPECT_EQ(W->FBlockReader, nullptr);
                    } else {
                        EXPECT_EQ(W->Close(), 0);
                        W.reset();
                        EXPECT_EQ(R->FBlockUser, nullptr);
                    }
                    EXPECT_EQ(W ? W->Close() : 0, 0);
                    EXPECT_FALSE(W && W->FFlushFailed);
                    EXPECT_EQ(ReadFileBytes(Dst), Expected);
                }
}

// The pass's own case: a block copied in spans, with the start codes between
// them written byte by byte as they stand, is one span written in one
// request.
TEST(WBuff, BytesEqualToTheBlockLengthenTheSpan)
{
    TTempDir Dir;
    const TBytes Source = {0xAA, 0xBB, 0, 0, 1, 0x01, 0xCC, 0xDD, 0, 0, 1, 0x02, 0xEE};
    WriteFileBytes(Dir.File("src"), Source);
    TRBuff R(64);
    TWBuff W(64);
    ASSERT_EQ(R.Open(Dir.File("src")), 0);
    ASSERT_EQ(W.Open(Dir.File("dst")), 0);
    const uint8_t *Block = R.FData.get();
    W.WriteBlockSpan(R.CurrentBlock(), Block, 2);
    for (uint8_t B : {0, 0, 1, 1})
        W.WriteByte(B);
    W.WriteBlockSpan(R.CurrentBlock(), Block + 6, 2);
    EXPECT_EQ(W.FSpanCount, 1);
    EXPECT_EQ(W.FCount, 0);
    W.WriteByte(0);
    W.WriteBits(8, 0); // through the bit functions, too
    W.WriteByte(1);
    W.WriteByte(0x03); // another start code: the buffer takes it
    W.WriteBlockSpan(R.CurrentBlock(), Block + 12, 1);
    EXPECT_EQ(W.FSpanCount, 3);
    EXPECT_EQ(W.FCount, 1);
    ASSERT_EQ(W.Close(), 0);
    TBytes Expected = Source;
    Expected[11] = 0x03;
    EXPECT_EQ(ReadFileBytes(Dir.File("dst")), Expected);
}

// A file that takes only part of a gathered write, at every length: what it
// took is an exact beginning, the failure is sticky and nothing more reaches
// the file once the limit is lifted.
TEST(WBuff, PartialWriteOfSpansEndsTheFile)
{
    TTempDir Dir;
    const std::string Src = Dir.File("src");
    std::mt19937 Rng(7);
    WriteFileBytes(Src, RandomBytes(Rng, 3000));
    // The same mix again for each limit.
    TBytes Full;
    {
        TRBuff R(700);
        TWBuff W(50);
        ASSERT_EQ(R.Open(Src), 0);
        ASSERT_EQ(W.Open(Dir.File("full")), 0);
        std::mt19937 Mix(99);
        Full = FeedMixed(R, W, Mix);
        ASSERT_EQ(W.Close(), 0);
        ASSERT_EQ(ReadFileBytes(Dir.File("full")), Full);
    }
    for (bool Background : {false, true})
        for (size_t Limit : {size_t{0}, size_t{1}, size_t{49}, size_t{700}, size_t{1234}, Full.size() - 1}) {
            SCOPED_TRACE("limit " + std::to_string(Limit) + (Background ? ", in the background" : ""));
            const std::string Dst = Dir.File("dst" + std::to_string(Limit));
            EXPECT_EXIT(
                {
                    std::signal(SIGXFSZ, SIG_IGN);
                    rlimit Old{};
                    ::getrlimit(RLIMIT_FSIZE, &Old);
                    rlimit Small = Old;
                    Small.rlim_cur = Limit;
                    ::setrlimit(RLIMIT_FSIZE, &Small);
                    TRBuff R(700);
                    TWBuff W(50);
                    int Bad = 0;
                    Bad |= R.Open(Src) != 0;
                    Bad |= W.Open(Dst) != 0;
                    W.SetBackground(Background);
                    std::mt19937 Mix(99);
                    FeedMixed(R, W, Mix);
                    // A failure before Close: the file takes nothing more, even
                    // without the limit.
                    if (W.FFlushFailed)
                        ::setrlimit(RLIMIT_FSIZE, &Old);
                    Bad |= W.Close() != ErrWriteBufFlush;
                    Bad |= !W.FFlushFailed;
                    Bad |= LastSystemError() != EFBIG;
                    std::exit(Bad);
                },
                testing::ExitedWithCode(0), "");
            EXPECT_EQ(ReadFileBytes(Dst), TBytes(Full.begin(), Full.begin() + static_cast<std::ptrdiff_t>(Limit)));
        }
}

// A writer without a file fails at its first write and keeps no reference
// into the reader's block: the reader may go first, and the writer then
// takes bytes (and drops them) without reading the freed block.
TEST(WBuff, SpansOfAWriterWithoutAFile)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("src"), Pattern(100));
    TWBuff W(8);
    {
        TRBuff R(64);
        ASSERT_EQ(R.Open(Dir.File("src")), 0);
        W.WriteBlockSpan(R.CurrentBlock(), R.FData.get(), 10);
        SetLastSystemError(0);
    }
    EXPECT_TRUE(W.FFlushFailed);
    EXPECT_EQ(LastSystemError(), EBADF);
    EXPECT_EQ(W.FSpanCount, 0);
    for (uint8_t B : Pattern(20))
        W.WriteByte(B); // the block's old bytes: nothing may look at them
    EXPECT_EQ(W.Close(), ErrWriteBufFlush);
}

// Two writers taking turns at one reader's block: each is written out before
// the other refers to the block, and the one that refers to it last stays
// known to the reader when the other goes.
TEST(WBuff, TwoWritersOfOneReader)
{
    TTempDir Dir;
    const TBytes Source = Pattern(200);
    WriteFileBytes(Dir.File("src"), Source);
    TRBuff R(50);
    ASSERT_EQ(R.Open(Dir.File("src")), 0);
    auto A = std::make_unique<TWBuff>(8);
    TWBuff B(8);
    ASSERT_EQ(A->Open(Dir.File("a")), 0);
    ASSERT_EQ(B.Open(Dir.File("b")), 0);
    A->WriteBlockSpan(R.CurrentBlock(), R.FData.get(), 10);
    B.WriteBlockSpan(R.CurrentBlock(), R.FData.get() + 10, 10);
    EXPECT_EQ(SizeOnDisk(Dir.File("a")), 10);
    A.reset();
    EXPECT_EQ(R.FBlockUser, &B);
    R.Seek(100); // another block: B's span is written first
    EXPECT_EQ(ReadFileBytes(Dir.File("b")), TBytes(Source.begin() + 10, Source.begin() + 20));
    EXPECT_EQ(ReadFileBytes(Dir.File("a")), TBytes(Source.begin(), Source.begin() + 10));
}

// In the background mode a request may still be running while the reader
// reads its next block and the writer fills its other buffer: neither may
// overwrite what the request is writing. The destination is a pipe whose
// reading end waits before it takes anything, so every request stays in
// flight for a while; the reader's second block is used only then.
TEST(WBuff, BackgroundRequestsAreNotOverwritten)
{
    TTempDir Dir;
    std::mt19937 Rng(4711);
    const TBytes Source = RandomBytes(Rng, 600000);
    WriteFileBytes(Dir.File("src"), Source);
    const std::string Fifo = Dir.File("fifo");
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    TBytes Received;
    std::thread Drain([&] {
        const int Fd = ::open(Fifo.c_str(), O_RDONLY);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        uint8_t Buf[65536];
        for (ssize_t N; (N = ::read(Fd, Buf, sizeof Buf)) > 0;) {
            Received.insert(Received.end(), Buf, Buf + N);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(Fd);
    });
    TBytes Expected;
    {
        TRBuff R(100000);
        TWBuff W(5000);
        ASSERT_EQ(R.Open(Dir.File("src")), 0);
        ASSERT_EQ(W.Open(Fifo), 0);
        W.SetBackground(true);
        std::mt19937 Mix(5);
        Expected = FeedMixed(R, W, Mix);
        EXPECT_NE(R.FSpareData, nullptr);
        EXPECT_EQ(W.Close(), 0);
    }
    Drain.join();
    EXPECT_EQ(Received, Expected);

    // A writer that writes itself leaves the reader one block.
    TRBuff R(100000);
    TWBuff W(5000);
    ASSERT_EQ(R.Open(Dir.File("src")), 0);
    ASSERT_EQ(W.Open(Dir.File("dst")), 0);
    std::mt19937 Mix(5);
    EXPECT_EQ(FeedMixed(R, W, Mix), Expected);
    EXPECT_EQ(R.FSpareData, nullptr);
    EXPECT_EQ(W.Close(), 0);
    EXPECT_EQ(ReadFileBytes(Dir.File("dst")), Expected);
}

// A request that fails in the background is reported by the next flush (or
// Close) with its error, and nothing is written after it.
TEST(WBuff, BackgroundFailureIsReportedAndEndsTheFile)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    TWBuff W(4);
    ASSERT_EQ(W.Open("/dev/full"), 0);
    W.SetBackground(true);
    ASSERT_TRUE(W.WritesInBackground());
    SetLastSystemError(0);
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(W.WriteByte(static_cast<uint8_t>(I)), 0); // the fourth hands the buffer over
    EXPECT_EQ(W.WaitForWrites(), ErrWriteBufFlush);
    EXPECT_TRUE(W.FFlushFailed);
    EXPECT_EQ(LastSystemError(), ENOSPC);
    EXPECT_EQ(W.WriteByte(9), 0); // buffered, never written
    EXPECT_EQ(W.Flush(), ErrWriteBufFlush);
    EXPECT_EQ(W.Close(), ErrWriteBufFlush);
    EXPECT_FALSE(W.WritesInBackground());
}
