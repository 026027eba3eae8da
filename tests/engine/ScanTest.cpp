// The start-code scan moves whole spans of the read block at once; it must
// leave the destination, the window and the reader exactly where a scan of
// one byte at a time leaves them, wherever blocks and the source end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "engine/Engine.h"
#include "engine/StartCodeSearch.h"
#include "support/FakeHost.h"
#include "support/TempDir.h"

namespace {

// One byte at a time, as the scan is defined.
struct TReferenceScan {
    std::vector<uint8_t> Src, Out;
    size_t Pos = 0;
    uint8_t Window[3] = {0, 0, 0};
    uint8_t Count = 0;

    uint8_t Read()
    {
        if (Pos >= Src.size())
            throw EAbort();
        return Src[Pos++];
    }
    void Copy()
    {
        Count = 0;
        Window[0] = Read();
        Count = 1;
        Window[1] = Read();
        Count = 2;
        Window[2] = Read();
        while (!(Window[0] == 0 && Window[1] == 0 && Window[2] == 1)) {
            Out.push_back(Window[0]);
            Window[0] = Window[1];
            Window[1] = Window[2];
            Window[2] = Read();
        }
        Count = 3;
    }
    void Skip()
    {
        Window[0] = Read();
        Window[1] = Read();
        Window[2] = Read();
        while (!(Window[0] == 0 && Window[1] == 0 && Window[2] == 1)) {
            Window[0] = Window[1];
            Window[1] = Window[2];
            Window[2] = Read();
        }
    }
};

std::vector<uint8_t> RandomStream(std::mt19937 &Rng, size_t Size)
{
    // Mostly zeros and ones, so that prefixes, near-prefixes and stuffing
    // fall on every offset of a block.
    std::vector<uint8_t> S(Size);
    std::uniform_int_distribution<int> Kind(0, 9);
    std::uniform_int_distribution<int> Any(0, 255);
    for (auto &B : S) {
        const int K = Kind(Rng);
        B = static_cast<uint8_t>(K < 5 ? 0 : K < 8 ? 1 : Any(Rng));
    }
    return S;
}

// Runs copy scans to the end of Bytes with read blocks of BlockSize and
// checks everything against the byte-by-byte scan.
void ExpectSameAsReference(const std::vector<uint8_t> &Bytes, int32_t BlockSize, const std::string &What)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("src"), Bytes);
    TFakeHost Host;
    TEngine Engine(100, 100, Host);
    Engine.FReader = std::make_unique<TRBuff>(BlockSize);
    Engine.FWriter = std::make_unique<TWBuff>(5);
    ASSERT_EQ(Engine.FReader->Open(Dir.File("src")), 0) << What;
    ASSERT_EQ(Engine.FWriter->Open(Dir.File("dst")), 0) << What;
    TReferenceScan Ref;
    Ref.Src = Bytes;
    int Scans = 0;
    for (bool Ended = false; !Ended; ++Scans) {
        try {
            Engine.CopyToStartCode();
        } catch (const EAbort &) {
            Ended = true;
        }
        bool RefEnded = false;
        try {
            Ref.Copy();
        } catch (const EAbort &) {
            RefEnded = true;
        }
        ASSERT_EQ(Ended, RefEnded) << What << ", scan " << Scans;
        ASSERT_EQ(Engine.FWindowCount, Ref.Count) << What << ", scan " << Scans;
        ASSERT_EQ(0, std::memcmp(Engine.FWindow, Ref.Window, 3)) << What << ", scan " << Scans;
    }
    Engine.FreeWriter();
    EXPECT_EQ(ReadFileBytes(Dir.File("dst")), Ref.Out) << What;
}

} // namespace

TEST(StartCodeScan, BlockBoundaries)
{
    // Payload of 9 bytes, then a prefix whose bytes fall on each side of a
    // block boundary of 8, 10 or 11 bytes.
    const std::vector<uint8_t> Payload = {0xB3, 1, 2, 3, 4, 5, 6, 7, 8};
    struct TCase {
        const char *What;
        std::vector<uint8_t> Bytes;
        int32_t BlockSize;
    };
    auto Stream = [&](std::vector<uint8_t> Tail) {
        std::vector<uint8_t> S = {0, 0, 1};
        for (uint8_t B : Payload)
            S.push_back(B);
        for (uint8_t B : Tail)
            S.push_back(B);
        return S;
    };
    const TCase Cases[] = {
        {"prefix 00|00 01 across blocks", Stream({0, 0, 1, 0xB5, 9}), 12},
        {"prefix 00 00|01 across blocks", Stream({0, 0, 1, 0xB5, 9}), 13},
        {"prefix at the very end of the file", Stream({0, 0, 1}), 8},
        {"prefix at the very end, block ends with it", Stream({0, 0, 1}), 15},
        {"file ends inside a payload", Stream({0xAA, 0xBB}), 8},
        {"file ends right after 00 00", Stream({0, 0}), 8},
        {"zero stuffing across a block boundary", Stream({0, 0, 0, 0, 0, 0, 0, 1, 0xB8, 7}), 14},
        {"stuffing fills a whole block", Stream({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xB8}), 4},
        {"near prefixes 00 00 02 and 00 01", Stream({0, 0, 2, 0, 1, 0, 0, 1, 0xB2}), 9},
    };
    for (const TCase &C : Cases)
        for (int32_t Block : {C.BlockSize, C.BlockSize + 1, 3, 4, 5, 4096})
            ExpectSameAsReference(C.Bytes, Block, std::string(C.What) + " (block " + std::to_string(Block) + ")");
}

namespace {

// Copy and skip scans in a random order over random sources, with read
// blocks of every size up to 700 bytes.
void MatchesByteByByteScan()
{
    std::mt19937 Rng(20261212);
    TTempDir Dir;
    const std::string Src = Dir.File("src"), Dst = Dir.File("dst");
    for (int Round = 0; Round < 300; ++Round) {
        // Short blocks put the window on block boundaries; long ones let the
        // vector search run over whole stretches.
        const bool Long = Round % 2 != 0;
        const size_t Size = 1 + Rng() % (Long ? 3000 : 200);
        const int32_t BufSize = static_cast<int32_t>(100 + Rng() % 40); // the engine's smallest blocks
        const int32_t ReadBlock = static_cast<int32_t>(1 + Rng() % (Long ? 700 : 16));
        const auto Bytes = RandomStream(Rng, Size);
        WriteFileBytes(Src, Bytes);
        const uint32_t Ops = static_cast<uint32_t>(Rng());

        TFakeHost Host;
        TEngine Engine(BufSize, BufSize, Host);
        Engine.FReader = std::make_unique<TRBuff>(ReadBlock);
        Engine.FWriter = std::make_unique<TWBuff>(7);
        ASSERT_EQ(Engine.FReader->Open(Src), 0);
        ASSERT_EQ(Engine.FWriter->Open(Dst), 0);

        TReferenceScan Ref;
        Ref.Src = Bytes;
        int Step = 0;
        bool EngineEnded = false, RefEnded = false;
        while (!EngineEnded) {
            const bool Copy = ((Ops >> (Step++ % 32)) & 1) != 0 || Step < 2;
            try {
                Copy ? Engine.CopyToStartCode() : Engine.SkipToStartCode();
            } catch (const EAbort &) {
                EngineEnded = true;
            }
            try {
                Copy ? Ref.Copy() : Ref.Skip();
            } catch (const EAbort &) {
                RefEnded = true;
            }
            ASSERT_EQ(EngineEnded, RefEnded) << "round " << Round;
            ASSERT_EQ(Engine.FWindowCount, Ref.Count) << "round " << Round;
            for (int I = 0; I < 3; ++I)
                ASSERT_EQ(Engine.FWindow[I], Ref.Window[I]) << "round " << Round << " byte " << I;
            if (!EngineEnded) {
                const int64_t Pos = Engine.FReader->FPos;
                ASSERT_EQ(Pos < 0 ? Bytes.size() : static_cast<size_t>(Pos), Ref.Pos) << "round " << Round;
            }
        }
        Engine.FreeWriter();
        ASSERT_EQ(ReadFileBytes(Dst), Ref.Out) << "round " << Round;
    }
}

const TPrefixSearch AllSearches[] = {TPrefixSearch::Bytes, TPrefixSearch::Sse2, TPrefixSearch::Avx2,
                                     TPrefixSearch::Avx512};

const char *SearchName(TPrefixSearch S)
{
    switch (S) {
    case TPrefixSearch::Bytes:
        return "bytes";
    case TPrefixSearch::Sse2:
        return "SSE2";
    case TPrefixSearch::Avx2:
        return "AVX2";
    case TPrefixSearch::Avx512:
        return "AVX-512";
    }
    return "?";
}

// Runs Body once with each search this processor has as the scanner's.
template <class TBody> void WithEverySearch(TBody Body)
{
    for (TPrefixSearch S : AllSearches) {
        if (!PrefixSearchSupported(S)) {
            std::printf("the %s search is not covered: this processor lacks it\n", SearchName(S));
            continue;
        }
        SCOPED_TRACE(std::string("search ") + SearchName(S));
        const TPrefixSearch Old = SetPrefixSearch(S);
        Body();
        SetPrefixSearch(Old);
    }
}

} // namespace

// Each vector search finds what the byte-by-byte search finds, from every
// start to every end of a block, and reads no byte beyond the end (the
// block is exactly as long: the sanitizer build catches a read past it).
TEST(StartCodeScan, EverySearchAgreesWithBytes)
{
    std::mt19937 Rng(23);
    std::vector<std::vector<uint8_t>> Blocks;
    Blocks.push_back(RandomStream(Rng, 300));               // prefixes everywhere
    std::vector<uint8_t> Sparse(300);                        // few zeros, rare prefixes
    for (auto &B : Sparse)
        B = static_cast<uint8_t>(1 + Rng() % 255);
    for (size_t At : {3u, 64u, 65u, 66u, 127u, 128u, 129u, 200u, 297u, 299u}) {
        Sparse[At - 2] = 0;
        Sparse[At - 1] = 0;
        Sparse[At] = 1;
    }
    Sparse[150] = Sparse[151] = 0; // a zero pair without 01
    Blocks.push_back(Sparse);
    std::vector<uint8_t> Zeros(300, 0); // stuffing, one prefix at the end
    Zeros.back() = 1;
    Blocks.push_back(Zeros);
    for (TPrefixSearch S : AllSearches) {
        if (!PrefixSearchSupported(S)) {
            std::printf("the %s search is not covered: this processor lacks it\n", SearchName(S));
            continue;
        }
        for (size_t B = 0; B < Blocks.size(); ++B)
            for (int64_t Last = 2; Last < static_cast<int64_t>(Blocks[B].size()); Last += Last < 140 ? 1 : 37) {
                const std::vector<uint8_t> Block(Blocks[B].begin(), Blocks[B].begin() + Last + 1);
                for (int64_t From = 2; From <= Last; ++From) {
                    int64_t Expected = -1;
                    for (int64_t J = From; J <= Last && Expected < 0; ++J)
                        if (Block[J] == 1 && Block[J - 1] == 0 && Block[J - 2] == 0)
                            Expected = J;
                    ASSERT_EQ(FindPrefixEnd(S, Block.data(), From, Last), Expected)
                        << SearchName(S) << ", block " << B << ", from " << From << " to " << Last;
                }
            }
    }
}

TEST(StartCodeScan, MatchesByteByByteScanAtEveryBlockOffset)
{
    WithEverySearch([] { MatchesByteByByteScan(); });
}
