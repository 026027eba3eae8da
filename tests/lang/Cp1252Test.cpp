#include <gtest/gtest.h>

#include <string>

#include "lang/Cp1252.h"

TEST(Cp1252, EveryByteRoundTrips)
{
    std::string All;
    for (int B = 0; B < 256; ++B)
        All += static_cast<char>(B);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(All)), All);
}

TEST(Cp1252, Characters)
{
    struct TCase {
        std::string Byte, Utf8;
    };
    const TCase Cases[] = {
        {"A", "A"},
        {"\x80", "\xE2\x82\xAC"}, // euro sign
        {"\x81", "\xC2\x81"},     // the five bytes without a character keep their value
        {"\x8D", "\xC2\x8D"},
        {"\x8F", "\xC2\x8F"},
        {"\x90", "\xC2\x90"},
        {"\x9D", "\xC2\x9D"},
        {"\x9F", "\xC5\xB8"},     // Y with diaeresis
        {"\xA0", "\xC2\xA0"},
        {"\xB6", "\xC2\xB6"},     // pilcrow
        {"\xFF", "\xC3\xBF"},
    };
    for (const TCase &C : Cases) {
        EXPECT_EQ(Cp1252ToUtf8(C.Byte), C.Utf8);
        EXPECT_EQ(Utf8ToCp1252(C.Utf8), C.Byte);
    }
}

TEST(Cp1252, WhatTheCodePageLacksBecomesAQuestionMark)
{
    struct TCase {
        const char *Utf8;
        const char *Bytes;
    };
    const TCase Cases[] = {
        {"\xE4\xB8\xAD", "?"},          // a CJK character
        {"\xF0\x9F\x98\x80", "?"},      // outside the basic plane
        {"\xC2\x80", "?"},              // a C1 control that is not one of the five
        {"a\xFFz", "a?z"},              // not UTF-8
        {"a\xC3", "a?"},                // cut short
        {"\xC0\xAF", "??"},             // overlong
        {"\xED\xA0\x80", "???"},        // a surrogate
        {"\x80x", "?x"},                // a stray continuation byte
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(Utf8ToCp1252(C.Utf8), C.Bytes) << C.Utf8;
}
