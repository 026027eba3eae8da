// Every test stream through the built quodlify-cli, without options, with
// each option on its own and with a few realistic combinations. The oracle is
// ffmpeg: the destination's header trace must equal the source's trace with
// exactly the intended changes applied, in every header of the stream; every
// other start code (pictures and slices above all) must come out byte for
// byte; the destination must decode as cleanly as the source; and ffprobe
// must report the new frame size, aspect ratio, frame rate, field order and
// time codes.
//
// Table: fixtures (streams under tests/data) x cases (options). What a case
// changes is written once, as an edit of the source's trace (ExpectedHeaders)
// and as the classes of start codes it may touch (TouchedClasses).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

#include "conformance/Harness.h"
#include "conformance/Model.h"
#include "lang/Messages.h"
#include "support/PassOracles.h"
#include "support/TempDir.h"
#include "support/Trace.h"

namespace {

// ---------------------------------------------------------------- fixtures

struct TFixture {
    const char *Name;            // test name part
    const char *File;            // under tests/data
    const std::string *Refusal;  // message of a source the CLI refuses (exit 1)
    bool DecodesCleanly = true;  // the source decodes without errors
};

const TFixture Fixtures[] = {
    {"prog_gopseq", "prog_gopseq.m2v", nullptr},
    {"prog_oneseq", "prog_oneseq.m2v", nullptr},
    {"ilace_tff", "ilace_tff.m2v", nullptr},
    {"ilace_bff", "ilace_bff.m2v", nullptr},
    {"chroma422", "chroma422.m2v", nullptr},
    {"ntsc_dropframe", "ntsc_dropframe.m2v", nullptr},
    {"pal_timecode", "pal_timecode.m2v", nullptr},
    {"film_pulldown", "film_pulldown.m2v", nullptr},
    {"film_24p", "film_24p.m2v", nullptr},
    {"matrices", "matrices.m2v", nullptr},
    {"sde_colour", "sde_colour.m2v", nullptr},
    {"sde_nocolour", "sde_nocolour.m2v", nullptr},
    {"sde_none", "sde_none.m2v", nullptr},
    {"svcd_userdata", "svcd_userdata.m2v", nullptr},
    {"userdata_text", "userdata_text.m2v", nullptr},
    {"userdata_stuffed", "userdata_stuffed.m2v", nullptr},
    {"multi_seq", "multi_seq.m2v", nullptr},
    {"stuffing", "stuffing.m2v", nullptr},
    {"seqext_surplus", "seqext_surplus.m2v", nullptr},
    // Field pictures made from frame pictures: headers only, the slices are
    // the frames' and decoders complain about them already in the source.
    {"fields_tff", "fields_tff.m2v", nullptr, false},
    {"fields_bff", "fields_bff.m2v", nullptr, false},
    {"broken_link", "broken_link.m2v", nullptr},
    {"junk", "junk.m2v", nullptr},
    {"no_gop", "no_gop.m2v", nullptr},
    {"mpeg1", "mpeg1.m1v", &L_ErrSrcNo01B5_80},
    // program_stream.mpg, transport_stream.ts and transport_stream.m2ts: the
    // video inside them is written in place of its packets
    // (ContainerConformanceTest.cpp).
    {"late_seqhdr", "late_seqhdr.m2v", &L_ErrSrcNo01B3},
};

// ---------------------------------------------------------------- cases

enum class TEdit {
    AspectToggle,   // 4:3 <-> 16:9 (16:9 sources get 4:3)
    Aspect169,      // 16:9 (nothing to do for a 16:9 source)
    RateToggle,     // 25 -> 29.97, 29.97 -> 25, others -> 29.97
    Rate2997,       // 29.97
    Size,           // 8 less each way: the same number of macroblocks
    Bitrate,        // 8,000,000 bit/s
    StdMatrices,    // both matrices standard
    ManualIntra,    // an intra matrix from a file
    ProgSeq,        // progressive_sequence toggled
    Tff,            // top_field_first toggled (the first picture's)
    ProgFrame,      // progressive_frame toggled
    SdeAdd,         // sequence display extension added, colour, width 540
    SdeAddNoColour, // added without colour, width 540
    SdeChange,      // width 540
    SdeColour,      // colour description toggled
    SdeRemove,
    UdOnce,         // user data added before the first GOP
    UdGop,          // ... in the first picture of every GOP
    UdPicture,      // ... in every picture
    UdChange,       // every user data payload replaced
    UdRemove,
    RemoveSeqEnd,
    ResetTc,        // time codes renumbered from 10:00:00:00
    ResetTcCarry,   // ... from 10:59:59:20, carried into the next hour
    ZeroBrokenLink,
    FixSeqExt,      // sequence extensions cut to 6 bytes
    RemoveJunk,
    Cut2,           // second part from sequence header 2
};

struct TCase {
    const char *Name;
    std::vector<TEdit> Edits;
};

const TCase Cases[] = {
    {"none", {}},
    {"aspect", {TEdit::AspectToggle}},
    {"frame_rate", {TEdit::RateToggle}},
    {"size", {TEdit::Size}},
    {"bitrate", {TEdit::Bitrate}},
    {"std_matrices", {TEdit::StdMatrices}},
    {"manual_intra", {TEdit::ManualIntra}},
    {"prog_seq", {TEdit::ProgSeq}},
    {"tff", {TEdit::Tff}},
    {"prog_frame", {TEdit::ProgFrame}},
    {"sde_add", {TEdit::SdeAdd}},
    {"sde_add_nocolour", {TEdit::SdeAddNoColour}},
    {"sde_change", {TEdit::SdeChange}},
    {"sde_colour", {TEdit::SdeColour}},
    {"sde_remove", {TEdit::SdeRemove}},
    {"ud_once", {TEdit::UdOnce}},
    {"ud_gop", {TEdit::UdGop}},
    {"ud_picture", {TEdit::UdPicture}},
    {"ud_change", {TEdit::UdChange}},
    {"ud_remove", {TEdit::UdRemove}},
    {"remove_seq_end", {TEdit::RemoveSeqEnd}},
    {"reset_tc", {TEdit::ResetTc}},
    {"reset_tc_carry", {TEdit::ResetTcCarry}},
    {"zero_broken_link", {TEdit::ZeroBrokenLink}},
    {"fix_seq_ext", {TEdit::FixSeqExt}},
    {"remove_junk", {TEdit::RemoveJunk}},
    {"cut2", {TEdit::Cut2}},
    // DVD 4:3 -> 16:9 with a 540-wide pan-scan display size.
    {"dvd_16x9", {TEdit::Aspect169, TEdit::SdeAdd}},
    // PAL rate -> 29.97 with time codes from 10:00:00:00 (counted at the source's 25).
    {"rate_2997_tc", {TEdit::Rate2997, TEdit::ResetTc}},
    // Another rate with a display extension: its video_format follows the rate written.
    {"rate_sde_add", {TEdit::RateToggle, TEdit::SdeAddNoColour}},
    // Clean-up of odd streams.
    {"cleanup", {TEdit::RemoveSeqEnd, TEdit::RemoveJunk, TEdit::FixSeqExt, TEdit::ZeroBrokenLink}},
    // Cut into two parts without end codes, user data in every GOP.
    {"cut2_ud_gop", {TEdit::Cut2, TEdit::RemoveSeqEnd, TEdit::UdGop}},
    // Every header rewriter at once.
    {"all_rewriters",
     {TEdit::AspectToggle, TEdit::RateToggle, TEdit::Bitrate, TEdit::StdMatrices, TEdit::ProgFrame,
      TEdit::SdeChange, TEdit::UdChange, TEdit::ResetTc, TEdit::ZeroBrokenLink}},
};

const std::vector<uint8_t> UserDataPayload = {0x51, 0x44, 0x4C, 0x00, 0x80, 0xFF, 0x21};
const char *const UserDataHex = "51 44 4C 00 80 FF 21";
const int64_t NewBitRateValue = 20000; // 8,000,000 bit/s / 400

// ---------------------------------------------------------------- source values

// The first values of the source, as the command line takes its defaults.
struct TSource {
    int64_t Aspect = 2, Rate = 3, Width = 352, Height = 288, BitRate = 3750;
    int64_t ProgSeq = 1, Tff = 0, ProgFrame = 1;
    bool LoadIntra = false, LoadNonIntra = false;
    bool HasSde = false;
    int64_t SdeColour = 0, SdeWidth = 540;
    int SeqHeaders = 0;
};

const THeader *FirstOf(const THeaders &H, const std::string &Name)
{
    for (const auto &Header : H)
        if (Header.Name == Name)
            return &Header;
    return nullptr;
}

TSource SourceOf(const THeaders &H)
{
    TSource S;
    if (const THeader *Sh = FirstOf(H, SeqHeaderName)) {
        S.Aspect = Sh->Get("aspect_ratio_information");
        S.Rate = Sh->Get("frame_rate_code");
        S.Width = Sh->Get("horizontal_size_value");
        S.Height = Sh->Get("vertical_size_value");
        S.BitRate = Sh->Get("bit_rate_value");
        S.LoadIntra = Sh->Get("load_intra_quantiser_matrix") == 1;
        S.LoadNonIntra = Sh->Get("load_non_intra_quantiser_matrix") == 1;
    }
    if (const THeader *Se = FirstOf(H, SeqExtName))
        S.ProgSeq = Se->Get("progressive_sequence");
    if (const THeader *Pce = FirstOf(H, PicCodingExtName)) {
        S.Tff = Pce->Get("top_field_first");
        S.ProgFrame = Pce->Get("progressive_frame");
    }
    if (const THeader *Sde = FirstOf(H, SeqDispExtName)) {
        S.HasSde = true;
        S.SdeColour = Sde->Get("colour_description");
        S.SdeWidth = Sde->Get("display_horizontal_size");
    }
    for (const auto &Header : H)
        S.SeqHeaders += Header.Name == SeqHeaderName;
    return S;
}

// ---------------------------------------------------------------- the plan of a case

struct TPlan {
    std::vector<std::string> Args;
    // values to write (the first header's value when unchanged)
    int64_t Aspect = 0, Rate = 0, Width = 0, Height = 0, BitRate = 0;
    bool ChangeAspect = false, ChangeRate = false, ChangeSize = false, ChangeBitRate = false;
    int IntraMode = 0, NonIntraMode = 0; // 0 standard, 1 as in the source, 2 from a file
    bool ChangeIntra = false, ChangeNonIntra = false; // unchanged: each header keeps its own
    bool RewriteSeqHeader = false;
    int64_t ProgSeq = -1, Tff = -1, ProgFrame = -1; // -1: unchanged (ProgFrame: chroma_420_type in 4:2:0 too)
    int SdeMode = 0;                                 // 0 keep, 1 add, 2 change, 3 remove
    int64_t SdeColour = 0, SdeWidth = 540;
    int UdMode = 0, UdRepeat = 0;                    // as the CLI's --user-data, --user-data-repeat
    bool RemoveSeqEnd = false, ResetTc = false, ZeroBrokenLink = false, FixSeqExt = false;
    int64_t StartHours = 0, StartMinutes = 0, StartSeconds = 0, StartPictures = 0;
    bool RemoveJunk = false, Cut = false;
};

const char *AspectArg(int64_t Code) { return Code == 3 ? "16:9" : "4:3"; }

const char *RateArg(int64_t Code)
{
    static const char *const Names[] = {"---", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
    return Names[Code];
}

// The manual intra matrix: 8 + 4 (row + column), so its values in the
// stream's zig-zag order run along the anti-diagonals.
std::string ManualMatrixText()
{
    std::string S;
    for (int Row = 0; Row < 8; ++Row) {
        for (int Col = 0; Col < 8; ++Col)
            S += std::to_string(8 + 4 * (Row + Col)) + (Col < 7 ? "," : "");
        S += "\r\n";
    }
    return S;
}

std::vector<int64_t> ManualMatrixZigZag()
{
    std::vector<int64_t> V;
    for (int D = 0; D <= 14; ++D)
        for (int K = 0; K <= std::min(D, 14 - D); ++K)
            V.push_back(8 + 4 * D);
    return V;
}

TPlan PlanOf(const TCase &Case, const TSource &S, const std::string &MatrixFile)
{
    TPlan P;
    P.Aspect = S.Aspect;
    P.Rate = S.Rate;
    P.Width = S.Width;
    P.Height = S.Height;
    P.BitRate = S.BitRate;
    P.IntraMode = S.LoadIntra ? 1 : 0;
    P.NonIntraMode = S.LoadNonIntra ? 1 : 0;
    P.SdeColour = S.SdeColour;
    P.SdeWidth = S.HasSde ? S.SdeWidth : 540;
    auto Add = [&P](std::initializer_list<std::string> A) { P.Args.insert(P.Args.end(), A); };
    for (const TEdit E : Case.Edits) {
        switch (E) {
        case TEdit::AspectToggle:
        case TEdit::Aspect169:
            P.ChangeAspect = true;
            P.Aspect = (E == TEdit::Aspect169 || S.Aspect != 3) ? 3 : 2;
            Add({"--aspect", AspectArg(P.Aspect)});
            break;
        case TEdit::RateToggle:
        case TEdit::Rate2997:
            P.ChangeRate = true;
            P.Rate = (E == TEdit::Rate2997 || S.Rate != 4) ? 4 : 3;
            Add({"--frame-rate", RateArg(P.Rate)});
            break;
        case TEdit::Size:
            P.ChangeSize = true;
            P.Width = S.Width - 8;
            P.Height = S.Height - 8;
            Add({"--size", std::to_string(P.Width) + "x" + std::to_string(P.Height)});
            break;
        case TEdit::Bitrate:
            P.ChangeBitRate = true;
            P.BitRate = NewBitRateValue;
            Add({"--bitrate", std::to_string(NewBitRateValue * 400)});
            break;
        case TEdit::StdMatrices:
            P.ChangeIntra = P.ChangeNonIntra = true;
            P.IntraMode = P.NonIntraMode = 0;
            Add({"--intra-matrix", "standard", "--non-intra-matrix", "standard"});
            break;
        case TEdit::ManualIntra:
            P.ChangeIntra = true;
            P.IntraMode = 2;
            Add({"--intra-matrix", MatrixFile});
            break;
        case TEdit::ProgSeq:
            P.ProgSeq = 1 - S.ProgSeq;
            Add({"--progressive-sequence", std::to_string(P.ProgSeq)});
            break;
        case TEdit::Tff:
            P.Tff = 1 - S.Tff;
            Add({"--top-field-first", std::to_string(P.Tff)});
            break;
        case TEdit::ProgFrame:
            P.ProgFrame = 1 - S.ProgFrame;
            Add({"--progressive-frame", std::to_string(P.ProgFrame)});
            break;
        case TEdit::SdeAdd:
        case TEdit::SdeAddNoColour:
            P.SdeMode = 1;
            P.SdeColour = E == TEdit::SdeAdd ? 1 : 0;
            P.SdeWidth = 540;
            Add({"--seq-disp-ext", "add", "--colour", std::to_string(P.SdeColour), "--display-width", "540"});
            break;
        case TEdit::SdeChange:
            P.SdeMode = 2;
            P.SdeWidth = 540;
            Add({"--seq-disp-ext", "change", "--display-width", "540"});
            break;
        case TEdit::SdeColour:
            P.SdeMode = 2;
            P.SdeColour = 1 - S.SdeColour;
            Add({"--seq-disp-ext", "change", "--colour", std::to_string(P.SdeColour)});
            break;
        case TEdit::SdeRemove:
            P.SdeMode = 3;
            Add({"--seq-disp-ext", "remove"});
            break;
        case TEdit::UdOnce:
        case TEdit::UdGop:
        case TEdit::UdPicture:
            P.UdMode = 1;
            P.UdRepeat = E == TEdit::UdOnce ? 0 : E == TEdit::UdGop ? 1 : 2;
            Add({"--user-data", "add", "--user-data-repeat",
                 E == TEdit::UdOnce ? "once" : E == TEdit::UdGop ? "gop" : "picture", "--user-data-hex", UserDataHex});
            break;
        case TEdit::UdChange:
            P.UdMode = 2;
            Add({"--user-data", "change", "--user-data-hex", UserDataHex});
            break;
        case TEdit::UdRemove:
            P.UdMode = 3;
            Add({"--user-data", "remove"});
            break;
        case TEdit::RemoveSeqEnd:
            P.RemoveSeqEnd = true;
            Add({"--remove-seq-end"});
            break;
        case TEdit::ResetTc:
            P.ResetTc = true;
            P.StartHours = 10;
            Add({"--reset-timestamps", "--timecode", "10:00:00:00"});
            break;
        case TEdit::ResetTcCarry:
            P.ResetTc = true;
            P.StartHours = 10;
            P.StartMinutes = P.StartSeconds = 59;
            P.StartPictures = 20;
            Add({"--reset-timestamps", "--timecode", "10:59:59:20"});
            break;
        case TEdit::ZeroBrokenLink:
            P.ZeroBrokenLink = true;
            Add({"--zero-broken-link"});
            break;
        case TEdit::FixSeqExt:
            P.FixSeqExt = true;
            Add({"--fix-seq-ext-length"});
            break;
        case TEdit::RemoveJunk:
            P.RemoveJunk = true;
            Add({"--remove-junk"});
            break;
        case TEdit::Cut2:
            P.Cut = true;
            Add({"--cut-at", "2"});
            break;
        }
    }
    // A value given goes into every header of its kind, whatever the first
    // one holds.
    P.RewriteSeqHeader =
        P.ChangeAspect || P.ChangeRate || P.ChangeSize || P.ChangeBitRate || P.ChangeIntra || P.ChangeNonIntra;
    if (P.ProgSeq == S.ProgSeq)
        P.ProgSeq = -1;
    return P;
}

// ---------------------------------------------------------------- expected headers

bool StartsWith(const std::string &S, const std::string &P) { return S.rfind(P, 0) == 0; }

int NominalRate(int64_t Code)
{
    static const int Rates[] = {1, 24, 24, 25, 30, 30, 50, 60, 60};
    return Code >= 1 && Code <= 8 ? Rates[Code] : 1;
}

THeader UserDataHeader(const std::vector<uint8_t> &Payload)
{
    THeader U{UserDataName, {{"user_data_start_code", 0xB2}}};
    for (size_t I = 0; I < Payload.size(); ++I)
        U.Fields.emplace_back("user_data[" + std::to_string(I) + "]", Payload[I]);
    return U;
}

THeader NewSeqDispExt(const TPlan &P)
{
    THeader S{SeqDispExtName,
              {{"extension_start_code", 0xB5},
               {"extension_start_code_identifier", 2},
               {"video_format", (P.Rate == 3 || P.Rate == 6) ? 1 : 2},
               {"colour_description", P.SdeColour}}};
    if (P.SdeColour == 1)
        S.Fields.insert(S.Fields.end(),
                        {{"colour_primaries", 5}, {"transfer_characteristics", 5}, {"matrix_coefficients", 5}});
    S.Fields.insert(S.Fields.end(),
                    {{"display_horizontal_size", P.SdeWidth}, {"marker_bit", 1}, {"display_vertical_size", P.Height}});
    return S;
}

// A sequence header with its matrices as the plan writes them.
void RewriteMatrices(THeader &Sh, const TPlan &P)
{
    std::vector<std::pair<std::string, int64_t>> Out, Intra, NonIntra;
    int64_t LoadIntra = 0, LoadNonIntra = 0;
    for (const auto &F : Sh.Fields) {
        if (F.first == "load_intra_quantiser_matrix")
            LoadIntra = F.second;
        else if (F.first == "load_non_intra_quantiser_matrix")
            LoadNonIntra = F.second;
        else if (StartsWith(F.first, "intra_quantiser_matrix["))
            Intra.push_back(F);
        else if (StartsWith(F.first, "non_intra_quantiser_matrix["))
            NonIntra.push_back(F);
        else
            Out.push_back(F);
    }
    const auto Put = [&Out](int Mode, const char *Name, int64_t Load,
                            const std::vector<std::pair<std::string, int64_t>> &Source) {
        const std::string LoadName = std::string("load_") + Name;
        if (Mode == 0) {
            Out.emplace_back(LoadName, 0);
        } else if (Mode == 1) {
            Out.emplace_back(LoadName, Load);
            Out.insert(Out.end(), Source.begin(), Source.end());
        } else {
            Out.emplace_back(LoadName, 1);
            const auto M = ManualMatrixZigZag();
            for (size_t I = 0; I < M.size(); ++I)
                Out.emplace_back(std::string(Name) + "[" + std::to_string(I) + "]", M[I]);
        }
    };
    // A matrix that is not changed stays as each header has it.
    Put(P.ChangeIntra ? P.IntraMode : 1, "intra_quantiser_matrix", LoadIntra, Intra);
    Put(P.ChangeNonIntra ? P.NonIntraMode : 1, "non_intra_quantiser_matrix", LoadNonIntra, NonIntra);
    Sh.Fields = Out;
}

bool IsJunkExtension(const std::string &Name)
{
    return Name.find("Extension") != std::string::npos && Name != SeqExtName && Name != SeqDispExtName &&
           Name != PicCodingExtName;
}

THeaders ExpectedHeaders(const THeaders &Src, const TPlan &P)
{
    THeaders H = Src;

    // Headers rewritten in place.
    int64_t Fields = 0; // fields before the current header, for time codes
    const int Fps = NominalRate(FirstOf(Src, SeqHeaderName) ? FirstOf(Src, SeqHeaderName)->Get("frame_rate_code") : 0);
    int64_t ChromaFormat = 1; // of the current sequence
    for (auto &Header : H) {
        if (Header.Name == SeqExtName)
            ChromaFormat = Header.Get("chroma_format");
        if (Header.Name == SeqHeaderName && P.RewriteSeqHeader) {
            if (P.ChangeAspect)
                Header.Set("aspect_ratio_information", P.Aspect);
            if (P.ChangeRate)
                Header.Set("frame_rate_code", P.Rate);
            if (P.ChangeSize) {
                Header.Set("horizontal_size_value", P.Width);
                Header.Set("vertical_size_value", P.Height);
            }
            if (P.ChangeBitRate)
                Header.Set("bit_rate_value", P.BitRate);
            RewriteMatrices(Header, P);
        } else if (Header.Name == SeqExtName && P.ProgSeq >= 0) {
            Header.Set("progressive_sequence", P.ProgSeq);
        } else if (Header.Name == PicCodingExtName) {
            if (P.Tff >= 0)
                Header.Set("top_field_first", P.Tff);
            if (P.ProgFrame >= 0) {
                Header.Set("progressive_frame", P.ProgFrame);
                if (ChromaFormat == 1)
                    Header.Set("chroma_420_type", P.ProgFrame);
            }
            Fields += Header.Get("picture_structure") == 3 ? 2 : 1;
        } else if (Header.Name == SeqDispExtName && P.SdeMode == 2) {
            auto &F = Header.Fields;
            const bool Colour = Header.Get("colour_description") == 1;
            if (Colour && P.SdeColour == 0) {
                std::erase_if(F, [](const auto &X) {
                    return X.first == "colour_primaries" || X.first == "transfer_characteristics" ||
                           X.first == "matrix_coefficients";
                });
            } else if (!Colour && P.SdeColour == 1) {
                auto At =
                    std::find_if(F.begin(), F.end(), [](const auto &X) { return X.first == "colour_description"; });
                F.insert(At + 1,
                         {{"colour_primaries", 5}, {"transfer_characteristics", 5}, {"matrix_coefficients", 5}});
            }
            Header.Set("colour_description", P.SdeColour);
            Header.Set("display_horizontal_size", P.SdeWidth);
            Header.Set("display_vertical_size", P.Height);
        } else if (Header.Name == UserDataName && P.UdMode == 2) {
            Header = UserDataHeader(UserDataPayload);
        } else if (Header.Name == GopName) {
            if (P.ZeroBrokenLink)
                Header.Set("broken_link", 0);
            if (P.ResetTc) {
                const int64_t Frames =
                    Fields / 2 + ((P.StartHours * 60 + P.StartMinutes) * 60 + P.StartSeconds) * Fps + P.StartPictures;
                const int64_t Hours = Frames / (Fps * 3600), Minutes = Frames / (Fps * 60) % 60;
                const int64_t Seconds = Frames / Fps % 60, Pictures = Frames % Fps;
                Header.Set("time_code", (Hours % 32) << 19 | Minutes << 13 | 1 << 12 | Seconds << 6 | Pictures);
            }
        }
    }

    // Headers dropped.
    std::erase_if(H, [&P](const THeader &X) {
        return (X.Name == SeqDispExtName && (P.SdeMode == 1 || P.SdeMode == 3)) ||
               (X.Name == UserDataName && (P.UdMode == 1 || P.UdMode == 3)) ||
               (X.Name == SeqEndName && P.RemoveSeqEnd) || (P.RemoveJunk && IsJunkExtension(X.Name));
    });

    // Headers added.
    THeaders Out;
    bool UdDone = false, UdDue = false;
    for (const auto &Header : H) {
        if (P.UdMode == 1) {
            if (Header.Name == GopName && P.UdRepeat == 0 && !UdDone) {
                Out.push_back(UserDataHeader(UserDataPayload));
                UdDone = true;
            }
            if (Header.Name == GopName && P.UdRepeat == 1)
                UdDue = true;
            if (Header.Name == SliceName && Header.Get("slice_vertical_position") == 1 &&
                (P.UdRepeat == 2 || (P.UdRepeat == 1 && UdDue))) {
                Out.push_back(UserDataHeader(UserDataPayload));
                UdDue = false;
            }
        }
        Out.push_back(Header);
        if (Header.Name == SeqExtName && P.SdeMode == 1)
            Out.push_back(NewSeqDispExt(P));
    }
    return Out;
}

// ---------------------------------------------------------------- start-code classes

enum class TClass {
    Lead, SeqHeader, SeqExt, SeqDispExt, PicCodingExt, OtherExt, Gop, UserData, SeqEnd, Picture, Slice, Other
};

TClass ClassOf(const TUnit &U)
{
    if (U.Code < 0)
        return TClass::Lead;
    if (U.Code == 0)
        return TClass::Picture;
    if (U.Code <= 0xAF)
        return TClass::Slice;
    switch (U.Code) {
    case 0xB2: return TClass::UserData;
    case 0xB3: return TClass::SeqHeader;
    case 0xB7: return TClass::SeqEnd;
    case 0xB8: return TClass::Gop;
    case 0xB5:
        return U.ExtId == 1   ? TClass::SeqExt
               : U.ExtId == 2 ? TClass::SeqDispExt
               : U.ExtId == 8 ? TClass::PicCodingExt
                              : TClass::OtherExt;
    default: return TClass::Other;
    }
}

std::set<TClass> TouchedClasses(const TPlan &P)
{
    std::set<TClass> T;
    if (P.RewriteSeqHeader)
        T.insert(TClass::SeqHeader);
    if (P.ProgSeq >= 0 || P.FixSeqExt)
        T.insert(TClass::SeqExt);
    if (P.SdeMode != 0)
        T.insert(TClass::SeqDispExt);
    if (P.Tff >= 0 || P.ProgFrame >= 0)
        T.insert(TClass::PicCodingExt);
    if (P.ResetTc || P.ZeroBrokenLink)
        T.insert(TClass::Gop);
    if (P.UdMode != 0)
        T.insert(TClass::UserData);
    if (P.RemoveSeqEnd)
        T.insert(TClass::SeqEnd);
    if (P.RemoveJunk)
        T.insert({TClass::OtherExt, TClass::Other});
    return T;
}

std::vector<TUnit> UnitsOf(const std::vector<TUnit> &Units, TClass C)
{
    std::vector<TUnit> R;
    for (const auto &U : Units)
        if (ClassOf(U) == C)
            R.push_back(U);
    return R;
}

// Bit I of a unit's payload (after 00 00 01 and the value), or -1 past its end.
int BitAt(const TUnit &U, int64_t I)
{
    const size_t Byte = 4 + static_cast<size_t>(I / 8);
    if (Byte >= U.Bytes.size())
        return -1;
    return (static_cast<unsigned char>(U.Bytes[Byte]) >> (7 - I % 8)) & 1;
}

// Length in bits of the header a unit begins with; -1 when unknown or cut short.
int64_t HeaderBits(const TUnit &U)
{
    int64_t N = -1;
    switch (ClassOf(U)) {
    case TClass::SeqHeader: {
        N = 62; // sizes, aspect, rate, bit rate, marker, VBV, constrained
        const int Intra = BitAt(U, N);
        N += 1 + (Intra == 1 ? 512 : 0);
        const int NonIntra = BitAt(U, N);
        N += 1 + (NonIntra == 1 ? 512 : 0);
        break;
    }
    case TClass::SeqExt: N = 48; break;
    case TClass::SeqDispExt: N = BitAt(U, 7) == 1 ? 61 : 37; break;
    case TClass::PicCodingExt: N = BitAt(U, 33) == 1 ? 54 : 34; break;
    case TClass::Gop: N = 27; break;
    default: return -1;
    }
    return BitAt(U, N - 1) < 0 ? -1 : N;
}

// The bits from the header's end to the next byte boundary, as a number.
int PaddingBits(const TUnit &U, int64_t Bits)
{
    int V = 0;
    for (int64_t I = Bits; I % 8 != 0; ++I)
        V = V << 1 | std::max(BitAt(U, I), 0);
    return V;
}

std::string Hex(const std::string &Bytes, size_t Max = 16)
{
    std::string S;
    char Buf[4];
    for (size_t I = 0; I < Bytes.size() && I < Max; ++I) {
        std::snprintf(Buf, sizeof Buf, "%02X ", static_cast<unsigned char>(Bytes[I]));
        S += Buf;
    }
    return S + (Bytes.size() > Max ? "..." : "");
}

// Every start code that the case does not touch comes out byte for byte, in
// the same order (what the touched ones hold is the trace's business).
void CheckUnits(const std::string &Src, const std::string &Dst, const TPlan &P)
{
    const auto SU = SplitUnits(Src), DU = SplitUnits(Dst);
    const auto Touched = TouchedClasses(P);
    std::vector<const TUnit *> A, B;
    for (const auto &U : SU)
        if (!Touched.count(ClassOf(U)))
            A.push_back(&U);
    for (const auto &U : DU)
        if (!Touched.count(ClassOf(U)))
            B.push_back(&U);
    ASSERT_EQ(A.size(), B.size()) << "start codes left alone";
    int Reported = 0;
    for (size_t I = 0; I < A.size() && Reported < 5; ++I)
        if (A[I]->Bytes != B[I]->Bytes) {
            ADD_FAILURE() << "start code at source offset " << A[I]->Offset << " (" << Hex(A[I]->Bytes)
                          << ") comes out as " << Hex(B[I]->Bytes) << " at " << B[I]->Offset;
            ++Reported;
        }

    // Touched start codes that stay: their header ends on zero padding bits,
    // and every byte after it up to the next start code stays (a sequence
    // extension cut to size keeps none).
    const auto Tails = [&](TClass C) {
        const auto Su = UnitsOf(SU, C), Du = UnitsOf(DU, C);
        ASSERT_EQ(Su.size(), Du.size()) << "start codes " << static_cast<int>(C);
        for (size_t I = 0; I < Su.size(); ++I) {
            const int64_t SBits = HeaderBits(Su[I]), DBits = HeaderBits(Du[I]);
            ASSERT_GE(SBits, 0);
            ASSERT_GE(DBits, 0) << Hex(Du[I].Bytes, 24);
            const size_t SEnd = 4 + static_cast<size_t>((SBits + 7) / 8);
            const size_t DEnd = 4 + static_cast<size_t>((DBits + 7) / 8);
            EXPECT_EQ(PaddingBits(Du[I], DBits), 0) << "padding bits of " << Hex(Du[I].Bytes, 24);
            const std::string Want = (C == TClass::SeqExt && P.FixSeqExt) ? std::string() : Su[I].Bytes.substr(SEnd);
            EXPECT_EQ(Hex(Du[I].Bytes.substr(DEnd), 32), Hex(Want, 32))
                << "bytes after the header at source offset " << Su[I].Offset;
        }
    };
    for (const TClass C : {TClass::SeqHeader, TClass::SeqExt, TClass::PicCodingExt, TClass::Gop})
        if (Touched.count(C))
            Tails(C);
    if (P.SdeMode == 2)
        Tails(TClass::SeqDispExt);
    if (P.SdeMode == 1) {
        for (const auto &U : UnitsOf(DU, TClass::SeqDispExt)) {
            EXPECT_EQ(U.Bytes.size(), P.SdeColour ? 12u : 9u)
                << "added extension at " << U.Offset << ": " << Hex(U.Bytes);
            EXPECT_EQ(PaddingBits(U, HeaderBits(U)), 0) << "padding bits of " << Hex(U.Bytes);
        }
    }
    if (P.RemoveJunk) {
        EXPECT_TRUE(UnitsOf(DU, TClass::OtherExt).empty());
        EXPECT_TRUE(UnitsOf(DU, TClass::Other).empty());
    }
}

// ---------------------------------------------------------------- ffprobe's view

struct TRational {
    int64_t Num = 0, Den = 1;
};

TRational Reduce(int64_t N, int64_t D)
{
    const int64_t G = std::gcd(N, D);
    return G ? TRational{N / G, D / G} : TRational{N, D};
}

TRational ParseRational(const std::string &S, char Sep)
{
    const size_t At = S.find(Sep);
    if (At == std::string::npos)
        return {};
    return Reduce(std::stoll(S.substr(0, At)), std::stoll(S.substr(At + 1)));
}

TRational RateOf(int64_t Code)
{
    static const TRational Rates[] = {{0, 1},  {24000, 1001}, {24, 1},      {25, 1}, {30000, 1001},
                                      {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
    return Code >= 0 && Code <= 8 ? Rates[Code] : TRational{};
}

std::string Text(TRational R, char Sep) { return std::to_string(R.Num) + Sep + std::to_string(R.Den); }

// What ffprobe should report for a stream with these headers: the first
// sequence header's size and aspect ratio (ffmpeg takes a sequence display
// extension's size into the aspect ratio only when the result is exactly 4:3
// or 16:9), the field order that all pictures agree on (progressive when
// progressive_sequence or progressive_frame is set, else by top_field_first;
// empty when the pictures differ), and every GOP's time code.
struct TProbeGuess {
    std::string Width, Height, DisplayAspect, FieldOrder;
    std::vector<std::string> TimeCodes;
    bool operator==(const TProbeGuess &) const = default;
};

TProbeGuess GuessProbe(const THeaders &H)
{
    TProbeGuess G;
    const THeader *Sh = FirstOf(H, SeqHeaderName);
    if (!Sh)
        return G;
    const int64_t W = Sh->Get("horizontal_size_value"), Ht = Sh->Get("vertical_size_value");
    G.Width = std::to_string(W);
    G.Height = std::to_string(Ht);
    static const TRational Aspects[] = {{0, 1}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
    const int64_t A = Sh->Get("aspect_ratio_information");
    if (A == 1) {
        G.DisplayAspect = Text(Reduce(W, Ht), ':');
    } else if (A >= 2 && A <= 4) {
        TRational Dar = Aspects[A];
        const THeader *Sde = nullptr;
        for (const auto &X : H) {
            if (X.Name == PictureName)
                break;
            if (X.Name == SeqDispExtName) {
                Sde = &X;
                break;
            }
        }
        if (Sde) {
            const int64_t Dw = Sde->Get("display_horizontal_size"), Dh = Sde->Get("display_vertical_size");
            if (Dw > 0 && Dh > 0) {
                const TRational PanScan = Reduce(Dar.Num * Dh * W, Dar.Den * Dw * Ht);
                if ((PanScan.Num == 4 && PanScan.Den == 3) || (PanScan.Num == 16 && PanScan.Den == 9))
                    Dar = PanScan;
            }
        }
        G.DisplayAspect = Text(Dar, ':');
    }
    std::set<std::string> Orders;
    int64_t ProgSeq = 0;
    for (const auto &X : H) {
        if (X.Name == SeqExtName)
            ProgSeq = X.Get("progressive_sequence");
        if (X.Name == PicCodingExtName)
            Orders.insert(ProgSeq || X.Get("progressive_frame") ? "progressive"
                                                                : X.Get("top_field_first") ? "tt" : "bb");
        if (X.Name == GopName) {
            const int64_t T = X.Get("time_code");
            char Buf[32];
            std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d%c%02d", static_cast<int>(T >> 19 & 31),
                          static_cast<int>(T >> 13 & 63), static_cast<int>(T >> 6 & 63), (T >> 24) ? ';' : ':',
                          static_cast<int>(T & 63));
            G.TimeCodes.push_back(Buf);
        }
    }
    if (Orders.size() == 1)
        G.FieldOrder = *Orders.begin();
    return G;
}

// What ffmpeg says of values that break the standard's rules, which a user
// can ask for: progressive_frame 0 in a progressive sequence, and field
// pictures or field prediction in progressive frames.
std::vector<std::string> AllowedComplaints(const THeaders &H)
{
    std::set<std::string> A;
    int64_t ProgSeq = 0;
    for (const auto &X : H) {
        if (X.Name == SeqExtName)
            ProgSeq = X.Get("progressive_sequence");
        if (X.Name != PicCodingExtName)
            continue;
        const bool ProgFrame = X.Get("progressive_frame") == 1;
        if (ProgSeq && !ProgFrame)
            A.insert("interlaced frame in progressive sequence");
        if ((ProgSeq || ProgFrame) && X.Get("picture_structure") != 3) {
            // taken as a frame picture: the second field then follows a "frame"
            A.insert("picture_structure " + std::to_string(X.Get("picture_structure")) + " invalid");
            A.insert("ignoring extra picture following a frame-picture");
            A.insert("ignoring pic cod ext after");
        }
        if ((ProgSeq || ProgFrame) && X.Get("frame_pred_frame_dct") == 0)
            A.insert("invalid frame_pred_frame_dct");
    }
    return {A.begin(), A.end()};
}

// ---------------------------------------------------------------- the test

std::string Printed(const std::string &Message)
{
    std::string S;
    for (size_t I = 0; I < Message.size(); ++I)
        if (!(Message[I] == '\r' && I + 1 < Message.size() && Message[I + 1] == '\n'))
            S += Message[I];
    return S;
}

// Headers as text, for cache keys.
std::string HeadersText(const THeaders &H)
{
    std::string S;
    for (const auto &X : H) {
        S += X.Name + "\n";
        for (const auto &F : X.Fields)
            S += F.first + "=" + std::to_string(F.second) + "\n";
    }
    return S;
}

// Part of the cache keys of verdicts: change it when the trace reader, the
// comparison or the complaint collection change.
const char *const VerdictVersion = "verdict1";

// What ffmpeg makes of a destination: readable, the differences of its trace
// from the expected one (as text, empty when none), its complaints.
struct TVerdict {
    bool Read = false;
    std::string Diffs;
    std::vector<std::string> Complaints;
};

std::string VerdictText(bool Read, const std::string &Diffs, const std::vector<std::string> &Complaints)
{
    std::string S = std::string(Read ? "read" : "unreadable") + "\n" +
                    std::to_string(std::count(Diffs.begin(), Diffs.end(), '\n')) + "\n" + Diffs;
    for (const auto &C : Complaints)
        S += C + "\n";
    return S;
}

TVerdict VerdictOf(const std::string &Text)
{
    TVerdict V;
    std::istringstream In(Text);
    std::string Line;
    std::getline(In, Line);
    V.Read = Line == "read";
    std::getline(In, Line);
    const int DiffLines = std::stoi(Line);
    for (int I = 0; I < DiffLines && std::getline(In, Line); ++I)
        V.Diffs += Line + "\n";
    while (std::getline(In, Line))
        V.Complaints.push_back(Line);
    return V;
}

std::string Join(const std::vector<std::string> &V)
{
    std::string S;
    for (const auto &X : V)
        S += (S.empty() ? "" : " ") + X;
    return S;
}

// A source's check and probe, read from the cache once per test process.
const TCheck &SourceCheck(const std::string &File)
{
    static std::map<std::string, TCheck> Checks;
    auto It = Checks.find(File);
    if (It == Checks.end())
        It = Checks.emplace(File, CachedCheck(File)).first;
    return It->second;
}

const TProbe &SourceProbe(const std::string &File)
{
    static std::map<std::string, TProbe> Probes;
    auto It = Probes.find(File);
    if (It == Probes.end())
        It = Probes.emplace(File, CachedProbe(File)).first;
    return It->second;
}

// One case on one stream through the built quodlify-cli, checked against the
// model with ffmpeg and ffprobe (the test streams' cases and the real-world
// samples' table). A source the command line refuses must be refused with
// Refusal and leave nothing written.
void CheckCase(const std::string &Source, const TCase &Case, const std::string *Refusal, bool DecodesCleanly)
{
    TTempDir Dir;
    const std::string MatrixFile = Dir.File("manual.mat");
    WriteAll(MatrixFile, ManualMatrixText());
    const std::string OutDir = Dir.File("out");
    std::filesystem::create_directory(OutDir);
    const std::string Dest = OutDir + "/dest.0.m2v";

    if (Refusal) {
        const TPlan P = PlanOf(Case, TSource{}, MatrixFile);
        std::vector<std::string> Args{"write", Source, Dest, "-y", "-q"};
        Args.insert(Args.end(), P.Args.begin(), P.Args.end());
        const TProcessRun R = RunCli(Args);
        EXPECT_EQ(R.Status, 1) << R.Err;
        EXPECT_NE(R.Err.find(Printed(*Refusal)), std::string::npos) << R.Err;
        EXPECT_TRUE(std::filesystem::is_empty(OutDir)) << "nothing is written";
        return;
    }

    const TCheck &SrcCheck = SourceCheck(Source);
    const TTrace &SrcTrace = SrcCheck.Trace;
    ASSERT_TRUE(SrcTrace.ExitCode == 0 && SrcTrace.Headers > 0) << Join(SrcCheck.Complaints);
    const THeaders SrcH = HeadersOf(SrcTrace);
    const TSource S = SourceOf(SrcH);
    const TPlan P = PlanOf(Case, S, MatrixFile);
    std::vector<std::string> Args{"write", Source, Dest, "-y", "-q"};
    Args.insert(Args.end(), P.Args.begin(), P.Args.end());
    SCOPED_TRACE("quodlify-cli " + Join(Args));

    const TProcessRun R = RunCli(Args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");

    // The parts: dest.0.m2v and, when cutting a stream of several sequences, dest.1.m2v.
    const size_t Parts = P.Cut && S.SeqHeaders >= 2 ? 2 : 1;
    std::vector<std::string> Found;
    for (const auto &E : std::filesystem::directory_iterator(OutDir))
        Found.push_back(E.path().filename().string());
    std::sort(Found.begin(), Found.end());
    const std::vector<std::string> WantParts =
        Parts == 2 ? std::vector<std::string>{"dest.0.m2v", "dest.1.m2v"} : std::vector<std::string>{"dest.0.m2v"};
    ASSERT_EQ(Found, WantParts);
    std::string Dst = ReadAll(Dest);
    if (Parts == 2) {
        const std::string Second = ReadAll(OutDir + "/dest.1.m2v");
        EXPECT_EQ(Second.substr(0, 4), std::string("\0\0\1\xB3", 4)) << "the second part begins with a sequence header";
        const auto FirstUnits = SplitUnits(Dst);
        EXPECT_EQ(std::count_if(FirstUnits.begin(), FirstUnits.end(), [](const TUnit &U) { return U.Code == 0xB3; }), 1)
            << "the first part holds the first sequence only";
        Dst += Second;
    }

    const std::string Src = ReadAll(Source);
    const THeaders Expected = ExpectedHeaders(SrcH, P);
    const TTrace ExpectedTrace = TraceOf(Expected);

    if (Dst == Src) {
        // Nothing changed: the case must not have meant to change anything.
        const auto Diffs = DiffTraces(ExpectedTrace, SrcTrace);
        EXPECT_TRUE(Diffs.empty()) << "the destination equals the source, but these changes were expected:\n"
                                   << DescribeDiffs(Diffs);
        return;
    }
    EXPECT_FALSE(Case.Edits.empty()) << "without options the destination equals the source";

    const std::string Joined = Dir.File("joined.m2v");
    WriteAll(Joined, Dst);
    // ffmpeg's verdict on these bytes against this expectation, kept on disk:
    // a build that writes the same bytes (the sanitizer build) reuses it.
    const std::string Key = std::string(VerdictVersion) + "-" + HashText(Dst) + "-" + HashText(HeadersText(Expected));
    const TVerdict V = VerdictOf(Memo(Key, [&] {
        const TCheck C = CheckStream(Joined);
        const auto Diffs = DiffTraces(ExpectedTrace, C.Trace);
        return VerdictText(C.Trace.ExitCode == 0 && C.Trace.Headers > 0, DescribeDiffs(Diffs, 60), C.Complaints);
    }));
    EXPECT_TRUE(V.Read) << "ffmpeg reads the destination";
    EXPECT_EQ(V.Diffs, "") << "expected (A) against the destination (B)";

    CheckUnits(Src, Dst, P);

    // ffmpeg reads and decodes the destination without complaints the source
    // does not give, except those that the written values call for.
    const std::set<std::string> Before(SrcCheck.Complaints.begin(), SrcCheck.Complaints.end());
    const auto Allowed = AllowedComplaints(Expected);
    for (const auto &C : V.Complaints) {
        if (Before.count(C))
            continue;
        if (!DecodesCleanly && (StartsWith(C, "[mpeg2video] ") || StartsWith(C, "[] ")))
            continue; // the decoder's complaints about slices coded for frames
        const bool Called = std::any_of(Allowed.begin(), Allowed.end(),
                                        [&C](const std::string &A) { return C.find(A) != std::string::npos; });
        EXPECT_TRUE(Called) << "new complaint: " << C;
    }

    // ffprobe reports the new values (asked only when one of them changes).
    const TProbeGuess SrcGuess = GuessProbe(SrcH), DstGuess = GuessProbe(Expected);
    if (SrcGuess == DstGuess && !P.ChangeRate)
        return;
    const TProbe &SrcProbe = SourceProbe(Source);
    const TProbe DstProbe = CachedProbe(Joined);
    EXPECT_EQ(DstProbe.ExitCode, 0);
    // Only what the model gets right for the source is held against the destination.
    if (SrcGuess.Width == SrcProbe.Width && SrcGuess.Height == SrcProbe.Height) {
        EXPECT_EQ(DstProbe.Width, DstGuess.Width);
        EXPECT_EQ(DstProbe.Height, DstGuess.Height);
    }
    if (SrcGuess.DisplayAspect == SrcProbe.DisplayAspect) {
        EXPECT_EQ(DstProbe.DisplayAspect, DstGuess.DisplayAspect);
    }
    if (!SrcGuess.FieldOrder.empty() && SrcGuess.FieldOrder == SrcProbe.FieldOrder && !DstGuess.FieldOrder.empty()) {
        EXPECT_EQ(DstProbe.FieldOrder, DstGuess.FieldOrder);
    }
    if (!SrcGuess.TimeCodes.empty() && SrcGuess.TimeCodes == SrcProbe.TimeCodes) {
        EXPECT_EQ(DstProbe.TimeCodes, DstGuess.TimeCodes);
    }
    // The frame rate scales with the rate written (ffprobe's rate also counts
    // repeated fields, whose meaning depends on progressive_sequence and
    // progressive_frame: left alone when those change).
    if (P.ProgSeq < 0 && P.ProgFrame < 0) {
        const TRational SrcRate = ParseRational(SrcProbe.FrameRate, '/');
        const TRational Want = Reduce(SrcRate.Num * RateOf(P.Rate).Num * RateOf(S.Rate).Den,
                                      SrcRate.Den * RateOf(P.Rate).Den * RateOf(S.Rate).Num);
        EXPECT_EQ(DstProbe.FrameRate, Text(Want, '/'));
    }
}

struct TParam {
    size_t Fixture, Case;
};

void PrintTo(const TParam &P, std::ostream *Os) { *Os << Fixtures[P.Fixture].File << " with " << Cases[P.Case].Name; }

class Conformance : public testing::TestWithParam<TParam> {};

TEST_P(Conformance, Stream)
{
    const TFixture &Fx = Fixtures[GetParam().Fixture];
    CheckCase(DataFile(Fx.File), Cases[GetParam().Case], Fx.Refusal, Fx.DecodesCleanly);
}

std::vector<TParam> AllParams()
{
    std::vector<TParam> V;
    for (size_t F = 0; F < std::size(Fixtures); ++F)
        for (size_t C = 0; C < std::size(Cases); ++C)
            V.push_back({F, C});
    return V;
}

INSTANTIATE_TEST_SUITE_P(All, Conformance, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<TParam> &Info) {
                             return std::string(Fixtures[Info.param.Fixture].Name) + "__" +
                                    Cases[Info.param.Case].Name;
                         });

// The probe model above, proven on every source: ffprobe reports what the
// model says of the source's own trace.
TEST(ProbeModel, MatchesEverySource)
{
    for (const auto &Fx : Fixtures) {
        if (Fx.Refusal)
            continue;
        SCOPED_TRACE(Fx.File);
        const std::string Source = DataFile(Fx.File);
        const TProbeGuess G = GuessProbe(HeadersOf(CachedTrace(Source)));
        const TProbe P = CachedProbe(Source);
        EXPECT_EQ(P.Width, G.Width);
        EXPECT_EQ(P.Height, G.Height);
        EXPECT_EQ(P.DisplayAspect, G.DisplayAspect);
        if (!G.FieldOrder.empty()) {
            EXPECT_EQ(P.FieldOrder, G.FieldOrder);
        }
        // (Without GOP headers ffprobe still reports a time code 00:00:00:00.)
        if (Fx.DecodesCleanly && !G.TimeCodes.empty()) {
            EXPECT_EQ(P.TimeCodes, G.TimeCodes);
        }
        if (Fx.DecodesCleanly) {
            EXPECT_EQ(P.Errors, "");
            EXPECT_EQ(Join(CachedCheck(Source).Complaints), "");
        }
    }
}

// ---------------------------------------------------------------- real-world samples

// Elementary streams from other encoders, the conformance suite and DVB
// recordings (see the README of their folder), used where they lie and never
// copied into the repository; without the folder the tests say they skipped.
struct TSample {
    const char *File;
    const std::string *Refusal; // message of a source the command line refuses
    bool Traced = true;         // ffmpeg's header trace reads it
};

const TSample Samples[] = {
    {"conf_compcore-ccm1.m1v", &L_ErrSrcNo01B5_80, false}, // MPEG-1
    {"conf_hhi_burst_422.m2v", nullptr},
    {"conf_sony-ct1.m2v", nullptr},
    {"conf_tcela-15-stuffing.m2v", nullptr},
    {"conf_tcela-8-fp-dp.m2v", nullptr},
    {"conf_teracom_vlc4.m2v", nullptr, false}, // reserved extension ids: the trace refuses it
    {"dvb_704x576_test206.m2v", nullptr},
    {"dvbt_rai3_pid202.m2v", nullptr},
    {"exo_with_junk.m2v", nullptr},
    {"tz_mei2-stream17.m2v", nullptr},
    {"tz_very_wide.m2v", nullptr},
};

// The option sets checked on every sample the trace reads (cases of the table above).
const char *const SampleCases[] = {"aspect", "frame_rate", "tff", "reset_tc", "ud_change", "cut2", "all_rewriters"};

const std::string SamplesDir = QUODLIFY_SAMPLES;

std::string SampleName(const char *File)
{
    std::string N = File;
    N = N.substr(0, N.rfind('.'));
    std::replace(N.begin(), N.end(), '-', '_');
    return N;
}

class RealWorld : public testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        if (!std::filesystem::is_directory(SamplesDir))
            GTEST_SKIP() << "no real-world samples at " << SamplesDir;
    }
};

// info and info --json read every sample; a write without options copies it
// exactly (padding bits after the last field of an extension may become zero).
TEST_P(RealWorld, InfoAndExactCopy)
{
    const TSample &S = Samples[GetParam()];
    const std::string Source = SamplesDir + "/" + S.File;
    ASSERT_TRUE(FileExists(Source));
    const int Want = S.Refusal ? 1 : 0;
    const TProcessRun Info = RunCli({"info", Source});
    EXPECT_EQ(Info.Status, Want) << Info.Err;
    const TProcessRun Json = RunCli({"info", Source, "--json"});
    EXPECT_EQ(Json.Status, Want) << Json.Err;
    if (!S.Refusal) {
        EXPECT_EQ(Info.Out.rfind("Resolution: ", 0), 0u) << Info.Out;
        EXPECT_EQ(Json.Out.substr(0, 1), "{");
        EXPECT_NE(Json.Out.find("\"HorizontalSize\""), std::string::npos) << Json.Out;
    }

    TTempDir Dir;
    const std::string Dest = Dir.File("copy.m2v");
    const TProcessRun W = RunCli({"write", Source, Dest, "-y", "-q"});
    if (S.Refusal) {
        EXPECT_EQ(W.Status, 1);
        EXPECT_NE(W.Err.find(Printed(*S.Refusal)), std::string::npos) << W.Err;
        EXPECT_FALSE(FileExists(Dest)) << "nothing is written";
        return;
    }
    ASSERT_EQ(W.Status, 0) << W.Err;
    EXPECT_EQ(CheckExactCopy(ReadAll(Source), ReadAll(Dest)), "");
}

INSTANTIATE_TEST_SUITE_P(Samples, RealWorld, testing::Range(size_t{0}, std::size(Samples)),
                         [](const testing::TestParamInfo<size_t> &Info) { return SampleName(Samples[Info.param].File); });

struct TSampleParam {
    size_t Sample, Case;
};

class RealWorldCase : public testing::TestWithParam<TSampleParam> {
protected:
    void SetUp() override
    {
        if (!std::filesystem::is_directory(SamplesDir))
            GTEST_SKIP() << "no real-world samples at " << SamplesDir;
    }
};

// The table of option sets on every sample, checked as the test streams'
// cases are: ffmpeg's trace of the destination against the model, every
// other start code byte for byte, no new complaints, ffprobe's values.
TEST_P(RealWorldCase, Stream)
{
    const TSample &S = Samples[GetParam().Sample];
    const std::string Name = SampleCases[GetParam().Case];
    const auto Case = std::find_if(std::begin(Cases), std::end(Cases), [&Name](const TCase &C) { return Name == C.Name; });
    ASSERT_NE(Case, std::end(Cases));
    // progressive_frame or progressive_sequence toggled on interlaced
    // pictures make the decoder read the slices differently: its complaints
    // are the values asked for (the trace is still checked).
    const bool FramesReadAsCoded = std::none_of(Case->Edits.begin(), Case->Edits.end(),
                                                [](TEdit E) { return E == TEdit::ProgFrame || E == TEdit::ProgSeq; });
    CheckCase(SamplesDir + "/" + S.File, *Case, nullptr, FramesReadAsCoded);
}

std::vector<TSampleParam> SampleParams()
{
    std::vector<TSampleParam> V;
    for (size_t S = 0; S < std::size(Samples); ++S)
        if (Samples[S].Traced && !Samples[S].Refusal)
            for (size_t C = 0; C < std::size(SampleCases); ++C)
                V.push_back({S, C});
    return V;
}

INSTANTIATE_TEST_SUITE_P(Samples, RealWorldCase, testing::ValuesIn(SampleParams()),
                         [](const testing::TestParamInfo<TSampleParam> &Info) {
                             return SampleName(Samples[Info.param.Sample].File) + "__" +
                                    SampleCases[Info.param.Case];
                         });

// The sequence headers' matrix parts (from load_intra_quantiser_matrix on) of a stream.
std::vector<std::string> MatrixParts(const std::string &Data)
{
    std::vector<std::string> M;
    for (const TUnit &U : SplitUnits(Data))
        if (U.Code == 0xB3 && U.Bytes.size() > 11)
            M.push_back(static_cast<char>(U.Bytes[11] & 0x03) + U.Bytes.substr(12));
    return M;
}

// A matrix the user does not touch changes nothing: every sequence header
// keeps its own load flags and matrices, whatever else is rewritten.
const TCase *SampleCase(size_t Index)
{
    const std::string Name = SampleCases[Index];
    const auto Case = std::find_if(std::begin(Cases), std::end(Cases), [&Name](const TCase &C) { return Name == C.Name; });
    return Case == std::end(Cases) ? nullptr : &*Case;
}

class RealWorldMatrices : public RealWorldCase {};

TEST_P(RealWorldMatrices, UntouchedMatricesKept)
{
    const TSample &S = Samples[GetParam().Sample];
    const TCase *Case = SampleCase(GetParam().Case);
    ASSERT_NE(Case, nullptr);
    const std::string Source = SamplesDir + "/" + S.File;
    const std::string Src = ReadAll(Source);
    const auto Before = MatrixParts(Src);
    const THeaders SrcH = HeadersOf(SourceCheck(Source).Trace);
    TTempDir Dir;
    const TPlan P = PlanOf(*Case, SourceOf(SrcH), Dir.File("unused.mat"));
    std::vector<std::string> Args{"write", Source, Dir.File("dest.0.m2v"), "-y", "-q"};
    Args.insert(Args.end(), P.Args.begin(), P.Args.end());
    const TProcessRun R = RunCli(Args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::string Dst = ReadAll(Dir.File("dest.0.m2v"));
    if (FileExists(Dir.File("dest.1.m2v")))
        Dst += ReadAll(Dir.File("dest.1.m2v"));
    EXPECT_TRUE(MatrixParts(Dst) == Before) << "the sequence headers' matrices changed";
}

// The sample cases that leave the matrices alone.
std::vector<TSampleParam> UntouchedMatrixParams()
{
    std::vector<TSampleParam> V;
    for (const TSampleParam &P : SampleParams()) {
        const TCase *C = SampleCase(P.Case);
        if (C && std::none_of(C->Edits.begin(), C->Edits.end(),
                              [](TEdit E) { return E == TEdit::StdMatrices || E == TEdit::ManualIntra; }))
            V.push_back(P);
    }
    return V;
}

INSTANTIATE_TEST_SUITE_P(Samples, RealWorldMatrices, testing::ValuesIn(UntouchedMatrixParams()),
                         [](const testing::TestParamInfo<TSampleParam> &Info) {
                             return SampleName(Samples[Info.param.Sample].File) + "__" +
                                    SampleCases[Info.param.Case];
                         });

// Traces and probes every source once, two at a time (ctest runs this first).
void WarmCache()
{
    std::atomic<size_t> Next{0};
    auto Work = [&Next] {
        for (size_t I; (I = Next++) < std::size(Fixtures);) {
            if (Fixtures[I].Refusal)
                continue;
            CachedCheck(DataFile(Fixtures[I].File));
            CachedProbe(DataFile(Fixtures[I].File));
        }
    };
    std::thread A(Work), B(Work);
    A.join();
    B.join();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string(argv[1]) == "--warm-cache") {
        WarmCache();
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
