/*
 * Turns the analysed header record into text for info: a labelled listing, and a JSON object. It
 * also holds helpers that make option values and messages fit for a terminal. Both listings first
 * build a THeaderFields, which walks the header syntax descriptions over the record and keeps each
 * field's value under its syntax name. Most lines therefore look fields up by those names rather
 * than reading record members. An unknown name throws std::logic_error, so every name used here
 * must be one a description declares. ShownValue and TerminalText work on any string and don't
 * touch the record.
 */
#include "cli/InfoText.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Cadence.h"
#include "engine/SyntaxVisitors.h"
#include "lang/Cp1252.h"
#include "lang/Messages.h"
#include "matrix/ExtraJobs.h"
#include "options/Lists.h"
#include "options/Options.h"

namespace {

std::string Num(long long V) { return std::to_string(V); }

std::string YesNo(bool B) { return B ? "yes" : "no"; }

// The container the analysis found.
std::string ContainerName(const TFilm &F)
{
    // Only a transport stream with 192-byte packets gets its own name; any other pack size gets
    // the plain name. Elementary streams, and any value outside the switch, reach the return
    // below.
    switch (F.Container) {
    case TContainer::ProgramStream: return "program stream";
    case TContainer::TransportStream:
        return F.PackSize == 192 ? "transport stream (192-byte packets)" : "transport stream";
    case TContainer::Elementary: break;
    }
    return "elementary stream";
}

// User data as characters of the single-byte code page; bytes without a
// printable character show as '.'.
std::string CharView(const std::string &Bytes)
{
    std::string S;
    for (char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        // These are the C0 controls, DEL and the five positions Windows-1252 leaves unassigned.
        // They become '.' before the conversion, so each byte Cp1252ToUtf8 receives has a
        // character in that code page. Every other byte, 0xA0..0xFF included, passes through as
        // its code-page character.
        const bool Control = B < 0x20 || B == 0x7F || B == 0x81 || B == 0x8D || B == 0x8F ||
                             B == 0x90 || B == 0x9D;
        S += Control ? '.' : C;
    }
    return Cp1252ToUtf8(S);
}

std::string JsonString(const std::string &Text)
{
    std::string S = "\"";
    for (char C : Text) {
        const auto B = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            S += '\\';
            S += C;
        } else if (B < 0x20 || B >= 0x7F) {
            char Buf[8];
            std::snprintf(Buf, sizeof Buf, "\\u%04x", B);
            S += Buf;
        } else {
            S += C;
        }
    }
    return S + "\"";
}

// Writes the values in the order the matrix stores them, so values 8, 16, 19 give "[8, 16, 19]".
std::string JsonMatrix(const TQuantMatrix &M)
{
    std::string S = "[";
    for (size_t I = 0; I < M.size(); ++I) {
        if (I > 0)
            S += ", ";
        S += Num(M[I]);
    }
    return S + "]";
}

// Indents every line of a matrix text by two spaces and drops each CR, so text with CR LF line
// ends prints with plain newlines. For example "8 16\r\n19 22" gives "  8 16\n  19 22\n". An
// unloaded matrix prints DefaultText instead of the record's values.
std::string MatrixLines(const TQuantMatrix &M, bool Loaded, const char *DefaultText)
{
    const std::string Text = Loaded ? MatrixToText(M) : std::string(DefaultText);
    std::string S = "  ";
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r')
            continue;
        S += Text[I];
        if (Text[I] == '\n')
            S += "  ";
    }
    return S + "\n";
}

// The header fields of a record by the names their descriptions give them
// ("horizontal_size_value"): every description the record keeps values of,
// walked over it. info prints the fields it names, in its own order.
class THeaderFields {
public:
    // Each List call appends the fields of one syntax description in that description's order.
    // Find returns the first match, so should two descriptions name the same field, the order of
    // these calls decides which record value the name gives.
    explicit THeaderFields(const TFilm &F)
    {
        List(F, [](auto &S) { SequenceHeaderSyntax(S); });
        List(F, [](auto &S) { SequenceExtensionSyntax(S); });
        // The record keeps three values of the display extension (and its bytes).
        TSeqDispExt Ext;
        // Only these three members are copied; the listings read no other field of this
        // description.
        Ext.ColourDescription = F.ColourDescription;
        Ext.DisplayHorizontalSize = F.DisplayHorizontalSize;
        Ext.DisplayVerticalSize = F.DisplayVerticalSize;
        List(Ext, [](auto &S) { SequenceDisplayExtensionSyntax(S); });
        List(F, [](auto &S) { PictureCodingExtensionSyntax(S); });
        List(F, [](auto &S) { GopHeaderSyntax(S); });
    }

    // Returns the integer value of the named field; a matrix field gives 0 here and must be read
    // with Matrix.
    int64_t operator()(std::string_view Name) const { return Find(Name).Value; }
    std::string Text(std::string_view Name) const { return Num((*this)(Name)); }
    // Throws when the named field holds an integer, so a wrong name fails at once instead of
    // printing a wrong matrix.
    const TQuantMatrix &Matrix(std::string_view Name) const
    {
        const TNamedField &F = Find(Name);
        if (F.Matrix == nullptr)
            throw std::logic_error("no matrix field " + std::string(Name));
        return *F.Matrix;
    }

private:
    // One field as the walk saw it: an integer field has its Value and a null Matrix, any other
    // field has Value 0 and Matrix pointing at the member.
    struct TNamedField {
        const char *Name;
        int64_t Value;
        const TQuantMatrix *Matrix; // a matrix field's values
    };

    // ForEachField calls the lambda with each field's name and a reference to its member. Integral
    // values are copied into Value; any other value is kept by address, so it must be a
    // TQuantMatrix for the pointer to fit, and that pointer refers into Rec.
    template <class TRec, class TSyntax>
    void List(const TRec &Rec, TSyntax &&Syntax)
    {
        ForEachField(Rec, Syntax, [this](const char *Name, const auto &Value) {
            if constexpr (std::is_integral_v<std::decay_t<decltype(Value)>>)
                FFields.push_back({Name, Value, nullptr});
            else
                FFields.push_back({Name, 0, &Value});
        });
    }

    // A linear search that returns the first field of that name. An unknown name throws
    // std::logic_error instead of giving a default value.
    const TNamedField &Find(std::string_view Name) const
    {
        for (const TNamedField &F : FFields)
            if (Name == F.Name)
                return F;
        throw std::logic_error("no header field " + std::string(Name));
    }

    std::vector<TNamedField> FFields;
};

// The pulldown of the first GOP and the rate the stream displays at.
std::string DisplayRateExact(const TFilm &F)
{
    // Gives the rate as the fraction DisplayRateOf returns, numerator then denominator; Num 24 and
    // Den 1 give "24/1".
    const TRate R = DisplayRateOf(F);
    return std::to_string(R.Num) + "/" + std::to_string(R.Den);
}

void AddDisplayLines(std::string &S, const TFilm &F)
{
    S += "Pulldown (first GOP): " + PulldownCadenceOf(F) + "\n";
    S += "Display rate: " + RateText(DisplayRateOf(F)) + " frames/s (" + DisplayRateExact(F) + ")\n";
}

} // namespace

std::string PulldownCadenceOf(const TFilm &Film)
{
    // A cadence the analysis stored comes first; only when it is empty is one worked out from the
    // first GOP's fields.
    return Film.PulldownCadence.empty() ? FirstGopCadence(Film) : Film.PulldownCadence;
}

std::string ShownValue(const std::string &Value, char Quote, size_t Longest)
{
    const size_t Size = Value.size();
    // A value longer than Longest keeps Longest - 4 bytes: 100 bytes with Longest 64 show 60
    // bytes, then "...", the quotes and " (100 bytes)". Longest must be at least 4 for this
    // subtraction.
    const size_t End = Size > Longest ? Longest - 4 : Size;
    std::string S;
    const auto Escape = [&S](unsigned char B) {
        char Buf[8];
        std::snprintf(Buf, sizeof Buf, "\\x%02X", B);
        S += Buf;
    };
    size_t I = 0;
    while (I < End) {
        const auto B = static_cast<unsigned char>(Value[I]);
        if (B < 0x20 || B == 0x7F) {
            Escape(B);
            ++I;
            continue;
        }
        if (B < 0x80) {
            S += static_cast<char>(B);
            ++I;
            continue;
        }
        // A UTF-8 sequence: its length by the first byte, continuation
        // bytes after it, the code point not a C1 control (U+0080..U+009F).
        const size_t Length = B >= 0xC2 && B <= 0xDF ? 2 : B >= 0xE0 && B <= 0xEF ? 3 : B >= 0xF0 && B <= 0xF4 ? 4 : 0;
        // A sequence that would run past End, where the value is cut, counts as invalid here. Its
        // lead byte is then escaped and the rest are examined one by one.
        bool Valid = Length > 0 && I + Length <= End;
        for (size_t K = 1; Valid && K < Length; ++K)
            Valid = (static_cast<unsigned char>(Value[I + K]) & 0xC0) == 0x80;
        if (Valid && B == 0xC2 && static_cast<unsigned char>(Value[I + 1]) < 0xA0)
            Valid = false;
        // An invalid byte is escaped alone and the next byte is looked at afresh: bytes E9 41 show
        // as \xE9 then A.
        if (!Valid) {
            Escape(B);
            ++I;
            continue;
        }
        S += Value.substr(I, Length);
        I += Length;
    }
    // The ellipsis goes inside the quotes and the byte count after them, as in 'abc...' (100
    // bytes).
    if (End < Size)
        S += "...";
    if (Quote != 0)
        S = Quote + S + Quote;
    if (End < Size)
        S += " (" + std::to_string(Size) + " bytes)";
    return S;
}

// Only a CR directly followed by LF is dropped; a lone CR, or a CR at the very end, stays.
std::string TerminalText(const std::string &Text)
{
    std::string S;
    S.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')
            continue;
        S += Text[I];
    }
    return S;
}

std::string FilmToText(const TFilm &F)
{
    // Each line reads a header field through H by its syntax name. Record members are read
    // directly where no description holds the value: found flags, field maps, user data and
    // container.
    const THeaderFields H(F);
    std::string S;
    const auto Line = [&S](const std::string &Label, const std::string &Value) {
        S += Label + ": " + Value + "\n";
    };
    // A header field's value as a number.
    const auto Field = [&Line, &H](const std::string &Label, const char *Name) { Line(Label, H.Text(Name)); };
    const auto Found = [](bool B) { return B ? "found" : "not found"; };
    const auto Matrix = [&](const std::string &Label, const char *LoadName, const char *Name, const char *DefaultText) {
        // A matrix counts as loaded only when its load flag is exactly 1; then the record's matrix
        // is printed, otherwise the default text.
        const bool Loaded = H(LoadName) == 1;
        Line(Label, Loaded ? L_Manual : L_Standard);
        S += MatrixLines(H.Matrix(Name), Loaded, DefaultText);
    };

    // sequence_header()
    Line("Resolution", H.Text("horizontal_size_value") + " X " + H.Text("vertical_size_value"));
    Line("Aspect", AspectText(static_cast<uint8_t>(H("aspect_ratio_information"))));
    Line("Framerate", FrameRateText(static_cast<uint8_t>(H("frame_rate_code"))));
    Line("Bitrate [bps]", Num(BitRateBitsPerSecond(F)));
    Field(L_VBVBuffSize, "vbv_buffer_size_value");
    Field(L_ConstrParameters, "constrained_parameters_flag");
    Matrix(L_Intra, "load_intra_quantiser_matrix", "intra_quantiser_matrix", DefaultIntraMatrixText);
    Matrix(L_NonIntra, "load_non_intra_quantiser_matrix", "non_intra_quantiser_matrix", DefaultNonIntraMatrixText);
    // sequence_extension()
    Line("Sequence Extension", Found(F.SeqExtFound));
    Field("Profile and level", "profile_and_level_indication");
    Field(L_ProgSeq, "progressive_sequence");
    Field("Chroma format", "chroma_format");
    Line("Size extensions (horizontal, vertical)",
         H.Text("horizontal_size_extension") + ", " + H.Text("vertical_size_extension"));
    Field("Bit rate extension", "bit_rate_extension");
    Field("VBV buffer size extension", "vbv_buffer_size_extension");
    Field("Low delay", "low_delay");
    Line("Frame rate extension (n, d)", H.Text("frame_rate_extension_n") + ", " + H.Text("frame_rate_extension_d"));
    // sequence_display_extension()
    Line("Sequence Display Extension", Found(F.SeqDispExtFound));
    Field("With color", "colour_description");
    Field("Horizontal size", "display_horizontal_size");
    Field("Vertical size", "display_vertical_size");
    Line("Extension bytes", BytesToHex(F.SeqDispExtBytes));
    // picture_coding_extension()
    Line("Picture Coding Extension", Found(F.PicCodingExtFound));
    Field("Frametype progressive", "progressive_frame");
    Field("top field first", "top_field_first");
    Field(L_IntraVLC, "intra_vlc_format");
    // The coded value plus 8 is the precision in bits, so a stored 2 prints as "10 bit".
    Line(L_IntraDCTPrec, Num(H("intra_dc_precision") + 8) + " bit");
    std::string Structure;
    // Values 1 to 3 get their names; any other value, 0 included, prints as its number.
    switch (H("picture_structure")) {
    case 1: Structure = L_PicStruct_tf; break;
    case 2: Structure = L_PicStruct_bf; break;
    case 3: Structure = L_PicStruct_fp; break;
    default: Structure = H.Text("picture_structure"); break;
    }
    Line(L_PicStruct, Structure);
    Line(L_Scanning, H("alternate_scan") == 1 ? L_Alternate : L_ZigZag);
    Line(L_QuantScale, H("q_scale_type") == 1 ? L_NonLinear : L_Linear);
    Field("Frame pred frame DCT", "frame_pred_frame_dct");
    Field("Concealment motion vectors", "concealment_motion_vectors");
    Field("Repeat first field", "repeat_first_field");
    Field("Chroma 420 type", "chroma_420_type");
    Field("Composite display", "composite_display_flag");
    // group_of_pictures_header()
    Line("First GOP-timestamp", H.Text("time_code_hours") + "h " + H.Text("time_code_minutes") + "m " +
                                    H.Text("time_code_seconds") + "s " + H.Text("time_code_pictures") + "f");
    Field("Drop frame", "drop_frame_flag");
    Field("Closed GOP", "closed_gop");
    Field("Broken link", "broken_link");
    // The pictures' fields
    const auto MapLine = [&S](const std::string &Label, const std::string &Row) {
        std::string L = Label;
        L.resize(15, ' ');
        S += L + Row + "\n";
    };
    MapLine("Fields coded:", F.CodedPictureTypes);
    // The tff-flag row before the top fields belongs to them, and the one after the bottom fields
    // to those, so the label appears twice.
    MapLine("tff-flag:", FieldMapText(F.TopFieldTff));
    MapLine("Top fields:", FieldMapText(F.TopFieldTypes));
    MapLine("Bottom fields:", FieldMapText(F.BottomFieldTypes));
    MapLine("tff-flag:", FieldMapText(F.BottomFieldTff));
    // User data
    Line("User Data", Found(F.UserDataFound));
    // The same user data twice: once as code-page characters, once as hex.
    Line("Char string", CharView(F.UserData));
    Line("Hex string", BytesToHex(F.UserData));
    AddDisplayLines(S, F);
    // Program or transport stream
    Line("Multiplexed", YesNo(F.Multiplexed));
    Line("Pack size", Num(F.PackSize));
    Line("Container", ContainerName(F));
    return S;
}

std::string FilmToJson(const TFilm &F)
{
    const THeaderFields H(F);
    std::string S = "{\n";
    bool First = true;
    // Puts a comma and newline before every key but the first, so the last key needs no trailing
    // comma removed; the return adds the closing newline and brace.
    const auto Key = [&](const char *Name, const std::string &Value) {
        if (!First)
            S += ",\n";
        First = false;
        S += "  \"" + std::string(Name) + "\": " + Value;
    };
    // A header field by its name in the description, under the record's name.
    const auto Field = [&Key, &H](const char *Name, const char *FieldName) { Key(Name, H.Text(FieldName)); };
    const auto Bool = [](bool B) { return std::string(B ? "true" : "false"); };
    // In the record's declaration order.
    Key("SeqDispExtBytes", JsonString(BytesToHex(F.SeqDispExtBytes)));
    Key("Multiplexed", Bool(F.Multiplexed));
    Key("PackSize", Num(F.PackSize));
    Key("Container", JsonString(ContainerName(F)));
    Field("HorizontalSize", "horizontal_size_value");
    Field("VerticalSize", "vertical_size_value");
    Key("SeqExtFound", Bool(F.SeqExtFound));
    Key("SeqDispExtFound", Bool(F.SeqDispExtFound));
    Field("ColourDescription", "colour_description");
    Key("PicCodingExtFound", Bool(F.PicCodingExtFound));
    Key("UserDataFound", Bool(F.UserDataFound));
    Key("UserData", JsonString(BytesToHex(F.UserData)));
    Field("DisplayHorizontalSize", "display_horizontal_size");
    Field("DisplayVerticalSize", "display_vertical_size");
    Field("FrameRateCode", "frame_rate_code");
    Field("AspectRatio", "aspect_ratio_information");
    Field("BitRate", "bit_rate_value");
    Key("BitRateBitsPerSecond", Num(BitRateBitsPerSecond(F)));
    Field("VbvBufferSize", "vbv_buffer_size_value");
    Field("ConstrainedParameters", "constrained_parameters_flag");
    Field("LoadIntraMatrix", "load_intra_quantiser_matrix");
    Field("LoadNonIntraMatrix", "load_non_intra_quantiser_matrix");
    Key("IntraMatrix", JsonMatrix(H.Matrix("intra_quantiser_matrix")));
    Key("NonIntraMatrix", JsonMatrix(H.Matrix("non_intra_quantiser_matrix")));
    // The matrices a decoder uses: the loaded one, else the standard one.
    const bool IntraLoaded = H("load_intra_quantiser_matrix") == 1;
    const bool NonIntraLoaded = H("load_non_intra_quantiser_matrix") == 1;
    Key("IntraMatrixInUse", JsonMatrix(IntraLoaded ? H.Matrix("intra_quantiser_matrix") : DefaultIntraMatrix));
    Key("IntraMatrixLoaded", Bool(IntraLoaded));
    Key("NonIntraMatrixInUse",
        JsonMatrix(NonIntraLoaded ? H.Matrix("non_intra_quantiser_matrix") : DefaultNonIntraMatrix));
    Key("NonIntraMatrixLoaded", Bool(NonIntraLoaded));
    Field("ProfileAndLevel", "profile_and_level_indication");
    Field("ProgressiveSequence", "progressive_sequence");
    Field("ChromaFormat", "chroma_format");
    Field("HorizontalSizeExt", "horizontal_size_extension");
    Field("VerticalSizeExt", "vertical_size_extension");
    Field("BitRateExt", "bit_rate_extension");
    Field("VbvBufferSizeExt", "vbv_buffer_size_extension");
    Field("LowDelay", "low_delay");
    Field("FrameRateExtN", "frame_rate_extension_n");
    Field("FrameRateExtD", "frame_rate_extension_d");
    Field("IntraDcPrecision", "intra_dc_precision");
    Field("PicStructure", "picture_structure");
    Field("TopFieldFirst", "top_field_first");
    Field("FramePredFrameDct", "frame_pred_frame_dct");
    Field("ConcealmentMotionVectors", "concealment_motion_vectors");
    Field("QScaleType", "q_scale_type");
    Field("IntraVlcFormat", "intra_vlc_format");
    Field("AlternateScan", "alternate_scan");
    Field("RepeatFirstField", "repeat_first_field");
    Field("Chroma420Type", "chroma_420_type");
    Field("ProgressiveFrame", "progressive_frame");
    Field("CompositeDisplay", "composite_display_flag");
    // CodedPictureTypes is already text; the four maps go through FieldMapText as in the text
    // listing.
    Key("CodedPictureTypes", JsonString(F.CodedPictureTypes));
    Key("TopFieldTypes", JsonString(FieldMapText(F.TopFieldTypes)));
    Key("BottomFieldTypes", JsonString(FieldMapText(F.BottomFieldTypes)));
    Key("TopFieldTff", JsonString(FieldMapText(F.TopFieldTff)));
    Key("BottomFieldTff", JsonString(FieldMapText(F.BottomFieldTff)));
    Field("DropFrame", "drop_frame_flag");
    Field("TimeCodeHours", "time_code_hours");
    Field("TimeCodeMinutes", "time_code_minutes");
    Field("TimeCodeSeconds", "time_code_seconds");
    Field("TimeCodePictures", "time_code_pictures");
    Field("ClosedGop", "closed_gop");
    Field("BrokenLink", "broken_link");
    Key("PulldownCadence", JsonString(PulldownCadenceOf(F)));
    Key("DisplayRate", JsonString(DisplayRateExact(F)));
    return S + "\n}\n";
}
