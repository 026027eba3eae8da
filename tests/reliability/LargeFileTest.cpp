// A source larger than 4 GiB: a real stream, a hole of zeros, the stream
// again with its first start code across 2^31, a second hole, and the stream
// once more with its first prefix across 2^32. The source is sparse; the
// destination is not, so the test needs about 10 GiB of free disk and skips
// itself without. Positions and progress past 2^31 and 2^32 are checked
// while the pass runs, and the destination is compared with the source in
// whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Faults.h"
#include "engine/Engine.h"
#include "support/Settings.h"
#include "support/TempDir.h"

namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;

void WriteAt(int Fd, const TBytes &Bytes, uint64_t Offset)
{
    ASSERT_EQ(::pwrite(Fd, Bytes.data(), Bytes.size(), static_cast<off_t>(Offset)),
              static_cast<ssize_t>(Bytes.size()));
}

// Reads both files in chunks; the offset of the first difference, or -1.
int64_t FirstDifference(const std::string &A, const std::string &B)
{
    const int Fa = ::open(A.c_str(), O_RDONLY);
    const int Fb = ::open(B.c_str(), O_RDONLY);
    constexpr size_t Chunk = 16 << 20;
    std::vector<uint8_t> Ba(Chunk), Bb(Chunk);
    int64_t Offset = 0;
    int64_t Result = -1;
    for (;;) {
        const ssize_t Na = ::read(Fa, Ba.data(), Chunk);
        const ssize_t Nb = ::read(Fb, Bb.data(), Chunk);
        if (Na != Nb || Na < 0) {
            Result = Offset;
            break;
        }
        if (Na == 0)
            break;
        if (std::memcmp(Ba.data(), Bb.data(), static_cast<size_t>(Na)) != 0) {
            size_t I = 0;
            while (Ba[I] == Bb[I])
                ++I;
            Result = Offset + static_cast<int64_t>(I);
            break;
        }
        Offset += Na;
    }
    ::close(Fa);
    ::close(Fb);
    return Result;
}

TEST(LargeSource, PassBeyondFourGiB)
{
    TTempDir Dir;
    struct statvfs Fs {};
    ASSERT_EQ(::statvfs(Dir.Path().c_str(), &Fs), 0);
    const uint64_t Free = uint64_t{Fs.f_bavail} * Fs.f_frsize;
    if (Free < 10 * GiB)
        GTEST_SKIP() << "needs 10 GiB of free disk in " << Dir.Path() << ", has " << Free / GiB << " GiB";

    const TBytes Movie = ReadFileBytes(DataFile("prog_gopseq.m2v"));
    // The first prefix of each later copy runs across 2^31 and 2^32.
    const uint64_t Second = (uint64_t{1} << 31) - 1;
    const uint64_t Third = (uint64_t{1} << 32) - 1;
    const std::string Src = Dir.File("large.m2v");
    const std::string Dst = Dir.File("large.0.m2v");
    {
        const int Fd = ::open(Src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(Fd, 0);
        WriteAt(Fd, Movie, 0);
        WriteAt(Fd, Movie, Second);
        WriteAt(Fd, Movie, Third);
        ::close(Fd);
    }
    const uint64_t Size = Third + Movie.size();

    // The engine's own pass: the reader's position is looked at.
    TFakeHost Host;
    TEngine Engine(2500000, 2000000, Host);
    ASSERT_FALSE(Engine.AnalyseSource(Src));

    // At every start code: the position handed to the progress display is
    // the reader's, and the progress is its share of the size.
    std::vector<int64_t> Done;
    int Wrong = 0;
    Host.OnEvents = [&] {
        const int64_t D = Engine.FBytesDone;
        Done.push_back(D);
        const int64_t Pos = Engine.FReader->FPos;
        const int32_t Expected =
            static_cast<int32_t>(std::nearbyint(static_cast<long double>(D) * 999 / static_cast<long double>(Size)));
        if ((Pos >= 0 && D != Pos && Done.size() > 1) || Engine.Progress() != Expected) {
            if (++Wrong <= 5)
                ADD_FAILURE() << "at " << D << ": reader at " << Pos << ", progress " << Engine.Progress()
                              << " instead of " << Expected;
        }
    };
    const TPassResult R = Engine.RewriteStream(Src, Dst, SourceSettings(Engine.FSrcFilm));
    Host.OnEvents = nullptr;
    for (const TShownMessage &M : Host.Messages)
        ADD_FAILURE() << "message shown: " << M.Text;
    EXPECT_FALSE(R.Error) << ResultText(R.Error, true);

    // The first start code of each later copy is reached at its exact
    // position, and the progress there is what the size says.
    const auto FirstPast = [&](uint64_t Limit) {
        for (const int64_t D : Done)
            if (static_cast<uint64_t>(D) > Limit)
                return D;
        return int64_t{-1};
    };
    EXPECT_EQ(FirstPast(Second), static_cast<int64_t>(Second + 3)) << "after the first hole";
    EXPECT_EQ(FirstPast(Third), static_cast<int64_t>(Third + 3)) << "after the second hole";
    for (size_t I = 1; I < Done.size(); ++I)
        ASSERT_GE(Done[I], Done[I - 1]) << "position went back at start code " << I;
    size_t Codes = 0;
    for (size_t I = 0; I + 3 < Movie.size(); ++I)
        Codes += Movie[I] == 0 && Movie[I + 1] == 0 && Movie[I + 2] == 1;
    EXPECT_EQ(Done.size(), 3 * Codes) << "start codes handled";

    struct stat St {};
    ASSERT_EQ(::stat(Dst.c_str(), &St), 0);
    EXPECT_EQ(static_cast<uint64_t>(St.st_size), Size);
    EXPECT_EQ(FirstDifference(Src, Dst), -1) << "the destination differs from the source";
}

} // namespace
