// Frame rates as exact fractions, the pulldown cadence and time codes in
// displayed frames (drop-frame numbering included): plain arithmetic, shared
// by the pass, the source scan and the option checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Film.h"

// Products of rates: wider than 64 bits.
__extension__ typedef __int128 TWide;

// A rate in frames per second as a reduced fraction.
struct TRate {
    int64_t Num = 0;
    int64_t Den = 1;
    bool operator==(const TRate &) const = default;
};

// The rate Num/Den reduced (Den > 0).
TRate MakeRate(int64_t Num, int64_t Den);

// The rate of a frame_rate_code (1..8; {0, 1} for the others) with
// frame_rate_extension_n and _d: code rate x (n + 1) / (d + 1).
TRate RateOf(uint8_t Code, uint8_t ExtN = 0, uint8_t ExtD = 0);

// "29.97", "25", "11.988": the rate with up to three decimals, trailing
// zeros left out.
std::string RateText(const TRate &Rate);

// The codes that express a rate: frame_rate_code with frame_rate_extension_n
// (0..3) and frame_rate_extension_d (0..31).
struct TRateCode {
    uint8_t Code = 0;
    uint8_t ExtN = 0;
    uint8_t ExtD = 0;
};

// The codes of Rate where any exist: of all that give the rate exactly, the
// one whose frame_rate_code rate lies nearest to it (the plain code when
// there is one; then the smallest extension).
bool CodeOfRate(const TRate &Rate, TRateCode &Code);

// The expressible rates nearest to Rate: the highest below it and the
// lowest above it (one of them when Rate lies outside them all).
std::vector<TRate> NearestRates(const TRate &Rate);

// A pulldown cadence: display frame k (from 0) lasts
// FieldsBefore(k + 1) - FieldsBefore(k) fields, where
// FieldsBefore(k) = floor((k + Phase) * Num / Den) - floor(Phase * Num / Den).
// Num/Den = 2 x TO / FROM, reduced, between 2 and 3. The first field of
// frame k is a top field when FieldsBefore(k) is even (TopFirst) or odd
// (not TopFirst).
struct TCadence {
    int64_t Num = 2;
    int64_t Den = 1;
    int64_t Phase = 0;
    bool TopFirst = true;

    int64_t FieldsBefore(int64_t Frame) const;
    // The fields frame k lasts: 2 or 3.
    int Fields(int64_t Frame) const { return static_cast<int>(FieldsBefore(Frame + 1) - FieldsBefore(Frame)); }
    bool TopFieldFirst(int64_t Frame) const { return (FieldsBefore(Frame) % 2 == 0) == TopFirst; }
};

// The cadence that shows pictures coded at From displayed at To (Phase 0,
// the first frame top field first); false unless From < To <= 1.5 x From.
bool CadenceOf(const TRate &From, const TRate &To, TCadence &Cadence);

// A time code's values, as in the GOP header.
struct TTimeCodeValue {
    uint8_t Drop = 0, Hours = 0, Minutes = 0, Seconds = 0, Pictures = 0;
    bool operator==(const TTimeCodeValue &) const = default;
};

// Time code labels counted at Nominal frames per second (24, 25, 30, 50,
// 60); with Drop (30 and 60 only) the SMPTE drop-frame numbering: the first
// 2 (at 60: 4) labels of every minute are skipped, except in every tenth
// minute (a skipped label given to TimeCodeFrames counts as the next one).
// Hours go on past 23 up to 31 and then start again at 0 (5 bits).
int64_t TimeCodeFrames(const TTimeCodeValue &Label, int Nominal, bool Drop);
TTimeCodeValue TimeCodeLabel(int64_t Frames, int Nominal, bool Drop);

// Whether a rate counts its time codes drop-frame by default: 29.97, 59.94.
bool DropFrameRate(const TRate &Rate);

// The nominal time code rate of a rate: the rate rounded to an integer.
int NominalRate(const TRate &Rate);

// The pulldown the field map of a stream's first GOP shows, in display
// order: "none" (no field repeated), "2:3" (frames of 2 and 3 fields in
// turn, top and bottom fields alternating) or "other".
std::string FirstGopCadence(const TFilm &Film);

// The rate a stream displays at: frame_rate_code with frame_rate_extension.
inline TRate DisplayRateOf(const TFilm &Film)
{
    return RateOf(Film.FrameRateCode, Film.FrameRateExtN, Film.FrameRateExtD);
}
