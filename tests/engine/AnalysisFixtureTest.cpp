// The source analysis on streams from real encoders, checked against ffmpeg's
// trace_headers and against the bytes of the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Quodlify.h"
#include "support/FakeHost.h"
#include "support/TempDir.h"
#include "support/Trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file analysed as the window and the command line have it analysed, and
// by the engine's primitive that leaves the source open for the pass.
struct TAnalysed {
    // Host comes before Engine and Inside because members are built in declaration order and both
    // engines are handed Host by reference.
    TFakeHost Host;
    // The first two constructor arguments are the ones TAnalysis fills with its read buffer size
    // and 0; both are 0 here, TAnalysis's default.
    TQuodlify Engine{0, 0, Host};
    TEngine Inside{0, 0, Host};
    // Result is declared after Engine, so Engine is already built when the initialiser list calls
    // AnalyseSource on it.
    int32_t Result;
    // The source is analysed once as the window does it. The constructor then checks that
    // OpenSource returns the same code, so the two paths cannot drift apart on any fixture.
    explicit TAnalysed(const std::string &File) : Result(Engine.AnalyseSource(File).Code)
    {
        EXPECT_EQ(Inside.OpenSource(File), Result);
    }
    // The record under test is the one held by Engine. Inside only serves the reader-position and
    // AnalysisDone checks.
    const TFilm &Film() const { return Engine.Source(); }
};

// The bytes of the first sequence display extension of a file.
Bytes FirstSeqDispExt(const Bytes &File, size_t Length)
{
    // Looks for 00 00 01 B5 with extension id 2 in the top four bits of the next byte. K + 4 <
    // size keeps File[K + 4] in range. A match whose Length bytes run past the end is skipped
    // rather than cut short.
    for (size_t K = 0; K + 4 < File.size(); ++K)
        if (File[K] == 0 && File[K + 1] == 0 && File[K + 2] == 1 && File[K + 3] == 0xB5 &&
            (File[K + 4] >> 4) == 2 && K + Length <= File.size())
            return Bytes(File.begin() + static_cast<long>(K), File.begin() + static_cast<long>(K + Length));
    // An empty result never equals the bytes of a found extension, so a file where the scan finds
    // nothing fails the comparison at the caller.
    return {};
}

// Each record field is checked against the value the trace reports for the same header and field.
// Sections that a stream may lack are checked only when the trace or the record says they are
// present.
void ExpectHeadersAsTraced(const TFilm &F, const TTrace &T, const Bytes &File)
{
    // The header and field names go into the failure message, because the integer values alone
    // would not say which of the many fields differed.
    auto Expect = [&](int64_t Value, const char *Header, const char *Field) {
        EXPECT_EQ(Value, First(T, Header, Field)) << Header << ": " << Field;
    };
    const char *Sh = "Sequence Header";
    Expect(F.HorizontalSize, Sh, "horizontal_size_value");
    Expect(F.VerticalSize, Sh, "vertical_size_value");
    Expect(F.AspectRatio, Sh, "aspect_ratio_information");
    Expect(F.FrameRateCode, Sh, "frame_rate_code");
    Expect(F.BitRate, Sh, "bit_rate_value");
    Expect(F.VbvBufferSize, Sh, "vbv_buffer_size_value");
    Expect(F.ConstrainedParameters, Sh, "constrained_parameters_flag");
    Expect(F.LoadIntraMatrix, Sh, "load_intra_quantiser_matrix");
    Expect(F.LoadNonIntraMatrix, Sh, "load_non_intra_quantiser_matrix");
    // The matrices are compared only when the record says they were loaded. Otherwise no matrix
    // bytes are expected in the record to compare.
    if (F.LoadIntraMatrix) {
        EXPECT_EQ(std::vector<int>(F.IntraMatrix.begin(), F.IntraMatrix.end()),
                  SequenceMatrix(T, "intra_quantiser_matrix"));
    }
    if (F.LoadNonIntraMatrix) {
        EXPECT_EQ(std::vector<int>(F.NonIntraMatrix.begin(), F.NonIntraMatrix.end()),
                  SequenceMatrix(T, "non_intra_quantiser_matrix"));
    }

    const char *Se = "Sequence Extension";
    // Every fixture in the list is expected to carry a sequence extension, MPEG-1 files being
    // tested separately.
    EXPECT_TRUE(F.SeqExtFound);
    Expect(F.ProfileAndLevel, Se, "profile_and_level_indication");
    Expect(F.ProgressiveSequence, Se, "progressive_sequence");
    Expect(F.ChromaFormat, Se, "chroma_format");
    Expect(F.HorizontalSizeExt, Se, "horizontal_size_extension");
    Expect(F.VerticalSizeExt, Se, "vertical_size_extension");
    Expect(F.BitRateExt, Se, "bit_rate_extension");
    Expect(F.VbvBufferSizeExt, Se, "vbv_buffer_size_extension");
    Expect(F.LowDelay, Se, "low_delay");
    Expect(F.FrameRateExtN, Se, "frame_rate_extension_n");
    Expect(F.FrameRateExtD, Se, "frame_rate_extension_d");

    const char *Sde = "Sequence Display Extension";
    // The found flag must agree with whether the trace saw any display extension at all, in both
    // directions.
    EXPECT_EQ(F.SeqDispExtFound, CountHeaders(T, Sde) > 0);
    if (F.SeqDispExtFound) {
        Expect(F.ColourDescription, Sde, "colour_description");
        Expect(F.DisplayHorizontalSize, Sde, "display_horizontal_size");
        Expect(F.DisplayVerticalSize, Sde, "display_vertical_size");
        // Without colour description the extension is 9 bytes. With it there are three more, for
        // 12 in all: 00 00 01 B5 23 01 05 06 0B 42 12 00 in the assembled-stream test.
        const Bytes Ext = FirstSeqDispExt(File, F.ColourDescription ? 12 : 9);
        EXPECT_EQ(Bytes(F.SeqDispExtBytes.begin(), F.SeqDispExtBytes.end()), Ext);
    }

    const char *Gop = "Group of Pictures Header";
    // Without a GOP header in the trace, the time code fields must still be reset. Their sum is
    // expected to be zero; ClosedGop and BrokenLink are not included in it.
    if (CountHeaders(T, Gop) > 0) {
        Expect(F.DropFrame, Gop, "drop_frame_flag");
        Expect(F.TimeCodeHours, Gop, "time_code_hours");
        Expect(F.TimeCodeMinutes, Gop, "time_code_minutes");
        Expect(F.TimeCodeSeconds, Gop, "time_code_seconds");
        Expect(F.TimeCodePictures, Gop, "time_code_pictures");
        Expect(F.ClosedGop, Gop, "closed_gop");
        Expect(F.BrokenLink, Gop, "broken_link");
    } else {
        EXPECT_EQ(F.DropFrame + F.TimeCodeHours + F.TimeCodeMinutes + F.TimeCodeSeconds + F.TimeCodePictures, 0);
    }

    const char *Pce = "Picture Coding Extension";
    // Every fixture is expected to reach a picture coding extension within the scanned part.
    EXPECT_TRUE(F.PicCodingExtFound);
    Expect(F.IntraDcPrecision, Pce, "intra_dc_precision");
    Expect(F.PicStructure, Pce, "picture_structure");
    Expect(F.TopFieldFirst, Pce, "top_field_first");
    Expect(F.FramePredFrameDct, Pce, "frame_pred_frame_dct");
    Expect(F.ConcealmentMotionVectors, Pce, "concealment_motion_vectors");
    Expect(F.QScaleType, Pce, "q_scale_type");
    Expect(F.IntraVlcFormat, Pce, "intra_vlc_format");
    Expect(F.AlternateScan, Pce, "alternate_scan");
    Expect(F.RepeatFirstField, Pce, "repeat_first_field");
    Expect(F.Chroma420Type, Pce, "chroma_420_type");
    Expect(F.ProgressiveFrame, Pce, "progressive_frame");

    // Only the first user data block the trace reports is compared with the record, since the
    // record keeps the first one only.
    const auto UserData = AllUserData(T);
    EXPECT_EQ(F.UserDataFound, !UserData.empty());
    // Both conditions guard UserData[0], so a flag mismatch already reported above does not also
    // index an empty vector.
    if (F.UserDataFound && !UserData.empty()) {
        EXPECT_EQ(Bytes(F.UserData.begin(), F.UserData.end()), UserData[0]);
    }
}

} // namespace

// Each fixture is analysed by both paths, and then every first header is compared with the trace
// and with the file bytes.
TEST(AnalysisFixtures, FirstHeadersAsFfmpegTracesThem)
{
    const char *Files[] = {
        "prog_gopseq.m2v", "prog_oneseq.m2v", "ilace_tff.m2v", "ilace_bff.m2v", "chroma422.m2v",
        "ntsc_dropframe.m2v", "pal_timecode.m2v", "film_pulldown.m2v", "film_24p.m2v", "matrices.m2v",
        "sde_colour.m2v", "sde_nocolour.m2v", "sde_none.m2v", "svcd_userdata.m2v", "userdata_text.m2v",
        "userdata_stuffed.m2v", "multi_seq.m2v", "stuffing.m2v", "seqext_surplus.m2v", "fields_tff.m2v",
        "fields_bff.m2v", "broken_link.m2v", "junk.m2v", "no_gop.m2v", "program_stream.mpg",
    };
    for (const char *Name : Files) {
        SCOPED_TRACE(Name);
        const std::string File = DataFile(Name);
        TAnalysed A(File);
        // ASSERT stops the rest of the checks for this file, since a failed analysis leaves
        // nothing meaningful to compare.
        ASSERT_EQ(A.Result, 0);
        // After OpenSource, the pass reader must stand at byte 0 again, as if the analysis had not
        // read anything.
        EXPECT_EQ(A.Inside.FReader->FPos, 0);
        const TTrace T = TraceHeaders(File, false);
        // A trace with no headers means the trace tool failed, so its error text is printed
        // instead of comparing empty data.
        ASSERT_GT(T.Headers, 0) << T.Errors;
        ExpectHeadersAsTraced(A.Film(), T, ReadFileBytes(File));
        // Of this list, only program_stream.mpg is multiplexed, and it is expected as a program
        // stream; all others are elementary.
        EXPECT_EQ(A.Film().Multiplexed, std::string(Name) == "program_stream.mpg");
        EXPECT_EQ(A.Film().Container,
                  std::string(Name) == "program_stream.mpg" ? TContainer::ProgramStream : TContainer::Elementary);
    }
}

// Coded is the picture types in stream order. Top and Bottom give the type that fills each display
// slot. TopTff and BottomTff hold '+' or '-' per picture's top_field_first, and space where the
// slot was not taken. For example, prog_gopseq's progressive frames are bottom-first, so only the
// bottom row is filled, as IBBPBBPBBP with '-' throughout.
TEST(AnalysisFixtures, FieldMapOfTheFirstGroupOfPictures)
{
    // Temporal references of the first group: 0 3 1 2 6 4 5 9 7 8 (ffmpeg),
    // 0 3 1 2 6 4 5 8 7 11 9 10 (mpeg2enc); each rows shows display order.
    struct TCase {
        const char *File;
        std::string Coded, Top, Bottom, TopTff, BottomTff;
    } Cases[] = {
        {"prog_gopseq.m2v", "IPBBPBBPBB", std::string(10, ' '), "IBBPBBPBBP", std::string(10, ' '),
         std::string(10, '-')},
        {"ilace_tff.m2v", "IPBBPBBPBB", "IBBPBBPBBP", std::string(10, ' '), std::string(10, '+'),
         std::string(10, ' ')},
        {"prog_oneseq.m2v", "IPBBPBBPBPBB", std::string(12, ' '), "IBBPBBPBPBBP", std::string(12, ' '),
         std::string(12, '-')},
        // An I frame coded as an I field and a P field.
        {"fields_tff.m2v", "IPPPBBBBPPBBBBPPBBBB", "IBBPBBPBBP", "PBBPBBPBBP", std::string(10, '-'),
         std::string(10, '-')},
        {"fields_bff.m2v", "IPPPBBBBPPBBBBPPBBBB", "PBBPBBPBBP", "IBBPBBPBBP", std::string(10, '-'),
         std::string(10, '-')},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.File);
        TAnalysed A(DataFile(C.File));
        ASSERT_EQ(A.Result, 0);
        const TFilm &F = A.Film();
        // Every fixture here has a second group of pictures, so the map is expected to be
        // finished, unlike a stream with one group.
        EXPECT_TRUE(A.Inside.AnalysisDone);
        EXPECT_EQ(F.CodedPictureTypes, C.Coded);
        EXPECT_EQ(FieldMapText(F.TopFieldTypes), C.Top);
        EXPECT_EQ(FieldMapText(F.BottomFieldTypes), C.Bottom);
        EXPECT_EQ(FieldMapText(F.TopFieldTff), C.TopTff);
        EXPECT_EQ(FieldMapText(F.BottomFieldTff), C.BottomTff);
    }
}

// These streams are expected to end in an error code, or to need the multiplexed paths, and so are
// checked by hand rather than against the trace.
TEST(AnalysisFixtures, SpecialStreams)
{
    {
        SCOPED_TRACE("MPEG-1");
        TAnalysed A(DataFile("mpeg1.m1v"));
        // An MPEG-1 stream yields ErrSrcNo01B5_80 while the sequence header fields are still
        // recorded. BitRate 262143 is all 18 bits of bit_rate_value set.
        EXPECT_EQ(A.Result, ErrSrcNo01B5_80);
        const TFilm &F = A.Film();
        EXPECT_EQ(F.HorizontalSize, 352);
        EXPECT_EQ(F.VerticalSize, 288);
        EXPECT_EQ(F.AspectRatio, 1);
        EXPECT_EQ(F.FrameRateCode, 3);
        EXPECT_EQ(F.BitRate, 262143);
        EXPECT_EQ(F.VbvBufferSize, 17);
        EXPECT_FALSE(F.SeqExtFound);
        // Even on an error result, the reader is expected back at byte 0.
        EXPECT_EQ(A.Inside.FReader->FPos, 0);
    }
    {
        SCOPED_TRACE("sequence header after the first MiB");
        TAnalysed A(DataFile("late_seqhdr.m2v"));
        // A sequence header beyond the first MiB is not found, so the result is ErrSrcNo01B3.
        EXPECT_EQ(A.Result, ErrSrcNo01B3);
        EXPECT_EQ(A.Inside.FReader->FPos, 0);
    }
    // Multiplexed sources, with the video headers in their packets still read.
    const struct {
        const char *File;
        TContainer Container;
        // The expected unit sizes are 2048 for the program stream pack, 188 for transport packets,
        // and 192 for packets with the 4-byte prefix.
        uint16_t PackSize;
    } Multiplexed[] = {
        {"program_stream.mpg", TContainer::ProgramStream, 2048},
        {"transport_stream.ts", TContainer::TransportStream, 188},
        {"transport_stream.m2ts", TContainer::TransportStream, 192},
    };
    for (const auto &M : Multiplexed) {
        SCOPED_TRACE(M.File);
        TAnalysed A(DataFile(M.File));
        ASSERT_EQ(A.Result, 0);
        EXPECT_EQ(A.Inside.FReader->FPos, 0);
        EXPECT_TRUE(A.Film().Multiplexed);
        EXPECT_EQ(A.Film().Container, M.Container);
        EXPECT_EQ(A.Film().PackSize, M.PackSize);
        EXPECT_EQ(A.Film().HorizontalSize, 352);
        EXPECT_EQ(A.Film().VerticalSize, 288);
        EXPECT_TRUE(A.Film().SeqExtFound);
    }
    {
        SCOPED_TRACE("user data ended by stuffing");
        TAnalysed A(DataFile("userdata_stuffed.m2v"));
        ASSERT_EQ(A.Result, 0);
        // The length 7 is passed so that the embedded zero bytes stay in the expected string; a
        // plain literal would end at the first zero.
        EXPECT_EQ(A.Film().UserData, std::string("\x51\x44\x4C\x01\x7F\x00\x00", 7));
    }
    {
        SCOPED_TRACE("user data with bytes above 0x7F");
        TAnalysed A(DataFile("userdata_text.m2v"));
        ASSERT_EQ(A.Result, 0);
        // A literal suffices here because it holds no zero byte. The bytes above 0x7F must come
        // through unchanged.
        EXPECT_EQ(A.Film().UserData, "Quodlify user data \x80\xE9\xFF!");
    }
}

// Found by the pass fuzz target: an extension before the first picture
// header was entered into the field map under the last picture of the
// previous analysis, so analysing the same file again gave another record
// (and a pass, which analyses again, refused the source). A stream that
// begins with a picture coding extension, analysed three times by one engine.
TEST(AnalysisFixtures, SameRecordEveryTimeTheSameFileIsAnalysed)
{
    // The fixture supplies a real picture coding extension to copy in front of the stream.
    const Bytes Whole = ReadFileBytes(DataFile("pal_timecode.m2v"));
    const Bytes Prefix = {0x00, 0x00, 0x01, 0xB5};
    size_t Pce = 0;
    // A picture coding extension is 00 00 01 B5 with extension id 8 in the top four bits of the
    // following byte. Only the first one is taken.
    for (size_t K = 0; K + 4 < Whole.size(); ++K)
        if (std::equal(Prefix.begin(), Prefix.end(), Whole.begin() + static_cast<long>(K)) && (Whole[K + 4] >> 4) == 8) {
            Pce = K;
            break;
        }
    // Pce stays 0 if no extension is found, which fails here.
    ASSERT_GT(Pce, 0U);
    // The extension (9 bytes), then the whole stream.
    Bytes Stream(Whole.size() + 9);
    for (size_t K = 0; K < 9; ++K)
        Stream[K] = Whole[Pce + K];
    // After the 9 copied bytes, the fixture follows unchanged, so the only difference from the
    // fixture is the leading extension.
    std::copy(Whole.begin(), Whole.end(), Stream.begin() + 9);
    TTempDir Dir;
    const std::string File = Dir.File("pce_first.m2v");
    WriteFileBytes(File, Stream);

    TFakeHost Host;
    // One engine is reused for all three analyses, since leftover state between analyses is what
    // this test looks at.
    TQuodlify Engine{0, 0, Host};
    ASSERT_FALSE(Engine.AnalyseSource(File));
    // First is a copy, because the record behind Source() is rewritten by the later analyses.
    const TFilm First = Engine.Source();
    // The stray extension must add no picture, so the coded types equal those of the untouched
    // fixture.
    EXPECT_EQ(First.CodedPictureTypes, TAnalysed(DataFile("pal_timecode.m2v")).Film().CodedPictureTypes);
    // Two more analyses by the same engine must give the same coded types and field maps as the
    // first.
    for (int Again = 0; Again < 2; ++Again) {
        ASSERT_FALSE(Engine.AnalyseSource(File));
        EXPECT_EQ(Engine.Source().CodedPictureTypes, First.CodedPictureTypes);
        EXPECT_EQ(FieldMapText(Engine.Source().TopFieldTypes), FieldMapText(First.TopFieldTypes));
        EXPECT_EQ(FieldMapText(Engine.Source().BottomFieldTypes), FieldMapText(First.BottomFieldTypes));
    }
}
