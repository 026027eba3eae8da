// The journal of in-place changes: its bytes, every kind of damage, the
// check of the source against it, and applying and undoing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inplace/Journal.h"
#include "support/TempDir.h"

namespace {

TJournal Sample()
{
    TJournal J;
    J.SourceSize = 1000;
    J.ModifiedSec = 1765600000;
    J.ModifiedNsec = 123456789;
    J.Ranges = {{10, "ab", "AB"}, {12, "c", "C"}, {500, std::string("\0\x01", 2), "xy"}, {999, "z", "Z"}};
    return J;
}

TJournalFault Decode(const std::string &Bytes, TJournal &J)
{
    return DecodeJournal(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size(), J);
}

// Writes a journal whose checksum fits whatever the bytes before it say.
std::string Resealed(std::string Bytes)
{
    Bytes.resize(Bytes.size() - 4);
    const uint32_t Crc = Crc32(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size());
    for (int I = 0; I < 4; ++I)
        Bytes.push_back(static_cast<char>((Crc >> (8 * I)) & 0xFF));
    return Bytes;
}

void ExpectSame(const TJournal &A, const TJournal &B)
{
    EXPECT_EQ(A.SourceSize, B.SourceSize);
    EXPECT_EQ(A.ModifiedSec, B.ModifiedSec);
    EXPECT_EQ(A.ModifiedNsec, B.ModifiedNsec);
    ASSERT_EQ(A.Ranges.size(), B.Ranges.size());
    for (size_t I = 0; I < A.Ranges.size(); ++I) {
        EXPECT_EQ(A.Ranges[I].Offset, B.Ranges[I].Offset);
        EXPECT_EQ(A.Ranges[I].Old, B.Ranges[I].Old);
        EXPECT_EQ(A.Ranges[I].New, B.Ranges[I].New);
    }
}

TEST(Journal, CrcIsZlibs)
{
    const std::string Check = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t *>(Check.data()), Check.size()), 0xCBF43926u);
}

TEST(Journal, ReadsBackWhatItWrites)
{
    const std::string Bytes = EncodeJournal(Sample());
    // magic, version, size, time, count; 4 ranges of 12 + 2 x length; checksum
    EXPECT_EQ(Bytes.size(), 40u + 4 * 12 + 2 * (2 + 1 + 2 + 1) + 4);
    EXPECT_EQ(Bytes.substr(0, 8), "QDLFYJNL");
    TJournal J;
    ASSERT_EQ(Decode(Bytes, J), TJournalFault::None);
    ExpectSame(J, Sample());
    TJournal Empty;
    ASSERT_EQ(Decode(EncodeJournal(TJournal{}), J), TJournalFault::None);
    ExpectSame(J, Empty);
}

TEST(Journal, RefusesEveryTruncationAndEveryChangedByte)
{
    const std::string Bytes = EncodeJournal(Sample());
    TJournal J;
    for (size_t Size = 0; Size < Bytes.size(); ++Size) {
        const TJournalFault F = Decode(Bytes.substr(0, Size), J);
        EXPECT_TRUE(F == TJournalFault::Truncated || F == TJournalFault::Checksum) << Size;
        EXPECT_TRUE(J.Ranges.empty());
    }
    for (size_t I = 0; I < Bytes.size(); ++I) {
        std::string Bad = Bytes;
        Bad[I] = static_cast<char>(Bad[I] ^ 0x20);
        EXPECT_NE(Decode(Bad, J), TJournalFault::None) << I;
    }
    EXPECT_EQ(Decode(Bytes + "x", J), TJournalFault::Checksum);
}

TEST(Journal, RefusesRangesThatCanNotBeApplied)
{
    struct TCase {
        const char *What;
        std::vector<TChangedRange> Ranges;
    };
    const TCase Cases[] = {
        {"past the end", {{999, "ab", "AB"}}},
        {"out of order", {{20, "a", "A"}, {10, "b", "B"}}},
        {"overlapping", {{10, "ab", "AB"}, {11, "c", "C"}}},
        {"empty", {{10, "", ""}}},
    };
    for (const TCase &C : Cases) {
        TJournal J = Sample();
        J.Ranges = C.Ranges;
        TJournal Out;
        EXPECT_EQ(Decode(EncodeJournal(J), Out), TJournalFault::Ranges) << C.What;
    }
    // A version this program does not know, with a fitting checksum.
    std::string Bytes = EncodeJournal(Sample());
    Bytes[8] = 2;
    TJournal Out;
    EXPECT_EQ(Decode(Resealed(Bytes), Out), TJournalFault::Version);
    // A range count far beyond the bytes.
    Bytes = EncodeJournal(Sample());
    Bytes[39] = 0x7F;
    EXPECT_EQ(Decode(Resealed(Bytes), Out), TJournalFault::Truncated);
}

struct JournalFiles : testing::Test {
    TTempDir Dir;
    std::string Source = Dir.File("s.m2v");
    std::string Journal = JournalPath(Source);
    std::vector<uint8_t> Original = std::vector<uint8_t>(1000, 7);
    TJournal J;

    void SetUp() override
    {
        WriteFileBytes(Source, Original);
        TFileStamp S;
        ASSERT_EQ(StampOf(Source, S), "");
        J.SourceSize = S.Size;
        J.ModifiedSec = S.Sec;
        J.ModifiedNsec = S.Nsec;
        J.Ranges = {{0, "\x07\x07", "ab"}, {998, "\x07\x07", "yz"}};
        ASSERT_EQ(WriteJournal(Journal, J), "");
    }
};

TEST_F(JournalFiles, AppliesUndoesAndNeverOverwritesAJournal)
{
    EXPECT_EQ(Journal, Source + ".quodlify-journal");
    EXPECT_NE(WriteJournal(Journal, J), ""); // a second change can't start
    TJournal Read;
    ASSERT_EQ(ReadJournal(Journal, Read), "");
    ExpectSame(Read, J);
    EXPECT_EQ(CheckSourceAgainst(Source, Journal, J), "");
    int64_t Count = 0;
    ASSERT_EQ(ApplyJournal(Source, J, false, &Count), "");
    EXPECT_EQ(Count, 4);
    std::vector<uint8_t> Expected = Original;
    Expected[0] = 'a';
    Expected[1] = 'b';
    Expected[998] = 'y';
    Expected[999] = 'z';
    EXPECT_EQ(ReadFileBytes(Source), Expected);
    // Applied (a later time, the new bytes): still the journal's source.
    EXPECT_EQ(CheckSourceAgainst(Source, Journal, J), "");
    ASSERT_EQ(ApplyJournal(Source, J, true), "");
    EXPECT_EQ(ReadFileBytes(Source), Original);
    ASSERT_EQ(RemoveJournal(Journal), "");
    EXPECT_FALSE(FileExists(Journal));
}

TEST_F(JournalFiles, ASourceOfAnotherSizeOrWithOtherBytesIsNotTheJournals)
{
    std::vector<uint8_t> B = Original;
    B.push_back(0);
    WriteFileBytes(Source, B);
    EXPECT_NE(CheckSourceAgainst(Source, Journal, J).find("its size differs: 1001 bytes, the journal's 1000"),
              std::string::npos);
    B = Original;
    B[999] = 'q';
    WriteFileBytes(Source, B);
    EXPECT_NE(CheckSourceAgainst(Source, Journal, J).find("byte 999 is neither its old nor its new value"),
              std::string::npos);
    // A byte outside the ranges is not the journal's business.
    B = Original;
    B[500] = 'q';
    WriteFileBytes(Source, B);
    EXPECT_EQ(CheckSourceAgainst(Source, Journal, J), "");
}

TEST_F(JournalFiles, ReportsADamagedJournalWithItsFault)
{
    std::vector<uint8_t> B = ReadFileBytes(Journal);
    B.resize(B.size() - 1);
    WriteFileBytes(Journal, B);
    TJournal Read;
    EXPECT_EQ(ReadJournal(Journal, Read), "the journal " + Journal + " is damaged (truncated)");
    EXPECT_TRUE(Read.Ranges.empty());
}

} // namespace
