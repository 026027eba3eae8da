#include "io/SysError.h"

#include <cerrno>
#include <cstring>

namespace {
thread_local int GLastSystemError = 0;
}

void SetLastSystemError(int Code) { GLastSystemError = Code; }

void CaptureSystemError() { GLastSystemError = errno; }

int LastSystemError() { return GLastSystemError; }

std::string SystemErrorText(int Code)
{
    char Buf[257];
    Buf[0] = '\0';
    // GNU strerror_r may return a static string instead of filling Buf.
    const char *Text = strerror_r(Code, Buf, sizeof Buf);
    std::string S(Text ? Text : "");
    if (S.size() > 256)
        S.resize(256);
    while (!S.empty()) {
        const unsigned char C = static_cast<unsigned char>(S.back());
        if (C <= ' ' || C == '.')
            S.pop_back();
        else
            break;
    }
    return S;
}
