// The system's last error, captured where a system call fails so that later
// calls cannot overwrite it before it is shown to the user.
#pragma once

#include <string>

// Remembers Code (an errno value) as the last system error of this thread.
void SetLastSystemError(int Code);
// Remembers the current errno.
void CaptureSystemError();
int LastSystemError();
// The system's text for Code, without trailing blanks, control characters
// and full stops.
std::string SystemErrorText(int Code);
