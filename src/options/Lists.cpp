/*
 * Defines the option lists and the colour-description name tables, with lookups between codes,
 * window items, command-line words and names. In each TOptionList the item index is the code.
 * Words holds one entry per item, nullptr where the command line has no word, and ItemsTaken lets
 * the item text itself be typed as well. Lookups scan in order and return the first match;
 * otherwise they return -1 or the number itself.
 */
#include "options/Lists.h"

namespace {

std::string ItemText(const TOptionList &List, uint8_t Code)
{
    // A code beyond the list, such as 7 for AspectList, gives "reserved (7)"; code 0 gives the
    // first item, such as "---".
    return Code < List.Items.size() ? List.Items[Code] : "reserved (" + std::to_string(Code) + ")";
}

} // namespace

// Words has no entry for "---", but because ItemsTaken is true, WordIndexOf still finds "---" as
// an item and returns index 0.
const TOptionList AspectList = {
    {"---", "1:1", "4:3", "16:9", "2.21:1"},
    {nullptr, "1:1", "4:3", "16:9", "2.21:1"},
    true,
};

// Both "25" and the item "25.000" select index 3.
const TOptionList FrameRateList = {
    {"---", "23.976", "24.000", "25.000", "29.970", "30.000", "50.000", "59.940", "60.000"},
    {nullptr, "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"},
    true,
};

const TOptionList ModeList = {
    {"don't change", "add", "change", "remove"},
    {"keep", "add", "change", "remove"},
    false,
};

const TOptionList RepeatList = {
    {"once", "every GOP", "every picture"},
    {"once", "gop", "picture"},
    false,
};

const TOptionList VideoFormatList = {
    {"component", "PAL", "NTSC", "SECAM", "MAC", "unspecified"},
    {"component", "pal", "ntsc", "secam", "mac", "unspecified"},
    false,
};

const std::vector<TNamedValue> ColourPrimariesNames = {
    {"bt709", 1}, {"unspecified", 2}, {"bt470m", 4}, {"bt470bg", 5}, {"smpte170m", 6}, {"smpte240m", 7},
    {"film", 8},  {"bt2020", 9},
};

const std::vector<TNamedValue> TransferCharacteristicsNames = {
    {"bt709", 1},     {"unspecified", 2}, {"bt470m", 4}, {"bt470bg", 5},
    {"smpte170m", 6}, {"smpte240m", 7},   {"linear", 8},
};

const std::vector<TNamedValue> MatrixCoefficientsNames = {
    {"bt709", 1}, {"unspecified", 2}, {"fcc", 4}, {"bt470bg", 5}, {"smpte170m", 6}, {"smpte240m", 7},
};

// The first equal name wins; every listed value lies in 1..9, so -1 cannot be mistaken for a
// value.
int NamedValueOf(const std::vector<TNamedValue> &Names, const std::string &Name)
{
    for (const TNamedValue &N : Names)
        if (Name == N.Name)
            return N.Value;
    return -1;
}

std::string NamesShown(const std::vector<TNamedValue> &Names)
{
    std::string Shown;
    for (const TNamedValue &N : Names)
        Shown += (Shown.empty() ? "" : "|") + std::string(N.Name);
    return Shown;
}

// A value without a name falls back to its decimal form: 3 in ColourPrimariesNames gives "3".
std::string ValueName(const std::vector<TNamedValue> &Names, uint8_t Value)
{
    for (const TNamedValue &N : Names)
        if (N.Value == Value)
            return N.Name;
    return std::to_string(Value);
}

// The code is the index, so only the range is checked; a negative code, or one at or past
// ItemCount, gives -1.
int ItemIndexOf(const TOptionList &List, int Code) { return Code >= 0 && Code < ItemCount(List) ? Code : -1; }

int WordIndexOf(const TOptionList &List, const std::string &Word)
{
    // Words needs an entry for every item, since Words[I] is read for each index. The word is
    // tried before the item text, and the lowest matching index wins.
    for (int I = 0; I < ItemCount(List); ++I)
        if ((List.Words[I] && Word == List.Words[I]) || (List.ItemsTaken && Word == List.Items[I]))
            return I;
    return -1;
}

std::string WordsShown(const TOptionList &List)
{
    std::string Shown;
    // nullptr words are skipped, so AspectList shows "1:1|4:3|16:9|2.21:1" without "---".
    for (const char *W : List.Words)
        if (W)
            Shown += (Shown.empty() ? "" : "|") + std::string(W);
    return Shown;
}

std::string AspectText(uint8_t Code) { return ItemText(AspectList, Code); }

std::string FrameRateText(uint8_t Code) { return ItemText(FrameRateList, Code); }
