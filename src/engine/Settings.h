// What a pass changes and to what (TPassSettings, made by CheckOptions from
// the user's values and read by the rewriters), and what it did
// (TPassResult).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Cadence.h"
#include "engine/CompareWriter.h"
#include "engine/Film.h"
#include "io/Error.h"
#include "matrix/QuantMatrix.h"

// What becomes of the sequence display extensions and of the user data; in
// the order of their lists' items.
enum class TChangeMode : uint8_t { Keep, Add, Change, Remove };
// How often added user data are written; in the order of the list's items.
enum class TUserDataRepeat : uint8_t { Once, EveryGop, EveryPicture };
// The quantiser matrix written into the sequence headers.
enum class TMatrixMode : uint8_t { Standard, SameAsSource, Manual };
// Pulldown: none, added (repeat_first_field and top_field_first from the
// cadence), removed (repeat_first_field 0, top_field_first PulldownTff).
enum class TPulldownMode : uint8_t { None, Add, Remove };

// Values of the sequence display extensions that options set in every one
// (each with its flag), whatever the extension's mode does with the rest.
struct TSeqDispOverrides {
    bool VideoFormat = false, ColourPrimaries = false, TransferCharacteristics = false;
    bool MatrixCoefficients = false, DisplaySize = false;
    uint8_t VideoFormatValue = 0, ColourPrimariesValue = 0, TransferCharacteristicsValue = 0;
    uint8_t MatrixCoefficientsValue = 0;
    uint16_t DisplayWidth = 0, DisplayHeight = 0;
    bool Added = false; // the source has no extension: one is added for them
    bool Any() const
    {
        return VideoFormat || ColourPrimaries || TransferCharacteristics || MatrixCoefficients || DisplaySize;
    }
    bool AnyColour() const { return ColourPrimaries || TransferCharacteristics || MatrixCoefficients; }
};

struct TPassSettings {
    // The values written where a rewriter changes a field: the source's
    // first headers' values where the user changed nothing.
    TFilm Dst;

    // Sequence headers
    bool ChangeSize = false, ChangeAspect = false, ChangeFrameRate = false, ChangeBitRate = false;
    bool ChangeIntraMatrix = false, ChangeNonIntraMatrix = false;
    TMatrixMode IntraMatrix = TMatrixMode::Standard, NonIntraMatrix = TMatrixMode::Standard;
    TQuantMatrix ManualIntraMatrix{}, ManualNonIntraMatrix{};
    // Sequence extensions: progressive_sequence, frame_rate_extension_n/d
    // of Dst, a sequence extension two bytes too long cut to size.
    bool ChangeProgSeq = false, ChangeFrameRateExt = false, CorrectSeqExtLength = false;
    // Sequence display extensions
    TChangeMode SeqDispExt = TChangeMode::Keep;
    TSeqDispOverrides SeqDisp;
    // Picture coding extensions
    bool ChangeTff = false, ChangeProgFrame = false;
    // GOP headers: time codes renumbered from Dst's, broken_link cleared.
    bool ResetTimeStamps = false, ZeroBrokenLink = false;
    // Pulldown
    TPulldownMode Pulldown = TPulldownMode::None;
    TCadence Cadence;         // Add
    TRate PulldownFrom;       // Add: the rate every sequence is coded at
    uint8_t PulldownTff = 0;  // Remove: top_field_first written
    bool NoDropFrame = false; // time codes counted without dropping labels
    int TimeCodeNominal = 30; // time codes: labels per second
    bool TimeCodeDrop = false;// and drop-frame numbering
    // User data: Dst.UserData added, in place of the source's, or the
    // source's removed.
    TChangeMode UserData = TChangeMode::Keep;
    TUserDataRepeat UserDataRepeat = TUserDataRepeat::Once;
    // Start codes dropped
    bool RemoveSeqEnd = false, RemoveJunk = false;
    // The cut: the next part begins at sequence header CutSequence (2 or more).
    bool Cut = false;
    int32_t CutSequence = 2;
};

// Why a source can't be read (on), where no system call failed: not a
// regular file, empty, or shortened during the pass (by ShortenedBy bytes).
struct TReadProblem {
    enum class TKind : uint8_t { None, NotRegular, Empty, Shortened };
    TKind Kind = TKind::None;
    int64_t ShortenedBy = 0;
};

// What a pass did.
struct TPassResult {
    // Why it ended before the end of the source (none when it reached it or
    // was stopped). Code ResultDeclined: the user declined to overwrite a
    // destination, nothing was written.
    TError Error;
    TReadProblem ReadProblem;    // with ErrReadBufRepos
    bool Stopped = false;        // a stop request ended it
    int64_t StoppedAt = -1;      // the source bytes it had taken then
    int32_t FieldCount = 0;      // fields coded
    int64_t DisplayedFields = 0; // fields displayed (repeated ones too)
    uint32_t SequenceCount = 0;  // sequence headers met, while cutting
    std::string Destination;     // the part being written at the end
    // A scan (TQuodlify::ScanStream): what would change, and whether it
    // reached the end of the source in step.
    TCompareResult Scan;
    bool ScanComplete = false;
};
