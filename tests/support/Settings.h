// Settings of a pass for tests: the source's own values with nothing to
// change, made directly or from the values the window shows for a source.
#pragma once

#include <functional>
#include <stdexcept>

#include "engine/Settings.h"
#include "options/Options.h"

// Settings that change nothing: Dst holds the source's values (what a
// rewriter writes where a test sets only a flag), every flag off, the
// standard matrices. A test sets the fields it changes.
inline TPassSettings SourceSettings(const TFilm &Source)
{
    TPassSettings S;
    S.Dst = Source;
    return S;
}

// The settings CheckOptions makes from the values the window shows for
// Source (SourceDefaults), after Change has edited them; a refusal throws
// with its text.
inline TPassSettings DefaultSettings(const TFilm &Source, const std::function<void(TOptionInput &)> &Change = {})
{
    TOptionInput In = SourceDefaults(Source);
    if (Change)
        Change(In);
    TOptionCheck C = CheckOptions(Source, In);
    if (!C.Ok())
        throw std::runtime_error("options refused: " + C.Refusal.Text);
    return C.Settings;
}
