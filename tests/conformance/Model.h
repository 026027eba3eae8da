// The headers of a stream as ffmpeg's trace shows them, in a form that the
// conformance tests can edit: the expected destination is the source's trace
// with the intended changes applied, and must equal the destination's trace.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/Trace.h"

inline const std::string SeqHeaderName = "Sequence Header";
inline const std::string SeqExtName = "Sequence Extension";
inline const std::string SeqDispExtName = "Sequence Display Extension";
inline const std::string PicCodingExtName = "Picture Coding Extension";
inline const std::string GopName = "Group of Pictures Header";
inline const std::string PictureName = "Picture Header";
inline const std::string SliceName = "Slice Header";
inline const std::string UserDataName = "User Data";
inline const std::string SeqEndName = "Sequence End";

struct THeader {
    std::string Name;
    std::vector<std::pair<std::string, int64_t>> Fields;

    bool Has(const std::string &Field) const
    {
        for (const auto &F : Fields)
            if (F.first == Field)
                return true;
        return false;
    }
    // -1 when the header has no such field.
    int64_t Get(const std::string &Field) const
    {
        for (const auto &F : Fields)
            if (F.first == Field)
                return F.second;
        return -1;
    }
    // Changes a field that the header has.
    void Set(const std::string &Field, int64_t Value)
    {
        for (auto &F : Fields)
            if (F.first == Field)
                F.second = Value;
    }
};
using THeaders = std::vector<THeader>;

// The trace's headers, derived time code fields left out.
inline THeaders HeadersOf(const TTrace &T)
{
    THeaders H;
    int Current = -1;
    for (const auto &R : T.Records) {
        if (R.Derived)
            continue;
        if (R.Header != Current) {
            H.push_back({R.HeaderName, {}});
            Current = R.Header;
        }
        H.back().Fields.emplace_back(R.Field, R.Value);
    }
    return H;
}

// A trace made of these headers, numbered in order (for DiffTraces).
inline TTrace TraceOf(const THeaders &H)
{
    TTrace T;
    for (const auto &Header : H) {
        for (const auto &F : Header.Fields) {
            TTraceRecord R;
            R.Header = T.Headers;
            R.HeaderName = Header.Name;
            R.Field = F.first;
            R.Value = F.second;
            R.Bit = 0;
            T.Records.push_back(R);
        }
        ++T.Headers;
    }
    T.ExitCode = 0;
    return T;
}
