// The analysed header record as text: a listing in the window's words, and
// one JSON object whose keys are the record's field names.
#pragma once

#include <string>

#include "engine/Film.h"

// The item a list of the window shows for a code ("4:3", "25.000"), or
// "reserved (N)" for a code without an item.
std::string AspectText(uint8_t Code);
std::string FrameRateText(uint8_t Code);

// Every value of the record, one per line (lines end in '\n').
std::string FilmToText(const TFilm &Film);

// One JSON object, keys in the record's declaration order, ending in '\n'.
std::string FilmToJson(const TFilm &Film);

// A message text for the terminal: every CR LF becomes a newline.
std::string TerminalText(const std::string &Text);
