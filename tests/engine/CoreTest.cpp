// The engine object: construction, errors and their texts, reader and writer
// release, progress, pause/resume/stop, the settings' copy of the header
// record, and the start-code primitives with their scan window.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "engine/Engine.h"
#include "engine/Quodlify.h"
#include "io/SysError.h"
#include "lang/Messages.h"
#include "support/FakeHost.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Renders N bytes as two uppercase hex digits each, joined by single spaces with none at either
// end: {0x00, 0xB3} gives "00 B3" and an empty range gives "". Byte sequences are compared as
// these strings so that a failed EXPECT_EQ prints readable bytes.
std::string Hex(const uint8_t *B, size_t N)
{
    static const char *Digits = "0123456789ABCDEF";
    std::string S;
    for (size_t I = 0; I < N; ++I) {
        if (I)
            S += ' ';
        // The high nibble comes first, so 0xB3 gives 'B' and then '3'.
        S += Digits[B[I] >> 4];
        S += Digits[B[I] & 15];
    }
    return S;
}

std::string Hex(const TBytes &B) { return Hex(B.data(), B.size()); }

} // namespace

// ---------------------------------------------------------------- creation

TEST(EngineCreate, BufferSizes)
{
    // The requested read and write buffer sizes, and the sizes the engine is expected to keep.
    struct TCase {
        int32_t Read, Write, ExpRead, ExpWrite;
    };
    // By these cases, each side is judged on its own. A size of 100 or more is kept, and a smaller
    // one, including negatives and INT32_MIN, falls back to 2500000 for reading or 2000000 for
    // writing. So {99, 101} keeps only the write size of 101.
    const TCase Cases[] = {
        {50, 0, 2500000, 2000000},
        {100, 100, 100, 100},
        {99, 99, 2500000, 2000000},
        {99, 101, 2500000, 101},
        {101, 99, 101, 2000000},
        {-1, INT32_MIN, 2500000, 2000000},
        {2500000, 2000000, 2500000, 2000000},
        {1 << 24, 4096, 1 << 24, 4096},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Read) + ", " + std::to_string(C.Write));
        // A fresh host per case, so no message from one case is seen in another.
        TFakeHost Host;
        TEngine E(C.Read, C.Write, Host);
        EXPECT_EQ(E.FReadBufSize, C.ExpRead);
        EXPECT_EQ(E.FWriteBufSize, C.ExpWrite);
    }
}

TEST(EngineCreate, StartsIdleWithoutFiles)
{
    TFakeHost Host;
    TEngine E(2500000, 2000000, Host);
    EXPECT_EQ(E.FErrorCode, 0);
    EXPECT_FALSE(E.FError);
    EXPECT_EQ(E.FReader, nullptr); // created on first use only
    EXPECT_EQ(E.FWriter, nullptr);
    EXPECT_EQ(E.FBytesDone, 0);
    EXPECT_EQ(E.FCutIndex, 0);
    EXPECT_EQ(E.FState, 0);
    EXPECT_EQ(E.FWindowCount, 0);
    for (const std::string *S : {&E.FSrcFileName, &E.FSrcExt, &E.FSrcDir, &E.FSrcBaseName, &E.FDstFileName,
                                 &E.FDstExt, &E.FDstDir, &E.FDstBaseName})
        EXPECT_TRUE(S->empty());
    // With no reader there is no file size, and progress is 0.
    EXPECT_EQ(E.Progress(), 0);
    EXPECT_TRUE(Host.Messages.empty());
}

// ---------------------------------------------------------------- errors

class EngineError : public ::testing::Test {
protected:
    // UsesTheCurrentTexts overwrites global message strings. Resetting them after every test keeps
    // later tests seeing the default texts.
    void TearDown() override { ResetMessages(); }
    TFakeHost Host;
    TEngine E{2500000, 2000000, Host};
};

// Every error code with its message, followed by the system's last error
// between double quotes and its number. The engine keeps the error and
// shows nothing.
TEST_F(EngineError, KnownCodes)
{
    struct TCase {
        int32_t Code;
        const char *Text;
    };
    const TCase Cases[] = {
        {-12, "Can't find a sequence-header!\r\nThis cannot be a correct source-file!"},
        {-13, "Can't find EXTENSION_START_CODE + PICTURE_CODING_EXTENSION_ID!"},
        {-16, "Dest-file is still open!"},
        {-60, "Can't cut at the given sequence-header!"},
        {-120, "Can't initialize read-buffer!"},
        {-121, "Can't open the input-file!"},
        {-122, "Can't (re)fill read-buffer!"},
        {-130, "Can't initialize write-buffer!"},
        {-131, "Can't open the output-file for writing!"},
        {-132, "Can't flush the write-buffer!"},
        {-240, "An exception occurred in the Quodlify procedure!"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Code);
        // Only the first failure of an operation is kept, as SilentCodesAndTheFirstFailure shows.
        // Without clearing FError, every case would still report the first code.
        E.FError = TError{};
        // Fail takes the system's last error at the moment it is called, so the error is set just
        // before it.
        SetLastSystemError(ENOENT);
        E.Fail(C.Code);
        EXPECT_EQ(E.FErrorCode, C.Code);
        EXPECT_EQ(E.FError, (TError{C.Code, ENOENT, ""}));
        // For these codes, with a system error present, the text is the same whether or not the
        // system part is asked for always.
        for (const bool Always : {true, false})
            EXPECT_EQ(ResultText(E.FError, Always),
                      std::string(C.Text) + "\r\n\"No such file or directory\" (code: 2)");
    }
    EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(EngineError, UnknownCodes)
{
    // Codes outside the table, including the positive 1 and INT32_MIN, get the generic text with
    // the code appended after a space.
    for (int32_t Code : {-7, -2, 1, -241, INT32_MIN}) {
        SCOPED_TRACE(Code);
        E.FError = TError{};
        SetLastSystemError(EACCES);
        E.Fail(Code);
        EXPECT_EQ(E.FErrorCode, Code);
        EXPECT_EQ(E.FError, (TError{Code, EACCES, ""}));
        EXPECT_EQ(ResultText(E.FError, true),
                  "Undefined Error!\r\nError Code: " + std::to_string(Code) + "\r\n\"Permission denied\" (code: 13)");
    }
    EXPECT_TRUE(Host.Messages.empty());
}

// 0 is no failure, -1 a declined overwrite without a system error; both are
// kept as the last code. The first failure of an operation is its error.
TEST_F(EngineError, SilentCodesAndTheFirstFailure)
{
    SetLastSystemError(ENOENT);
    E.FErrorCode = -121;
    // Fail(0) overwrites FErrorCode but records no error, even though the system error is ENOENT.
    E.Fail(0);
    EXPECT_EQ(E.FErrorCode, 0);
    EXPECT_FALSE(E.FError);
    // The declined overwrite is recorded with system number 0, not the ENOENT that is set.
    E.Fail(-1);
    EXPECT_EQ(E.FErrorCode, -1);
    EXPECT_EQ(E.FError, (TError{-1, 0, ""}));

    E.FError = TError{};
    // Of two failures, -132 does not replace -121. The following Fail(0) resets only the last
    // code, not the kept error.
    E.Fail(-121);
    E.Fail(-132);
    E.Fail(0);
    EXPECT_EQ(E.FErrorCode, 0);
    EXPECT_EQ(E.FError, (TError{-121, ENOENT, ""}));
    EXPECT_TRUE(Host.Messages.empty());
}

// The system part is there whatever the engine's code, also when no system
// call failed, where the text asks for it always (the window); else only
// where a system call failed (the command line).
TEST_F(EngineError, SystemPartAlwaysPresent)
{
    // With the system error at 0, the exception code is recorded with system number 0, which shows
    // as "Success" only when the text asks for it always.
    SetLastSystemError(0);
    E.Fail(-240);
    const TError NoSystem = E.FError;
    E.FError = TError{};
    // 12345 has no system message, so the text falls back to "Unknown error 12345".
    SetLastSystemError(12345);
    E.Fail(-12);
    EXPECT_EQ(ResultText(NoSystem, true), "An exception occurred in the Quodlify procedure!\r\n\"Success\" (code: 0)");
    EXPECT_EQ(ResultText(NoSystem, false), "An exception occurred in the Quodlify procedure!");
    EXPECT_EQ(ResultText(E.FError, true),
              "Can't find a sequence-header!\r\nThis cannot be a correct source-file!\r\n\"Unknown error 12345\" "
              "(code: 12345)");
    // A detail says what failed instead of the system's error.
    EXPECT_EQ(ResultText(TError{-131, 0, "out.m2v is the source"}, true),
              "Can't open the output-file for writing!\r\nout.m2v is the source");
    EXPECT_EQ(ResultText(TError{-131, ENOENT, "out.m2v is the source"}, false),
              "Can't open the output-file for writing!\r\nout.m2v is the source");
}

// A failed open, then its report: the system error of the open is the one
// kept.
TEST_F(EngineError, AfterAFailedOpen)
{
    TTempDir Dir;
    SetLastSystemError(0);
    TRBuff R(16);
    // The system error was zeroed beforehand, so the ENOENT that Fail records can only come from
    // the failed open, which returns -121.
    E.Fail(R.Open(Dir.File("missing.m2v")));
    EXPECT_EQ(E.FError, (TError{-121, ENOENT, ""}));
    EXPECT_EQ(ResultText(E.FError, true), "Can't open the input-file!\r\n\"No such file or directory\" (code: 2)");
}

// Texts are taken from the message table when the text is made.
TEST_F(EngineError, UsesTheCurrentTexts)
{
    // These global message strings are put back by the fixture's TearDown.
    L_ErrReadBufOpen = "Eingabedatei?";
    L_ErrOther = "Fehler!\r\nNummer:";
    EXPECT_EQ(ResultText(TError{-121, ENOENT, ""}, true), "Eingabedatei?\r\n\"No such file or directory\" (code: 2)");
    // The generic text is followed by a space and the code number, here -3.
    EXPECT_EQ(ResultText(TError{-3, ENOENT, ""}, true),
              "Fehler!\r\nNummer: -3\r\n\"No such file or directory\" (code: 2)");
}

// ---------------------------------------------------------------- release

TEST(EngineRelease, FreeWriterWritesOutAndResetsBytesDone)
{
    TTempDir Dir;
    TFakeHost Host;
    TEngine E(100, 100, Host);
    E.FWriter = std::make_unique<TWBuff>(100);
    ASSERT_EQ(E.FWriter->Open(Dir.File("o")), 0);
    for (uint8_t B : {0x00, 0x00, 0x01, 0xB7})
        E.FWriter->WriteByte(B);
    E.FBytesDone = 12345;
    // FreeWriter writes out the buffered start code to the file, destroys the writer and zeroes
    // FBytesDone.
    E.FreeWriter();
    EXPECT_EQ(E.FWriter, nullptr);
    EXPECT_EQ(E.FBytesDone, 0);
    EXPECT_EQ(ReadFileBytes(Dir.File("o")), (TBytes{0x00, 0x00, 0x01, 0xB7}));
    E.FBytesDone = 7;
    // FBytesDone is zeroed even when there is no writer to release.
    E.FreeWriter(); // without a writer
    EXPECT_EQ(E.FBytesDone, 0);
}

TEST(EngineRelease, FreeReader)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("s"), {1, 2, 3});
    TFakeHost Host;
    TEngine E(100, 100, Host);
    E.FReader = std::make_unique<TRBuff>(100);
    ASSERT_EQ(E.FReader->Open(Dir.File("s")), 0);
    E.FBytesDone = 2;
    E.FreeReader();
    EXPECT_EQ(E.FReader, nullptr);
    // Unlike FreeWriter, FreeReader leaves FBytesDone as it was.
    EXPECT_EQ(E.FBytesDone, 2);
    E.FreeReader(); // without a reader
    EXPECT_EQ(E.FReader, nullptr);
}

TEST(EngineRelease, DestructionWritesOutTheWriter)
{
    TTempDir Dir;
    TFakeHost Host;
    {
        TEngine E(100, 100, Host);
        E.FWriter = std::make_unique<TWBuff>(100);
        ASSERT_EQ(E.FWriter->Open(Dir.File("o")), 0);
        E.FWriter->WriteByte(0x42);
        // A reader is present as well, so destruction must release both objects without showing
        // any message.
        E.FReader = std::make_unique<TRBuff>(100);
    }
    EXPECT_EQ(ReadFileBytes(Dir.File("o")), TBytes{0x42});
    EXPECT_TRUE(Host.Messages.empty());
}

// ---------------------------------------------------------------- progress

TEST(EngineProgress, ShareOf999RoundedHalfToEven)
{
    struct TCase {
        bool Reader;
        int64_t FileSize, Done;
        int32_t Expected;
    };
    // Progress is Done × 999 / FileSize, rounded half to even, and 0 without a reader or with a
    // file size of 0. For 1 of 54, 999/54 = 18.5 gives 18; for 1 of 74, 13.5 gives 14. The 2^33
    // cases need the product computed without overflow or loss: 2^32 × 999 / 2^33 = 499.5 gives
    // 500.
    const TCase Cases[] = {
        {false, 0, 1250000, 0},
        {true, 0, 0, 0},
        {true, 0, 5, 0},
        {true, 2500000, 0, 0},
        {true, 2500000, 1250000, 500}, // 499.5 -> 500
        {true, 54, 1, 18},             // 18.5 -> 18
        {true, 74, 1, 14},             // 13.5 -> 14
        {true, 1000, 1, 1},            // 0.999
        {true, 2000, 1, 0},            // 0.4995
        {true, 2500000, 2500000, 999},
        {true, int64_t{1} << 33, int64_t{1} << 32, 500},
        {true, (int64_t{1} << 33) + 2, (int64_t{1} << 33) + 1, 999},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Done) + " of " + std::to_string(C.FileSize));
        TFakeHost Host;
        TEngine E(100, 100, Host);
        if (C.Reader) {
            E.FReader = std::make_unique<TRBuff>(100);
            E.FReader->FFileSize = C.FileSize;
        }
        E.FBytesDone = C.Done;
        EXPECT_EQ(E.Progress(), C.Expected);
    }
}

// ---------------------------------------------------------------- requests

TEST(EngineRequests, PauseResumeStop)
{
    struct TCase {
        const char *Calls; // P pause, R resume, S stop
        uint8_t State;
    };
    // Pause sets 0x08, Resume clears it, and Stop sets 0x10, which nothing clears. "SPR" goes
    // through 0x18 back to 0x10, and "SR" stays at 0x10.
    const TCase Cases[] = {
        {"", 0x00}, {"P", 0x08}, {"PP", 0x08}, {"PR", 0x00}, {"R", 0x00},
        {"S", 0x10}, {"PS", 0x10}, {"SP", 0x18}, {"SPR", 0x10}, {"SR", 0x10}, {"SS", 0x10},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Calls);
        TFakeHost Host;
        TEngine E(100, 100, Host);
        // TQuodlify gets the same calls, and only its stop request is checked against bit 0x10.
        TQuodlify Q(100, 100, Host);
        for (const char *P = C.Calls; *P; ++P) {
            *P == 'P' ? E.Pause() : *P == 'R' ? E.Resume() : E.Stop();
            *P == 'P' ? Q.Pause() : *P == 'R' ? Q.Resume() : Q.Stop();
        }
        EXPECT_EQ(E.FState, C.State);
        EXPECT_EQ(Q.StopRequested(), (C.State & 0x10) != 0);
    }
}

// ---------------------------------------------------------------- record

// The settings a pass is made with hold their own copy of the source's
// record: the values a rewriter writes where nothing is changed.
TEST(PassSettings, DstCopiesTheSourceIndependently)
{
    TFilm S;
    S.AspectRatio = 2;
    S.FrameRateCode = 3;
    S.SeqDispExtFound = true;
    S.ColourDescription = 1;
    S.DisplayHorizontalSize = 720;
    S.DisplayVerticalSize = 576;
    // video_format 1 (PAL), colour values 5, 720 x 576: as the settings build it
    S.SeqDispExtBytes = std::string("\x00\x00\x01\xB5\x23\x05\x05\x05\x0B\x42\x12\x00", 12);
    S.UserData = std::string("\x01\x00\xFFuser", 7);
    S.UserDataFound = true;
    S.HorizontalSize = 720;
    S.VerticalSize = 576;
    S.BitRate = 0x3FFFF;
    S.IntraMatrix[63] = 83;
    S.NonIntraMatrix[0] = 16;
    S.CodedPictureTypes = "IBBPBB";
    S.TopFieldTypes[0] = 'I';
    S.BottomFieldTff[1023] = '+';
    S.BrokenLink = 1;

    // DefaultSettings builds the pass settings with Dst as a copy of the source's record.
    TPassSettings Settings = DefaultSettings(S);
    TFilm &D = Settings.Dst;
    EXPECT_EQ(D.SeqDispExtBytes, S.SeqDispExtBytes);
    EXPECT_EQ(D.UserData, S.UserData);
    EXPECT_TRUE(D.UserDataFound);
    EXPECT_EQ(D.HorizontalSize, 720);
    EXPECT_EQ(D.VerticalSize, 576);
    EXPECT_EQ(D.BitRate, 0x3FFFF);
    EXPECT_EQ(D.IntraMatrix, S.IntraMatrix);
    EXPECT_EQ(D.NonIntraMatrix, S.NonIntraMatrix);
    EXPECT_EQ(D.CodedPictureTypes, "IBBPBB");
    EXPECT_EQ(D.TopFieldTypes, S.TopFieldTypes);
    // Entries of the source left unset come through as zero.
    EXPECT_EQ(D.TopFieldTypes[5], '\0');
    EXPECT_EQ(D.BottomFieldTff, S.BottomFieldTff);
    EXPECT_EQ(D.BrokenLink, 1);

    // Changing the copy leaves the source values alone.
    D.UserData[0] = 'X';
    D.UserData += "more";
    D.SeqDispExtBytes.resize(9);
    D.IntraMatrix[63] = 1;
    D.TopFieldTypes[0] = 'B';
    D.CodedPictureTypes.clear();
    EXPECT_EQ(S.UserData, std::string("\x01\x00\xFFuser", 7));
    EXPECT_EQ(S.SeqDispExtBytes.size(), 12u);
    EXPECT_EQ(S.IntraMatrix[63], 83);
    EXPECT_EQ(S.TopFieldTypes[0], 'I');
    EXPECT_EQ(S.CodedPictureTypes, "IBBPBB");

    // And settings made again bring the source values back.
    Settings = DefaultSettings(S);
    EXPECT_EQ(D.UserData, S.UserData);
    EXPECT_EQ(D.SeqDispExtBytes, S.SeqDispExtBytes);
}

// ---------------------------------------------------------------- start codes

namespace {

// One scan input with the expected outcome of CopyToStartCode.
struct TScanCase {
    const char *Name;
    TBytes Src;
    bool Ends;          // the source ends inside the scan (EAbort)
    TBytes Written;     // what CopyToStartCode writes
    uint8_t Count;      // FWindowCount after CopyToStartCode
    TBytes Window;      // the counted window bytes
    int Next;           // the byte read after a found prefix, -1: end of source
};

// From these cases, a found prefix leaves 00 00 01 in the window with count 3, and the next read
// gives the start code's value byte. At the end of the source, the last two bytes (or fewer) stay
// counted in the window and are not written: "three bytes" writes AA and keeps BB CC. With zero
// stuffing, only the final 00 00 01 goes into the window and the extra zeros are written.
std::vector<TScanCase> ScanCases()
{
    std::vector<TScanCase> C = {
        {"leading bytes, then a prefix", {0xAA, 0xBB, 0, 0, 1, 0xB3}, false, {0xAA, 0xBB}, 3, {0, 0, 1}, 0xB3},
        {"prefix at once", {0, 0, 1, 0xB3, 0x11}, false, {}, 3, {0, 0, 1}, 0xB3},
        {"zero stuffing before the prefix", {0, 0, 0, 0, 1, 0xB8}, false, {0, 0}, 3, {0, 0, 1}, 0xB8},
        {"near prefixes", {0, 1, 0, 0, 2, 0, 0, 0, 1, 0}, false, {0, 1, 0, 0, 2, 0}, 3, {0, 0, 1}, 0x00},
        {"prefix ends the source", {0xAA, 0, 0, 1}, false, {0xAA}, 3, {0, 0, 1}, -1},
        {"only a prefix", {0, 0, 1}, false, {}, 3, {0, 0, 1}, -1},
        {"no prefix", {0xAA, 0xBB, 0xCC, 0xDD}, true, {0xAA, 0xBB}, 2, {0xCC, 0xDD}, -1},
        {"source ends in 00 00", {0xAA, 0, 0}, true, {0xAA}, 2, {0, 0}, -1},
        {"source ends in 00 00 00", {0xAA, 0, 0, 0}, true, {0xAA, 0}, 2, {0, 0}, -1},
        {"three bytes", {0xAA, 0xBB, 0xCC}, true, {0xAA}, 2, {0xBB, 0xCC}, -1},
        {"two bytes", {0xAA, 0xBB}, true, {}, 2, {0xAA, 0xBB}, -1},
        {"one byte", {0xAA}, true, {}, 1, {0xAA}, -1},
        {"empty", {}, true, {}, 0, {}, -1},
    };
    // Long spans, with and without a prefix at their end.
    TBytes Long;
    // Every third byte is 0 and all others are at least 0x80, so no two zeros are adjacent and the
    // span holds no prefix.
    for (int I = 0; I < 300; ++I)
        Long.push_back(static_cast<uint8_t>(I % 3 == 0 ? 0 : 0x80 + I % 100));
    TBytes WithPrefix = Long;
    WithPrefix.insert(WithPrefix.end(), {0, 0, 1, 0xB5, 0x14});
    C.push_back({"long span, then a prefix", WithPrefix, false, Long, 3, {0, 0, 1}, 0xB5});
    // Without a prefix, all but the last two bytes are written, and those two stay in the window.
    C.push_back({"long span without a prefix", Long, true, TBytes(Long.begin(), Long.end() - 2), 2,
                 TBytes(Long.end() - 2, Long.end()), -1});
    return C;
}

class StartCodes : public ::testing::Test {
protected:
    // An engine reading Src through a block of ReadBlock bytes and writing
    // through a block of WriteBlock bytes.
    void Start(const TBytes &Src, int32_t ReadBlock, int32_t WriteBlock)
    {
        // Fresh files each time: emptying a written file costs a disk flush.
        E.reset();
        std::filesystem::remove(Dir.File("src"));
        std::filesystem::remove(Dir.File("dst"));
        WriteFileBytes(Dir.File("src"), Src);
        E = std::make_unique<TEngine>(100, 100, Host);
        E->FReader = std::make_unique<TRBuff>(ReadBlock);
        E->FReader->Open(Dir.File("src"));
        E->FWriter = std::make_unique<TWBuff>(WriteBlock);
        ASSERT_EQ(E->FWriter->Open(Dir.File("dst")), 0);
    }
    // FreeWriter flushes and closes the writer, so the file holds everything written before it is
    // read back.
    TBytes Written()
    {
        E->FreeWriter();
        return ReadFileBytes(Dir.File("dst"));
    }
    // A read past the end of the source throws EAbort, which is mapped to -1 to match
    // TScanCase::Next.
    int NextByte()
    {
        try {
            return E->FReader->ReadByte();
        } catch (const EAbort &) {
            return -1;
        }
    }

    TTempDir Dir;
    TFakeHost Host;
    std::unique_ptr<TEngine> E;
};

// Tiny blocks put block boundaries at every offset inside the prefix and the window bytes. A
// 4096-byte block holds every source in one block.
const int32_t ReadBlocks[] = {1, 2, 3, 4, 5, 7, 64, 4096};

} // namespace

TEST_F(StartCodes, CopyToStartCode)
{
    for (const TScanCase &C : ScanCases())
        for (int32_t RB : ReadBlocks)
            for (int32_t WB : {1, 64}) {
                SCOPED_TRACE(std::string(C.Name) + ", read block " + std::to_string(RB) + ", write block " +
                             std::to_string(WB));
                Start(C.Src, RB, WB);
                bool Ended = false;
                try {
                    E->CopyToStartCode();
                } catch (const EAbort &) {
                    Ended = true;
                }
                EXPECT_EQ(Ended, C.Ends);
                // This is an ASSERT because the next line reads C.Count bytes of FWindow.
                ASSERT_EQ(E->FWindowCount, C.Count);
                EXPECT_EQ(Hex(E->FWindow, C.Count), Hex(C.Window));
                if (!C.Ends) {
                    EXPECT_EQ(NextByte(), C.Next);
                }
                EXPECT_EQ(Hex(Written()), Hex(C.Written));
            }
}

// The same scan writes nothing and leaves FWindowCount alone.
TEST_F(StartCodes, SkipToStartCode)
{
    for (const TScanCase &C : ScanCases())
        for (int32_t RB : ReadBlocks) {
            SCOPED_TRACE(std::string(C.Name) + ", read block " + std::to_string(RB));
            Start(C.Src, RB, 64);
            // The scan must leave FWindowCount unchanged whatever its value beforehand.
            for (uint8_t Before : {0, 2, 3}) {
                // Each pass rescans the same source from its start.
                E->FReader->Seek(0);
                E->FWindowCount = Before;
                bool Ended = false;
                try {
                    E->SkipToStartCode();
                } catch (const EAbort &) {
                    Ended = true;
                }
                EXPECT_EQ(Ended, C.Ends);
                EXPECT_EQ(E->FWindowCount, Before);
                if (!C.Ends) {
                    EXPECT_EQ(Hex(E->FWindow, 3), "00 00 01");
                    EXPECT_EQ(NextByte(), C.Next);
                }
            }
            EXPECT_TRUE(Written().empty());
        }
}

TEST_F(StartCodes, WriteStartCode)
{
    Start({}, 4, 3);
    E->WriteStartCode(0xB3);
    E->WriteStartCode(0x00);
    // The three bits 101 fill the top of a byte, which is padded with zeros to A0 before the next
    // prefix.
    E->FWriter->WriteBits(3, 5); // a partial byte is completed first
    E->WriteStartCode(0xFF);
    EXPECT_EQ(Hex(Written()), "00 00 01 B3 00 00 01 00 A0 00 00 01 FF");
}

// Copying start code by start code, and at the end the counted window
// bytes, gives back the source exactly, wherever the blocks end.
TEST_F(StartCodes, CopyLoopReproducesTheSource)
{
    // A fixed seed gives the same 40 sources on every run.
    std::mt19937 Rng(99);
    for (int Round = 0; Round < 40; ++Round) {
        TBytes Src;
        const int Len = 1 + static_cast<int>(Rng() % 120);
        for (int I = 0; I < Len; ++I) {
            // In one draw of eight a prefix is inserted, in three a zero byte, and otherwise a
            // random byte. This makes zero runs, stuffing and prefixes split over block boundaries
            // frequent.
            const unsigned K = Rng() % 8;
            if (K == 0)
                Src.insert(Src.end(), {0, 0, 1});
            else
                Src.push_back(static_cast<uint8_t>(K < 4 ? 0 : Rng()));
        }
        for (int32_t RB : {1, 3, 4, 64}) {
            SCOPED_TRACE("round " + std::to_string(Round) + ", read block " + std::to_string(RB));
            Start(Src, RB, 5);
            // The loop copies up to each prefix, then reads the start code's value byte and writes
            // the prefix and value back. It stops when the source ends inside a scan or right
            // after a prefix.
            for (;;) {
                try {
                    E->CopyToStartCode();
                } catch (const EAbort &) {
                    break;
                }
                const int V = NextByte();
                if (V < 0)
                    break;
                E->WriteStartCode(static_cast<uint8_t>(V));
            }
            // The window bytes are those CopyToStartCode counted but did not write, or a final
            // prefix with no value byte after it. Writing them out completes the copy.
            for (int I = 0; I < E->FWindowCount; ++I)
                E->FWriter->WriteByte(E->FWindow[I]);
            ASSERT_EQ(Hex(Written()), Hex(Src));
        }
    }
}
