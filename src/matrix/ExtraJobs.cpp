#include "matrix/ExtraJobs.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

// Scan position to (column, row), alternate_scan 0.
constexpr std::array<TScanPos, 64> ScanTable = {{
    {0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1},
    {1, 2}, {0, 3}, {0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, 0},
    {4, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}, {0, 6}, {1, 5}, {2, 4},
    {3, 3}, {4, 2}, {5, 1}, {6, 0}, {7, 0}, {6, 1}, {5, 2}, {4, 3},
    {3, 4}, {2, 5}, {1, 6}, {0, 7}, {1, 7}, {2, 6}, {3, 5}, {4, 4},
    {5, 3}, {6, 2}, {7, 1}, {7, 2}, {6, 3}, {5, 4}, {4, 5}, {3, 6},
    {2, 7}, {3, 7}, {4, 6}, {5, 5}, {6, 4}, {7, 3}, {7, 4}, {6, 5},
    {5, 6}, {4, 7}, {5, 7}, {6, 6}, {7, 5}, {7, 6}, {6, 7}, {7, 7},
}};

constexpr TQuantMatrix MatrixToScan(const TMatrix8x8 &Rows)
{
    TQuantMatrix Scan{};
    for (std::size_t I = 0; I < Scan.size(); ++I)
        Scan[I] = Rows[ScanTable[I].Row][ScanTable[I].Column];
    return Scan;
}

constexpr TMatrix8x8 IntraRows = {{
    {8, 16, 19, 22, 26, 27, 29, 34},
    {16, 16, 22, 24, 27, 29, 34, 37},
    {19, 22, 26, 27, 29, 34, 34, 38},
    {22, 22, 26, 27, 29, 34, 37, 40},
    {22, 26, 27, 29, 32, 35, 40, 48},
    {26, 27, 29, 32, 35, 40, 48, 58},
    {26, 27, 29, 34, 38, 46, 56, 69},
    {27, 29, 35, 38, 46, 56, 69, 83},
}};

constexpr TMatrix8x8 NonIntraRows = [] {
    TMatrix8x8 Rows{};
    for (auto &Row : Rows)
        Row.fill(16);
    return Rows;
}();

constexpr std::size_t BlockSize = 128;

inline bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// One line of a matrix file without its line end. A CR directly before the
// LF ends nothing; a CR anywhere else is dropped. At the end of the file the
// line is empty. False on a read error.
bool ReadMatrixLine(std::FILE *F, std::string &Line)
{
    Line.clear();
    for (;;) {
        const int C = std::getc(F);
        if (C == EOF)
            return !std::ferror(F);
        if (C == '\n')
            return true;
        // A CR is dropped whether or not an LF follows it.
        if (C != '\r')
            Line.push_back(static_cast<char>(C));
    }
}

// The eight values of one line. Non-digits separate values; a value is the
// low eight bits of its digit run (the run is summed modulo 2^32, which
// keeps the low eight bits of any length exact). After a run that ends the
// line nothing is consumed, so the last value repeats; after a run that is
// followed by a separator that separator is consumed, so a line ending in a
// separator gives zeros for the missing values.
std::array<uint8_t, 8> LineValues(const std::string &Line)
{
    std::array<uint8_t, 8> Values{};
    std::size_t Pos = 0;
    const std::size_t Len = Line.size();
    for (uint8_t &V : Values) {
        while (Pos < Len && !IsDigit(Line[Pos]))
            ++Pos;
        if (Pos == Len) {
            V = 0;
            continue;
        }
        uint32_t Number = 0;
        std::size_t End = Pos;
        while (End < Len && IsDigit(Line[End])) {
            Number = Number * 10u + static_cast<uint32_t>(Line[End] - '0');
            ++End;
        }
        V = static_cast<uint8_t>(Number & 0xFFu);
        if (End < Len)
            Pos = End + 1;
    }
    return Values;
}

bool WriteAll(std::FILE *F, const std::string &Text)
{
    return std::fwrite(Text.data(), 1, Text.size(), F) == Text.size();
}

} // namespace

const std::array<TScanPos, 64> ZigZagScan = ScanTable;

const TQuantMatrix DefaultIntraMatrix = MatrixToScan(IntraRows);
const TQuantMatrix DefaultNonIntraMatrix = MatrixToScan(NonIntraRows);

const char *const DefaultIntraMatrixText =
    "08 16 19 22 26 27 29 34\r\n"
    "16 16 22 24 27 29 34 37\r\n"
    "19 22 26 27 29 34 34 38\r\n"
    "22 22 26 27 29 34 37 40\r\n"
    "22 26 27 29 32 35 40 48\r\n"
    "26 27 29 32 35 40 48 58\r\n"
    "26 27 29 34 38 46 56 69\r\n"
    "27 29 35 38 46 56 69 83";

const char *const DefaultNonIntraMatrixText =
    "16 16 16 16 16 16 16 16\r\n"
    "16 16 16 16 16 16 16 16\r\n"
    "16 16 16 16 16 16 16 16\r\n"
    "16 16 16 16 16 16 16 16\r\n"
    "16 16 16 16 16 16 16 16\r\n"
    "16 16 16 16 16 16 16 16\r\n"
    "16 16 16 16 16 16 16 16\r\n"
    "16 16 16 16 16 16 16 16";

TMatrix8x8 ZigZagToMatrix(const TQuantMatrix &Scan)
{
    TMatrix8x8 Rows{};
    for (std::size_t I = 0; I < Scan.size(); ++I)
        Rows[ZigZagScan[I].Row][ZigZagScan[I].Column] = Scan[I];
    return Rows;
}

bool LoadMatrixFile(const std::string &FileName, TQuantMatrix &Dest)
{
    if (FileName.empty())
        return false;
    std::FILE *F = std::fopen(FileName.c_str(), "rb");
    if (!F)
        return false;

    bool Ok = true;
    struct stat St {};
    if (fstat(fileno(F), &St) != 0 || St.st_size / static_cast<off_t>(BlockSize) < 1)
        Ok = false;

    TMatrix8x8 Rows{};
    std::string Line;
    for (std::size_t R = 0; Ok && R < Rows.size(); ++R) {
        if (!ReadMatrixLine(F, Line))
            Ok = false;
        else
            Rows[R] = LineValues(Line);
    }
    std::fclose(F);

    if (Ok)
        Dest = MatrixToScan(Rows);
    return Ok;
}

uint8_t SaveMatrixFile(const std::string &FileName, TQuantMatrix Matrix)
{
    constexpr uint8_t Failed = 206;
    if (FileName.empty())
        return Failed;
    std::FILE *F = std::fopen(FileName.c_str(), "wb");
    if (!F)
        return Failed;

    const TMatrix8x8 Rows = ZigZagToMatrix(Matrix);
    bool Ok = true;
    char Field[8];
    for (std::size_t R = 0; Ok && R < Rows.size(); ++R) {
        std::string Line;
        for (uint8_t V : Rows[R]) {
            std::snprintf(Field, sizeof Field, "%2u,", static_cast<unsigned>(V));
            Line += Field;
        }
        if (R == Rows.size() - 1)
            Line.pop_back();
        Line += "\r\n";
        Ok = WriteAll(F, Line);
    }
    if (std::fclose(F) != 0)
        Ok = false;
    return Ok ? 0 : Failed;
}

std::string MatrixToText(TQuantMatrix Matrix)
{
    const TMatrix8x8 Rows = ZigZagToMatrix(Matrix);
    std::string Text;
    Text.reserve(Rows.size() * 26);
    char Field[8];
    for (std::size_t R = 0; R < Rows.size(); ++R) {
        if (R > 0)
            Text += "\r\n";
        for (std::size_t C = 0; C < Rows[R].size(); ++C) {
            if (C > 0)
                Text += ' ';
            std::snprintf(Field, sizeof Field, "%02u", static_cast<unsigned>(Rows[R][C]));
            Text += Field;
        }
    }
    return Text;
}
