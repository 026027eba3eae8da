// The stream header record: the values of a stream's first headers, as found
// in the source or as they are to be written. A plain value type.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "matrix/QuantMatrix.h"

// Start-code values: the byte after the prefix 00 00 01.
constexpr uint8_t PictureStartCode = 0x00;
constexpr uint8_t FirstSliceStartCode = 0x01;
constexpr uint8_t LastSliceStartCode = 0xAF;
constexpr uint8_t UserDataStartCode = 0xB2;
constexpr uint8_t SequenceHeaderCode = 0xB3;
constexpr uint8_t ExtensionStartCode = 0xB5;
constexpr uint8_t SequenceEndCode = 0xB7;
constexpr uint8_t GroupStartCode = 0xB8;
constexpr uint8_t PackStartCode = 0xBA;

// extension_start_code_identifier values.
constexpr uint8_t SequenceExtensionId = 1;
constexpr uint8_t SequenceDisplayExtensionId = 2;
constexpr uint8_t PictureDisplayExtensionId = 7;
constexpr uint8_t PictureCodingExtensionId = 8;

// What the analysis found the video in. Anything but an elementary stream is
// multiplexed and refused before a pass.
enum class TContainer : uint8_t {
    Elementary,
    ProgramStream,    // pack start codes 00 00 01 BA; PackSize: the pack size
    TransportStream,  // sync bytes 0x47; PackSize: 188, or 192 with a 4-byte prefix
};

constexpr int FieldMapSize = 1024;
using TFieldMap = std::array<char, FieldMapSize>;

struct TFilm {
    std::string SeqDispExtBytes;        // complete extension, 9 or 12 bytes
    bool Multiplexed = false;
    uint32_t PackSize = 0;
    TContainer Container = TContainer::Elementary;
    uint16_t HorizontalSize = 0;        // 12 bits
    uint16_t VerticalSize = 0;          // 12 bits
    bool SeqExtFound = false;
    bool SeqDispExtFound = false;
    uint8_t ColourDescription = 0;
    bool PicCodingExtFound = false;
    bool UserDataFound = false;
    std::string UserData;
    uint16_t DisplayHorizontalSize = 0; // 14 bits
    uint16_t DisplayVerticalSize = 0;   // 14 bits
    uint8_t FrameRateCode = 0;          // 4 bits
    uint8_t AspectRatio = 0;            // 4 bits
    int32_t BitRate = 0;                // 18 bits, unit 400 bit/s
    uint16_t VbvBufferSize = 0;         // 10 bits
    uint8_t ConstrainedParameters = 0;
    uint8_t LoadIntraMatrix = 0;
    uint8_t LoadNonIntraMatrix = 0;
    TQuantMatrix IntraMatrix{};         // stream (zig-zag) order
    TQuantMatrix NonIntraMatrix{};
    uint8_t ProfileAndLevel = 0;
    uint8_t ProgressiveSequence = 0;
    uint8_t ChromaFormat = 0;           // 2 bits
    uint8_t HorizontalSizeExt = 0;      // 2 bits
    uint8_t VerticalSizeExt = 0;        // 2 bits
    uint16_t BitRateExt = 0;            // 12 bits
    uint8_t VbvBufferSizeExt = 0;
    uint8_t LowDelay = 0;
    uint8_t FrameRateExtN = 0;          // 2 bits
    uint8_t FrameRateExtD = 0;          // 5 bits
    uint8_t IntraDcPrecision = 0;       // 2 bits
    uint8_t PicStructure = 0;           // 2 bits
    uint8_t TopFieldFirst = 0;
    uint8_t FramePredFrameDct = 0;
    uint8_t ConcealmentMotionVectors = 0;
    uint8_t QScaleType = 0;
    uint8_t IntraVlcFormat = 0;
    uint8_t AlternateScan = 0;
    uint8_t RepeatFirstField = 0;
    uint8_t Chroma420Type = 0;
    uint8_t ProgressiveFrame = 0;
    uint8_t CompositeDisplay = 0;
    std::string CodedPictureTypes;      // coded order
    TFieldMap TopFieldTypes{};          // by temporal_reference; #0 = never set
    TFieldMap BottomFieldTypes{};
    TFieldMap TopFieldTff{};
    TFieldMap BottomFieldTff{};
    TFieldMap RepeatFieldMap{};         // by temporal_reference: repeat_first_field '0'/'1' of frame pictures
    uint8_t DropFrame = 0;
    uint8_t TimeCodeHours = 0;          // 5 bits
    uint8_t TimeCodeMinutes = 0;        // 6 bits
    uint8_t TimeCodeSeconds = 0;        // 6 bits
    uint8_t TimeCodePictures = 0;       // 6 bits
    uint8_t ClosedGop = 0;
    uint8_t BrokenLink = 0;
    // The pulldown of the first display frames (at least 12, in whole GOPs,
    // CadenceName); empty where the analysis did not look.
    std::string PulldownCadence;
};

// A field map as text: entry 0 up to its first #0.
std::string FieldMapText(const TFieldMap &Map);

// The bit rate in bit/s: bit_rate_value plus bit_rate_extension << 18 (of the
// sequence extension), in units of 400 bit/s.
int64_t BitRateBitsPerSecond(const TFilm &Film);
