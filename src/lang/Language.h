// The language file "language.ini" beside the program: the message table in
// section Extra; the window adds its control texts through the same file.
#pragma once

#include <string>

#include "lang/IniFile.h"

// The default of every read from an accepted file.
extern const char *const LanguagePlaceholder; // "[language-string not defined]"

// Every CR LF to the pilcrow byte 0xB6, and back.
std::string LineBreaksToPilcrows(const std::string &Text);
std::string PilcrowsToLineBreaks(const std::string &Text);

// The folder of the program's own executable, with a trailing '/'; empty
// when it cannot be found.
std::string ProgramDir();
// A folder with a trailing '/'; an empty one (no folder) stays empty.
std::string FolderPath(const std::string &Dir);
// "language.ini" in the program's folder Dir; empty without a folder (the
// working directory is never used instead).
std::string LanguageFileName(const std::string &Dir = ProgramDir());

// True when the file belongs to this program (ProgramName missing or exactly
// "Quodlify").
bool LanguageFileAccepted(const TIniFile &Ini);
// Replaces every message from the file (missing keys become the
// placeholder). Returns false, changing nothing, for another program's file.
// A missing file reads as an empty one of this program: check that the file
// exists first.
bool ReadMessages(const TIniFile &Ini);
// Writes ProgramName and every message in table order.
void WriteMessages(TIniFile &Ini);
