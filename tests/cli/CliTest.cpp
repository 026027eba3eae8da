// quodlify-cli run as a process: its output, its exit statuses and the
// streams it writes, checked with ffmpeg's header trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "lang/Messages.h"
#include "support/Process.h"
#include "support/StreamBuilder.h"
#include "support/TempDir.h"
#include "support/Trace.h"

namespace {

using TRun = TProcessRun;

// Reads a whole file as bytes into a string; used for standard error and standard output that a
// forked child wrote into a capture file.
std::string ReadText(const std::string &Name)
{
    std::ifstream F(Name, std::ios::binary);
    std::stringstream S;
    S << F.rdbuf();
    return S.str();
}

// Any object at the path counts, including a folder or a FIFO; the tests use it to show that a
// refused run created no destination.
bool Exists(const std::string &Name)
{
    struct stat St;
    return ::stat(Name.c_str(), &St) == 0;
}

// Runs quodlify-cli with Args; standard input from /dev/null (no terminal),
// standard output and error captured. Cwd: the working directory.
TRun RunCli(const std::vector<std::string> &Args, const std::string &Cwd = std::string())
{
    // The built program's path from QUODLIFY_CLI is argv[0], and each element of Args follows as
    // one argument with no shell in between, so empty strings, blanks and control characters reach
    // the program exactly as written in a test.
    std::vector<std::string> Argv{QUODLIFY_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunProcess(Argv, Cwd);
}

// A message of the table as the command line prints it.
std::string Printed(const std::string &Text)
{
    // Each "\r\n" pair in a message becomes "\n", and one final newline is added; for example
    // "A\r\nB" gives "A\nB\n". A lone '\r' is kept.
    std::string S;
    for (size_t I = 0; I < Text.size(); ++I)
        if (!(Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n'))
            S += Text[I];
    return S + "\n";
}

// ---- a small reader for the JSON object of `info --json`

struct TJsonValue {
    // Kind tells which one of the following members holds the value; the others keep their
    // defaults.
    enum { Number, String, Bool, Array, Object } Kind = Number;
    int64_t Num = 0;
    std::string Str;
    bool B = false;
    // Arrays are read only as lists of whole numbers, which is enough for the 64 entries of a
    // quantiser matrix.
    std::vector<int64_t> Items;
};

struct TJsonObject {
    // Keys keeps the order in which the keys appear, which the sorted map Values loses;
    // JsonHasEveryFieldOfTheRecordInOrder compares this order.
    std::vector<std::string> Keys;
    std::map<std::string, TJsonValue> Values;
};

class TJsonReader {
public:
    // Only a reference to Text is kept, so the string must outlive the reader; InfoJson passes
    // R.Out, which lives until the object has been read.
    explicit TJsonReader(const std::string &Text) : S(Text) {}

    // Succeeds only when the whole text is a single object, with nothing after it but white space,
    // whose values this reader can read. Obj may already hold some keys when false is returned.
    bool ReadObject(TJsonObject &Obj)
    {
        if (!Eat('{'))
            return false;
        // "{}" is accepted as an object with no keys.
        if (Eat('}'))
            return AtEnd();
        do {
            std::string Key;
            TJsonValue V;
            if (!ReadString(Key) || !Eat(':') || !ReadValue(V))
                return false;
            // A key given twice fails the read, so each field that info --json prints must appear
            // exactly once.
            if (Obj.Values.count(Key))
                return false;
            Obj.Keys.push_back(Key);
            Obj.Values[Key] = V;
        } while (Eat(','));
        return Eat('}') && AtEnd();
    }

private:
    // Steps over white space; each token reader calls it first, so blanks and newlines may lie
    // between any two tokens.
    void Skip()
    {
        while (P < S.size() && std::isspace(static_cast<unsigned char>(S[P])))
            ++P;
    }
    // Consumes C only if it is the next character after white space; otherwise the position stays
    // where Skip left it.
    bool Eat(char C)
    {
        Skip();
        if (P < S.size() && S[P] == C) {
            ++P;
            return true;
        }
        return false;
    }
    // True when only white space remains; ReadObject needs this after the closing brace.
    bool AtEnd()
    {
        Skip();
        return P == S.size();
    }
    // An optional minus sign and decimal digits only, with no fraction or exponent; "-12" gives
    // -12. When no character was taken, false is returned and N is left unchanged.
    bool ReadNumber(int64_t &N)
    {
        Skip();
        const size_t Start = P;
        if (P < S.size() && S[P] == '-')
            ++P;
        while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])))
            ++P;
        if (P == Start)
            return false;
        N = std::stoll(S.substr(Start, P - Start));
        return true;
    }
    bool ReadString(std::string &Out)
    {
        if (!Eat('"'))
            return false;
        while (P < S.size() && S[P] != '"') {
            if (S[P] == '\\') {
                if (P + 1 >= S.size())
                    return false;
                const char E = S[P + 1];
                if (E == 'u') {
                    Out += static_cast<char>(std::stoi(S.substr(P + 2, 4), nullptr, 16));
                    P += 6;
                } else {
                    Out += E;
                    P += 2;
                }
            } else {
                Out += S[P++];
            }
        }
        // The closing quote is required; a text that ends inside a string fails here.
        return Eat('"');
    }
    // The first character chooses the kind: a quote means a string, true or false a Bool, '{' a
    // nested object, '[' an array, and anything else is read as a number.
    bool ReadValue(TJsonValue &V)
    {
        Skip();
        if (P >= S.size())
            return false;
        if (S[P] == '"') {
            V.Kind = TJsonValue::String;
            return ReadString(V.Str);
        }
        // compare takes at most 4 or 5 characters from P, so a shorter remainder does not match
        // and falls through to the number branch, where it fails.
        if (S.compare(P, 4, "true") == 0 || S.compare(P, 5, "false") == 0) {
            V.Kind = TJsonValue::Bool;
            V.B = S[P] == 't';
            P += V.B ? 4 : 5;
            return true;
        }
        // Braces and brackets are counted together; quotes are tracked so that braces inside
        // strings do not count. The first '{' raises Depth to 1, and the matching closer brings it
        // back to 0.
        if (S[P] == '{') {
            // A nested object: kept as its text.
            V.Kind = TJsonValue::Object;
            const size_t Start = P;
            int Depth = 0;
            bool InString = false;
            for (; P < S.size(); ++P) {
                if (InString) {
                    // A backslash inside a string skips the next character, so an escaped quote
                    // does not end the string.
                    if (S[P] == '\\')
                        ++P;
                    else if (S[P] == '"')
                        InString = false;
                } else if (S[P] == '"') {
                    InString = true;
                } else if (S[P] == '{' || S[P] == '[') {
                    ++Depth;
                } else if ((S[P] == '}' || S[P] == ']') && --Depth == 0) {
                    ++P;
                    break;
                }
            }
            // Str holds the raw text from '{' to its matching '}', so a test can check how the
            // nested object begins without parsing it.
            V.Str = S.substr(Start, P - Start);
            // A nonzero Depth means the text ended before the object was closed.
            return Depth == 0;
        }
        // Only numbers are allowed inside; "[]" gives an empty Items, and a trailing comma such as
        // "[1,]" fails in ReadNumber.
        if (S[P] == '[') {
            V.Kind = TJsonValue::Array;
            ++P;
            if (Eat(']'))
                return true;
            do {
                int64_t N;
                if (!ReadNumber(N))
                    return false;
                V.Items.push_back(N);
            } while (Eat(','));
            return Eat(']');
        }
        // Anything else must be a number, so null or a fractional value makes the whole read fail.
        V.Kind = TJsonValue::Number;
        return ReadNumber(V.Num);
    }

    // S is the text being read, and P is the next unread position; every helper advances P and
    // never moves it back.
    const std::string &S;
    size_t P = 0;
};

// Runs info --json on File. A nonzero status, any text on standard error or an unreadable object
// is recorded as a failure, yet the object read so far is still returned, so Num and Str must
// handle keys that are absent.
TJsonObject InfoJson(const std::string &File)
{
    const TRun R = RunCli({"info", File, "--json"});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    TJsonObject Obj;
    EXPECT_TRUE(TJsonReader(R.Out).ReadObject(Obj)) << R.Out;
    return Obj;
}

// An absent key records a failure and returns -999, so the test can go on; a value of another kind
// records a failure but still returns Num, which is 0 for a value that is not a number.
int64_t Num(const TJsonObject &O, const std::string &Key)
{
    auto It = O.Values.find(Key);
    EXPECT_NE(It, O.Values.end()) << Key;
    if (It == O.Values.end())
        return -999;
    EXPECT_EQ(It->second.Kind, TJsonValue::Number) << Key;
    return It->second.Num;
}

// Same pattern as Num: "<missing>" for an absent key, and a failure recorded when the value is not
// a string.
std::string Str(const TJsonObject &O, const std::string &Key)
{
    auto It = O.Values.find(Key);
    EXPECT_NE(It, O.Values.end()) << Key;
    if (It == O.Values.end())
        return "<missing>";
    EXPECT_EQ(It->second.Kind, TJsonValue::String) << Key;
    return It->second.Str;
}

// Two uppercase hexadecimal digits per byte, with no separators; {0x1F, 0xA0} gives "1FA0", the
// form the UserData field is compared in.
std::string HexOf(const std::vector<uint8_t> &Bytes)
{
    static const char D[] = "0123456789ABCDEF";
    std::string S;
    for (uint8_t B : Bytes) {
        S += D[B >> 4];
        S += D[B & 15];
    }
    return S;
}

// A copy of a fixture in a fresh folder, so that destinations go there.
struct TWorkCopy {
    // Name defaults to movie.m2v, so a write with no destination names its result movie.0.m2v
    // inside Dir, and nothing lands beside the fixture.
    explicit TWorkCopy(const std::string &Fixture, const std::string &Name = "movie.m2v")
        : Source(Dir.File(Name))
    {
        WriteFileBytes(Source, ReadFileBytes(DataFile(Fixture)));
    }
    // Dir is declared before Source, so it is constructed first; Source's initializer calls
    // Dir.File and relies on that order.
    TTempDir Dir;
    std::string Source;
};

// ---------------------------------------------------------------- info

TEST(CliInfo, JsonHasEveryFieldOfTheRecordInOrder)
{
    // Equality of Keys checks both the order and the absence of extra keys; for an elementary
    // stream, for example, no ContainerStreams key may appear.
    const TJsonObject O = InfoJson(DataFile("pal_timecode.m2v"));
    const std::vector<std::string> Expected = {
        "SeqDispExtBytes", "Multiplexed", "PackSize", "Container", "HorizontalSize", "VerticalSize", "SeqExtFound",
        "SeqDispExtFound", "ColourDescription", "PicCodingExtFound", "UserDataFound", "UserData",
        "DisplayHorizontalSize", "DisplayVerticalSize", "FrameRateCode", "AspectRatio", "BitRate",
        "BitRateBitsPerSecond", "VbvBufferSize", "ConstrainedParameters", "LoadIntraMatrix", "LoadNonIntraMatrix", "IntraMatrix",
        "NonIntraMatrix", "IntraMatrixInUse", "IntraMatrixLoaded", "NonIntraMatrixInUse", "NonIntraMatrixLoaded",
        "ProfileAndLevel", "ProgressiveSequence", "ChromaFormat", "HorizontalSizeExt",
        "VerticalSizeExt", "BitRateExt", "VbvBufferSizeExt", "LowDelay", "FrameRateExtN", "FrameRateExtD",
        "IntraDcPrecision", "PicStructure", "TopFieldFirst", "FramePredFrameDct", "ConcealmentMotionVectors",
        "QScaleType", "IntraVlcFormat", "AlternateScan", "RepeatFirstField", "Chroma420Type",
        "ProgressiveFrame", "CompositeDisplay", "CodedPictureTypes", "TopFieldTypes", "BottomFieldTypes",
        "TopFieldTff", "BottomFieldTff", "DropFrame", "TimeCodeHours", "TimeCodeMinutes", "TimeCodeSeconds",
        "TimeCodePictures", "ClosedGop", "BrokenLink", "PulldownCadence", "DisplayRate"};
    // Keys holds every key in the order printed, so any field that is added, removed or moved
    // makes this comparison fail.
    EXPECT_EQ(O.Keys, Expected);
    EXPECT_EQ(Num(O, "HorizontalSize"), 352);
    EXPECT_EQ(Num(O, "AspectRatio"), 3);
    EXPECT_EQ(Num(O, "BitRate"), 3750);
    EXPECT_EQ(Num(O, "TimeCodeHours"), 10);
    EXPECT_EQ(Num(O, "PicStructure"), 3);
    EXPECT_EQ(Str(O, "UserData"), "");
    EXPECT_EQ(Str(O, "CodedPictureTypes").substr(0, 4), "IPBB");
    // Values.at throws when the key is absent, which gtest reports as a failure of this test.
    EXPECT_FALSE(O.Values.at("Multiplexed").B);
    EXPECT_EQ(O.Values.at("Multiplexed").Kind, TJsonValue::Bool);
    EXPECT_EQ(Str(O, "Container"), "elementary stream");
}

// The container of a multiplexed source, in the listing and in JSON.
TEST(CliInfo, ContainerOfMultiplexedSources)
{
    // Each multiplexed fixture with its expected container name and the pack size that info
    // reports; the name is checked in JSON, in the nested object and in the text listing.
    const struct {
        const char *File;
        const char *Container;
        int64_t PackSize;
    } Cases[] = {
        {"program_stream.mpg", "program stream", 2048},
        {"transport_stream.ts", "transport stream", 188},
        {"transport_stream.m2ts", "transport stream (192-byte packets)", 192},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.File);
        const TJsonObject O = InfoJson(DataFile(C.File));
        // count is checked before at, so a missing key gives a plain failure rather than an
        // exception.
        EXPECT_TRUE(O.Values.count("Multiplexed") && O.Values.at("Multiplexed").B);
        EXPECT_EQ(Str(O, "Container"), C.Container);
        EXPECT_EQ(Num(O, "PackSize"), C.PackSize);
        ASSERT_TRUE(O.Values.count("ContainerStreams"));
        EXPECT_EQ(O.Values.at("ContainerStreams").Kind, TJsonValue::Object);
        // rfind with position 0 succeeds only at the start, so this checks that the nested
        // object's raw text begins with its Kind member naming the same container.
        EXPECT_EQ(O.Values.at("ContainerStreams").Str.rfind("{\"Kind\": \"" + std::string(C.Container) + "\"", 0), 0u);
        // The whole output is JSON to a strict reader too.
        const TProcessRun Py = RunProcess({"sh", "-c",
                                           std::string(QUODLIFY_CLI) + " info --json '" + DataFile(C.File) +
                                               "' | python3 -c 'import json,sys; o=json.load(sys.stdin); "
                                               "print(o[\"ContainerStreams\"][\"PacketSize\"])'"});
        // The pipeline lets python3's json module parse the whole output; printing
        // ContainerStreams.PacketSize shows that a strict parser accepts the nested object too and
        // finds the same packet size there.
        EXPECT_EQ(Py.Out, std::to_string(C.PackSize) + "\n") << Py.Err;
        const TRun R = RunCli({"info", DataFile(C.File)});
        // The listing must show these lines in this order and next to one another; only the text
        // up to "Video stream 1: " is fixed.
        EXPECT_NE(R.Out.find("Multiplexed: yes\nPack size: " + std::to_string(C.PackSize) +
                             "\nContainer: " + C.Container + "\nVideo streams: 1\nVideo stream 1: "),
                  std::string::npos)
            << R.Out;
    }
}

// The values the analysis reports against ffmpeg's reading of the same file.
TEST(CliInfo, JsonValuesAgreeWithTheTrace)
{
    // Each fixture covers a different feature (loaded matrices, a display extension, user data,
    // drop-frame time code, bottom field first, 4:2:2), so each JSON field is compared with
    // ffmpeg's trace where that feature occurs.
    for (const char *Fixture : {"matrices.m2v", "sde_colour.m2v", "svcd_userdata.m2v", "ntsc_dropframe.m2v",
                                "ilace_bff.m2v", "chroma422.m2v"}) {
        SCOPED_TRACE(Fixture);
        const TJsonObject O = InfoJson(DataFile(Fixture));
        const TTrace T = TraceHeaders(DataFile(Fixture), false);
        // If the trace reports errors, comparing values would mean nothing, so this fixture's
        // checks stop here.
        ASSERT_TRUE(T.Ok()) << T.Errors;
        EXPECT_EQ(Num(O, "HorizontalSize"), First(T, "horizontal_size_value"));
        EXPECT_EQ(Num(O, "VerticalSize"), First(T, "vertical_size_value"));
        EXPECT_EQ(Num(O, "AspectRatio"), First(T, "aspect_ratio_information"));
        EXPECT_EQ(Num(O, "FrameRateCode"), First(T, "frame_rate_code"));
        EXPECT_EQ(Num(O, "BitRate"), First(T, "bit_rate_value"));
        EXPECT_EQ(Num(O, "VbvBufferSize"), First(T, "vbv_buffer_size_value"));
        EXPECT_EQ(Num(O, "ProfileAndLevel"), First(T, "profile_and_level_indication"));
        EXPECT_EQ(Num(O, "ChromaFormat"), First(T, "chroma_format"));
        EXPECT_EQ(Num(O, "ProgressiveSequence"), First(T, "progressive_sequence"));
        EXPECT_EQ(Num(O, "TopFieldFirst"), First(T, "top_field_first"));
        EXPECT_EQ(Num(O, "ProgressiveFrame"), First(T, "progressive_frame"));
        EXPECT_EQ(Num(O, "IntraDcPrecision"), First(T, "intra_dc_precision"));
        EXPECT_EQ(Num(O, "DropFrame"), First(T, "drop_frame_flag"));
        EXPECT_EQ(Num(O, "TimeCodeHours"), First(T, "time_code_hours"));
        EXPECT_EQ(Num(O, "TimeCodePictures"), First(T, "time_code_pictures"));
        EXPECT_EQ(Num(O, "LoadIntraMatrix"), First(T, "load_intra_quantiser_matrix"));
        // A matrix is compared only when the trace yields one; the count of 64 entries below is
        // checked either way.
        const std::vector<int> Intra = SequenceMatrix(T, "intra_quantiser_matrix");
        if (!Intra.empty()) {
            EXPECT_EQ(O.Values.at("IntraMatrix").Items, std::vector<int64_t>(Intra.begin(), Intra.end()));
        }
        const std::vector<int> NonIntra = SequenceMatrix(T, "non_intra_quantiser_matrix");
        if (!NonIntra.empty()) {
            EXPECT_EQ(O.Values.at("NonIntraMatrix").Items,
                      std::vector<int64_t>(NonIntra.begin(), NonIntra.end()));
        }
        EXPECT_EQ(O.Values.at("IntraMatrix").Items.size(), 64u);
        // The display size and colour fields are compared only when ffmpeg saw a sequence display
        // extension, and SeqDispExtFound must agree with that.
        const bool Sde = CountHeaders(T, "Sequence Display Extension") > 0;
        EXPECT_EQ(O.Values.at("SeqDispExtFound").B, Sde);
        if (Sde) {
            EXPECT_EQ(Num(O, "ColourDescription"), First(T, "colour_description"));
            EXPECT_EQ(Num(O, "DisplayHorizontalSize"), First(T, "display_horizontal_size"));
            EXPECT_EQ(Num(O, "DisplayVerticalSize"), First(T, "display_vertical_size"));
        }
        // UserData holds only the first block of user data, in HexOf's uppercase form.
        const auto UserData = AllUserData(T);
        EXPECT_EQ(O.Values.at("UserDataFound").B, !UserData.empty());
        if (!UserData.empty()) {
            EXPECT_EQ(Str(O, "UserData"), HexOf(UserData[0]));
        }
    }
}

// The values are in stream (zig-zag) order: zig-zag visits rows and columns (0,0), (0,1), (1,0),
// (2,0), (1,1), (0,2), which in the default intra matrix gives 8, 16, 16, 19, 16, 19, while the
// listing in ListingUsesTheWindowsWords prints the row order 08 16 19 22.
TEST(CliInfo, MatrixFixtureInStreamOrder)
{
    const TJsonObject O = InfoJson(DataFile("matrices.m2v"));
    const auto &M = O.Values.at("IntraMatrix").Items;
    ASSERT_EQ(M.size(), 64u);
    EXPECT_EQ((std::vector<int64_t>(M.begin(), M.begin() + 6)), (std::vector<int64_t>{8, 16, 16, 19, 16, 19}));
    EXPECT_EQ(M[63], 83);
}

TEST(CliInfo, ListingUsesTheWindowsWords)
{
    // The words and number formats of the text listing: framerate with three decimals, bitrate in
    // bits per second (bit_rate_value 3750 × 400 = 1500000), and two blanks after "Fields coded:".
    const TRun R = RunCli({"info", DataFile("pal_timecode.m2v")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    for (const char *Line :
         {"Resolution: 352 X 288\n", "Aspect: 16:9\n", "Framerate: 25.000\n", "Bitrate [bps]: 1500000\n",
          "VBV buffer size: 56\n", "Intra matrix: standard\n  08 16 19 22 26 27 29 34\n",
          "Picture structure: frame-picture\n", "Intra DC precision: 8 bit\n",
          "First GOP-timestamp: 10h 0m 0s 0f\n", "Fields coded:  IPBBPBBPBB\n", "Multiplexed: no\n"})
        EXPECT_NE(R.Out.find(Line), std::string::npos) << Line << "\n" << R.Out;

    const TRun Ntsc = RunCli({"info", DataFile("ntsc_dropframe.m2v")});
    EXPECT_NE(Ntsc.Out.find("Framerate: 29.970\n"), std::string::npos);
    const TRun Svcd = RunCli({"info", DataFile("svcd_userdata.m2v")});
    // Only the beginning of the hex string is checked, so the test does not depend on how long the
    // fixture's user data are.
    EXPECT_NE(Svcd.Out.find("Hex string: 100E00808100808"), std::string::npos);
}

// A file that can't be opened gives status 1, nothing on standard output, the engine's message
// first and the system error number after it; 2 is ENOENT, "no such file or directory".
TEST(CliInfo, EngineErrorsExitOne)
{
    TTempDir Dir;
    const TRun Missing = RunCli({"info", Dir.File("nothing.m2v")});
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_EQ(Missing.Out, "");
    EXPECT_EQ(Missing.Err.rfind("Can't open the input-file!\n\"", 0), 0u) << Missing.Err;
    EXPECT_NE(Missing.Err.find("(code: 2)"), std::string::npos) << Missing.Err;

    // A sequence header found only late in the file counts as an engine error as well, so its
    // status is 1, not 2.
    const TRun Late = RunCli({"info", DataFile("late_seqhdr.m2v")});
    EXPECT_EQ(Late.Status, 1);
    // No system call failed: the engine's message alone.
    EXPECT_EQ(Late.Err, "Can't find a sequence-header!\nThis cannot be a correct source-file!\n");
}

// ---------------------------------------------------------------- write

TEST(CliWrite, WithoutOptionsTheCopyIsExact)
{
    // The fixtures include junk bytes and a surplus sequence extension; without options, each of
    // them must still be copied byte for byte.
    for (const char *Fixture : {"prog_gopseq.m2v", "svcd_userdata.m2v", "matrices.m2v", "sde_colour.m2v",
                                "ilace_bff.m2v", "junk.m2v", "seqext_surplus.m2v"}) {
        SCOPED_TRACE(Fixture);
        TWorkCopy W(Fixture);
        const TRun R = RunCli({"write", W.Source});
        ASSERT_EQ(R.Status, 0) << R.Err;
        // Not a terminal: no progress on standard error.
        EXPECT_EQ(R.Err, "");
        // With no destination given, the first part is named with ".0" before the extension.
        EXPECT_EQ(ReadFileBytes(W.Dir.File("movie.0.m2v")), ReadFileBytes(W.Source));
    }
}

// The bare names are resolved against the working directory W.Dir, so both parts must appear
// there. With a cut at sequence 3, parts.m2v holds sequences 1 and 2, and parts.1.m2v starts at
// the sequence header of the third.
TEST(CliWrite, BareNamesStayInTheWorkingDirectory)
{
    TWorkCopy W("multi_seq.m2v");
    const TRun R = RunCli({"write", "movie.m2v", "parts.m2v", "--cut-at", "3"}, W.Dir.Path());
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "fields total: 60\nsequences total: 3\n");
    ASSERT_TRUE(Exists(W.Dir.File("parts.m2v")));
    ASSERT_TRUE(Exists(W.Dir.File("parts.1.m2v")));
    std::vector<uint8_t> Joined = ReadFileBytes(W.Dir.File("parts.m2v"));
    const std::vector<uint8_t> Second = ReadFileBytes(W.Dir.File("parts.1.m2v"));
    ASSERT_GE(Second.size(), 4u);
    // 00 00 01 B3 is the sequence header start code, so the second part starts exactly at a
    // sequence header.
    EXPECT_EQ(std::vector<uint8_t>(Second.begin(), Second.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0xB3}));
    Joined.insert(Joined.end(), Second.begin(), Second.end());
    // The two parts laid end to end must equal the source, so the cut neither drops nor adds a
    // byte.
    EXPECT_EQ(Joined, ReadFileBytes(W.Source));
    const TTrace T = TraceHeaders(W.Dir.File("parts.1.m2v"), false);
    EXPECT_EQ(CountHeaders(T, "Sequence Header"), 1);
}

// "sequences total" reports 0 for this single-sequence fixture, while multi_seq.m2v reports 3, so
// the count is not simply the number of sequence headers.
TEST(CliWrite, SummaryLines)
{
    TWorkCopy W("pal_timecode.m2v");
    const TRun R = RunCli({"write", W.Source});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "fields total: 48\nsequences total: 0\n");
    // The first run already created movie.0.m2v; -y answers the overwrite question, and -q leaves
    // both streams empty.
    const TRun Quiet = RunCli({"write", W.Source, "-q", "-y"});
    EXPECT_EQ(Quiet.Status, 0);
    EXPECT_EQ(Quiet.Out, "");
    EXPECT_EQ(Quiet.Err, "");
}

// Every option is checked in all four sequence headers. 16:9 is aspect code 3, 29.97 is
// frame_rate_code 4, and 104857599 bits/s is bit_rate_value 262143 (104857599 / 400 = 262143.99,
// rounded down into 18 bits).
TEST(CliWrite, SequenceHeaderOptions)
{
    TWorkCopy W("prog_gopseq.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    const TRun R = RunCli({"write", W.Source, Dst, "--size", "704x576", "--aspect", "16:9", "--frame-rate",
                           "29.97", "--bitrate", "104857599"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TTrace A = TraceHeaders(W.Source, false);
    const TTrace B = TraceHeaders(Dst, false);
    ASSERT_TRUE(B.Ok()) << B.Errors;
    EXPECT_EQ(AllValues(B, "horizontal_size_value"), (std::vector<int64_t>(4, 704)));
    EXPECT_EQ(AllValues(B, "vertical_size_value"), (std::vector<int64_t>(4, 576)));
    EXPECT_EQ(AllValues(B, "aspect_ratio_information"), (std::vector<int64_t>(4, 3)));
    EXPECT_EQ(AllValues(B, "frame_rate_code"), (std::vector<int64_t>(4, 4)));
    EXPECT_EQ(AllValues(B, "bit_rate_value"), (std::vector<int64_t>(4, 262143)));
    // DiffTraces lists every header field that differs between the two files; any field outside
    // the five given options fails, so the write must change nothing else.
    for (const TTraceDiff &D : DiffTraces(A, B)) {
        const bool Expected = D.Field == "horizontal_size_value" || D.Field == "vertical_size_value" ||
                              D.Field == "aspect_ratio_information" ||
                              D.Field == "frame_rate_code" || D.Field == "bit_rate_value";
        EXPECT_TRUE(Expected) << D.Describe();
    }
}

// A bit rate beyond 18 bits (bit_rate_extension 2): info shows the real
// rate; a new rate is written as asked, with bit_rate_extension 0 in every
// sequence extension.
TEST(CliWrite, BitRateBeyondEighteenBits)
{
    // Worked number: bit_rate_extension 2 adds 2 × 262144 = 524288 to bit_rate_value 225712, which
    // gives 750000 units of 400 bits/s, or 300000000 bits/s.
    TWorkCopy W("chroma422_300m.m2v");
    const TJsonObject O = InfoJson(W.Source);
    EXPECT_EQ(Num(O, "BitRate"), 225712);
    EXPECT_EQ(Num(O, "BitRateExt"), 2);
    EXPECT_EQ(Num(O, "BitRateBitsPerSecond"), 300000000);
    const TRun Info = RunCli({"info", W.Source});
    EXPECT_NE(Info.Out.find("Bitrate [bps]: 300000000\n"), std::string::npos) << Info.Out;

    const std::string Dst = W.Dir.File("out.m2v");
    const TRun R = RunCli({"write", W.Source, Dst, "--bitrate", "50000000"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TTrace A = TraceHeaders(W.Source, false);
    const TTrace B = TraceHeaders(Dst, false);
    ASSERT_TRUE(B.Ok()) << B.Errors;
    // 50000000 / 400 = 125000 fits in 18 bits, so the extension is written as 0.
    EXPECT_EQ(AllValues(B, "bit_rate_value"), (std::vector<int64_t>{125000}));
    EXPECT_EQ(AllValues(B, "bit_rate_extension"), (std::vector<int64_t>{0}));
    for (const TTraceDiff &D : DiffTraces(A, B))
        EXPECT_TRUE(D.Field == "bit_rate_value" || D.Field == "bit_rate_extension") << D.Describe();
    EXPECT_EQ(Num(InfoJson(Dst), "BitRateBitsPerSecond"), 50000000);

    // Without a new rate the extension stays.
    const TRun Same = RunCli({"write", W.Source, Dst, "-y", "--aspect", "16:9"});
    // The new output keeps bit_rate_extension 2 because no --bitrate was given; the earlier output
    // at Dst is overwritten with -y.
    ASSERT_EQ(Same.Status, 0) << Same.Err;
    EXPECT_EQ(AllValues(TraceHeaders(Dst, false), "bit_rate_extension"), (std::vector<int64_t>{2}));
}

TEST(CliWrite, TimeCodesAndBrokenLinks)
{
    // broken_link.m2v has four groups of pictures, so the time codes and broken_link flags are
    // checked four times.
    TWorkCopy W("broken_link.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    const TRun R = RunCli({"write", W.Source, Dst, "--timecode", "10:00:00:00", "--reset-timestamps",
                           "--zero-broken-link", "--log"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // --log: one line per group of pictures on standard error.
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 4) << R.Err;
    const TTrace B = TraceHeaders(Dst, false);
    ASSERT_TRUE(B.Ok()) << B.Errors;
    EXPECT_EQ(AllValues(B, "time_code_hours"), (std::vector<int64_t>(4, 10)));
    EXPECT_EQ(AllValues(B, "broken_link"), (std::vector<int64_t>(4, 0)));
    // --reset-timestamps together with --timecode makes the first group start at picture 0 of
    // 10:00:00.
    EXPECT_EQ(First(B, "time_code_pictures"), 0);
}

TEST(CliWrite, SequenceDisplayExtensionAdded)
{
    // Only the display width and the colour flag are given; the display height of 288 and the
    // values checked below come from the tool, with 5 being the BT.470 B/G colour primaries code
    // that goes with 25 frames per second.
    TWorkCopy W("sde_none.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    const TRun R = RunCli(
        {"write", W.Source, Dst, "--seq-disp-ext", "add", "--display-width", "540", "--colour", "1", "--log"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TTrace B = TraceHeaders(Dst, false);
    ASSERT_TRUE(B.Ok()) << B.Errors;
    ASSERT_GE(CountHeaders(B, "Sequence Display Extension"), 1);
    EXPECT_EQ(First(B, "display_horizontal_size"), 540);
    EXPECT_EQ(First(B, "display_vertical_size"), 288);
    EXPECT_EQ(First(B, "colour_description"), 1);
    EXPECT_EQ(First(B, "colour_primaries"), 5);
    EXPECT_EQ(First(B, "video_format"), 1); // 25 frames/s: PAL
}

TEST(CliWrite, UserDataAddedAndRemoved)
{
    // --user-data-repeat gop puts the text into each of the four groups of pictures.
    TWorkCopy W("prog_gopseq.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    TRun R = RunCli({"write", W.Source, Dst, "--user-data", "add", "--user-data-text", "Hi!",
                     "--user-data-repeat", "gop"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    TTrace B = TraceHeaders(Dst, false);
    ASSERT_TRUE(B.Ok()) << B.Errors;
    EXPECT_EQ(AllUserData(B), (std::vector<std::vector<uint8_t>>(4, {'H', 'i', '!'})));

    TWorkCopy S("svcd_userdata.m2v");
    // The second work copy has user data of its own; remove must leave none for the trace to find.
    R = RunCli({"write", S.Source, Dst, "-y", "--user-data", "remove"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(AllUserData(TraceHeaders(Dst, false)).empty());

    // Pairs separated by a blank, a comma and a full stop give the same bytes as "41424344".
    R = RunCli({"write", S.Source, Dst, "-y", "--user-data", "change", "--user-data-hex", "41 42,43.44"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const auto Changed = AllUserData(TraceHeaders(Dst, false));
    ASSERT_FALSE(Changed.empty());
    EXPECT_EQ(Changed[0], (std::vector<uint8_t>{'A', 'B', 'C', 'D'}));
}

TEST(CliWrite, ManualAndStandardMatrices)
{
    TWorkCopy W("prog_gopseq.m2v");
    // The matrix file uses "\r\n" line ends and a trailing comma on each line; both are accepted.
    const std::string MatrixFile = W.Dir.File("flat.mat");
    {
        std::ofstream F(MatrixFile, std::ios::binary);
        for (int Row = 0; Row < 8; ++Row)
            F << "20 20 20 20 20 20 20 20,\r\n";
    }
    const std::string Dst = W.Dir.File("out.m2v");
    TRun R = RunCli({"write", W.Source, Dst, "--intra-matrix", MatrixFile});
    ASSERT_EQ(R.Status, 0) << R.Err;
    TTrace B = TraceHeaders(Dst, false);
    // Only the intra matrix was given, so the non-intra matrix stays unloaded, as it was in the
    // source.
    EXPECT_EQ(SequenceMatrix(B, "intra_quantiser_matrix"), std::vector<int>(64, 20));
    EXPECT_TRUE(SequenceMatrix(B, "non_intra_quantiser_matrix").empty());

    TWorkCopy M("matrices.m2v");
    // "standard" clears the intra matrix load, while the source's loaded non-intra matrix is
    // carried over unchanged.
    R = RunCli({"write", M.Source, Dst, "-y", "--intra-matrix", "standard"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    B = TraceHeaders(Dst, false);
    EXPECT_TRUE(SequenceMatrix(B, "intra_quantiser_matrix").empty());
    EXPECT_EQ(SequenceMatrix(B, "non_intra_quantiser_matrix"),
              SequenceMatrix(TraceHeaders(M.Source, false), "non_intra_quantiser_matrix"));
}

// The pictures a decoder makes of a file: one line per frame (ffmpeg's
// framemd5 without its header lines).
std::string DecodedFrames(const std::string &File)
{
    // framemd5 prints one checksum line per decoded frame after comment lines starting with '#';
    // these are dropped, so two files compare equal exactly when their pictures decode alike,
    // whatever their names.
    const TRun R = RunProcess({"ffmpeg", "-v", "error", "-i", File, "-f", "framemd5", "-"});
    EXPECT_EQ(R.Status, 0) << R.Err;
    std::string Frames;
    std::istringstream Lines(R.Out);
    for (std::string Line; std::getline(Lines, Line);)
        if (!Line.empty() && Line[0] != '#')
            Frames += Line + "\n";
    return Frames;
}

// A real-world sample, from the folder beside the checkout; empty when absent.
std::string SharedStream(const std::string &Name)
{
    // Samples too large for the test data live in a shared folder three levels above
    // QUODLIFY_TEST_DATA; the empty string lets callers skip them.
    const std::string File = std::string(QUODLIFY_TEST_DATA) + "/../../../shared/streams/" + Name;
    return Exists(File) ? File : std::string();
}

// Only aspect_ratio_information may differ between the traces of A and B.
void ExpectOnlyAspectDiffers(const std::string &A, const std::string &B)
{
    // Both files are traced, and every difference except the aspect ratio is collected, so a
    // failure reports all unexpected fields at once.
    std::vector<TTraceDiff> Others;
    for (const TTraceDiff &D : DiffTraces(TraceHeaders(A, false), TraceHeaders(B, false)))
        if (D.Field != "aspect_ratio_information")
            Others.push_back(D);
    EXPECT_TRUE(Others.empty()) << DescribeDiffs(Others);
}

// Matrices that only a later sequence header loads: a change of another
// sequence header field keeps each header's own load flags and matrices
// (also with "source" given for both matrices), so every picture decodes as
// before; a matrix the user changes goes into every sequence header.
TEST(CliWrite, LaterSequenceHeadersKeepTheirOwnMatrices)
{
    // The two preconditions set the scene: the first sequence header loads no intra matrix and the
    // second loads one, so a write that copied the first header's matrix state everywhere would
    // change how the later pictures decode.
    TWorkCopy W("late_matrices.m2v");
    const TTrace Src = TraceHeaders(W.Source, false);
    ASSERT_TRUE(SequenceMatrix(Src, "intra_quantiser_matrix", 0).empty());
    ASSERT_EQ(SequenceMatrix(Src, "intra_quantiser_matrix", 1).size(), 64u);
    const std::string Frames = DecodedFrames(W.Source);
    const std::string Dst = W.Dir.File("out.m2v");
    const std::vector<std::vector<std::string>> MatrixArgs = {
        {}, {"--intra-matrix", "source", "--non-intra-matrix", "source"}};
    for (const auto &Args : MatrixArgs) {
        std::vector<std::string> Command = {"write", W.Source, Dst, "-y", "--aspect", "16:9"};
        Command.insert(Command.end(), Args.begin(), Args.end());
        SCOPED_TRACE(Args.empty() ? "aspect only" : "matrices from the source");
        const TRun R = RunCli(Command);
        ASSERT_EQ(R.Status, 0) << R.Err;
        ExpectOnlyAspectDiffers(W.Source, Dst);
        EXPECT_EQ(DecodedFrames(Dst), Frames);
    }

    const std::string MatrixFile = W.Dir.File("flat.mat");
    {
        std::ofstream F(MatrixFile, std::ios::binary);
        for (int Row = 0; Row < 8; ++Row)
            F << "20 20 20 20 20 20 20 20\n";
    }
    // A matrix the user gives goes into both sequence headers, whatever each one loaded before;
    // the non-intra loads stay per header as in the source.
    const TRun R = RunCli({"write", W.Source, Dst, "-y", "--intra-matrix", MatrixFile});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TTrace B = TraceHeaders(Dst, false);
    EXPECT_EQ(SequenceMatrix(B, "intra_quantiser_matrix", 0), std::vector<int>(64, 20));
    EXPECT_EQ(SequenceMatrix(B, "intra_quantiser_matrix", 1), std::vector<int>(64, 20));
    EXPECT_TRUE(SequenceMatrix(B, "non_intra_quantiser_matrix", 0).empty());
    EXPECT_EQ(SequenceMatrix(B, "non_intra_quantiser_matrix", 1),
              SequenceMatrix(Src, "non_intra_quantiser_matrix", 1));
}

// A conformance stream whose matrix load flags change between its ten
// sequence headers: an aspect change leaves every matrix and every picture.
TEST(CliWrite, ConformanceStreamKeepsItsChangingMatrices)
{
    // The sample is optional: without the shared folder, the test is skipped instead of failing.
    const std::string Sample = SharedStream("conf_sony-ct1.m2v");
    if (Sample.empty())
        GTEST_SKIP() << "no ../shared/streams/conf_sony-ct1.m2v";
    TTempDir Dir;
    const std::string Dst = Dir.File("out.m2v");
    const TRun R = RunCli({"write", Sample, Dst, "--aspect", "16:9"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    ExpectOnlyAspectDiffers(Sample, Dst);
    EXPECT_EQ(DecodedFrames(Dst), DecodedFrames(Sample));
}

// An option given is a value asked for: it goes into every header of its
// kind, also where the first one holds it already and later ones differ.
TEST(CliWrite, AValueGivenGoesIntoEveryHeaderOfItsKind)
{
    // In each case the first header already holds the value given and later headers differ, as the
    // trailing comments show; writing the value only where it differs from the first header would
    // leave the later ones unchanged.
    const struct {
        const char *Fixture;
        std::vector<std::string> Args;
        const char *Field;
        int64_t Value;
    } Cases[] = {
        {"multi_seq.m2v", {"--aspect", "4:3"}, "aspect_ratio_information", 2},     // 4:3, 16:9, 4:3
        {"multi_seq.m2v", {"--bitrate", "1500000"}, "bit_rate_value", 3750},       // 3750, 2500, 3750
        {"film_pulldown.m2v", {"--top-field-first", "1"}, "top_field_first", 1},  // 1 1 0 0 0 1 ...
        {"late_matrices.m2v", {"--intra-matrix", "standard"}, "load_intra_quantiser_matrix", 0},    // 0, 1
        {"late_matrices.m2v", {"--non-intra-matrix", "standard"}, "load_non_intra_quantiser_matrix", 0},
        {"tz_repeat_sequence_aspect.m2v", {"--aspect", "4:3"}, "aspect_ratio_information", 2}, // 4:3, then 16:9
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Fixture) + " " + C.Args[0]);
        // Small fixtures are looked up in the test data first, and the real-world sample in the
        // shared folder.
        const std::string Source =
            Exists(DataFile(C.Fixture)) ? DataFile(C.Fixture) : SharedStream(C.Fixture);
        if (Source.empty())
            continue; // a real-world sample that is not there
        const std::vector<int64_t> Before = AllValues(TraceHeaders(Source, false), C.Field);
        ASSERT_GT(Before.size(), 1u);
        // A precondition on the fixture, so a pass here really tests the headers after the first.
        EXPECT_EQ(Before[0], C.Value) << "the first header holds the value given";
        TTempDir Dir;
        const std::string Dst = Dir.File("out.m2v");
        std::vector<std::string> Args = {"write", Source, Dst, "-q"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const TRun R = RunCli(Args);
        ASSERT_EQ(R.Status, 0) << R.Err;
        // Every header of the kind must hold the value afterwards, and the number of headers must
        // stay the same.
        EXPECT_EQ(AllValues(TraceHeaders(Dst, false), C.Field), std::vector<int64_t>(Before.size(), C.Value));
    }
}

// chroma_420_type equals progressive_frame in 4:2:0, so it is written with
// it; in 4:2:2 it stays 0. A pulldown does not take --progressive-frame 0
// (RefusedValues).
TEST(CliWrite, Chroma420TypeGoesWithProgressiveFrame)
{
    // chroma_420_type must follow progressive_frame only in 4:2:0. film_2398 starts progressive
    // and is set to 0, ilace_tff starts interlaced and is set to 1, and in chroma422
    // chroma_420_type stays 0.
    const struct {
        const char *Fixture;
        const char *ProgressiveFrame;
        int64_t Chroma420Type;
    } Cases[] = {
        {"film_2398.m2v", "0", 0}, // progressive frames, chroma_420_type 1
        {"ilace_tff.m2v", "1", 1}, // interlaced frames, chroma_420_type 0
        {"chroma422.m2v", "0", 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Fixture);
        TTempDir Dir;
        const std::string Dst = Dir.File("out.m2v");
        const TRun R = RunCli({"write", DataFile(C.Fixture), Dst, "-q", "--progressive-frame", C.ProgressiveFrame});
        ASSERT_EQ(R.Status, 0) << R.Err;
        const TTrace T = TraceHeaders(Dst, false);
        const std::vector<int64_t> Pf = AllValues(T, "progressive_frame"), Ct = AllValues(T, "chroma_420_type");
        ASSERT_FALSE(Pf.empty());
        // Every picture coding extension must hold the requested progressive_frame, and
        // chroma_420_type must hold its expected value in as many places.
        EXPECT_EQ(Pf, std::vector<int64_t>(Pf.size(), std::stoi(C.ProgressiveFrame)));
        EXPECT_EQ(Ct, std::vector<int64_t>(Pf.size(), C.Chroma420Type));
    }
}

TEST(CliWrite, ExtensionAndStreamExtras)
{
    // The sequence end code is removed and the sequence is made interlaced with top field first;
    // all picture coding extensions must take the new flags.
    TWorkCopy W("prog_oneseq.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    const TRun R = RunCli({"write", W.Source, Dst, "--remove-seq-end", "--progressive-sequence", "0",
                           "--top-field-first", "1", "--progressive-frame", "0"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TTrace B = TraceHeaders(Dst, false);
    EXPECT_EQ(CountHeaders(B, "Sequence End"), 0);
    EXPECT_EQ(First(B, "progressive_sequence"), 0);
    const auto Tff = AllValues(B, "top_field_first");
    EXPECT_EQ(Tff, std::vector<int64_t>(Tff.size(), 1));
    const auto Pf = AllValues(B, "progressive_frame");
    EXPECT_EQ(Pf, std::vector<int64_t>(Pf.size(), 0));
}

// Every refused value: exit status 2, one line naming the option and the
// value with the window's reason (its range, without the sentence about
// setting the field back), nothing written.
TEST(CliWrite, RefusedValues)
{
    // Each refused value must yield status 2, nothing on standard output, exactly the given line
    // on standard error (the reason from the window), and no destination file.
    const std::string HexReason =
        "give pairs of hexadecimal digits (00 to FF), blanks, commas or full stops between pairs";
    // Values that are empty or contain a blank are echoed in double quotes, as in "--bitrate \"1
    // 000\""; an empty Line accepts any usage error text.
    const struct {
        std::vector<std::string> Args;
        std::string Line; // empty: a usage error, any text
    } Cases[] = {
        {{"--size", "5000x20"}, "--size 5000x20: please enter valid resolution-values from 0..4095"},
        {{"--size", "4096x576"}, "--size 4096x576: please enter valid resolution-values from 0..4095"},
        {{"--size", "720"}, "--size 720: please enter valid resolution-values from 0..4095"},
        {{"--size", "720x-1"}, "--size 720x-1: please enter valid resolution-values from 0..4095"},
        {{"--size", "720x576x"}, "--size 720x576x: please enter valid resolution-values from 0..4095"},
        {{"--size", "+720x576"}, "--size +720x576: please enter valid resolution-values from 0..4095"},
        {{"--size", "$2D0x576"}, "--size $2D0x576: please enter valid resolution-values from 0..4095"},
        {{"--size", ""}, "--size \"\": please enter valid resolution-values from 0..4095"},
        {{"--aspect", "---", "--size", "x"}, "--aspect ---: you don't want to set an invalid aspect-ratio"},
        {{"--frame-rate", "---"}, "--frame-rate ---: you don't want to set an invalid frame-rate"},
        {{"--bitrate", "104857600"}, "--bitrate 104857600: please enter a valid bitrate-value from 0..104857599"},
        {{"--bitrate=-400"}, "--bitrate -400: please enter a valid bitrate-value from 0..104857599"},
        {{"--bitrate=-399"}, "--bitrate -399: please enter a valid bitrate-value from 0..104857599"},
        {{"--bitrate=-1"}, "--bitrate -1: please enter a valid bitrate-value from 0..104857599"},
        {{"--bitrate", ""}, "--bitrate \"\": please enter a valid bitrate-value from 0..104857599"},
        {{"--bitrate", "1 000"}, "--bitrate \"1 000\": please enter a valid bitrate-value from 0..104857599"},
        {{"--bitrate", "9.8M"}, "--bitrate 9.8M: please enter a valid bitrate-value from 0..104857599"},
        {{"--display-width", "16384"},
         "--display-width 16384: please enter valid pan-scan resolution-value from 0..16383"},
        {{"--display-width", ""}, "--display-width \"\": please enter valid pan-scan resolution-value from 0..16383"},
        {{"--timecode", "32:00:00:00"}, "--timecode 32:00:00:00: please enter a valid GOP-hours value from 0..31"},
        {{"--timecode", "0:60:0:0"}, "--timecode 0:60:0:0: please enter a valid GOP-minutes value from 0..59"},
        {{"--timecode", "0:0:60:0"}, "--timecode 0:0:60:0: please enter a valid GOP-seconds value from 0..59"},
        {{"--timecode", "0:0:0:64"}, "--timecode 0:0:0:64: please enter a valid GOP-frames value from 0..63"},
        {{"--timecode", "1:2:3"}, "--timecode 1:2:3: please enter a valid GOP-frames value from 0..63"},
        {{"--timecode", "1:-2:3:4"}, "--timecode 1:-2:3:4: please enter a valid GOP-minutes value from 0..59"},
        {{"--cut-at", "1"},
         "--cut-at 1: please enter a valid sequence cutting-value for splitting; sequence-numbers start with 1; "
         "first valid cutting-position is at sequence 2"},
        {{"--cut-at", "two"},
         "--cut-at two: please enter a valid sequence cutting-value for splitting; sequence-numbers start with 1; "
         "first valid cutting-position is at sequence 2"},
        {{"--user-data-hex", "414G"}, "--user-data-hex 414G: " + HexReason},
        {{"--user-data-hex", "4 1"}, "--user-data-hex \"4 1\": " + HexReason},
        {{"--user-data-hex", "abc"}, "--user-data-hex abc: " + HexReason},
        {{"--user-data-hex", "41 x"}, "--user-data-hex \"41 x\": " + HexReason},
        {{"--user-data-hex", "x"}, "--user-data-hex x: " + HexReason},
        {{"--user-data-hex", "41;42"}, "--user-data-hex 41;42: " + HexReason},
        {{"--user-data-hex", "00 00 01 B3"},
         "--user-data-hex \"00 00 01 B3\": the user data must not contain a start code (00 00 01)"},
        {{"--user-data", "add", "--user-data-hex", "41,00,00,01"},
         "--user-data-hex 41,00,00,01: the user data must not contain a start code (00 00 01)"},
        {{"--user-data", "change", "--user-data-hex", "4100000001"},
         "--user-data-hex 4100000001: the user data must not contain a start code (00 00 01)"},
        {{"--intra-matrix", "/nonexistent/x.mat"}, "--intra-matrix /nonexistent/x.mat: can't load the matrix-file"},
        {{"--non-intra-matrix", "/nonexistent/y.mat"},
         "--non-intra-matrix /nonexistent/y.mat: can't load the matrix-file"},
        {{"--pulldown", "25:29.97", "--progressive-frame", "0"},
         "--pulldown 25:29.97: not together with --progressive-frame 0: repeated fields and progressive sequences "
         "need progressive frames (progressive_frame 1)"},
        {{"--aspect", "5:4"}, ""},
        {{"--frame-rate", "25,0"},
         "--frame-rate 25,0: not a frame rate: give 23.976|24|25|29.97|30|50|59.94|60, N/D or a decimal number"},
        {{"--frame-rate", ""},
         "--frame-rate \"\": not a frame rate: give 23.976|24|25|29.97|30|50|59.94|60, N/D or a decimal number"},
        {{"--pulldown", ""}, "--pulldown \"\": give FROM:TO (each one of 23.976|24|25|29.97|30|50|59.94|60) or remove"},
        {{"--colour-primaries", ""},
         "--colour-primaries \"\": give a number 1..255 or one of bt709|unspecified|bt470m|bt470bg|smpte170m|"
         "smpte240m|film|bt2020"},
        {{"--transfer-characteristics", " "},
         "--transfer-characteristics \" \": give a number 1..255 or one of bt709|unspecified|bt470m|bt470bg|"
         "smpte170m|smpte240m|linear"},
        {{"--matrix-coefficients", "+6"},
         "--matrix-coefficients +6: give a number 1..255 or one of bt709|unspecified|fcc|bt470bg|smpte170m|"
         "smpte240m"},
        {{"--display-size", ""}, "--display-size \"\": give WxH, each 1..16383"},
        {{"--display-size", "720x+576"}, "--display-size 720x+576: give WxH, each 1..16383"},
        {{"--video", "0"}, ""},
        {{"--seq-disp-ext", "maybe"}, ""},
        {{"--colour", "2"}, ""},
        {{"--user-data-hex", "41", "--user-data-text", "A"}, ""},
        {{"--no-such-option"}, ""},
    };
    // One work copy serves all cases because none of them may create Dst; an output left over by
    // one case would be caught by the check on its own run.
    TWorkCopy W("prog_gopseq.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    for (const auto &C : Cases) {
        // Cases with a single argument, such as "--no-such-option", add no second word to the
        // trace.
        SCOPED_TRACE(C.Args[0] + " " + (C.Args.size() > 1 ? C.Args[1] : ""));
        std::vector<std::string> Args = {"write", W.Source, Dst};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const TRun R = RunCli(Args);
        EXPECT_EQ(R.Status, 2);
        EXPECT_EQ(R.Out, "");
        if (C.Line.empty())
            EXPECT_FALSE(R.Err.empty());
        else
            EXPECT_EQ(R.Err, C.Line + "\n");
        // Dst must never exist, so the option checks must happen before the destination is opened.
        EXPECT_FALSE(Exists(Dst));
    }
}

// A matrix file that is not 8 lines of 8 numbers 1..255 is refused with
// status 2, naming its line; nothing is written.
TEST(CliWrite, LooseMatrixFilesRefusedNamingTheLine)
{
    // The rule text is appended to every reason, so both cases end with the same sentence.
    TWorkCopy W("prog_gopseq.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    const std::string Rule = " (a matrix file holds 8 lines of 8 whole numbers from 1 to 255)";
    const struct {
        std::string Content, Line;
    } Cases[] = {
        {"16 16 16 16 16 16 16 300\r\n", "line 1: 300 is not a value from 1 to 255"},
        {"16 16 16 16 16 16 16 16\r16 16 16 16 16 16 16 16\r", "line 3 is missing: the file ends after 2 lines"},
    };
    for (const auto &C : Cases) {
        const std::string File = W.Dir.File("loose.mat");
        WriteFileBytes(File, std::vector<uint8_t>(C.Content.begin(), C.Content.end()));
        // Both matrix options read files with the same loader, so the same file gives the same
        // reason after each option's name.
        for (const char *Option : {"--intra-matrix", "--non-intra-matrix"}) {
            const TRun R = RunCli({"write", W.Source, Dst, Option, File});
            EXPECT_EQ(R.Status, 2);
            EXPECT_EQ(R.Err, std::string(Option) + " " + File + ": can't load the matrix-file: " + C.Line + Rule + "\n");
            EXPECT_FALSE(Exists(Dst));
        }
    }
}

// display_horizontal_size holds 14 bits: a source's width above 4095
// passes, the options take 0..16383, and a refusal caused by a value of the
// source says so instead of naming an option the user did not give.
TEST(CliWrite, DisplaySizesAboveTheWindowsRange)
{
    // The fixture's sequence display extension is rebuilt with width 4200 and searched for; the
    // new bytes have the same length, so they overwrite the old in place and the file keeps its
    // size.
    TWorkCopy W("sde_colour.m2v");
    std::vector<uint8_t> B = ReadFileBytes(W.Source);
    const TBytes Old = SeqDispExt({.VideoFormat = 1, .Primaries = 1, .Transfer = 1, .Matrix = 1, .Width = 352, .Height = 288});
    const TBytes New = SeqDispExt({.VideoFormat = 1, .Primaries = 1, .Transfer = 1, .Matrix = 1, .Width = 4200, .Height = 288});
    const auto At = std::search(B.begin(), B.end(), Old.begin(), Old.end());
    ASSERT_NE(At, B.end());
    std::copy(New.begin(), New.end(), At);
    WriteFileBytes(W.Source, B);
    const std::string Dst = W.Dir.File("out.m2v");

    // A plain copy of a source whose display width exceeds 4095 must succeed and reproduce the
    // patched bytes exactly.
    TRun R = RunCli({"write", W.Source, Dst, "-q", "-y"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(ReadFileBytes(Dst), B);
    const struct {
        std::vector<std::string> Args;
        int64_t Width, Height;
    } Taken[] = {
        {{"--display-size", "4200x288"}, 4200, 288},
        {{"--display-size", "16383x16383"}, 16383, 16383},
        {{"--seq-disp-ext", "change", "--display-width", "16383"}, 16383, 288},
        {{"--seq-disp-ext", "change"}, 4200, 288},
    };
    // The display size options take up to 16383 (the 14-bit maximum), and "change" without a width
    // keeps the source's 4200.
    for (const auto &C : Taken) {
        SCOPED_TRACE(C.Args[0] + " " + C.Args[1]);
        std::vector<std::string> Args = {"write", W.Source, Dst, "-q", "-y"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        R = RunCli(Args);
        ASSERT_EQ(R.Status, 0) << R.Err;
        const TTrace T = TraceHeaders(Dst, false);
        EXPECT_EQ(First(T, "display_horizontal_size"), C.Width);
        EXPECT_EQ(First(T, "display_vertical_size"), C.Height);
    }
    // --in-place rewrites the source itself with the same width, so it must also take a value
    // above 4095.
    R = RunCli({"write", W.Source, "--in-place", "-q", "--display-size", "4200x288"});
    EXPECT_EQ(R.Status, 0) << R.Err;

    // 16384 is 2^14 and no longer fits in display_horizontal_size, so it is refused with status 2.
    R = RunCli({"write", W.Source, Dst, "-y", "--display-width", "16384"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "--display-width 16384: please enter valid pan-scan resolution-value from 0..16383\n");

    // A value of the source outside the window's range: named as the source's.
    std::vector<uint8_t> Reserved = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    // In a file that starts with its sequence header, byte 7 holds aspect_ratio_information in its
    // high four bits after the start code and the two 12-bit sizes; the low four bits
    // (frame_rate_code) are kept.
    Reserved[7] = static_cast<uint8_t>((Reserved[7] & 0x0F) | 0x70); // aspect_ratio_information 7
    WriteFileBytes(W.Source, Reserved);
    // The reserved value 7 comes from the source, not from an option, so the message names the
    // source's aspect ratio and suggests --aspect.
    R = RunCli({"write", W.Source, Dst, "-y"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "the source's aspect ratio reserved (7): you don't want to set an invalid aspect-ratio (give "
                     "--aspect)\n");
    // Giving --aspect replaces the reserved value, so the same source is accepted.
    R = RunCli({"write", W.Source, Dst, "-y", "-q", "--aspect", "4:3"});
    EXPECT_EQ(R.Status, 0) << R.Err;
}

// User data that merely end in zeros are written.
TEST(CliWrite, UserDataEndingInZerosAccepted)
{
    // Trailing zeros are not a start code on their own, so "41 00 00" must be accepted.
    TWorkCopy W("prog_gopseq.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    const TRun R = RunCli({"write", W.Source, Dst, "-q", "--user-data", "add", "--user-data-hex", "41 00 00"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const std::vector<uint8_t> Out = ReadFileBytes(Dst);
    // The inserted block is the user data start code 00 00 01 B2, the bytes 41 00 00, then the
    // group start code 00 00 01 B8 directly after it, so the written zeros are followed by the
    // next start code.
    const std::vector<uint8_t> Inserted = {0x00, 0x00, 0x01, 0xB2, 0x41, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB8};
    EXPECT_NE(std::search(Out.begin(), Out.end(), Inserted.begin(), Inserted.end()), Out.end());
}

TEST(CliWrite, UsageAndVersion)
{
    // Help and version exit with 0; a missing command, a write without a source, or an unknown
    // command exit with usage status 2.
    TRun R = RunCli({"--version"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_NE(R.Out.find("0.9.0"), std::string::npos);
    R = RunCli({"--help"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_NE(R.Out.find("write"), std::string::npos);
    R = RunCli({"write", "--help"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_NE(R.Out.find("--reset-timestamps"), std::string::npos);
    EXPECT_EQ(RunCli({}).Status, 2);
    EXPECT_EQ(RunCli({"write"}).Status, 2);
    EXPECT_EQ(RunCli({"frobnicate"}).Status, 2);
}

// Each container is written inside itself with the same size; without options it must be
// byte-identical, and with --aspect it must differ.
TEST(CliWrite, ContainersAreWrittenAndOtherMultiplexedSourcesExitOne)
{
    // The video of a program or transport stream is written inside it:
    // without options the copy is exact.
    for (const char *Fixture : {"program_stream.mpg", "transport_stream.ts", "transport_stream.m2ts"}) {
        SCOPED_TRACE(Fixture);
        TWorkCopy M(Fixture, "movie.mpg");
        const std::string Dst = M.Dir.File("out.mpg");
        for (const std::vector<std::string> &Options : {std::vector<std::string>{}, {"--aspect", "16:9"}}) {
            std::vector<std::string> Args = {"write", M.Source, Dst, "-y"};
            Args.insert(Args.end(), Options.begin(), Options.end());
            const TRun R = RunCli(Args);
            EXPECT_EQ(R.Status, 0) << R.Err;
            EXPECT_EQ(R.Err, "");
            const std::vector<uint8_t> Src = ReadFileBytes(M.Source), Out = ReadFileBytes(Dst);
            EXPECT_EQ(Out.size(), Src.size());
            EXPECT_EQ(Out == Src, Options.empty());
        }
    }
    // A source the analysis finds a pack header in, but that is no program
    // stream from its beginning, is refused as before.
    TTempDir Mixed;
    // 4000 bytes of an elementary stream followed by a whole program stream: a pack header appears
    // only at byte 4000, after the beginning.
    std::vector<uint8_t> Bytes = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    Bytes.resize(4000);
    const std::vector<uint8_t> Ps = ReadFileBytes(DataFile("program_stream.mpg"));
    Bytes.insert(Bytes.end(), Ps.begin(), Ps.end());
    WriteFileBytes(Mixed.File("movie.mpg"), Bytes);
    // An elementary stream with 00 00 01 BA in its first picture's slice
    // data: refused the same, with where the pack start code lies and that
    // no pack header follows it.
    std::vector<uint8_t> Stray = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    // 00 00 01 01 is the start code of the first slice; a pack start code placed 100 bytes after
    // it lies inside picture data.
    const std::vector<uint8_t> Slice = {0x00, 0x00, 0x01, 0x01};
    const size_t FirstSlice = static_cast<size_t>(std::search(Stray.begin(), Stray.end(), Slice.begin(), Slice.end()) -
                                                  Stray.begin());
    const size_t StrayAt = FirstSlice + 100;
    // Two bytes follow the pack start code so that the placed code has bytes after it; the
    // expected message says that no pack header follows.
    const std::vector<uint8_t> Code = {0x00, 0x00, 0x01, 0xBA, 0x12, 0x34};
    std::copy(Code.begin(), Code.end(), Stray.begin() + static_cast<long>(StrayAt));
    WriteFileBytes(Mixed.File("stray.m2v"), Stray);
    const struct {
        std::string Source, Line;
    } Refused[] = {
        {Mixed.File("movie.mpg"),
         "a pack header at byte 4000, but " + Mixed.File("movie.mpg") + " does not begin as a program stream\n"},
        {Mixed.File("stray.m2v"), "the pack start code 00 00 01 BA at byte " + std::to_string(StrayAt) +
                                      " is followed by no pack header: in an elementary stream these bytes lie in "
                                      "picture data\n"},
    };
    for (const auto &C : Refused) {
        for (const std::vector<std::string> &Options : {std::vector<std::string>{}, {"--aspect", "16:9"}}) {
            std::vector<std::string> Args = {"write", C.Source, Mixed.File("out.mpg"), "-y"};
            Args.insert(Args.end(), Options.begin(), Options.end());
            const TRun R = RunCli(Args);
            EXPECT_EQ(R.Status, 1);
            // The table message, printed with Printed, is followed by one line that says where the
            // pack start code is and why the source is refused; with or without options, no output
            // is created.
            EXPECT_EQ(R.Err, Printed(L_ErrQuodlifyMultiplexed) + C.Line);
            EXPECT_FALSE(Exists(Mixed.File("out.mpg")));
        }
    }
    // The refusal happens before the default destination is created.
    TRun R = RunCli({"write", Mixed.File("movie.mpg")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, Printed(L_ErrQuodlifyMultiplexed) + Refused[0].Line);
    EXPECT_FALSE(Exists(Mixed.File("movie.0.mpg")));
    // A real program stream is written here, yet the time code check still fails first with status
    // 2, so option checks run before the source is examined.
    TWorkCopy P("program_stream.mpg", "movie.mpg");

    // The field checks come first, even for a multiplexed source.
    R = RunCli({"write", P.Source, "--timecode", "0:99:0:0"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "--timecode 0:99:0:0: please enter a valid GOP-minutes value from 0..59\n");

    TTempDir Dir;
    R = RunCli({"write", Dir.File("missing.m2v")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err.rfind("Can't open the input-file!\n", 0), 0u) << R.Err;

    // Writing over the source itself is refused by the engine.
    TWorkCopy W("prog_gopseq.m2v");
    const std::vector<uint8_t> Before = ReadFileBytes(W.Source);
    // Destination and source are the same path: the engine refuses with status 1 and the source
    // keeps its bytes.
    R = RunCli({"write", W.Source, W.Source, "-y"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "Can't open the output-file for writing!\n" + W.Source + " is the source\n");
    EXPECT_EQ(ReadFileBytes(W.Source), Before);
}

// Standard input is /dev/null, so no answer arrives and the overwrite is declined in one line on
// standard error with status 1. The old file keeps its three bytes until --yes is given.
TEST(CliWrite, DeclinedOverwriteWithoutTerminal)
{
    TWorkCopy W("prog_gopseq.m2v");
    const std::string Dst = W.Dir.File("movie.0.m2v");
    WriteFileBytes(Dst, {1, 2, 3});
    TRun R = RunCli({"write", W.Source});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    ASSERT_FALSE(R.Err.empty());
    EXPECT_EQ(R.Err.find('\n'), R.Err.size() - 1) << R.Err; // one line
    EXPECT_EQ(ReadFileBytes(Dst), (std::vector<uint8_t>{1, 2, 3}));

    R = RunCli({"write", W.Source, "--yes"});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(ReadFileBytes(Dst), ReadFileBytes(W.Source));
}

// On a terminal the overwrite question is asked and a progress bar drawn.
TEST(CliWrite, TerminalQuestionAndProgress)
{
    // A pseudo-terminal stands in for the user: the child's standard input and standard error are
    // the terminal, and standard output goes to a file so that the summary can be checked apart
    // from the question and the progress.
    TWorkCopy W("prog_gopseq.m2v");
    const std::string Dst = W.Dir.File("movie.0.m2v");
    WriteFileBytes(Dst, {1, 2, 3});
    int Master = -1, Slave = -1;
    if (::openpty(&Master, &Slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    TTempDir Capture;
    const std::string OutName = Capture.File("out");
    // Between fork and exec the child only redirects and executes; if exec fails it exits with 127
    // through _exit, so the test's own state is not flushed twice.
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::close(Master);
        const int Out = ::open(OutName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(Slave, 0);
        ::dup2(Out, 1);
        ::dup2(Slave, 2);
        ::execl(QUODLIFY_CLI, QUODLIFY_CLI, "write", W.Source.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(Slave);
    // The answer is written before anything is read; the terminal holds it until the program reads
    // its question's reply.
    ASSERT_EQ(::write(Master, "y\n", 2), 2);
    std::string Terminal;
    char Buf[4096];
    // The program's question and progress are read until read fails; on Linux the master gives EIO
    // once the child has closed the slave, and EINTR is retried.
    for (;;) {
        const ssize_t N = ::read(Master, Buf, sizeof Buf);
        if (N > 0)
            Terminal.append(Buf, static_cast<size_t>(N));
        else if (N < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed the terminal
    }
    ::close(Master);
    int WStatus = 0;
    ::waitpid(Pid, &WStatus, 0);
    // The child must exit normally with status 0, after the question, at least one percentage, and
    // a copy equal to the source.
    ASSERT_TRUE(WIFEXITED(WStatus));
    EXPECT_EQ(WEXITSTATUS(WStatus), 0) << Terminal;
    EXPECT_NE(Terminal.find("Overwrite and continue? [y/N]"), std::string::npos) << Terminal;
    EXPECT_NE(Terminal.find("%"), std::string::npos) << Terminal;
    // Only the summary reaches standard output; this fixture reports 72 fields here.
    EXPECT_EQ(ReadText(OutName), "fields total: 72\nsequences total: 0\n");
    EXPECT_EQ(ReadFileBytes(Dst), ReadFileBytes(W.Source));
}

// ---------------------------------------------------------------- values as given

// A number with blanks around it is the number; user data in pairs with or
// without separators are the same bytes.
TEST(CliWrite, NumbersWithBlanksAroundThemAreTaken)
{
    // Each Given form must produce the same file as its Plain form: blanks around numbers, a
    // leading zero, a tab, ';' in the time code, and hex pairs with or without separators.
    const struct {
        std::vector<std::string> Given, Plain;
    } Cases[] = {
        {{"--size", " 360 x 288 "}, {"--size", "360x288"}},
        {{"--size", "0360x\t288"}, {"--size", "360x288"}},
        {{"--bitrate", " 2000000"}, {"--bitrate", "2000000"}},
        {{"--bitrate", "2000000 "}, {"--bitrate", "2000000"}},
        {{"--seq-disp-ext", "add", "--display-width", " 540 "}, {"--seq-disp-ext", "add", "--display-width", "540"}},
        {{"--reset-timestamps", "--timecode", " 1: 2 ;3 : 4 "}, {"--reset-timestamps", "--timecode", "1:2:3:4"}},
        {{"--frame-rate", " 29.97 "}, {"--frame-rate", "29.97"}},
        {{"--pulldown", " 25:29.97 "}, {"--pulldown", "25:29.97"}},
        {{"--colour-primaries", " 6 ", "--matrix-coefficients", " bt709 "},
         {"--colour-primaries", "6", "--matrix-coefficients", "bt709"}},
        {{"--display-size", " 540 x 576 "}, {"--display-size", "540x576"}},
        {{"--user-data", "add", "--user-data-hex", "41 42,43.44 4546"},
         {"--user-data", "add", "--user-data-hex", "414243444546"}},
    };
    TWorkCopy W("prog_gopseq.m2v");
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Given[0] + " \"" + C.Given[1] + "\"");
        std::vector<std::string> Given{"write", W.Source, W.Dir.File("given.m2v"), "-q", "-y"};
        std::vector<std::string> Plain{"write", W.Source, W.Dir.File("plain.m2v"), "-q", "-y"};
        Given.insert(Given.end(), C.Given.begin(), C.Given.end());
        Plain.insert(Plain.end(), C.Plain.begin(), C.Plain.end());
        const TRun G = RunCli(Given), P = RunCli(Plain);
        ASSERT_EQ(P.Status, 0) << P.Err;
        EXPECT_EQ(G.Status, 0) << G.Err;
        EXPECT_EQ(ReadFileBytes(W.Dir.File("given.m2v")), ReadFileBytes(W.Dir.File("plain.m2v")));
        // The plain form must differ from the source, so a case cannot pass merely because both
        // runs ignored the option.
        EXPECT_NE(ReadFileBytes(W.Dir.File("plain.m2v")), ReadFileBytes(W.Source));
    }
    // --video takes blanks too.
    const TRun Info = RunCli({"info", W.Source, "--video", " 1 "});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
}

// Values echoed in messages: control characters escaped, long ones cut.
TEST(CliWrite, ValuesInMessagesAreEscapedAndCut)
{
    // 100000 bytes are far longer than any echo may be; the messages show 60 characters, then
    // "..." and the length in bytes.
    const std::string Long(100000, '7');
    const struct {
        std::vector<std::string> Args;
        std::string Err; // the whole of standard error, or (Usage) a part of it
        bool Usage;
    } Cases[] = {
        {{"--frame-rate", "\x1b[2J"},
         "--frame-rate \\x1B[2J: not a frame rate: give 23.976|24|25|29.97|30|50|59.94|60, N/D or a decimal number\n",
         false},
        {{"--bitrate", "1\r\n2\x7f"}, "--bitrate 1\\x0D\\x0A2\\x7F: please enter a valid bitrate-value from "
                                      "0..104857599\n",
         false},
        {{"--frame-rate", "\xc2\x9b" "1m \xff \xc3\xa9"},
         "--frame-rate \"\\xC2\\x9B1m \\xFF \xc3\xa9\": not a frame rate: give 23.976|24|25|29.97|30|50|59.94|60, "
         "N/D or a decimal number\n",
         false},
        {{"--frame-rate", Long},
         "--frame-rate " + std::string(60, '7') + "... (100000 bytes): not a frame rate: give "
         "23.976|24|25|29.97|30|50|59.94|60, N/D or a decimal number\n",
         false},
        {{"--timecode", std::string(70, ' ')},
         "--timecode \"" + std::string(60, ' ') + "...\" (70 bytes): please enter a valid GOP-hours value from 0..31\n",
         false},
        {{"--aspect", "\x1b]0;title\x07"}, "--aspect: '\\x1B]0;title\\x07' is not one of 1:1|4:3|16:9|2.21:1\n", true},
        {{"--aspect", Long}, "--aspect: '" + std::string(60, '7') + "...' (100000 bytes) is not one of", true},
        {{"\x1b[31mextra"}, "\\x1B[31mextra", true},
    };
    TWorkCopy W("prog_gopseq.m2v");
    const std::string Dst = W.Dir.File("out.m2v");
    // For usage errors only a part of the text is fixed; all cases must leave no ESC or BEL byte,
    // stay under 400 bytes and create no destination.
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Err.substr(0, 40));
        std::vector<std::string> Args = {"write", W.Source, Dst};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const TRun R = RunCli(Args);
        EXPECT_EQ(R.Status, 2);
        if (C.Usage)
            EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
        else
            EXPECT_EQ(R.Err, C.Err);
        EXPECT_EQ(R.Err.find('\x1b'), std::string::npos);
        EXPECT_EQ(R.Err.find('\x07'), std::string::npos);
        EXPECT_LT(R.Err.size(), 400u);
        EXPECT_FALSE(Exists(Dst));
    }
}

// The default destination: the part number before the extension; a name
// without one (no dot, a leading dot, a trailing dot) gets it at the end,
// also for the next part of a cut.
TEST(CliWrite, DefaultDestinationNames)
{
    // The part number goes before the last extension. A name without a dot, with only a leading
    // dot, or ending in a dot gets ".0" and ".1" at the end instead.
    const struct {
        const char *Source, *First, *Next;
    } Cases[] = {
        {"movie.m2v", "movie.0.m2v", "movie.1.m2v"},
        {"noext", "noext.0", "noext.1"},
        {".hidden", ".hidden.0", ".hidden.1"},
        {"trailingdot.", "trailingdot.0", "trailingdot.1"},
        {".hidden.m2v", ".hidden.0.m2v", ".hidden.1.m2v"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Source);
        TWorkCopy W("multi_seq.m2v", C.Source);
        // A cut at sequence 2 gives exactly two parts, and together they must equal the source.
        const TRun R = RunCli({"write", C.Source, "-q", "--cut-at", "2"}, W.Dir.Path());
        ASSERT_EQ(R.Status, 0) << R.Err;
        std::vector<uint8_t> Joined = ReadFileBytes(W.Dir.File(C.First));
        const std::vector<uint8_t> Next = ReadFileBytes(W.Dir.File(C.Next));
        ASSERT_FALSE(Joined.empty());
        ASSERT_FALSE(Next.empty());
        Joined.insert(Joined.end(), Next.begin(), Next.end());
        EXPECT_EQ(Joined, ReadFileBytes(W.Source));
    }
}

// A pack size above 65535 (two packets in the first pack) is shown as it is.
TEST(CliInfo, PackSizeAboveSixteenBits)
{
    // A program stream built by hand: one pack with a video PES packet and a 50000-byte padding
    // packet, then a second pack, so that the first pack holds more than 65535 bytes.
    const std::vector<uint8_t> Video = ReadFileBytes(DataFile("sde_none.m2v"));
    const std::vector<uint8_t> Pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00,
                                       0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    // A PES packet is the start code prefix, the stream id, a two-byte length of header plus
    // payload, then the header and payload.
    const auto Pes = [](uint8_t Id, const std::vector<uint8_t> &Header, const std::vector<uint8_t> &Payload) {
        const size_t Length = Header.size() + Payload.size();
        std::vector<uint8_t> P = {0x00, 0x00, 0x01, Id, static_cast<uint8_t>(Length >> 8),
                                  static_cast<uint8_t>(Length & 0xFF)};
        P.insert(P.end(), Header.begin(), Header.end());
        P.insert(P.end(), Payload.begin(), Payload.end());
        return P;
    };
    std::vector<uint8_t> Ps = Pack;
    for (const auto &P : {Pes(0xE0, {0x80, 0x00, 0x00}, Video), Pes(0xBE, {}, std::vector<uint8_t>(50000, 0xFF)),
                          Pack, Pes(0xBE, {}, std::vector<uint8_t>(100, 0xFF))})
        Ps.insert(Ps.end(), P.begin(), P.end());
    // The first pack's size: its 14 header bytes, the 6-byte PES prefix with 3 header bytes before
    // the video, and the 6-byte prefix before 50000 padding bytes.
    const size_t PackSize = 14 + 9 + Video.size() + 6 + 50000;
    ASSERT_GT(PackSize, 65535u);
    TTempDir Dir;
    WriteFileBytes(Dir.File("big.mpg"), Ps);
    const TRun Text = RunCli({"info", Dir.File("big.mpg")});
    ASSERT_EQ(Text.Status, 0) << Text.Err;
    EXPECT_NE(Text.Out.find("\nPack size: " + std::to_string(PackSize) + "\n"), std::string::npos) << Text.Out;
    const TRun Json = RunCli({"info", Dir.File("big.mpg"), "--json"});
    EXPECT_NE(Json.Out.find("\"PackSize\": " + std::to_string(PackSize) + ","), std::string::npos) << Json.Out;
}

// info --json: the matrices a decoder uses, and whether the stream loads them.
TEST(CliInfo, MatricesInUse)
{
    // Reads the numbers between the '[' after Key and the first ']' that follows, split at commas;
    // stoi ignores the blanks after each comma.
    const auto Numbers = [](const std::string &Json, const std::string &Key) {
        const size_t At = Json.find("\"" + Key + "\": [");
        EXPECT_NE(At, std::string::npos) << Key;
        std::vector<int> V;
        std::istringstream In(Json.substr(Json.find('[', At) + 1, Json.find(']', At) - Json.find('[', At) - 1));
        for (std::string N; std::getline(In, N, ',');)
            V.push_back(std::stoi(N));
        return V;
    };
    // The standard matrices in stream (zig-zag) order: the first values of
    // the default intra matrix, and 16 everywhere for the non-intra one.
    const std::vector<int> Flat(64, 16);
    const TRun Loaded = RunCli({"info", DataFile("matrices.m2v"), "--json"});
    const TRun Standard = RunCli({"info", DataFile("sde_none.m2v"), "--json"});
    // matrices.m2v loads both matrices, so the matrices in use equal the loaded ones and both
    // Loaded flags are true.
    EXPECT_EQ(Numbers(Loaded.Out, "IntraMatrixInUse"), Numbers(Loaded.Out, "IntraMatrix"));
    EXPECT_EQ(Numbers(Loaded.Out, "NonIntraMatrixInUse"), Numbers(Loaded.Out, "NonIntraMatrix"));
    EXPECT_NE(Loaded.Out.find("\"IntraMatrixLoaded\": true"), std::string::npos);
    EXPECT_NE(Loaded.Out.find("\"NonIntraMatrixLoaded\": true"), std::string::npos);
    // matrices.m2v loads the default intra matrix: the one in use without a load.
    EXPECT_EQ(Numbers(Standard.Out, "IntraMatrixInUse"), Numbers(Loaded.Out, "IntraMatrix"));
    EXPECT_EQ(Numbers(Standard.Out, "NonIntraMatrixInUse"), Flat);
    EXPECT_EQ(Numbers(Standard.Out, "IntraMatrix"), std::vector<int>(64, 0)); // as the header loads none
    EXPECT_NE(Standard.Out.find("\"IntraMatrixLoaded\": false"), std::string::npos);
    EXPECT_NE(Standard.Out.find("\"NonIntraMatrixLoaded\": false"), std::string::npos);
}

// ---------------------------------------------------------------- a pass interrupted, a source shortened

// quodlify-cli writing SOURCE into a FIFO: the pass waits for the reader of
// the FIFO, so the test acts while it is running, then reads everything.
struct TFifoPass {
    // Dir is declared first because the default initializers of Source, Fifo and ErrName call
    // Dir.File. Pid and Read stay -1 until Start.
    TTempDir Dir;
    std::string Source = Dir.File("long.m2v"), Fifo = Dir.File("fifo.m2v"), ErrName = Dir.File("err");
    pid_t Pid = -1;
    int Read = -1;

    // The source is Copies copies of prog_gopseq.m2v laid end to end; 216 copies give about 20 MB.
    explicit TFifoPass(int Copies)
    {
        const std::vector<uint8_t> One = ReadFileBytes(DataFile("prog_gopseq.m2v"));
        std::vector<uint8_t> All;
        for (int I = 0; I < Copies; ++I)
            All.insert(All.end(), One.begin(), One.end());
        WriteFileBytes(Source, All);
        // The destination is a FIFO, so the writer blocks whenever the pipe is full and the test
        // decides when the pass may go on.
        EXPECT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    }
    // Starts the pass; returns once it has opened its destination.
    void Start()
    {
        // The child writes with -y and -q, its standard error goes to ErrName, and it reads
        // nothing from the terminal.
        Pid = ::fork();
        if (Pid == 0) {
            const int Null = ::open("/dev/null", O_RDWR);
            const int Err = ::open(ErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(Null, 0);
            ::dup2(Null, 1);
            ::dup2(Err, 2);
            ::execl(QUODLIFY_CLI, QUODLIFY_CLI, "write", Source.c_str(), Fifo.c_str(), "-y", "-q",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Opening a FIFO for reading blocks until a writer opens it, so Start returns only once
        // the program has opened its destination.
        Read = ::open(Fifo.c_str(), O_RDONLY);
    }
    // Reads the FIFO to its end; the exit status.
    int Finish(std::vector<uint8_t> &Written)
    {
        // Reads until end of file, that is until the program has closed the FIFO, retrying on
        // EINTR; then the child is reaped.
        uint8_t Buf[65536];
        for (;;) {
            const ssize_t N = ::read(Read, Buf, sizeof Buf);
            if (N > 0)
                Written.insert(Written.end(), Buf, Buf + N);
            else if (!(N < 0 && errno == EINTR))
                break;
        }
        ::close(Read);
        int W = 0;
        while (::waitpid(Pid, &W, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal yields -1, so a pass that was killed without catching SIGINT
        // does not match 130.
        return WIFEXITED(W) ? WEXITSTATUS(W) : -1;
    }
};

// Ctrl-C during a normal write: status 130, and the line that says where it
// stopped; what was written is the source's beginning up to there.
TEST(CliWrite, CtrlCSaysWhereThePassStopped)
{
    // The source is larger than what the pass can hold in memory and in the full FIFO, so SIGINT
    // arrives while writing is still going on.
    TFifoPass P(216); // 20 MB: more than the pass reads ahead while the FIFO is full
    P.Start();
    ASSERT_GE(P.Read, 0);
    ::kill(P.Pid, SIGINT);
    std::vector<uint8_t> Written;
    // 130 is the status the program must give for an interrupted pass.
    EXPECT_EQ(P.Finish(Written), 130);
    const std::vector<uint8_t> Source = ReadFileBytes(P.Source);
    ASSERT_GE(Written.size(), 3u);
    ASSERT_LT(Written.size(), Source.size());
    // What arrived through the FIFO must be a prefix of the source and shorter than the source,
    // and the reported byte count must equal its length.
    EXPECT_TRUE(std::equal(Written.begin(), Written.end(), Source.begin()));
    EXPECT_EQ(ReadText(P.ErrName), "stopped at byte " + std::to_string(Written.size()) + ": " + P.Fifo +
                                       " is an exact beginning of the result\n");
}

// A source that can't be read (on) says why.
TEST(CliWrite, UnreadableSourcesSayWhy)
{
    // An empty file and a device fail in the same way for info and for write: status 1, the table
    // message via Printed, then a reason naming the source.
    TTempDir Dir;
    WriteFileBytes(Dir.File("empty.m2v"), {});
    const std::string Failed = Printed(L_ErrReadBufRepos);
    const struct {
        std::string Source, Reason;
    } Cases[] = {
        {Dir.File("empty.m2v"), Dir.File("empty.m2v") + " is empty"},
        {"/dev/zero", "/dev/zero is not a regular file (a pipe or a device): give a file"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Source);
        for (const std::vector<std::string> &Args :
             {std::vector<std::string>{"info", C.Source}, {"write", C.Source, Dir.File("out.m2v"), "-y"}}) {
            const TRun R = RunCli(Args);
            EXPECT_EQ(R.Status, 1);
            EXPECT_EQ(R.Err, Failed + C.Reason + "\n");
            EXPECT_FALSE(Exists(Dir.File("out.m2v")));
        }
    }
    // A pipe (standard input here).
    const TRun Pipe = RunProcess({"sh", "-c", std::string("echo x | ") + QUODLIFY_CLI + " info /dev/stdin"});
    EXPECT_EQ(Pipe.Status, 1);
    EXPECT_NE(Pipe.Err.find(" is not a regular file (a pipe or a device): give a file\n"), std::string::npos)
        << Pipe.Err;

    // Shortened while the pass runs: the pass waits at its full FIFO, the
    // source is cut to 10 MB, and the pass reads on.
    TFifoPass P(216);
    P.Start();
    ASSERT_GE(P.Read, 0);
    // The size before truncation; the message must report the difference from the 10 MB left.
    const int64_t Size = static_cast<int64_t>(ReadFileBytes(P.Source).size());
    // The parent has not read anything yet, so the pass is blocked on its full FIFO when the
    // source is cut; it notices the shortening only as it reads on.
    ASSERT_EQ(::truncate(P.Source.c_str(), 10000000), 0);
    std::vector<uint8_t> Written;
    // Status 1, and the message says by how many bytes the source was shortened during the pass.
    EXPECT_EQ(P.Finish(Written), 1);
    EXPECT_EQ(ReadText(P.ErrName), Failed + P.Source + " was shortened by " + std::to_string(Size - 10000000) +
                                        " bytes during the pass\n");
}

} // namespace
