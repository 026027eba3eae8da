// The program-stream and transport-stream readers on arbitrary bytes, as
// found by the sniff and forced to each kind. Every map they give must hold:
// runs in ascending elementary and file offsets inside the file, the video's
// bytes read back through it, changes mapped back onto exactly those bytes,
// a walk stopped at a limit a beginning of the whole walk, and that walk
// read on to its end (as the engine reads it) the whole video and map.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container/Container.h"

namespace {

void Check(const uint8_t *Data, size_t Size, const TContainerSniff &Sniff, int Index)
{
    TFileView View(Data, static_cast<int64_t>(Size));
    TContainerMap Map;
    const TError Error = ReadContainer(View, Sniff, Index, -1, Map);
    int64_t Total = 0;
    int64_t LastFile = -1;
    for (size_t I = 0; I < Map.Runs.size(); ++I) {
        const TRun &R = Map.Runs[I];
        const int64_t Length = Map.RunLength(I);
        if (R.Elementary != Total || Length <= 0 || R.File <= LastFile)
            __builtin_trap();
        if (R.Stride != 0 && (R.Piece == 0 || Length % R.Piece != 0 || R.Stride <= R.Piece))
            __builtin_trap();
        const int64_t Last = Map.FileOffset(I, Length - 1);
        if (R.File < 0 || Last >= static_cast<int64_t>(Size))
            __builtin_trap();
        LastFile = Last;
        Total += Length;
    }
    if (Total != Map.Size)
        __builtin_trap();
    for (size_t I = 0; I < Map.Breaks.size(); ++I)
        if (Map.Breaks[I] <= 0 || Map.Breaks[I] > Map.Size || (I > 0 && Map.Breaks[I] <= Map.Breaks[I - 1]))
            __builtin_trap();
    if (Error || Map.Size == 0)
        return;
    std::vector<uint8_t> Video(static_cast<size_t>(Map.Size));
    if (!ReadElementary(Map, View, 0, Video.data(), Video.size()))
        __builtin_trap();
    // A change of every video byte lands on exactly the video's bytes.
    const std::string All(reinterpret_cast<const char *>(Video.data()), Video.size());
    const std::vector<TChangedRange> Ranges = ToFileRanges(Map, {TChangedRange{0, All, All}});
    int64_t Mapped = 0, End = -1;
    for (const TChangedRange &R : Ranges) {
        if (R.Offset < End || R.New.empty() ||
            R.Offset + static_cast<int64_t>(R.New.size()) > static_cast<int64_t>(Size) ||
            std::memcmp(Data + R.Offset, R.New.data(), R.New.size()) != 0)
            __builtin_trap();
        End = R.Offset + static_cast<int64_t>(R.New.size());
        Mapped += static_cast<int64_t>(R.New.size());
    }
    if (Mapped != Map.Size)
        __builtin_trap();
    // A walk stopped early reads a beginning of the same video.
    TContainerMap Part;
    const int64_t Limit = Map.Size / 2 + 1;
    if (ReadContainer(View, Sniff, Index, Limit, Part) || Part.Size > Map.Size)
        __builtin_trap();
    std::vector<uint8_t> Head(static_cast<size_t>(Part.Size));
    if (!ReadElementary(Part, View, 0, Head.data(), Head.size()) ||
        std::memcmp(Head.data(), Video.data(), Head.size()) != 0)
        __builtin_trap();
    // The same walk read on in pieces of a size drawn from the input.
    TFileView WalkView(Data, static_cast<int64_t>(Size));
    TContainerMap Going;
    std::unique_ptr<TVideoWalk> Walk;
    if (ReadContainer(WalkView, Sniff, Index, Limit, Going, &Walk) || !Walk)
        __builtin_trap();
    TWalkedSource Source(Going, *Walk, View, static_cast<int64_t>(Size));
    const size_t Piece = 1 + (Size > 0 ? Data[Size - 1] : 0) * 37u;
    std::vector<uint8_t> Read(Video.size() + Piece);
    int64_t At = 0;
    for (int64_t Got; (Got = Source.ReadSome(At, Read.data() + At, Piece)) > 0;)
        At += Got;
    if (At != Map.Size || !Walk->Ended() || Source.Size() != Map.Size || Going.Runs.size() != Map.Runs.size() ||
        Going.Breaks != Map.Breaks || std::memcmp(Read.data(), Video.data(), Video.size()) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const TContainerSniff Found = SniffContainer(Data, Size);
    for (int Video : {0, 1}) {
        if (Found.Kind != TContainerKind::None)
            Check(Data, Size, Found, Video);
        // Each reader also on bytes the sniff would not give it.
        Check(Data, Size, TContainerSniff{TContainerKind::ProgramStream, 0, 0}, Video);
        Check(Data, Size, TContainerSniff{TContainerKind::TransportStream, 188, 0}, Video);
        Check(Data, Size, TContainerSniff{TContainerKind::TransportStream, 192, Size > 5 ? 5 : 0}, Video);
    }
    return 0;
}
