// The lists the user chooses from (aspect ratio, frame rate, what becomes of
// the display extensions and the user data, how often user data are added):
// the window's items, whose index is the code written, and the words the
// command line takes for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TOptionList {
    std::vector<const char *> Items;  // the window's items; the index is the code
    std::vector<const char *> Words;  // the command line's word per item; nullptr: none
    bool ItemsTaken;                  // the command line takes the window's items too
};

extern const TOptionList AspectList;     // "---", "1:1", "4:3", "16:9", "2.21:1"
extern const TOptionList FrameRateList;  // "---", "23.976" ... "60.000"
extern const TOptionList ModeList;       // "don't change", "add", "change", "remove"
extern const TOptionList RepeatList;     // "once", "every GOP", "every picture"
// video_format 0..5: the command line's words (the window has no items).
extern const TOptionList VideoFormatList;  // "component", "pal", "ntsc", "secam", "mac", "unspecified"

// Names of the values of the colour description, as the command line takes
// them (besides the numbers 1..255).
struct TNamedValue {
    const char *Name;
    uint8_t Value;
};
extern const std::vector<TNamedValue> ColourPrimariesNames;
extern const std::vector<TNamedValue> TransferCharacteristicsNames;
extern const std::vector<TNamedValue> MatrixCoefficientsNames;
// The value of a name; -1 for a name not listed.
int NamedValueOf(const std::vector<TNamedValue> &Names, const std::string &Name);
// "bt709|bt470m|..."
std::string NamesShown(const std::vector<TNamedValue> &Names);
// The name of a value, or the number.
std::string ValueName(const std::vector<TNamedValue> &Names, uint8_t Value);

inline int ItemCount(const TOptionList &List) { return static_cast<int>(List.Items.size()); }

// The item a freshly analysed source selects: its code, or no selection (-1)
// for a code without an item.
int ItemIndexOf(const TOptionList &List, int Code);

// The item index a command-line word selects; -1 for a word not taken.
int WordIndexOf(const TOptionList &List, const std::string &Word);

// The command line's words, as help and refusals list them ("keep|add|...").
std::string WordsShown(const TOptionList &List);

// The item the window shows for a code ("4:3", "25.000"), or "reserved (N)"
// for a code without an item.
std::string AspectText(uint8_t Code);
std::string FrameRateText(uint8_t Code);
