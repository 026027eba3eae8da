// The MPEG-2 video headers, each written once as the ordered list of its
// fields, in the stream's own names, with their widths and marker bits. A
// description is a function template over a visitor S; the visitors
// (SyntaxVisitors.h) read a header into its record, rewrite it field by field
// from source to destination, or write it into bytes.
//
// What a visitor offers:
//   S.template Field<&Rec::Member>("name", Bits)  a field kept in the record;
//                                                  returns its value (the
//                                                  rewriter: of the fields
//                                                  its policy observes)
//   S.Bits("name", Bits)                          a field no record keeps
//   S.Marker("marker_bit")                        one bit that is always 1
//   S.template Group<&Rec::Flag>("name", Body)    a 1-bit flag and the fields
//                                                  (Body) present when it is 1
//   S.template Matrix<&Rec::Load, &Rec::Matrix>("load_name", "name")
//                                                  a load flag and 64 bytes
//
// Start codes and extension_start_code_identifier come before the
// descriptions: they say which description follows.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/Film.h"

// The values of a sequence display extension. TFilm keeps the whole
// extension as bytes (SeqDispExtBytes) besides the display sizes.
struct TSeqDispExt {
    uint8_t VideoFormat = 0;
    uint8_t ColourDescription = 0;
    uint8_t ColourPrimaries = 0;
    uint8_t TransferCharacteristics = 0;
    uint8_t MatrixCoefficients = 0;
    uint16_t DisplayHorizontalSize = 0;
    uint16_t DisplayVerticalSize = 0;
};

// video_format values.
constexpr uint8_t VideoFormatPal = 1;
constexpr uint8_t VideoFormatNtsc = 2;

// The frame centre offsets of a picture display extension, as the stream
// holds them (16-bit two's complement, in sixteenths of a sample): as many
// as the picture needs (FrameCentreOffsets), the first ones.
struct TPictureDisplayExt {
    uint16_t Horizontal1 = 0, Vertical1 = 0;
    uint16_t Horizontal2 = 0, Vertical2 = 0;
    uint16_t Horizontal3 = 0, Vertical3 = 0;
};

// number_of_frame_centre_offsets of a picture display extension: what its
// picture displays (one per field or frame shown).
constexpr uint32_t FrameCentreOffsets(uint32_t ProgressiveSequence, uint32_t PictureStructure, uint32_t TopFieldFirst,
                                      uint32_t RepeatFirstField)
{
    if (ProgressiveSequence == 1)
        return RepeatFirstField == 1 ? (TopFieldFirst == 1 ? 3 : 2) : 1;
    if (PictureStructure != 3) // a field picture
        return 1;
    return RepeatFirstField == 1 ? 3 : 2;
}

// The fields of a picture header the analysis needs.
struct TPictureHeader {
    uint16_t TemporalReference = 0;
    uint8_t PictureCodingType = 0;
};

// Whether two member pointers (of any types) name the same field.
template <auto A, auto B>
constexpr bool SameField()
{
    if constexpr (std::is_same_v<decltype(A), decltype(B)>)
        return A == B;
    else
        return false;
}

// The same as a value: Is<M, &TFilm::AspectRatio>.
template <auto A, auto B>
constexpr bool Is = SameField<A, B>();

// sequence_header(), after its start code 00 00 01 B3.
template <class S>
void SequenceHeaderSyntax(S &Syn)
{
    Syn.template Field<&TFilm::HorizontalSize>("horizontal_size_value", 12);
    Syn.template Field<&TFilm::VerticalSize>("vertical_size_value", 12);
    Syn.template Field<&TFilm::AspectRatio>("aspect_ratio_information", 4);
    Syn.template Field<&TFilm::FrameRateCode>("frame_rate_code", 4);
    Syn.template Field<&TFilm::BitRate>("bit_rate_value", 18);
    Syn.Marker("marker_bit");
    Syn.template Field<&TFilm::VbvBufferSize>("vbv_buffer_size_value", 10);
    Syn.template Field<&TFilm::ConstrainedParameters>("constrained_parameters_flag", 1);
    Syn.template Matrix<&TFilm::LoadIntraMatrix, &TFilm::IntraMatrix>("load_intra_quantiser_matrix",
                                                                      "intra_quantiser_matrix");
    Syn.template Matrix<&TFilm::LoadNonIntraMatrix, &TFilm::NonIntraMatrix>("load_non_intra_quantiser_matrix",
                                                                            "non_intra_quantiser_matrix");
}

// sequence_extension(), after extension_start_code_identifier 1.
template <class S>
void SequenceExtensionSyntax(S &Syn)
{
    Syn.template Field<&TFilm::ProfileAndLevel>("profile_and_level_indication", 8);
    Syn.template Field<&TFilm::ProgressiveSequence>("progressive_sequence", 1);
    Syn.template Field<&TFilm::ChromaFormat>("chroma_format", 2);
    Syn.template Field<&TFilm::HorizontalSizeExt>("horizontal_size_extension", 2);
    Syn.template Field<&TFilm::VerticalSizeExt>("vertical_size_extension", 2);
    Syn.template Field<&TFilm::BitRateExt>("bit_rate_extension", 12);
    Syn.Marker("marker_bit");
    Syn.template Field<&TFilm::VbvBufferSizeExt>("vbv_buffer_size_extension", 8);
    Syn.template Field<&TFilm::LowDelay>("low_delay", 1);
    Syn.template Field<&TFilm::FrameRateExtN>("frame_rate_extension_n", 2);
    Syn.template Field<&TFilm::FrameRateExtD>("frame_rate_extension_d", 5);
}

// sequence_display_extension(), after extension_start_code_identifier 2.
template <class S>
void SequenceDisplayExtensionSyntax(S &Syn)
{
    Syn.template Field<&TSeqDispExt::VideoFormat>("video_format", 3);
    Syn.template Group<&TSeqDispExt::ColourDescription>("colour_description", [&Syn] {
        Syn.template Field<&TSeqDispExt::ColourPrimaries>("colour_primaries", 8);
        Syn.template Field<&TSeqDispExt::TransferCharacteristics>("transfer_characteristics", 8);
        Syn.template Field<&TSeqDispExt::MatrixCoefficients>("matrix_coefficients", 8);
    });
    Syn.template Field<&TSeqDispExt::DisplayHorizontalSize>("display_horizontal_size", 14);
    Syn.Marker("marker_bit");
    Syn.template Field<&TSeqDispExt::DisplayVerticalSize>("display_vertical_size", 14);
}

// picture_coding_extension(), after extension_start_code_identifier 8.
// composite_display_flag is never read into the record by the analysis
// (TFilm::CompositeDisplay stays 0).
template <class S>
void PictureCodingExtensionSyntax(S &Syn)
{
    Syn.Bits("f_code[0][0]", 4);
    Syn.Bits("f_code[0][1]", 4);
    Syn.Bits("f_code[1][0]", 4);
    Syn.Bits("f_code[1][1]", 4);
    Syn.template Field<&TFilm::IntraDcPrecision>("intra_dc_precision", 2);
    Syn.template Field<&TFilm::PicStructure>("picture_structure", 2);
    Syn.template Field<&TFilm::TopFieldFirst>("top_field_first", 1);
    Syn.template Field<&TFilm::FramePredFrameDct>("frame_pred_frame_dct", 1);
    Syn.template Field<&TFilm::ConcealmentMotionVectors>("concealment_motion_vectors", 1);
    Syn.template Field<&TFilm::QScaleType>("q_scale_type", 1);
    Syn.template Field<&TFilm::IntraVlcFormat>("intra_vlc_format", 1);
    Syn.template Field<&TFilm::AlternateScan>("alternate_scan", 1);
    Syn.template Field<&TFilm::RepeatFirstField>("repeat_first_field", 1);
    Syn.template Field<&TFilm::Chroma420Type>("chroma_420_type", 1);
    Syn.template Field<&TFilm::ProgressiveFrame>("progressive_frame", 1);
    Syn.template Group<&TFilm::CompositeDisplay>("composite_display_flag", [&Syn] {
        Syn.Bits("v_axis", 1);
        Syn.Bits("field_sequence", 3);
        Syn.Bits("sub_carrier", 1);
        Syn.Bits("burst_amplitude", 7);
        Syn.Bits("sub_carrier_phase", 8);
    });
}

// One frame centre offset of a picture display extension.
template <auto Horizontal, auto Vertical, class S>
void FrameCentreOffsetSyntax(S &Syn, const char *HorizontalName, const char *VerticalName)
{
    Syn.template Field<Horizontal>(HorizontalName, 16);
    Syn.Marker("marker_bit");
    Syn.template Field<Vertical>(VerticalName, 16);
    Syn.Marker("marker_bit");
}

// picture_display_extension(), after extension_start_code_identifier 7,
// with Count frame centre offsets (1..3): the number its picture needs
// (FrameCentreOffsets of the sequence extension and the picture coding
// extension before it).
template <class S>
void PictureDisplayExtensionSyntax(S &Syn, uint32_t Count)
{
    FrameCentreOffsetSyntax<&TPictureDisplayExt::Horizontal1, &TPictureDisplayExt::Vertical1>(
        Syn, "frame_centre_horizontal_offset[0]", "frame_centre_vertical_offset[0]");
    if (Count >= 2)
        FrameCentreOffsetSyntax<&TPictureDisplayExt::Horizontal2, &TPictureDisplayExt::Vertical2>(
            Syn, "frame_centre_horizontal_offset[1]", "frame_centre_vertical_offset[1]");
    if (Count >= 3)
        FrameCentreOffsetSyntax<&TPictureDisplayExt::Horizontal3, &TPictureDisplayExt::Vertical3>(
            Syn, "frame_centre_horizontal_offset[2]", "frame_centre_vertical_offset[2]");
}

// group_of_pictures_header(), after its start code 00 00 01 B8.
template <class S>
void GopHeaderSyntax(S &Syn)
{
    Syn.template Field<&TFilm::DropFrame>("drop_frame_flag", 1);
    Syn.template Field<&TFilm::TimeCodeHours>("time_code_hours", 5);
    Syn.template Field<&TFilm::TimeCodeMinutes>("time_code_minutes", 6);
    Syn.Marker("marker_bit");
    Syn.template Field<&TFilm::TimeCodeSeconds>("time_code_seconds", 6);
    Syn.template Field<&TFilm::TimeCodePictures>("time_code_pictures", 6);
    Syn.template Field<&TFilm::ClosedGop>("closed_gop", 1);
    Syn.template Field<&TFilm::BrokenLink>("broken_link", 1);
}

// picture_header(), after its start code 00 00 01 00: the fields up to the
// forward and backward f-codes (extra_information_picture is not described).
template <class S>
void PictureHeaderSyntax(S &Syn)
{
    Syn.template Field<&TPictureHeader::TemporalReference>("temporal_reference", 10);
    const uint32_t Type = Syn.template Field<&TPictureHeader::PictureCodingType>("picture_coding_type", 3);
    Syn.Bits("vbv_delay", 16);
    if (Type == 2 || Type == 3) {
        Syn.Bits("full_pel_forward_vector", 1);
        Syn.Bits("forward_f_code", 3);
    }
    if (Type == 3) {
        Syn.Bits("full_pel_backward_vector", 1);
        Syn.Bits("backward_f_code", 3);
    }
}

// The complete sequence display extension, start code included, as bytes:
// 9, or 12 with the colour description.
std::string SeqDispExtBytes(const TSeqDispExt &Ext);
