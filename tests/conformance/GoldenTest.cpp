// Golden pairs: two encodings of the same pictures that differ in one header
// value only (tests/data/golden/make-golden.sh), and pairs of test streams of
// which one is the other with a few headers changed (tests/data). Rewriting
// one stream of a pair with the matching option gives the other byte for
// byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance/Harness.h"
#include "support/TempDir.h"
#include "support/Trace.h"

namespace {

std::string Golden(const std::string &Name) { return std::string(QUODLIFY_GOLDEN) + "/" + Name; }

struct TPair {
    const char *Name;
    std::string Source;
    std::vector<std::string> Options;
    std::string Expected;
};

std::vector<TPair> Pairs()
{
    const std::string Intra = Golden("default_intra.mat"), Flat = Golden("flat16.mat");
    return {
        // ffmpeg -aspect 4:3 / 16:9
        {"aspect_4x3_to_16x9", Golden("base.m2v"), {"--aspect", "16:9"}, Golden("aspect169.m2v")},
        {"aspect_16x9_to_4x3", Golden("aspect169.m2v"), {"--aspect", "4:3"}, Golden("base.m2v")},
        // ffmpeg -r 24 / 24000/1001, 25 / 30000/1001 on the same pictures
        {"rate_24_to_23976", Golden("rate24.m2v"), {"--frame-rate", "23.976"}, Golden("rate23976.m2v")},
        {"rate_23976_to_24", Golden("rate23976.m2v"), {"--frame-rate", "24"}, Golden("rate24.m2v")},
        {"rate_25_to_2997", Golden("base.m2v"), {"--frame-rate", "29.97"}, Golden("rate2997.m2v")},
        {"rate_2997_to_25", Golden("rate2997.m2v"), {"--frame-rate", "25"}, Golden("base.m2v")},
        // ffmpeg -seq_disp_ext 0 / 1 (PAL, colour 5/5/5, display 176x144)
        {"sde_add", Golden("base.m2v"), {"--seq-disp-ext", "add", "--colour", "1", "--display-width", "176"},
         Golden("sde.m2v")},
        {"sde_remove", Golden("sde.m2v"), {"--seq-disp-ext", "remove"}, Golden("base.m2v")},
        // ffmpeg -gop_timecode 10:00:00:00 / none
        {"timecode_from_10h", Golden("base.m2v"), {"--reset-timestamps", "--timecode", "10:00:00:00"},
         Golden("tc10h.m2v")},
        {"timecode_from_0", Golden("tc10h.m2v"), {"--reset-timestamps", "--timecode", "0:0:0:0"}, Golden("base.m2v")},
        // ffmpeg -intra_matrix (the default) -inter_matrix (flat 16) / none
        {"matrices_standard", Golden("matrices.m2v"), {"--intra-matrix", "standard", "--non-intra-matrix", "standard"},
         Golden("base.m2v")},
        {"matrices_from_files", Golden("base.m2v"), {"--intra-matrix", Intra, "--non-intra-matrix", Flat},
         Golden("matrices.m2v")},
        // ffmpeg -maxrate 2000k / 3000k
        {"bitrate_up", Golden("br2000.m2v"), {"--bitrate", "3000000"}, Golden("br3000.m2v")},
        {"bitrate_down", Golden("br3000.m2v"), {"--bitrate", "2000000"}, Golden("br2000.m2v")},
        // ffmpeg -top 1 / -top 0: the two streams differ in top_field_first only
        {"tff_to_bff", DataFile("ilace_tff.m2v"), {"--top-field-first", "0"}, DataFile("ilace_bff.m2v")},
        {"bff_to_tff", DataFile("ilace_bff.m2v"), {"--top-field-first", "1"}, DataFile("ilace_tff.m2v")},
        // Test streams derived from an encoder's stream, back to it.
        {"seqext_surplus_fixed", DataFile("seqext_surplus.m2v"), {"--fix-seq-ext-length"}, DataFile("prog_gopseq.m2v")},
        {"broken_link_cleared", DataFile("broken_link.m2v"), {"--zero-broken-link"}, DataFile("prog_gopseq.m2v")},
        {"junk_removed", DataFile("junk.m2v"), {"--remove-junk"}, DataFile("prog_gopseq.m2v")},
        {"user_data_removed", DataFile("userdata_text.m2v"), {"--user-data", "remove"}, DataFile("prog_gopseq.m2v")},
        {"stuffed_user_data_removed", DataFile("userdata_stuffed.m2v"), {"--user-data", "remove"},
         DataFile("sde_none.m2v")},
        // ffmpeg -seq_disp_ext 1 / 0 (with colour 1/1/1: only removal gives the other)
        {"sde_colour_removed", DataFile("sde_colour.m2v"), {"--seq-disp-ext", "remove"}, DataFile("sde_none.m2v")},
        // Each part of a cut ends where the next begins.
        {"cut_then_joined", DataFile("multi_seq.m2v"), {"--cut-at", "2"}, DataFile("multi_seq.m2v")},
    };
}

void PrintTo(const TPair &P, std::ostream *Os) { *Os << P.Name; }

class GoldenPair : public testing::TestWithParam<TPair> {};

TEST_P(GoldenPair, RewritesIntoTheOther)
{
    const TPair &P = GetParam();
    TTempDir Dir;
    const std::string Dest = Dir.File("dest.0.m2v");
    std::vector<std::string> Args{"write", P.Source, Dest, "-y", "-q"};
    Args.insert(Args.end(), P.Options.begin(), P.Options.end());
    const TProcessRun R = RunCli(Args);
    ASSERT_EQ(R.Status, 0) << R.Err;

    std::string Got = ReadAll(Dest);
    for (int Part = 1; FileExists(Dir.File("dest." + std::to_string(Part) + ".m2v")); ++Part)
        Got += ReadAll(Dir.File("dest." + std::to_string(Part) + ".m2v"));
    const std::string Want = ReadAll(P.Expected);
    ASSERT_FALSE(Want.empty());
    if (Got == Want)
        return;
    size_t At = 0;
    while (At < Got.size() && At < Want.size() && Got[At] == Want[At])
        ++At;
    WriteAll(Dir.File("got.m2v"), Got);
    ADD_FAILURE() << "the destination (" << Got.size() << " bytes) differs from " << P.Expected << " ("
                  << Want.size() << " bytes) first at offset " << At << "; header differences:\n"
                  << DescribeDiffs(DiffTraces(CachedTrace(P.Expected), TraceFile(Dir.File("got.m2v"))));
}

INSTANTIATE_TEST_SUITE_P(Pairs, GoldenPair, testing::ValuesIn(Pairs()),
                         [](const testing::TestParamInfo<TPair> &Info) { return std::string(Info.param.Name); });

} // namespace
