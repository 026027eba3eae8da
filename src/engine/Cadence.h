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

// The frame_rate_codes a pulldown displayed at Display is taken back to:
// those whose cadence shows them at Display, where of two rates that
// differ only by 1000/1001 (23.976 and 24, 29.97 and 30, 59.94 and 60) the
// one of Display's kind stays: from a rate counted in 1001ths (29.97,
// 59.94) the 1001 rate, from a whole rate the whole one. At 29.97: 23.976
// and 25; at 30: 24, 25 and 29.97; at 25: 24.
std::vector<uint8_t> RemovalCodes(const TRate &Display);

// What the fields per display frame (2 or 3 each, from display frame 0)
// of a stream displayed at Display say about its coded rate.
struct TCadenceFit {
    enum TKind {
        Fits,      // the cadence of exactly one of RemovalCodes(Display): Code
        NoRepeat,  // no frame lasts 3 fields
        Several,   // the cadences of several codes alike: Codes
        Breaks,    // no code's cadence: that of BreakCode (its fields per frame nearest
                   // to the mean) holds from frame 0 up to BreakFrame, at its best phase
        Regular,   // a regular cadence (Cadence) of no code: it shows Implied frames/s
        Irregular, // no regular cadence, and no code to try
    };
    TKind Kind = Irregular;
    uint8_t Code = 0;
    std::vector<uint8_t> Codes;
    uint8_t BreakCode = 0;
    int64_t BreakFrame = 0;
    TCadence Cadence;
    double Implied = 0;
};
TCadenceFit FitCadence(const std::vector<uint8_t> &Fields, const TRate &Display);

// A time code's values, as in the GOP header.
struct TTimeCodeValue {
    uint8_t Drop = 0, Hours = 0, Minutes = 0, Seconds = 0, Pictures = 0;
    bool operator==(const TTimeCodeValue &) const = default;
};

// Time code labels counted at Nominal frames per second (24, 25, 30, 50,
// 60); with Drop (30 and 60 only) the SMPTE drop-frame numbering: the first
// 2 (at 60: 4) labels of every minute are skipped, except in every tenth
// minute (a skipped label given to TimeCodeFrames counts as the next one).
// TimeCodeLabel's hours go on up to 31 and then start again at 0 (5 bits);
// DayFrames is the count at which a day's labels start again.
int64_t TimeCodeFrames(const TTimeCodeValue &Label, int Nominal, bool Drop);
TTimeCodeValue TimeCodeLabel(int64_t Frames, int Nominal, bool Drop);
int64_t DayFrames(int Nominal, bool Drop);

// Whether drop-frame numbering at Nominal skips Label (00:01:00;00 at 30);
// Next is then the label it counts as (00:01:00;02).
bool SkippedLabel(const TTimeCodeValue &Label, int Nominal, TTimeCodeValue &Next);

// Whether a rate counts its time codes drop-frame by default: 29.97, 59.94.
bool DropFrameRate(const TRate &Rate);

// The nominal time code rate of a rate: the rate rounded to an integer.
int NominalRate(const TRate &Rate);

// The pulldown that display frames show, each lasting Fields[k] fields (2
// or 3) with its top field first or not: "none" (no field repeated), "2:3"
// (frames of 2 and 3 fields in turn, top and bottom fields alternating) or
// "other".
std::string CadenceName(const std::vector<uint8_t> &Fields, const std::vector<bool> &TopFirst);

// The pulldown the field map of a stream's first GOP shows, in display
// order (CadenceName).
std::string FirstGopCadence(const TFilm &Film);

// The rate a stream displays at: frame_rate_code with frame_rate_extension.
inline TRate DisplayRateOf(const TFilm &Film)
{
    return RateOf(Film.FrameRateCode, Film.FrameRateExtN, Film.FrameRateExtD);
}
