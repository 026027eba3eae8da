// Rewriting of sequence headers: frame size, aspect ratio, frame rate, bit
// rate and the two quantiser matrices. Every other bit passes through.
#include <string>

#include "engine/BitFields.h"
#include "engine/Checked.h"
#include "engine/Quodlify.h"

namespace {

constexpr uint8_t SameAsSource = 1;

// The load bit and the 64 matrix bytes of one quantiser matrix.
void RewriteMatrix(TRBuff &R, TWBuff &W, uint8_t Mode, const TQuantMatrix &Manual)
{
    switch (Mode) {
    case 0: // standard: no matrix, the decoder takes the default one
        W.WriteBits(1, 0);
        if (R.ReadBits(1) == 1)
            for (int I = 0; I < 16; ++I)
                R.ReadBits(32);
        break;
    case 1: { // same as source
        const uint32_t Load = R.ReadBits(1);
        W.WriteBits(1, Load);
        if (Load == 1)
            for (int I = 0; I < 16; ++I)
                CopyBits(R, W, 32);
        break;
    }
    case 2: // manual
        W.WriteBits(1, 1);
        for (int I = 0; I < 64; ++I)
            W.WriteBits(8, Manual[static_cast<size_t>(I)]);
        if (R.ReadBits(1) == 1)
            for (int I = 0; I < 16; ++I)
                R.ReadBits(32);
        break;
    default:
        throw ERangeError("Range check error: matrix mode " + std::to_string(Mode));
    }
}

} // namespace

void TQuodlify::RewriteSequenceHeader()
{
    TRBuff &R = *FReader;
    TWBuff &W = *FWriter;
    WriteStartCode(SequenceHeaderCode);
    FWindowCount = 0; // the held prefix has just been written

    if (FChangeSize) {
        ReplaceField(R, W, 12, FDstFilm.HorizontalSize);
        ReplaceField(R, W, 12, FDstFilm.VerticalSize);
    } else {
        CopyBits(R, W, 24);
    }
    if (FChangeAspect)
        ReplaceField(R, W, 4, FDstFilm.AspectRatio);
    else
        CopyBits(R, W, 4);
    if (FChangeFrameRate)
        ReplaceField(R, W, 4, FDstFilm.FrameRateCode);
    else
        CopyBits(R, W, 4);
    if (FChangeBitRate)
        ReplaceField(R, W, 18, FDstFilm.BitRate);
    else
        CopyBits(R, W, 18);
    CopyBits(R, W, 1);  // marker_bit
    CopyBits(R, W, 10); // vbv_buffer_size_value
    CopyBits(R, W, 1);  // constrained_parameters_flag

    // A matrix the user did not change stays in every header as it stands
    // (loaded or not); only a changed one is written into every header.
    RewriteMatrix(R, W, FChangeIntraMatrix ? FIntraMatrixMode : SameAsSource, FManualIntraMatrix);
    RewriteMatrix(R, W, FChangeNonIntraMatrix ? FNonIntraMatrixMode : SameAsSource, FManualNonIntraMatrix);

    CopyToStartCode();
}
