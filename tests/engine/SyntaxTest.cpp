// The header descriptions and their visitors: the sequence display extension
// written as bytes, range checks that name the field, and reading that ends
// after a given field. The test stream builder is the independent writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Checked.h"
#include "engine/SyntaxVisitors.h"
#include "support/StreamBuilder.h"
#include "support/TempDir.h"

namespace {

std::string Hex(const std::string &Bytes)
{
    static const char *Digits = "0123456789ABCDEF";
    std::string S;
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        S += Digits[B >> 4];
        S += Digits[B & 15];
    }
    return S;
}

std::string AsString(const TBytes &B) { return std::string(B.begin(), B.end()); }

// A reader over Bytes, kept in a temporary file after the start code value
// B5, which is read first (as the engine reads it before a header).
struct TBitSource {
    TTempDir Dir;
    TRBuff Reader{4096};
    explicit TBitSource(const TBytes &Bytes)
    {
        WriteFileBytes(Dir.File("in.bin"), Cat({{ExtensionStartCode}, Bytes}));
        EXPECT_EQ(Reader.Open(Dir.File("in.bin")), 0);
        EXPECT_EQ(Reader.ReadByte(), ExtensionStartCode);
    }
};

} // namespace

TEST(SyntaxBytes, SequenceDisplayExtensionAsTheStreamHoldsIt)
{
    struct TCase {
        TSeqDispExt Ext;
        const char *Hex;
    };
    const TCase Cases[] = {
        {{VideoFormatNtsc, 1, 5, 5, 5, 540, 576}, "000001B52505050508721200"},
        {{VideoFormatNtsc, 0, 5, 5, 5, 540, 576}, "000001B524087212" "00"},
        {{VideoFormatPal, 0, 0, 0, 0, 720, 576}, "000001B5220B4212" "00"},
        {{5, 1, 1, 6, 7, 16383, 16383}, "000001B52B010607FFFFFFF8"},
        {{0, 0, 9, 9, 9, 0, 0}, "000001B520000200" "00"},
    };
    for (const TCase &C : Cases) {
        const std::string Bytes = SeqDispExtBytes(C.Ext);
        EXPECT_EQ(Hex(Bytes), C.Hex);
        const TBytes Built = SeqDispExt({C.Ext.VideoFormat, C.Ext.ColourDescription == 1, C.Ext.ColourPrimaries,
                                         C.Ext.TransferCharacteristics, C.Ext.MatrixCoefficients,
                                         C.Ext.DisplayHorizontalSize, C.Ext.DisplayVerticalSize});
        EXPECT_EQ(Hex(Bytes), Hex(AsString(Built)));

        // Read back through the same description.
        TBitSource Src(TBytes(Bytes.begin() + 4, Bytes.end()));
        EXPECT_EQ(Src.Reader.ReadBits(4), SequenceDisplayExtensionId);
        TSeqDispExt Back;
        TFieldReader<TSeqDispExt> Reader(Src.Reader, Back);
        SequenceDisplayExtensionSyntax(Reader);
        EXPECT_EQ(SeqDispExtBytes(Back), Bytes);
    }
}

TEST(SyntaxBytes, AValueThatDoesNotFitNamesItsField)
{
    struct TCase {
        TSeqDispExt Ext;
        const char *Field;
    };
    const TCase Cases[] = {
        {{8, 0, 0, 0, 0, 720, 576}, "video_format (3 bits)"},
        {{1, 2, 0, 0, 0, 720, 576}, "colour_description (1 bits)"},
        {{1, 0, 0, 0, 0, 16384, 576}, "display_horizontal_size (14 bits)"},
        {{1, 0, 0, 0, 0, 720, 20000}, "display_vertical_size (14 bits)"},
    };
    for (const TCase &C : Cases) {
        try {
            SeqDispExtBytes(C.Ext);
            ADD_FAILURE() << C.Field << ": no error";
        } catch (const ERangeError &E) {
            EXPECT_NE(std::string(E.what()).find(C.Field), std::string::npos) << E.what();
        }
    }
}

// The analysis reads the first picture coding extension up to
// progressive_frame: composite_display_flag and what follows stay unread.
TEST(SyntaxRead, ReadingEndsAfterTheLastFieldAsked)
{
    const TBytes Payload = PicCodingExtPayload(
        {.FCode = 0x1234, .DcPrecision = 2, .Structure = 1, .Tff = 0, .Middle = 0x55, .ProgFrame = 1,
         .Composite = true});
    TBitSource Src(Payload);
    ASSERT_EQ(Src.Reader.ReadBits(4), PictureCodingExtensionId);
    TFilm F;
    F.CompositeDisplay = 7;
    TFieldReader<TFilm, &TFilm::ProgressiveFrame> Reader(Src.Reader, F);
    PictureCodingExtensionSyntax(Reader);
    EXPECT_EQ(F.IntraDcPrecision, 2);
    EXPECT_EQ(F.PicStructure, 1);
    EXPECT_EQ(F.TopFieldFirst, 0);
    // Middle 0x55 = 1010101: frame_pred_frame_dct .. chroma_420_type.
    EXPECT_EQ(F.FramePredFrameDct, 1);
    EXPECT_EQ(F.ConcealmentMotionVectors, 0);
    EXPECT_EQ(F.QScaleType, 1);
    EXPECT_EQ(F.IntraVlcFormat, 0);
    EXPECT_EQ(F.AlternateScan, 1);
    EXPECT_EQ(F.RepeatFirstField, 0);
    EXPECT_EQ(F.Chroma420Type, 1);
    EXPECT_EQ(F.ProgressiveFrame, 1);
    EXPECT_EQ(F.CompositeDisplay, 7);
    // 4 + 29 bits read: the last byte taken is the fifth of the payload (the
    // sixth of the file), with 7 bits left.
    EXPECT_EQ(Src.Reader.FPos, 6);
    EXPECT_EQ(Src.Reader.FBitsLeft, 7);
}

// The measure of a header walks its description over the bytes before the
// next start code: the flags in them decide which fields follow.
TEST(SyntaxMeasure, HeadersMeasuredByTheirFlags)
{
    static uint8_t Ramp[64];
    for (int I = 0; I < 64; ++I)
        Ramp[I] = static_cast<uint8_t>(8 + I);
    const auto Measure = [](const TBytes &Payload, uint32_t FromBit, auto Syntax) {
        TFieldMeasure M(Payload.data(), static_cast<int32_t>(Payload.size()), FromBit);
        Syntax(M);
        EXPECT_TRUE(M.Fits());
        // One byte fewer: the last field does not fit.
        TFieldMeasure Short(Payload.data(), static_cast<int32_t>(Payload.size()) - 1, FromBit);
        Syntax(Short);
        EXPECT_FALSE(Short.Fits());
        return M.Measured();
    };
    const auto Seq = [](auto &S) { SequenceHeaderSyntax(S); };
    EXPECT_EQ(Measure(SeqHeaderPayload({}), 0, Seq), 64u);
    EXPECT_EQ(Measure(SeqHeaderPayload({.NonIntra = Ramp}), 0, Seq), 64u + 512u);
    const uint32_t Longest = Measure(SeqHeaderPayload({.Intra = Ramp, .NonIntra = Ramp}), 0, Seq);
    EXPECT_EQ(Longest, 64u + 1024u);
    EXPECT_EQ(static_cast<int32_t>(Longest / 8) + 2, HeaderPeekSize);
    EXPECT_EQ(Measure(SeqExtPayload({}), 4, [](auto &S) { SequenceExtensionSyntax(S); }), 48u);
    const auto Sde = [](auto &S) { SequenceDisplayExtensionSyntax(S); };
    EXPECT_EQ(Measure(SeqDispExtPayload({.Colour = false}), 4, Sde), 37u);
    EXPECT_EQ(Measure(SeqDispExtPayload({.Colour = true}), 4, Sde), 61u);
    const auto Pce = [](auto &S) { PictureCodingExtensionSyntax(S); };
    EXPECT_EQ(Measure(PicCodingExtPayload({}), 4, Pce), 34u);
    EXPECT_EQ(Measure(PicCodingExtPayload({.Composite = true}), 4, Pce), 54u);
    EXPECT_EQ(Measure(GopPayload({}), 0, [](auto &S) { GopHeaderSyntax(S); }), 27u);
    for (const uint32_t Count : {1u, 2u, 3u}) {
        const std::vector<TCentreOffset> Offsets(Count, TCentreOffset{-1, 1});
        EXPECT_EQ(Measure(PicDisplayExtPayload(Offsets), 4,
                          [Count](auto &S) { PictureDisplayExtensionSyntax(S, Count); }),
                  4 + 34 * Count);
    }
}

// number_of_frame_centre_offsets: one per field or frame the picture shows.
TEST(SyntaxCount, FrameCentreOffsetsOfEachKindOfPicture)
{
    struct TCase {
        uint32_t ProgSeq, Structure, Tff, Rff, Count;
    };
    const TCase Cases[] = {
        {1, 3, 0, 0, 1}, {1, 3, 1, 0, 1}, {1, 3, 0, 1, 2}, {1, 3, 1, 1, 3}, // a frame shown once, twice, three times
        {0, 1, 0, 0, 1}, {0, 2, 1, 1, 1},                                   // a field
        {0, 3, 0, 0, 2}, {0, 3, 1, 0, 2}, {0, 3, 0, 1, 3}, {0, 3, 1, 1, 3}, // a frame's two or three fields
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(FrameCentreOffsets(C.ProgSeq, C.Structure, C.Tff, C.Rff), C.Count)
            << C.ProgSeq << " " << C.Structure << " " << C.Tff << " " << C.Rff;
}

// The bytes ahead of the reader, peeked across its blocks, and a GOP header
// (27 bits: 4 bytes) measured against the next start code in them.
TEST(SyntaxMeasure, HeaderAheadAgainstTheNextPrefix)
{
    const TBytes Gop = GopPayload({.Hours = 1, .Pictures = 5});
    struct TCase {
        const char *Name;
        TBytes Bytes;
        int32_t Count;
        int32_t PrefixAt;
        bool Holds;
    };
    const TCase Cases[] = {
        {"a start code after it", Cat({Gop, {0x00, 0x00, 0x01, 0x00}}), 8, 4, true},
        {"zero stuffing after it", Cat({Gop, {0x00, 0x00, 0x00, 0x01}}), 8, 5, true},
        {"the source ends after it", Gop, 4, -1, true},
        {"the source ends inside it", TBytes(Gop.begin(), Gop.begin() + 2), 2, -1, true},
        {"no prefix within reach", Cat({Gop, TBytes(200, 0x5A)}), HeaderPeekSize, -1, true},
        {"a prefix in its last byte", Cat({TBytes(Gop.begin(), Gop.begin() + 3), {0x00, 0x00, 0x01}}), 6, 3, false},
        {"a prefix at its start", {0x00, 0x00, 0x01, 0xB3}, 4, 0, false},
        {"00 01 after it", Cat({Gop, {0x00, 0x01, 0x7F}}), 7, -1, false},
        {"01 after it", Cat({Gop, {0x01, 0x7F}}), 6, -1, false},
        {"a prefix far after it", Cat({Gop, TBytes(130, 0x5A), {0x00, 0x00, 0x01}}), 137, 134, true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempDir Dir;
        WriteFileBytes(Dir.File("in.bin"), Cat({{GroupStartCode}, C.Bytes}));
        TRBuff Reader(7); // small blocks: the peek crosses them
        ASSERT_EQ(Reader.Open(Dir.File("in.bin")), 0);
        Reader.ReadByte();
        const THeaderAhead Ahead(Reader);
        EXPECT_EQ(Ahead.Count, C.Count);
        EXPECT_EQ(Ahead.PrefixAt, C.PrefixAt);
        EXPECT_EQ(Ahead.Holds(0, [](auto &S) { GopHeaderSyntax(S); }), C.Holds);
        EXPECT_EQ(Reader.FPos, 1) << "nothing consumed";
    }
}
