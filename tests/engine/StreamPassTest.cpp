// The pass on streams from real encoders, checked against ffmpeg's header
// trace of source and destination: only the fields an option is meant to
// change may differ, in every header of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/Quodlify.h"
#include "support/FakeHost.h"
#include "support/Settings.h"
#include "support/StreamBuilder.h"
#include "support/TempDir.h"
#include "support/Trace.h"

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

// Runs the rewrite pass on stored encoded streams and on streams built in memory, then compares
// the destination with the source byte for byte, with a derived file, or through header traces of
// both. Run is the single entry point: it analyses the source, starts from the source's own
// values, lets a case change settings, writes Dst and fails on any error or host message. The
// trace cases pass each difference between source and destination traces through IsAllowed, and
// the difference count and any extra Check must also hold. The later cases cover field counts, the
// per-GOP log lines and sources cut at every byte of their last headers.
class TStreamPassTest : public ::testing::Test {
protected:
    // Scratch directory for destinations and built sources; all outputs of one test share it, so
    // each run overwrites the last.
    TTempDir Dir;
    // Shared by every run of a test; Run clears its messages first, so the emptiness check covers
    // only the current pass.
    TFakeHost Host;
    // Destination of every run; a cut writes its second part to out.1.m2v next to it, which
    // CutAtTheSecondAndThirdSequence reads back.
    std::string Dst = Dir.File("out.0.m2v");

    // Analyses the source, takes its values, applies the options (the
    // matrices "same as source" unless they say otherwise) and runs the pass.
    TPassResult Run(const std::string &Source, const std::function<void(TPassSettings &)> &Options)
    {
        // A fresh engine for each run, so nothing one case analysed or set carries into the next.
        TQuodlify E(0, 0, Host);
        // Old outputs are deleted so that a file left by an earlier case cannot satisfy a later
        // byte comparison.
        fs::remove(Dst);
        fs::remove(Dir.File("out.1.m2v"));
        // Without this, messages from an earlier run in the same test would fail the check below.
        Host.Messages.clear();
        // AnalyseSource reports failure by returning true, hence the expectation of false.
        EXPECT_FALSE(E.AnalyseSource(Source));
        // With no option changed, every destination value equals the source's, so the pass has
        // nothing to rewrite.
        TPassSettings Settings = SourceSettings(E.Source());
        // Set before Options runs, so a case that wants a standard or manual matrix can still
        // override it.
        Settings.IntraMatrix = Settings.NonIntraMatrix = TMatrixMode::SameAsSource;
        // An empty std::function is allowed and means every option stays off.
        if (Options)
            Options(Settings);
        // The result is returned so that callers can check counts such as SequenceCount,
        // FieldCount and DisplayedFields.
        const TPassResult R = E.RewriteStream(Source, Dst, Settings);
        EXPECT_FALSE(R.Error) << ResultText(R.Error, true);
        // Any warning or notice from the host counts as a failure, even when the pass itself
        // succeeded.
        EXPECT_TRUE(Host.Messages.empty());
        return R;
    }
};

// Each stream here must come through a pass with no options unchanged; the derived ones are also
// used as sources and expected results further down.
const std::vector<std::string> EncodedStreams = {
    "prog_gopseq.m2v",    "prog_oneseq.m2v",    "ilace_tff.m2v",     "ilace_bff.m2v",
    "chroma422.m2v",      "ntsc_dropframe.m2v", "pal_timecode.m2v",  "film_pulldown.m2v",
    "film_24p.m2v",       "matrices.m2v",       "sde_colour.m2v",    "sde_nocolour.m2v",
    "sde_none.m2v",       "svcd_userdata.m2v",  "userdata_text.m2v", "userdata_stuffed.m2v",
    "multi_seq.m2v",      "stuffing.m2v",       "seqext_surplus.m2v", "fields_tff.m2v",
    "fields_bff.m2v",     "broken_link.m2v",    "junk.m2v",          "no_gop.m2v",
};

// With only source values, the pass must be an exact copy, including junk, stuffing, user data and
// streams without GOP headers.
TEST_F(TStreamPassTest, EveryOptionOffCopiesEveryStream)
{
    // SCOPED_TRACE names the stream in any failure, because all streams run inside one test.
    for (const std::string &Name : EncodedStreams) {
        SCOPED_TRACE(Name);
        Run(DataFile(Name), {});
        EXPECT_EQ(ReadFileBytes(Dst), ReadFileBytes(DataFile(Name)));
    }
}

// Streams derived from another by adding bytes or setting bits: the option
// that takes the change back gives the original byte for byte.
TEST_F(TStreamPassTest, OptionUndoesADerivedStream)
{
    // Source file, the options that undo its derivation, and the file the result must equal.
    struct TCase {
        const char *Source;
        std::function<void(TPassSettings &)> Options;
        const char *Expected;
    };
    const std::vector<TCase> Cases = {
        {"seqext_surplus.m2v", [](TPassSettings &S) { S.CorrectSeqExtLength = true; }, "prog_gopseq.m2v"},
        {"junk.m2v", [](TPassSettings &S) { S.RemoveJunk = true; }, "prog_gopseq.m2v"},
        {"broken_link.m2v", [](TPassSettings &S) { S.ZeroBrokenLink = true; }, "prog_gopseq.m2v"},
        {"userdata_text.m2v", [](TPassSettings &S) { S.UserData = TChangeMode::Remove; }, "prog_gopseq.m2v"},
        {"userdata_stuffed.m2v", [](TPassSettings &S) { S.UserData = TChangeMode::Remove; }, "sde_none.m2v"},
        {"sde_colour.m2v",
         [](TPassSettings &S) {
             // Clearing the colour description alone, with the display extension in Change mode,
             // must turn sde_colour.m2v into sde_nocolour.m2v exactly.
             S.SeqDispExt = TChangeMode::Change;
             S.Dst.ColourDescription = 0;
         },
         "sde_nocolour.m2v"},
        {"sde_colour.m2v", [](TPassSettings &S) { S.SeqDispExt = TChangeMode::Remove; }, "sde_none.m2v"},
    };
    // Each case starts from a clean destination, because Run removes Dst first.
    for (const TCase &C : Cases) {
        SCOPED_TRACE(std::string(C.Source) + " -> " + C.Expected);
        Run(DataFile(C.Source), C.Options);
        EXPECT_EQ(ReadFileBytes(Dst), ReadFileBytes(DataFile(C.Expected)));
    }
}

// The expected output is the source with each four-byte sequence end code 00 00 01 B7 cut out and
// nothing else changed.
TEST_F(TStreamPassTest, SequenceEndCodesRemoved)
{
    // Read once and scanned here by hand, independently of the engine's own start-code scan.
    const TBytes Source = ReadFileBytes(DataFile("multi_seq.m2v"));
    TBytes Expected;
    for (size_t I = 0; I < Source.size(); ++I) {
        if (I + 3 < Source.size() && Source[I] == 0 && Source[I + 1] == 0 && Source[I + 2] == 1 &&
            Source[I + 3] == 0xB7) {
            // Adding three here plus the loop's increment skips all four bytes of the end code.
            I += 3;
            continue;
        }
        Expected.push_back(Source[I]);
    }
    // Guards the fixture: twelve bytes means exactly three end codes in multi_seq.m2v.
    ASSERT_EQ(Expected.size() + 12, Source.size());
    Run(DataFile("multi_seq.m2v"), [](TPassSettings &S) { S.RemoveSeqEnd = true; });
    EXPECT_EQ(ReadFileBytes(Dst), Expected);
}

// Cutting at sequence N splits the source at the byte offset of its Nth sequence header: the part
// before stays in Dst and the rest goes to out.1.m2v.
TEST_F(TStreamPassTest, CutAtTheSecondAndThirdSequence)
{
    const TBytes Source = ReadFileBytes(DataFile("multi_seq.m2v"));
    // Offsets of the second and third sequence headers in multi_seq.m2v; each output part is a
    // plain byte slice of the source.
    for (const auto &[CutAt, Offset] : {std::pair{2, size_t{21985}}, std::pair{3, size_t{40134}}}) {
        SCOPED_TRACE(CutAt);
        // Copied into a plain local so the lambda can capture it by value.
        const int Sequence = CutAt;
        const TPassResult R = Run(DataFile("multi_seq.m2v"), [Sequence](TPassSettings &S) {
            S.Cut = true;
            S.CutSequence = Sequence;
        });
        EXPECT_EQ(ReadFileBytes(Dst), TBytes(Source.begin(), Source.begin() + static_cast<long>(Offset)));
        const TBytes Second = ReadFileBytes(Dir.File("out.1.m2v"));
        EXPECT_EQ(Second, TBytes(Source.begin() + static_cast<long>(Offset), Source.end()));
        // The second part must open with a sequence header so that it can be decoded on its own,
        // as the next line checks.
        EXPECT_EQ(HeaderNames(TraceHeaders(Dir.File("out.1.m2v"), false)).front(), "Sequence Header");
        EXPECT_TRUE(DecodesCleanly(Dir.File("out.1.m2v")));
        // The count covers the whole source, whichever sequence the cut falls on.
        EXPECT_EQ(R.SequenceCount, 3u);
    }
}

// ---------------------------------------------------------------- trace diffs

// A difference that an option may make: a field of a header ("*" for any
// field, "" for a whole header present in one trace only), with the value
// the destination must hold when Value is set.
struct TAllowed {
    // Trace name of the header the difference may occur in; it must match exactly.
    std::string Header;
    // Field name in the trace, "*" for any field of the header, or empty for a header present in
    // only one trace.
    std::string Field;
    // When set, the destination's value must equal it; when unset, any value is accepted.
    std::optional<int64_t> Value = std::nullopt;
};

// One run of the pass plus the rules its trace difference must meet.
struct TTraceCase {
    // Shown by SCOPED_TRACE so a failure names the case.
    const char *Name;
    const char *Source;
    std::function<void(TPassSettings &)> Options;
    // Each difference must match at least one entry, or the case fails and the difference is
    // printed.
    std::vector<TAllowed> Allowed;
    int Diffs;                                                     // expected number, -1: any
    std::function<void(const TTrace &, const TTrace &)> Check = {}; // source, destination
    bool Decodes = true; // a decoder takes the result without complaint
};

// Allows a difference when an entry names its header and the entry's field rule accepts it;
// entries for other headers are skipped.
bool IsAllowed(const TTraceDiff &D, const std::vector<TAllowed> &Allowed)
{
    for (const TAllowed &A : Allowed) {
        if (A.Header != D.HeaderName)
            continue;
        // An empty field matches only differences that are themselves whole headers, so {"User
        // Data", ""} does not allow a changed user data field.
        if (A.Field == "*" || (A.Field.empty() && D.Field.empty()))
            return true;
        // A named field must be present on both sides; the value, if given, is compared with the
        // destination side only.
        if (A.Field == D.Field && D.InA && D.InB && (!A.Value || *A.Value == D.ValueB))
            return true;
    }
    // No entry matched, so the difference is unexpected.
    return false;
}

// Builds the list that AllValues must return when one field holds the same value in every header
// where it occurs.
std::vector<int64_t> Repeat(int64_t Value, size_t Count) { return std::vector<int64_t>(Count, Value); }

// Each case runs the pass with its options, traces source and destination, and lets only the
// listed differences through.
TEST_F(TStreamPassTest, OnlyTheIntendedFieldsDiffer)
{
    // Values 16 to 79, so it differs from any default matrix and each entry is recognisable.
    static const TQuantMatrix Manual = [] {
        // Zero-initialised, so every one of the 64 entries is written by the loop below.
        TQuantMatrix M{};
        for (int I = 0; I < 64; ++I)
            M[static_cast<size_t>(I)] = static_cast<uint8_t>(16 + I);
        return M;
    }();
    // Each Diffs count is the number of differing fields or headers across the whole stream, so it
    // grows with the number of headers that carry the field.
    const std::vector<TTraceCase> Cases = {
        {"frame rate 25 -> 29.97", "prog_gopseq.m2v",
         [](TPassSettings &S) { S.ChangeFrameRate = true; S.Dst.FrameRateCode = 4; },
         {{"Sequence Header", "frame_rate_code", 4}}, 4},
        {"size, aspect and bit rate", "pal_timecode.m2v",
         [](TPassSettings &S) {
             // Three options at once; only the three listed fields may change, and vertical_size
             // is left as in the source.
             S.ChangeSize = S.ChangeAspect = S.ChangeBitRate = true;
             S.Dst.HorizontalSize = 704;
             S.Dst.VerticalSize = 288;
             S.Dst.AspectRatio = 2;
             S.Dst.BitRate = 5000;
         },
         {{"Sequence Header", "horizontal_size_value", 704},
          {"Sequence Header", "aspect_ratio_information", 2},
          {"Sequence Header", "bit_rate_value", 5000}},
         9, {}, false}, // the slices are coded for the old size
        {"progressive_sequence", "prog_gopseq.m2v",
         [](TPassSettings &S) { S.ChangeProgSeq = true; S.Dst.ProgressiveSequence = 0; },
         {{"Sequence Extension", "progressive_sequence", 0}}, 4},
        {"top_field_first", "ilace_tff.m2v",
         [](TPassSettings &S) { S.ChangeTff = true; S.Dst.TopFieldFirst = 0; },
         {{"Picture Coding Extension", "top_field_first", 0}}, 24},
        {"progressive_frame, chroma_420_type with it in 4:2:0", "ilace_bff.m2v",
         [](TPassSettings &S) { S.ChangeProgFrame = true; S.Dst.ProgressiveFrame = 1; },
         {{"Picture Coding Extension", "progressive_frame", 1}, {"Picture Coding Extension", "chroma_420_type", 1}},
         48},
        {"progressive_frame in 4:2:2", "chroma422.m2v",
         [](TPassSettings &S) { S.ChangeProgFrame = true; S.Dst.ProgressiveFrame = 0; },
         {{"Picture Coding Extension", "progressive_frame", 0}}, 12, {}, false}, // in a progressive sequence
        {"broken_link", "broken_link.m2v", [](TPassSettings &S) { S.ZeroBrokenLink = true; },
         {{"Group of Pictures Header", "broken_link", 0}}, 4},
        {"standard intra matrix", "matrices.m2v",
         [](TPassSettings &S) { S.IntraMatrix = TMatrixMode::Standard; S.ChangeIntraMatrix = true; },
         {{"Sequence Header", "*"}}, -1,
         [](const TTrace &S, const TTrace &D) {
             // matrices.m2v has one sequence header: its load flag must become 0 and no intra
             // matrix be written, while the non-intra matrix is kept.
             EXPECT_EQ(AllValues(D, "load_intra_quantiser_matrix"), Repeat(0, 1));
             EXPECT_TRUE(SequenceMatrix(D, "intra_quantiser_matrix").empty());
             EXPECT_EQ(SequenceMatrix(D, "non_intra_quantiser_matrix"), SequenceMatrix(S, "non_intra_quantiser_matrix"));
         }},
        {"manual intra matrix in every sequence header", "prog_gopseq.m2v",
         [](TPassSettings &S) {
             S.IntraMatrix = TMatrixMode::Manual;
             S.ChangeIntraMatrix = true;
             S.ManualIntraMatrix = Manual;
         },
         {{"Sequence Header", "*"}}, -1,
         [](const TTrace &, const TTrace &D) {
             // prog_gopseq.m2v has four sequence headers, and every one must carry the manual
             // matrix.
             const std::vector<int> Want(Manual.begin(), Manual.end());
             for (int N = 0; N < 4; ++N)
                 EXPECT_EQ(SequenceMatrix(D, "intra_quantiser_matrix", N), Want) << N;
             // The non-intra matrix stays as in the source, which loads none in any of the four
             // headers.
             EXPECT_EQ(AllValues(D, "load_non_intra_quantiser_matrix"), Repeat(0, 4));
         }},
        {"display size changed, colour kept", "sde_colour.m2v",
         [](TPassSettings &S) {
             S.SeqDispExt = TChangeMode::Change;
             S.Dst.DisplayHorizontalSize = 320;
             S.Dst.DisplayVerticalSize = 240;
         },
         {{"Sequence Display Extension", "display_horizontal_size", 320},
          {"Sequence Display Extension", "display_vertical_size", 240}},
         2},
        {"colour switched on", "sde_nocolour.m2v",
         [](TPassSettings &S) {
             S.SeqDispExt = TChangeMode::Change;
             S.Dst.ColourDescription = 1;
             // The full extension is given as bytes; the check below asserts which fields must
             // come out of it.
             S.Dst.SeqDispExtBytes = std::string("\0\0\1\xB5\x23\x05\x05\x05\x05\x82\x09\x00", 12);
         },
         {{"Sequence Display Extension", "*"}}, -1,
         [](const TTrace &S, const TTrace &D) {
             // Only the colour fields change; the display size and video format must stay as the
             // source had them.
             EXPECT_EQ(AllValues(D, "colour_description"), Repeat(1, 1));
             EXPECT_EQ(AllValues(D, "colour_primaries"), Repeat(5, 1));
             EXPECT_EQ(AllValues(D, "matrix_coefficients"), Repeat(5, 1));
             EXPECT_EQ(AllValues(D, "display_vertical_size"), AllValues(S, "display_vertical_size"));
             EXPECT_EQ(AllValues(D, "video_format"), AllValues(S, "video_format"));
         }},
        {"display extension added", "prog_gopseq.m2v",
         [](TPassSettings &S) {
             S.SeqDispExt = TChangeMode::Add;
             // Inserted into each of the four sequences, so the four differences are four whole
             // headers.
             S.Dst.SeqDispExtBytes = std::string("\0\0\1\xB5\x22\x05\x82\x09\x00", 9);
         },
         {{"Sequence Display Extension", ""}}, 4,
         [](const TTrace &, const TTrace &D) {
             // The check expects 352 in all four added headers.
             EXPECT_EQ(AllValues(D, "display_horizontal_size"), Repeat(352, 4));
             const auto Names = HeaderNames(D);
             for (size_t I = 0; I < Names.size(); ++I) {
                 if (Names[I] == "Sequence Display Extension") {
                     // Each added extension must follow the sequence extension directly.
                     EXPECT_EQ(Names[I - 1], "Sequence Extension");
                 }
             }
         }},
        {"display extension added replaces the source's", "prog_oneseq.m2v",
         [](TPassSettings &S) {
             S.SeqDispExt = TChangeMode::Add;
             // The source already has a display extension, so Add replaces it and only
             // display_vertical_size may come out different.
             S.Dst.SeqDispExtBytes = std::string("\0\0\1\xB5\x23\x05\x05\x05\x05\x82\x07\x80", 12);
         },
         {{"Sequence Display Extension", "display_vertical_size", 240}}, 1},
        {"display extension removed", "multi_seq.m2v", [](TPassSettings &S) { S.SeqDispExt = TChangeMode::Remove; },
         {{"Sequence Display Extension", ""}}, 3},
        {"time codes from 10:59:59:24", "prog_gopseq.m2v",
         [](TPassSettings &S) {
             // Resetting time codes from a start near an hour boundary checks the carry through
             // seconds, minutes and hours.
             S.ResetTimeStamps = true;
             S.Dst.TimeCodeHours = 10;
             S.Dst.TimeCodeMinutes = 59;
             S.Dst.TimeCodeSeconds = 59;
             S.Dst.TimeCodePictures = 24;
         },
         {{"Group of Pictures Header", "time_code"}}, 4,
         [](const TTrace &, const TTrace &D) {
             // GOPs begin after 0, 10, 22 and 34 frames
             EXPECT_EQ(AllValues(D, "time_code_hours"), (std::vector<int64_t>{10, 11, 11, 11}));
             // At the source's 25 frames per second, the second GOP is 24 + 10 = 34 pictures in:
             // one second and 9 pictures past 10:59:59, so 11:00:00:09; the third (24 + 22 = 46)
             // gives 11:00:00:21 and the fourth (24 + 34 = 58) gives 11:00:01:08.
             EXPECT_EQ(AllValues(D, "time_code_minutes"), (std::vector<int64_t>{59, 0, 0, 0}));
             EXPECT_EQ(AllValues(D, "time_code_seconds"), (std::vector<int64_t>{59, 0, 0, 1}));
             EXPECT_EQ(AllValues(D, "time_code_pictures"), (std::vector<int64_t>{24, 9, 21, 8}));
         }},
        {"drop frame cleared, 29.97 counts 30", "ntsc_dropframe.m2v",
         [](TPassSettings &S) { S.ResetTimeStamps = true; },
         {{"Group of Pictures Header", "time_code"}}, 3,
         [](const TTrace &S, const TTrace &D) {
             // The source marks all three GOPs drop frame; the rewrite clears the flag and counts
             // 30 pictures to the second.
             EXPECT_EQ(AllValues(S, "drop_frame_flag"), Repeat(1, 3));
             EXPECT_EQ(AllValues(D, "drop_frame_flag"), Repeat(0, 3));
             EXPECT_EQ(AllValues(D, "time_code_pictures"), (std::vector<int64_t>{0, 13, 28}));
             // No start hour is set, so the hours stay as the source's settings gave them.
             EXPECT_EQ(AllValues(D, "time_code_hours"), Repeat(1, 3));
         }},
        {"time codes at the source's rate when it changes", "pal_timecode.m2v",
         [](TPassSettings &S) {
             // Time codes are not on the allowed list, so they must come out equal to the source's
             // even though the frame rate changes.
             S.ResetTimeStamps = true;
             S.ChangeFrameRate = true;
             S.Dst.FrameRateCode = 5;
         },
         {{"Sequence Header", "frame_rate_code", 5}}, 3},
        {"field pictures count one field each", "fields_tff.m2v",
         [](TPassSettings &S) {
             // In a stream of field pictures, two pictures make one frame of the time code.
             S.ResetTimeStamps = true;
             S.Dst.TimeCodeHours = 1;
             S.Dst.TimeCodeMinutes = 2;
             S.Dst.TimeCodeSeconds = 3;
             S.Dst.TimeCodePictures = 4;
         },
         {{"Group of Pictures Header", "time_code"}}, 3,
         [](const TTrace &, const TTrace &D) {
             // The pictures go 4, 14, then 1 after the carry into the next second.
             EXPECT_EQ(AllValues(D, "time_code_seconds"), (std::vector<int64_t>{3, 3, 4}));
             EXPECT_EQ(AllValues(D, "time_code_pictures"), (std::vector<int64_t>{4, 14, 1}));
         }},
        {"repeat_first_field does not count", "film_pulldown.m2v",
         [](TPassSettings &S) { S.ResetTimeStamps = true; }, {}, 0},
        {"user data every GOP", "prog_gopseq.m2v",
         [](TPassSettings &S) {
             // One user data header is added per GOP, four in all.
             S.UserData = TChangeMode::Add;
             S.UserDataRepeat = TUserDataRepeat::EveryGop;
             S.Dst.UserData = "GOP";
         },
         {{"User Data", ""}}, 4,
         [](const TTrace &, const TTrace &D) {
             // Every added header holds exactly the three bytes given.
             EXPECT_EQ(AllUserData(D), std::vector<TBytes>(4, TBytes{'G', 'O', 'P'}));
             const auto Names = HeaderNames(D);
             for (size_t I = 0; I < Names.size(); ++I) {
                 if (Names[I] != "User Data")
                     continue;
                 {
                     // The user data goes after the first picture's coding extension and before
                     // its first slice.
                     EXPECT_EQ(Names[I - 1], "Picture Coding Extension");
                     EXPECT_EQ(Names[I - 2], "Picture Header");
                     EXPECT_EQ(Names[I - 3], "Group of Pictures Header");
                     EXPECT_EQ(Names[I + 1], "Slice Header");
                 }
             }
         }},
        {"user data every picture", "svcd_userdata.m2v",
         [](TPassSettings &S) {
             // Fifteen user data headers in all, each holding the given byte.
             S.UserData = TChangeMode::Add;
             S.UserDataRepeat = TUserDataRepeat::EveryPicture;
             S.Dst.UserData = "P";
         },
         {{"User Data", "*"}, {"User Data", ""}}, -1,
         [](const TTrace &, const TTrace &D) {
             EXPECT_EQ(AllUserData(D), std::vector<TBytes>(15, TBytes{'P'}));
         }},
        {"user data once", "userdata_text.m2v",
         [](TPassSettings &S) {
             // Added once in the whole stream.
             S.UserData = TChangeMode::Add;
             S.UserDataRepeat = TUserDataRepeat::Once;
             S.Dst.UserData = "ONCE";
         },
         {{"User Data", "*"}, {"User Data", ""}}, -1,
         [](const TTrace &, const TTrace &D) {
             // The added user data must be the only one left and sit directly before the first GOP
             // header.
             EXPECT_EQ(AllUserData(D), std::vector<TBytes>(1, TBytes{'O', 'N', 'C', 'E'}));
             const auto Names = HeaderNames(D);
             const auto It = std::find(Names.begin(), Names.end(), "User Data");
             ASSERT_NE(It, Names.end());
             EXPECT_EQ(*(It + 1), "Group of Pictures Header");
             EXPECT_EQ(std::find(Names.begin(), Names.end(), "Group of Pictures Header"), It + 1);
         }},
        {"user data changed", "userdata_text.m2v",
         [](TPassSettings &S) {
             // Change replaces the payload of each existing user data header but moves none.
             S.UserData = TChangeMode::Change;
             S.Dst.UserData = std::string("\x99\x02\x80\x80\xAA\x02\x80\x80\x00\x00", 10);
         },
         {{"User Data", "*"}}, -1,
         [](const TTrace &S, const TTrace &D) {
             EXPECT_EQ(AllUserData(D),
                       std::vector<TBytes>(4, TBytes{0x99, 0x02, 0x80, 0x80, 0xAA, 0x02, 0x80, 0x80, 0x00, 0x00}));
             // Header order and count are identical, so only the payloads differ.
             EXPECT_EQ(HeaderNames(D), HeaderNames(S));
         }},
    };
    // Each case runs in turn on the shared destination.
    for (const TTraceCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Run(DataFile(C.Source), C.Options);
        const TTrace S = TraceHeaders(DataFile(C.Source));
        const TTrace D = TraceHeaders(Dst);
        // A trace that fails to parse would make the difference list meaningless, so the case
        // stops here.
        ASSERT_TRUE(S.Ok()) << S.Errors;
        ASSERT_TRUE(D.Ok()) << D.Errors;
        const std::vector<TTraceDiff> Diffs = DiffTraces(S, D);
        std::vector<TTraceDiff> Unexpected;
        // Only differences that no entry allows are kept, and each is printed on failure.
        for (const TTraceDiff &Diff : Diffs)
            if (!IsAllowed(Diff, C.Allowed))
                Unexpected.push_back(Diff);
        EXPECT_TRUE(Unexpected.empty()) << DescribeDiffs(Unexpected);
        // A count of -1 accepts any number of differences but still requires at least one.
        if (C.Diffs >= 0) {
            EXPECT_EQ(Diffs.size(), static_cast<size_t>(C.Diffs)) << DescribeDiffs(Diffs);
        } else {
            EXPECT_FALSE(Diffs.empty());
        }
        if (C.Check)
            C.Check(S, D);
        // The field-picture streams skip the decode check, as do cases with Decodes set to false.
        if (C.Decodes && std::string(C.Source).rfind("fields_", 0) != 0) {
            EXPECT_TRUE(DecodesCleanly(Dst)) << DecodeErrors(Dst);
        }
    }
}

// FieldCount counts coded fields: two per frame picture, ignoring repeats; film_pulldown.m2v has
// 24 pictures and so 48.
TEST_F(TStreamPassTest, FieldCountOfThePass)
{
    struct TCase {
        const char *Source;
        int32_t Fields;
    };
    for (const TCase C : {TCase{"prog_gopseq.m2v", 72}, TCase{"fields_bff.m2v", 48}, TCase{"film_pulldown.m2v", 48}}) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(Run(DataFile(C.Source), {}).FieldCount, C.Fields);
    }
}

// The fields displayed, as written: a repeated first field adds one, a
// repeated frame of a progressive sequence two (three times shown with
// top_field_first: four); a field picture shows one.
TEST_F(TStreamPassTest, FieldsDisplayedOfThePass)
{
    // Structure 3 is a frame picture, anything else a field picture; Tff and Rff are the flag
    // bits.
    struct TPicture {
        unsigned Structure, Tff, Rff;
    };
    const struct {
        const char *Name;
        unsigned ProgSeq;
        std::vector<TPicture> Pictures;
        std::function<void(TPassSettings &)> Options;
        // Expected FieldCount: two per frame picture, one per field picture.
        int32_t Coded;
        // Expected DisplayedFields, judged by the flags as written to the destination.
        int64_t Displayed;
    } Cases[] = {
        {"interlaced, two repeated fields", 0, {{3, 1, 0}, {3, 1, 1}, {3, 0, 0}, {3, 0, 1}}, {}, 8, 10},
        {"progressive, frames repeated", 1, {{3, 0, 0}, {3, 0, 1}, {3, 1, 1}}, {}, 6, 12},
        {"field pictures", 0, {{1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {1, 0, 0}}, {}, 4, 4},
        {"top_field_first as written", 1, {{3, 0, 1}, {3, 0, 1}},
         [](TPassSettings &S) {
             // Both pictures repeat with top_field_first set as written, so each shows three times
             // (six fields) and the two show twelve.
             S.Dst.TopFieldFirst = 1;
             S.ChangeTff = true;
         },
         4, 12},
        {"progressive_sequence as written", 1, {{3, 0, 1}},
         [](TPassSettings &S) {
             // As written the sequence is interlaced, so the repeat adds one field: 2 + 1 = 3.
             S.Dst.ProgressiveSequence = 0;
             S.ChangeProgSeq = true;
         },
         2, 3},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // A minimal stream built in memory: one sequence header and extension, one GOP, then each
        // picture with its coding extension and one slice.
        THeaderStream S;
        S.SequenceHeader().SequenceExtension({.ProgSeq = C.ProgSeq}).Gop();
        unsigned Ref = 0;
        for (const TPicture &P : C.Pictures) {
            // Frame pictures take consecutive temporal references; field pictures share one per
            // pair, Ref / 2, so four fields give 0, 0, 1, 1.
            S.Picture(P.Structure == 3 ? Ref++ : Ref / 2, 1);
            if (P.Structure != 3)
                ++Ref;
            // The repeat_first_field flag is set through the bit of value 2 when Rff is set.
            S.PictureCodingExtension({.Structure = P.Structure, .Tff = P.Tff, .Middle = 0x20u | (P.Rff ? 2u : 0u)});
            S.Slice();
        }
        const std::string Source = Dir.File("shown.m2v");
        // Written to a file because Run reads its source by path.
        WriteFileBytes(Source, S.Bytes);
        const TPassResult R = Run(Source, C.Options);
        // In the progressive case, 3 frames give 6 coded fields; displayed are 2 + 2 + 4 = 12,
        // since a repeat without top_field_first shows a frame twice and with it three times.
        EXPECT_EQ(R.FieldCount, C.Coded);
        EXPECT_EQ(R.DisplayedFields, C.Displayed);
    }
    // mpeg2enc's 2:3 pulldown: 12 of its 24 pictures repeat a field.
    EXPECT_EQ(Run(DataFile("film_pulldown.m2v"), {}).DisplayedFields, 60);
}

// With the log visible, the pass logs one line per GOP with the old and new time code and the
// fields before that GOP.
TEST_F(TStreamPassTest, LogLinePerGopWhileVisible)
{
    Host.LogIsVisible = true;
    Run(DataFile("pal_timecode.m2v"), [](TPassSettings &S) {
        S.ResetTimeStamps = true;
        // Only the hours are given, so the rewritten codes keep the source's minutes, seconds and
        // pictures: 10h:0m:0s:10f becomes 0h:0m:0s:10f.
        S.Dst.TimeCodeHours = 0;
    });
    // The field totals are twice the frames before each GOP: 0, 10 and 22 frames give 0, 20 and
    // 44.
    EXPECT_EQ(Host.Log, (std::vector<std::string>{
                            "drop_field_flag: 0 10h:0m:0s:0f => 0h:0m:0s:0f fields: 0",
                            "drop_field_flag: 0 10h:0m:0s:10f => 0h:0m:0s:10f fields: 20",
                            "drop_field_flag: 0 10h:0m:0s:22f => 0h:0m:0s:22f fields: 44",
                        }));
}

} // namespace

namespace {

// Offsets of the start codes 00 00 01 xx in Data, with their values.
std::vector<std::pair<size_t, uint8_t>> StartCodes(const TBytes &Data)
{
    // Pairs of offset and the byte after 00 00 01; overlapping prefixes are all found, so 00 00 00
    // 01 gives one entry at the second zero.
    std::vector<std::pair<size_t, uint8_t>> Codes;
    // The bound needs a fourth byte, so a prefix in the last three bytes is not reported.
    for (size_t I = 0; I + 3 < Data.size(); ++I)
        if (Data[I] == 0 && Data[I + 1] == 0 && Data[I + 2] == 1)
            Codes.emplace_back(I, Data[I + 3]);
    return Codes;
}

// The span of the last few headers of a stream: from its last sequence
// header (the last GOP header where there is only one) up to and including
// the start code of the first slice of the picture after it.
std::pair<size_t, size_t> LastHeaders(const TBytes &Data)
{
    const auto Codes = StartCodes(Data);
    // More than one sequence header makes the last one the start; otherwise the last GOP header is
    // used.
    size_t Sequences = 0;
    for (const auto &C : Codes)
        Sequences += C.second == 0xB3;
    const uint8_t From = Sequences > 1 ? 0xB3 : 0xB8;
    size_t Begin = 0;
    // The last occurrence wins; if there is none, Begin stays at 0.
    for (const auto &C : Codes)
        if (C.second == From)
            Begin = C.first;
    for (const auto &C : Codes)
        if (C.first > Begin && C.second == 0x01)
            return {Begin, C.first + 4};
    // Without a slice after Begin, the span runs to the end of the data.
    return {Begin, Data.size()};
}

} // namespace

// A source that ends at any byte of its last headers, also inside a header
// the pass writes field by field (picture coding, GOP, sequence and display
// extensions, right after 00 00 01 B5): without options the destination is
// the source byte for byte; with options that rewrite fields in place it is
// exactly as long, and every byte but the last (where the source's own bits
// complete the rewritten ones) is that of the uncut source's destination.
TEST_F(TStreamPassTest, SourceCutAtEveryByteOfItsLastHeaders)
{
    // Streams with different header layouts: field pictures, time codes, display extensions,
    // matrices, broken links and junk.
    const std::vector<std::string> Streams = {
        "prog_gopseq.m2v", "prog_oneseq.m2v", "ilace_tff.m2v",  "fields_bff.m2v", "pal_timecode.m2v",
        "sde_colour.m2v",  "sde_nocolour.m2v", "matrices.m2v",  "broken_link.m2v", "junk.m2v",
    };
    // Turns every in-place option on, each with a value different from the source's that fits the
    // same bits, so the destination stays as long as the source.
    const auto InPlace = [](TPassSettings &Set) {
        // A copy taken before any change, because D aliases the same settings being rewritten.
        const TFilm S = Set.Dst; // the source's values
        TFilm &D = Set.Dst;
        // Each value picks something other than the source's: 3 when the source has 2, otherwise
        // 2.
        D.AspectRatio = S.AspectRatio == 2 ? 3 : 2;
        D.FrameRateCode = S.FrameRateCode == 3 ? 4 : 3;
        D.BitRate = S.BitRate + 1;
        // Flag bits are flipped with XOR, so each takes the value the source does not have.
        D.TopFieldFirst = S.TopFieldFirst ^ 1;
        D.ProgressiveFrame = S.ProgressiveFrame ^ 1;
        D.ProgressiveSequence = S.ProgressiveSequence ^ 1;
        Set.ChangeAspect = Set.ChangeFrameRate = Set.ChangeBitRate = true;
        Set.ChangeTff = Set.ChangeProgFrame = Set.ChangeProgSeq = true;
        Set.ResetTimeStamps = Set.ZeroBrokenLink = true;
        D.TimeCodeHours = 1;
        D.TimeCodeMinutes = 2;
        D.TimeCodeSeconds = 3;
        D.TimeCodePictures = 4;
        // A changed display size; the colour description stays.
        Set.SeqDispExt = TChangeMode::Change;
        D.DisplayHorizontalSize = 540;
        D.DisplayVerticalSize = 576;
    };
    // Every cut source is written to this one file, overwritten each time.
    const std::string Cut = Dir.File("cut.m2v");
    for (const std::string &Name : Streams) {
        const TBytes Source = ReadFileBytes(DataFile(Name));
        // Begin and End bound the span whose every byte is tried as the point where the source
        // ends.
        const auto [Begin, End] = LastHeaders(Source);
        // Guards the fixture: the span must reach over several headers.
        ASSERT_GT(End, Begin + 20) << Name;
        // The reference is the source cut just after the last slice start code, rewritten with
        // every option; each shorter cut is compared with it.
        WriteFileBytes(Cut, TBytes(Source.begin(), Source.begin() + static_cast<long>(End)));
        Run(Cut, InPlace);
        const TBytes Full = ReadFileBytes(Dst);
        // The in-place rewrite must not change the length.
        ASSERT_EQ(Full.size(), End) << Name;
        // P runs up to End inclusive, so the cut at End itself is checked too.
        for (size_t P = Begin; P <= End; ++P) {
            SCOPED_TRACE(Name + " cut at " + std::to_string(P) + " (" + std::to_string(P - Begin) +
                         " bytes after the last headers' first start code)");
            const TBytes Prefix(Source.begin(), Source.begin() + static_cast<long>(P));
            WriteFileBytes(Cut, Prefix);
            // With no options a cut source of any length must copy through exactly.
            Run(Cut, {});
            const TBytes Copy = ReadFileBytes(Dst);
            ASSERT_EQ(Copy.size(), P);
            ASSERT_EQ(Copy, Prefix);
            // The last byte is left out of the comparison because the source's own bits complete
            // the rewritten ones there.
            Run(Cut, InPlace);
            const TBytes Out = ReadFileBytes(Dst);
            ASSERT_EQ(Out.size(), P);
            ASSERT_TRUE(std::equal(Out.begin(), Out.end() - 1, Full.begin()));
        }
    }
}
