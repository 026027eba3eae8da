// Small MPEG-2 video streams built header by header and field by field, for
// tests that need a precise layout: header payloads as byte vectors (for the
// rewriters and the pass), and THeaderStream, which strings whole headers
// together (for the analysis: field maps, gaps, packs, user data stuffing).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

// Appends bit fields, most significant bit first; Bytes() pads the last
// byte with zero bits.
class TBitBuilder {
public:
    TBitBuilder &Bits(unsigned Count, uint64_t Value)
    {
        for (unsigned I = Count; I-- > 0;) {
            FAcc = static_cast<uint8_t>((FAcc << 1) | ((Value >> I) & 1u));
            if (++FCount == 8) {
                FBytes.push_back(FAcc);
                FAcc = 0;
                FCount = 0;
            }
        }
        return *this;
    }
    TBitBuilder &Byte(uint8_t B) { return Bits(8, B); }
    TBytes Bytes() const
    {
        TBytes R = FBytes;
        if (FCount > 0)
            R.push_back(static_cast<uint8_t>(FAcc << (8 - FCount)));
        return R;
    }

private:
    TBytes FBytes;
    uint8_t FAcc = 0;
    unsigned FCount = 0;
};

inline TBytes Cat(std::initializer_list<TBytes> Parts)
{
    TBytes R;
    for (const TBytes &P : Parts)
        R.insert(R.end(), P.begin(), P.end());
    return R;
}

inline TBytes StartCode(uint8_t Value) { return {0x00, 0x00, 0x01, Value}; }

inline TBytes WithCode(uint8_t Value, const TBytes &Payload) { return Cat({StartCode(Value), Payload}); }

struct TSeqHeader {
    unsigned Width = 720, Height = 576, Aspect = 2, FrameRate = 3, BitRate = 15000, Vbv = 112;
    unsigned Constrained = 0;
    const uint8_t *Intra = nullptr;    // 64 bytes or none
    const uint8_t *NonIntra = nullptr; // 64 bytes or none
};

// The header after its start code.
inline TBytes SeqHeaderPayload(const TSeqHeader &H)
{
    TBitBuilder B;
    B.Bits(12, H.Width).Bits(12, H.Height).Bits(4, H.Aspect).Bits(4, H.FrameRate).Bits(18, H.BitRate);
    B.Bits(1, 1).Bits(10, H.Vbv).Bits(1, H.Constrained);
    B.Bits(1, H.Intra ? 1 : 0);
    if (H.Intra)
        for (int I = 0; I < 64; ++I)
            B.Byte(H.Intra[I]);
    B.Bits(1, H.NonIntra ? 1 : 0);
    if (H.NonIntra)
        for (int I = 0; I < 64; ++I)
            B.Byte(H.NonIntra[I]);
    return B.Bytes();
}
inline TBytes SeqHeader(const TSeqHeader &H = {}) { return WithCode(0xB3, SeqHeaderPayload(H)); }

struct TSeqExt {
    unsigned ProfileLevel = 0x48, ProgSeq = 0, Chroma = 1, BitRateExt = 0, VbvExt = 0, LowDelay = 0;
    unsigned FrameRateN = 0, FrameRateD = 0, HExt = 0, VExt = 0;
    TBytes Surplus = {};
};
inline TBytes SeqExtPayload(const TSeqExt &E)
{
    TBitBuilder B;
    B.Bits(4, 1).Bits(8, E.ProfileLevel).Bits(1, E.ProgSeq).Bits(2, E.Chroma).Bits(2, E.HExt).Bits(2, E.VExt);
    B.Bits(12, E.BitRateExt).Bits(1, 1).Bits(8, E.VbvExt).Bits(1, E.LowDelay);
    B.Bits(2, E.FrameRateN).Bits(5, E.FrameRateD);
    return Cat({B.Bytes(), E.Surplus});
}
inline TBytes SeqExt(const TSeqExt &E = {}) { return WithCode(0xB5, SeqExtPayload(E)); }

struct TSeqDispExtFields {
    unsigned VideoFormat = 1;
    bool Colour = true;
    unsigned Primaries = 1, Transfer = 1, Matrix = 1;
    unsigned Width = 720, Height = 576;
};
inline TBytes SeqDispExtPayload(const TSeqDispExtFields &E)
{
    TBitBuilder B;
    B.Bits(4, 2).Bits(3, E.VideoFormat).Bits(1, E.Colour ? 1 : 0);
    if (E.Colour)
        B.Byte(static_cast<uint8_t>(E.Primaries)).Byte(static_cast<uint8_t>(E.Transfer)).Byte(static_cast<uint8_t>(E.Matrix));
    B.Bits(14, E.Width).Bits(1, 1).Bits(14, E.Height);
    return B.Bytes();
}
inline TBytes SeqDispExt(const TSeqDispExtFields &E = {}) { return WithCode(0xB5, SeqDispExtPayload(E)); }

struct TPicCodingExt {
    // Middle: frame_pred_frame_dct .. chroma_420_type, 7 bits.
    unsigned FCode = 0xFFFF, DcPrecision = 1, Structure = 3, Tff = 1, Middle = 0x20;
    unsigned ProgFrame = 0;
    bool Composite = false;
    unsigned CompositeBits = 0xA5A5A; // v_axis .. sub_carrier_phase, 20 bits
};
inline TBytes PicCodingExtPayload(const TPicCodingExt &E)
{
    TBitBuilder B;
    B.Bits(4, 8).Bits(16, E.FCode).Bits(2, E.DcPrecision).Bits(2, E.Structure).Bits(1, E.Tff);
    B.Bits(7, E.Middle).Bits(1, E.ProgFrame).Bits(1, E.Composite ? 1 : 0);
    if (E.Composite)
        B.Bits(20, E.CompositeBits);
    return B.Bytes();
}
inline TBytes PicCodingExt(const TPicCodingExt &E = {}) { return WithCode(0xB5, PicCodingExtPayload(E)); }

// A frame centre offset of a picture display extension, in sixteenths of a
// sample (16-bit signed in the stream).
struct TCentreOffset {
    int Horizontal = 0, Vertical = 0;
    bool operator==(const TCentreOffset &) const = default;
};
// A picture display extension with these offsets (as many as given).
inline TBytes PicDisplayExtPayload(const std::vector<TCentreOffset> &Offsets)
{
    TBitBuilder B;
    B.Bits(4, 7);
    for (const TCentreOffset &O : Offsets)
        B.Bits(16, static_cast<uint16_t>(O.Horizontal)).Bits(1, 1).Bits(16, static_cast<uint16_t>(O.Vertical)).Bits(1, 1);
    return B.Bytes();
}
inline TBytes PicDisplayExt(const std::vector<TCentreOffset> &Offsets)
{
    return WithCode(0xB5, PicDisplayExtPayload(Offsets));
}

struct TGop {
    unsigned Drop = 0, Hours = 0, Minutes = 0, Seconds = 0, Pictures = 0, Closed = 1, Broken = 0;
};
inline TBytes GopPayload(const TGop &G)
{
    TBitBuilder B;
    B.Bits(1, G.Drop).Bits(5, G.Hours).Bits(6, G.Minutes).Bits(1, 1).Bits(6, G.Seconds);
    B.Bits(6, G.Pictures).Bits(1, G.Closed).Bits(1, G.Broken);
    return B.Bytes();
}
inline TBytes Gop(const TGop &G = {}) { return WithCode(0xB8, GopPayload(G)); }

// A picture header: temporal_reference, picture_coding_type (1 I, 2 P,
// 3 B), vbv_delay 0xFFFF, the f-code bits of P and B pictures and
// extra_bit_picture 0.
inline TBytes Picture(unsigned TemporalRef, unsigned Type)
{
    TBitBuilder B;
    B.Bits(10, TemporalRef).Bits(3, Type).Bits(16, 0xFFFF);
    if (Type == 2 || Type == 3)
        B.Bits(4, 0x7);
    if (Type == 3)
        B.Bits(4, 0x7);
    B.Bits(1, 0);
    return WithCode(0x00, B.Bytes());
}

// A slice with some payload that holds no prefix.
inline TBytes Slice(uint8_t Row, TBytes Payload = {0x13, 0xF8, 0x7D, 0x29, 0x80})
{
    return WithCode(Row, Payload);
}

inline TBytes UserData(const std::string &Text) { return WithCode(0xB2, TBytes(Text.begin(), Text.end())); }

// A stream strung together header by header.
class THeaderStream {
public:
    TBytes Bytes;

    THeaderStream &Raw(const TBytes &More)
    {
        Bytes.insert(Bytes.end(), More.begin(), More.end());
        return *this;
    }
    // Count bytes of Value (non-zero values make payload without start codes).
    THeaderStream &Fill(size_t Count, uint8_t Value) { return Raw(TBytes(Count, Value)); }
    THeaderStream &StartCode(uint8_t Value) { return Raw(::StartCode(Value)); }
    THeaderStream &SequenceHeader(const TSeqHeader &H = {}) { return Raw(SeqHeader(H)); }
    THeaderStream &SequenceExtension(const TSeqExt &E = {}) { return Raw(SeqExt(E)); }
    THeaderStream &SequenceDisplayExtension(const TSeqDispExtFields &E) { return Raw(SeqDispExt(E)); }
    THeaderStream &Gop(const TGop &G = {}) { return Raw(::Gop(G)); }
    THeaderStream &Picture(unsigned TemporalRef, unsigned Type) { return Raw(::Picture(TemporalRef, Type)); }
    THeaderStream &PictureCodingExtension(const TPicCodingExt &E) { return Raw(PicCodingExt(E)); }
    // A picture header, its coding extension and one slice of payload.
    THeaderStream &CodedPicture(unsigned TemporalRef, unsigned Type, unsigned Structure = 3, unsigned Tff = 1)
    {
        Picture(TemporalRef, Type);
        PictureCodingExtension({.Structure = Structure, .Tff = Tff});
        return Slice();
    }
    THeaderStream &Slice(uint8_t Row = 1, size_t Payload = 16)
    {
        StartCode(Row);
        return Fill(Payload, 0x5A);
    }
    THeaderStream &UserData(const std::string &Data) { return Raw(::UserData(Data)); }
    // Sequence header, sequence extension and a GOP header at 0:00:00:00.
    THeaderStream &Preamble() { return SequenceHeader().SequenceExtension().Gop(); }
};
