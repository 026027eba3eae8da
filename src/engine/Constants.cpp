/*
 * Gives the frames per second of each frame_rate_code from 1 to 8, with the 1001ths rates as
 * quotients, and rounds them to an integer time code rate.
 */
#include "engine/Constants.h"

#include <cmath>

double FrameRateOf(uint8_t Code)
{
    switch (Code) {
    case 1: return 24000.0 / 1001.0;
    case 2: return 24.0;
    case 3: return 25.0;
    case 4: return 30000.0 / 1001.0;
    case 5: return 30.0;
    case 6: return 50.0;
    case 7: return 60000.0 / 1001.0;
    case 8: return 60.0;
    default: return 1.0;
    }
}

// lround rounds to the nearest integer, so 29.97 gives 30, 23.976 gives 24, and an unknown code
// gives 1.
int NominalFrameRate(uint8_t Code) { return static_cast<int>(std::lround(FrameRateOf(Code))); }
