// Rewriting of sequence headers: frame size, aspect ratio, frame rate, bit
// rate and the two quantiser matrices. Every other bit passes through.
#include <string>

#include "engine/BitFields.h"
#include "engine/Checked.h"
#include "engine/Quodlify.h"

namespace {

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
        WriteField(W, 12, FDstFilm.HorizontalSize);
        WriteField(W, 12, FDstFilm.VerticalSize);
        R.ReadBits(24);
    } else {
        CopyBits(R, W, 24);
    }
    if (FChangeAspect) {
        WriteField(W, 4, FDstFilm.AspectRatio);
        R.ReadBits(4);
    } else {
        CopyBits(R, W, 4);
    }
    if (FChangeFrameRate) {
        WriteField(W, 4, FDstFilm.FrameRateCode);
        R.ReadBits(4);
    } else {
        CopyBits(R, W, 4);
    }
    if (FChangeBitRate) {
        WriteField(W, 18, FDstFilm.BitRate);
        R.ReadBits(18);
    } else {
        CopyBits(R, W, 18);
    }
    CopyBits(R, W, 1);  // marker_bit
    CopyBits(R, W, 10); // vbv_buffer_size_value
    CopyBits(R, W, 1);  // constrained_parameters_flag

    RewriteMatrix(R, W, FIntraMatrixMode, FManualIntraMatrix);
    RewriteMatrix(R, W, FNonIntraMatrixMode, FManualNonIntraMatrix);

    CopyToStartCode();
}
