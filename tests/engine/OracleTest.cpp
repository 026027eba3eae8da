// The pass's properties (tests/support/PassOracles.h, shared with the pass
// fuzz target) on every test stream from a real encoder: (a) exact copy
// without options, (b) a stopped pass leaves a prefix, (c) idempotent options
// applied twice, (d) the parts of a cut are the uncut result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PassOracles.h"
#include "support/TempDir.h"

namespace {

const char *const Streams[] = {
    "prog_gopseq.m2v",    "prog_oneseq.m2v",    "ilace_tff.m2v",     "ilace_bff.m2v",
    "chroma422.m2v",      "ntsc_dropframe.m2v", "pal_timecode.m2v",  "film_pulldown.m2v",
    "film_24p.m2v",       "matrices.m2v",       "sde_colour.m2v",    "sde_nocolour.m2v",
    "sde_none.m2v",       "svcd_userdata.m2v",  "userdata_text.m2v", "userdata_stuffed.m2v",
    "multi_seq.m2v",      "stuffing.m2v",       "seqext_surplus.m2v", "fields_tff.m2v",
    "fields_bff.m2v",     "broken_link.m2v",    "junk.m2v",          "no_gop.m2v",
    "film_2398_pde.m2v",
};

// The option sets, one table for the oracles (b), (c) and (d); (c) takes
// the idempotent part of each.
struct TOptionCase {
    const char *Name;
    TPassOptions Options;
};

std::vector<TOptionCase> OptionCases()
{
    std::vector<TOptionCase> V;
    const auto Add = [&V](const char *Name, auto Set) {
        TPassOptions O;
        Set(O);
        V.push_back({Name, O});
    };
    Add("none", [](TPassOptions &) {});
    Add("aspect_rate", [](TPassOptions &O) {
        O.ChangeAspect = true;
        O.AspectRatio = 3;
        O.ChangeFrameRate = true;
        O.FrameRateCode = 4;
    });
    Add("size_bitrate", [](TPassOptions &O) {
        O.ChangeSize = true;
        O.HorizontalSize = 344;
        O.VerticalSize = 280;
        O.ChangeBitRate = true;
        O.BitRate = 20000;
    });
    Add("matrices", [](TPassOptions &O) {
        O.IntraMatrixMode = TMatrixMode::Manual;
        O.NonIntraMatrixMode = TMatrixMode::Standard;
    });
    Add("flags", [](TPassOptions &O) {
        O.ChangeProgSeq = O.ChangeTff = O.ChangeProgFrame = true;
        O.ProgressiveSequence = 0;
        O.TopFieldFirst = 1;
        O.ProgressiveFrame = 0;
        O.ZeroBrokenLink = true;
    });
    Add("sde_change_colour", [](TPassOptions &O) {
        O.SeqDispExtMode = TChangeMode::Change;
        O.ColourDescription = 1;
        O.DisplayHorizontalSize = 300;
    });
    Add("time_codes", [](TPassOptions &O) {
        O.ResetTimeStamps = true;
        O.TimeCodeHours = 10;
        O.TimeCodeMinutes = 59;
        O.TimeCodeSeconds = 59;
        O.TimeCodePictures = 20;
    });
    Add("add_remove", [](TPassOptions &O) {
        O.SeqDispExtMode = TChangeMode::Add;
        O.ColourDescription = 0;
        O.UserDataMode = TChangeMode::Add;
        O.UserDataRepeat = TUserDataRepeat::EveryGop;
        O.UserData = std::string("QDL\0\x80", 5);
        O.RemoveJunk = O.RemoveSeqEnd = O.CorrectSeqExtLength = true;
    });
    Add("everything", [](TPassOptions &O) {
        O.ChangeAspect = O.ChangeFrameRate = O.ChangeBitRate = true;
        O.AspectRatio = 2;
        O.FrameRateCode = 3;
        O.BitRate = 1;
        O.IntraMatrixMode = O.NonIntraMatrixMode = TMatrixMode::Standard;
        O.ChangeTff = true;
        O.TopFieldFirst = 0;
        O.SeqDispExtMode = TChangeMode::Change;
        O.ResetTimeStamps = true;
        O.ZeroBrokenLink = true;
        O.UserDataMode = TChangeMode::Change;
        O.UserData = "changed";
    });
    return V;
}

// Start codes to stop at: each of the first ones, then spread over the stream.
std::vector<int64_t> StopPoints(int64_t Count)
{
    std::vector<int64_t> V;
    for (int64_t I = 1; I <= Count + 1; I += I < 8 ? 1 : (Count + 1) / 12 + 1)
        V.push_back(I);
    V.push_back(Count);
    V.push_back(Count + 1); // after the last: the full pass
    return V;
}

std::string ReadAll(const std::string &Name)
{
    const auto B = ReadFileBytes(Name);
    return std::string(B.begin(), B.end());
}

class PassOracles : public testing::TestWithParam<const char *> {
protected:
    TTempDir Dir;
    std::string Src = DataFile(GetParam());
};

TEST_P(PassOracles, NoOptionCopiesExactly)
{
    ASSERT_EQ(RunPass(Src, Dir.Path(), TPassOptions{}).Analysis, 0);
    EXPECT_EQ(OracleNoOption(Src, Dir.Path()), "");
    // Small blocks: headers straddle block boundaries.
    EXPECT_EQ(OracleNoOption(Src, Dir.Path(), 100, 101), "");
}

TEST_P(PassOracles, StoppedPassLeavesPrefix)
{
    const int64_t Count = CountStartCodes(ReadAll(Src));
    for (const auto &C : OptionCases()) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(OracleStopPrefix(Src, Dir.Path(), C.Options, StopPoints(Count)), "");
    }
}

TEST_P(PassOracles, IdempotentOptionsTwiceAsOnce)
{
    for (const auto &C : OptionCases()) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(OracleIdempotent(Src, Dir.Path(), C.Options), "");
    }
}

TEST_P(PassOracles, CutPartsJoinToUncut)
{
    for (const auto &C : OptionCases()) {
        SCOPED_TRACE(C.Name);
        for (const int32_t Cut : {2, 3})
            EXPECT_EQ(OracleCutJoin(Src, Dir.Path(), C.Options, Cut), "");
    }
}

INSTANTIATE_TEST_SUITE_P(TestStreams, PassOracles, testing::ValuesIn(Streams),
                         [](const testing::TestParamInfo<const char *> &Info) {
                             std::string N = Info.param;
                             return N.substr(0, N.find('.'));
                         });

// The checks of (a) themselves: padding bits of a picture coding extension
// may become zero, nothing else may change.
TEST(ExactCopyCheck, AllowsOnlyZeroedPaddingBits)
{
    // picture coding extension without composite display: 34 bits of fields,
    // so the last 6 bits of its fifth byte are padding
    const std::string Pce("\0\0\1\xB5\x8F\xFF\xF3\x41\x3F\0\0\1\x01", 13);
    std::string Zeroed = Pce;
    Zeroed[8] = '\x00';
    std::string Set = Pce;
    Set[8] = '\x7F';
    std::string Shorter = Pce.substr(0, 12);
    std::string Slice = Pce;
    Slice[12] = '\x02';
    EXPECT_EQ(CheckExactCopy(Pce, Pce), "");
    EXPECT_EQ(CheckExactCopy(Pce, Zeroed), "");
    EXPECT_NE(CheckExactCopy(Pce, Set), "") << "a field bit changed";
    EXPECT_NE(CheckExactCopy(Pce, Shorter), "");
    EXPECT_NE(CheckExactCopy(Pce, Slice), "") << "not in an extension";
    EXPECT_TRUE(EndsInFieldByFieldHeader(Pce.substr(0, 9)));
    EXPECT_FALSE(EndsInFieldByFieldHeader(Pce));
}

// A stream cut at every byte across its last headers: (a) must hold for
// every prefix of a conforming stream.
TEST(PassOraclesOnPrefixes, NoOptionCopiesEveryPrefix)
{
    TTempDir Dir;
    const std::string Whole = ReadAll(DataFile("pal_timecode.m2v"));
    const size_t From = Whole.rfind(std::string("\0\0\1\x00", 4)) - 40;
    for (size_t End = From; End <= Whole.size(); ++End) {
        const std::string Part = Dir.File("part.m2v");
        WriteFileBytes(Part, std::vector<uint8_t>(Whole.begin(), Whole.begin() + static_cast<long>(End)));
        EXPECT_EQ(OracleNoOption(Part, Dir.Path()), "") << "cut at " << End;
    }
}

// Found by the pass fuzz target: a stop at a sequence end code that is
// removed, with bytes after it before the next start code. The stopped
// destination ends with the end code's held prefix 00 00 01, which the full
// result does not have; everything before it is the full result's beginning.
TEST(PassOraclesFound, StopAtARemovedEndCodeWithBytesAfterIt)
{
    TTempDir Dir;
    const std::string Whole = ReadAll(DataFile("prog_gopseq.m2v"));
    const size_t Gop = Whole.find(std::string("\0\0\1\xB8", 4), 100);
    ASSERT_NE(Gop, std::string::npos);
    const std::string Src = Dir.File("end_code.m2v");
    const std::string Stream = Whole.substr(0, Gop) + std::string("\0\0\1\xB7\xD0\x5B", 6) + Whole.substr(Gop);
    WriteFileBytes(Src, std::vector<uint8_t>(Stream.begin(), Stream.end()));
    TPassOptions O;
    O.RemoveSeqEnd = true;
    std::vector<int64_t> Stops;
    for (int64_t N = 1; N <= CountStartCodes(Stream); ++N)
        Stops.push_back(N);
    EXPECT_EQ(OracleStopPrefix(Src, Dir.Path(), O, Stops), "");
}

// Where the picture coding extension of a stream's second picture begins.
size_t SecondPictureCodingExtension(const std::string &Whole)
{
    size_t Pce = Whole.find(std::string("\0\0\1\x00", 4), 100);
    do
        Pce = Whole.find(std::string("\0\0\1\xB5", 4), Pce + 1);
    while (Pce != std::string::npos && (static_cast<unsigned char>(Whole[Pce + 4]) >> 4) != 8);
    return Pce;
}

// Found by the pass fuzz target: a picture coding extension cut short by
// the next start code (00 00 01 B5 81, then a slice 00 00 01 0F). Read
// field by field through the slice's prefix, with the padding bits after
// its fields zeroed, slice 0F became a picture start code; it is copied as
// it stands.
TEST(PassOraclesFound, ExtensionCutShortByStartCode)
{
    TTempDir Dir;
    const std::string Whole = ReadAll(DataFile("pal_timecode.m2v"));
    // The stream up to its second picture's coding extension, that extension
    // cut to its first byte, then the picture's slices.
    const size_t Pce = SecondPictureCodingExtension(Whole);
    ASSERT_NE(Pce, std::string::npos);
    const size_t Slice = Whole.find(std::string("\0\0\1\x01", 4), Pce);
    const std::string Cut = Whole.substr(0, Pce + 5) + Whole.substr(Slice);
    ASSERT_EQ(Cut.substr(Pce + 5, 3), std::string("\0\0\1", 3));
    WriteFileBytes(Dir.File("cut.m2v"), std::vector<uint8_t>(Cut.begin(), Cut.end()));
    EXPECT_EQ(OracleNoOption(Dir.File("cut.m2v"), Dir.Path()), "");
}

// Found by the pass fuzz target: a picture coding extension followed by
// 00 01 that is no start code (a stream that does not conform). Written
// with progressive_frame 0, its last byte became 00 and made a start code
// with them, which a second pass took for one that cuts it short: that
// pass did not count its fields, and the time codes after it differed. Such
// a header is copied as it stands.
TEST(PassOraclesFound, HeaderFollowedByHalfAPrefix)
{
    TTempDir Dir;
    const std::string Whole = ReadAll(DataFile("pal_timecode.m2v"));
    // The second picture's coding extension, the prefix after it one zero short.
    const size_t Pce = SecondPictureCodingExtension(Whole);
    ASSERT_NE(Pce, std::string::npos);
    const size_t Slice = Whole.find(std::string("\0\0\1", 3), Pce + 4);
    ASSERT_EQ(Slice, Pce + 9) << "34 bits of fields";
    ASSERT_NE(Whole[Pce + 8], '\0');
    const std::string Stream = Whole.substr(0, Slice) + Whole.substr(Slice + 1);
    WriteFileBytes(Dir.File("half.m2v"), std::vector<uint8_t>(Stream.begin(), Stream.end()));
    TPassOptions O;
    O.ChangeProgFrame = true;
    O.ProgressiveFrame = 0;
    O.ResetTimeStamps = true;
    EXPECT_EQ(OracleIdempotent(Dir.File("half.m2v"), Dir.Path(), O), "");
    EXPECT_EQ(OracleNoOption(Dir.File("half.m2v"), Dir.Path()), "");
}

} // namespace
