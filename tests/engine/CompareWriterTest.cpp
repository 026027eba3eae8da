// The comparing writer: the runs of bytes that differ from the source at the
// same offsets, also across the reader's block boundaries, in bit fields
// and after spans, and the counts of changed headers by kind.
#include <gtest/gtest.h>

#include <vector>

#include "engine/CompareWriter.h"
#include "support/BoundedSource.h"
#include "support/TempDir.h"

namespace {

using TBytes = std::vector<uint8_t>;

struct CompareWriter : testing::Test {
    TTempDir Dir;
    std::string Name = Dir.File("src.bin");
    TBytes Source;
    TRBuff R{16}; // small blocks: the writer lags across their boundaries
    TWBuff W{64};
    TCompareSink C{R};

    void Open(const TBytes &Bytes)
    {
        Source = Bytes;
        WriteFileBytes(Name, Source);
        ASSERT_EQ(R.Open(Name), 0);
        W.OpenSink(C);
    }
    // What the sink has found of everything written so far.
    const TCompareResult &Found()
    {
        EXPECT_EQ(W.Flush(), 0);
        return C.FResult;
    }
};

TBytes Pattern(size_t Size)
{
    TBytes B(Size);
    for (size_t I = 0; I < Size; ++I)
        B[I] = static_cast<uint8_t>(I * 37 + 11);
    return B;
}

TEST_F(CompareWriter, RecordsTheDifferingRunsWithTheirOldAndNewBytes)
{
    Open(Pattern(64));
    for (int I = 0; I < 64; ++I) {
        const uint8_t B = R.ReadByte();
        const bool Change = I == 5 || I == 6 || I == 15 || I == 16 || I == 40 || I == 63;
        EXPECT_EQ(W.WriteByte(Change ? static_cast<uint8_t>(~B) : B), 0);
    }
    const std::vector<TChangedRange> &Ranges = Found().Ranges;
    ASSERT_EQ(Ranges.size(), 4u);
    const int64_t Offsets[] = {5, 15, 40, 63};
    const size_t Lengths[] = {2, 2, 1, 1};
    for (size_t K = 0; K < 4; ++K) {
        EXPECT_EQ(Ranges[K].Offset, Offsets[K]);
        ASSERT_EQ(Ranges[K].Old.size(), Lengths[K]);
        for (size_t I = 0; I < Lengths[K]; ++I) {
            const uint8_t Old = Source[static_cast<size_t>(Offsets[K]) + I];
            EXPECT_EQ(static_cast<uint8_t>(Ranges[K].Old[I]), Old);
            EXPECT_EQ(static_cast<uint8_t>(Ranges[K].New[I]), static_cast<uint8_t>(~Old));
        }
    }
    EXPECT_EQ(Found().ChangedBytes, 6);
    EXPECT_EQ(C.FPosition, 64);
    EXPECT_EQ(W.Close(), 0); // nothing to write anywhere
}

TEST_F(CompareWriter, ComparesBitFieldsAndLetsSpansThrough)
{
    Open(Pattern(48));
    // Bytes 0..2 as bit fields, the 4th bit of byte 1 flipped.
    R.ReadBits(8);
    W.WriteBits(8, Source[0]);
    R.ReadBits(3);
    W.WriteBits(3, static_cast<uint32_t>(Source[1] >> 5));
    R.ReadBits(13);
    const uint32_t Rest = ((Source[1] & 0x1Fu) << 8 | Source[2]) ^ (1u << 12);
    W.WriteBits(13, Rest);
    // Spans of the source's own blocks only move on.
    R.Seek(3);
    while (R.FPos < 40) {
        const int64_t To = R.FBufEnd + 1 < 40 ? R.FBufEnd + 1 : 40;
        W.WriteBlockSpan(R.CurrentBlock(), R.FData.get() + (R.FPos - R.FBufStart), static_cast<size_t>(To - R.FPos));
        R.Seek(To);
    }
    EXPECT_EQ(W.Given(), 40);
    W.WriteByte(0xAA);
    ASSERT_EQ(Found().Ranges.size(), 2u);
    EXPECT_EQ(Found().Ranges[0].Offset, 1);
    EXPECT_EQ(static_cast<uint8_t>(Found().Ranges[0].New[0]), Source[1] ^ 0x10);
    EXPECT_EQ(Found().Ranges[1].Offset, 40);
    EXPECT_EQ(static_cast<uint8_t>(Found().Ranges[1].Old[0]), Source[40]);
}

TEST_F(CompareWriter, CountsEachChangedHeaderOnceByItsKind)
{
    // A sequence header, a picture coding extension, a sequence extension.
    const TBytes S = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x00, 0x00, 0x01, 0xB5,
                      0x8F, 0xFF, 0xF3, 0x41, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01};
    Open(S);
    TBytes Out = S;
    Out[6] = 0x30; // aspect
    Out[7] = 0x34; // frame rate: the same header again
    Out[15] = 0xC1; // top_field_first
    for (uint8_t B : Out)
        W.WriteByte(B);
    EXPECT_EQ(Found().HeaderCounts[0xB3], 1u);
    EXPECT_EQ(Found().HeaderCounts[ExtensionKindBase + 8], 1u);
    EXPECT_EQ(Found().HeaderCounts[ExtensionKindBase + 1], 0u);
    EXPECT_EQ(Found().ChangedBytes, 3);
    EXPECT_EQ(Found().Ranges.size(), 2u);
}

TEST_F(CompareWriter, BytesBeyondTheSourceAreChangesWithoutARange)
{
    Open(Pattern(4));
    for (int I = 0; I < 4; ++I)
        W.WriteByte(Source[static_cast<size_t>(I)]);
    W.WriteByte(1);
    EXPECT_EQ(Found().ChangedBytes, 1);
    EXPECT_TRUE(Found().Ranges.empty());
    EXPECT_FALSE(W.FFlushFailed);
}

// A source whose size is a bound until its end (a container's video read
// as its walk goes on): a byte produced past its end, before the reader has
// found the end, is a change beyond the source as well, not a failed read.
TEST(CompareWriterBounded, BytesBeyondTheEndOfASourceOfABoundedSize)
{
    const TBytes Bytes = Pattern(40);
    TBoundedSource Source(Bytes, 100);
    TRBuff R(16);
    TWBuff W(64);
    TCompareSink C(R);
    ASSERT_EQ(R.Open(Source, "bounded"), 0);
    W.OpenSink(C);
    for (uint8_t B : Bytes)
        W.WriteByte(B);
    ASSERT_EQ(R.FFileSize, 100); // the reader is still in its first block
    W.WriteByte(1);
    EXPECT_EQ(W.Flush(), 0);
    EXPECT_FALSE(W.FFlushFailed);
    EXPECT_EQ(C.FResult.ChangedBytes, 1);
    EXPECT_TRUE(C.FResult.Ranges.empty());
}

} // namespace
