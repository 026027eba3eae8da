// The journal of in-place changes: its bytes, every kind of damage, the
// check of the source against it, and applying and undoing it.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inplace/Journal.h"
#include "io/Platform.h"
#include "support/TempDir.h"

namespace {

// Four ranges in ascending order that touch but never overlap (10..11, 12, 500..501, 999). One old
// run holds a zero byte, so lengths rather than terminators must delimit the bytes. The last range
// ends exactly at SourceSize (999 + 1 = 1000). The inode needs more than 32 bits, so a round trip
// shows it keeps all of them.
TJournal Sample()
{
    TJournal J;
    J.SourceSize = 1000;
    J.ModifiedSec = 1765600000;
    J.ModifiedNsec = 123456789;
    J.Device = 0x803;
    J.Inode = 0x123456789A;
    J.Ranges = {{10, "ab", "AB"}, {12, "c", "C"}, {500, std::string("\0\x01", 2), "xy"}, {999, "z", "Z"}};
    return J;
}

// Passes the size explicitly because the strings may hold zero bytes.
TJournalFault Decode(const std::string &Bytes, TJournal &J)
{
    return DecodeJournal(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size(), J);
}

// Writes a journal whose checksum fits whatever the bytes before it say.
std::string Resealed(std::string Bytes)
{
    // Drops the trailing four checksum bytes and appends a fresh CRC-32 of the rest, least
    // significant byte first, so an edited field gets past the checksum and reaches the later
    // checks. Bytes must hold at least four bytes.
    Bytes.resize(Bytes.size() - 4);
    const uint32_t Crc = Crc32(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size());
    for (int I = 0; I < 4; ++I)
        Bytes.push_back(static_cast<char>((Crc >> (8 * I)) & 0xFF));
    return Bytes;
}

void ExpectSame(const TJournal &A, const TJournal &B)
{
    EXPECT_EQ(A.Version, B.Version);
    EXPECT_EQ(A.Device, B.Device);
    EXPECT_EQ(A.Inode, B.Inode);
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

// The CRC-32 of "123456789" is the well-known check value 0xCBF43926, so the journal's checksum is
// the common zlib CRC-32.
TEST(Journal, CrcIsZlibs)
{
    const std::string Check = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t *>(Check.data()), Check.size()), 0xCBF43926u);
}

TEST(Journal, ReadsBackWhatItWrites)
{
    // For the sample this is 56 + 48 + 12 + 4 = 120 bytes; the 12 comes from the old and new
    // lengths 2+2, 1+1, 2+2 and 1+1.
    const std::string Bytes = EncodeJournal(Sample());
    // magic, version, size, time, device, inode, count; 4 ranges of 12 + 2 x
    // length; checksum
    EXPECT_EQ(Bytes.size(), 56u + 4 * 12 + 2 * (2 + 1 + 2 + 1) + 4);
    // The eight bytes of magic come first; the version byte follows at offset 8, which later tests
    // edit.
    EXPECT_EQ(Bytes.substr(0, 8), "QDLFYJNL");
    TJournal J;
    ASSERT_EQ(Decode(Bytes, J), TJournalFault::None);
    ExpectSame(J, Sample());
    // A journal with no ranges must round-trip too, including the default version.
    TJournal Empty;
    ASSERT_EQ(Decode(EncodeJournal(TJournal{}), J), TJournalFault::None);
    ExpectSame(J, Empty);
}

TEST(Journal, RefusesEveryTruncationAndEveryChangedByte)
{
    const std::string Bytes = EncodeJournal(Sample());
    TJournal J;
    // J starts empty and every prefix fails, so this shows a refused journal leaves no partial
    // ranges in J.
    for (size_t Size = 0; Size < Bytes.size(); ++Size) {
        const TJournalFault F = Decode(Bytes.substr(0, Size), J);
        EXPECT_TRUE(F == TJournalFault::Truncated || F == TJournalFault::Checksum) << Size;
        EXPECT_TRUE(J.Ranges.empty());
    }
    for (size_t I = 0; I < Bytes.size(); ++I) {
        std::string Bad = Bytes;
        // Flipping one bit in each byte in turn, including the magic, the version and the checksum
        // itself, must always be refused.
        Bad[I] = static_cast<char>(Bad[I] ^ 0x20);
        EXPECT_NE(Decode(Bad, J), TJournalFault::None) << I;
    }
    // A trailing extra byte is not ignored; it is reported as a checksum fault.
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
    // Each case is encoded with a fitting checksum, so only the range checks can refuse it. For
    // example, 999 + 2 = 1001 runs past SourceSize 1000, and 11 falls inside 10..11.
    for (const TCase &C : Cases) {
        TJournal J = Sample();
        J.Ranges = C.Ranges;
        TJournal Out;
        EXPECT_EQ(Decode(EncodeJournal(J), Out), TJournalFault::Ranges) << C.What;
    }
    // A version this program does not know, with a fitting checksum.
    std::string Bytes = EncodeJournal(Sample());
    // Offset 8 is the version byte; the decoder rejects 3 even when the checksum fits.
    Bytes[8] = 3;
    TJournal Out;
    EXPECT_EQ(Decode(Resealed(Bytes), Out), TJournalFault::Version);
    // A range count far beyond the bytes.
    Bytes = EncodeJournal(Sample());
    // Offset 55 is the last byte of the 56-byte head, which ends with the range count. The decoder
    // must run out of bytes and say Truncated instead of trusting the count.
    Bytes[55] = 0x7F;
    EXPECT_EQ(Decode(Resealed(Bytes), Out), TJournalFault::Truncated);
}

TEST(Journal, ReadsTheFormerVersionWithoutTheFilesIdentity)
{
    // Version 1, as the release before wrote it: no device and inode.
    TJournal V1 = Sample();
    V1.Version = 1;
    V1.Device = 0;
    V1.Inode = 0;
    const std::string Bytes = EncodeJournal(V1);
    // The version 1 head lacks the 8-byte device and the 8-byte inode, so it is 120 - 16 = 104
    // bytes.
    EXPECT_EQ(Bytes.size(), EncodeJournal(Sample()).size() - 16);
    EXPECT_EQ(Bytes[8], 1);
    TJournal J;
    ASSERT_EQ(Decode(Bytes, J), TJournalFault::None);
    ExpectSame(J, V1);
    // Encoding the decoded journal gives back the same bytes, so a version 1 journal is rewritten
    // as version 1.
    EXPECT_EQ(EncodeJournal(J), Bytes);
    for (size_t Size = 0; Size < Bytes.size(); ++Size)
        EXPECT_NE(Decode(Bytes.substr(0, Size), J), TJournalFault::None) << Size;
}

TEST(Journal, ReadsWhatADamagedJournalStillHolds)
{
    const std::string Bytes = EncodeJournal(Sample());
    // The first range whole is 12 bytes of fixed fields plus 2 + 2 bytes of old and new data.
    // Cutting one byte short of First yields no range; First + 3 yields exactly one.
    const size_t Head = 56, First = Head + 12 + 4; // the head, and the first range whole
    struct TCase {
        const char *What;
        std::string Bytes;
        bool HeadRead;
        size_t Ranges;
    };
    std::string Flipped = Bytes;
    Flipped[Bytes.size() - 1] ^= 1;
    std::string LongRange = Bytes;
    // First + 8 lies inside the second range's fixed fields, so only the first range is salvaged.
    LongRange[First + 8] = 0x7F; // the second range's length runs past the end
    const TCase Cases[] = {
        {"empty", "", false, 0},
        {"in the head", Bytes.substr(0, 20), false, 0},
        {"the head only", Bytes.substr(0, Head), true, 0},
        {"in the first range", Bytes.substr(0, First - 1), true, 0},
        {"after the first range", Bytes.substr(0, First + 3), true, 1},
        {"no checksum", Bytes.substr(0, Bytes.size() - 4), true, 4},
        {"bad checksum", Flipped, true, 4},
        {"a length past the end", LongRange, true, 1},
        {"not a journal", "XDLFYJNL" + Bytes.substr(8), false, 0},
    };
    for (const TCase &C : Cases) {
        TJournal J;
        // Starts HeadRead at the opposite of the expected value, so the call must set it in both
        // directions.
        bool HeadRead = !C.HeadRead;
        DecodeJournalPart(reinterpret_cast<const uint8_t *>(C.Bytes.data()), C.Bytes.size(), J, HeadRead);
        EXPECT_EQ(HeadRead, C.HeadRead) << C.What;
        ASSERT_EQ(J.Ranges.size(), C.Ranges) << C.What;
        for (size_t I = 0; I < C.Ranges; ++I) {
            EXPECT_EQ(J.Ranges[I].Offset, Sample().Ranges[I].Offset) << C.What;
            EXPECT_EQ(J.Ranges[I].Old, Sample().Ranges[I].Old) << C.What;
        }
        // SourceSize is filled only when the whole head was read; a bad magic counts as no head at
        // all.
        EXPECT_EQ(J.SourceSize, C.HeadRead ? 1000u : 0u) << C.What;
    }
}

// A 1000-byte source of sevens, locked for the whole test. The journal on disk records its real
// size, time, device and inode, and two 2-byte ranges at each end whose old bytes match the
// source.
struct JournalFiles : testing::Test {
    TTempDir Dir;
    std::string Source = Dir.File("s.m2v");
    TJournalPlace Place;
    std::string Journal;
    std::vector<uint8_t> Original = std::vector<uint8_t>(1000, 7);
    TJournal J;
    TChangeLock Lock;

    void SetUp() override
    {
        WriteFileBytes(Source, Original);
        Place = JournalPlaceOf(Source);
        Journal = Place.Journal;
        TError Error;
        // The lock must be taken first because InfoOf, Check and ApplyJournal all work through the
        // locked descriptor.
        ASSERT_EQ(Lock.Take(Source, Error), TChangeLock::TResult::Taken) << Error.Code;
        TFileInfo S;
        ASSERT_EQ(InfoOf(Lock.Fd(), Source, S).Code, 0);
        J.SourceSize = S.Stamp.Size;
        J.ModifiedSec = S.Stamp.Sec;
        J.ModifiedNsec = S.Stamp.Nsec;
        J.Device = S.Device;
        J.Inode = S.Inode;
        J.Ranges = {{0, "\x07\x07", "ab"}, {998, "\x07\x07", "yz"}};
        ASSERT_EQ(WriteJournal(Place, J).Code, 0);
    }

    // Checks the source against the in-memory J, so tests can change J's fields without rewriting
    // the journal file.
    TError Check(TSourceCheck *Found = nullptr)
    {
        TSourceCheck C;
        const TError Error = CheckSourceAgainst(Lock.Fd(), Source, Journal, J, C);
        if (Found)
            *Found = C;
        return Error;
    }
};

TEST_F(JournalFiles, AppliesUndoesAndNeverOverwritesAJournal)
{
    EXPECT_EQ(Journal, Source + ".quodlify-journal");
    EXPECT_FALSE(NameExists(Place.Temporary));
    // Its owner's only, whatever the source's bits and the umask.
    struct stat St;
    ASSERT_EQ(::stat(Journal.c_str(), &St), 0);
    // The mode is 0600 whatever the umask and the source's permission bits.
    EXPECT_EQ(St.st_mode & 07777, 0600u);
    EXPECT_EQ(FoundJournal(Place), Journal);
    TJournal Read;
    ASSERT_EQ(ReadJournal(Journal, Read).Code, 0);
    ExpectSame(Read, J);
    TSourceCheck Found;
    EXPECT_EQ(Check(&Found).Code, 0);
    EXPECT_EQ(Found.Doubt, TSourceDoubt::None);
    int64_t Count = 0;
    ASSERT_EQ(ApplyJournal(Lock.Fd(), Source, J, false, &Count).Code, 0);
    // The count is in bytes: two ranges of two bytes give 4.
    EXPECT_EQ(Count, 4);
    std::vector<uint8_t> Expected = Original;
    Expected[0] = 'a';
    Expected[1] = 'b';
    Expected[998] = 'y';
    Expected[999] = 'z';
    EXPECT_EQ(ReadFileBytes(Source), Expected);
    // Applied (a later time, the new bytes): still the journal's source.
    EXPECT_EQ(Check().Code, 0);
    // Passing true writes each range's old bytes back.
    ASSERT_EQ(ApplyJournal(Lock.Fd(), Source, J, true).Code, 0);
    EXPECT_EQ(ReadFileBytes(Source), Original);
    bool Removed = false;
    ASSERT_EQ(RemoveJournal(Journal, &Removed).Code, 0);
    EXPECT_TRUE(Removed);
    EXPECT_FALSE(NameExists(Journal));
    EXPECT_EQ(FoundJournal(Place), "");
    // A leftover temporary journal is never written over either.
    WriteFileBytes(Place.Temporary, {1, 2, 3});
    // The leftover temporary makes WriteJournal fail with EEXIST, and neither file is touched, so
    // the temporary name is created exclusively.
    const TError Error = WriteJournal(Place, J);
    EXPECT_EQ(Error, (TError{JournalCantCreate, EEXIST, Place.Temporary}));
    EXPECT_FALSE(NameExists(Journal));
    EXPECT_EQ(ReadFileBytes(Place.Temporary), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(JournalFiles, ASourceOfAnotherSizeOrWithOtherBytesIsNotTheJournals)
{
    std::vector<uint8_t> B = Original;
    B.push_back(0);
    WriteFileBytes(Source, B);
    TSourceCheck Found;
    // One byte more gives a size fault; Found reports both sizes, 1001 and 1000.
    EXPECT_EQ(Check(&Found), (TError{SourceSizeDiffers, 0, Source}));
    EXPECT_EQ(Found.Size, 1001u);
    EXPECT_EQ(Found.JournalSize, 1000u);
    B = Original;
    B[999] = 'q';
    WriteFileBytes(Source, B);
    // 'q' at 999 is neither the old 7 nor the new 'z', so the content check reports that offset.
    EXPECT_EQ(Check(&Found), (TError{SourceByteDiffers, 0, Source}));
    EXPECT_EQ(Found.At, 999);
    // A byte outside the ranges is not the journal's business.
    B = Original;
    B[500] = 'q';
    WriteFileBytes(Source, B);
    EXPECT_EQ(Check().Code, 0);
}

TEST_F(JournalFiles, TheContentDecidesATimeEarlierThanTheJournalsOnlyWarns)
{
    // Whole seconds before the journal's time, as a file system with
    // whole-second times or a clock set back leaves the source.
    TFileStamp Jnl;
    ASSERT_EQ(StampOf(Journal, Jnl).Code, 0);
    // Sets both access and modification time one whole second before the journal's own time.
    const struct timespec Earlier[2] = {{Jnl.Sec - 1, 0}, {Jnl.Sec - 1, 0}};
    ASSERT_EQ(::futimens(Lock.Fd(), Earlier), 0);
    TSourceCheck Found;
    EXPECT_EQ(Check(&Found).Code, 0);
    EXPECT_EQ(Found.Doubt, TSourceDoubt::EarlierTime);
    // Another inode (a copy) is said too; the content still decides.
    J.Inode ^= 1;
    EXPECT_EQ(Check(&Found).Code, 0);
    EXPECT_EQ(Found.Doubt, TSourceDoubt::Copy);
    // Version 1 records no identity.
    J.Version = 1;
    const struct timespec Later[2] = {{Jnl.Sec + 1, 0}, {Jnl.Sec + 1, 0}};
    ASSERT_EQ(::futimens(Lock.Fd(), Later), 0);
    EXPECT_EQ(Check(&Found).Code, 0);
    EXPECT_EQ(Found.Doubt, TSourceDoubt::None);
}

TEST_F(JournalFiles, TellsWhetherAnythingWasApplied)
{
    bool Unapplied = false;
    int64_t At = 0;
    // With every range still holding its old bytes, Unapplied is true and At is -1.
    ASSERT_EQ(CheckUnapplied(Lock.Fd(), Source, J, Unapplied, At).Code, 0);
    EXPECT_TRUE(Unapplied);
    EXPECT_EQ(At, -1);
    std::vector<uint8_t> B = Original;
    // Putting the new byte 'z' at 999 marks the journal as partly applied, and At reports that
    // offset.
    B[999] = 'z';
    WriteFileBytes(Source, B);
    ASSERT_EQ(CheckUnapplied(Lock.Fd(), Source, J, Unapplied, At).Code, 0);
    EXPECT_FALSE(Unapplied);
    EXPECT_EQ(At, 999);
}

TEST_F(JournalFiles, TheLockIsTheFilesUnderEveryNameUntilItsHolderCloses)
{
    const std::string Link = Dir.File("link.m2v"), Hard = Dir.File("hard.m2v");
    ASSERT_EQ(::symlink(Source.c_str(), Link.c_str()), 0);
    ASSERT_EQ(::link(Source.c_str(), Hard.c_str()), 0);
    // The lock is found through the file's own name, a symlink and a hard link. A second Take
    // reports Held with no error and no descriptor.
    for (const std::string &Name : {Source, Link, Hard}) {
        EXPECT_TRUE(ChangeLockHeld(Name)) << Name;
        TChangeLock Second;
        TError Error;
        EXPECT_EQ(Second.Take(Name, Error), TChangeLock::TResult::Held) << Name;
        EXPECT_EQ(Error.Code, 0);
        EXPECT_EQ(Second.Fd(), -1);
    }
    {
        TChangeLock Gone;
        TError Error;
        // A missing file fails with ENOENT under JournalCantOpenSource and leaves no lock behind.
        EXPECT_EQ(Gone.Take(Dir.File("none.m2v"), Error), TChangeLock::TResult::Failed);
        EXPECT_EQ(Error, (TError{JournalCantOpenSource, ENOENT, Dir.File("none.m2v")}));
        EXPECT_FALSE(ChangeLockHeld(Dir.File("none.m2v")));
    }
    Lock.Release();
    EXPECT_FALSE(ChangeLockHeld(Link));
    TError Error;
    // After Release, the lock can be taken again through another name of the same file.
    EXPECT_EQ(Lock.Take(Hard, Error), TChangeLock::TResult::Taken);
    EXPECT_TRUE(ChangeLockHeld(Source));
}

TEST_F(JournalFiles, TheJournalStandsBesideTheFileItself)
{
    const std::string Sub = Dir.File("sub");
    ASSERT_EQ(::mkdir(Sub.c_str(), 0755), 0);
    const std::string Link = Sub + "/link.m2v";
    ASSERT_EQ(::symlink(Source.c_str(), Link.c_str()), 0);
    // A symlink in another directory leads to the target's journal, with the temporary named as
    // the journal plus ".new".
    const TJournalPlace Through = JournalPlaceOf(Link);
    EXPECT_EQ(Through.Journal, Journal);
    EXPECT_EQ(Through.Temporary, Journal + ".new");
    // Where the release before put the journal of a change through a link.
    EXPECT_EQ(Through.Given, Link + ".quodlify-journal");
    // FoundJournal gives the journal beside the real file and falls back to Given when only that
    // one exists.
    EXPECT_EQ(FoundJournal(Through), Journal);
    ASSERT_EQ(RemoveJournal(Journal).Code, 0);
    EXPECT_EQ(FoundJournal(Through), "");
    WriteFileBytes(Through.Given, {0});
    EXPECT_EQ(FoundJournal(Through), Through.Given);
    // The file's own name and a missing file have no other place.
    EXPECT_EQ(JournalPlaceOf(Source).Given, "");
    EXPECT_EQ(JournalPlaceOf(Dir.File("none.m2v")).Journal, Dir.File("none.m2v.quodlify-journal"));
    EXPECT_EQ(JournalPlaceOf(Dir.File("none.m2v")).Given, "");
}

TEST_F(JournalFiles, ReportsADamagedJournalWithItsFault)
{
    std::vector<uint8_t> B = ReadFileBytes(Journal);
    // Dropping only the last byte makes ReadJournal report Truncated here, not Checksum.
    B.resize(B.size() - 1);
    WriteFileBytes(Journal, B);
    TJournal Read;
    TJournalFault Fault = TJournalFault::None;
    std::string Bytes;
    EXPECT_EQ(ReadJournal(Journal, Read, &Fault, &Bytes), (TError{JournalDamaged, 0, Journal}));
    EXPECT_EQ(Fault, TJournalFault::Truncated);
    // The raw bytes come back even though decoding failed, while the ranges are left empty.
    EXPECT_EQ(Bytes.size(), B.size());
    EXPECT_TRUE(Read.Ranges.empty());
}

} // namespace
