// Properties every pass must have, whatever the stream: checked by the pass
// fuzz target on arbitrary bytes and by the pass tests on the test streams.
// Standard library and engine only (the fuzz build has no GoogleTest).
//
//   (a) without options the destination has the source's length and equals
//       it, except for padding bits after the last field of an extension,
//       which are zero;
//   (b) a pass stopped at any start code leaves a prefix of the full result;
//   (c) idempotent options applied twice give the result of applying them once;
//   (d) the parts of a cut, one after the other, are the uncut result.
//
// Each oracle returns an empty text when it holds, else what broke.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Settings.h"

// A pass's options as the settings hold them once the user's values are
// checked: what to change and the values to write.
struct TPassOptions {
    int32_t ReadBufSize = 0;  // below 100: the engine's defaults
    int32_t WriteBufSize = 0;
    bool ChangeSize = false;
    uint16_t HorizontalSize = 0, VerticalSize = 0;
    bool ChangeAspect = false;
    uint8_t AspectRatio = 0;
    bool ChangeFrameRate = false;
    uint8_t FrameRateCode = 0;
    bool ChangeBitRate = false;
    int32_t BitRate = 0;
    TMatrixMode IntraMatrixMode = TMatrixMode::SameAsSource;
    TMatrixMode NonIntraMatrixMode = TMatrixMode::SameAsSource;
    bool ChangeProgSeq = false;
    uint8_t ProgressiveSequence = 0;
    bool ChangeTff = false;
    uint8_t TopFieldFirst = 0;
    bool ChangeProgFrame = false;
    uint8_t ProgressiveFrame = 0;
    TChangeMode SeqDispExtMode = TChangeMode::Keep;
    uint8_t ColourDescription = 0;
    uint16_t DisplayHorizontalSize = 540;
    bool CorrectSeqExtLength = false;
    bool RemoveJunk = false;
    bool RemoveSeqEnd = false;
    bool ZeroBrokenLink = false;
    bool ResetTimeStamps = false;
    uint8_t TimeCodeHours = 0, TimeCodeMinutes = 0, TimeCodeSeconds = 0, TimeCodePictures = 0;
    TChangeMode UserDataMode = TChangeMode::Keep;
    TUserDataRepeat UserDataRepeat = TUserDataRepeat::Once;
    std::string UserData;
    bool CutEnabled = false;
    int32_t CutSequence = 2;
    bool LogVisible = false;  // the host shows the pass's log
    bool EventsAtEverySlice = true;  // the host lets events through at slices too
};

// The options of an idempotent option set taken from O: sequence header
// values and matrices, the extension flags, the display extension changed
// in place, time codes from a fixed start and broken_link cleared. Nothing
// that adds, removes or cuts.
TPassOptions IdempotentPart(const TPassOptions &O);

// What an oracle's pass gave.
struct TOracleRun {
    int32_t Analysis = 0;  // the analysis's error code; no pass ran unless 0
    int32_t Error = 0;     // the pass's error code
    int Parts = 0;         // destination files written
    std::string Bytes;     // the parts, one after the other
    bool Released = true;  // the analysis and the pass left no file open
};

// Analyses Src and, when that succeeds, runs one pass into Dir/out.0.m2v
// (and the further parts of a cut). StopAt > 0 asks the pass to stop at its
// StopAt-th start code.
TOracleRun RunPass(const std::string &Src, const std::string &Dir, const TPassOptions &O, int64_t StopAt = 0);

// The start codes of Data (prefixes 00 00 01 followed by a value).
int64_t CountStartCodes(const std::string &Data);

// True when the last start code of Data is a sequence header, an extension
// or a GOP header. Where the source ends inside such a header, the pass
// completes the last byte it writes with the source's own remaining bits,
// which a second pass then reads as fields (a load flag, say): (c) is not
// asked of such data.
bool EndsInFieldByFieldHeader(const std::string &Data);

// (a) on two byte strings: the source and a pass's destination without options.
std::string CheckExactCopy(const std::string &Src, const std::string &Dst);

// The oracles on a stream file; Dir is a scratch folder. An oracle whose
// first pass can't run (the analysis refuses the source) holds.
std::string OracleNoOption(const std::string &Src, const std::string &Dir, int32_t ReadBufSize = 0,
                           int32_t WriteBufSize = 0);
// (b) for each start code of Stops (counted from 1).
std::string OracleStopPrefix(const std::string &Src, const std::string &Dir, const TPassOptions &O,
                             const std::vector<int64_t> &Stops);
std::string OracleIdempotent(const std::string &Src, const std::string &Dir, const TPassOptions &O);
// (d) the host's answer to EventsAtEverySlice changes nothing of the result.
std::string OracleEventsAtSlices(const std::string &Src, const std::string &Dir, const TPassOptions &O);
std::string OracleCutJoin(const std::string &Src, const std::string &Dir, const TPassOptions &O, int32_t CutAt);
