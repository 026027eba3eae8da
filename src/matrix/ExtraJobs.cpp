/*
 * Converts 8x8 quantiser matrices between row-and-column form and the 64-value zig-zag scan order,
 * and reads, writes and displays them as text. LoadMatrixFile reads at most 1 MB of a file through
 * ReadMatrixText, which keeps the first eight lines and notes any later non-blank one. ReadRows
 * and ReadRow then check those lines into rows, and MatrixToScan puts the rows into scan order.
 * SaveMatrixFile and MatrixToText go the other way through ZigZagToMatrix, writing comma-separated
 * or space-separated rows joined by CR LF. The default matrices are kept both in scan order and as
 * display text in the layout MatrixToText writes.
 */
#include "matrix/ExtraJobs.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

// For each scan index I, reads the cell at ScanTable[I]'s row and column; ScanTable[1] is {1, 0},
// so Scan[1] = Rows[0][1].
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

// Built by an immediately called lambda so the constant stays constexpr; every one of the 64 cells
// is 16.
constexpr TMatrix8x8 NonIntraRows = [] {
    TMatrix8x8 Rows{};
    for (auto &Row : Rows)
        Row.fill(16);
    return Rows;
}();

inline bool IsDigit(char C) { return C >= '0' && C <= '9'; }
inline bool IsBlank(char C) { return C == ' ' || C == '\t'; }

// More than any matrix file holds: a longer file is read this far.
constexpr size_t MatrixFileLimit = 1 << 20;

// What a matrix file holds: its first eight lines without their line ends
// (LF, CR LF or CR), how many lines it has, the first later line that is
// not blank (0: none), up to MatrixFileLimit bytes (Longer: there are more).
struct TMatrixText {
    std::vector<std::string> Lines;
    size_t Count = 0;
    size_t FirstExtra = 0;
    bool Longer = false;
};

// False on a read error.
bool ReadMatrixText(std::FILE *F, TMatrixText &T)
{
    // Reads byte by byte so that LF, CR LF and a lone CR each end a line. Only the first eight
    // lines are stored; later ones are only counted and may set FirstExtra.
    std::string Line;
    bool Open = false; // a line begun and not yet ended
    bool Blank = true; // it holds only blanks so far
    size_t Bytes = 0;
    // T.Count is raised first, so FirstExtra is a line number from 1: a non-blank tenth line gives
    // 10. Blank lines after the eighth never set it.
    const auto EndLine = [&] {
        ++T.Count;
        if (T.Lines.size() < 8)
            T.Lines.push_back(Line);
        else if (!Blank && T.FirstExtra == 0)
            T.FirstExtra = T.Count;
        Line.clear();
        Open = false;
        Blank = true;
    };
    for (;;) {
        const int C = std::getc(F);
        if (C == EOF)
            break;
        // Counted before the byte is used: byte MatrixFileLimit + 1 stops the read with Longer
        // set, so a file of exactly MatrixFileLimit bytes is read whole.
        if (++Bytes > MatrixFileLimit) {
            T.Longer = true;
            break;
        }
        if (C == '\r' || C == '\n') {
            EndLine();
            if (C == '\r') {
                // After a CR, the next byte is peeked. The LF of a CR LF pair is consumed without
                // ending a second line; any other byte is pushed back.
                const int Next = std::getc(F);
                if (Next == '\n')
                    ++Bytes;
                else if (Next != EOF)
                    std::ungetc(Next, F);
            }
            continue;
        }
        Open = true;
        Blank = Blank && IsBlank(static_cast<char>(C));
        if (T.Lines.size() < 8)
            Line.push_back(static_cast<char>(C));
    }
    // A last line without a line end is still counted and stored. A file ending in a line end adds
    // no empty extra line, since Open is then false.
    if (Open)
        EndLine();
    // End of file and the byte limit both count as success; only a stream error gives false.
    return !std::ferror(F);
}

// Line N (from 1) as a row of eight values 1..255: numbers separated by
// blanks, tabs or a comma, a comma after the last one allowed. Returns why
// not, or nothing.
std::string ReadRow(const std::string &Line, size_t N, std::array<uint8_t, 8> &Row)
{
    const std::string At = "line " + std::to_string(N);
    const size_t Len = Line.size();
    size_t Pos = 0;
    const auto SkipBlanks = [&] {
        while (Pos < Len && IsBlank(Line[Pos]))
            ++Pos;
    };
    // The text that stands where a number should.
    const auto Token = [&] {
        size_t End = Pos + 1;
        while (End < Len && !IsBlank(Line[End]) && Line[End] != ',')
            ++End;
        // The quoted text is cut to at most 20 characters.
        return Line.substr(Pos, std::min<size_t>(End - Pos, 20));
    };
    size_t Count = 0;
    SkipBlanks();
    for (; Count < Row.size(); ++Count) {
        if (Count > 0) {
            const size_t Before = Pos;
            SkipBlanks();
            if (Pos < Len && Line[Pos] == ',') {
                ++Pos;
                SkipBlanks();
            }
            if (Pos == Before && Pos < Len)
                return At + ": \"" + Token() + "\" is not a whole number";
        }
        // Reaching the end before eight values reports how many were read: "1 2 3" gives "holds 3
        // numbers, not 8", and an empty line gives 0.
        if (Pos == Len)
            return At + " holds " + std::to_string(Count) + " numbers, not 8";
        size_t End = Pos;
        while (End < Len && IsDigit(Line[End]))
            ++End;
        // A value must be digits only and must end at a blank, a comma or the line end, so "12a"
        // or "-5" is refused as a whole token.
        if (End == Pos || (End < Len && !IsBlank(Line[End]) && Line[End] != ','))
            return At + ": \"" + Token() + "\" is not a whole number";
        const std::string Digits = Line.substr(Pos, End - Pos);
        // Leading zeros are dropped first, so "08" reads as 8 and "0000" becomes "0". More than
        // three significant digits are refused before std::stoi, which therefore never sees a
        // number beyond int.
        const size_t First = Digits.find_first_not_of('0');
        const std::string Value = First == std::string::npos ? "0" : Digits.substr(First);
        if (Value.size() > 3 || std::stoi(Value) > 255 || Value == "0")
            return At + ": " + Token() + " is not a value from 1 to 255";
        Row[Count] = static_cast<uint8_t>(std::stoi(Value));
        Pos = End;
    }
    // After the eighth value, one trailing comma with blanks around it is allowed, as
    // SaveMatrixFile writes rows. Any other text counts as a ninth value.
    SkipBlanks();
    if (Pos < Len && Line[Pos] == ',') {
        ++Pos;
        SkipBlanks();
    }
    if (Pos < Len)
        return At + " holds more than 8 numbers";
    return std::string();
}

// The rows of a matrix file: eight lines of eight values 1..255, and after
// them nothing but blank lines. Returns why not, or nothing.
std::string ReadRows(const TMatrixText &T, TMatrix8x8 &Rows)
{
    // Checks follow the file: a missing line first, then each row's own fault, then a non-blank
    // line after the eighth, and the 1 MB cut last.
    for (size_t R = 0; R < Rows.size(); ++R) {
        if (R >= T.Lines.size())
            return "line " + std::to_string(R + 1) + " is missing: the file ends after " +
                   std::to_string(T.Lines.size()) + (T.Lines.size() == 1 ? " line" : " lines");
        const std::string Why = ReadRow(T.Lines[R], R + 1, Rows[R]);
        if (!Why.empty())
            return Why;
    }
    if (T.FirstExtra > 0)
        return "line " + std::to_string(T.FirstExtra) + ": more than 8 lines of numbers";
    if (T.Longer)
        return "more than 8 lines: the file is longer than 1 MB";
    return std::string();
}

bool WriteAll(std::FILE *F, const std::string &Text)
{
    // True only when fwrite took every byte; an empty Text gives true.
    return std::fwrite(Text.data(), 1, Text.size(), F) == Text.size();
}

} // namespace

const std::array<TScanPos, 64> ZigZagScan = ScanTable;

const TQuantMatrix DefaultIntraMatrix = MatrixToScan(IntraRows);
const TQuantMatrix DefaultNonIntraMatrix = MatrixToScan(NonIntraRows);

// Same layout as MatrixToText: two-digit values separated by one space, rows joined by CR LF, with
// none after the last row.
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

// The reverse of MatrixToScan: writes each scan value into the cell ScanTable names, so rows can
// be printed in row-and-column form.
TMatrix8x8 ZigZagToMatrix(const TQuantMatrix &Scan)
{
    TMatrix8x8 Rows{};
    for (std::size_t I = 0; I < Scan.size(); ++I)
        Rows[ZigZagScan[I].Row][ZigZagScan[I].Column] = Scan[I];
    return Rows;
}

bool LoadMatrixFile(const std::string &FileName, TQuantMatrix &Dest, std::string *Why)
{
    // Cleared first, so a failure before parsing (empty name, open or read error) leaves Why
    // empty.
    if (Why)
        Why->clear();
    if (FileName.empty())
        return false;
    // Binary mode keeps CR bytes, which ReadMatrixText handles itself.
    std::FILE *F = std::fopen(FileName.c_str(), "rb");
    if (!F)
        return false;
    TMatrixText Text;
    const bool Read = ReadMatrixText(F, Text);
    std::fclose(F);
    if (!Read)
        return false;

    TMatrix8x8 Rows{};
    const std::string Problem = ReadRows(Text, Rows);
    if (!Problem.empty()) {
        if (Why)
            *Why = Problem + " (a matrix file holds 8 lines of 8 whole numbers from 1 to 255)";
        return false;
    }
    // Dest changes only here, after all eight rows have passed.
    Dest = MatrixToScan(Rows);
    return true;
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
    // The loop stops at the first failed write; the rows after it are not attempted.
    for (std::size_t R = 0; Ok && R < Rows.size(); ++R) {
        std::string Line;
        for (uint8_t V : Rows[R]) {
            // %2u pads one-digit values with a space: 8 gives " 8," and 255 gives "255,", at most
            // four characters plus the terminator in Field.
            std::snprintf(Field, sizeof Field, "%2u,", static_cast<unsigned>(V));
            Line += Field;
        }
        // The last row loses its trailing comma but still ends with CR LF, unlike MatrixToText.
        // LoadMatrixFile accepts both forms.
        if (R == Rows.size() - 1)
            Line.pop_back();
        Line += "\r\n";
        Ok = WriteAll(F, Line);
    }
    // The fclose result is checked too, since buffered data may fail to reach the file only when
    // it is flushed on close.
    if (std::fclose(F) != 0)
        Ok = false;
    return Ok ? 0 : Failed;
}

std::string MatrixToText(TQuantMatrix Matrix)
{
    const TMatrix8x8 Rows = ZigZagToMatrix(Matrix);
    std::string Text;
    // A size hint for eight rows of two-digit values, spaces and line ends; three-digit values
    // simply grow the string.
    Text.reserve(Rows.size() * 26);
    char Field[8];
    for (std::size_t R = 0; R < Rows.size(); ++R) {
        if (R > 0)
            Text += "\r\n";
        for (std::size_t C = 0; C < Rows[R].size(); ++C) {
            if (C > 0)
                Text += ' ';
            // %02u gives "08" for 8 and "255" for 255, so rows holding three-digit values come out
            // wider.
            std::snprintf(Field, sizeof Field, "%02u", static_cast<unsigned>(Rows[R][C]));
            Text += Field;
        }
    }
    return Text;
}
