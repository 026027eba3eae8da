#include "engine/CompareWriter.h"

#include <string>

#include "io/SysError.h"

int32_t TCompareSink::Take(const TWritePiece *Pieces, int Count, const uint8_t *Own, const uint8_t *OwnEnd)
{
    for (int I = 0; I < Count; ++I) {
        const TWritePiece &P = Pieces[I];
        if (P.Data >= Own && P.Data < OwnEnd) {
            for (size_t K = 0; K < P.Size; ++K) {
                const int32_t R = CompareByte(P.Data[K]);
                if (R != 0)
                    return R;
            }
            continue;
        }
        // A span of the source's own bytes at their own offsets.
        FPosition += static_cast<int64_t>(P.Size);
        const size_t Tail = P.Size < 3 ? P.Size : 3;
        for (size_t K = P.Size - Tail; K < P.Size; ++K)
            FLastBytes = (FLastBytes << 8) | P.Data[K];
    }
    return 0;
}

int32_t TCompareSink::CompareByte(uint8_t B)
{
    // The kind of the header this byte belongs to: set by its start code,
    // and for an extension by the identifier in the byte after it.
    if (FExtIdNext) {
        FHeaderKind = ExtensionKindBase + (B >> 4);
        FExtIdNext = false;
    }
    if ((FLastBytes & 0xFFFFFFu) == 0x000001u) {
        FHeaderKind = B;
        FHeaderCounted = false;
        FExtIdNext = B == 0xB5;
    }
    FLastBytes = (FLastBytes << 8) | B;

    const int64_t At = FPosition + FDelta;
    ++FPosition;
    const TRBuff &R = FSource;
    uint8_t Old = 0;
    bool InSource = true;
    if (R.FBufStart >= 0 && At >= R.FBufStart && At <= R.FBufEnd) {
        Old = R.FData[At - R.FBufStart];
    } else if (At >= 0 && At < R.FFileSize) {
        // Rare: the reader has moved on to its next block (or a source of
        // a bounded size ends before At: the output is longer).
        if (!R.ByteAt(At, Old)) {
            if (R.FByteSource != nullptr && LastSystemError() == 0)
                InSource = false;
            else
                return ErrWriteBufFlush;
        }
    } else {
        InSource = false; // beyond the source: the output is longer
    }
    if (InSource && Old == B)
        return 0;

    ++FResult.ChangedBytes;
    if (!FHeaderCounted && FHeaderKind >= 0) {
        ++FResult.HeaderCounts[FHeaderKind];
        FHeaderCounted = true;
    }
    if (!InSource)
        return 0;
    std::vector<TChangedRange> &Ranges = FResult.Ranges;
    if (!Ranges.empty() && Ranges.back().Offset + static_cast<int64_t>(Ranges.back().New.size()) == At) {
        Ranges.back().Old.push_back(static_cast<char>(Old));
        Ranges.back().New.push_back(static_cast<char>(B));
    } else {
        Ranges.push_back(TChangedRange{At, std::string(1, static_cast<char>(Old)),
                                       std::string(1, static_cast<char>(B))});
    }
    return 0;
}
