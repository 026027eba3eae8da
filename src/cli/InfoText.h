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

// An option's value as a message shows it: control characters (C0, DEL, C1
// and bytes that are no UTF-8) as \xHH, and a value longer than Longest
// bytes cut four bytes before ("..."), followed by its length; between
// Quote characters (the length after them) unless Quote is 0.
std::string ShownValue(const std::string &Value, char Quote = 0, size_t Longest = 64);

// The pulldown info shows: of the first GOPs where the analysis looked,
// else of the first GOP's field map.
std::string PulldownCadenceOf(const TFilm &Film);
