// Bytes in memory whose size is told as a bound until they are read to
// their end (as a container's video read while its walk goes on).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "io/ByteSource.h"
#include "io/SysError.h"

class TBoundedSource : public TByteSource {
public:
    TBoundedSource(std::vector<uint8_t> Bytes, int64_t Bound) : FBytes(std::move(Bytes)), FBound(Bound) {}
    int64_t Size() const override { return FEnded ? static_cast<int64_t>(FBytes.size()) : FBound; }
    bool Read(int64_t At, uint8_t *Out, size_t Count) override
    {
        return ReadSome(At, Out, Count) == static_cast<int64_t>(Count);
    }
    int64_t ReadSome(int64_t At, uint8_t *Out, size_t Count) override
    {
        if (FFailAt >= 0 && At + static_cast<int64_t>(Count) > FFailAt) {
            SetLastSystemError(EIO);
            return -1;
        }
        const int64_t Have = std::max<int64_t>(0, static_cast<int64_t>(FBytes.size()) - At);
        const int64_t N = std::min<int64_t>(Have, static_cast<int64_t>(Count));
        std::copy_n(FBytes.begin() + At, N, Out);
        if (N < static_cast<int64_t>(Count)) {
            FEnded = true;
            SetLastSystemError(0); // past the end
        }
        return N;
    }
    int64_t FFailAt = -1; // reads that reach this offset fail

private:
    std::vector<uint8_t> FBytes;
    int64_t FBound;
    bool FEnded = false;
};
