// The source analysis on streams assembled header by header.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Quodlify.h"
#include "support/StreamBuilder.h"
#include "support/FakeHost.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A source file in its own folder, analysed by an engine of its own as the
// window and the command line have it analysed, and by the engine's
// primitive that leaves the source open for the pass.
struct TAnalysis {
    // Dir is declared first and so destroyed last, after both engines, including Inside, which
    // keeps the source open.
    TTempDir Dir;
    TFakeHost Host;
    TQuodlify Engine;
    TEngine Inside;
    int32_t Result = 0;

    // ReadBufSize is the first constructor argument of both engines. The tests use 0 and 100; the
    // 100 case is described as small read blocks.
    explicit TAnalysis(const Bytes &Stream, int32_t ReadBufSize = 0)
        : Engine(ReadBufSize, 0, Host), Inside(ReadBufSize, 0, Host)
    {
        WriteFileBytes(Dir.File("src.m2v"), Stream);
        Again();
    }
    // Again analyses src.m2v anew with both engines. This lets a test check that a second analysis
    // by the same engine, or of a rewritten file, gives a fresh record.
    int32_t Again()
    {
        Result = Engine.AnalyseSource(Dir.File("src.m2v")).Code;
        EXPECT_EQ(Inside.OpenSource(Dir.File("src.m2v")), Result);
        return Result;
    }
    const TFilm &Film() const { return Engine.Source(); }
    // The reader stands at the first byte again.
    bool ReaderAtStart(const Bytes &Stream)
    {
        // True only if the reader exists, stands at 0, and its next byte is the stream's first
        // byte. This checks the buffered content as well as the position; an empty stream always
        // gives false.
        TRBuff *R = Inside.FReader.get();
        return R && R->FPos == 0 && !Stream.empty() && R->ReadByte() == Stream[0];
    }
};

// Count must not exceed the map's size. Callers pass one entry beyond the expected text so that
// the following entry is checked too.
std::string Map(const TFieldMap &M, size_t Count) { return std::string(M.begin(), M.begin() + Count); }

// These are the picture coding type values handed to the stream builder and expected in the
// record.
constexpr uint8_t I = 1, P = 2, B = 3;

// This gives 64 consecutive values from First, for example Ramp(8) gives 8 to 71, so a matrix
// stored out of order or shifted cannot compare equal.
std::array<uint8_t, 64> Ramp(uint8_t First)
{
    std::array<uint8_t, 64> A{};
    for (size_t K = 0; K < A.size(); ++K)
        A[K] = static_cast<uint8_t>(First + K);
    return A;
}

} // namespace

TEST(Analysis, FirstHeadersAreRecordedAndLaterOnesIgnored)
{
    const auto Intra = Ramp(8);
    const auto NonIntra = Ramp(16);
    THeaderStream S;
    S.Fill(3, 0x11); // bytes before the first start code
    TSeqHeader Seq;
    Seq.Width = 704;
    Seq.Height = 480;
    Seq.Aspect = 3;
    Seq.FrameRate = 4;
    Seq.BitRate = 0x2ABCD;
    Seq.Vbv = 0x2F1;
    Seq.Constrained = 1;
    Seq.Intra = Intra.data();
    Seq.NonIntra = NonIntra.data();
    S.SequenceHeader(Seq);
    TSeqExt Ext;
    Ext.ProfileLevel = 0x85;
    Ext.ProgSeq = 1;
    Ext.Chroma = 2;
    Ext.HExt = 1;
    Ext.VExt = 2;
    Ext.BitRateExt = 0xA53;
    Ext.VbvExt = 0xC4;
    Ext.LowDelay = 1;
    Ext.FrameRateN = 2;
    Ext.FrameRateD = 17;
    S.SequenceExtension(Ext);
    // The arguments are video format, colour description flag, three colour values, then display
    // width and height, as the expected bytes in SequenceDisplayExtensionBytes show.
    S.SequenceDisplayExtension({2, true, 1, 5, 6, 704, 480});
    // In order these are drop frame, hours, minutes, seconds, pictures, closed GOP and broken
    // link. The checks below expect exactly 1, 13, 45, 59, 29, 1, 1.
    S.Gop({1, 13, 45, 59, 29, 1, 1});
    S.UserData("first \xE9");
    S.Picture(0, I);
    TPicCodingExt Pce;
    Pce.DcPrecision = 2;
    Pce.Structure = 3;
    Pce.Tff = 1;
    Pce.Middle = 0x3F; // frame_pred_frame_dct 0; concealment_motion_vectors .. chroma_420_type 1
    Pce.ProgFrame = 1;
    S.PictureCodingExtension(Pce).Slice();
    S.CodedPicture(1, P, 3, 0); // a second extension with other values
    // Later headers of every kind: none of them may change the record.
    TSeqHeader Seq2;
    // The second sequence header and extension use builder defaults, so any field they change
    // would show up as a mismatch below.
    S.SequenceHeader(Seq2).SequenceExtension().SequenceDisplayExtension({1, false, 0, 0, 0, 352, 288});
    S.Gop({0, 1, 1, 1, 1, 0, 0}).UserData("second").CodedPicture(0, I);
    // The scan has ended before this pack start code.
    S.StartCode(0xBA).Fill(20, 0x44);

    // The engines use a read buffer size of 0, the default used throughout.
    TAnalysis A(S.Bytes);
    ASSERT_EQ(A.Result, 0);
    // The open-source path must record no error either.
    EXPECT_EQ(A.Inside.FErrorCode, 0);
    EXPECT_TRUE(A.ReaderAtStart(S.Bytes));
    const TFilm &F = A.Film();
    EXPECT_EQ(F.HorizontalSize, 704);
    EXPECT_EQ(F.VerticalSize, 480);
    EXPECT_EQ(F.AspectRatio, 3);
    EXPECT_EQ(F.FrameRateCode, 4);
    EXPECT_EQ(F.BitRate, 0x2ABCD);
    EXPECT_EQ(F.VbvBufferSize, 0x2F1);
    EXPECT_EQ(F.ConstrainedParameters, 1);
    EXPECT_EQ(F.LoadIntraMatrix, 1);
    EXPECT_EQ(F.IntraMatrix, Intra);
    EXPECT_EQ(F.LoadNonIntraMatrix, 1);
    EXPECT_EQ(F.NonIntraMatrix, NonIntra);

    EXPECT_TRUE(F.SeqExtFound);
    EXPECT_EQ(F.ProfileAndLevel, 0x85);
    EXPECT_EQ(F.ProgressiveSequence, 1);
    EXPECT_EQ(F.ChromaFormat, 2);
    EXPECT_EQ(F.HorizontalSizeExt, 1);
    EXPECT_EQ(F.VerticalSizeExt, 2);
    EXPECT_EQ(F.BitRateExt, 0xA53);
    EXPECT_EQ(F.VbvBufferSizeExt, 0xC4);
    EXPECT_EQ(F.LowDelay, 1);
    EXPECT_EQ(F.FrameRateExtN, 2);
    EXPECT_EQ(F.FrameRateExtD, 17);

    EXPECT_TRUE(F.SeqDispExtFound);
    EXPECT_EQ(F.ColourDescription, 1);
    EXPECT_EQ(F.DisplayHorizontalSize, 704);
    EXPECT_EQ(F.DisplayVerticalSize, 480);

    EXPECT_EQ(F.DropFrame, 1);
    EXPECT_EQ(F.TimeCodeHours, 13);
    EXPECT_EQ(F.TimeCodeMinutes, 45);
    EXPECT_EQ(F.TimeCodeSeconds, 59);
    EXPECT_EQ(F.TimeCodePictures, 29);
    EXPECT_EQ(F.ClosedGop, 1);
    EXPECT_EQ(F.BrokenLink, 1);

    EXPECT_TRUE(F.UserDataFound);
    EXPECT_EQ(F.UserData, "first \xE9");

    EXPECT_TRUE(F.PicCodingExtFound);
    EXPECT_EQ(F.IntraDcPrecision, 2);
    EXPECT_EQ(F.PicStructure, 3);
    EXPECT_EQ(F.TopFieldFirst, 1);
    EXPECT_EQ(F.FramePredFrameDct, 0);
    EXPECT_EQ(F.ConcealmentMotionVectors, 1);
    EXPECT_EQ(F.QScaleType, 1);
    EXPECT_EQ(F.IntraVlcFormat, 1);
    EXPECT_EQ(F.AlternateScan, 1);
    EXPECT_EQ(F.RepeatFirstField, 1);
    EXPECT_EQ(F.Chroma420Type, 1);
    EXPECT_EQ(F.ProgressiveFrame, 1);
    EXPECT_EQ(F.CompositeDisplay, 0);

    EXPECT_EQ(F.CodedPictureTypes, "IP");
    EXPECT_FALSE(F.Multiplexed);
    // No pack size is recorded, because the scan ended before the pack start code at the end.
    EXPECT_EQ(F.PackSize, 0);

    // Small read blocks give the same record.
    TAnalysis Small(S.Bytes, 100);
    ASSERT_EQ(Small.Result, 0);
    EXPECT_TRUE(Small.ReaderAtStart(S.Bytes));
    EXPECT_EQ(Small.Film().IntraMatrix, Intra);
    EXPECT_EQ(Small.Film().UserData, F.UserData);
    EXPECT_EQ(Small.Film().CodedPictureTypes, "IP");
    EXPECT_EQ(Small.Film().TimeCodePictures, 29);
}

TEST(Analysis, SequenceDisplayExtensionBytes)
{
    // Byte 4 holds extension id 2 in its top four bits, then video_format and the colour flag.
    // With format 1 and colour this gives 0x23; with format 2 and no colour it gives 0x24.
    struct TCase {
        bool Colour;
        uint8_t VideoFormat;
        Bytes Expected;
    } Cases[] = {
        // 720x576: 0B 42 12 00 are the size bytes.
        {true, 1, {0x00, 0x00, 0x01, 0xB5, 0x23, 0x01, 0x05, 0x06, 0x0B, 0x42, 0x12, 0x00}},
        {false, 2, {0x00, 0x00, 0x01, 0xB5, 0x24, 0x0B, 0x42, 0x12, 0x00}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Colour ? "with colour" : "without colour");
        THeaderStream S;
        S.SequenceHeader().SequenceExtension();
        S.SequenceDisplayExtension({C.VideoFormat, C.Colour, 1, 5, 6, 720, 576});
        S.Gop({0, 0, 0, 0, 0, 1, 0}).CodedPicture(0, I).CodedPicture(0, I);
        TAnalysis A(S.Bytes);
        ASSERT_EQ(A.Result, 0);
        const TFilm &F = A.Film();
        EXPECT_TRUE(F.SeqDispExtFound);
        EXPECT_EQ(F.ColourDescription, C.Colour ? 1 : 0);
        EXPECT_EQ(F.DisplayHorizontalSize, 720);
        EXPECT_EQ(F.DisplayVerticalSize, 576);
        EXPECT_EQ(Bytes(F.SeqDispExtBytes.begin(), F.SeqDispExtBytes.end()), C.Expected);
    }
}

TEST(Analysis, UserDataKeepStuffingZerosButNotThePrefix)
{
    THeaderStream S;
    S.SequenceHeader().SequenceExtension();
    S.UserData(std::string("AB\xE9\x00\x00\x00", 6)); // three stuffing zeros, then 00 00 01
    S.Gop({0, 0, 0, 0, 0, 1, 0}).CodedPicture(0, I).CodedPicture(0, I);
    TAnalysis A(S.Bytes);
    ASSERT_EQ(A.Result, 0);
    EXPECT_TRUE(A.Film().UserDataFound);
    // All three zero bytes belong to the user data. The 00 00 01 of the next start code after them
    // does not.
    EXPECT_EQ(A.Film().UserData, std::string("AB\xE9\x00\x00\x00", 6));
}

namespace {

// Structure follows MPEG-2 picture_structure: 1 is the top field, 2 the bottom field, 3 a frame.
// Tff is the top_field_first flag written for that picture.
struct TPic {
    uint16_t Ref;
    uint8_t Type;
    uint8_t Structure;
    uint8_t Tff;
};

// Done is the value of AnalysisDone expected after the analysis.
struct TMapCase {
    const char *Name;
    std::vector<TPic> Pictures;   // after sequence header, extension and GOP
    bool Done;
    std::string Coded;
    // Expected leading entries of the four arrays; the entry after them is #0.
    std::string Top, Bottom, TopTff, BottomTff;
};

// The preamble supplies the sequence header, extension and GOP, then each picture is written with
// its picture coding extension.
Bytes MapStream(const std::vector<TPic> &Pictures)
{
    THeaderStream S;
    S.Preamble();
    for (const TPic &Pic : Pictures)
        S.CodedPicture(Pic.Ref, Pic.Type, Pic.Structure, Pic.Tff);
    return S.Bytes;
}

// The length is given so that the embedded zero bytes are kept, where a string built from a char
// pointer alone would stop.
std::string Z(const char *Text, size_t Length) { return std::string(Text, Length); }

} // namespace

TEST(Analysis, FieldMapOfTheFirstGroupOfPictures)
{
    const TMapCase Cases[] = {
        {"frames, top field first, I P B B then the next I",
         {{0, I, 3, 1}, {3, P, 3, 1}, {1, B, 3, 1}, {2, B, 3, 1}, {0, I, 3, 1}},
         true, "IPBB", "IBBP", "    ", "++++", "    "},
        {"frames, bottom field first",
         {{0, I, 3, 0}, {3, P, 3, 0}, {1, B, 3, 0}, {2, B, 3, 0}, {0, I, 3, 0}},
         true, "IPBB", "    ", "IBBP", "    ", "----"},
        {"field pictures end at the next I field whose slot is filled",
         {{2, I, 1, 1}, {2, P, 2, 1}, {0, B, 1, 1}, {0, B, 2, 1}, {1, B, 1, 0}, {1, B, 2, 0}, {2, I, 1, 1}},
         true, "IPBBBB", "BBI", "BBP", "+-+", "+-+"},
        {"an I field into an empty slot is mapped",
         {{0, I, 1, 1}, {0, P, 2, 1}, {3, I, 2, 1}, {0, I, 1, 1}},
         true, "IPI", "I", Z("P\0\0I", 4), "+", Z("+\0\0+", 4)},
        {"a gap in the temporal references stays #0",
         {{0, I, 3, 1}, {2, P, 3, 1}, {0, I, 3, 1}},
         true, "IP", Z("I\0P", 3), Z(" \0 ", 3), Z("+\0+", 3), Z(" \0 ", 3)},
        {"pictures before the first I are not mapped",
         {{2, B, 3, 1}, {0, I, 3, 1}, {1, P, 3, 1}, {0, I, 3, 1}},
         true, "IP", "IP", "  ", "++", "  "},
        {"one group of pictures only",
         {{0, I, 3, 1}, {1, P, 3, 1}},
         false, "IP", "IP", "  ", "++", "  "},
        {"reserved picture structure 0 fills the bottom slot",
         {{0, I, 3, 1}, {1, P, 0, 1}, {0, I, 3, 1}},
         true, "IP", "I", " P", "+", " +"},
    };
    for (const TMapCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const Bytes Stream = MapStream(C.Pictures);
        TAnalysis A(Stream);
        ASSERT_EQ(A.Result, 0);
        EXPECT_TRUE(A.ReaderAtStart(Stream));
        EXPECT_EQ(A.Inside.AnalysisDone, C.Done);
        const TFilm &F = A.Film();
        EXPECT_EQ(F.CodedPictureTypes, C.Coded);
        // Comparing one entry past the expected text makes a stray entry just after the map fail.
        EXPECT_EQ(Map(F.TopFieldTypes, C.Top.size() + 1), C.Top + '\0');
        EXPECT_EQ(Map(F.BottomFieldTypes, C.Bottom.size() + 1), C.Bottom + '\0');
        EXPECT_EQ(Map(F.TopFieldTff, C.TopTff.size() + 1), C.TopTff + '\0');
        EXPECT_EQ(Map(F.BottomFieldTff, C.BottomTff.size() + 1), C.BottomTff + '\0');

        // A second analysis by the same engine starts the map afresh.
        ASSERT_EQ(A.Again(), 0);
        // The second analysis must not keep the map of the first: the coded types and the top map
        // must come out identical.
        EXPECT_EQ(A.Film().CodedPictureTypes, C.Coded);
        EXPECT_EQ(Map(A.Film().TopFieldTypes, C.Top.size() + 1), C.Top + '\0');
    }
}

TEST(Analysis, ResultCodes)
{
    // This is 1024 * 1024. The cases put headers just past this many bytes to check that they fall
    // outside the scan.
    const size_t MiB = 1048576;
    // Slices with payload up to at least Size bytes.
    auto Slices = [](THeaderStream &S, size_t Size) {
        // Slices are appended until the stream reaches Size, so the stream ends up Size bytes or
        // slightly more.
        while (S.Bytes.size() < Size)
            S.Slice(1, 4000);
    };
    struct TCase {
        const char *Name;
        Bytes Stream;
        int32_t Result;
        bool PicCodingExtFound;
    };
    std::vector<TCase> Cases;
    {
        THeaderStream S;
        S.Fill(500, 0x5A);
        // With no start code at all, no sequence header is found.
        Cases.push_back({"no start code at all", S.Bytes, ErrSrcNo01B3, false});
    }
    {
        THeaderStream S;
        Slices(S, MiB + 100);
        S.Preamble().CodedPicture(0, I).CodedPicture(1, P).CodedPicture(0, I);
        Cases.push_back({"sequence header after the first MiB", S.Bytes, ErrSrcNo01B3, false});
    }
    {
        THeaderStream S;
        // With no sequence extension, the result is ErrSrcNo01B5_80 even though the stream ends
        // early.
        S.SequenceHeader().Gop({0, 0, 0, 0, 0, 1, 0}).Picture(0, I).Slice().Picture(1, P).Slice();
        Cases.push_back({"MPEG-1, short", S.Bytes, ErrSrcNo01B5_80, false});
    }
    {
        THeaderStream S;
        S.SequenceHeader().Gop({0, 0, 0, 0, 0, 1, 0});
        for (uint16_t K = 0; S.Bytes.size() < MiB + MiB / 2; ++K)
            S.Picture(K % 12, K % 12 == 0 ? I : P).Slice(1, 3000);
        Cases.push_back({"MPEG-1, longer than the scan", S.Bytes, ErrSrcNo01B5_80, false});
    }
    {
        THeaderStream S;
        S.SequenceHeader();
        Slices(S, MiB + 100);
        S.SequenceExtension().Gop({0, 0, 0, 0, 0, 1, 0}).CodedPicture(0, I).CodedPicture(0, I);
        // A sequence extension found beyond the first MiB counts the same as none.
        Cases.push_back({"sequence extension after the first MiB", S.Bytes, ErrSrcNo01B5_80, false});
    }
    {
        THeaderStream S;
        S.SequenceHeader().SequenceExtension();
        // Ending before any picture is not an error: the result is 0 with PicCodingExtFound false.
        Cases.push_back({"ends before any picture coding extension", S.Bytes, 0, false});
    }
    {
        THeaderStream S;
        S.SequenceHeader().SequenceExtension().CodedPicture(0, I).CodedPicture(1, P).CodedPicture(0, I);
        // A missing GOP header is not an error either, and the picture coding extension is still
        // found.
        Cases.push_back({"no GOP header", S.Bytes, 0, true});
    }
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TAnalysis A(C.Stream);
        EXPECT_EQ(A.Result, C.Result);
        // Inside must hold the same code as its error state, not only return it.
        EXPECT_EQ(A.Inside.FErrorCode, C.Result);
        EXPECT_EQ(A.Film().PicCodingExtFound, C.PicCodingExtFound);
        EXPECT_TRUE(A.ReaderAtStart(C.Stream));
    }
}

TEST(Analysis, EachAnalysisResetsTheTimeCodeAndFoundFlags)
{
    TTempDir Dir;
    TFakeHost Host;
    TEngine Engine(0, 0, Host);
    THeaderStream First;
    First.SequenceHeader().SequenceExtension().SequenceDisplayExtension({1, true, 1, 1, 1, 720, 576});
    First.Gop({1, 2, 3, 4, 5, 1, 0}).UserData("x").CodedPicture(0, I).CodedPicture(0, I);
    WriteFileBytes(Dir.File("a.m2v"), First.Bytes);
    ASSERT_EQ(Engine.OpenSource(Dir.File("a.m2v")), 0);
    // The first stream leaves non-zero time code and found flags behind, so the second analysis
    // has something to reset.
    ASSERT_EQ(Engine.FSrcFilm.TimeCodePictures, 5);

    THeaderStream Second; // no GOP header, no user data, no display extension
    Second.SequenceHeader().SequenceExtension().CodedPicture(0, P).CodedPicture(1, B);
    WriteFileBytes(Dir.File("b.m2v"), Second.Bytes);
    ASSERT_EQ(Engine.OpenSource(Dir.File("b.m2v")), 0);
    const TFilm &F = Engine.FSrcFilm;
    EXPECT_EQ(F.DropFrame, 0);
    EXPECT_EQ(F.TimeCodeHours, 0);
    EXPECT_EQ(F.TimeCodeMinutes, 0);
    EXPECT_EQ(F.TimeCodeSeconds, 0);
    EXPECT_EQ(F.TimeCodePictures, 0);
    EXPECT_FALSE(F.UserDataFound);
    EXPECT_FALSE(F.SeqDispExtFound);
    EXPECT_TRUE(F.PicCodingExtFound);
    EXPECT_FALSE(Engine.AnalysisStarted);
    EXPECT_FALSE(Engine.AnalysisDone);
    EXPECT_EQ(F.CodedPictureTypes, "");
    EXPECT_EQ(F.TopFieldTypes[0], '\0');
}

namespace {

// A program stream: every pack is PackLength bytes, a pack header and one
// video packet carrying the next piece of the elementary stream.
Bytes ProgramStream(const std::vector<Bytes> &Pieces, size_t PackLength)
{
    // Each piece must fit into one pack together with the 14-byte pack header and the 9-byte PES
    // header. Otherwise a logic_error is thrown.
    Bytes Out;
    for (const Bytes &Piece : Pieces) {
        const size_t Start = Out.size();
        const Bytes PackHeader = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
        Out.insert(Out.end(), PackHeader.begin(), PackHeader.end());
        // The PES length counts the bytes after its 6-byte start, so the packet fills the pack.
        // For 2048 this is 2048 - 14 - 6 = 2028.
        const size_t PesLength = PackLength - PackHeader.size() - 6;
        const Bytes PesHeader = {0x00, 0x00, 0x01, 0xE0, static_cast<uint8_t>(PesLength >> 8),
                                 static_cast<uint8_t>(PesLength & 0xFF), 0x81, 0x00, 0x00};
        Out.insert(Out.end(), PesHeader.begin(), PesHeader.end());
        Out.insert(Out.end(), Piece.begin(), Piece.end());
        if (Out.size() - Start > PackLength)
            throw std::logic_error("piece too long for a pack");
        Out.resize(Start + PackLength, 0x5A); // payload of the piece's last element
    }
    return Out;
}

} // namespace

TEST(Analysis, ProgramStreamPacksAreMeasuredAndTheirVideoAnalysed)
{
    THeaderStream First;
    First.Preamble().UserData("ps").CodedPicture(0, I);
    THeaderStream Second;
    Second.CodedPicture(3, P).CodedPicture(1, B).CodedPicture(2, B);
    THeaderStream Third;
    Third.Gop({0, 0, 0, 0, 12, 0, 0}).CodedPicture(0, I);
    const Bytes Stream = ProgramStream({First.Bytes, Second.Bytes, Third.Bytes}, 2048);
    // With 100-byte reads, a 2048-byte pack spans many buffer refills, and the result must match
    // the default buffer.
    for (int32_t ReadBufSize : {0, 100}) {
        SCOPED_TRACE(ReadBufSize);
        TAnalysis Ps(Stream, ReadBufSize);
        ASSERT_EQ(Ps.Result, 0);
        EXPECT_TRUE(Ps.ReaderAtStart(Stream));
        const TFilm &F = Ps.Film();
        EXPECT_TRUE(F.Multiplexed);
        EXPECT_EQ(F.PackSize, 2048);
        EXPECT_EQ(F.Container, TContainer::ProgramStream);
        EXPECT_EQ(F.HorizontalSize, 720);
        EXPECT_TRUE(F.SeqExtFound);
        EXPECT_TRUE(F.PicCodingExtFound);
        EXPECT_EQ(F.UserData, "ps");
        EXPECT_EQ(F.CodedPictureTypes, "IPBB");
        EXPECT_EQ(FieldMapText(F.TopFieldTypes), "IBBP");
    }
}

// Stream cut into transport packets of 188 bytes (a 4-byte header from the
// sync byte 0x47 on, then 184 bytes of the stream), each with Prefix bytes
// before it (4 for M2TS), after Lead bytes of the middle of a packet.
Bytes TransportStream(const Bytes &Stream, size_t Prefix, size_t Lead)
{
    // Lead bytes of 0x5A come first, so the stream starts in the middle of a packet.
    Bytes Out(Lead, 0x5A);
    // Count & 15 keeps the counter in the low four bits of the fourth header byte, so it wraps
    // from 15 back to 0.
    for (size_t At = 0, Count = 0; At < Stream.size(); At += 184, ++Count) {
        Out.insert(Out.end(), Prefix, 0x3C);
        const Bytes Header = {0x47, 0x41, 0x00, static_cast<uint8_t>(0x10 | (Count & 15))};
        Out.insert(Out.end(), Header.begin(), Header.end());
        Bytes Payload(Stream.begin() + static_cast<long>(At),
                      Stream.begin() + static_cast<long>(std::min(Stream.size(), At + 184)));
        // The final payload is padded with 0xFF to the full 184 bytes.
        Payload.resize(184, 0xFF);
        Out.insert(Out.end(), Payload.begin(), Payload.end());
    }
    return Out;
}

TEST(Analysis, TransportStreamsAreRecognisedBySyncBytesAtThePacketSpacing)
{
    THeaderStream Es;
    Es.Preamble().CodedPicture(0, I).CodedPicture(3, P).CodedPicture(1, B).CodedPicture(2, B).CodedPicture(0, I);
    Es.Fill(3000, 0x5A);
    const Bytes Ts = TransportStream(Es.Bytes, 0, 0);
    Bytes Broken = Ts;
    // With no prefix or lead, packet N starts at N * 188, so this is the tenth packet's sync byte.
    Broken[9 * 188] = 0x46; // the tenth packet has lost its sync byte
    // An elementary stream with 0x47 at the packet spacing three times only.
    Bytes Three = Es.Bytes;
    // The 600 padding bytes let positions 0, 188 and 376 be set without touching the stream's own
    // bytes.
    Three.insert(Three.begin(), 600, 0x5A);
    Three[0] = Three[188] = Three[376] = 0x47;
    // 4 * 184 bytes make exactly four packets. The cases expect four to be recognised as a
    // transport stream and three not.
    const Bytes Four = TransportStream(Bytes(Es.Bytes.begin(), Es.Bytes.begin() + 4 * 184), 0, 0);
    const struct {
        const char *Name;
        Bytes Stream;
        TContainer Container;
        uint16_t PackSize;
    } Cases[] = {
        {"188-byte packets", Ts, TContainer::TransportStream, 188},
        {"192-byte packets with a prefix", TransportStream(Es.Bytes, 4, 0), TContainer::TransportStream, 192},
        {"beginning inside a packet", TransportStream(Es.Bytes, 0, 100), TContainer::TransportStream, 188},
        {"192-byte packets, beginning inside one", TransportStream(Es.Bytes, 4, 150), TContainer::TransportStream,
         192},
        {"four packets in all", Four, TContainer::TransportStream, 188},
        {"three packets in all", TransportStream(Bytes(Es.Bytes.begin(), Es.Bytes.begin() + 3 * 184), 0, 0),
         TContainer::Elementary, 0},
        // Packets in a row after it, and the ones before it, are found all the same.
        {"a sync byte missing among the first packets", Broken, TContainer::TransportStream, 188},
        {"junk before the first packet",
         [&] {
             Bytes B(500, 0x5A);
             B.insert(B.end(), Ts.begin(), Ts.end());
             return B;
         }(),
         TContainer::TransportStream, 188},
        {"0x47 three times at the spacing", Three, TContainer::Elementary, 0},
        {"elementary stream", Es.Bytes, TContainer::Elementary, 0},
    };
    for (const auto &C : Cases) {
        for (int32_t ReadBufSize : {0, 100}) {
            SCOPED_TRACE(std::string(C.Name) + ", read buffer " + std::to_string(ReadBufSize));
            TAnalysis A(C.Stream, ReadBufSize);
            EXPECT_EQ(A.Film().Container, C.Container);
            EXPECT_EQ(A.Film().Multiplexed, C.Container != TContainer::Elementary);
            EXPECT_EQ(A.Film().PackSize, C.PackSize);
            EXPECT_TRUE(A.ReaderAtStart(C.Stream));
            // Only the plain 188-byte case checks that the headers inside the packets are
            // analysed. The other cases check only the container.
            if (std::string(C.Name) == "188-byte packets") {
                // The video headers inside the packets are still analysed.
                EXPECT_EQ(A.Result, 0);
                EXPECT_EQ(A.Film().HorizontalSize, 720);
                EXPECT_TRUE(A.Film().SeqExtFound);
            }
            // A second analysis of an elementary stream forgets the container.
            if (C.Container != TContainer::Elementary) {
                // The same file name is rewritten with the plain elementary stream, so Again shows
                // whether the container fields are reset.
                WriteFileBytes(A.Dir.File("src.m2v"), Es.Bytes);
                A.Again();
                EXPECT_EQ(A.Film().Container, TContainer::Elementary);
                EXPECT_FALSE(A.Film().Multiplexed);
                EXPECT_EQ(A.Film().PackSize, 0);
            }
        }
    }
}

// The 70000 bytes between the two pack start codes do not fit in 16 bits. In both cases the stream
// is multiplexed with pack size 0, and no picture coding extension is found. With no headers
// before the pack, the sequence header is not found either, giving ErrSrcNo01B3.
TEST(Analysis, PackSizeBeyondSixteenBitsEndsTheScan)
{
    struct TCase {
        const char *Name;
        bool HeadersFirst;
        int32_t Result;
    } Cases[] = {
        {"pack first", false, ErrSrcNo01B3},
        {"headers before the pack", true, 0},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        THeaderStream S;
        if (C.HeadersFirst)
            S.SequenceHeader().SequenceExtension();
        S.StartCode(0xBA).Fill(70000, 0x5A).StartCode(0xBA).Fill(10, 0x44);
        S.Preamble().CodedPicture(0, I).CodedPicture(0, I);
        TAnalysis A(S.Bytes);
        EXPECT_EQ(A.Result, C.Result);
        EXPECT_TRUE(A.Film().Multiplexed);
        EXPECT_EQ(A.Film().PackSize, 0);
        EXPECT_FALSE(A.Film().PicCodingExtFound);
        EXPECT_TRUE(A.ReaderAtStart(S.Bytes));
    }
}

// The pulldown the analysis reads: of whole GOPs up to at least 12 display
// frames, so that a GOP per picture shows its cadence; what it reads beyond
// the first headers changes nothing else.
TEST(Analysis, PulldownOfTheFirstGops)
{
    // Each picture K takes its repeat and top-first flags from the character at K modulo each
    // string's length. For example, Rff "01" with Tff "1100" gives the repeating 2:3 flag pattern.
    // A '1' in Rff adds 2 to Middle.
    const auto Stream = [](size_t Gops, size_t PerGop, const std::string &Rff, const std::string &Tff) {
        THeaderStream S;
        S.SequenceHeader().SequenceExtension();
        size_t K = 0;
        for (size_t G = 0; G < Gops; ++G) {
            S.Gop();
            for (size_t P = 0; P < PerGop; ++P, ++K) {
                S.Picture(static_cast<unsigned>(P), P == 0 ? I : P);
                const unsigned Repeat = Rff[K % Rff.size()] == '1' ? 2u : 0u;
                S.PictureCodingExtension(
                    {.Structure = 3, .Tff = Tff[K % Tff.size()] == '1' ? 1u : 0u, .Middle = 0x20u | Repeat});
                S.Slice();
            }
        }
        return S;
    };
    const struct {
        const char *Name;
        THeaderStream S;
        const char *Cadence;
    } Cases[] = {
        {"a GOP per picture, 2:3", Stream(16, 1, "01", "1100"), "2:3"},
        {"a GOP per picture, none repeated", Stream(16, 1, "0", "0"), "none"},
        {"a GOP per picture, 24 shown at 25", Stream(16, 1, "000000000001", "111111111111000000000000"), "other"},
        {"two pictures per GOP, 2:3", Stream(8, 2, "01", "1100"), "2:3"},
        {"GOPs of 12, 2:3", Stream(3, 12, "01", "1100"), "2:3"},
        {"fewer frames than looked for", Stream(3, 1, "01", "1100"), "2:3"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TAnalysis A(C.S.Bytes);
        ASSERT_EQ(A.Result, 0);
        EXPECT_EQ(A.Film().PulldownCadence, C.Cadence);
        EXPECT_TRUE(A.ReaderAtStart(C.S.Bytes));
    }
    // A pack start code met where the headers are read is where it stands;
    // one in a later GOP is not met.
    THeaderStream Early = Stream(1, 1, "0", "0");
    const size_t At = Early.Bytes.size();
    Early.StartCode(0xBA).Fill(12, 0x44);
    Early.Raw(Stream(20, 1, "0", "0").Bytes);
    TAnalysis A(Early.Bytes);
    EXPECT_TRUE(A.Film().Multiplexed);
    EXPECT_EQ(A.Engine.PackStartAt(), static_cast<int64_t>(At));
    THeaderStream Late = Stream(4, 1, "0", "0");
    Late.StartCode(0xBA).Fill(12, 0x44);
    Late.Raw(Stream(20, 1, "0", "0").Bytes);
    TAnalysis B(Late.Bytes);
    EXPECT_FALSE(B.Film().Multiplexed);
    EXPECT_EQ(B.Engine.PackStartAt(), -1);
}
