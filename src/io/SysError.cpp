/*
 * Keeps one system error per thread, set from a given code or from errno, and turns a code into
 * the system's text, cut to 256 characters and trimmed at its end.
 */
#include "io/SysError.h"

#include <cerrno>

#include "io/Platform.h"

namespace {
thread_local int GLastSystemError = 0;
}

void SetLastSystemError(int Code) { GLastSystemError = Code; }

void CaptureSystemError() { GLastSystemError = errno; }

int LastSystemError() { return GLastSystemError; }

std::string SystemErrorText(int Code)
{
    std::string S = SystemMessage(Code);
    if (S.size() > 256)
        S.resize(256);
    // Bytes up to a space and full stops are dropped from the end, so a message such as "No such
    // file.\n" becomes "No such file".
    while (!S.empty()) {
        const unsigned char C = static_cast<unsigned char>(S.back());
        if (C <= ' ' || C == '.')
            S.pop_back();
        else
            break;
    }
    return S;
}
