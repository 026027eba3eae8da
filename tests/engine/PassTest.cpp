// The rewriting pass on small built streams: byte-exact copies, each option
// on its own, user data placement, the cut, stop and pause, and failures.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/resource.h>

#include "engine/Engine.h"
#include "engine/Quodlify.h"
#include "engine/StartCodeSearch.h"
#include "support/StreamBuilder.h"
#include "lang/Messages.h"
#include "support/FakeHost.h"
#include "support/OpenFiles.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A stream of sequences, each a sequence header with its extensions and
// groups of pictures with two slices per picture.
struct TMovie {
    TBytes Lead = {0xAB, 0x00, 0x00, 0xCD}; // before the first start code
    int Sequences = 2;
    int GopsPerSequence = 2;
    int PicturesPerGop = 3;
    bool FieldPictures = false;             // pairs of field pictures instead of frames
    std::function<TSeqHeader(int)> SeqOf = [](int) { return TSeqHeader{}; };
    TSeqExt Ext;
    std::optional<TSeqDispExtFields> Disp = TSeqDispExtFields{};
    std::function<TGop(int)> GopOf = [](int) { return TGop{}; };
    TPicCodingExt Pce;
    std::optional<std::string> SeqUserData = "seq info";   // after the sequence extensions
    std::optional<std::string> PicUserData;                // after each picture coding extension
    std::vector<TCentreOffset> PicDisplay;                 // a display extension after each, when given
    std::optional<std::string> UdBeforeFirstGop;           // inserted: once
    std::optional<std::string> UdFirstPictureOfGop;        // inserted: every GOP
    std::optional<std::string> UdEveryPicture;             // inserted: every picture
    int SecondRowFirst = -1;  // a picture (counted over the stream) whose first slice is row 2
    bool Junk = false;        // 00 00 01 B4 with two bytes after each sequence extension
    bool SeqEnd = false;      // 00 00 01 B7 and two more bytes at each sequence's end
    bool SeqEndCode = true;   // with SeqEnd: the start code itself (the two bytes stay)
    TBytes Tail = {0x5A, 0x00, 0x00}; // after the last start code's payload
};

// The bytes of the lead and of every sequence, in order.
std::vector<TBytes> Parts(const TMovie &M)
{
    std::vector<TBytes> R{M.Lead};
    int GopNo = 0;
    int PicNo = 0;
    for (int S = 0; S < M.Sequences; ++S) {
        TBytes B = SeqHeader(M.SeqOf(S));
        B = Cat({B, SeqExt(M.Ext)});
        if (M.Disp)
            B = Cat({B, SeqDispExt(*M.Disp)});
        if (M.Junk)
            B = Cat({B, WithCode(0xB4, {0x11, 0x22})});
        if (M.SeqUserData)
            B = Cat({B, UserData(*M.SeqUserData)});
        for (int G = 0; G < M.GopsPerSequence; ++G, ++GopNo) {
            if (GopNo == 0 && M.UdBeforeFirstGop)
                B = Cat({B, UserData(*M.UdBeforeFirstGop)});
            B = Cat({B, Gop(M.GopOf(GopNo))});
            const int Pictures = M.PicturesPerGop * (M.FieldPictures ? 2 : 1);
            for (int P = 0; P < Pictures; ++P, ++PicNo) {
                TPicCodingExt Pce = M.Pce;
                if (M.FieldPictures)
                    Pce.Structure = P % 2 == 0 ? 1 : 2;
                B = Cat({B, Picture(static_cast<unsigned>(P % 1024), P == 0 ? 1 : 2), PicCodingExt(Pce)});
                if (!M.PicDisplay.empty())
                    B = Cat({B, PicDisplayExt(M.PicDisplay)});
                if (M.PicUserData)
                    B = Cat({B, UserData(*M.PicUserData)});
                const bool Odd = PicNo == M.SecondRowFirst;
                if (!Odd && P == 0 && M.UdFirstPictureOfGop)
                    B = Cat({B, UserData(*M.UdFirstPictureOfGop)});
                if (!Odd && M.UdEveryPicture)
                    B = Cat({B, UserData(*M.UdEveryPicture)});
                if (Odd)
                    B = Cat({B, Slice(2), Slice(3)});
                else
                    B = Cat({B, Slice(1), Slice(2)});
            }
        }
        if (M.SeqEnd)
            B = Cat({B, M.SeqEndCode ? StartCode(0xB7) : TBytes{}, {0x77, 0x66}});
        R.push_back(B);
    }
    R.back() = Cat({R.back(), M.Tail});
    return R;
}

TBytes Bytes(const TMovie &M)
{
    TBytes R;
    for (const TBytes &P : Parts(M))
        R = Cat({R, P});
    return R;
}

// Offset of the N-th (1-based) start code 00 00 01 Value in Data.
size_t FindCode(const TBytes &Data, uint8_t Value, int N)
{
    for (size_t I = 0; I + 3 < Data.size(); ++I)
        if (Data[I] == 0 && Data[I + 1] == 0 && Data[I + 2] == 1 && Data[I + 3] == Value && --N == 0)
            return I;
    return std::string::npos;
}

int CountPrefixes(const TBytes &Data)
{
    int N = 0;
    for (size_t I = 0; I + 2 < Data.size(); ++I)
        if (Data[I] == 0 && Data[I + 1] == 0 && Data[I + 2] == 1)
            ++N;
    return N;
}

// Offset just after the N-th (1-based) prefix 00 00 01 of Data.
size_t AfterPrefix(const TBytes &Data, int N)
{
    for (size_t I = 0; I + 2 < Data.size(); ++I)
        if (Data[I] == 0 && Data[I + 1] == 0 && Data[I + 2] == 1 && --N == 0)
            return I + 3;
    return std::string::npos;
}

class TPassTest : public ::testing::Test {
protected:
    TTempDir Dir;
    TFakeHost Host;
    std::unique_ptr<TQuodlify> Engine = std::make_unique<TQuodlify>(100, 100, Host);
    std::string Src = Dir.File("movie.m2v");
    std::string Dst = Dir.File("out.0.m2v");
    TPassSettings Settings; // of the last pass
    TPassResult Result;     // of the last pass

    // The window's part: analyse, take the source's values, set the
    // options; then the pass, which closes every file it opens. Returns the
    // first destination part.
    TBytes Pass(const TBytes &Source, const std::function<void(TPassSettings &)> &Options = {})
    {
        const bool InFolder = Dst.rfind(Dir.Path(), 0) == 0;
        if (InFolder)
            fs::remove(Dst);
        WriteFileBytes(Src, Source);
        EXPECT_FALSE(Engine->AnalyseSource(Src));
        Settings = SourceSettings(Engine->Source());
        if (Options)
            Options(Settings);
        const int Files = OpenFileCount();
        Result = Engine->RewriteStream(Src, Dst, Settings);
        EXPECT_EQ(OpenFileCount(), Files) << "a file left open";
        return InFolder && fs::exists(Dst) ? ReadFileBytes(Dst) : TBytes{};
    }
    // The scan of the last pass's source with its settings.
    TPassResult Scan(bool Strict) { return Engine->ScanStream(Src, Settings, Strict); }

    void ExpectNoMessage()
    {
        for (const TShownMessage &M : Host.Messages)
            ADD_FAILURE() << "message shown: " << M.Text;
    }

    // The last pass ended with Code, which it returned without a message
    // box; its text begins with the code's message.
    void ExpectOneError(int32_t Code)
    {
        EXPECT_EQ(Result.Error.Code, Code);
        ExpectNoMessage();
        EXPECT_EQ(ResultText(Result.Error, true).rfind(ResultText(TError{Code, 0, ""}, false), 0), 0u)
            << ResultText(Result.Error, true);
    }
};

// ---------------------------------------------------------------- copies

TEST_F(TPassTest, EveryOptionOffCopiesByteForByte)
{
    struct TCase {
        const char *Name;
        TBytes Source;
    };
    TMovie Plain;
    TMovie Stuffed;
    Stuffed.Tail = {0x00, 0x00, 0x00, 0x00, 0x01}; // ends right after 00 00 01
    TMovie Rich;
    Rich.Junk = Rich.SeqEnd = Rich.FieldPictures = true;
    Rich.PicUserData = "pic";
    Rich.Ext.Surplus = {0x00, 0x00};
    Rich.Pce.Composite = true;
    Rich.SeqOf = [](int S) {
        static uint8_t M[64];
        for (int I = 0; I < 64; ++I)
            M[I] = static_cast<uint8_t>(8 + I);
        return S == 0 ? TSeqHeader{.Intra = M, .NonIntra = M} : TSeqHeader{};
    };
    Rich.GopOf = [](int G) { return TGop{.Drop = 1, .Hours = 1, .Seconds = static_cast<unsigned>(G), .Broken = 1}; };
    TMovie NoLead;
    NoLead.Lead = {};
    NoLead.Tail = {};

    const TBytes Base = Bytes(Plain);
    const size_t Slice2 = AfterPrefix(Base, 10) + 1; // inside a slice payload
    std::vector<TCase> Cases = {
        {"plain", Base},
        {"rich", Bytes(Rich)},
        {"no lead, ends with a slice payload", Bytes(NoLead)},
        {"ends after a prefix", Bytes(Stuffed)},
        {"ends inside a payload", TBytes(Base.begin(), Base.begin() + static_cast<long>(Slice2) + 2)},
        {"ends after a start-code value", TBytes(Base.begin(), Base.begin() + static_cast<long>(Slice2))},
        {"ends one byte into a prefix", Cat({TBytes(Base.begin(), Base.end() - 3), {0x00}})},
        {"ends two bytes into a prefix", Cat({TBytes(Base.begin(), Base.end() - 3), {0x00, 0x00}})},
        {"ends inside a picture coding extension",
         TBytes(Base.begin(), Base.begin() + static_cast<long>(FindCode(Base, 0xB5, 3)) + 6)},
    };
    // Zero stuffing in front of prefixes: 00 00 00 01 B3 and more.
    TBytes Stuffing = Base;
    Stuffing.insert(Stuffing.begin() + static_cast<long>(FindCode(Stuffing, 0xB3, 2)), 0x00);
    Stuffing.insert(Stuffing.begin() + static_cast<long>(FindCode(Stuffing, 0x01, 3)), {0x00, 0x00, 0x00});
    Cases.push_back({"zero stuffing", Stuffing});

    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Host.Messages.clear();
        const TBytes Out = Pass(C.Source);
        EXPECT_EQ(Out, C.Source);
        ExpectNoMessage();
        EXPECT_FALSE(Result.Error);
        EXPECT_FALSE(Result.Stopped);
        EXPECT_EQ(Result.StoppedAt, -1);
        EXPECT_EQ(Engine->Progress(), 0);
    }
}

// The end of the source inside a part that is dropped or rewritten: what was
// copied before reaches the file, nothing of the dropped part does, and no
// prefix is written twice.
TEST_F(TPassTest, SourceEndingInsideDroppedOrRewrittenParts)
{
    TMovie M;
    M.Tail = {};
    M.SeqUserData.reset();
    M.Disp.reset();
    const TBytes Base = Bytes(M);
    TMovie Aspect3 = M;
    Aspect3.SeqOf = [](int) { return TSeqHeader{.Aspect = 3}; };
    const TBytes GopStart = GopPayload({.Drop = 1, .Hours = 5, .Broken = 1});
    struct TCase {
        const char *Name;
        TBytes Ending;
        std::function<void(TPassSettings &)> Options;
        TBytes Written;
        TBytes Before; // the destination of Base under the options
    };
    const std::vector<TCase> Cases = {
        {"junk", WithCode(0xB4, {0x11, 0x22}), [](TPassSettings &S) { S.RemoveJunk = true; }, {}, Base},
        {"removed user data", UserData("xy"), [](TPassSettings &S) { S.UserData = TChangeMode::Remove; }, {}, Base},
        {"changed user data", UserData("xy"),
         [](TPassSettings &S) { S.UserData = TChangeMode::Change; S.Dst.UserData = "new"; }, UserData("new"), Base},
        {"removed display extension", SeqDispExt(), [](TPassSettings &S) { S.SeqDispExt = TChangeMode::Remove; }, {},
         Base},
        {"junk extension", WithCode(0xB5, {0x3A, 0xBC}), [](TPassSettings &S) { S.RemoveJunk = true; }, {}, Base},
        {"surplus of a corrected sequence extension", SeqExt({.Surplus = {0x00, 0x00}}),
         [](TPassSettings &S) { S.CorrectSeqExtLength = true; }, SeqExt(), Base},
        {"a rewritten GOP header", Cat({StartCode(0xB8), {GopStart[0], GopStart[1]}}),
         [](TPassSettings &S) { S.ZeroBrokenLink = true; }, Cat({StartCode(0xB8), {GopStart[0], GopStart[1]}}),
         Base},
        {"a rewritten sequence header", Cat({StartCode(0xB3), {0x2D, 0x02}}),
         [](TPassSettings &S) {
             S.ChangeAspect = true;
             S.Dst.AspectRatio = 3;
             S.IntraMatrix = S.NonIntraMatrix = TMatrixMode::SameAsSource;
         },
         Cat({StartCode(0xB3), {0x2D, 0x02}}), Bytes(Aspect3)},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Engine = std::make_unique<TQuodlify>(100, 100, Host);
        Host.Messages.clear();
        EXPECT_EQ(Pass(Cat({Base, C.Ending}), C.Options), Cat({C.Before, C.Written}));
        ExpectNoMessage();
    }
}

// A header cut short by the next start code (its fields, as its
// description measures them, run into that start code's prefix, or the
// bytes right after them are 01 or 00 01, a prefix that a zero last byte
// would complete) is copied as it stands, with and without options, and the
// start code after it stays what it was. Each kind of header at each length
// short of its fields, across a boundary of the reader's 100-byte blocks at
// several places, so that the measure looks into the next block; the
// in-place scan agrees.
TEST_F(TPassTest, HeaderCutShortByTheNextStartCodeIsCopiedAsItStands)
{
    static uint8_t Ramp[64];
    for (int I = 0; I < 64; ++I)
        Ramp[I] = static_cast<uint8_t>(8 + I);
    TBitBuilder QuantMatrix; // quant_matrix_extension: an intra matrix, no others
    QuantMatrix.Bits(4, 3).Bits(1, 1);
    for (const uint8_t V : Ramp)
        QuantMatrix.Byte(V);
    QuantMatrix.Bits(3, 0);
    const struct {
        const char *Name;
        TBytes Header;
    } Kinds[] = {
        {"sequence header", SeqHeader({.Intra = Ramp, .NonIntra = Ramp})},
        {"sequence extension", SeqExt({.ProgSeq = 1, .LowDelay = 1, .FrameRateN = 1})},
        {"sequence display extension", SeqDispExt({.Primaries = 6, .Transfer = 7, .Matrix = 9})},
        {"picture coding extension", PicCodingExt({.Composite = true})},
        {"GOP header", Gop({.Hours = 1, .Minutes = 2, .Seconds = 3, .Pictures = 4, .Broken = 1})},
        {"quant matrix extension", WithCode(0xB5, QuantMatrix.Bytes())},
    };
    const auto Options = [](TPassSettings &S) {
        S.IntraMatrix = S.NonIntraMatrix = TMatrixMode::SameAsSource;
        S.ChangeAspect = S.ChangeFrameRate = S.ChangeBitRate = true;
        S.Dst.AspectRatio = 3;
        S.Dst.FrameRateCode = 4;
        S.Dst.BitRate = 1234;
        S.ChangeProgSeq = true;
        S.Dst.ProgressiveSequence = 0;
        S.SeqDispExt = TChangeMode::Change;
        S.Dst.ColourDescription = 1;
        S.Dst.DisplayHorizontalSize = 300;
        S.Dst.DisplayVerticalSize = 200;
        S.ChangeTff = S.ChangeProgFrame = true;
        S.Dst.TopFieldFirst = 0;
        S.Dst.ProgressiveFrame = 1;
        S.ResetTimeStamps = S.ZeroBrokenLink = true;
        S.Dst.TimeCodeHours = 5;
    };
    const TBytes After = Cat({StartCode(0x0F), {0x12, 0x34}}); // a slice
    for (const auto &K : Kinds) {
        SCOPED_TRACE(K.Name);
        ASSERT_EQ(CountPrefixes(K.Header), 1);
        // The header cut after each length, then the whole header followed
        // by bytes that a zero last byte would make a prefix.
        std::vector<TBytes> Cuts;
        for (size_t Length = 0; Length + 4 < K.Header.size(); ++Length)
            Cuts.emplace_back(K.Header.begin(), K.Header.begin() + 4 + static_cast<long>(Length));
        Cuts.push_back(Cat({K.Header, {0x00, 0x01, 0x7F}}));
        Cuts.push_back(Cat({K.Header, {0x01, 0x7F}}));
        for (const TBytes &Cut : Cuts) {
            SCOPED_TRACE(std::to_string(Cut.size()) + " bytes");
            // A sequence header with matrices spans a block whatever its place.
            const std::vector<size_t> Boundaries =
                K.Header.size() > 100 ? std::vector<size_t>{1} : std::vector<size_t>{1, 2, 4, 6, 9};
            for (const size_t Boundary : Boundaries) {
                // The reader's block ends Boundary bytes into the cut header.
                THeaderStream S;
                S.Preamble().SequenceDisplayExtension({}).CodedPicture(0, 1);
                S.Fill(200 - Boundary - S.Bytes.size(), 0x5A);
                const size_t At = S.Bytes.size();
                S.Raw(Cut).Raw(After).Fill(30, 0x5A).CodedPicture(1, 2);
                const TBytes &Source = S.Bytes;
                const size_t End = At + Cut.size() + After.size();

                EXPECT_EQ(Pass(Source), Source) << "without options";
                const TBytes Out = Pass(Source, Options);
                ASSERT_EQ(Out.size(), Source.size());
                EXPECT_NE(Out, Source) << "the options changed the complete headers";
                EXPECT_EQ(TBytes(Out.begin() + static_cast<long>(At), Out.begin() + static_cast<long>(End)),
                          TBytes(Source.begin() + static_cast<long>(At), Source.begin() + static_cast<long>(End)))
                    << "copied as it stands, the next start code after it";
                EXPECT_EQ(CountPrefixes(Out), CountPrefixes(Source));
                ExpectNoMessage();

                // The scan of an in-place change finds the same changes, none in the cut header.
                const TPassResult Scanned = Scan(true);
                ASSERT_TRUE(Scanned.ScanComplete);
                TBytes Patched = Source;
                for (const TChangedRange &R : Scanned.Scan.Ranges) {
                    EXPECT_TRUE(R.Offset + static_cast<int64_t>(R.New.size()) <= static_cast<int64_t>(At) ||
                                R.Offset >= static_cast<int64_t>(End));
                    std::copy(R.New.begin(), R.New.end(), Patched.begin() + R.Offset);
                }
                EXPECT_EQ(Patched, Out);
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST_F(TPassTest, CopyAcrossLargeBuffers)
{
    Engine = std::make_unique<TQuodlify>(2500000, 2000000, Host);
    TMovie M;
    M.Sequences = 20;
    M.GopsPerSequence = 10;
    M.PicturesPerGop = 12;
    const TBytes Source = Bytes(M);
    EXPECT_EQ(Pass(Source), Source);
    ExpectNoMessage();
    EXPECT_EQ(Result.FieldCount, 20 * 10 * 12 * 2);
    EXPECT_EQ(Host.EventCalls, CountPrefixes(Source)) << "once per start code, the slices' too";
}

TEST_F(TPassTest, PassStateAtTheStart)
{
    // A pass before, with counts of its own.
    TMovie Before;
    Before.Sequences = 3;
    Pass(Bytes(Before), [](TPassSettings &S) {
        S.Cut = true;
        S.CutSequence = 9;
    });
    ASSERT_EQ(Result.FieldCount, 3 * 2 * 3 * 2);
    ASSERT_EQ(Result.SequenceCount, 3u);
    Host.Log = {"old line"};
    Engine->Pause();
    TMovie M;
    M.FieldPictures = true;
    const TBytes Source = Bytes(M);
    Host.EventCalls = 0;
    EXPECT_EQ(Pass(Source), Source) << "a pause requested before the pass is cleared";
    EXPECT_TRUE(Host.Log.empty());
    EXPECT_EQ(Result.FieldCount, 2 * 2 * 3 * 2);
    EXPECT_EQ(Result.SequenceCount, 0u);
    EXPECT_FALSE(Result.Stopped);
    EXPECT_FALSE(Engine->StopRequested());
    EXPECT_EQ(Host.WaitCalls, 0) << "never paused";
    EXPECT_EQ(Engine->Progress(), 0);
    // One look at the events per start code.
    EXPECT_EQ(Host.EventCalls, CountPrefixes(Source)) << "once per start code";
}

// ---------------------------------------------------------------- options

struct TOptionCase {
    const char *Name;
    std::function<void(TMovie &)> Source;   // changes to the base stream
    std::function<void(TPassSettings &)> Options;
    std::function<void(TMovie &)> Expected; // changes to the source for the result
};

TEST_F(TPassTest, EachOptionChangesOnlyItsPart)
{
    static uint8_t Intra[64];
    static uint8_t Manual[64];
    for (int I = 0; I < 64; ++I) {
        Intra[I] = static_cast<uint8_t>(10 + I);
        Manual[I] = static_cast<uint8_t>(200 - I);
    }
    const auto SameMatrices = [](TPassSettings &S) { S.IntraMatrix = S.NonIntraMatrix = TMatrixMode::SameAsSource; };
    const std::vector<TOptionCase> Cases = {
        {"frame rate", {},
         [&](TPassSettings &S) { SameMatrices(S); S.ChangeFrameRate = true; S.Dst.FrameRateCode = 4; },
         [](TMovie &M) { M.SeqOf = [](int) { return TSeqHeader{.FrameRate = 4}; }; }},
        {"size, aspect and bit rate", {},
         [&](TPassSettings &S) {
             SameMatrices(S);
             S.ChangeSize = S.ChangeAspect = S.ChangeBitRate = true;
             S.Dst.HorizontalSize = 704;
             S.Dst.VerticalSize = 480;
             S.Dst.AspectRatio = 3;
             S.Dst.BitRate = 20000;
         },
         [](TMovie &M) {
             M.SeqOf = [](int) { return TSeqHeader{.Width = 704, .Height = 480, .Aspect = 3, .BitRate = 20000}; };
         }},
        {"standard matrix drops the loaded one in every header",
         [](TMovie &M) { M.SeqOf = [](int) { return TSeqHeader{.Intra = Intra}; }; },
         [&](TPassSettings &S) { SameMatrices(S); S.IntraMatrix = TMatrixMode::Standard; S.ChangeIntraMatrix = true; },
         [](TMovie &M) { M.SeqOf = [](int) { return TSeqHeader{}; }; }},
        {"manual matrix", {},
         [&](TPassSettings &S) {
             SameMatrices(S);
             S.NonIntraMatrix = TMatrixMode::Manual;
             S.ChangeNonIntraMatrix = true;
             std::copy(Manual, Manual + 64, S.ManualNonIntraMatrix.begin());
         },
         [](TMovie &M) { M.SeqOf = [](int) { return TSeqHeader{.NonIntra = Manual}; }; }},
        {"same as source on a later header without matrix",
         [](TMovie &M) { M.SeqOf = [](int S) { return S == 0 ? TSeqHeader{.Intra = Intra} : TSeqHeader{}; }; },
         [&](TPassSettings &S) { SameMatrices(S); S.ChangeFrameRate = true; S.Dst.FrameRateCode = 6; },
         [](TMovie &M) {
             M.SeqOf = [](int S) {
                 return S == 0 ? TSeqHeader{.FrameRate = 6, .Intra = Intra} : TSeqHeader{.FrameRate = 6};
             };
         }},
        {"progressive_sequence", {},
         [](TPassSettings &S) { S.ChangeProgSeq = true; S.Dst.ProgressiveSequence = 1; },
         [](TMovie &M) { M.Ext.ProgSeq = 1; }},
        {"top_field_first and progressive_frame, chroma_420_type with it in 4:2:0", {},
         [](TPassSettings &S) {
             S.ChangeTff = S.ChangeProgFrame = true;
             S.Dst.TopFieldFirst = 0;
             S.Dst.ProgressiveFrame = 1;
         },
         [](TMovie &M) { M.Pce.Tff = 0; M.Pce.ProgFrame = 1; M.Pce.Middle = 0x21; }},
        {"progressive_frame with other fields of the sequence extension changed", {},
         [&](TPassSettings &S) {
             SameMatrices(S);
             S.ChangeBitRate = S.ChangeProgFrame = true;
             S.Dst.BitRate = 20000;
             S.Dst.ProgressiveFrame = 1;
         },
         [](TMovie &M) {
             M.SeqOf = [](int) { return TSeqHeader{.BitRate = 20000}; };
             M.Pce.ProgFrame = 1;
             M.Pce.Middle = 0x21;
         }},
        // A picture display extension holds as many frame centre offsets as
        // its picture shows fields or frames: the last is repeated, a surplus
        // left out.
        {"progressive_sequence 1: one offset, not the two of an interlaced frame",
         [](TMovie &M) { M.PicDisplay = {{-48, 16}, {-40, 8}}; },
         [](TPassSettings &S) { S.ChangeProgSeq = true; S.Dst.ProgressiveSequence = 1; },
         [](TMovie &M) { M.Ext.ProgSeq = 1; M.PicDisplay = {{-48, 16}}; }},
        {"progressive_sequence 0: the offset repeated for the second field",
         [](TMovie &M) { M.Ext.ProgSeq = 1; M.Pce.ProgFrame = 1; M.PicDisplay = {{-32768, 32767}}; },
         [](TPassSettings &S) { S.ChangeProgSeq = true; S.Dst.ProgressiveSequence = 0; },
         [](TMovie &M) { M.Ext.ProgSeq = 0; M.PicDisplay = {{-32768, 32767}, {-32768, 32767}}; }},
        {"top_field_first of a frame shown three times",
         [](TMovie &M) {
             M.Ext.ProgSeq = 1;
             M.Pce = {.Tff = 0, .Middle = 0x22, .ProgFrame = 1}; // repeat_first_field 1
             M.PicDisplay = {{1, 2}, {3, 4}};
         },
         [](TPassSettings &S) { S.ChangeTff = true; S.Dst.TopFieldFirst = 1; },
         [](TMovie &M) { M.Pce.Tff = 1; M.PicDisplay = {{1, 2}, {3, 4}, {3, 4}}; }},
        {"top_field_first of interlaced frames: the count stays",
         [](TMovie &M) { M.Pce.Middle = 0x22; M.PicDisplay = {{1, 2}, {3, 4}, {5, 6}}; },
         [](TPassSettings &S) { S.ChangeTff = true; S.Dst.TopFieldFirst = 0; },
         [](TMovie &M) { M.Pce.Tff = 0; }},
        {"field pictures: one offset whatever the sequence",
         [](TMovie &M) { M.FieldPictures = true; M.PicDisplay = {{7, -7}}; },
         [](TPassSettings &S) { S.ChangeProgSeq = true; S.Dst.ProgressiveSequence = 1; },
         [](TMovie &M) { M.Ext.ProgSeq = 1; }},
        {"picture display extensions removed as junk", [](TMovie &M) { M.PicDisplay = {{1, 1}, {2, 2}}; },
         [](TPassSettings &S) {
             S.RemoveJunk = true;
             S.ChangeProgSeq = true;
             S.Dst.ProgressiveSequence = 1;
         },
         [](TMovie &M) { M.Ext.ProgSeq = 1; M.PicDisplay.clear(); }},
        {"surplus sequence extension bytes", [](TMovie &M) { M.Ext.Surplus = {0x00, 0x00}; },
         [](TPassSettings &S) { S.CorrectSeqExtLength = true; }, [](TMovie &M) { M.Ext.Surplus = {}; }},
        {"display extension removed", {}, [](TPassSettings &S) { S.SeqDispExt = TChangeMode::Remove; },
         [](TMovie &M) { M.Disp.reset(); }},
        {"display extension added to a stream without one", [](TMovie &M) { M.Disp.reset(); },
         [](TPassSettings &S) {
             S.SeqDispExt = TChangeMode::Add;
             const TBytes B = SeqDispExt({.VideoFormat = 1, .Colour = false, .Width = 540});
             S.Dst.SeqDispExtBytes.assign(B.begin(), B.end());
         },
         [](TMovie &M) { M.Disp = TSeqDispExtFields{.VideoFormat = 1, .Colour = false, .Width = 540}; }},
        {"display extension added replaces the source's", {},
         [](TPassSettings &S) {
             S.SeqDispExt = TChangeMode::Add;
             const TBytes B = SeqDispExt({.Primaries = 5, .Transfer = 5, .Matrix = 5, .Height = 480});
             S.Dst.SeqDispExtBytes.assign(B.begin(), B.end());
         },
         [](TMovie &M) { M.Disp = TSeqDispExtFields{.Primaries = 5, .Transfer = 5, .Matrix = 5, .Height = 480}; }},
        {"display extension changed", {},
         [](TPassSettings &S) {
             S.SeqDispExt = TChangeMode::Change;
             S.Dst.ColourDescription = 1;
             S.Dst.DisplayHorizontalSize = 540;
             S.Dst.DisplayVerticalSize = 576;
         },
         [](TMovie &M) { M.Disp->Width = 540; }},
        {"junk removed", [](TMovie &M) { M.Junk = true; }, [](TPassSettings &S) { S.RemoveJunk = true; },
         [](TMovie &M) { M.Junk = false; }},
        {"sequence end codes removed, the bytes after them stay", [](TMovie &M) { M.SeqEnd = true; },
         [](TPassSettings &S) { S.RemoveSeqEnd = true; },
         [](TMovie &M) { M.SeqEndCode = false; }},
        {"broken link cleared", [](TMovie &M) { M.GopOf = [](int) { return TGop{.Hours = 2, .Closed = 0, .Broken = 1}; }; },
         [](TPassSettings &S) { S.ZeroBrokenLink = true; },
         [](TMovie &M) { M.GopOf = [](int) { return TGop{.Hours = 2, .Closed = 0, .Broken = 0}; }; }},
        {"time codes reset from 10:59:59:24",
         [](TMovie &M) { M.GopOf = [](int) { return TGop{.Drop = 1, .Hours = 3, .Minutes = 3}; }; },
         [](TPassSettings &S) {
             S.ResetTimeStamps = true;
             S.Dst.TimeCodeHours = 10;
             S.Dst.TimeCodeMinutes = 59;
             S.Dst.TimeCodeSeconds = 59;
             S.Dst.TimeCodePictures = 24;
         },
         [](TMovie &M) {
             // three frames per GOP at 25 frames/s
             M.GopOf = [](int G) {
                 const unsigned Frames = 24 + 3 * static_cast<unsigned>(G);
                 return Frames < 25 ? TGop{.Hours = 10, .Minutes = 59, .Seconds = 59, .Pictures = Frames}
                                    : TGop{.Hours = 11, .Pictures = Frames - 25};
             };
         }},
        {"time codes of field pictures at the source rate",
         [](TMovie &M) { M.FieldPictures = true; },
         [](TPassSettings &S) {
             S.ResetTimeStamps = true;
             S.ChangeFrameRate = true;
             S.Dst.FrameRateCode = 5;
             S.IntraMatrix = S.NonIntraMatrix = TMatrixMode::SameAsSource;
         },
         [](TMovie &M) {
             M.SeqOf = [](int) { return TSeqHeader{.FrameRate = 5}; };
             M.GopOf = [](int G) { return TGop{.Pictures = 3 * static_cast<unsigned>(G)}; };
         }},
        {"user data removed", [](TMovie &M) { M.PicUserData = "pic"; },
         [](TPassSettings &S) { S.UserData = TChangeMode::Remove; },
         [](TMovie &M) { M.SeqUserData.reset(); M.PicUserData.reset(); }},
        {"user data changed", [](TMovie &M) { M.PicUserData = "pic"; },
         [](TPassSettings &S) { S.UserData = TChangeMode::Change; S.Dst.UserData = "NEW!"; },
         [](TMovie &M) { M.SeqUserData = "NEW!"; M.PicUserData = "NEW!"; }},
        {"user data changed to nothing", {},
         [](TPassSettings &S) { S.UserData = TChangeMode::Change; S.Dst.UserData = ""; },
         [](TMovie &M) { M.SeqUserData = ""; }},
        {"user data added once", [](TMovie &M) { M.PicUserData = "pic"; },
         [](TPassSettings &S) {
             S.UserData = TChangeMode::Add;
             S.UserDataRepeat = TUserDataRepeat::Once;
             S.Dst.UserData = "once";
         },
         [](TMovie &M) { M.SeqUserData.reset(); M.PicUserData.reset(); M.UdBeforeFirstGop = "once"; }},
        {"user data added every GOP", {},
         [](TPassSettings &S) {
             S.UserData = TChangeMode::Add;
             S.UserDataRepeat = TUserDataRepeat::EveryGop;
             S.Dst.UserData = "gop";
         },
         [](TMovie &M) { M.SeqUserData.reset(); M.UdFirstPictureOfGop = "gop"; }},
        {"user data added every picture", [](TMovie &M) { M.SecondRowFirst = 4; },
         [](TPassSettings &S) {
             S.UserData = TChangeMode::Add;
             S.UserDataRepeat = TUserDataRepeat::EveryPicture;
             S.Dst.UserData = "pic";
         },
         [](TMovie &M) { M.SeqUserData.reset(); M.UdEveryPicture = "pic"; }},
        {"user data added every field picture", [](TMovie &M) { M.FieldPictures = true; },
         [](TPassSettings &S) {
             S.UserData = TChangeMode::Add;
             S.UserDataRepeat = TUserDataRepeat::EveryPicture;
             S.Dst.UserData = "f";
         },
         [](TMovie &M) { M.SeqUserData.reset(); M.UdEveryPicture = "f"; }},
    };
    for (const TOptionCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Host.Messages.clear();
        TMovie In;
        if (C.Source)
            C.Source(In);
        TMovie Out = In;
        C.Expected(Out);
        Engine = std::make_unique<TQuodlify>(100, 100, Host);
        const TBytes Result = Pass(Bytes(In), C.Options);
        EXPECT_EQ(Result, Bytes(Out));
        ExpectNoMessage();
    }
}

// ---------------------------------------------------------------- the cut

TEST_F(TPassTest, CutStartsTheSecondPartAtTheChosenSequenceHeader)
{
    TMovie M;
    M.Sequences = 3;
    const std::vector<TBytes> P = Parts(M);
    const TBytes First = Pass(Bytes(M), [](TPassSettings &S) {
        S.Cut = true;
        S.CutSequence = 2;
    });
    ExpectNoMessage();
    EXPECT_EQ(First, Cat({P[0], P[1]}));
    ASSERT_TRUE(fs::exists(Dir.File("out.1.m2v")));
    const TBytes Second = ReadFileBytes(Dir.File("out.1.m2v"));
    EXPECT_EQ(Second, Cat({P[2], P[3]}));
    EXPECT_EQ(TBytes(Second.begin(), Second.begin() + 4), StartCode(0xB3));
    EXPECT_FALSE(fs::exists(Dir.File("out.2.m2v"))) << "one cut per pass";
    EXPECT_EQ(Result.SequenceCount, 3u);
    EXPECT_EQ(Result.Destination, Dir.File("out.1.m2v"));
}

TEST_F(TPassTest, CutWithRewrittenHeadersAndTimeCodesAcrossParts)
{
    TMovie M;
    M.Sequences = 3;
    TMovie Expected = M;
    Expected.SeqOf = [](int) { return TSeqHeader{.Aspect = 3}; };
    Expected.GopOf = [](int G) { return TGop{.Pictures = 3 * static_cast<unsigned>(G)}; };
    Expected.UdBeforeFirstGop = "x";
    Expected.SeqUserData.reset();
    const std::vector<TBytes> P = Parts(Expected);
    Dst = Dir.File("clip.m2v");
    const TBytes First = Pass(Bytes(M), [](TPassSettings &S) {
        S.Cut = true;
        S.CutSequence = 3;
        S.ChangeAspect = true;
        S.Dst.AspectRatio = 3;
        S.IntraMatrix = S.NonIntraMatrix = TMatrixMode::SameAsSource;
        S.ResetTimeStamps = true;
        S.UserData = TChangeMode::Add;
        S.Dst.UserData = "x";
    });
    ExpectNoMessage();
    EXPECT_EQ(First, Cat({P[0], P[1], P[2]}));
    EXPECT_EQ(ReadFileBytes(Dir.File("clip.1.m2v")), P[3]);
}

TEST_F(TPassTest, CutFailures)
{
    TMovie M;
    M.Sequences = 3;
    const std::vector<TBytes> P = Parts(M);
    struct TCase {
        const char *Name;
        std::string Dst;
        std::string Existing; // a next part that exists already
        int32_t Code;
        std::string FirstPart;
    };
    const std::vector<TCase> Cases = {
        {"declined overwrite of the next part", "out.0.m2v", "out.1.m2v", ErrCutting, "out.0.m2v"},
        {"no part after 255", "out.255.m2v", "", ErrQuodException, "out.255.m2v"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Host.Messages.clear();
        Host.Answers = {TMsgResult::No};
        Engine = std::make_unique<TQuodlify>(100, 100, Host);
        if (!C.Existing.empty())
            WriteFileBytes(Dir.File(C.Existing), {1, 2, 3});
        Dst = Dir.File(C.Dst);
        const TBytes First = Pass(Bytes(M), [](TPassSettings &S) {
            S.Cut = true;
            S.CutSequence = 2;
        });
        if (!C.Existing.empty()) {
            // The overwrite question; the error is returned.
            ASSERT_EQ(Host.Messages.size(), 1u);
            EXPECT_EQ(Host.Messages[0].Buttons, TMsgButtons::YesNo);
            Host.Messages.erase(Host.Messages.begin());
            EXPECT_EQ(ReadFileBytes(Dir.File(C.Existing)), (TBytes{1, 2, 3}));
        }
        ExpectOneError(C.Code);
        EXPECT_EQ(First, Cat({P[0], P[1]})) << "the part written so far stays";
    }
}

// ---------------------------------------------------------------- stop, pause

TEST_F(TPassTest, StopAndPauseThroughTheHost)
{
    TMovie M;
    const TBytes Source = Bytes(M);
    struct TCase {
        const char *Name;
        int At;          // the event call that requests
        bool PauseFirst; // pause, then stop while paused
        bool Resume;     // pause, then resume
        int32_t ReadBufSize = 100;
    };
    // The ninth start code is the second slice of the first picture: with
    // a block that holds the whole stream, its events come from inside the
    // run of slices the scan copies by itself.
    ASSERT_EQ(Source[AfterPrefix(Source, 9)], 0x02);
    const std::vector<TCase> Cases = {
        {"stop before the first start code", 1, false, false},
        {"stop at the seventh", 7, false, false},
        {"pause then stop", 7, true, false},
        {"pause then resume", 7, true, true},
        {"stop at a slice", 9, false, false, 4096},
        {"pause at a slice then stop", 9, true, false, 4096},
        {"pause at a slice then resume", 9, true, true, 4096},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Engine = std::make_unique<TQuodlify>(C.ReadBufSize, 100, Host);
        Host.EventCalls = Host.WaitCalls = 0;
        Host.OnEvents = [&] {
            TQuodlify &E = *Engine;
            if (Host.WaitCalls == 0 && Host.EventCalls == C.At) {
                if (C.PauseFirst)
                    E.Pause();
                else
                    E.Stop();
            }
            if (Host.WaitCalls == 3)
                C.Resume ? E.Resume() : E.Stop();
        };
        const TBytes Out = Pass(Source);
        Host.OnEvents = nullptr;
        ExpectNoMessage();
        EXPECT_FALSE(Result.Error);
        EXPECT_EQ(Result.Stopped, !C.Resume);
        if (C.Resume) {
            EXPECT_EQ(Out, Source);
            EXPECT_EQ(Host.EventCalls, CountPrefixes(Source)) << "once per start code";
        } else {
            // Everything up to the prefix of the start code not handled.
            const TBytes Expected(Source.begin(), Source.begin() + static_cast<long>(AfterPrefix(Source, C.At)));
            EXPECT_EQ(Out, Expected);
            EXPECT_EQ(TBytes(Out.end() - 3, Out.end()), (TBytes{0x00, 0x00, 0x01}));
        }
        EXPECT_EQ(Host.WaitCalls, C.PauseFirst ? 3 : 0);
    }
}

// A host that needs no events at slices (the command line's): slices are
// copied in runs without stopping at each, with the same result, with
// every search and block size; the events still come at every other start
// code.
TEST_F(TPassTest, AHostWithoutEventsAtSlicesGetsTheSameResult)
{
    TMovie M;
    M.Sequences = 3;
    M.PicturesPerGop = 4;
    // And, after a sequence, pictures whose slices follow the picture
    // header directly, as in MPEG-1: a run may begin before the first slice.
    TMovie Short;
    Short.Sequences = 1;
    Short.Tail = {};
    const TBytes Picture2 = Cat({Picture(1, 2), Slice(1), Slice(2), Slice(3)});
    const TBytes Mpeg1 = Cat({Bytes(Short), Gop({}), Picture(0, 1), Slice(1), Slice(2), Picture2, Picture2});
    struct TOptionCase {
        const char *Name;
        std::function<void(TPassSettings &)> Set;
    };
    const std::vector<TOptionCase> Options = {
        {"no option", {}},
        {"user data before every picture's first slice",
         [](TPassSettings &S) {
             S.UserData = TChangeMode::Add;
             S.UserDataRepeat = TUserDataRepeat::EveryPicture;
             S.Dst.UserData = "new";
         }},
        {"frame rate",
         [](TPassSettings &S) {
             S.IntraMatrix = S.NonIntraMatrix = TMatrixMode::SameAsSource;
             S.ChangeFrameRate = true;
             S.Dst.FrameRateCode = 4;
         }},
    };
    for (const TPrefixSearch S : {TPrefixSearch::Bytes, TPrefixSearch::Sse2, TPrefixSearch::Avx2, TPrefixSearch::Avx512}) {
        if (!PrefixSearchSupported(S))
            continue;
        const TPrefixSearch Old = SetPrefixSearch(S);
        for (const TBytes &Source : {Bytes(M), Mpeg1}) {
            int NotSlices = 0;
            for (size_t I = 0; I + 3 < Source.size(); ++I)
                if (Source[I] == 0 && Source[I + 1] == 0 && Source[I + 2] == 1 &&
                    !(Source[I + 3] >= 0x01 && Source[I + 3] <= 0xAF))
                    ++NotSlices;
            for (const int32_t ReadBufSize : {100, 4096, 2500000}) {
                for (const TOptionCase &O : Options) {
                    SCOPED_TRACE("search " + std::to_string(static_cast<int>(S)) + ", " + std::to_string(Source.size()) + " bytes, block " +
                                 std::to_string(ReadBufSize) + ", " + O.Name);
                    Engine = std::make_unique<TQuodlify>(ReadBufSize, 100, Host);
                    Host.EverySlice = true;
                    Host.EventCalls = 0;
                    const TBytes Every = Pass(Source, O.Set);
                    const int EveryCalls = Host.EventCalls;
                    const int32_t Fields = Result.FieldCount;
                    Host.EverySlice = false;
                    Host.EventCalls = 0;
                    EXPECT_EQ(Pass(Source, O.Set), Every);
                    EXPECT_EQ(Result.FieldCount, Fields);
                    EXPECT_GE(Host.EventCalls, NotSlices);
                    if (ReadBufSize > 100) {
                        EXPECT_LT(Host.EventCalls, EveryCalls);
                    }
                    ExpectNoMessage();
                }
            }
        }
        SetPrefixSearch(Old);
    }
    Host.EverySlice = true;
}

// Without events at slices, a long run of slices still lets events through
// once per read block, and a stop asked for there ends the pass at the next
// start code with everything before it written.
TEST_F(TPassTest, WithoutEventsAtSlicesAStopInALongRunEndsAtTheNextStartCode)
{
    TBytes Slices;
    for (int I = 0; I < 400; ++I)
        Slices = Cat({Slices, Slice(static_cast<uint8_t>(1 + I % 0xAF), TBytes(60, 0x55))});
    const TBytes Source = Cat({SeqHeader({}), SeqExt({}), Gop({}), Picture(0, 1), PicCodingExt({}), Slices});
    constexpr int32_t Block = 4096;
    ASSERT_GT(Source.size(), 4u * Block);
    Host.EverySlice = false;
    Engine = std::make_unique<TQuodlify>(Block, 100, Host);
    Host.EventCalls = 0;
    EXPECT_EQ(Pass(Source), Source);
    const int Calls = Host.EventCalls;
    EXPECT_LT(Calls, CountPrefixes(Source) / 4);
    EXPECT_GE(Calls, 5 + static_cast<int>(Slices.size() / Block)) << "the five headers' and one per block";
    for (const int At : {6, Calls - 1}) {
        SCOPED_TRACE(At);
        // The engine's own pass, whose source bytes taken so far say where
        // the stop was asked for.
        TEngine Inside(Block, 100, Host);
        ASSERT_FALSE(Inside.AnalyseSource(Src));
        Host.EventCalls = 0;
        int64_t AskedAt = -1;
        Host.OnEvents = [&] {
            if (Host.EventCalls == At) {
                AskedAt = Inside.FBytesDone;
                Inside.Stop();
            }
        };
        fs::remove(Dst);
        const TPassResult Stopped = Inside.RewriteStream(Src, Dst, SourceSettings(Inside.FSrcFilm));
        Host.OnEvents = nullptr;
        const TBytes Out = ReadFileBytes(Dst);
        EXPECT_FALSE(Stopped.Error);
        EXPECT_TRUE(Stopped.Stopped);
        EXPECT_GE(Stopped.StoppedAt, AskedAt);
        ASSERT_GE(Out.size(), 3u);
        EXPECT_EQ(TBytes(Source.begin(), Source.begin() + static_cast<long>(Out.size())), Out);
        EXPECT_EQ(TBytes(Out.end() - 3, Out.end()), (TBytes{0x00, 0x00, 0x01})) << "ends at a start code's prefix";
        EXPECT_GT(static_cast<int64_t>(Out.size()), AskedAt - 1) << "nothing before the stop is held back";
        EXPECT_LT(static_cast<int64_t>(Out.size()), AskedAt + 2 * 64);
        ExpectNoMessage();
    }
    Host.EverySlice = true;
}

// A picture display extension is written with the offsets its picture now
// needs only where the source's is exactly the offsets its own picture
// needs (zero stuffing after them is kept); any other is copied as it
// stands. The in-place scan finds the change of length.
TEST_F(TPassTest, PictureDisplayExtensionsRewrittenOnlyWhereTheirOffsetsAreKnown)
{
    const std::vector<TCentreOffset> Two = {{-16, 8}, {16, -8}}; // an interlaced frame's
    const TBytes Pde = PicDisplayExt(Two);
    const auto Picture = [](THeaderStream &S) { S.Picture(0, 1).PictureCodingExtension({}); };
    struct TCase {
        const char *Name;
        std::function<void(THeaderStream &)> Source;
        std::function<void(THeaderStream &)> Expected; // none: copied as it stands
    };
    const std::vector<TCase> Cases = {
        {"exactly its offsets, zero stuffing after them",
         [&](THeaderStream &S) { Picture(S); S.Raw(Pde).Fill(2, 0x00).Slice(); },
         [&](THeaderStream &S) { Picture(S); S.Raw(PicDisplayExt({Two[0]})).Fill(2, 0x00).Slice(); }},
        {"the source ends right after it", [&](THeaderStream &S) { Picture(S); S.Raw(Pde); },
         [&](THeaderStream &S) { Picture(S); S.Raw(PicDisplayExt({Two[0]})); }},
        {"a byte of its own after its offsets",
         [&](THeaderStream &S) { Picture(S); S.Raw(Pde).Fill(1, 0x5A).Slice(); }, {}},
        {"fewer bytes than its offsets",
         [&](THeaderStream &S) { Picture(S); S.Raw(PicDisplayExt({Two[0]})).Slice(); }, {}},
        {"the source ends inside it",
         [&](THeaderStream &S) { Picture(S); S.Raw(TBytes(Pde.begin(), Pde.end() - 2)); }, {}},
        {"no picture coding extension since the picture header",
         [&](THeaderStream &S) { S.Picture(0, 1).Raw(Pde).Slice(); }, {}},
        {"right after the sequence extension", [&](THeaderStream &S) { S.Raw(Pde); Picture(S); S.Slice(); }, {}},
    };
    const auto Options = [](TPassSettings &S) {
        S.ChangeProgSeq = true;
        S.Dst.ProgressiveSequence = 1;
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        THeaderStream In, Out;
        In.SequenceHeader().SequenceExtension({.ProgSeq = 0});
        Out.SequenceHeader().SequenceExtension({.ProgSeq = 1});
        C.Source(In);
        if (C.Expected) {
            C.Expected(Out);
        } else {
            const TBytes Prefix = Cat({SeqHeader(), SeqExt({.ProgSeq = 0})});
            Out.Raw(TBytes(In.Bytes.begin() + static_cast<long>(Prefix.size()), In.Bytes.end()));
        }
        Engine = std::make_unique<TQuodlify>(100, 100, Host);
        EXPECT_EQ(Pass(In.Bytes, Options), Out.Bytes);
        ExpectNoMessage();

        EXPECT_EQ(Scan(true).Scan.MisalignedAt >= 0, C.Expected != nullptr);
    }
}

// Found by the pass fuzz target: a sequence extension followed by stuffing
// and slices, with a display extension added after every sequence
// extension. The copy after a rewritten header stops at the next start
// code, slice or not, so the new extension follows the sequence extension's
// bytes, also where the pass takes slices in runs (a block that holds the
// whole stream).
TEST_F(TPassTest, AnExtensionAddedBeforeSlicesFollowsTheSequenceExtension)
{
    const TBytes Disp = SeqDispExt({.VideoFormat = 1, .Colour = false, .Width = 540});
    const TBytes Slices = Cat({Slice(1), Slice(2), Slice(3)});
    const TBytes Stuffing = {0x00, 0x00, 0x00};
    const TBytes Source = Cat({SeqHeader({}), SeqExt({}), Stuffing, Slices});
    for (const int32_t ReadBufSize : {100, 4096}) {
        SCOPED_TRACE(ReadBufSize);
        Engine = std::make_unique<TQuodlify>(ReadBufSize, 100, Host);
        EXPECT_EQ(Pass(Source,
                       [&](TPassSettings &S) {
                           S.SeqDispExt = TChangeMode::Add;
                           S.Dst.SeqDispExtBytes.assign(Disp.begin(), Disp.end());
                       }),
                  Cat({SeqHeader({}), SeqExt({}), Stuffing, Disp, Slices}));
        ExpectNoMessage();
    }
}

TEST_F(TPassTest, AScanFindsALengthChangeRightBeforeASlice)
{
    // User data added before every picture's first slice: a scan that keeps
    // every length finds the change at the second slice's start code (runs
    // of slices copied as they stand are taken only where the scan is
    // aligned), and one that goes on realigns once per picture.
    TMovie M;
    M.SeqUserData.reset(); // (added user data replace the source's)
    const TBytes Source = Bytes(M);
    const size_t SecondSlice = FindCode(Source, 0x02, 1);
    ASSERT_EQ(FindCode(Source, 0x01, 1) + Slice(1).size(), SecondSlice);
    for (const int32_t ReadBufSize : {100, 4096}) {
        SCOPED_TRACE(ReadBufSize);
        Engine = std::make_unique<TQuodlify>(ReadBufSize, 100, Host);
        WriteFileBytes(Src, Source);
        ASSERT_FALSE(Engine->AnalyseSource(Src));
        Settings = SourceSettings(Engine->Source());
        Settings.UserData = TChangeMode::Add;
        Settings.UserDataRepeat = TUserDataRepeat::EveryPicture;
        Settings.Dst.UserData = "new";
        const TPassResult Strict = Scan(true);
        EXPECT_FALSE(Strict.ScanComplete);
        EXPECT_EQ(Strict.Scan.MisalignedAt, static_cast<int64_t>(SecondSlice));
        const TPassResult Realigning = Scan(false);
        EXPECT_TRUE(Realigning.ScanComplete);
        EXPECT_EQ(Realigning.Scan.Realigned, 2 * 2 * 3);
        ExpectNoMessage();
    }
}

// The user data's state is each pass's own: data added once are written
// again by the next pass of the same engine, and data due at a GOP whose
// pass stopped before its first slice are not written by the next pass.
TEST_F(TPassTest, UserDataStateIsEachPasssOwn)
{
    TMovie In;
    In.SeqUserData.reset();
    TMovie Out = In;
    Out.UdBeforeFirstGop = "once";
    const auto Once = [](TPassSettings &S) {
        S.UserData = TChangeMode::Add;
        S.UserDataRepeat = TUserDataRepeat::Once;
        S.Dst.UserData = "once";
    };
    EXPECT_EQ(Pass(Bytes(In), Once), Bytes(Out));
    EXPECT_EQ(Pass(Bytes(In), Once), Bytes(Out)) << "the second pass";

    const auto EveryGop = [](TPassSettings &S) {
        S.UserData = TChangeMode::Add;
        S.UserDataRepeat = TUserDataRepeat::EveryGop;
        S.Dst.UserData = "gop";
    };
    const TBytes Source = Bytes(In);
    ASSERT_EQ(Source[AfterPrefix(Source, 4)], 0xB8);
    Host.EventCalls = 0;
    Host.OnEvents = [&] {
        if (Host.EventCalls == 5) // the picture after the first GOP header
            Engine->Stop();
    };
    Pass(Source, EveryGop);
    Host.OnEvents = nullptr;
    ASSERT_TRUE(Result.Stopped);
    const TBytes NoGop = Cat({SeqHeader({}), SeqExt({}), Picture(0, 1), PicCodingExt({}), Slice(1), Slice(2)});
    EXPECT_EQ(Pass(NoGop, EveryGop), NoGop);
    ExpectNoMessage();
}

TEST_F(TPassTest, ProgressDuringThePass)
{
    TMovie M;
    const TBytes Source = Bytes(M);
    std::vector<int32_t> Seen;
    Host.OnEvents = [&] { Seen.push_back(Engine->Progress()); };
    EXPECT_EQ(Pass(Source), Source);
    Host.OnEvents = nullptr;
    ASSERT_FALSE(Seen.empty());
    EXPECT_EQ(Seen.front(), 0);
    for (size_t I = 1; I < Seen.size(); ++I) {
        EXPECT_GE(Seen[I], Seen[I - 1]);
        EXPECT_LE(Seen[I], 999);
    }
    EXPECT_EQ(Engine->Progress(), 0) << "no reader after the pass";
}

// ---------------------------------------------------------------- failures

TEST_F(TPassTest, OpenFailuresWriteNothing)
{
    // A missing source.
    const int Files = OpenFileCount();
    Result = Engine->RewriteStream(Dir.File("missing.m2v"), Dst, TPassSettings{});
    ExpectOneError(ErrReadBufOpen);
    EXPECT_EQ(Result.Error.System, ENOENT);
    EXPECT_FALSE(fs::exists(Dst));

    // A declined overwrite: the file stays, the pass says so without a
    // system error.
    Host.Messages.clear();
    WriteFileBytes(Src, Bytes(TMovie{}));
    WriteFileBytes(Dst, {9, 9});
    Host.Answers = {TMsgResult::No};
    ASSERT_FALSE(Engine->AnalyseSource(Src));
    Result = Engine->RewriteStream(Src, Dst, SourceSettings(Engine->Source()));
    EXPECT_EQ(Result.Error, (TError{ResultDeclined, 0, ""}));
    ASSERT_EQ(Host.Messages.size(), 1u);
    EXPECT_EQ(Host.Messages[0].Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(ReadFileBytes(Dst), (TBytes{9, 9}));
    EXPECT_EQ(OpenFileCount(), Files);
}

TEST_F(TPassTest, ValueOutsideItsFieldEndsThePassWith240)
{
    TMovie M;
    const TBytes Source = Bytes(M);
    const TBytes Out = Pass(Source, [](TPassSettings &S) {
        S.ChangeSize = true;
        S.Dst.HorizontalSize = 4096;
    });
    ExpectOneError(ErrQuodException);
    EXPECT_EQ(ResultText(Result.Error, true).substr(0, L_ErrQuodException.size()), L_ErrQuodException);
    // What was copied before the failure reaches the file; the held prefix
    // does not.
    EXPECT_EQ(Out, Cat({M.Lead, StartCode(0xB3)}));
}

TEST_F(TPassTest, WriteFailureOnAFullDeviceIsReported)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    struct TCase {
        const char *Name;
        int32_t WriteBufSize; // 100: fails during the pass; large: at the end
    };
    for (const TCase C : {TCase{"during the pass", 100}, TCase{"when the writer is released", 2000000}}) {
        SCOPED_TRACE(C.Name);
        Host.Messages.clear();
        Engine = std::make_unique<TQuodlify>(100, C.WriteBufSize, Host);
        Host.Answers = {TMsgResult::Yes}; // /dev/full exists: overwrite it
        Dst = "/dev/full";
        TMovie M;
        M.Sequences = 4;
        Pass(Bytes(M));
        ASSERT_GE(Host.Messages.size(), 1u);
        EXPECT_EQ(Host.Messages[0].Buttons, TMsgButtons::YesNo);
        Host.Messages.erase(Host.Messages.begin());
        ExpectOneError(ErrWriteBufFlush);
        EXPECT_EQ(Result.Error.System, ENOSPC);
        const std::string Text = ResultText(Result.Error, true);
        EXPECT_NE(Text.find(L_ErrWriteBufFlush), std::string::npos);
        EXPECT_NE(Text.find("(code: " + std::to_string(ENOSPC) + ")"), std::string::npos);
    }
}

// Lowers the file size limit for the duration of a test, with SIGXFSZ
// ignored so that a write past it fails with EFBIG.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit New = FOld;
        New.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &New);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

TEST_F(TPassTest, WriteFailurePastTheFileSizeLimit)
{
    TMovie M;
    M.Sequences = 4;
    const TBytes Source = Bytes(M);
    const std::vector<TBytes> P = Parts(M);
    struct TCase {
        const char *Name;
        int32_t WriteBufSize;
        bool Cut;
        size_t Limit;
        size_t Written;        // what the first part holds afterwards
        bool SecondPart;
    };
    const size_t FirstPart = P[0].size() + P[1].size();
    const std::vector<TCase> Cases = {
        {"block writes during the pass", 100, false, 300, 300, false},
        {"the final write", 2000000, false, 1000, 0, false},
        {"the first part's last write at the cut", 2000000, true, FirstPart - 1, 0, false},
        {"the second part", 100, true, FirstPart + 10, FirstPart, true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Host.Messages.clear();
        Engine = std::make_unique<TQuodlify>(100, C.WriteBufSize, Host);
        Host.EventCalls = 0;
        WriteFileBytes(Src, Source);
        ASSERT_FALSE(Engine->AnalyseSource(Src));
        Settings = SourceSettings(Engine->Source());
        Settings.Cut = C.Cut;
        Settings.CutSequence = 2;
        fs::remove(Dir.File("out.1.m2v"));
        fs::remove(Dst);
        const int Files = OpenFileCount();
        {
            TFileSizeLimit Limit(C.Limit);
            Result = Engine->RewriteStream(Src, Dst, Settings);
        }
        ExpectOneError(ErrWriteBufFlush);
        EXPECT_EQ(Result.Error.System, EFBIG);
        if (C.WriteBufSize == 100 && !C.Cut) {
            EXPECT_LT(Host.EventCalls, CountPrefixes(Source) / 2) << "the pass ends at the failure";
        }
        const TBytes Out = ReadFileBytes(Dst);
        EXPECT_LE(Out.size(), C.Limit);
        if (C.Written > 0) {
            EXPECT_EQ(Out, TBytes(Source.begin(), Source.begin() + static_cast<long>(C.Written)));
        }
        EXPECT_EQ(fs::exists(Dir.File("out.1.m2v")), C.SecondPart);
        EXPECT_EQ(OpenFileCount(), Files);
    }
}

} // namespace
