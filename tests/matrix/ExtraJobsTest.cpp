/*
 * Tests the quantiser-matrix helpers: the zig-zag table giving each scan position its row and
 * column, the default matrices, the display text of a matrix, and saving and loading matrix files.
 * A TQuantMatrix holds 64 bytes in scan order, and ZigZagToMatrix turns it into rows and columns,
 * which is how the tests compare values with the row-wise text and file layouts. File tests work
 * inside a TTempDir. They preload the destination with Marker so that any write by a failed load
 * shows, and they check the reason LoadMatrixFile fills and the 0 or 206 that SaveMatrixFile
 * returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "matrix/ExtraJobs.h"
#include "support/TempDir.h"

namespace {

// Copy the characters of a string into bytes and back, one byte per char, so file contents can be
// built and compared as text.
std::vector<uint8_t> Bytes(const std::string &Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }
std::string Text(const std::vector<uint8_t> &Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// A destination filled with this byte shows whether a failed load wrote anything, and after a
// successful load each of its bytes is compared with the file's values.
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
    // With 64 entries, 128 bytes leaves two bytes per entry, one each for Row and Column.
    static_assert(sizeof(ZigZagScan) == 128);
}

TEST(ZigZagScan, MatrixPutsEachScanPositionAtItsRowAndColumn)
{
    // If rows and columns were swapped, Rows[0][1] would get 8 instead of 1, so every cell holding
    // its own raster index proves the orientation.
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
    // Scan position 5 is raster index 2, so its 19 is the third value of the first row in the
    // saved file below; positions 1 and 2, both 16, land at row 0 column 1 and row 1 column 0.
    EXPECT_EQ(DefaultIntraMatrix, Intra);
    EXPECT_TRUE(std::all_of(DefaultNonIntraMatrix.begin(), DefaultNonIntraMatrix.end(),
                            [](uint8_t V) { return V == 16; }));
}

TEST(MatrixToText, OfTheDefaultsIsTheFixedText)
{
    EXPECT_EQ(MatrixToText(DefaultIntraMatrix), DefaultIntraMatrixText);
    EXPECT_EQ(MatrixToText(DefaultNonIntraMatrix), DefaultNonIntraMatrixText);
    // The first line is 8 two-digit values, 7 blanks and a CRLF: 16 + 7 + 2 = 25 characters, with
    // 8 shown as 08.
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
    // Indices are scan positions: position 2 is row 1 column 0, so 100 starts the second line.
    M[0] = 8;   // row 0 column 0
    M[1] = 255; // row 0 column 1
    M[2] = 100; // row 1 column 0
    const std::string T = MatrixToText(M);
    // 255 keeps its three digits, so the first line is 24 characters and its CR is character 25;
    // the next substring starts with the LF.
    EXPECT_EQ(T.substr(0, 25), "08 255 00 00 00 00 00 00\r");
    EXPECT_EQ(T.substr(25, 10), "\n100 00 00");
    EXPECT_NE(T.back(), '\n');
}

TEST(MatrixFile, SavedDefaultIntraMatrixIsTheCommaLayout)
{
    TTempDir Dir;
    const std::string Name = Dir.File("intra.mat");
    ASSERT_EQ(SaveMatrixFile(Name, DefaultIntraMatrix), 0);
    // Each value is right-aligned in two places (8 as " 8") and followed by a comma, except the
    // last of the file; seven lines of 8 × 2 + 8 + 2 = 26 bytes and a last line of 25 give 207.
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
        M[I] = static_cast<uint8_t>(I * 37 % 255 + 1); // 1..255: one- two- and three-digit values
    M[10] = 1;
    M[11] = 255;
    M[12] = 9;
    M[13] = 100;
    ASSERT_EQ(SaveMatrixFile(Name, M), 0);
    // Preloading with Marker makes the equality below show that every one of the 64 bytes came
    // from the file.
    TQuantMatrix Loaded = Marker();
    ASSERT_TRUE(LoadMatrixFile(Name, Loaded));
    EXPECT_EQ(Loaded, M);
}

// Files the program saves, the display text of a matrix and the usual
// hand-made layouts load, with any usual line end.
TEST(MatrixFile, EightLinesOfEightNumbersFrom1To255)
{
    const struct {
        const char *Name;
        std::string Line; // the first line; the others are "9 9 9 9 9 9 9 9"
        std::array<int, 8> Row;
    } Cases[] = {
        {"blanks", "1 2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"as saved", " 8,16,19,22,26,27,29,34,", {8, 16, 19, 22, 26, 27, 29, 34}},
        {"as displayed", "08 16 19 22 26 27 29 255", {8, 16, 19, 22, 26, 27, 29, 255}},
        {"commas and blanks", "1, 2 ,3 , 4,5,6,7,8 , ", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"tabs", "\t1\t2\t3\t4\t5\t6\t7\t8\t", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"leading zeros", "001 0255 1 1 1 1 1 1", {1, 255, 1, 1, 1, 1, 1, 1}},
    };
    const char *const Ends[] = {"\n", "\r\n", "\r"};
    TTempDir Dir;
    for (const auto &C : Cases) {
        for (const char *End : Ends) {
            // With Last, a line end, a line of two blanks and another line end follow the eighth
            // row, so trailing blank lines are accepted.
            for (const bool Last : {false, true}) { // a line end after the last line, or none
                SCOPED_TRACE(std::string(C.Name) + (Last ? ", line end at the end" : ""));
                std::string Content = C.Line;
                for (int R = 1; R < 8; ++R)
                    Content += End + std::string("9 9 9 9 9 9 9 9");
                if (Last)
                    Content += std::string(End) + "  " + End; // and a blank line
                WriteFileBytes(Dir.File("m"), Bytes(Content));
                TQuantMatrix M = Marker();
                // Preset so that the check below shows a successful load clears the reason.
                std::string Why = "stale";
                ASSERT_TRUE(LoadMatrixFile(Dir.File("m"), M, &Why)) << Why;
                EXPECT_EQ(Why, "");
                const TMatrix8x8 Rows = ZigZagToMatrix(M);
                for (int Col = 0; Col < 8; ++Col)
                    EXPECT_EQ(Rows[0][Col], C.Row[Col]);
                for (int R = 1; R < 8; ++R)
                    for (int Col = 0; Col < 8; ++Col)
                        EXPECT_EQ(Rows[R][Col], 9);
            }
        }
    }
}

// Anything else is refused, naming the line; the destination stays as it
// was. (The old reader kept the low 8 bits, skipped letters and signs and
// filled missing rows with zeros.)
TEST(MatrixFile, AnythingElseIsRefusedNamingTheLine)
{
    const std::string Row = "9 9 9 9 9 9 9 9";
    std::string Seven;
    for (int R = 0; R < 7; ++R)
        Seven += Row + "\n";
    const struct {
        const char *Name;
        std::string Content;
        std::string Why; // before the rule that follows every reason
    } Cases[] = {
        {"256", "256 1 1 1 1 1 1 1\n" + Seven, "line 1: 256 is not a value from 1 to 255"},
        {"300", Seven + "1 1 1 300 1 1 1 1\n", "line 8: 300 is not a value from 1 to 255"},
        {"0", "0 1 1 1 1 1 1 1\n" + Seven, "line 1: 0 is not a value from 1 to 255"},
        {"a long number", "1 99999999999999999999 1 1 1 1 1 1\n" + Seven,
         "line 1: 99999999999999999999 is not a value from 1 to 255"},
        {"a sign", "-5 1 1 1 1 1 1 1\n" + Seven, "line 1: \"-5\" is not a whole number"},
        {"a point", "1.5 1 1 1 1 1 1 1\n" + Seven, "line 1: \"1.5\" is not a whole number"},
        {"letters", Row + "\n" + "1 2 three 4 5 6 7 8\n" + Seven, "line 2: \"three\" is not a whole number"},
        {"semicolons", "1;2;3;4;5;6;7;8\n" + Seven, "line 1: \"1;2;3;4;5;6;7;8\" is not a whole number"},
        {"two commas", "1,,2 3 4 5 6 7 8\n" + Seven, "line 1: \",2\" is not a whole number"},
        {"seven numbers", "1 2 3 4 5 6 7\n" + Seven, "line 1 holds 7 numbers, not 8"},
        {"nine numbers", Seven + "1 2 3 4 5 6 7 8 9\n", "line 8 holds more than 8 numbers"},
        {"an empty line", Row + "\n\n" + Seven, "line 2 holds 0 numbers, not 8"},
        {"seven lines", Seven, "line 8 is missing: the file ends after 7 lines"},
        {"an empty file", "", "line 1 is missing: the file ends after 0 lines"},
        {"a ninth line", Seven + Row + "\n\n" + Row + "\n", "line 10: more than 8 lines of numbers"},
        {"CR only, one line short", "1 1 1 1 1 1 1 1\r1 1 1 1 1 1 1 1\r", "line 3 is missing: the file ends after 2 lines"},
    };
    TTempDir Dir;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteFileBytes(Dir.File("m"), Bytes(C.Content));
        TQuantMatrix M = Marker();
        std::string Why;
        EXPECT_FALSE(LoadMatrixFile(Dir.File("m"), M, &Why));
        EXPECT_EQ(Why, C.Why + " (a matrix file holds 8 lines of 8 whole numbers from 1 to 255)");
        EXPECT_EQ(M, Marker());
    }
}

// A file that can't be read gives no reason (the caller's message says it).
TEST(MatrixFile, FailedLoadLeavesTheDestinationAlone)
{
    TTempDir Dir;
    const std::string Names[] = {"", Dir.File("missing")};
    // An empty name and a missing file both fail with the reason cleared from "stale" to empty.
    for (const std::string &Name : Names) {
        TQuantMatrix M = Marker();
        std::string Why = "stale";
        EXPECT_FALSE(LoadMatrixFile(Name, M, &Why)) << Name;
        EXPECT_EQ(Why, "") << Name;
        EXPECT_EQ(M, Marker()) << Name;
    }
}

TEST(MatrixFile, ReadErrorLeavesTheDestinationAlone)
{
    // A folder opens for reading but every read fails.
    TTempDir Dir;
    TQuantMatrix M = Marker();
    std::string Why = "stale";
    EXPECT_FALSE(LoadMatrixFile(Dir.Path(), M, &Why));
    EXPECT_EQ(Why, "");
    EXPECT_EQ(M, Marker());
}

TEST(MatrixFile, SaveFailuresGive206)
{
    TTempDir Dir;
    // An empty name, a missing parent folder and a folder given as the name all return 206, the
    // same code a failed write gives below.
    EXPECT_EQ(SaveMatrixFile("", DefaultIntraMatrix), 206);
    EXPECT_EQ(SaveMatrixFile(Dir.File("no/such/folder.mat"), DefaultIntraMatrix), 206);
    EXPECT_EQ(SaveMatrixFile(Dir.Path(), DefaultIntraMatrix), 206);
    // Opens, but no byte can be written.
    EXPECT_EQ(SaveMatrixFile("/dev/full", DefaultIntraMatrix), 206);
}
