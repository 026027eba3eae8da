// The start-code scan moves whole spans of the read block at once; it must
// leave the destination, the window and the reader exactly where a scan of
// one byte at a time leaves them, wherever blocks and the source end.
#include <gtest/gtest.h>

#include <random>

#include "engine/Quodlify.h"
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

} // namespace

TEST(StartCodeScan, MatchesByteByByteScanAtEveryBlockOffset)
{
    std::mt19937 Rng(20261212);
    TTempDir Dir;
    const std::string Src = Dir.File("src"), Dst = Dir.File("dst");
    for (int Round = 0; Round < 300; ++Round) {
        const size_t Size = 1 + Rng() % 200;
        const int32_t BufSize = static_cast<int32_t>(100 + Rng() % 40); // the engine's smallest blocks
        const int32_t ReadBlock = static_cast<int32_t>(1 + Rng() % 16);
        const auto Bytes = RandomStream(Rng, Size);
        WriteFileBytes(Src, Bytes);
        const uint32_t Ops = static_cast<uint32_t>(Rng());

        TFakeHost Host;
        TQuodlify Engine(BufSize, BufSize, Host);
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
