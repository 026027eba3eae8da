// The trace reader against the committed streams: proves both the parser and
// the values README.md quotes for the streams.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/TempDir.h"
#include "support/Trace.h"

using V = std::vector<int64_t>;

TEST(Trace, ReadsSequenceGopAndPictureHeaders)
{
    TTrace T = TraceHeaders(DataFile("prog_gopseq.m2v"));
    // Ok needs exit status 0, no collected error lines and at least one header; the error lines
    // are added to the failure message.
    ASSERT_TRUE(T.Ok()) << T.Errors;
    EXPECT_EQ(First(T, "horizontal_size_value"), 352);
    EXPECT_EQ(First(T, "vertical_size_value"), 288);
    EXPECT_EQ(First(T, "aspect_ratio_information"), 2);
    EXPECT_EQ(First(T, "frame_rate_code"), 3);
    EXPECT_EQ(First(T, "bit_rate_value"), 3750);
    EXPECT_EQ(First(T, "vbv_buffer_size_value"), 56);
    EXPECT_EQ(First(T, "progressive_sequence"), 1);
    EXPECT_EQ(CountHeaders(T, "Sequence Header"), 4);
    EXPECT_EQ(CountHeaders(T, "Sequence Extension"), 4);
    EXPECT_EQ(CountHeaders(T, "Group of Pictures Header"), 4);
    EXPECT_EQ(CountHeaders(T, "Picture Header"), 36);
    EXPECT_EQ(CountHeaders(T, "Picture Coding Extension"), 36);
    // The file has 36 pictures with 18 slice headers each.
    EXPECT_EQ(CountHeaders(T, "Slice Header"), 36 * 18);
    // These are derived values from the four GOP headers' time_code records.
    EXPECT_EQ(AllValues(T, "time_code_pictures"), (V{0, 10, 22, 9}));
    EXPECT_EQ(AllValues(T, "time_code_seconds"), (V{0, 0, 0, 1}));
    // The first headers of the file come first: no repetition of the extradata.
    auto Names = HeaderNames(T);
    // The header order here would come out differently if the extradata headers had not been
    // dropped.
    ASSERT_GE(Names.size(), 4u);
    EXPECT_EQ(Names[0], "Sequence Header");
    EXPECT_EQ(Names[1], "Sequence Extension");
    EXPECT_EQ(Names[2], "Group of Pictures Header");
    EXPECT_EQ(Names[3], "Picture Header");
    EXPECT_EQ(First(T, "Picture Coding Extension", "extension_start_code_identifier"), 8);
    EXPECT_EQ(First(T, "Sequence Extension", "marker_bit"), 1);
    // A field that occurs nowhere gives -1.
    EXPECT_EQ(First(T, "no_such_field"), -1);
}

TEST(Trace, LeavesSliceHeadersOutOnRequest)
{
    TTrace T = TraceHeaders(DataFile("prog_gopseq.m2v"), false);
    ASSERT_TRUE(T.Ok()) << T.Errors;
    EXPECT_EQ(CountHeaders(T, "Slice Header"), 0);
    EXPECT_EQ(CountHeaders(T, "Picture Header"), 36);
    // 4 + 4 + 4 + 36 + 36 = 84. Slice headers are not counted, and each "Extension Data" line
    // merged with the name that follows it counts once.
    EXPECT_EQ(T.Headers, 4 + 4 + 4 + 36 + 36);
}

TEST(Trace, SplitsTimeCodesIntoTheirParts)
{
    TTrace Ntsc = TraceHeaders(DataFile("ntsc_dropframe.m2v"), false);
    EXPECT_EQ(First(Ntsc, "frame_rate_code"), 4);
    // One value per GOP header, all split out of time_code.
    EXPECT_EQ(AllValues(Ntsc, "drop_frame_flag"), (V{1, 1, 1}));
    EXPECT_EQ(AllValues(Ntsc, "time_code_hours"), (V{1, 1, 1}));
    EXPECT_EQ(AllValues(Ntsc, "time_code_pictures"), (V{0, 13, 28}));
    TTrace Pal = TraceHeaders(DataFile("pal_timecode.m2v"), false);
    EXPECT_EQ(AllValues(Pal, "drop_frame_flag"), (V{0, 0, 0}));
    EXPECT_EQ(AllValues(Pal, "time_code_hours"), (V{10, 10, 10}));
}

TEST(Trace, ReadsMatricesDisplayExtensionsAndUserData)
{
    TTrace M = TraceHeaders(DataFile("matrices.m2v"), false);
    auto Intra = SequenceMatrix(M, "intra_quantiser_matrix");
    auto NonIntra = SequenceMatrix(M, "non_intra_quantiser_matrix");
    ASSERT_EQ(Intra.size(), 64u);
    ASSERT_EQ(NonIntra.size(), 64u);
    EXPECT_EQ(Intra[0], 8);
    EXPECT_EQ(Intra[63], 83);
    EXPECT_EQ(NonIntra[1], 17);
    // A sequence header that loads no intra matrix gives an empty result.
    EXPECT_TRUE(SequenceMatrix(TraceHeaders(DataFile("sde_none.m2v"), false), "intra_quantiser_matrix").empty());

    TTrace C = TraceHeaders(DataFile("sde_colour.m2v"), false);
    TTrace N = TraceHeaders(DataFile("sde_nocolour.m2v"), false);
    EXPECT_EQ(First(C, "colour_description"), 1);
    EXPECT_EQ(First(C, "colour_primaries"), 1);
    EXPECT_EQ(First(N, "colour_description"), 0);
    // An absent field gives -1, not 0.
    EXPECT_EQ(First(N, "colour_primaries"), -1);
    EXPECT_EQ(First(N, "display_horizontal_size"), 352);
    EXPECT_EQ(CountHeaders(TraceHeaders(DataFile("sde_none.m2v"), false), "Sequence Display Extension"), 0);

    auto User = AllUserData(TraceHeaders(DataFile("userdata_text.m2v"), false));
    ASSERT_EQ(User.size(), 4u);
    std::string Text(User[0].begin(), User[0].end());
    // Bytes above 0x7F pass through uint8_t into the string unchanged.
    EXPECT_EQ(Text, "Quodlify user data \x80\xe9\xff!");
    auto Svcd = AllUserData(TraceHeaders(DataFile("svcd_userdata.m2v"), false));
    ASSERT_EQ(Svcd.size(), 1u);
    // A single user data header carrying 14 payload bytes.
    EXPECT_EQ(Svcd[0].size(), 14u);
}

TEST(Trace, ReadsFieldPicturesAndPulldown)
{
    TTrace F = TraceHeaders(DataFile("fields_tff.m2v"), false);
    auto S = AllValues(F, "picture_structure");
    ASSERT_EQ(S.size(), 48u);
    // Under the MPEG-2 standard, 1 is a top field and 2 a bottom field, so field pictures here
    // alternate top then bottom.
    EXPECT_EQ((V{S[0], S[1], S[2], S[3]}), (V{1, 2, 1, 2}));
    EXPECT_EQ(AllValues(TraceHeaders(DataFile("fields_bff.m2v"), false), "picture_structure")[0], 2);
    TTrace P = TraceHeaders(DataFile("film_pulldown.m2v"), false);
    auto Rff = AllValues(P, "repeat_first_field");
    // Counts the pictures whose repeat_first_field is 1.
    EXPECT_EQ(std::count(Rff.begin(), Rff.end(), 1), 12);
}

TEST(Trace, DiffListsChangedFieldsAndLoneHeaders)
{
    TTrace A = TraceHeaders(DataFile("prog_gopseq.m2v"));
    // A trace compared with itself gives no differences.
    EXPECT_TRUE(DiffTraces(A, A).empty());

    // The same stream with broken_link set in each of its four GOP headers.
    auto D = DiffTraces(A, TraceHeaders(DataFile("broken_link.m2v")));
    // All four headers match by name, so each one gives a single field entry with both values.
    ASSERT_EQ(D.size(), 4u) << DescribeDiffs(D);
    EXPECT_EQ(D[0].HeaderName, "Group of Pictures Header");
    EXPECT_EQ(D[0].Field, "broken_link");
    EXPECT_EQ(D[0].ValueA, 0);
    EXPECT_EQ(D[0].ValueB, 1);

    // Four user data fields inserted, nothing else changed.
    D = DiffTraces(A, TraceHeaders(DataFile("userdata_text.m2v")));
    // Each inserted header is reported as one-sided: the resynchronising search skips it in B.
    ASSERT_EQ(D.size(), 4u) << DescribeDiffs(D);
    for (const auto &X : D) {
        EXPECT_FALSE(X.InA);
        EXPECT_TRUE(X.InB);
        EXPECT_EQ(X.HeaderName, "User Data");
        EXPECT_TRUE(X.Field.empty());
    }
    // B's header number 3, the fourth header in B.
    EXPECT_EQ(D[0].Describe(), "only in B: User Data #3");

    // Stuffing and surplus bytes are invisible to the header reader.
    EXPECT_TRUE(DiffTraces(A, TraceHeaders(DataFile("stuffing.m2v"))).empty());
    EXPECT_TRUE(DiffTraces(A, TraceHeaders(DataFile("seqext_surplus.m2v"))).empty());

    // The colour bytes of a display extension: fields present in one only.
    D = DiffTraces(TraceHeaders(DataFile("sde_colour.m2v")), TraceHeaders(DataFile("sde_nocolour.m2v")));
    ASSERT_FALSE(D.empty());
    EXPECT_EQ(D[0].HeaderName, "Sequence Display Extension");
    EXPECT_EQ(D[0].Field, "colour_description");
}

TEST(Trace, ParsesCapturedOutput)
{
    // The Extradata block is dropped up to the Packet line, "Extension Data" is merged into
    // "Sequence Extension", and the untagged mpeg2video line is kept as an error.
    const std::string Out = "[trace_headers @ 0x1] Extradata\n"
                            "[trace_headers @ 0x1] Sequence Header\n"
                            "[trace_headers @ 0x1] 8   horizontal_size_value   000101100000 = 999\n"
                            "[trace_headers @ 0x1] Packet: 100 bytes, key frame, no pts, dts 0.\n"
                            "[trace_headers @ 0x1] Extension Data\n"
                            "[trace_headers @ 0x1] 0   extension_start_code   10110101 = 181\n"
                            "[trace_headers @ 0x1] 8   extension_start_code_identifier   0001 = 1\n"
                            "[trace_headers @ 0x1] Sequence Extension\n"
                            "[trace_headers @ 0x1] 20  progressive_sequence   1 = 1\n"
                            "[mpeg2video @ 0x2] Invalid frame dimensions\n";
    TTrace T = ParseTrace(Out);
    // The extradata Sequence Header is not counted, and the merged extension counts as one header.
    EXPECT_EQ(T.Headers, 1);
    EXPECT_EQ(First(T, "horizontal_size_value"), -1);
    ASSERT_EQ(T.Records.size(), 3u);
    // The extension start code and identifier records were renamed along with the rest.
    EXPECT_EQ(T.Records[0].HeaderName, "Sequence Extension");
    EXPECT_EQ(T.Records[2].Bit, 20);
    EXPECT_NE(T.Errors.find("Invalid frame dimensions"), std::string::npos);
}

TEST(Trace, DecodeCheck)
{
    // A clean decode prints nothing, so the result is exactly the empty string.
    EXPECT_EQ(DecodeErrors(DataFile("prog_oneseq.m2v")), "");
    EXPECT_FALSE(DecodesCleanly(DataFile("late_seqhdr.m2v")));
}
