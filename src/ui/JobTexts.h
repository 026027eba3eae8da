// The window's words for the write job: its errors and notes, the outcomes
// of a recover, the line of a container's video and the rows of its video
// streams. Texts are Windows-1252 with CR LF line breaks, from the message
// table; file names (UTF-8, as the fields hold them) go into them through
// ShownName.
#pragma once

#include <cstdint>
#include <string>

#include "job/WriteJob.h"

// A file name (UTF-8) as a message shows it.
std::string ShownName(const std::string &Name);

// What the window knows of a failed job besides the job.
struct TJobErrorContext {
    const TWriteJob &Job;
    std::string Source;      // as named
    std::string Destination; // a new file's
    int Video = 1;           // the container's video stream asked for
    std::string LengthName;  // the control whose value changes the video's length
};

// The message of a job's error; empty where the window shows none (a stop,
// a declined overwrite: the user asked for them).
std::string JobErrorText(const TError &Error, const TJobErrorContext &C);

// A note, as the window shows it.
std::string NoteText(const TJobNote &Note);

// The line under the source field while a container's video is loaded:
// "Transport stream, video 1 of 4 (PID 0x0200): ...".
std::string ContainerLine(TContainerKind Kind, int Video, int Videos, unsigned Id);
// A video stream in the list to choose from (Film: its analysed values,
// nullptr where it can't be read).
std::string VideoRow(TContainerKind Kind, int Video, unsigned Id, const TFilm *Film);

// What a recover did (R.Error 0) or why it failed, every line beginning
// with a capital letter.
std::string RecoverDoneText(const TRecoverResult &R, const std::string &Source, bool Undo);
std::string RecoverFailureText(const TRecoverResult &R, const std::string &Source);
