#include "lang/Cp1252.h"

#include <cstdint>

namespace {

// Characters of the bytes 0x80..0x9F. The five bytes without a character
// stand for the C1 control of the same value.
constexpr char32_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t CharOf(unsigned char B) { return (B >= 0x80 && B < 0xA0) ? High[B - 0x80] : B; }

// The byte of a character, or -1 when the code page lacks it.
int ByteOf(char32_t Ch)
{
    if (Ch < 0x80 || (Ch >= 0xA0 && Ch <= 0xFF))
        return static_cast<int>(Ch);
    for (int I = 0; I < 32; ++I)
        if (High[I] == Ch)
            return 0x80 + I;
    return -1;
}

void AppendUtf8(std::string &Out, char32_t Ch)
{
    if (Ch < 0x80) {
        Out += static_cast<char>(Ch);
    } else if (Ch < 0x800) {
        Out += static_cast<char>(0xC0 | (Ch >> 6));
        Out += static_cast<char>(0x80 | (Ch & 0x3F));
    } else {
        // Every character of the code page lies in the basic plane.
        Out += static_cast<char>(0xE0 | (Ch >> 12));
        Out += static_cast<char>(0x80 | ((Ch >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Ch & 0x3F));
    }
}

// Decodes one character at Pos and advances Pos; a malformed sequence
// (stray continuation byte, truncated or overlong sequence, surrogate, value
// above U+10FFFF) yields -1 and advances by one byte.
long DecodeUtf8(const std::string &S, std::size_t &Pos)
{
    const auto Lead = static_cast<unsigned char>(S[Pos]);
    if (Lead < 0x80) {
        ++Pos;
        return Lead;
    }
    int Len;
    char32_t Ch;
    char32_t Min;
    if ((Lead & 0xE0) == 0xC0) {
        Len = 2, Ch = Lead & 0x1F, Min = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
        Len = 3, Ch = Lead & 0x0F, Min = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
        Len = 4, Ch = Lead & 0x07, Min = 0x10000;
    } else {
        ++Pos;
        return -1;
    }
    if (S.size() - Pos < static_cast<std::size_t>(Len)) {
        ++Pos;
        return -1;
    }
    for (int I = 1; I < Len; ++I) {
        const auto B = static_cast<unsigned char>(S[Pos + I]);
        if ((B & 0xC0) != 0x80) {
            ++Pos;
            return -1;
        }
        Ch = (Ch << 6) | (B & 0x3F);
    }
    if (Ch < Min || Ch > 0x10FFFF || (Ch >= 0xD800 && Ch <= 0xDFFF)) {
        ++Pos;
        return -1;
    }
    Pos += static_cast<std::size_t>(Len);
    return static_cast<long>(Ch);
}

} // namespace

std::string Cp1252ToUtf8(const std::string &Bytes)
{
    std::string Out;
    Out.reserve(Bytes.size());
    for (char B : Bytes)
        AppendUtf8(Out, CharOf(static_cast<unsigned char>(B)));
    return Out;
}

std::string Utf8ToCp1252(const std::string &Utf8)
{
    std::string Out;
    Out.reserve(Utf8.size());
    std::size_t Pos = 0;
    while (Pos < Utf8.size()) {
        const long Ch = DecodeUtf8(Utf8, Pos);
        const int B = Ch < 0 ? -1 : ByteOf(static_cast<char32_t>(Ch));
        Out += B < 0 ? '?' : static_cast<char>(B);
    }
    return Out;
}
