// info's text and JSON against the header descriptions: every field that a
// description names and the record keeps is printed, so a field added to a
// description and to the record shows up in info or fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/InfoText.h"
#include "engine/SyntaxVisitors.h"

namespace {

// Changes the field named Target in the record by one bit (a matrix: its
// first value); walks a group's fields whatever its flag.
struct TNudge {
    TFilm &F;
    std::string Target;

    template <auto M>
    uint32_t Field(const char *Name, uint8_t)
    {
        if (Target == Name)
            F.*M = static_cast<typename TMemberOf<M>::Type>(F.*M ^ 1);
        return 0;
    }
    uint32_t Bits(const char *, uint8_t) { return 0; }
    void Marker(const char *) {}
    template <auto M, class TBody>
    void Group(const char *Name, TBody &&Body)
    {
        Field<M>(Name, 1);
        Body();
    }
    template <auto Load, auto Values>
    void Matrix(const char *LoadName, const char *Name)
    {
        Field<Load>(LoadName, 1);
        if (Target == Name)
            (F.*Values)[0] ^= 1;
    }
};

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
    std::vector<TNamedField> Fields;
    TFieldLister<TFilm> Lister(Base, Fields);
    RecordSyntax(Lister);
    ASSERT_EQ(Fields.size(), 40u);
    const std::string Text = FilmToText(Base);
    const std::string Json = FilmToJson(Base);
    for (const TNamedField &Field : Fields) {
        SCOPED_TRACE(Field.Name);
        TFilm Changed = Base;
        TNudge Nudge{Changed, Field.Name};
        RecordSyntax(Nudge);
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
