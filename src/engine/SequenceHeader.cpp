// Rewriting of sequence headers: frame size, aspect ratio, frame rate, bit
// rate and the two quantiser matrices. Every other bit passes through.
#include <string>

#include "engine/Checked.h"
#include "engine/Engine.h"
#include "engine/SyntaxVisitors.h"

namespace {

// The load bit and the 64 matrix bytes of one quantiser matrix.
void RewriteMatrix(TRBuff &R, TWBuff &W, TMatrixMode Mode, const TQuantMatrix &Manual)
{
    switch (Mode) {
    case TMatrixMode::Standard: // no matrix: the decoder takes the default one
        W.WriteBits(1, 0);
        if (R.ReadBits(1) == 1)
            for (int I = 0; I < 16; ++I)
                R.ReadBits(32);
        break;
    case TMatrixMode::SameAsSource: {
        const uint32_t Load = R.ReadBits(1);
        W.WriteBits(1, Load);
        if (Load == 1)
            for (int I = 0; I < 16; ++I)
                CopyBits(R, W, 32);
        break;
    }
    case TMatrixMode::Manual:
        W.WriteBits(1, 1);
        for (int I = 0; I < 64; ++I)
            W.WriteBits(8, Manual[static_cast<size_t>(I)]);
        if (R.ReadBits(1) == 1)
            for (int I = 0; I < 16; ++I)
                R.ReadBits(32);
        break;
    default:
        throw ERangeError("Range check error: matrix mode " + std::to_string(static_cast<int>(Mode)));
    }
}

// The sequence header's decisions: the size, aspect ratio, frame rate and
// bit rate the user changed, and the matrices.
struct TSequenceHeaderEdit : TKeepFields {
    const TEngine &Q;
    explicit TSequenceHeaderEdit(const TEngine &Engine) : Q(Engine) {}
    template <auto M>
    bool Changes() const
    {
        return ((Is<M, &TFilm::HorizontalSize> || Is<M, &TFilm::VerticalSize>) && Q.FSet->ChangeSize) ||
               (Is<M, &TFilm::AspectRatio> && Q.FSet->ChangeAspect) ||
               (Is<M, &TFilm::FrameRateCode> && Q.FSet->ChangeFrameRate) || (Is<M, &TFilm::BitRate> && Q.FSet->ChangeBitRate);
    }
    template <auto M>
    int64_t Value() const
    {
        return Q.FSet->Dst.*M;
    }
    // A matrix the user did not change stays in every header as it stands
    // (loaded or not); only a changed one is written into every header.
    template <auto Load, auto Values>
    void Matrix(TRBuff &R, TWBuff &W)
    {
        if constexpr (Is<Load, &TFilm::LoadIntraMatrix>)
            RewriteMatrix(R, W, Q.FSet->ChangeIntraMatrix ? Q.FSet->IntraMatrix : TMatrixMode::SameAsSource, Q.FSet->ManualIntraMatrix);
        else
            RewriteMatrix(R, W, Q.FSet->ChangeNonIntraMatrix ? Q.FSet->NonIntraMatrix : TMatrixMode::SameAsSource,
                          Q.FSet->ManualNonIntraMatrix);
    }
};

} // namespace

void TEngine::RewriteSequenceHeader()
{
    WriteStartCode(SequenceHeaderCode);
    FWindowCount = 0; // the held prefix has just been written
    const auto Syntax = [](auto &S) { SequenceHeaderSyntax(S); };
    // A header cut short by the next start code is copied as it stands.
    if (THeaderAhead(*FReader).Holds(0, Syntax)) {
        TSequenceHeaderEdit Edit(*this);
        RewriteFields(*FReader, *FWriter, Edit, Syntax);
    }
    CopyToStartCode();
}
