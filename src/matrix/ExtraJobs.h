// Quantiser matrices: scan-order conversion, matrix text files and the
// display text of a matrix.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "matrix/QuantMatrix.h"

// A matrix by row and column: Rows[row][column].
using TMatrix8x8 = std::array<std::array<uint8_t, 8>, 8>;

struct TScanPos {
    uint8_t Column; // horizontal frequency u
    uint8_t Row;    // vertical frequency v
};

// The zig-zag scan: scan position to (column, row).
extern const std::array<TScanPos, 64> ZigZagScan;

TMatrix8x8 ZigZagToMatrix(const TQuantMatrix &Scan);

// Reads a matrix text file into Dest: eight lines of eight whole numbers
// from 1 to 255 (the quantiser values a stream may hold), separated by
// blanks, tabs or a comma (a comma may also end a line, as SaveMatrixFile
// writes it), lines ended by LF, CR LF or CR, blank lines after the eighth.
// Dest is written only on success. A file that can be read but is not such
// a file gives the reason in Why, naming the line ("line 3: 300 is not a
// value from 1 to 255 (...)"); one that can't be read leaves Why empty.
bool LoadMatrixFile(const std::string &FileName, TQuantMatrix &Dest, std::string *Why = nullptr);

// Writes a matrix text file: 0 when written, 206 on any failure.
uint8_t SaveMatrixFile(const std::string &FileName, TQuantMatrix Matrix);

// Eight rows of eight two-digit values, joined by CR LF.
std::string MatrixToText(TQuantMatrix Matrix);

// The display texts of the matrices a decoder uses when none is loaded.
extern const char *const DefaultIntraMatrixText;
extern const char *const DefaultNonIntraMatrixText;

// The default matrices themselves, in scan order.
extern const TQuantMatrix DefaultIntraMatrix;
extern const TQuantMatrix DefaultNonIntraMatrix;
