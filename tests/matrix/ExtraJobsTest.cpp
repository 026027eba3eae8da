#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "matrix/ExtraJobs.h"
#include "support/TempDir.h"

namespace {

std::vector<uint8_t> Bytes(const std::string &Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }
std::string Text(const std::vector<uint8_t> &Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

TQuantMatrix Marker()
{
    TQuantMatrix M;
    M.fill(0xA5);
    return M;
}

// A matrix with its raster index as value: row r column c holds r*8+c.
TQuantMatrix RasterIndexMatrix()
{
    TQuantMatrix M{};
    for (std::size_t I = 0; I < 64; ++I)
        M[I] = static_cast<uint8_t>(ZigZagScan[I].Row * 8 + ZigZagScan[I].Column);
    return M;
}

} // namespace

TEST(ZigZagScan, IsTheMpeg2ZigZagScan)
{
    // Raster index (row * 8 + column) of each scan position, as the
    // zig-zag scan of the MPEG-2 (and JPEG) standards lists it.
    const int Raster[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (int I = 0; I < 64; ++I) {
        EXPECT_EQ(ZigZagScan[I].Row * 8 + ZigZagScan[I].Column, Raster[I]) << "scan position " << I;
    }
    // The orientation: position 1 is row 0 column 1, position 2 row 1 column 0.
    EXPECT_EQ(ZigZagScan[1].Column, 1);
    EXPECT_EQ(ZigZagScan[1].Row, 0);
    EXPECT_EQ(ZigZagScan[62].Column, 6);
    EXPECT_EQ(ZigZagScan[62].Row, 7);
    static_assert(sizeof(ZigZagScan) == 128);
}

TEST(ZigZagScan, MatrixPutsEachScanPositionAtItsRowAndColumn)
{
    const TMatrix8x8 Rows = ZigZagToMatrix(RasterIndexMatrix());
    for (int R = 0; R < 8; ++R)
        for (int C = 0; C < 8; ++C)
            EXPECT_EQ(Rows[R][C], R * 8 + C);
}

TEST(DefaultMatrices, AreHeldInScanOrder)
{
    // The default intra matrix as a stream carries it (scan order).
    const TQuantMatrix Intra = {8,  16, 16, 19, 16, 19, 22, 22, 22, 22, 22, 22, 26, 24, 26, 27,
                                27, 27, 26, 26, 26, 26, 27, 27, 27, 29, 29, 29, 34, 34, 34, 29,
                                29, 29, 27, 27, 29, 29, 32, 32, 34, 34, 37, 38, 37, 35, 35, 34,
                                35, 38, 38, 40, 40, 40, 48, 48, 46, 46, 56, 56, 58, 69, 69, 83};
    EXPECT_EQ(DefaultIntraMatrix, Intra);
    EXPECT_TRUE(std::all_of(DefaultNonIntraMatrix.begin(), DefaultNonIntraMatrix.end(),
                            [](uint8_t V) { return V == 16; }));
}

TEST(MatrixToText, OfTheDefaultsIsTheFixedText)
{
    EXPECT_EQ(MatrixToText(DefaultIntraMatrix), DefaultIntraMatrixText);
    EXPECT_EQ(MatrixToText(DefaultNonIntraMatrix), DefaultNonIntraMatrixText);
    EXPECT_EQ(std::string(DefaultIntraMatrixText).substr(0, 25), "08 16 19 22 26 27 29 34\r\n");
    const std::string Row16 = "16 16 16 16 16 16 16 16";
    std::string NonIntra = Row16;
    for (int I = 1; I < 8; ++I)
        NonIntra += "\r\n" + Row16;
    EXPECT_EQ(std::string(DefaultNonIntraMatrixText), NonIntra);
}

TEST(MatrixToText, PadsToTwoDigitsAndKeepsThreeDigitValues)
{
    TQuantMatrix M{};
    M[0] = 8;   // row 0 column 0
    M[1] = 255; // row 0 column 1
    M[2] = 100; // row 1 column 0
    const std::string T = MatrixToText(M);
    EXPECT_EQ(T.substr(0, 25), "08 255 00 00 00 00 00 00\r");
    EXPECT_EQ(T.substr(25, 10), "\n100 00 00");
    EXPECT_NE(T.back(), '\n');
}

TEST(MatrixFile, SavedDefaultIntraMatrixIsTheCommaLayout)
{
    TTempDir Dir;
    const std::string Name = Dir.File("intra.mat");
    ASSERT_EQ(SaveMatrixFile(Name, DefaultIntraMatrix), 0);
    const std::string Expected = " 8,16,19,22,26,27,29,34,\r\n"
                                 "16,16,22,24,27,29,34,37,\r\n"
                                 "19,22,26,27,29,34,34,38,\r\n"
                                 "22,22,26,27,29,34,37,40,\r\n"
                                 "22,26,27,29,32,35,40,48,\r\n"
                                 "26,27,29,32,35,40,48,58,\r\n"
                                 "26,27,29,34,38,46,56,69,\r\n"
                                 "27,29,35,38,46,56,69,83\r\n";
    const std::string Got = Text(ReadFileBytes(Name));
    EXPECT_EQ(Got.size(), 207u);
    EXPECT_EQ(Got, Expected);
}

TEST(MatrixFile, SaveThenLoadGivesTheSameValues)
{
    TTempDir Dir;
    const std::string Name = Dir.File("m.txt");
    TQuantMatrix M{};
    for (std::size_t I = 0; I < 64; ++I)
        M[I] = static_cast<uint8_t>(I * 37 + 5); // 0..255 range: one- two- and three-digit values
    M[10] = 0;
    M[11] = 255;
    M[12] = 9;
    M[13] = 100;
    ASSERT_EQ(SaveMatrixFile(Name, M), 0);
    TQuantMatrix Loaded = Marker();
    ASSERT_TRUE(LoadMatrixFile(Name, Loaded));
    EXPECT_EQ(Loaded, M);
}

TEST(MatrixFile, SizeBoundaryIs128Bytes)
{
    TTempDir Dir;
    std::string Content;
    for (int R = 0; R < 8; ++R) {
        if (R > 0)
            Content += '\n';
        Content += "1 2 3 4 5 6 7 8";
    }
    ASSERT_EQ(Content.size(), 127u);
    WriteFileBytes(Dir.File("a"), Bytes(Content));
    TQuantMatrix M = Marker();
    EXPECT_FALSE(LoadMatrixFile(Dir.File("a"), M));
    EXPECT_EQ(M, Marker());

    WriteFileBytes(Dir.File("b"), Bytes(Content + "\n"));
    ASSERT_TRUE(LoadMatrixFile(Dir.File("b"), M));
    const TMatrix8x8 Rows = ZigZagToMatrix(M);
    for (int R = 0; R < 8; ++R)
        for (int C = 0; C < 8; ++C)
            EXPECT_EQ(Rows[R][C], C + 1);
}

TEST(MatrixFile, ValueExtractionRules)
{
    struct TCase {
        const char *Line; // the first line, without its line end
        std::array<int, 8> Row;
    };
    const TCase Cases[] = {
        {"1 2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"1 2 3", {1, 2, 3, 3, 3, 3, 3, 3}},     // the last value repeats
        {"1 2 3,", {1, 2, 3, 0, 0, 0, 0, 0}},    // a separator after it gives zeros
        {"1 2 3\r", {1, 2, 3, 3, 3, 3, 3, 3}},   // CR LF is a line end, not a separator
        {"1\r2 3", {12, 3, 3, 3, 3, 3, 3, 3}},   // a lone CR separates nothing
        {"-5 -7", {5, 7, 7, 7, 7, 7, 7, 7}},     // signs are dropped
        {"1.5", {1, 5, 5, 5, 5, 5, 5, 5}},       // a point splits
        {"300 0", {44, 0, 0, 0, 0, 0, 0, 0}},    // low eight bits
        {"08;16;19;22;26;27;29;34;99", {8, 16, 19, 22, 26, 27, 29, 34}},
        {"1\t2\t3\t4\t5\t6\t7\t8\t", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"  7", {7, 7, 7, 7, 7, 7, 7, 7}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a b c", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1,,2", {1, 2, 2, 2, 2, 2, 2, 2}},      // several separators are one
        // Runs too long for 32 bits keep the low eight bits of their value:
        // 10^20 - 1 is 255 modulo 256, 2^32 + 7 is 7.
        {"99999999999999999999 4294967303 256", {255, 7, 0, 0, 0, 0, 0, 0}},
    };
    TTempDir Dir;
    for (const TCase &Case : Cases) {
        // Seven more rows of 9, then text after the eighth line to pass the
        // size test; that text is never read.
        std::string Content = std::string(Case.Line) + "\n";
        for (int R = 1; R < 8; ++R)
            Content += "9 9 9 9 9 9 9 9\n";
        Content += std::string(128, '1');
        const std::string Name = Dir.File("case.mat");
        WriteFileBytes(Name, Bytes(Content));
        TQuantMatrix M = Marker();
        ASSERT_TRUE(LoadMatrixFile(Name, M)) << Case.Line;
        const TMatrix8x8 Rows = ZigZagToMatrix(M);
        for (int C = 0; C < 8; ++C)
            EXPECT_EQ(Rows[0][C], Case.Row[C]) << "line \"" << Case.Line << "\" column " << C;
        for (int R = 1; R < 8; ++R)
            for (int C = 0; C < 8; ++C)
                EXPECT_EQ(Rows[R][C], 9) << Case.Line;
    }
}

TEST(MatrixFile, MissingRowsAreZero)
{
    TTempDir Dir;
    std::string Content;
    for (int R = 0; R < 3; ++R)
        Content += "10, 20, 30, 40, 50, 60, 70, 80,                                   \r\n";
    ASSERT_GE(Content.size(), 128u);
    WriteFileBytes(Dir.File("m"), Bytes(Content));
    TQuantMatrix M = Marker();
    ASSERT_TRUE(LoadMatrixFile(Dir.File("m"), M));
    const TMatrix8x8 Rows = ZigZagToMatrix(M);
    for (int R = 0; R < 8; ++R)
        for (int C = 0; C < 8; ++C)
            EXPECT_EQ(Rows[R][C], R < 3 ? (C + 1) * 10 : 0) << R << "," << C;
}

TEST(MatrixFile, FailedLoadLeavesTheDestinationAlone)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("small"), Bytes(std::string(127, '5')));
    WriteFileBytes(Dir.File("empty"), {});
    const std::string Names[] = {"", Dir.File("missing"), Dir.File("small"), Dir.File("empty")};
    for (const std::string &Name : Names) {
        TQuantMatrix M = Marker();
        EXPECT_FALSE(LoadMatrixFile(Name, M)) << Name;
        EXPECT_EQ(M, Marker()) << Name;
    }
}

TEST(MatrixFile, ReadErrorLeavesTheDestinationAlone)
{
    // A folder opens for reading but every read fails.
    TTempDir Dir;
    struct stat St {};
    ASSERT_EQ(stat(Dir.Path().c_str(), &St), 0);
    if (St.st_size < 128)
        GTEST_SKIP() << "folders on this file system report fewer than 128 bytes";
    TQuantMatrix M = Marker();
    EXPECT_FALSE(LoadMatrixFile(Dir.Path(), M));
    EXPECT_EQ(M, Marker());
}

TEST(MatrixFile, SaveFailuresGive206)
{
    TTempDir Dir;
    EXPECT_EQ(SaveMatrixFile("", DefaultIntraMatrix), 206);
    EXPECT_EQ(SaveMatrixFile(Dir.File("no/such/folder.mat"), DefaultIntraMatrix), 206);
    EXPECT_EQ(SaveMatrixFile(Dir.Path(), DefaultIntraMatrix), 206);
    // Opens, but no byte can be written.
    EXPECT_EQ(SaveMatrixFile("/dev/full", DefaultIntraMatrix), 206);
}
