// The language file "language.ini": the message table in section Extra; the
// window adds its control texts through the same file. It is read from the
// user's folder, from beside the program (a portable copy) or from the
// package's English texts, and written only into the user's folder.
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

// The user's folder of the program's settings, with a trailing '/':
// $XDG_CONFIG_HOME/quodlify/ where XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/quodlify/; empty when neither is set.
std::string UserConfigDir();
// The package's language file with the English texts for a program in the
// folder Dir: <prefix>/share/quodlify/language.ini for <prefix>/bin/; empty
// for a program in a folder of another name.
std::string SharedLanguageFile(const std::string &Dir = ProgramDir());

// The places of the language file, each empty where there is none.
struct TLanguageFiles {
    std::string User;     // the user's file, the only one written at close
    std::string Portable; // beside the program, where its folder is the user's to write
    std::string Shared;   // the package's English texts
    // The file read: the first of the three that is a regular file; empty
    // when none is.
    std::string ToRead() const;
    // The file written by WriteLanguage: a portable copy when that is the
    // file read, else the user's file.
    std::string ToWrite() const;
    // The file written when the window closes: the user's file, when neither
    // it nor a portable copy exists yet; empty otherwise.
    std::string ToWriteAtClose() const;
};
// The places for a program in ProgramDir with the user's folder UserDir:
// "language.ini" in each folder (none for an empty one; beside the program
// only where FolderWritable), and SharedFile as it is.
TLanguageFiles FindLanguageFiles(const std::string &ProgramDir, const std::string &UserDir,
                                 const std::string &SharedFile);
// Creates the missing folders of File's path (mode 0700, as for the user's
// settings); true when its folder is there.
bool MakeFolderOf(const std::string &File);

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
