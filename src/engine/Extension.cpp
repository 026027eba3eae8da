// Rewriting of extensions: picture coding (top_field_first,
// progressive_frame, the field count), sequence display (keep, add, change,
// remove), sequence (progressive_sequence, surplus length) and the others
// (kept, or dropped as junk).
#include <string>

#include "engine/Checked.h"
#include "engine/Quodlify.h"
#include "engine/SyntaxVisitors.h"

namespace {

// Picture coding extension: top_field_first and progressive_frame as the
// user set them; every picture_structure adds its fields to the count.
struct TPictureCodingEdit : TKeepFields {
    TQuodlify &Q;
    explicit TPictureCodingEdit(TQuodlify &Engine) : Q(Engine) {}
    template <auto M>
    static constexpr bool Observes = Is<M, &TFilm::PicStructure>;
    template <auto M>
    bool Changes() const
    {
        return (Is<M, &TFilm::TopFieldFirst> && Q.FChangeTff) ||
               (Is<M, &TFilm::ProgressiveFrame> && Q.FChangeProgFrame);
    }
    template <auto M>
    int64_t Value() const
    {
        return Q.FDstFilm.*M;
    }
    template <auto M>
    void Seen(uint32_t Old)
    {
        if constexpr (Is<M, &TFilm::PicStructure>)
            Q.FFieldCount = CheckedCast<int32_t>(int64_t{Q.FFieldCount} + (Old == 3 ? 2 : 1));
    }
};

// Sequence display extension, changed: the colour description as the user
// set it (its three values from the destination's extension bytes where the
// source has none) and the display sizes.
struct TSeqDispExtEdit : TKeepFields {
    const TFilm &Dst;
    explicit TSeqDispExtEdit(const TFilm &Film) : Dst(Film) {}
    template <auto M>
    bool Changes() const
    {
        return Is<M, &TSeqDispExt::ColourDescription> || Is<M, &TSeqDispExt::DisplayHorizontalSize> ||
               Is<M, &TSeqDispExt::DisplayVerticalSize>;
    }
    template <auto M>
    int64_t Value() const
    {
        if constexpr (Is<M, &TSeqDispExt::ColourDescription>)
            return Dst.ColourDescription;
        else if constexpr (Is<M, &TSeqDispExt::DisplayHorizontalSize>)
            return Dst.DisplayHorizontalSize;
        else if constexpr (Is<M, &TSeqDispExt::DisplayVerticalSize>)
            return Dst.DisplayVerticalSize;
        else if constexpr (Is<M, &TSeqDispExt::ColourPrimaries>)
            return ColourByte(5);
        else if constexpr (Is<M, &TSeqDispExt::TransferCharacteristics>)
            return ColourByte(6);
        else if constexpr (Is<M, &TSeqDispExt::MatrixCoefficients>)
            return ColourByte(7);
        else
            return 0; // video_format is never changed
    }
    uint8_t ColourByte(size_t I) const
    {
        if (Dst.SeqDispExtBytes.size() < 8)
            throw ERangeError("Range check error: no colour bytes in the sequence display extension");
        return static_cast<uint8_t>(Dst.SeqDispExtBytes[I]);
    }
};

// Sequence extension: progressive_sequence as the user set it; with a new
// bit rate, bit_rate_extension 0 (the rate is the header's value alone).
struct TSequenceExtensionEdit : TKeepFields {
    const TQuodlify &Q;
    explicit TSequenceExtensionEdit(const TQuodlify &Engine) : Q(Engine) {}
    template <auto M>
    bool Changes() const
    {
        return (Is<M, &TFilm::ProgressiveSequence> && Q.FChangeProgSeq) ||
               (Is<M, &TFilm::BitRateExt> && Q.FChangeBitRate);
    }
    template <auto M>
    int64_t Value() const
    {
        return Is<M, &TFilm::BitRateExt> ? 0 : int64_t{Q.FDstFilm.*M};
    }
};

} // namespace

void TQuodlify::RewriteExtension()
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
            CopyRest();
            break;
        }
        TPictureCodingEdit Edit(*this);
        RewriteFields(R, W, Edit, Syntax);
        CopyToStartCode();
        break;
    }

    case SequenceDisplayExtensionId:
        if (FSeqDispExtMode == 0) {
            WriteStartCode(ExtensionStartCode);
            W.WriteBits(4, Id);
            CopyRest();
        } else if (FSeqDispExtMode == 2) {
            WriteStartCode(ExtensionStartCode);
            W.WriteBits(4, Id);
            const auto Syntax = [](auto &S) { SequenceDisplayExtensionSyntax(S); };
            if (!Ahead.Holds(4, Syntax)) {
                CopyRest();
                break;
            }
            TSeqDispExtEdit Edit(FDstFilm);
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
        if (!Ahead.Holds(4, Syntax)) {
            CopyRest();
        } else {
            TSequenceExtensionEdit Edit(*this);
            RewriteFields(R, W, Edit, Syntax);
            if (FCorrectSeqExtLength)
                DropToStartCode();
            else
                CopyToStartCode();
        }
        if (FSeqDispExtMode == 1)
            for (const char C : FDstFilm.SeqDispExtBytes)
                W.WriteByte(static_cast<uint8_t>(C));
        break;
    }

    default:
        if (FRemoveJunk) {
            DropToStartCode();
        } else {
            WriteStartCode(ExtensionStartCode);
            W.WriteBits(4, Id);
            CopyRest();
        }
        break;
    }
}
