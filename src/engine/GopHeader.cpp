// Rewriting of group-of-pictures headers: time codes renumbered from the
// fields written so far, broken_link cleared, and a log line per GOP while
// the log is visible.
#include <string>

#include "engine/BitFields.h"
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

    // The new time code depends only on the fields written so far, so each
    // field is written as soon as it is read: where the source ends inside
    // the header, what was read of it is in the destination.
    uint8_t H = 0, M = 0, S = 0, P = 0;
    if (FResetTimeStamps) {
        // Time codes count at the source's nominal rate, whatever rate is written.
        const int64_t Fps = NominalFrameRate(FSrcFilm.FrameRateCode);
        const int64_t F = FFieldCount;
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
    const auto Field = [&](uint8_t Count, uint8_t New) {
        return static_cast<uint8_t>(FResetTimeStamps ? ReplaceBits(R, W, Count, New) : CopyBits(R, W, Count));
    };
    const uint8_t OldDrop = Field(1, 0); // drop_frame_flag
    const uint8_t OldH = Field(5, H);
    const uint8_t OldM = Field(6, M);
    ReplaceBits(R, W, 1, 1); // marker_bit
    const uint8_t OldS = Field(6, S);
    const uint8_t OldP = Field(6, P);
    CopyBits(R, W, 1); // closed_gop
    if (FZeroBrokenLink)
        ReplaceBits(R, W, 1, 0);
    else
        CopyBits(R, W, 1);

    if (FHost.LogVisible()) {
        const uint8_t Drop = FResetTimeStamps ? 0 : OldDrop;
        if (!FResetTimeStamps) {
            H = OldH;
            M = OldM;
            S = OldS;
            P = OldP;
        }
        FHost.LogAdd("drop_field_flag: " + std::to_string(Drop) + " " + TimeCodeText(OldH, OldM, OldS, OldP) +
                     " => " + TimeCodeText(H, M, S, P) + " fields: " + std::to_string(FFieldCount));
    }

    CopyToStartCode();
}
