// info's text and JSON against the header descriptions: every field that a
// description names and the record keeps is printed, so a field added to a
// description and to the record shows up in info or fails here.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "cli/InfoText.h"
#include "engine/SyntaxVisitors.h"

namespace {

// The descriptions whose fields the record keeps. (The record keeps three
// values of the display extension, copied from its own record.)
template <class TVisitor>
void RecordSyntax(TVisitor &V)
{
    SequenceHeaderSyntax(V);
    SequenceExtensionSyntax(V);
    PictureCodingExtensionSyntax(V);
    GopHeaderSyntax(V);
}

} // namespace

TEST(InfoText, PrintsEveryDescribedFieldOfTheRecord)
{
    TFilm Base;
    Base.LoadIntraMatrix = Base.LoadNonIntraMatrix = 1; // the matrices' values are listed
    const auto Syntax = [](auto &S) { RecordSyntax(S); };
    std::vector<std::string> Names;
    ForEachField(Base, Syntax, [&Names](const char *Name, const auto &) { Names.push_back(Name); });
    ASSERT_EQ(Names.size(), 40u);
    const std::string Text = FilmToText(Base);
    const std::string Json = FilmToJson(Base);
    for (const std::string &Name : Names) {
        SCOPED_TRACE(Name);
        // The field changed by one bit (a matrix: its first value).
        TFilm Changed = Base;
        ForEachField(Changed, Syntax, [&Name](const char *Field, auto &Value) {
            if (Name != Field)
                return;
            if constexpr (std::is_integral_v<std::decay_t<decltype(Value)>>)
                Value ^= 1;
            else
                Value[0] ^= 1;
        });
        EXPECT_TRUE(FilmToText(Changed) != Text) << "not in the listing";
        EXPECT_TRUE(FilmToJson(Changed) != Json) << "not in the JSON object";
    }
}

TEST(InfoText, DisplayExtensionValuesAsTheRecordKeepsThem)
{
    TFilm F;
    F.ColourDescription = 1;
    F.DisplayHorizontalSize = 540;
    F.DisplayVerticalSize = 576;
    const std::string Text = FilmToText(F);
    EXPECT_NE(Text.find("With color: 1\nHorizontal size: 540\nVertical size: 576\n"), std::string::npos) << Text;
    const std::string Json = FilmToJson(F);
    EXPECT_NE(Json.find("\"DisplayHorizontalSize\": 540,\n  \"DisplayVerticalSize\": 576,"), std::string::npos)
        << Json;
}
