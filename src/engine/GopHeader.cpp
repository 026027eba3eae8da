// Rewriting of group-of-pictures headers: time codes renumbered from the
// fields written so far, broken_link cleared, and a log line per GOP while
// the log is visible.
#include <string>

#include "engine/Checked.h"
#include "engine/Constants.h"
#include "engine/Quodlify.h"

namespace {

std::string TimeCodeText(unsigned H, unsigned M, unsigned S, unsigned P)
{
    return std::to_string(H) + "h:" + std::to_string(M) + "m:" + std::to_string(S) + "s:" +
           std::to_string(P) + "f";
}

// Values of a time code are held in bytes: leaving 0..255 is an error.
inline uint8_t Byte(int64_t Value) { return CheckedCast<uint8_t>(Value); }

} // namespace

void TQuodlify::RewriteGopHeader()
{
    TRBuff &R = *FReader;
    TWBuff &W = *FWriter;
    WriteStartCode(GroupStartCode);
    FWindowCount = 0; // the held prefix has just been written

    uint8_t Drop = static_cast<uint8_t>(R.ReadBits(1));
    uint8_t H = static_cast<uint8_t>(R.ReadBits(5));
    uint8_t M = static_cast<uint8_t>(R.ReadBits(6));
    R.ReadBits(1); // marker_bit
    uint8_t S = static_cast<uint8_t>(R.ReadBits(6));
    uint8_t P = static_cast<uint8_t>(R.ReadBits(6));
    const uint8_t Closed = static_cast<uint8_t>(R.ReadBits(1));
    uint8_t Broken = static_cast<uint8_t>(R.ReadBits(1));

    if (FZeroBrokenLink)
        Broken = 0;

    // Time codes count at the source's nominal rate, whatever rate is written.
    const int64_t Fps = NominalFrameRate(FSrcFilm.FrameRateCode);
    const bool Log = FHost.LogVisible();
    std::string OldText;
    if (Log)
        OldText = TimeCodeText(H, M, S, P);

    if (FResetTimeStamps) {
        const int64_t F = FFieldCount;
        Drop = 0;
        H = Byte(F / (Fps * 7200));
        M = Byte(F / (Fps * 120) - 60 * int64_t{H});
        S = Byte(F / (Fps * 2) - 3600 * int64_t{H} - 60 * int64_t{M});
        P = Byte(F / 2 - Fps * (3600 * int64_t{H} + 60 * int64_t{M} + S));

        H = Byte(int64_t{H} + FDstFilm.TimeCodeHours);
        M = Byte(int64_t{M} + FDstFilm.TimeCodeMinutes);
        S = Byte(int64_t{S} + FDstFilm.TimeCodeSeconds);
        P = Byte(int64_t{P} + FDstFilm.TimeCodePictures);

        int64_t Q = P / Fps;
        S = Byte(S + Q);
        P = Byte(P - Q * Fps);
        Q = S / 60;
        M = Byte(M + Q);
        S = Byte(S - 60 * Q);
        Q = M / 60;
        H = Byte(H + Q);
        M = Byte(M - 60 * Q);
        // time_code_hours has 5 bits: past 31 hours the count starts again at 0.
        H = static_cast<uint8_t>(H % 32);
    }

    // Read values fit their fields; computed ones are below 32, 60, 60 and
    // the rate (at most 60) after the carries.
    W.WriteBits(1, Drop);
    W.WriteBits(5, H);
    W.WriteBits(6, M);
    W.WriteBits(1, 1); // marker_bit
    W.WriteBits(6, S);
    W.WriteBits(6, P);
    W.WriteBits(1, Closed);
    W.WriteBits(1, Broken);

    if (Log)
        FHost.LogAdd("drop_field_flag: " + std::to_string(Drop) + " " + OldText + " => " +
                     TimeCodeText(H, M, S, P) + " fields: " + std::to_string(FFieldCount));

    CopyToStartCode();
}
