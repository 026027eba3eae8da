// The header rewriters, each driven directly on a reader and a writer: the
// reader stands after the start-code value, the rewriter runs, and what it
// wrote up to the next prefix is compared with the expected bytes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/Checked.h"
#include "engine/Engine.h"
#include "support/StreamBuilder.h"
#include "support/FakeHost.h"
#include "support/TempDir.h"

namespace {

// Returns a 64-byte table holding First, First+1, … with wraparound past 255, so Ramp(100) gives
// 100..163. Results rotate through four static tables. Four results can stay valid together, and a
// fifth call overwrites the oldest. No test here holds more than three at once.
const uint8_t *Ramp(uint8_t First)
{
    static uint8_t Tables[4][64];
    // Never reset, so the rotation carries on from test to test. Only tables taken within one test
    // are relied on.
    static int Next = 0;
    uint8_t *T = Tables[Next++ % 4];
    for (int I = 0; I < 64; ++I)
        T[I] = static_cast<uint8_t>(First + I);
    return T;
}

class TRewriterTest : public ::testing::Test {
protected:
    TTempDir Dir;
    TFakeHost Host;
    // Small buffers: headers cross block boundaries on both sides.
    TEngine Engine{100, 100, Host};
    // What the rewriters change, as a pass sets it for them.
    TPassSettings Settings;

    // The rewriters read every option through FSet. A test can therefore change Settings between
    // runs without binding it again.
    TRewriterTest() { Engine.FSet = &Settings; }

    // Feeds Payload followed by 00 00 01 B8 to Call, which starts reading
    // right after a start-code value. The prefix the rewriter stops at is
    // written after its output, as the pass does at the end.
    TBytes Run(const TBytes &Payload, const std::function<void()> &Call)
    {
        Open(Payload);
        // As the pass leaves it: the prefix just read is held.
        Engine.FWindow[0] = 0x00;
        Engine.FWindow[1] = 0x00;
        Engine.FWindow[2] = 0x01;
        Engine.FWindowCount = 3;
        // The rewriter consumes the payload and stops once it has read the next 00 00 01. It keeps
        // that prefix in the window instead of writing it, which the two checks below confirm.
        Call();
        EXPECT_EQ(Engine.FWindowCount, 3);
        // B8 is the value that Open placed after the prefix. Reading it here shows the rewriter
        // took exactly the payload and the three prefix bytes, and nothing past them.
        EXPECT_EQ(Engine.FReader->ReadByte(), 0xB8) << "the reader stops right after the prefix";
        // Writes the held prefix after the rewriter's output. This is why every expected value is
        // wrapped by Held.
        for (int I = 0; I < Engine.FWindowCount; ++I)
            Engine.FWriter->WriteByte(Engine.FWindow[I]);
        // Reader and writer are freed before the output file is read back. The next Open then
        // creates new ones.
        Engine.FreeReader();
        Engine.FreeWriter();
        return ReadFileBytes(Dir.File("out"));
    }

    // The reader stands after a start-code value byte, with Payload and
    // After to come (00 00 01 B8, or nothing: the source ends there); the
    // writer is open.
    void Open(const TBytes &Payload, const TBytes &After = StartCode(0xB8))
    {
        // The file is A5, then Payload, then After. A5 stands in for the start-code value that the
        // pass has already consumed.
        WriteFileBytes(Dir.File("in"), Cat({{0xA5}, Payload, After}));
        Engine.FReader = std::make_unique<TRBuff>(Engine.FReadBufSize);
        Engine.FWriter = std::make_unique<TWBuff>(Engine.FWriteBufSize);
        // ASSERT_* inside a void helper returns only from Open, not from the test. A failed open
        // shows up as a failure here, and the test body then goes on.
        ASSERT_EQ(Engine.FReader->Open(Dir.File("in")), 0);
        ASSERT_EQ(Engine.FWriter->Open(Dir.File("out")), 0);
        ASSERT_EQ(Engine.FReader->ReadByte(), 0xA5);
    }

    // Appends the prefix that Run writes from the window. Held({}) is just 00 00 01, the output
    // when a rewriter writes nothing.
    static TBytes Held(const TBytes &Header) { return Cat({Header, {0x00, 0x00, 0x01}}); }
};

// Counts the bits that differ over the common length of both sequences. Extra bytes in the longer
// one are ignored, so callers compare sizes first. Example: 0x03 against 0x04 XORs to 0x07, which
// gives 3.
size_t BitsDiffering(const TBytes &A, const TBytes &B)
{
    size_t N = 0;
    for (size_t I = 0; I < A.size() && I < B.size(); ++I)
        N += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(A[I] ^ B[I])));
    return N;
}

// ---------------------------------------------------------------- sequence header

struct TSeqCase {
    const char *Name;
    TSeqHeader Source;
    std::function<void(TPassSettings &)> Options;
    TSeqHeader Expected;
};

TEST_F(TRewriterTest, SequenceHeaderCases)
{
    // Three ramps with different starts (8, 16, 100), so a matrix written in the wrong place or
    // from the wrong source changes bytes.
    const uint8_t *Intra = Ramp(8);
    const uint8_t *NonIntra = Ramp(16);
    const uint8_t *Manual = Ramp(100);
    // Base for every case: both matrices follow the source, so only the option a case names
    // changes anything.
    const auto Same = [](TPassSettings &S) {
        S.IntraMatrix = TMatrixMode::SameAsSource;
        S.NonIntraMatrix = TMatrixMode::SameAsSource;
    };
    const std::vector<TSeqCase> Cases = {
        {"frame rate only", {.Intra = Intra, .NonIntra = NonIntra},
         [&](TPassSettings &S) { Same(S); S.ChangeFrameRate = true; S.Dst.FrameRateCode = 4; },
         {.FrameRate = 4, .Intra = Intra, .NonIntra = NonIntra}},
        {"size", {},
         [&](TPassSettings &S) { Same(S); S.ChangeSize = true; S.Dst.HorizontalSize = 352; S.Dst.VerticalSize = 288; },
         {.Width = 352, .Height = 288}},
        {"aspect", {.Constrained = 1},
         [&](TPassSettings &S) { Same(S); S.ChangeAspect = true; S.Dst.AspectRatio = 3; },
         {.Aspect = 3, .Constrained = 1}},
        {"bit rate to the 18-bit maximum", {.Vbv = 1023},
         [&](TPassSettings &S) { Same(S); S.ChangeBitRate = true; S.Dst.BitRate = 262143; },
         {.BitRate = 262143, .Vbv = 1023}},
        {"standard drops a loaded intra matrix", {.Intra = Intra, .NonIntra = NonIntra},
         [&](TPassSettings &S) { Same(S); S.IntraMatrix = TMatrixMode::Standard; S.ChangeIntraMatrix = true; },
         {.NonIntra = NonIntra}},
        {"standard drops a loaded non-intra matrix", {.Intra = Intra, .NonIntra = NonIntra},
         [&](TPassSettings &S) { Same(S); S.NonIntraMatrix = TMatrixMode::Standard; S.ChangeNonIntraMatrix = true; },
         {.Intra = Intra}},
        {"manual on a header without matrices", {},
         [&](TPassSettings &S) {
             // Manual mode writes ManualIntraMatrix into a header that had no matrix. The header
             // grows by 64 bytes.
             Same(S);
             S.IntraMatrix = TMatrixMode::Manual;
             S.ChangeIntraMatrix = true;
             std::copy(Manual, Manual + 64, S.ManualIntraMatrix.begin());
         },
         {.Intra = Manual}},
        {"manual replaces a loaded non-intra matrix", {.Intra = Intra, .NonIntra = NonIntra},
         [&](TPassSettings &S) {
             Same(S);
             S.NonIntraMatrix = TMatrixMode::Manual;
             S.ChangeNonIntraMatrix = true;
             std::copy(Manual, Manual + 64, S.ManualNonIntraMatrix.begin());
         },
         {.Intra = Intra, .NonIntra = Manual}},
        {"same as source on a header without matrix", {},
         [&](TPassSettings &S) { Same(S); S.ChangeIntraMatrix = true; S.ChangeAspect = true; S.Dst.AspectRatio = 2; },
         {}},
        {"same as source keeps both matrices", {.Intra = Intra, .NonIntra = NonIntra},
         [&](TPassSettings &S) { Same(S); S.ChangeSize = true; S.Dst.HorizontalSize = 720; S.Dst.VerticalSize = 576; },
         {.Intra = Intra, .NonIntra = NonIntra}},
    };
    // Settings is shared by all cases, so Dst and every change flag are reset before each case.
    // The matrix modes are set by each case's Options through Same.
    for (const TSeqCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Settings.Dst = TFilm();
        Settings.ChangeSize = Settings.ChangeAspect = Settings.ChangeFrameRate = Settings.ChangeBitRate = false;
        Settings.ChangeIntraMatrix = Settings.ChangeNonIntraMatrix = false;
        C.Options(Settings);
        // The output is compared with the whole header, start code included, followed by the held
        // prefix.
        const TBytes Out = Run(SeqHeaderPayload(C.Source), [&] { Engine.RewriteSequenceHeader(); });
        EXPECT_EQ(Out, Held(SeqHeader(C.Expected)));
    }
}

TEST_F(TRewriterTest, FrameRateChangeTouchesFourBitsOnly)
{
    // Both matrices are loaded, so the header is long and the bytes after byte 7 are also checked
    // to stay untouched.
    const TSeqHeader Src{.FrameRate = 3, .Intra = Ramp(8), .NonIntra = Ramp(20)};
    Settings.IntraMatrix = Settings.NonIntraMatrix = TMatrixMode::SameAsSource;
    Settings.ChangeFrameRate = true;
    Settings.Dst.FrameRateCode = 4; // 0011 -> 0100: three bits differ
    const TBytes Out = Run(SeqHeaderPayload(Src), [&] { Engine.RewriteSequenceHeader(); });
    const TBytes In = Held(SeqHeader(Src));
    ASSERT_EQ(Out.size(), In.size());
    // Across the whole header, only the three bits of 0011 to 0100 may change.
    EXPECT_EQ(BitsDiffering(In, Out), 3u);
    for (size_t I = 0; I < In.size(); ++I) {
        // Byte 7 is reached as follows: four start-code bytes, then three bytes for the two 12-bit
        // sizes. That puts the 4-bit aspect and the 4-bit frame rate together in byte 7.
        if (I != 7) { // the byte of aspect_ratio_information and frame_rate_code
            EXPECT_EQ(In[I], Out[I]) << "byte " << I;
        }
    }
    // The high nibble, aspect_ratio_information, is unchanged, and the low nibble now holds the
    // new code.
    EXPECT_EQ(In[7] & 0xF0, Out[7] & 0xF0);
    EXPECT_EQ(Out[7] & 0x0F, 4);
}

TEST_F(TRewriterTest, MatrixModesChangeTheHeaderLength)
{
    const TSeqHeader WithIntra{.Intra = Ramp(8)};
    Settings.ChangeIntraMatrix = true;
    Settings.NonIntraMatrix = TMatrixMode::SameAsSource;

    // Standard drops the loaded intra matrix, so the output is 64 bytes shorter than the input.
    Settings.IntraMatrix = TMatrixMode::Standard;
    TBytes Out = Run(SeqHeaderPayload(WithIntra), [&] { Engine.RewriteSequenceHeader(); });
    EXPECT_EQ(Out.size() + 64, Held(SeqHeader(WithIntra)).size());
    // Index 4+7 is worked out like this. After the start code come 12+12+4+4+18+1+10+1 = 62 bits.
    // The load flag is therefore bit 62, the seventh bit of byte 7 of the header, which is mask
    // 0x02.
    EXPECT_EQ(Out[4 + 7] & 0x02, 0) << "load_intra_quantiser_matrix";

    // ChangeIntraMatrix is still set from the first run. Run can repeat because Open recreates the
    // files, the reader and the writer.
    Settings.IntraMatrix = TMatrixMode::Manual;
    Out = Run(SeqHeaderPayload(TSeqHeader{}), [&] { Engine.RewriteSequenceHeader(); });
    EXPECT_EQ(Out.size(), Held(SeqHeader()).size() + 64);
    EXPECT_EQ(Out[4 + 7] & 0x02, 0x02);
}

TEST_F(TRewriterTest, SequenceHeaderCopiesBytesBeforeTheNextPrefix)
{
    Settings.ChangeAspect = true;
    Settings.Dst.AspectRatio = 3;
    Settings.IntraMatrix = Settings.NonIntraMatrix = TMatrixMode::SameAsSource;
    // The three zeros are not followed by 01, so they are data rather than a prefix. They must be
    // copied unchanged before the real prefix that Run appends.
    const TBytes Tail = {0x00, 0x00, 0x00, 0x7F};
    const TBytes Out =
        Run(Cat({SeqHeaderPayload({}), Tail}), [&] { Engine.RewriteSequenceHeader(); });
    EXPECT_EQ(Out, Held(Cat({SeqHeader({.Aspect = 3}), Tail})));
}

TEST_F(TRewriterTest, SequenceHeaderValueOutsideItsFieldRaises)
{
    struct TBad {
        const char *Name;
        std::function<void(TPassSettings &)> Set;
    };
    const std::vector<TBad> Cases = {
        {"width", [](TPassSettings &S) { S.ChangeSize = true; S.Dst.HorizontalSize = 4096; }},
        {"aspect", [](TPassSettings &S) { S.ChangeAspect = true; S.Dst.AspectRatio = 16; }},
        {"frame rate", [](TPassSettings &S) { S.ChangeFrameRate = true; S.Dst.FrameRateCode = 200; }},
        {"bit rate", [](TPassSettings &S) { S.ChangeBitRate = true; S.Dst.BitRate = 262144; }},
        {"negative bit rate", [](TPassSettings &S) { S.ChangeBitRate = true; S.Dst.BitRate = -1; }},
    };
    for (const TBad &C : Cases) {
        SCOPED_TRACE(C.Name);
        Settings.Dst = TFilm();
        Settings.ChangeSize = Settings.ChangeAspect = Settings.ChangeFrameRate = Settings.ChangeBitRate = false;
        C.Set(Settings);
        // Open is used instead of Run because the rewriter throws before it reaches the prefix.
        Open(SeqHeaderPayload({}));
        EXPECT_THROW(Engine.RewriteSequenceHeader(), ERangeError);
        // Freed so that the next case's Open starts with a new reader and writer.
        Engine.FreeReader();
        Engine.FreeWriter();
    }
}

// ---------------------------------------------------------------- extensions

struct TExtCase {
    const char *Name;
    TBytes Source; // the extension after 00 00 01 B5
    std::function<void(TPassSettings &)> Options;
    TBytes Expected; // what is written, start code included
    bool Sequence420 = false; // the current sequence is 4:2:0
};

// A display extension with video format 1 and no colour description. It serves both as the bytes
// an Add inserts and as the output expected from them.
TBytes ColourlessSeqDispExtBytes(unsigned Width, unsigned Height)
{
    return SeqDispExt({.VideoFormat = 1, .Colour = false, .Width = Width, .Height = Height});
}

TEST_F(TRewriterTest, ExtensionCases)
{
    // Two extra bytes after the sequence extension. They are copied unless CorrectSeqExtLength
    // drops them.
    const TBytes Surplus = {0x00, 0x00};
    const TSeqDispExtFields Colour{.VideoFormat = 1, .Colour = true, .Primaries = 1, .Transfer = 1, .Matrix = 1};
    const TSeqDispExtFields NoColour{.VideoFormat = 2, .Colour = false};
    const std::vector<TExtCase> Cases = {
        {"sequence extension unchanged", SeqExtPayload({.ProgSeq = 1, .BitRateExt = 0xABC}), {},
         SeqExt({.ProgSeq = 1, .BitRateExt = 0xABC})},
        {"surplus bytes kept", SeqExtPayload({.Surplus = Surplus}), {}, SeqExt({.Surplus = Surplus})},
        {"surplus bytes corrected", SeqExtPayload({.Surplus = Surplus}),
         [](TPassSettings &S) { S.CorrectSeqExtLength = true; }, SeqExt()},
        {"correction without surplus", SeqExtPayload({}),
         [](TPassSettings &S) { S.CorrectSeqExtLength = true; }, SeqExt()},
        {"progressive_sequence", SeqExtPayload({.ProgSeq = 0, .LowDelay = 1}),
         [](TPassSettings &S) { S.ChangeProgSeq = true; S.Dst.ProgressiveSequence = 1; },
         SeqExt({.ProgSeq = 1, .LowDelay = 1})},
        {"add follows the sequence extension", SeqExtPayload({}),
         [](TPassSettings &S) {
             // With Add, the bytes held in Dst.SeqDispExtBytes are written right after the
             // sequence extension.
             S.SeqDispExt = TChangeMode::Add;
             const TBytes B = ColourlessSeqDispExtBytes(540, 576);
             S.Dst.SeqDispExtBytes.assign(B.begin(), B.end());
         },
         Cat({SeqExt(), ColourlessSeqDispExtBytes(540, 576)})},
        {"add after corrected surplus", SeqExtPayload({.Surplus = Surplus}),
         [](TPassSettings &S) {
             S.SeqDispExt = TChangeMode::Add;
             // The surplus is dropped first, so the added extension directly follows a sequence
             // extension of standard length.
             S.CorrectSeqExtLength = true;
             const TBytes B = SeqDispExt({.Primaries = 5, .Transfer = 5, .Matrix = 5, .Width = 704});
             S.Dst.SeqDispExtBytes.assign(B.begin(), B.end());
         },
         Cat({SeqExt(), SeqDispExt({.Primaries = 5, .Transfer = 5, .Matrix = 5, .Width = 704})})},
        {"display extension kept", SeqDispExtPayload(Colour), {}, SeqDispExt(Colour)},
        {"display extension kept without colour", SeqDispExtPayload(NoColour), {}, SeqDispExt(NoColour)},
        {"display extension dropped by add", SeqDispExtPayload(Colour),
         [](TPassSettings &S) { S.SeqDispExt = TChangeMode::Add; }, {}},
        {"display extension removed", SeqDispExtPayload(Colour),
         [](TPassSettings &S) { S.SeqDispExt = TChangeMode::Remove; }, {}},
        {"display size changed, colour kept", SeqDispExtPayload(Colour),
         [](TPassSettings &S) {
             // Colour stays on, so the source's colour fields (all 1) are kept and only the two
             // display sizes are replaced.
             S.SeqDispExt = TChangeMode::Change;
             S.Dst.ColourDescription = 1;
             S.Dst.DisplayHorizontalSize = 540;
             S.Dst.DisplayVerticalSize = 576;
         },
         SeqDispExt({.VideoFormat = 1, .Colour = true, .Primaries = 1, .Transfer = 1, .Matrix = 1,
                     .Width = 540, .Height = 576})},
        {"colour switched off", SeqDispExtPayload(Colour),
         [](TPassSettings &S) {
             // With ColourDescription 0, the colour bytes are left out and the flag is cleared,
             // while the source's video format 1 stays.
             S.SeqDispExt = TChangeMode::Change;
             S.Dst.ColourDescription = 0;
             S.Dst.DisplayHorizontalSize = 720;
             S.Dst.DisplayVerticalSize = 576;
         },
         SeqDispExt({.VideoFormat = 1, .Colour = false})},
        {"colour switched on", SeqDispExtPayload(NoColour),
         [](TPassSettings &S) {
             // The source carries no colour fields, so the colour values 5 come from
             // SeqDispExtBytes. The video format 2 still comes from the source.
             S.SeqDispExt = TChangeMode::Change;
             S.Dst.ColourDescription = 1;
             const TBytes B = SeqDispExt({.Primaries = 5, .Transfer = 5, .Matrix = 5});
             S.Dst.SeqDispExtBytes.assign(B.begin(), B.end());
             S.Dst.DisplayHorizontalSize = 352;
             S.Dst.DisplayVerticalSize = 288;
         },
         SeqDispExt({.VideoFormat = 2, .Colour = true, .Primaries = 5, .Transfer = 5, .Matrix = 5,
                     .Width = 352, .Height = 288})},
        {"colour off stays off", SeqDispExtPayload(NoColour),
         [](TPassSettings &S) {
             // ColourDescription keeps its TFilm default, and the output stays without colour.
             // 16383 is 2^14-1, the largest value a 14-bit display size holds.
             S.SeqDispExt = TChangeMode::Change;
             S.Dst.DisplayHorizontalSize = 100;
             S.Dst.DisplayVerticalSize = 16383;
         },
         SeqDispExt({.VideoFormat = 2, .Colour = false, .Width = 100, .Height = 16383})},
        {"picture coding extension unchanged", PicCodingExtPayload({.Tff = 0, .ProgFrame = 1}), {},
         PicCodingExt({.Tff = 0, .ProgFrame = 1})},
        {"top_field_first", PicCodingExtPayload({.Tff = 1, .Middle = 0x7F}),
         [](TPassSettings &S) { S.ChangeTff = true; S.Dst.TopFieldFirst = 0; },
         PicCodingExt({.Tff = 0, .Middle = 0x7F})},
        {"progressive_frame in 4:2:0, chroma_420_type with it", PicCodingExtPayload({.Tff = 1, .ProgFrame = 0}),
         [](TPassSettings &S) { S.ChangeProgFrame = true; S.Dst.ProgressiveFrame = 1; },
         PicCodingExt({.Tff = 1, .Middle = 0x21, .ProgFrame = 1}), true},
        {"progressive_frame 0 in 4:2:0", PicCodingExtPayload({.Tff = 1, .Middle = 0x5B, .ProgFrame = 1}),
         [](TPassSettings &S) { S.ChangeProgFrame = true; S.Dst.ProgressiveFrame = 0; },
         PicCodingExt({.Tff = 1, .Middle = 0x5A, .ProgFrame = 0}), true},
        {"progressive_frame in 4:2:2, chroma_420_type stays", PicCodingExtPayload({.Tff = 1, .ProgFrame = 0}),
         [](TPassSettings &S) { S.ChangeProgFrame = true; S.Dst.ProgressiveFrame = 1; },
         PicCodingExt({.Tff = 1, .ProgFrame = 1})},
        {"composite display carried", PicCodingExtPayload({.Composite = true}),
         [](TPassSettings &S) { S.ChangeTff = true; S.Dst.TopFieldFirst = 0; },
         PicCodingExt({.Tff = 0, .Composite = true})},
        {"quant matrix extension kept", {0x3A, 0xBC, 0xDE}, {}, WithCode(0xB5, {0x3A, 0xBC, 0xDE})},
        {"quant matrix extension dropped as junk", {0x3A, 0xBC, 0xDE},
         [](TPassSettings &S) { S.RemoveJunk = true; }, {}},
        {"junk option leaves known extensions alone", SeqExtPayload({}),
         [](TPassSettings &S) { S.RemoveJunk = true; }, SeqExt()},
    };
    for (const TExtCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Settings.Dst = TFilm();
        Settings.ChangeProgSeq = Settings.ChangeTff = Settings.ChangeProgFrame = false;
        Settings.CorrectSeqExtLength = Settings.RemoveJunk = false;
        Settings.SeqDispExt = TChangeMode::Keep;
        // Decides whether changing progressive_frame also changes chroma_420_type, as the 4:2:0
        // and 4:2:2 cases expect.
        Engine.FSequence420 = C.Sequence420;
        // Cases written with {} leave an empty std::function. Calling an empty one throws
        // std::bad_function_call, so it is tested first.
        if (C.Options)
            C.Options(Settings);
        // RewriteExtension works out which extension it has from the bytes after B5. The same call
        // handles the sequence, display, picture coding and other extensions.
        const TBytes Out = Run(C.Source, [&] { Engine.RewriteExtension(); });
        EXPECT_EQ(Out, Held(C.Expected));
    }
}

TEST_F(TRewriterTest, DisplaySizeBytesOfTheChangedExtension)
{
    const TSeqDispExtFields Src{.VideoFormat = 1, .Colour = true, .Primaries = 1, .Transfer = 1, .Matrix = 1,
                          .Width = 720, .Height = 576};
    Settings.SeqDispExt = TChangeMode::Change;
    Settings.Dst.ColourDescription = 1;
    Settings.Dst.DisplayHorizontalSize = 540;
    Settings.Dst.DisplayVerticalSize = 576;
    // Input and output are compared byte by byte, so the packing of the two new sizes can be
    // checked directly.
    const TBytes Out = Run(SeqDispExtPayload(Src), [&] { Engine.RewriteExtension(); });
    const TBytes In = SeqDispExt(Src);
    // Three bytes longer only because of the held prefix that Run appends.
    ASSERT_EQ(Out.size(), In.size() + 3);
    // Start code (4 bytes), the byte with the id and format, and three colour bytes make 8 bytes
    // that stay as in the source.
    EXPECT_EQ(TBytes(Out.begin(), Out.begin() + 8), TBytes(In.begin(), In.begin() + 8));
    // The 14-bit value 540 (00001000011100), a marker bit 1, the 14-bit value 576 (00001001000000)
    // and three zero bits together pack into 08 72 12 00.
    EXPECT_EQ(TBytes(Out.begin() + 8, Out.begin() + 12), (TBytes{0x08, 0x72, 0x12, 0x00}));
}

TEST_F(TRewriterTest, FieldCountGrowsByPictureStructure)
{
    struct TCount {
        unsigned Structure;
        int Added;
    };
    // Copied as it stands (no option touches it) and rewritten field by
    // field (top_field_first set to the value it has).
    Settings.Dst.TopFieldFirst = 1;
    for (const bool Rewritten : {false, true}) {
        Settings.ChangeTff = Rewritten;
        // picture_structure 3, a frame, adds two fields. Values 1 and 2, single fields, add one
        // each, and the value 0 also adds one.
        for (const TCount C : {TCount{3, 2}, TCount{1, 1}, TCount{2, 1}, TCount{0, 1}}) {
            SCOPED_TRACE(testing::Message() << C.Structure << (Rewritten ? " rewritten" : " copied"));
            Engine.FFieldCount = 10;
            const TPicCodingExt Ext{.Structure = C.Structure, .Tff = 1};
            const TBytes Out = Run(PicCodingExtPayload(Ext), [&] { Engine.RewriteExtension(); });
            EXPECT_EQ(Engine.FFieldCount, 10 + C.Added);
            // top_field_first is rewritten to the value it already has, so both paths must return
            // the input unchanged.
            EXPECT_EQ(Out, Held(PicCodingExt(Ext)));
        }
        // A source that ends inside the extension: picture_structure (in
        // its third byte) counts where the source holds it.
        const TBytes Payload = PicCodingExtPayload({});
        // After is empty, so the source ends inside the extension and the rewriter aborts. The
        // default extension counts two fields once its third byte, which holds picture_structure,
        // has been read.
        for (size_t Length = 1; Length < Payload.size(); ++Length) {
            SCOPED_TRACE(testing::Message() << Length << " bytes" << (Rewritten ? ", rewritten" : ", copied"));
            Open(TBytes(Payload.begin(), Payload.begin() + long(Length)), {});
            Engine.FFieldCount = 10;
            EXPECT_THROW(Engine.RewriteExtension(), EAbort);
            EXPECT_EQ(Engine.FFieldCount, Length >= 3 ? 12 : 10);
        }
    }
    Settings.ChangeTff = false;
}

TEST_F(TRewriterTest, FieldCountOverflowRaises)
{
    // A frame picture adds two fields, which would take the count past INT32_MAX. The rewriter is
    // expected to raise rather than wrap.
    Engine.FFieldCount = INT32_MAX - 1;
    Open(PicCodingExtPayload({}));
    EXPECT_THROW(Engine.RewriteExtension(), ERangeError);
}

TEST_F(TRewriterTest, ChangedDisplayExtensionWithoutColourBytesRaises)
{
    // Colour is switched on over a source that has none, so the colour bytes have to come from
    // SeqDispExtBytes.
    Settings.SeqDispExt = TChangeMode::Change;
    Settings.Dst.ColourDescription = 1;
    // Only seven bytes are given, which stop before any colour field the rewriter could copy.
    Settings.Dst.SeqDispExtBytes = std::string("\0\0\1\xB5\x22\x01\x02", 7);
    Open(SeqDispExtPayload({.Colour = false}));
    EXPECT_THROW(Engine.RewriteExtension(), ERangeError);
}

// ---------------------------------------------------------------- GOP header

struct TGopCase {
    const char *Name;
    uint8_t SrcRate;   // FSrcFilm.FrameRateCode
    TGop Start;        // the settings' start time code
    int32_t Fields;    // FFieldCount before the GOP
    TGop Source;
    bool Reset;
    bool ZeroBroken;
    TGop Expected;
};

TEST_F(TRewriterTest, GopHeaderCases)
{
    const TGop Src{.Drop = 1, .Hours = 3, .Minutes = 4, .Seconds = 5, .Pictures = 6, .Closed = 0, .Broken = 1};
    // Time code = start + FFieldCount/2 frames, counted at the nominal rate of the source's frame
    // rate code: 3 gives 25, 4 gives 30, 1 gives 24, 7 gives 60, and 0 gives 1. Example: "36
    // frames" is 72 fields, so 36 frames at 25, which is 1 s and 11 pictures. In "hours from the
    // count", 360000 fields give 2 h, 9000 give 3 min, 200 give 4 s and 14 give 7 pictures. Added
    // to the start of 1 h, that makes 3:03:04:07.
    const std::vector<TGopCase> Cases = {
        {"first GOP at 25", 3, {}, 0, Src, true, false, {.Closed = 0, .Broken = 1}},
        {"12 frames", 3, {}, 24, Src, true, false, {.Pictures = 12, .Closed = 0, .Broken = 1}},
        {"24 frames", 3, {}, 48, Src, true, false, {.Pictures = 24, .Closed = 0, .Broken = 1}},
        {"36 frames", 3, {}, 72, Src, true, false, {.Seconds = 1, .Pictures = 11, .Closed = 0, .Broken = 1}},
        {"24 field pictures advance 12 frames", 3, {}, 24, Src, true, false,
         {.Pictures = 12, .Closed = 0, .Broken = 1}},
        {"odd field count", 3, {}, 25, Src, true, false, {.Pictures = 12, .Closed = 0, .Broken = 1}},
        {"carry through every unit", 3, {.Hours = 10, .Minutes = 59, .Seconds = 59, .Pictures = 24}, 2, Src,
         true, false, {.Hours = 11, .Closed = 0, .Broken = 1}},
        {"hours from the count", 3, {.Hours = 1}, 25 * 7200 * 2 + 25 * 120 * 3 + 50 * 4 + 2 * 7, Src, true,
         false, {.Hours = 3, .Minutes = 3, .Seconds = 4, .Pictures = 7, .Closed = 0, .Broken = 1}},
        {"drop frame cleared at 29.97, nominal 30", 4, {.Hours = 1}, 2 * 29, Src, true, false,
         {.Hours = 1, .Pictures = 29, .Closed = 0, .Broken = 1}},
        {"30 frames are one second at 29.97", 4, {}, 60, Src, true, false,
         {.Seconds = 1, .Closed = 0, .Broken = 1}},
        {"23.976 counts 24", 1, {}, 48, Src, true, false, {.Seconds = 1, .Closed = 0, .Broken = 1}},
        {"59.94 counts 60", 7, {.Pictures = 59}, 2, Src, true, false, {.Seconds = 1, .Closed = 0, .Broken = 1}},
        {"no rate counts 1", 0, {}, 6, Src, true, false, {.Seconds = 3, .Closed = 0, .Broken = 1}},
        {"start pictures past the rate carry", 3, {.Pictures = 63}, 0, Src, true, false,
         {.Seconds = 2, .Pictures = 13, .Closed = 0, .Broken = 1}},
        {"hours past 23 start again at 0", 3, {}, 24 * 25 * 7200 + 2, Src, true, false,
         {.Pictures = 1, .Closed = 0, .Broken = 1}},
        {"from 23 hours past midnight", 3, {.Hours = 23}, 2 * 25 * 7200, Src, true, false,
         {.Hours = 1, .Closed = 0, .Broken = 1}},
        {"a start past 23 hours counts on up to 31", 3, {.Hours = 30}, 25 * 7200, Src, true, false,
         {.Hours = 31, .Closed = 0, .Broken = 1}},
        {"and then starts again at 0", 3, {.Hours = 30}, 2 * 25 * 7200 + 2, Src, true, false,
         {.Pictures = 1, .Closed = 0, .Broken = 1}},
        {"broken link only", 3, {}, 1000, Src, false, true,
         {.Drop = 1, .Hours = 3, .Minutes = 4, .Seconds = 5, .Pictures = 6, .Closed = 0, .Broken = 0}},
        {"reset and broken link", 3, {.Minutes = 2}, 50, Src, true, true,
         {.Minutes = 2, .Seconds = 1, .Closed = 0, .Broken = 0}},
        {"closed_gop kept", 3, {}, 0, TGop{.Closed = 1, .Broken = 1}, true, true, {.Closed = 1, .Broken = 0}},
    };
    for (const TGopCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Engine.FSrcFilm.FrameRateCode = C.SrcRate;
        Settings.Dst.FrameRateCode = 5; // written rate: never the time code's
        Settings.Dst.TimeCodeHours = static_cast<uint8_t>(C.Start.Hours);
        Settings.Dst.TimeCodeMinutes = static_cast<uint8_t>(C.Start.Minutes);
        Settings.Dst.TimeCodeSeconds = static_cast<uint8_t>(C.Start.Seconds);
        Settings.Dst.TimeCodePictures = static_cast<uint8_t>(C.Start.Pictures);
        // The field count sets where the time code lands. The check after the run shows that a GOP
        // header never changes the count.
        Engine.FFieldCount = C.Fields;
        Settings.ResetTimeStamps = C.Reset;
        Settings.ZeroBrokenLink = C.ZeroBroken;
        const TBytes Out = Run(GopPayload(C.Source), [&] { Engine.RewriteGopHeader(); });
        EXPECT_EQ(Out, Held(Gop(C.Expected)));
        EXPECT_EQ(Engine.FFieldCount, C.Fields);
    }
}

TEST_F(TRewriterTest, GopMarkerBitIsAlwaysOne)
{
    // The source's marker bit is 0: only broken_link and the marker change.
    TBytes Payload = GopPayload({.Hours = 1, .Broken = 1});
    // In the GOP payload come drop (1 bit), hours (5), minutes (6), then the marker. The marker is
    // bit 12, the fifth bit of byte 1, which is mask 0x08.
    Payload[1] &= static_cast<uint8_t>(~0x08);
    Settings.ZeroBrokenLink = true;
    const TBytes Out = Run(Payload, [&] { Engine.RewriteGopHeader(); });
    EXPECT_EQ(Out, Held(Gop({.Hours = 1, .Broken = 0})));
}

TEST_F(TRewriterTest, GopTimeCodeLeavingAByteRaises)
{
    struct TBad {
        const char *Name;
        int32_t Fields;
        unsigned StartHours;
        unsigned StartMinutes;
    };
    // At 25 frames per second, 7200 fields make an hour. 256 hours leaves a byte, and so does 250
    // + 10 = 260. 30000 fields are 10 minutes, and 250 + 10 = 260 minutes also leaves a byte.
    for (const TBad C : {TBad{"hours from the count", 256 * 25 * 7200, 0, 0},
                         TBad{"hours plus the start", 250 * 25 * 7200, 10, 0},
                         TBad{"minutes plus the start", 10 * 60 * 25 * 2, 0, 250}}) {
        SCOPED_TRACE(C.Name);
        Engine.FSrcFilm.FrameRateCode = 3;
        Settings.Dst.TimeCodeHours = static_cast<uint8_t>(C.StartHours);
        Settings.Dst.TimeCodeMinutes = static_cast<uint8_t>(C.StartMinutes);
        Engine.FFieldCount = C.Fields;
        Settings.ResetTimeStamps = true;
        Open(GopPayload({}));
        EXPECT_THROW(Engine.RewriteGopHeader(), ERangeError);
        Engine.FreeReader();
        Engine.FreeWriter();
    }
}

TEST_F(TRewriterTest, GopLogLineWhileTheLogIsVisible)
{
    Engine.FSrcFilm.FrameRateCode = 3;
    Settings.Dst.TimeCodeHours = 10;
    Settings.Dst.TimeCodeMinutes = 59;
    Settings.Dst.TimeCodeSeconds = 59;
    Settings.Dst.TimeCodePictures = 24;
    Settings.ResetTimeStamps = true;
    // Two fields are one frame. Starting at 10:59:59:24 at 25, that frame carries every unit and
    // gives 11:00:00:00.
    Engine.FFieldCount = 2;

    Run(GopPayload({.Drop = 1, .Hours = 1, .Minutes = 2, .Seconds = 3, .Pictures = 4}),
        [&] { Engine.RewriteGopHeader(); });
    // Log lines are written only while Host.LogIsVisible is set.
    EXPECT_TRUE(Host.Log.empty()) << "nothing while the log is hidden";

    Host.LogIsVisible = true;
    Run(GopPayload({.Drop = 1, .Hours = 1, .Minutes = 2, .Seconds = 3, .Pictures = 4}),
        [&] { Engine.RewriteGopHeader(); });
    ASSERT_EQ(Host.Log.size(), 1u);
    // The line holds the drop flag as written (cleared by the reset), the source time code, the
    // written one, and the field count.
    EXPECT_EQ(Host.Log[0], "drop_field_flag: 0 1h:2m:3s:4f => 11h:0m:0s:0f fields: 2");

    // Without the reset, the drop flag and the time code are copied, and only broken_link changes.
    Settings.ResetTimeStamps = false;
    Settings.ZeroBrokenLink = true;
    Run(GopPayload({.Drop = 1, .Hours = 1, .Minutes = 2, .Seconds = 3, .Pictures = 4}),
        [&] { Engine.RewriteGopHeader(); });
    ASSERT_EQ(Host.Log.size(), 2u);
    EXPECT_EQ(Host.Log[1], "drop_field_flag: 1 1h:2m:3s:4f => 1h:2m:3s:4f fields: 2");
}

// ---------------------------------------------------------------- user data

TEST_F(TRewriterTest, UserDataOperations)
{
    struct TUdCase {
        const char *Name;
        TChangeMode Mode;
        std::string Payload;
        TBytes Expected;
    };
    // The source's user data bytes. Every mode replaces or drops them, so they never appear in an
    // expected output.
    const TBytes Src = {'o', 'l', 'd', 0x00};
    const std::vector<TUdCase> Cases = {
        {"change", TChangeMode::Change, std::string("\x99\x02\x80\x80\xAA\x02\x80\x80\x00\x00", 10),
         WithCode(0xB2, {0x99, 0x02, 0x80, 0x80, 0xAA, 0x02, 0x80, 0x80, 0x00, 0x00})},
        {"change to an empty payload", TChangeMode::Change, "", StartCode(0xB2)},
        {"add drops the source's field", TChangeMode::Add, "new", {}},
        {"remove", TChangeMode::Remove, "new", {}},
    };
    for (const TUdCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Change writes the B2 start code followed by Dst.UserData, and an empty string still
        // gives the bare start code. Add and Remove write nothing for this field.
        Settings.UserData = C.Mode;
        Settings.Dst.UserData = C.Payload;
        // HandleUserData, like the rewriters, reads up to the next prefix and holds it, so Run's
        // checks apply.
        const TBytes Out = Run(Src, [&] { Engine.HandleUserData(); });
        EXPECT_EQ(Out, Held(C.Expected));
    }
}

} // namespace
