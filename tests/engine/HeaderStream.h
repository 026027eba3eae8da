// Small elementary streams assembled header by header, for tests that need a
// precise layout (field maps, gaps, packs, user data stuffing).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class THeaderStream {
public:
    // The stream built so far; while FBitPos is non-zero, its last byte is still being filled from
    // the high bit down.
    std::vector<uint8_t> Bytes;

    // Appends the low Count bits of Value, most significant first.
    THeaderStream &Bits(int Count, uint32_t Value)
    {
        // Walks from bit Count-1 down to bit 0, so Bits(3, 5) appends the bits 1, 0, 1. Bits of
        // Value above Count are ignored.
        for (int I = Count - 1; I >= 0; --I) {
            // A fresh zero byte is pushed only when the previous byte is full, so any bit not set
            // later stays zero.
            if (FBitPos == 0)
                Bytes.push_back(0);
            if ((Value >> I) & 1u)
                Bytes.back() = static_cast<uint8_t>(Bytes.back() | (0x80u >> FBitPos));
            // Wraps from 7 back to 0, so the next bit opens a new byte.
            FBitPos = (FBitPos + 1) & 7;
        }
        return *this;
    }

    // Completes the current byte with zero bits.
    THeaderStream &Align()
    {
        // Only the position is reset: the unused low bits of the last byte are already zero,
        // because it was pushed as 0.
        FBitPos = 0;
        return *this;
    }

    THeaderStream &Raw(const std::vector<uint8_t> &More)
    {
        // Aligns first so that the raw bytes always start on a byte boundary after any pending
        // header bits.
        Align();
        Bytes.insert(Bytes.end(), More.begin(), More.end());
        return *this;
    }

    // Count bytes of Value (non-zero values make payload without start codes).
    THeaderStream &Fill(size_t Count, uint8_t Value)
    {
        Align();
        Bytes.insert(Bytes.end(), Count, Value);
        return *this;
    }

    // Emits the prefix 00 00 01 followed by the start code value.
    THeaderStream &StartCode(uint8_t Value) { return Raw({0x00, 0x00, 0x01, Value}); }

    struct TSeq {
        uint16_t Width = 720, Height = 576;
        uint8_t Aspect = 2, FrameRate = 3;
        uint32_t BitRate = 15000;
        uint16_t Vbv = 112;
        uint8_t Constrained = 0;
        const std::array<uint8_t, 64> *Intra = nullptr;
        const std::array<uint8_t, 64> *NonIntra = nullptr;
    };
    THeaderStream &SequenceHeader(const TSeq &S)
    {
        StartCode(0xB3);
        // These four fields take 12+12+4+4 = 32 bits, so bit_rate starts on a byte boundary.
        Bits(12, S.Width).Bits(12, S.Height).Bits(4, S.Aspect).Bits(4, S.FrameRate);
        // The lone 1 is the marker bit between bit_rate and vbv_buffer_size.
        Bits(18, S.BitRate).Bits(1, 1).Bits(10, S.Vbv).Bits(1, S.Constrained);
        // Each load flag is followed by 64 matrix bytes only when its pointer is set.
        Bits(1, S.Intra ? 1 : 0);
        if (S.Intra)
            for (uint8_t V : *S.Intra)
                Bits(8, V);
        Bits(1, S.NonIntra ? 1 : 0);
        if (S.NonIntra)
            for (uint8_t V : *S.NonIntra)
                Bits(8, V);
        return Align();
    }
    THeaderStream &SequenceHeader() { return SequenceHeader(TSeq{}); }

    struct TSeqExt {
        uint8_t Profile = 0x48, ProgSeq = 0, Chroma = 1, HExt = 0, VExt = 0;
        uint16_t BitRateExt = 0;
        uint8_t VbvExt = 0, LowDelay = 0, FrN = 0, FrD = 0;
    };
    THeaderStream &SequenceExtension(const TSeqExt &E)
    {
        StartCode(0xB5);
        // The leading 4 bits are the extension identifier, 1 for the sequence extension; the
        // display extension below uses 2 and the coding extension 8.
        Bits(4, 1).Bits(8, E.Profile).Bits(1, E.ProgSeq).Bits(2, E.Chroma).Bits(2, E.HExt);
        Bits(2, E.VExt).Bits(12, E.BitRateExt).Bits(1, 1).Bits(8, E.VbvExt).Bits(1, E.LowDelay);
        Bits(2, E.FrN).Bits(5, E.FrD);
        return Align();
    }
    THeaderStream &SequenceExtension() { return SequenceExtension(TSeqExt{}); }

    // With Colour, the three colour bytes follow video_format.
    THeaderStream &SequenceDisplayExtension(uint8_t VideoFormat, bool Colour, uint8_t Primaries,
                                             uint8_t Transfer, uint8_t Matrix, uint16_t DisplayW,
                                             uint16_t DisplayH)
    {
        StartCode(0xB5);
        Bits(4, 2).Bits(3, VideoFormat).Bits(1, Colour ? 1 : 0);
        if (Colour)
            Bits(8, Primaries).Bits(8, Transfer).Bits(8, Matrix);
        Bits(14, DisplayW).Bits(1, 1).Bits(14, DisplayH);
        return Align();
    }

    THeaderStream &Gop(uint8_t Drop, uint8_t H, uint8_t M, uint8_t S, uint8_t P, uint8_t Closed,
                        uint8_t Broken)
    {
        StartCode(0xB8);
        // The 1 between minutes and seconds is the marker bit.
        Bits(1, Drop).Bits(5, H).Bits(6, M).Bits(1, 1).Bits(6, S).Bits(6, P);
        Bits(1, Closed).Bits(1, Broken);
        return Align();
    }

    // Picture header: temporal_reference, picture_coding_type (1 I, 2 P, 3 B),
    // vbv_delay 0xFFFF and the f-code bits of P and B pictures.
    THeaderStream &Picture(uint16_t TemporalRef, uint8_t Type)
    {
        StartCode(0x00);
        Bits(10, TemporalRef).Bits(3, Type).Bits(16, 0xFFFF);
        // P and B pictures carry a 4-bit f-code group, and B pictures carry a second one.
        if (Type == 2 || Type == 3)
            Bits(4, 0x7);
        if (Type == 3)
            Bits(4, 0x7);
        // extra_bit_picture is 0, so no extra information bytes follow.
        Bits(1, 0);
        return Align();
    }

    struct TPce {
        uint8_t DcPrec = 0, Structure = 3, Tff = 1, FramePred = 1, Concealment = 0, QScale = 0;
        uint8_t IntraVlc = 0, Alternate = 0, Rff = 0, Chroma420 = 0, ProgFrame = 0;
    };
    THeaderStream &PictureCodingExtension(const TPce &P)
    {
        StartCode(0xB5);
        // The fields count 4 + 16 + 2 + 2 + 10 one-bit flags = 34 bits, composite display flag 0
        // included. After alignment that is five bytes, and the last 6 bits of the fifth byte are
        // zero padding.
        Bits(4, 8).Bits(16, 0x1FFF).Bits(2, P.DcPrec).Bits(2, P.Structure).Bits(1, P.Tff);
        Bits(1, P.FramePred).Bits(1, P.Concealment).Bits(1, P.QScale).Bits(1, P.IntraVlc);
        Bits(1, P.Alternate).Bits(1, P.Rff).Bits(1, P.Chroma420).Bits(1, P.ProgFrame).Bits(1, 0);
        return Align();
    }

    // A picture header, its coding extension and one slice of payload.
    THeaderStream &CodedPicture(uint16_t TemporalRef, uint8_t Type, uint8_t Structure = 3,
                                 uint8_t Tff = 1)
    {
        Picture(TemporalRef, Type);
        TPce P;
        P.Structure = Structure;
        P.Tff = Tff;
        PictureCodingExtension(P);
        return Slice();
    }

    // Row is the start code value itself. The 0x5A payload has no zero bytes, so it can never form
    // a prefix.
    THeaderStream &Slice(uint8_t Row = 1, size_t Payload = 16)
    {
        StartCode(Row);
        return Fill(Payload, 0x5A);
    }

    THeaderStream &UserData(const std::string &Data)
    {
        StartCode(0xB2);
        return Raw(std::vector<uint8_t>(Data.begin(), Data.end()));
    }

    // Sequence header, sequence extension and a GOP header at 0:00:00:00.
    THeaderStream &Preamble() { return SequenceHeader().SequenceExtension().Gop(0, 0, 0, 0, 0, 1, 0); }

private:
    // The number of bits already used in the last byte of Bytes, from 0 to 7.
    int FBitPos = 0;
};
