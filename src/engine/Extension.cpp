// Rewriting of extensions: picture coding (top_field_first,
// progressive_frame, the field count), sequence display (keep, add, change,
// remove), sequence (progressive_sequence, surplus length) and the others
// (kept, or dropped as junk).
#include <string>

#include "engine/BitFields.h"
#include "engine/Checked.h"
#include "engine/Quodlify.h"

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
    const uint8_t Id = static_cast<uint8_t>(R.ReadBits(4));

    switch (Id) {
    case PictureCodingExtensionId: {
        WriteStartCode(ExtensionStartCode);
        W.WriteBits(4, Id);
        CopyBits(R, W, 4);    // f_code[0][0]
        W.WriteByte(R.ReadByte()); // f_code[0][1], f_code[1][0]
        CopyBits(R, W, 4);    // f_code[1][1]
        CopyBits(R, W, 2);    // intra_dc_precision
        const uint32_t Structure = R.ReadBits(2);
        FFieldCount = CheckedCast<int32_t>(int64_t{FFieldCount} + (Structure == 3 ? 2 : 1));
        W.WriteBits(2, Structure);
        if (FChangeTff)
            ReplaceField(R, W, 1, FDstFilm.TopFieldFirst);
        else
            CopyBits(R, W, 1);
        CopyBits(R, W, 7);    // frame_pred_frame_dct .. chroma_420_type
        if (FChangeProgFrame)
            ReplaceField(R, W, 1, FDstFilm.ProgressiveFrame);
        else
            CopyBits(R, W, 1);
        if (R.ReadBits(1) == 1) { // composite_display_flag
            W.WriteBits(1, 1);
            CopyBits(R, W, 20);
        } else {
            W.WriteBits(1, 0);
        }
        CopyToStartCode();
        break;
    }

    case SequenceDisplayExtensionId:
        if (FSeqDispExtMode == 0) {
            WriteStartCode(ExtensionStartCode);
            W.WriteBits(4, Id);
            CopyBits(R, W, 4);
            CopyToStartCode();
        } else if (FSeqDispExtMode == 2) {
            WriteStartCode(ExtensionStartCode);
            W.WriteBits(4, Id);
            CopyBits(R, W, 3); // video_format
            const uint32_t SrcColour = R.ReadBits(1);
            const uint8_t DstColour = FDstFilm.ColourDescription;
            if (SrcColour == 1 && DstColour == 1) {
                W.WriteBits(1, 1);
                CopyBits(R, W, 24);
            } else if (SrcColour == 1) {
                W.WriteBits(1, 0);
                R.ReadBits(24);
            } else if (DstColour == 1) {
                W.WriteBits(1, 1);
                const std::string &Bytes = FDstFilm.SeqDispExtBytes;
                if (Bytes.size() < 8)
                    throw ERangeError("Range check error: no colour bytes in the sequence display extension");
                for (size_t I = 5; I <= 7; ++I)
                    W.WriteBits(8, static_cast<uint8_t>(Bytes[I]));
            } else {
                W.WriteBits(1, 0);
            }
            ReplaceField(R, W, 14, FDstFilm.DisplayHorizontalSize);
            CopyBits(R, W, 1); // marker_bit
            ReplaceField(R, W, 14, FDstFilm.DisplayVerticalSize);
            CopyToStartCode();
        } else {
            // add (a new one follows every sequence extension), remove
            DropToStartCode();
        }
        break;

    case SequenceExtensionId: {
        WriteStartCode(ExtensionStartCode);
        W.WriteBits(4, Id);
        CopyBits(R, W, 8); // profile_and_level_indication
        if (FChangeProgSeq)
            ReplaceField(R, W, 1, FDstFilm.ProgressiveSequence);
        else
            CopyBits(R, W, 1);
        // chroma_format .. frame_rate_extension_d: 35 bits
        CopyBits(R, W, 2);
        CopyBits(R, W, 2);
        CopyBits(R, W, 2);
        if (FChangeBitRate)
            ReplaceBits(R, W, 12, 0); // bit_rate_extension: the new rate is the header's value alone
        else
            CopyBits(R, W, 12);
        CopyBits(R, W, 1);
        CopyBits(R, W, 8);
        CopyBits(R, W, 1);
        CopyBits(R, W, 2);
        CopyBits(R, W, 5);
        if (FCorrectSeqExtLength)
            DropToStartCode();
        else
            CopyToStartCode();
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
            CopyBits(R, W, 4);
            CopyToStartCode();
        }
        break;
    }
}
