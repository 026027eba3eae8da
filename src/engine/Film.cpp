/*
 * Turns a field map into text and works out a film's bit rate in bit/s.
 */
#include "engine/Film.h"

std::string FieldMapText(const TFieldMap &Map)
{
    std::string S;
    for (char C : Map) {
        if (C == '\0')
            break;
        S += C;
    }
    return S;
}

int64_t BitRateBitsPerSecond(const TFilm &Film)
{
    // For example, BitRate 1 with BitRateExt 1 gives (1 + 262144) × 400 = 104858000 bit/s.
    return (int64_t{Film.BitRate} + (int64_t{Film.BitRateExt} << 18)) * 400;
}
