// The analysed header record as text: a listing in the window's words, and
// one JSON object whose keys are the record's field names.
#pragma once

#include <string>

#include "engine/Film.h"

// Every value of the record, one per line (lines end in '\n').
std::string FilmToText(const TFilm &Film);

// One JSON object, keys in the record's declaration order, ending in '\n'.
std::string FilmToJson(const TFilm &Film);

// A message text for the terminal: every CR LF becomes a newline.
std::string TerminalText(const std::string &Text);
