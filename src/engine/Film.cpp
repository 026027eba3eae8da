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

void SetDisplaySizeBytes(std::string &Extension, unsigned Horizontal, unsigned Vertical)
{
    const size_t L = Extension.size();
    Extension[L - 4] = static_cast<char>((Horizontal >> 6) & 0xFF);
    Extension[L - 3] = static_cast<char>((((Horizontal & 0x3F) << 2) | 2 | (Vertical >> 13)) & 0xFF);
    Extension[L - 2] = static_cast<char>((Vertical >> 5) & 0xFF);
    Extension[L - 1] = static_cast<char>(((Vertical & 0x1F) << 3) & 0xFF);
}

int64_t BitRateBitsPerSecond(const TFilm &Film)
{
    return (int64_t{Film.BitRate} + (int64_t{Film.BitRateExt} << 18)) * 400;
}
