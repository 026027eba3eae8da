// The engine's inside: the source analysis, file opening and naming, the
// rewriting pass with its header rewriters, and their state. Only the
// engine's own units (and the tests of its primitives) use it; everything
// else goes through TQuodlify (Quodlify.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Cadence.h"
#include "engine/CompareWriter.h"
#include "engine/Film.h"
#include "engine/Host.h"
#include "engine/Settings.h"
#include "io/RBuff.h"
#include "io/WBuff.h"

class TEngine {
public:
    // Buffer sizes below 100 take the defaults 2,500,000 and 2,000,000.
    TEngine(int32_t ReadBufSize, int32_t WriteBufSize, IHost &Host);
    ~TEngine();
    TEngine(const TEngine &) = delete;
    TEngine &operator=(const TEngine &) = delete;

    // --- Errors, progress, requests (Engine.cpp)
    // Stores Code in FErrorCode; the first failure of an operation goes into
    // FError with the system's last error and FErrorDetail.
    void Fail(int32_t Code);
    void FreeReader();
    void FreeWriter();
    int32_t Progress() const;   // 0..999
    void Pause();
    void Resume();
    void Stop();

    // --- Start-code primitives (StartCodeScan.cpp)
    // Copies source bytes up to the next prefix 00 00 01, which is consumed
    // and held in FWindow (FWindowCount 3), not written. With TakeSlices
    // (the pass's loop, which writes nothing more before the next start
    // code) up to the next prefix the pass must look at: slices copied as
    // they stand are taken on the way (NextPrefixNotACopiedSlice).
    static constexpr bool TakeSlices = true;
    void CopyToStartCode(bool TakeSliceRuns = false);
    // The end of the next prefix in Data[From, Last] (as FindPrefixEnd) that
    // the pass must look at: slice start codes that are copied as they
    // stand are taken on the way (with their progress and events, as the
    // pass would), while they and the three bytes after them lie in the
    // block. Stops at a start code whose events asked for a pause or stop.
    // For a host that needs no events at slices they are passed over in the
    // search itself, and the events come once where the block ends.
    int64_t NextPrefixNotACopiedSlice(const uint8_t *Data, int64_t From, int64_t Last, int64_t BlockStart);
    // This engine where the scan from the window on may take runs of
    // slices, else null.
    TEngine *SliceRuns(bool TakeSliceRuns);
    // Consumes source bytes up to and including the next prefix.
    void SkipToStartCode();
    void WriteStartCode(uint8_t Value);
    // Completes the writer's unfinished bit byte: with the source's own bits
    // where the source ended inside a header, else with zero bits.
    void CompleteBits();
    // SkipToStartCode for a dropped section: nothing of it is held for the
    // end of the pass; the new prefix is (FWindowCount 3).
    void DropToStartCode();

    // --- Source analysis (Analysis.cpp)
    int32_t AnalyseHeaders();

    // --- Files and naming (Files.cpp)
    int32_t CreateReader();
    int32_t CreateWriter();
    bool SourceOpen() const;
    bool DestOpen() const;
    int32_t OpenSource(const std::string &FileName);
    int32_t OpenDest(const std::string &FileName);
    int32_t OpenFiles(const std::string &SrcName, const std::string &DstName);
    TError AnalyseSource(const std::string &FileName);
    void SuggestDestName();
    void SetDestName(const std::string &FileName);
    int32_t NextDestFile();

    // --- The pass (Pass.cpp) and the rewriters
    TPassResult RewriteStream(const std::string &SrcName, const std::string &DstName, const TPassSettings &Set);
    // The same pass with a comparing writer: reads SrcName, writes nothing
    // and gives in Scan the byte runs the pass would change in place.
    // Strict: the first header whose output length differs ends the scan
    // (Scan.MisalignedAt); otherwise the comparison realigns after it.
    TPassResult ScanStream(const std::string &SrcName, const TPassSettings &Set, bool Strict);
    void RunPass(bool Strict);
    // What the pass that just ran did.
    TPassResult PassResult() const;
    void CheckAligned(bool Strict);
    // The read-only pass before a pulldown change (CadenceScan.cpp): checks
    // that SrcName fits Set's pulldown (every picture a progressive frame
    // picture at the rate of FSrcFilm; for removal, repeated fields in a
    // regular cadence, which then sets Set's rate, progressive_sequence,
    // top_field_first and time code rate). Returns why not, or nothing.
    std::string CheckPulldownSource(const std::string &SrcName, TPassSettings &Set);
    void RewritePictureHeader();    // CadenceScan.cpp
    void RewriteSequenceHeader();   // SequenceHeader.cpp
    void RewriteExtension();        // Extension.cpp
    // A picture display extension whose source holds FSrcCentreOffsets
    // offsets and nothing else, written with FDstCentreOffsets.
    void RewritePictureDisplay();   // Extension.cpp
    void RewriteGopHeader();        // GopHeader.cpp
    void WriteUserData();           // UserData.cpp
    void HandleUserData();          // UserData.cpp

    IHost &FHost;

    int32_t FErrorCode = 0;
    TError FError; // the operation's first failure
    TReadProblem FReadProblem; // why the source could not be read (on), with FError
    std::string FErrorDetail; // why the last operation failed, where no system call says it
    int32_t FReadBufSize = 0;
    int32_t FWriteBufSize = 0;
    int64_t FBytesDone = 0;
    uint8_t FWindow[3] = {0, 0, 0};
    uint8_t FWindowCount = 0;
    std::string FSrcFileName;
    std::string FSrcExt;
    std::string FSrcDir;
    std::string FSrcBaseName;
    std::string FDstFileName;
    std::string FDstExt;
    std::string FDstDir;
    std::string FDstBaseName;
    uint8_t FCutIndex = 0;
    uint8_t FState = 0;             // 0x08 pause requested, 0x10 stop requested
    // The events of the start code just found were processed in a run of
    // slices.
    bool FEventsDone = false;
    TFilm FSrcFilm;
    // What the pass (or the scan before a pulldown) changes: set for its
    // run, read by the rewriters.
    const TPassSettings *FSet = nullptr;
    // When set, the source's bytes come from here (the video of a program or
    // transport stream) instead of the file named; it outlives every
    // analysis and pass that reads it.
    TByteSource *FSourceBytes = nullptr;
    std::unique_ptr<TRBuff> FReader;
    std::unique_ptr<TWBuff> FWriter;
    std::unique_ptr<TCompareSink> FCompare; // the writer's sink while ScanStream runs
    TCompareResult FScan;           // the last ScanStream's findings
    bool FScanComplete = false;     // it reached the end of the source in step
    bool FUserDataDone = false;
    bool FUserDataDue = false;
    int64_t FGopDisplayBase = 0;        // pictures of the GOPs before the current one
    int64_t FGopPictures = 0;           // pictures of the current GOP so far
    uint16_t FTemporalRef = 0;          // of the current picture
    uint32_t FSequenceCount = 0;
    int32_t FFieldCount = 0;
    // progressive_sequence of the current sequence in the source and as
    // written; -1 where the pass has read no sequence extension yet.
    int8_t FSrcProgSeq = -1;
    int8_t FDstProgSeq = -1;
    // The current sequence is 4:2:0 (chroma_format 1 in its sequence
    // extension): chroma_420_type goes with progressive_frame.
    bool FSequence420 = false;
    // The frame centre offsets a picture display extension of the current
    // picture has in the source and is to have as written
    // (FrameCentreOffsets of the flags read and written in the sequence
    // extension and the picture coding extension before it); 0 where the
    // pass has not read them since the last picture header.
    uint8_t FSrcCentreOffsets = 0;
    uint8_t FDstCentreOffsets = 0;
    int64_t FDisplayedFields = 0;     // fields written as they are displayed (repeated ones too)
    uint8_t FProgressiveSequence = 0; // progressive_sequence written in the current sequence
    int64_t FStoppedAt = -1;          // the source bytes a stopped pass had taken (-1: not stopped)

    // Field-map state of the analysis; the flags are reset by each analysis.
    bool AnalysisStarted = false;
    bool AnalysisDone = false;
    uint16_t CurTemporalRef = 0;
    char CurPictureType = '\0';
    // The display frames of the first GOPs the analysis looks at for the
    // pulldown: by display position, 0 (not seen) or the fields shown.
    std::vector<uint8_t> ShownFields;
    std::vector<bool> ShownTopFirst;
    int64_t ShownBase = 0; // display frames of the GOPs before the current one
    bool ShownDone = false;
    // The offset of the pack start code the analysis met (-1: none).
    int64_t FPackStartAt = -1;

    static constexpr uint8_t StatePause = 0x08;
    static constexpr uint8_t StateStop = 0x10;
};
