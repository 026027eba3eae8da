// Rewriting of extensions: picture coding (top_field_first,
// progressive_frame, the field count), sequence display (keep, add, change,
// remove), sequence (progressive_sequence, surplus length), picture display
// (the number of frame centre offsets its picture now needs) and the others
// (kept, or dropped as junk).
#include <string>

#include "engine/Checked.h"
#include "engine/Engine.h"
#include "engine/SyntaxVisitors.h"

namespace {

// A picture of this picture_structure adds its fields to the count.
void CountFields(TEngine &Q, uint32_t PicStructure)
{
    Q.FFieldCount = CheckedCast<int32_t>(int64_t{Q.FFieldCount} + (PicStructure == 3 ? 2 : 1));
}

// The frame centre offsets of the current picture's display extension, in
// the source and as written, from its picture coding extension's flags.
void NoteCentreOffsets(TEngine &Q, uint32_t PicStructure, uint32_t SrcTff, uint32_t SrcRff, uint32_t DstTff,
                       uint32_t DstRff)
{
    if (Q.FSrcProgSeq < 0) {
        Q.FSrcCentreOffsets = Q.FDstCentreOffsets = 0;
        return;
    }
    const auto Offsets = [PicStructure](int8_t ProgSeq, uint32_t Tff, uint32_t Rff) {
        return static_cast<uint8_t>(FrameCentreOffsets(static_cast<uint32_t>(ProgSeq), PicStructure, Tff, Rff));
    };
    Q.FSrcCentreOffsets = Offsets(Q.FSrcProgSeq, SrcTff, SrcRff);
    Q.FDstCentreOffsets = Offsets(Q.FDstProgSeq, DstTff, DstRff);
}

// The fields a picture is displayed for, as written: a field picture one, a
// frame picture two and a repeated first field; in a progressive sequence
// a repeated frame shows two frames (three with top_field_first).
void CountShown(TEngine &Q, uint32_t PicStructure, uint32_t Tff, uint32_t Rff)
{
    int64_t Fields = PicStructure == 3 ? 2 : 1;
    if (PicStructure == 3 && Rff == 1)
        Fields = Q.FProgressiveSequence == 1 ? (Tff == 1 ? 6 : 4) : 3;
    Q.FDisplayedFields += Fields;
}

// Picture coding extension: top_field_first and progressive_frame as the
// user set them (with progressive_frame, chroma_420_type in a 4:2:0
// sequence, which must equal it), or top_field_first and repeat_first_field
// of the pulldown at the picture's display position; every
// picture_structure adds its fields to the count.
struct TPictureCodingEdit : TKeepFields {
    TEngine &Q;
    uint8_t Tff = 0, Rff = 0;
    explicit TPictureCodingEdit(TEngine &Engine) : Q(Engine)
    {
        Tff = Q.FSet->Dst.TopFieldFirst;
        if (Q.FSet->Pulldown == TPulldownMode::Add) {
            const int64_t K = Q.FGopDisplayBase + Q.FTemporalRef;
            Tff = Q.FSet->Cadence.TopFieldFirst(K) ? 1 : 0;
            Rff = Q.FSet->Cadence.Fields(K) == 3 ? 1 : 0;
        } else if (Q.FSet->Pulldown == TPulldownMode::Remove) {
            Tff = Q.FSet->PulldownTff;
        }
    }
    // The source's picture_structure, top_field_first, repeat_first_field.
    uint32_t Structure = 0, SrcTff = 0, SrcRff = 0;
    template <auto M>
    static constexpr bool Observes =
        Is<M, &TFilm::PicStructure> || Is<M, &TFilm::TopFieldFirst> || Is<M, &TFilm::RepeatFirstField>;
    template <auto M>
    bool Changes() const
    {
        const bool Pulldown = Q.FSet->Pulldown != TPulldownMode::None;
        return (Is<M, &TFilm::TopFieldFirst> && (Q.FSet->ChangeTff || Pulldown)) ||
               (Is<M, &TFilm::RepeatFirstField> && Pulldown) ||
               (Is<M, &TFilm::ProgressiveFrame> && Q.FSet->ChangeProgFrame) ||
               (Is<M, &TFilm::Chroma420Type> && Q.FSet->ChangeProgFrame && Q.FSequence420);
    }
    bool ChangesAny() const
    {
        return Changes<&TFilm::TopFieldFirst>() || Changes<&TFilm::RepeatFirstField>() ||
               Changes<&TFilm::ProgressiveFrame>();
    }
    template <auto M>
    int64_t Value() const
    {
        if constexpr (Is<M, &TFilm::TopFieldFirst>)
            return Tff;
        else if constexpr (Is<M, &TFilm::RepeatFirstField>)
            return Rff;
        else if constexpr (Is<M, &TFilm::Chroma420Type>)
            return Q.FSet->Dst.ProgressiveFrame; // equal in 4:2:0
        else
            return Q.FSet->Dst.*M;
    }
    template <auto M>
    void Seen(uint32_t Old)
    {
        if constexpr (Is<M, &TFilm::PicStructure>) {
            CountFields(Q, Old);
            Structure = Old;
        } else if constexpr (Is<M, &TFilm::TopFieldFirst>) {
            SrcTff = Old;
        } else if constexpr (Is<M, &TFilm::RepeatFirstField>) {
            SrcRff = Old;
        }
    }
    // The picture's frame centre offsets and the fields it is shown for,
    // with the flags as written.
    void NoteWritten() const
    {
        const uint32_t DstTff = Changes<&TFilm::TopFieldFirst>() ? Tff : SrcTff;
        const uint32_t DstRff = Changes<&TFilm::RepeatFirstField>() ? Rff : SrcRff;
        NoteCentreOffsets(Q, Structure, SrcTff, SrcRff, DstTff, DstRff);
        CountShown(Q, Structure, DstTff, DstRff);
    }
};

// Sequence display extension. Changed (Change): the colour description as
// the user set it (its three values from the destination's extension bytes
// where the source has none) and the display sizes. Kept: only the values
// of the overrides, a colour description added for an overridden colour
// value. The overrides win either way.
struct TSeqDispExtEdit : TKeepFields {
    const TFilm &Dst;
    const TSeqDispOverrides &Set;
    bool Change;
    TSeqDispExtEdit(const TFilm &Film, const TSeqDispOverrides &Overrides, bool ChangeMode)
        : Dst(Film), Set(Overrides), Change(ChangeMode)
    {
    }
    template <auto M>
    bool Changes() const
    {
        if constexpr (Is<M, &TSeqDispExt::VideoFormat>)
            return Set.VideoFormat;
        else if constexpr (Is<M, &TSeqDispExt::ColourDescription>)
            return Change || Set.AnyColour();
        else if constexpr (Is<M, &TSeqDispExt::ColourPrimaries>)
            return Set.ColourPrimaries;
        else if constexpr (Is<M, &TSeqDispExt::TransferCharacteristics>)
            return Set.TransferCharacteristics;
        else if constexpr (Is<M, &TSeqDispExt::MatrixCoefficients>)
            return Set.MatrixCoefficients;
        else
            return Change || Set.DisplaySize; // the display sizes
    }
    template <auto M>
    int64_t Value() const
    {
        if constexpr (Is<M, &TSeqDispExt::VideoFormat>)
            return Set.VideoFormatValue;
        else if constexpr (Is<M, &TSeqDispExt::ColourDescription>)
            return Set.AnyColour() ? 1 : Dst.ColourDescription;
        else if constexpr (Is<M, &TSeqDispExt::DisplayHorizontalSize>)
            return Set.DisplaySize ? Set.DisplayWidth : Dst.DisplayHorizontalSize;
        else if constexpr (Is<M, &TSeqDispExt::DisplayVerticalSize>)
            return Set.DisplaySize ? Set.DisplayHeight : Dst.DisplayVerticalSize;
        else if constexpr (Is<M, &TSeqDispExt::ColourPrimaries>)
            return ColourByte(5);
        else if constexpr (Is<M, &TSeqDispExt::TransferCharacteristics>)
            return ColourByte(6);
        else if constexpr (Is<M, &TSeqDispExt::MatrixCoefficients>)
            return ColourByte(7);
        else
            return 0;
    }
    uint8_t ColourByte(size_t I) const
    {
        if (Dst.SeqDispExtBytes.size() < 8)
            throw ERangeError("Range check error: no colour bytes in the sequence display extension");
        return static_cast<uint8_t>(Dst.SeqDispExtBytes[I]);
    }
};

// Sequence extension: progressive_sequence as the user set it; with a new
// bit rate, bit_rate_extension 0 (the rate is the header's value alone);
// frame_rate_extension_n and _d of a new frame rate. progressive_sequence in
// the source and as written is noted for the picture display extensions,
// chroma_format for chroma_420_type.
struct TSequenceExtensionEdit : TKeepFields {
    TEngine &Q;
    explicit TSequenceExtensionEdit(TEngine &Engine) : Q(Engine) {}
    template <auto M>
    static constexpr bool Observes = Is<M, &TFilm::ProgressiveSequence> || Is<M, &TFilm::ChromaFormat>;
    template <auto M>
    void Seen(uint32_t Old)
    {
        if constexpr (Is<M, &TFilm::ProgressiveSequence>) {
            Q.FSrcProgSeq = static_cast<int8_t>(Old);
            Q.FDstProgSeq = static_cast<int8_t>(Changes<M>() ? Q.FSet->Dst.ProgressiveSequence : Old);
        } else if constexpr (Is<M, &TFilm::ChromaFormat>) {
            Q.FSequence420 = Old == 1;
        }
    }
    template <auto M>
    bool Changes() const
    {
        return (Is<M, &TFilm::ProgressiveSequence> && Q.FSet->ChangeProgSeq) ||
               (Is<M, &TFilm::BitRateExt> && Q.FSet->ChangeBitRate) ||
               ((Is<M, &TFilm::FrameRateExtN> || Is<M, &TFilm::FrameRateExtD>) && Q.FSet->ChangeFrameRateExt);
    }
    template <auto M>
    int64_t Value() const
    {
        return Is<M, &TFilm::BitRateExt> ? 0 : int64_t{Q.FSet->Dst.*M};
    }
};

} // namespace

void TEngine::RewriteExtension()
{
    TRBuff &R = *FReader;
    TWBuff &W = *FWriter;
    // The held prefix is this extension's: written with it or dropped with it.
    FWindowCount = 0;
    if (R.FPos < 0) {
        // The source ends with the start code: nothing says what the
        // extension is, so it stays as it is.
        WriteStartCode(ExtensionStartCode);
        throw EAbort();
    }
    // An extension cut short by the next start code is copied as it stands:
    // one without even its identifier whatever the options, one rewritten
    // field by field when its fields run into that start code.
    const THeaderAhead Ahead(R);
    if (Ahead.PrefixAt == 0) {
        WriteStartCode(ExtensionStartCode);
        CopyToStartCode();
        return;
    }
    const uint8_t Id = static_cast<uint8_t>(R.ReadBits(4));
    // The rest of the identifier's byte and what follows up to the next start code.
    const auto CopyRest = [&] {
        CopyBits(R, W, 4);
        CopyToStartCode();
    };

    switch (Id) {
    case PictureCodingExtensionId: {
        WriteStartCode(ExtensionStartCode);
        W.WriteBits(4, Id);
        const auto Syntax = [](auto &S) { PictureCodingExtensionSyntax(S); };
        if (!Ahead.Holds(4, Syntax)) {
            FSrcCentreOffsets = FDstCentreOffsets = 0;
            CopyRest();
            break;
        }
        TPictureCodingEdit Edit(*this);
        if (!Edit.ChangesAny()) {
            // Copied as it stands; its picture_structure counted and its
            // flags noted where the source holds them.
            TFieldPeek<&TFilm::PicStructure, &TFilm::TopFieldFirst, &TFilm::RepeatFirstField> Peek(Ahead.Bytes,
                                                                                                   Ahead.Count, 4);
            Syntax(Peek);
            const uint32_t Structure = Peek.Value<&TFilm::PicStructure>();
            const uint32_t Tff = Peek.Value<&TFilm::TopFieldFirst>();
            const uint32_t Rff = Peek.Value<&TFilm::RepeatFirstField>();
            if (Peek.Found<&TFilm::PicStructure>()) {
                CountFields(*this, Structure);
                CountShown(*this, Structure, Tff, Rff);
            }
            if (Peek.Found<&TFilm::RepeatFirstField>())
                NoteCentreOffsets(*this, Structure, Tff, Rff, Tff, Rff);
            CopyRest();
            break;
        }
        RewriteFields(R, W, Edit, Syntax);
        Edit.NoteWritten();
        CopyToStartCode();
        break;
    }

    case SequenceDisplayExtensionId:
        if (FSet->SeqDispExt == TChangeMode::Keep && !FSet->SeqDisp.Any()) {
            WriteStartCode(ExtensionStartCode);
            W.WriteBits(4, Id);
            CopyRest();
        } else if (FSet->SeqDispExt == TChangeMode::Keep || FSet->SeqDispExt == TChangeMode::Change) {
            WriteStartCode(ExtensionStartCode);
            W.WriteBits(4, Id);
            const auto Syntax = [](auto &S) { SequenceDisplayExtensionSyntax(S); };
            if (!Ahead.Holds(4, Syntax)) {
                CopyRest();
                break;
            }
            TSeqDispExtEdit Edit(FSet->Dst, FSet->SeqDisp, FSet->SeqDispExt == TChangeMode::Change);
            RewriteFields(R, W, Edit, Syntax);
            CopyToStartCode();
        } else {
            // add (a new one follows every sequence extension), remove
            DropToStartCode();
        }
        break;

    case SequenceExtensionId: {
        WriteStartCode(ExtensionStartCode);
        W.WriteBits(4, Id);
        const auto Syntax = [](auto &S) { SequenceExtensionSyntax(S); };
        FSrcCentreOffsets = FDstCentreOffsets = 0;
        // progressive_sequence as written, for the fields displayed.
        TFieldPeek<&TFilm::ProgressiveSequence> Progressive(Ahead.Bytes, Ahead.Count, 4);
        Syntax(Progressive);
        FProgressiveSequence = static_cast<uint8_t>(
            FSet->ChangeProgSeq                                   ? FSet->Dst.ProgressiveSequence
            : Progressive.Found<&TFilm::ProgressiveSequence>() ? Progressive.Value<&TFilm::ProgressiveSequence>()
                                                               : 0);
        if (!Ahead.Holds(4, Syntax)) {
            FSrcProgSeq = FDstProgSeq = -1;
            FSequence420 = false;
            CopyRest();
        } else {
            TSequenceExtensionEdit Edit(*this);
            RewriteFields(R, W, Edit, Syntax);
            if (FSet->CorrectSeqExtLength)
                DropToStartCode();
            else
                CopyToStartCode();
        }
        if (FSet->SeqDispExt == TChangeMode::Add)
            for (const char C : FSet->Dst.SeqDispExtBytes)
                W.WriteByte(static_cast<uint8_t>(C));
        break;
    }

    case PictureDisplayExtensionId:
        // Written with the offsets its picture now needs where that number
        // changes and the source's extension is exactly its offsets; else
        // as the other extensions.
        if (!FSet->RemoveJunk && FSrcCentreOffsets != FDstCentreOffsets && FSrcCentreOffsets > 0 &&
            Ahead.HoldsExactly(4, [this](auto &S) { PictureDisplayExtensionSyntax(S, FSrcCentreOffsets); })) {
            RewritePictureDisplay();
            break;
        }
        [[fallthrough]];
    default:
        if (FSet->RemoveJunk) {
            DropToStartCode();
        } else {
            WriteStartCode(ExtensionStartCode);
            W.WriteBits(4, Id);
            CopyRest();
        }
        break;
    }
}

void TEngine::RewritePictureDisplay()
{
    // The offsets of the source, the last one repeated where more are
    // needed; a surplus is left out. The fields are written as soon as they
    // are read: nothing of the source's extension is left after them but
    // its padding bits, written as zero.
    TPictureDisplayExt Ext;
    TFieldReader<TPictureDisplayExt> Reader(*FReader, Ext);
    PictureDisplayExtensionSyntax(Reader, FSrcCentreOffsets);
    if (FSrcCentreOffsets < 2) {
        Ext.Horizontal2 = Ext.Horizontal1;
        Ext.Vertical2 = Ext.Vertical1;
    }
    if (FSrcCentreOffsets < 3) {
        Ext.Horizontal3 = Ext.Horizontal2;
        Ext.Vertical3 = Ext.Vertical2;
    }
    WriteStartCode(ExtensionStartCode);
    FWriter->WriteBits(4, PictureDisplayExtensionId);
    TFieldEmitter<TPictureDisplayExt> Emitter(*FWriter, Ext);
    PictureDisplayExtensionSyntax(Emitter, FDstCentreOffsets);
    CopyToStartCode();
}
