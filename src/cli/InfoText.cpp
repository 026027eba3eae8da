#include "cli/InfoText.h"

#include <cstdio>

#include "engine/Cadence.h"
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

// The pulldown of the first GOP and the rate the stream displays at.
std::string DisplayRateExact(const TFilm &F)
{
    const TRate R = DisplayRateOf(F);
    return std::to_string(R.Num) + "/" + std::to_string(R.Den);
}

void AddDisplayLines(std::string &S, const TFilm &F)
{
    S += "Pulldown (first GOP): " + FirstGopCadence(F) + "\n";
    S += "Display rate: " + RateText(DisplayRateOf(F)) + " frames/s (" + DisplayRateExact(F) + ")\n";
}

} // namespace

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
    std::string S;
    const auto Line = [&S](const std::string &Label, const std::string &Value) {
        S += Label + ": " + Value + "\n";
    };
    // Sequence header
    Line("Resolution", Num(F.HorizontalSize) + " X " + Num(F.VerticalSize));
    Line("Aspect", AspectText(F.AspectRatio));
    Line("Framerate", FrameRateText(F.FrameRateCode));
    Line("Bitrate [bps]", Num(BitRateBitsPerSecond(F)));
    Line(L_VBVBuffSize, Num(F.VbvBufferSize));
    Line(L_ConstrParameters, Num(F.ConstrainedParameters));
    Line(L_Intra, F.LoadIntraMatrix == 1 ? L_Manual : L_Standard);
    S += MatrixLines(F.IntraMatrix, F.LoadIntraMatrix == 1, DefaultIntraMatrixText);
    Line(L_NonIntra, F.LoadNonIntraMatrix == 1 ? L_Manual : L_Standard);
    S += MatrixLines(F.NonIntraMatrix, F.LoadNonIntraMatrix == 1, DefaultNonIntraMatrixText);
    // Sequence extension
    Line("Sequence Extension", F.SeqExtFound ? "found" : "not found");
    Line("Profile and level", Num(F.ProfileAndLevel));
    Line(L_ProgSeq, Num(F.ProgressiveSequence));
    Line("Chroma format", Num(F.ChromaFormat));
    Line("Size extensions (horizontal, vertical)", Num(F.HorizontalSizeExt) + ", " + Num(F.VerticalSizeExt));
    Line("Bit rate extension", Num(F.BitRateExt));
    Line("VBV buffer size extension", Num(F.VbvBufferSizeExt));
    Line("Low delay", Num(F.LowDelay));
    Line("Frame rate extension (n, d)", Num(F.FrameRateExtN) + ", " + Num(F.FrameRateExtD));
    // Sequence display extension
    Line("Sequence Display Extension", F.SeqDispExtFound ? "found" : "not found");
    Line("With color", Num(F.ColourDescription));
    Line("Horizontal size", Num(F.DisplayHorizontalSize));
    Line("Vertical size", Num(F.DisplayVerticalSize));
    Line("Extension bytes", BytesToHex(F.SeqDispExtBytes));
    // Picture coding extension
    Line("Picture Coding Extension", F.PicCodingExtFound ? "found" : "not found");
    Line("Frametype progressive", Num(F.ProgressiveFrame));
    Line("top field first", Num(F.TopFieldFirst));
    Line(L_IntraVLC, Num(F.IntraVlcFormat));
    Line(L_IntraDCTPrec, Num(F.IntraDcPrecision + 8) + " bit");
    std::string Structure;
    switch (F.PicStructure) {
    case 1: Structure = L_PicStruct_tf; break;
    case 2: Structure = L_PicStruct_bf; break;
    case 3: Structure = L_PicStruct_fp; break;
    default: Structure = Num(F.PicStructure); break;
    }
    Line(L_PicStruct, Structure);
    Line(L_Scanning, F.AlternateScan == 1 ? L_Alternate : L_ZigZag);
    Line(L_QuantScale, F.QScaleType == 1 ? L_NonLinear : L_Linear);
    Line("Frame pred frame DCT", Num(F.FramePredFrameDct));
    Line("Concealment motion vectors", Num(F.ConcealmentMotionVectors));
    Line("Repeat first field", Num(F.RepeatFirstField));
    Line("Chroma 420 type", Num(F.Chroma420Type));
    Line("Composite display", Num(F.CompositeDisplay));
    // Group of pictures
    Line("First GOP-timestamp", Num(F.TimeCodeHours) + "h " + Num(F.TimeCodeMinutes) + "m " +
                                    Num(F.TimeCodeSeconds) + "s " + Num(F.TimeCodePictures) + "f");
    Line("Drop frame", Num(F.DropFrame));
    Line("Closed GOP", Num(F.ClosedGop));
    Line("Broken link", Num(F.BrokenLink));
    const auto MapLine = [&S](const std::string &Label, const std::string &Row) {
        std::string L = Label;
        L.resize(15, ' ');
        S += L + Row + "\n";
    };
    MapLine("Fields coded:", F.CodedPictureTypes);
    MapLine("tff-flag:", FieldMapText(F.TopFieldTff));
    MapLine("Top fields:", FieldMapText(F.TopFieldTypes));
    MapLine("Bottom fields:", FieldMapText(F.BottomFieldTypes));
    MapLine("tff-flag:", FieldMapText(F.BottomFieldTff));
    // User data
    Line("User Data", F.UserDataFound ? "found" : "not found");
    Line("Char string", CharView(F.UserData));
    Line("Hex string", BytesToHex(F.UserData));
    // Program or transport stream
    Line("Multiplexed", YesNo(F.Multiplexed));
    Line("Pack size", Num(F.PackSize));
    Line("Container", ContainerName(F));
    AddDisplayLines(S, F);
    return S;
}

std::string FilmToJson(const TFilm &F)
{
    std::string S = "{\n";
    bool First = true;
    const auto Key = [&](const char *Name, const std::string &Value) {
        if (!First)
            S += ",\n";
        First = false;
        S += "  \"" + std::string(Name) + "\": " + Value;
    };
    const auto Bool = [](bool B) { return std::string(B ? "true" : "false"); };
    Key("SeqDispExtBytes", JsonString(BytesToHex(F.SeqDispExtBytes)));
    Key("Multiplexed", Bool(F.Multiplexed));
    Key("PackSize", Num(F.PackSize));
    Key("Container", JsonString(ContainerName(F)));
    Key("HorizontalSize", Num(F.HorizontalSize));
    Key("VerticalSize", Num(F.VerticalSize));
    Key("SeqExtFound", Bool(F.SeqExtFound));
    Key("SeqDispExtFound", Bool(F.SeqDispExtFound));
    Key("ColourDescription", Num(F.ColourDescription));
    Key("PicCodingExtFound", Bool(F.PicCodingExtFound));
    Key("UserDataFound", Bool(F.UserDataFound));
    Key("UserData", JsonString(BytesToHex(F.UserData)));
    Key("DisplayHorizontalSize", Num(F.DisplayHorizontalSize));
    Key("DisplayVerticalSize", Num(F.DisplayVerticalSize));
    Key("FrameRateCode", Num(F.FrameRateCode));
    Key("AspectRatio", Num(F.AspectRatio));
    Key("BitRate", Num(F.BitRate));
    Key("BitRateBitsPerSecond", Num(BitRateBitsPerSecond(F)));
    Key("VbvBufferSize", Num(F.VbvBufferSize));
    Key("ConstrainedParameters", Num(F.ConstrainedParameters));
    Key("LoadIntraMatrix", Num(F.LoadIntraMatrix));
    Key("LoadNonIntraMatrix", Num(F.LoadNonIntraMatrix));
    Key("IntraMatrix", JsonMatrix(F.IntraMatrix));
    Key("NonIntraMatrix", JsonMatrix(F.NonIntraMatrix));
    Key("ProfileAndLevel", Num(F.ProfileAndLevel));
    Key("ProgressiveSequence", Num(F.ProgressiveSequence));
    Key("ChromaFormat", Num(F.ChromaFormat));
    Key("HorizontalSizeExt", Num(F.HorizontalSizeExt));
    Key("VerticalSizeExt", Num(F.VerticalSizeExt));
    Key("BitRateExt", Num(F.BitRateExt));
    Key("VbvBufferSizeExt", Num(F.VbvBufferSizeExt));
    Key("LowDelay", Num(F.LowDelay));
    Key("FrameRateExtN", Num(F.FrameRateExtN));
    Key("FrameRateExtD", Num(F.FrameRateExtD));
    Key("IntraDcPrecision", Num(F.IntraDcPrecision));
    Key("PicStructure", Num(F.PicStructure));
    Key("TopFieldFirst", Num(F.TopFieldFirst));
    Key("FramePredFrameDct", Num(F.FramePredFrameDct));
    Key("ConcealmentMotionVectors", Num(F.ConcealmentMotionVectors));
    Key("QScaleType", Num(F.QScaleType));
    Key("IntraVlcFormat", Num(F.IntraVlcFormat));
    Key("AlternateScan", Num(F.AlternateScan));
    Key("RepeatFirstField", Num(F.RepeatFirstField));
    Key("Chroma420Type", Num(F.Chroma420Type));
    Key("ProgressiveFrame", Num(F.ProgressiveFrame));
    Key("CompositeDisplay", Num(F.CompositeDisplay));
    Key("CodedPictureTypes", JsonString(F.CodedPictureTypes));
    Key("TopFieldTypes", JsonString(FieldMapText(F.TopFieldTypes)));
    Key("BottomFieldTypes", JsonString(FieldMapText(F.BottomFieldTypes)));
    Key("TopFieldTff", JsonString(FieldMapText(F.TopFieldTff)));
    Key("BottomFieldTff", JsonString(FieldMapText(F.BottomFieldTff)));
    Key("DropFrame", Num(F.DropFrame));
    Key("TimeCodeHours", Num(F.TimeCodeHours));
    Key("TimeCodeMinutes", Num(F.TimeCodeMinutes));
    Key("TimeCodeSeconds", Num(F.TimeCodeSeconds));
    Key("TimeCodePictures", Num(F.TimeCodePictures));
    Key("ClosedGop", Num(F.ClosedGop));
    Key("BrokenLink", Num(F.BrokenLink));
    Key("PulldownCadence", JsonString(FirstGopCadence(F)));
    Key("DisplayRate", JsonString(DisplayRateExact(F)));
    return S + "\n}\n";
}
