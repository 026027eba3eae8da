// Windows-1252 text, the code page of language.ini and of user data shown as
// characters. Every byte value round-trips: the five bytes without a
// character in the code page map to the C1 control of the same value.
#pragma once

#include <string>

std::string Cp1252ToUtf8(const std::string &Bytes);
// Characters outside the code page become '?'.
std::string Utf8ToCp1252(const std::string &Utf8);
