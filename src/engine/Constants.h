#pragma once

#include <cstdint>

// Frames per second of a frame_rate_code; 1 for codes without a rate.
double FrameRateOf(uint8_t Code);

// The nominal (integer) rate used for time codes: 24, 25, 30, 50, 60 or 1.
int NominalFrameRate(uint8_t Code);
