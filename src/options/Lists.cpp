#include "options/Lists.h"

namespace {

std::string ItemText(const TOptionList &List, uint8_t Code)
{
    return Code < List.Items.size() ? List.Items[Code] : "reserved (" + std::to_string(Code) + ")";
}

} // namespace

const TOptionList AspectList = {
    {"---", "1:1", "4:3", "16:9", "2.21:1"},
    {nullptr, "1:1", "4:3", "16:9", "2.21:1"},
    true,
};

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

int ItemIndexOf(const TOptionList &List, int Code) { return Code >= 0 && Code < ItemCount(List) ? Code : -1; }

int WordIndexOf(const TOptionList &List, const std::string &Word)
{
    for (int I = 0; I < ItemCount(List); ++I)
        if ((List.Words[I] && Word == List.Words[I]) || (List.ItemsTaken && Word == List.Items[I]))
            return I;
    return -1;
}

std::string WordsShown(const TOptionList &List)
{
    std::string Shown;
    for (const char *W : List.Words)
        if (W)
            Shown += (Shown.empty() ? "" : "|") + std::string(W);
    return Shown;
}

std::string AspectText(uint8_t Code) { return ItemText(AspectList, Code); }

std::string FrameRateText(uint8_t Code) { return ItemText(FrameRateList, Code); }
