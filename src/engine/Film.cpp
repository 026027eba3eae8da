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
