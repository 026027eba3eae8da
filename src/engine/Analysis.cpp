// The source analysis: the values of the first headers of the stream and the
// field map of its first group of pictures, from the first megabyte.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "container/Container.h"
#include "engine/Cadence.h"
#include "engine/Checked.h"
#include "engine/Engine.h"
#include "engine/SyntaxVisitors.h"

namespace {

constexpr int64_t ScanLimit = 1048576;   // bytes examined at most
constexpr int64_t PackSearchLimit = 0xFFFC;

// The pulldown is read from the display frames of the first GOPs: whole
// GOPs up to at least this many frames (never beyond the field map's size).
constexpr size_t ShownFramesWanted = 12;

char PictureTypeLetter(uint32_t Code)
{
    switch (Code) {
    case 0: return '!';
    case 1: return 'I';
    case 2: return 'P';
    case 3: return 'B';
    case 4: return 'D';
    default: return '-';
    }
}

void ParseSequenceHeader(TEngine &Q)
{
    TFieldReader<TFilm> Reader(*Q.FReader, Q.FSrcFilm);
    SequenceHeaderSyntax(Reader);
    Q.SkipToStartCode();
}

void ParseGopHeader(TEngine &Q)
{
    TFieldReader<TFilm> Reader(*Q.FReader, Q.FSrcFilm);
    GopHeaderSyntax(Reader);
    Q.SkipToStartCode();
}

void ParsePictureHeader(TEngine &Q)
{
    TPictureHeader H;
    TFieldReader<TPictureHeader, &TPictureHeader::PictureCodingType> Reader(*Q.FReader, H);
    PictureHeaderSyntax(Reader);
    Q.CurTemporalRef = H.TemporalReference;
    Q.CurPictureType = PictureTypeLetter(H.PictureCodingType);
    Q.SkipToStartCode();
}

// The bytes up to the next start-code prefix, stuffing zeros included.
void CollectUserData(TEngine &Q)
{
    TRBuff &R = *Q.FReader;
    std::string &Data = Q.FSrcFilm.UserData;
    Data.clear();
    uint8_t *W = Q.FWindow;
    W[0] = R.ReadByte();
    W[1] = R.ReadByte();
    W[2] = R.ReadByte();
    while (!(W[0] == 0 && W[1] == 0 && W[2] == 1)) {
        Data += static_cast<char>(W[0]);
        W[0] = W[1];
        W[1] = W[2];
        W[2] = R.ReadByte();
    }
}

// Enters picture structure S, top_field_first T and repeat_first_field Rff
// of the current picture into the field map of the first group of pictures.
void MapPicture(TEngine &Q, uint8_t S, uint8_t T, uint8_t Rff)
{
    TFilm &F = Q.FSrcFilm;
    const uint16_t Ref = Q.CurTemporalRef;   // 10 bits: always a valid index
    const char Type = Q.CurPictureType;
    if (Type == 'I') {
        if (!Q.AnalysisStarted)
            Q.AnalysisStarted = true;
        else if (S == 3 || (S == 1 && F.TopFieldTypes[Ref] != '\0') ||
                 (S == 2 && F.BottomFieldTypes[Ref] != '\0'))
            Q.AnalysisDone = true;
    }
    if (!Q.AnalysisStarted || Q.AnalysisDone)
        return;
    F.CodedPictureTypes += Type;
    const char Sign = T == 1 ? '+' : '-';
    if (S == 3) {
        F.RepeatFieldMap[Ref] = Rff == 1 ? '1' : '0';
        if (T == 1) {
            F.TopFieldTypes[Ref] = Type;
            F.TopFieldTff[Ref] = Sign;
            F.BottomFieldTypes[Ref] = ' ';
            F.BottomFieldTff[Ref] = ' ';
        } else {
            F.TopFieldTypes[Ref] = ' ';
            F.TopFieldTff[Ref] = ' ';
            F.BottomFieldTypes[Ref] = Type;
            F.BottomFieldTff[Ref] = Sign;
        }
    } else if (S == 1) {
        F.TopFieldTypes[Ref] = Type;
        F.TopFieldTff[Ref] = Sign;
    } else {
        F.BottomFieldTypes[Ref] = Type;
        F.BottomFieldTff[Ref] = Sign;
    }
}

// Enters the fields the current picture is shown for at its display
// position (the GOPs before plus its temporal_reference), from the first
// I picture on: a frame picture 2, or 3 with repeat_first_field; a field
// picture with its other field 2.
void ShowPicture(TEngine &Q, uint8_t S, uint8_t T, uint8_t Rff)
{
    if (!Q.AnalysisStarted || Q.ShownDone)
        return;
    const int64_t K = Q.ShownBase + Q.CurTemporalRef;
    if (K >= FieldMapSize) {
        Q.ShownDone = true;
        return;
    }
    const size_t At = static_cast<size_t>(K);
    if (At >= Q.ShownFields.size()) {
        Q.ShownFields.resize(At + 1, 0);
        Q.ShownTopFirst.resize(At + 1, false);
    }
    if (Q.ShownFields[At] != 0) {
        // a field picture's second field; a frame picture here begins a
        // group of pictures without a GOP header: the look ends
        if (S == 3)
            Q.ShownDone = true;
        return;
    }
    Q.ShownFields[At] = static_cast<uint8_t>(S == 3 && Rff == 1 ? 3 : 2);
    Q.ShownTopFirst[At] = S == 3 ? T == 1 : S == 1;
}

// A GOP header: its pictures follow those shown so far; once enough are
// seen, the look ends.
void ShowGop(TEngine &Q)
{
    Q.ShownBase = static_cast<int64_t>(Q.ShownFields.size());
    const auto Seen = std::count_if(Q.ShownFields.begin(), Q.ShownFields.end(), [](uint8_t F) { return F != 0; });
    if (static_cast<size_t>(Seen) >= ShownFramesWanted)
        Q.ShownDone = true;
}

// The pulldown of the display frames seen: from the first one seen up to
// the first one missing.
std::string ShownCadence(const TEngine &Q)
{
    std::vector<uint8_t> Fields;
    std::vector<bool> TopFirst;
    for (size_t K = 0; K < Q.ShownFields.size(); ++K) {
        if (Q.ShownFields[K] == 0) {
            if (Fields.empty())
                continue;
            break;
        }
        Fields.push_back(Q.ShownFields[K]);
        TopFirst.push_back(Q.ShownTopFirst[K]);
    }
    return CadenceName(Fields, TopFirst);
}

// The first picture coding extension is read up to progressive_frame; of
// the later ones picture_structure, top_field_first and repeat_first_field
// are needed.
void ParsePictureCodingExtension(TEngine &Q)
{
    TFilm &F = Q.FSrcFilm;
    if (!F.PicCodingExtFound) {
        TFieldReader<TFilm, &TFilm::ProgressiveFrame> Reader(*Q.FReader, F);
        PictureCodingExtensionSyntax(Reader);
        F.CompositeDisplay = 0;
        F.PicCodingExtFound = true;
        MapPicture(Q, F.PicStructure, F.TopFieldFirst, F.RepeatFirstField);
        ShowPicture(Q, F.PicStructure, F.TopFieldFirst, F.RepeatFirstField);
    } else {
        TFilm Later;
        TFieldReader<TFilm, &TFilm::RepeatFirstField> Reader(*Q.FReader, Later);
        PictureCodingExtensionSyntax(Reader);
        MapPicture(Q, Later.PicStructure, Later.TopFieldFirst, Later.RepeatFirstField);
        ShowPicture(Q, Later.PicStructure, Later.TopFieldFirst, Later.RepeatFirstField);
    }
}

void ParseSequenceDisplayExtension(TEngine &Q)
{
    TFilm &F = Q.FSrcFilm;
    F.SeqDispExtFound = true;
    TSeqDispExt Ext;
    // Where the source ends inside the extension, what was read of it counts.
    const auto Keep = [&F, &Ext] {
        F.ColourDescription = Ext.ColourDescription;
        F.DisplayHorizontalSize = Ext.DisplayHorizontalSize;
        F.DisplayVerticalSize = Ext.DisplayVerticalSize;
        F.SeqDispExtBytes = SeqDispExtBytes(Ext);
    };
    TFieldReader<TSeqDispExt> Reader(*Q.FReader, Ext);
    try {
        SequenceDisplayExtensionSyntax(Reader);
    } catch (...) {
        Keep();
        throw;
    }
    Keep();
}

void ParseSequenceExtension(TEngine &Q)
{
    TFieldReader<TFilm> Reader(*Q.FReader, Q.FSrcFilm);
    SequenceExtensionSyntax(Reader);
    Q.FSrcFilm.SeqExtFound = true;
}

void ParseExtension(TEngine &Q)
{
    TRBuff &R = *Q.FReader;
    TFilm &F = Q.FSrcFilm;
    const uint32_t Id = R.ReadBits(4);
    if (Id == PictureCodingExtensionId)
        ParsePictureCodingExtension(Q);
    else if (Id == SequenceDisplayExtensionId && !F.SeqDispExtFound)
        ParseSequenceDisplayExtension(Q);
    else if (Id == SequenceExtensionId && !F.SeqExtFound)
        ParseSequenceExtension(Q);
    Q.SkipToStartCode();
}

// The packet size of a transport stream, or 0: sync bytes at the spacing of
// 188- or 192-byte packets anywhere in the first SniffSize bytes, as the
// container sniff finds them (packets to walk, or only sync bytes at a
// packet spacing in many places: multiplexed either way). Leaves the reader
// at 0.
uint16_t TransportPacketSize(TRBuff &R)
{
    std::vector<uint8_t> Head(SniffSize);
    size_t Got = 0;
    R.Seek(0);
    try {
        while (Got < Head.size()) {
            const uint8_t B = R.ReadByte();
            Head[Got++] = B;
        }
    } catch (const EAbort &) {
        // a file shorter than the bytes looked at
    }
    R.Seek(0);
    const TContainerSniff S = FindTransportPackets(Head.data(), Got);
    return S.Kind == TContainerKind::TransportStream || S.BrokenPackets ? static_cast<uint16_t>(S.PacketSize) : 0;
}

// A pack start code was met: finds the next one, whose offset is the pack
// size, and starts the scan again from the beginning of the file.
void HandlePack(TEngine &Q)
{
    TRBuff &R = *Q.FReader;
    TFilm &F = Q.FSrcFilm;
    Q.FPackStartAt = (R.FPos >= 0 ? R.FPos : R.FFileSize) - 4;
    F.Multiplexed = true;
    F.Container = TContainer::ProgramStream;
    for (;;) {
        const uint8_t B = R.ReadByte();
        if (B == PackStartCode || R.FPos >= PackSearchLimit)
            break;
        Q.SkipToStartCode();
    }
    // Raises ERangeError when the size does not fit, which ends the scan.
    F.PackSize = CheckedCast<uint16_t>(R.FPos - 4);
    R.Seek(0);
    Q.SkipToStartCode();
}

} // namespace

int32_t TEngine::AnalyseHeaders()
{
    TFilm &F = FSrcFilm;
    TRBuff &R = *FReader;
    FErrorCode = 0;
    // Every value starts empty: nothing of an earlier source (its colour
    // description, display sizes, user data, matrices) stays.
    F = TFilm{};
    AnalysisStarted = false;
    AnalysisDone = false;
    // An extension before the first picture header belongs to no picture of
    // this source.
    CurTemporalRef = 0;
    CurPictureType = '\0';
    ShownFields.clear();
    ShownTopFirst.clear();
    ShownBase = 0;
    ShownDone = false;
    FPackStartAt = -1;

    bool SeqHeaderSeen = false;
    bool GopSeen = false;
    bool Finished = false;
    // A transport stream is multiplexed like a program stream; the scan
    // still looks for the video headers in its packets.
    if (const uint16_t Packet = TransportPacketSize(R)) {
        F.Multiplexed = true;
        F.Container = TContainer::TransportStream;
        F.PackSize = Packet;
    }
    // A header whose bytes lie on both sides of missing bytes (a container's
    // lost packets) holds values found nowhere: what its parsing set is put
    // back, and the field map ends there. Only a source that may have such
    // gaps (not a file) keeps what a header may change.
    TByteSource *const Gaps = R.FByteSource;
    struct TBefore {
        TFilm Film;
        uint16_t TemporalRef;
        bool Started, Done, SeqHeaderSeen, GopSeen;
    };
    std::optional<TBefore> Before;
    int64_t HeaderAt = 0;
    const auto PutBackAcrossGap = [&](int64_t End) {
        const int64_t Gap = Gaps->NextGap(HeaderAt);
        if (Gap < 0 || Gap >= End)
            return;
        F = Before->Film;
        CurTemporalRef = Before->TemporalRef;
        CurPictureType = '\0'; // its extensions belong to no picture read
        AnalysisStarted = Before->Started;
        AnalysisDone = Before->Done || Before->Started;
        SeqHeaderSeen = Before->SeqHeaderSeen;
        GopSeen = Before->GopSeen;
    };
    try {
        SkipToStartCode();
        // A position of -1 (end of data) counts as below the limit: the next
        // read then ends the scan.
        // Once the first headers and the field map are complete, only the
        // pictures and GOP headers are looked at, for the pulldown.
        bool HeadersDone = false;
        while (!Finished && R.FPos < ScanLimit) {
            HeaderAt = R.FPos - 3; // the start code's prefix
            const uint8_t Code = R.ReadByte();
            Before.reset();
            const bool Parsed = !HeadersDone && ((Code == PictureStartCode && !AnalysisDone) ||
                                                 Code == ExtensionStartCode || (Code == GroupStartCode && !GopSeen) ||
                                                 (Code == SequenceHeaderCode && !SeqHeaderSeen) ||
                                                 (Code == UserDataStartCode && !F.UserDataFound));
            if (Gaps && Parsed)
                Before = TBefore{F, CurTemporalRef, AnalysisStarted, AnalysisDone, SeqHeaderSeen, GopSeen};
            if (HeadersDone) {
                if (Code == PictureStartCode) {
                    ParsePictureHeader(*this);
                } else if (Code == ExtensionStartCode) {
                    if (R.ReadBits(4) == PictureCodingExtensionId)
                        ParsePictureCodingExtension(*this);
                    SkipToStartCode();
                } else {
                    if (Code == GroupStartCode)
                        ShowGop(*this);
                    SkipToStartCode();
                }
            } else if (Code == PackStartCode && F.PackSize == 0) {
                HandlePack(*this);
            } else if (Code == PictureStartCode && !AnalysisDone) {
                ParsePictureHeader(*this);
            } else if (Code <= LastSliceStartCode) {
                SkipToStartCode();
            } else if (Code == ExtensionStartCode) {
                ParseExtension(*this);
            } else if (Code == GroupStartCode) {
                ShowGop(*this);
                if (GopSeen) {
                    SkipToStartCode();
                } else {
                    ParseGopHeader(*this);
                    GopSeen = true;
                }
            } else if (Code == SequenceHeaderCode && !SeqHeaderSeen) {
                ParseSequenceHeader(*this);
                SeqHeaderSeen = true;
            } else if (Code == UserDataStartCode && !F.UserDataFound) {
                CollectUserData(*this);
                F.UserDataFound = true;
            } else {
                SkipToStartCode();
            }
            // The header's bytes, and the next prefix, lie before the reader's position.
            if (Before)
                PutBackAcrossGap(R.FPos < 0 ? INT64_MAX : R.FPos);
            Before.reset();
            HeadersDone = SeqHeaderSeen && GopSeen && F.SeqExtFound && F.PicCodingExtFound && AnalysisDone;
            Finished = HeadersDone && ShownDone;
        }
    } catch (const EAbort &) {
        // The end of the file: the scan ends here (a header cut by the end
        // reaches past any gap after it).
        if (Before)
            PutBackAcrossGap(INT64_MAX);
    } catch (const ERangeError &) {
        // A value out of range: the scan ends here as well.
        if (Before)
            PutBackAcrossGap(INT64_MAX);
    }
    F.PulldownCadence = ShownCadence(*this);
    if (!Finished) {
        if (!SeqHeaderSeen)
            FErrorCode = ErrSrcNo01B3;
        else if (!F.SeqExtFound)
            FErrorCode = ErrSrcNo01B5_80;
        else
            FErrorCode = 0;
    }
    R.Seek(0);
    return FErrorCode;
}
