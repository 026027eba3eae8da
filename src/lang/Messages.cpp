/*
 * Defines every program message as a global string holding its built-in English text, plus a table
 * that ties each global to its language key, its line-break flag and the same English text. The
 * rest of the code walks this table. Language.cpp reads and writes files through it, ResetMessages
 * restores the defaults from it, and MessageByKey finds a global by its key. The table holds
 * pointers to the globals, so a text changed through it is the text every user of that global sees
 * next. FormatMessage fills in the %1 .. %9 placeholders that many of these texts carry.
 */
#include "lang/Messages.h"

// Each initial text here must equal the Default of its table entry. ResetMessages copies Default
// back and WriteMessages writes the current text, so a mismatch would show one text at start and
// another after a reset.
std::string L_by = "by";
std::string L_Error = "Error!";
std::string L_Write = "Write!";
std::string L_Pause = "Pause!";
std::string L_Stop = "Stop!";
std::string L_Continue = "Continue!";
// These labels, and the two box labels below them, are single lines; their table entries carry
// LineBreaks false, so they go to the language file unchanged.
std::string L_Intra = "Intra matrix";
std::string L_NonIntra = "Non-intra matrix";
std::string L_Standard = "standard";
std::string L_Manual = "manual";
std::string L_VBVBuffSize = "VBV buffer size";
std::string L_ConstrParameters = "Constrained parameters";
std::string L_Scanning = "Scanning-mode";
std::string L_Alternate = "alternate";
std::string L_ZigZag = "zig-zag";
std::string L_QuantScale = "Quantisizer scale";
std::string L_Linear = "linear";
std::string L_NonLinear = "nonlinear";
std::string L_IntraDCTPrec = "Intra DC precision";
std::string L_IntraVLC = "Intra VLC format";
std::string L_ProgSeq = "Progressive sequence";
std::string L_PicStruct = "Picture structure";
std::string L_PicStruct_tf = "top-field";
std::string L_PicStruct_bf = "bottom-field";
std::string L_PicStruct_fp = "frame-picture";
std::string L_ResetTimeStampsBox = "reset timestamps";
std::string L_ZeroBrokenLinkBox = "zero broken-link flags";
// From here on, many texts hold CR LF pairs. Their table entries set LineBreaks, so the language
// file stores each pair as one pilcrow byte and ReadMessages turns it back into CR LF. A
// translated text therefore needs that byte wherever a line should break.
std::string L_InvalidRes = "Please enter valid resolution-values from 0..4095!\r\nI'm setting them back to the values of the source-file.";
std::string L_InvalidAspect = "You don't want to set an invalid aspect-ratio!\r\nI'm setting it back to the value of the source-file.";
std::string L_InvalidFrameRate = "You don't want to set an invalid frame-rate!\r\nI'm setting it back to the value of the source-file.";
std::string L_InvalidPanScanRes = "Please enter valid pan-scan resolution-value from 0..4095!\r\nI'm setting it back to 540.";
std::string L_InvalidBitrate = "Please enter a valid bitrate-value from 0..6553599!\r\nI'm setting it back to the value of the source-file.";
std::string L_InvalidGOPHours = "Please enter a valid GOP-hours value from 0..31!\r\nI'm setting it back to the value of the source-file.";
std::string L_InvalidGOPMinutes = "Please enter a valid GOP-minutes value from 0..59!\r\nI'm setting it back to the value of the source-file.";
std::string L_InvalidGOPSeconds = "Please enter a valid GOP-seconds value from 0..59!\r\nI'm setting it back to the value of the source-file.";
std::string L_InvalidGOPFrames = "Please enter a valid GOP-frames value from 0..63!\r\nI'm setting it back to the value of the source-file.";
std::string L_InvalidSeqCutPoint = "Please enter a valid sequence cutting-value for splitting!\r\nSequence-numbers start with 1.\r\nFirst valid cutting-position is at sequence 2.";
std::string L_ErrQuodlifyMultiplexed = "ERROR! You're trying to quodlify a multiplexed file!\r\nOnly MPEG2-elementary files are allowed!\r\nDemultiplex the video-stream first!";
std::string L_ErrNoDestFilename = "Please enter a destination filename first!";
std::string L_AskQuodlifyMultiplexed = "You want to change options of a multiplexed file!\r\nThat will probably DESTROY your file!\r\nDo you want to continue?";
// L_AskContinue and L_AskOverwrite hold no CR LF yet are flagged LineBreaks in the table; the
// conversion finds nothing to change, so they are stored as they are.
std::string L_AskContinue = "Continue?";
std::string L_DestinationExistsAskOverwrite = "Destination file already exists!\r\nOverwrite and continue?";
std::string L_AskOverwrite = "Overwrite?";
// The two matrix-file errors are the only entries of this error group with LineBreaks false.
// Neither holds CR LF, so either flag would store the same bytes.
std::string L_ErrLoadMatrixFile = "Can't load the matrix-file!";
std::string L_ErrSaveStdMatrix = "Can't save the standard-matrix!";
std::string L_ErrReadBufInit = "Can't initialize read-buffer!";
std::string L_ErrWriteBufInit = "Can't initialize write-buffer!";
std::string L_ErrReadBufOpen = "Can't open the input-file!";
std::string L_ErrReadBufRepos = "Can't (re)fill read-buffer!";
std::string L_ErrDumpBytes = "Can't dump (= read and write) the number of bytes!";
std::string L_ErrWriteBufOpen = "Can't open the output-file for writing!";
std::string L_ErrWriteBufFlush = "Can't flush the write-buffer!";
std::string L_ErrSrcTooSmall = "Can't process such a small file!";
std::string L_ErrSrcNotFound = "Can't find the input-file!";
// Holds two CR LF pairs, which the language file shows as two pilcrow bytes within one ini value.
std::string L_ErrSrc01BAFound = "You're trying to quodlify a multiplexed mpeg-file.\r\nThis will destroy the file, because the sequence-headers\r\ncan be split over multiple packs. De-multiplex your file first!";
std::string L_ErrSrcNo01B3 = "Can't find a sequence-header!\r\nThis cannot be a correct source-file!";
std::string L_ErrSrcNo01B5_80 = "Can't find EXTENSION_START_CODE + PICTURE_CODING_EXTENSION_ID!";
std::string L_ErrQuodlifyInit = "Can't initialize the Quodlify-Object!";
std::string L_ErrQuodException = "An exception occurred in the Quodlify procedure!";
std::string L_ErrDestIsOpen = "Dest-file is still open!";
std::string L_ErrCutting = "Can't cut at the given sequence-header!";
// Unlike the later texts, it has no %1 placeholder, so FormatMessage would return it unchanged.
std::string L_ErrOther = "Undefined Error!\r\nError Code:";
// Index 62, the value of FirstAddedMessage. From this entry to the last, ReadMessages sets an
// entry whose key is missing to its built-in Default; an entry before it gets LanguagePlaceholder
// instead. The "00 00 01" here is plain text, not a placeholder.
std::string L_InvalidUserData = "The user data must not contain a start code (00 00 01)!";
// Three placeholders. FormatMessage with {"1", "2", "256"} gives "Transport stream, video 1 of 2
// (PID 256): ...". With only two arguments, %3 stays in the text.
std::string L_TransportStreamVideo = "Transport stream, video %1 of %2 (PID %3): only values that keep the length can be changed";
std::string L_ProgramStreamVideo = "Program stream, video %1 of %2 (stream id %3): only values that keep the length can be changed";
std::string L_KeepsLength = "Inside a program or transport stream only values that keep the length of the video can be changed.\r\nDemultiplex the video first to change this.";
// %1 and %2 are filled by argument number, not by their place in the text, so a translation may
// reorder them, as in "%2 video streams in %1".
std::string L_ChooseVideo = "%1 holds %2 video streams.\r\nWhich one do you want to change?";
std::string L_AskVideo = "Video stream";
// Uses five placeholders, as L_VideoStreamId does. FormatMessage reads one digit after %, so %9 is
// the highest, and "%10" would give the first argument followed by "0".
std::string L_VideoPid = "Video %1: PID %2, %3 x %4, %5 frames/s";
std::string L_VideoStreamId = "Video %1: stream id %2, %3 x %4, %5 frames/s";
std::string L_VideoUnreadable = "The video of this file can't be read: %1.";
std::string L_NoSuchVideo = "%1 no longer holds video stream %2.";
std::string L_SourceAskInPlace = "Change %1 in place? Only the changed header bytes are written; a journal beside it lets an interrupted change be completed or undone.";
std::string L_AskInPlace = "Change in place?";
std::string L_InPlaceLength = "%1 changes the length of the stream: it can't be changed in place.";
std::string L_ContainerLength = "%1 changes the length of the video, which can't be done inside the packets of a program or transport stream.";
// Its last line, "Nothing was written.", follows a CR LF. %1 receives the byte position as a
// string, because FormatMessage only inserts strings.
std::string L_LengthChangedAt = "The values change the length of a header at byte %1 of the video stream, which can't be done in place or inside the packets of a program or transport stream.\r\nNothing was written.";
std::string L_InPlaceWriting = "Writing the changed bytes: this can't be paused or stopped";
std::string L_AskHardLinks = "%1 has %2 names (hard links): after an interruption its journal would be found under this name only.\r\nChange it in place all the same?";
std::string L_Busy = "Another program is changing %1 now: nothing was done.\r\nTry again when it has finished.";
std::string L_SourceUnchanged = "%1 is unchanged.";
std::string L_ScanShort = "The scan of %1 did not reach its end: nothing was changed.";
std::string L_ChangedDuringScan = "%1 was changed by another program during the scan: nothing was changed.";
std::string L_ChangeIncomplete = "The change of %1 is incomplete: open it as the source again to complete or undo it.";
std::string L_DestUnfinished = "%1 has an unfinished change and is not replaced.\r\nOpen it as the source to complete or undo the change.";
std::string L_AskRecover = "%1 has an unfinished change (its journal: %2).\r\nComplete the change, undo it, or leave the file alone? Nothing else is done with it until the change is completed or undone.";
// L_Unfinished is flagged LineBreaks though it is a single line, while L_Complete, L_Undo and
// L_Leave are not. For texts without CR LF, both flags store the same bytes.
std::string L_Unfinished = "Unfinished change";
std::string L_Complete = "Complete";
std::string L_Undo = "Undo";
std::string L_Leave = "Leave alone";
// %2 is a byte count passed in as a string; FormatMessage inserts it exactly as given, with no
// number formatting of its own.
std::string L_Completed = "The change of %1 is complete: %2 bytes written.";
std::string L_Undone = "The change of %1 is undone: %2 bytes put back.";
std::string L_NoteLeftover = "Removed %1, the journal of a change of %2 that stopped before it began (nothing of it was written).";
// The %1 list is inserted as a single argument. FormatMessage never rescans inserted text, so a %1
// inside the list is left as it is.
std::string L_NoteGaps = "Places where video bytes are missing: %1. Headers within 160 bytes after them were left as they are.";
std::string L_NoteNearGaps = "Changed headers right after missing video packets, left as they are: %1.";
// The last of the 96 globals. A new message needs a global, its extern, a table entry and
// MessageCount raised to match. Added at the end, it falls after FirstAddedMessage and so gets its
// Default from older language files that lack its key.
std::string L_NoteJournalMayReturn = "%1: the change of %2 is complete, but after a power cut its journal may be back (opening the file then completes it again).";

const std::array<TMessageEntry, MessageCount> &MessageTable()
{
    // A function-local static, built on the first call and shared by every caller. Each entry
    // repeats its global's name as Key and its initial text as Default. The initializers must
    // number exactly MessageCount: more fails to compile, and fewer value-initializes the rest
    // with a null Key and Text that MessageByKey and ResetMessages would dereference.
    static const std::array<TMessageEntry, MessageCount> Table = {{
    {"L_by", &L_by, false, "by"},
    {"L_Error", &L_Error, false, "Error!"},
    {"L_Write", &L_Write, false, "Write!"},
    {"L_Pause", &L_Pause, false, "Pause!"},
    {"L_Stop", &L_Stop, false, "Stop!"},
    {"L_Continue", &L_Continue, false, "Continue!"},
    {"L_Intra", &L_Intra, false, "Intra matrix"},
    {"L_NonIntra", &L_NonIntra, false, "Non-intra matrix"},
    {"L_Standard", &L_Standard, false, "standard"},
    {"L_Manual", &L_Manual, false, "manual"},
    {"L_VBVBuffSize", &L_VBVBuffSize, false, "VBV buffer size"},
    {"L_ConstrParameters", &L_ConstrParameters, false, "Constrained parameters"},
    {"L_Scanning", &L_Scanning, false, "Scanning-mode"},
    {"L_Alternate", &L_Alternate, false, "alternate"},
    {"L_ZigZag", &L_ZigZag, false, "zig-zag"},
    {"L_QuantScale", &L_QuantScale, false, "Quantisizer scale"},
    {"L_Linear", &L_Linear, false, "linear"},
    {"L_NonLinear", &L_NonLinear, false, "nonlinear"},
    {"L_IntraDCTPrec", &L_IntraDCTPrec, false, "Intra DC precision"},
    {"L_IntraVLC", &L_IntraVLC, false, "Intra VLC format"},
    {"L_ProgSeq", &L_ProgSeq, false, "Progressive sequence"},
    {"L_PicStruct", &L_PicStruct, false, "Picture structure"},
    {"L_PicStruct_tf", &L_PicStruct_tf, false, "top-field"},
    {"L_PicStruct_bf", &L_PicStruct_bf, false, "bottom-field"},
    {"L_PicStruct_fp", &L_PicStruct_fp, false, "frame-picture"},
    {"L_ResetTimeStampsBox", &L_ResetTimeStampsBox, false, "reset timestamps"},
    {"L_ZeroBrokenLinkBox", &L_ZeroBrokenLinkBox, false, "zero broken-link flags"},
    {"L_InvalidRes", &L_InvalidRes, true, "Please enter valid resolution-values from 0..4095!\r\nI'm setting them back to the values of the source-file."},
    {"L_InvalidAspect", &L_InvalidAspect, true, "You don't want to set an invalid aspect-ratio!\r\nI'm setting it back to the value of the source-file."},
    {"L_InvalidFrameRate", &L_InvalidFrameRate, true, "You don't want to set an invalid frame-rate!\r\nI'm setting it back to the value of the source-file."},
    {"L_InvalidPanScanRes", &L_InvalidPanScanRes, true, "Please enter valid pan-scan resolution-value from 0..4095!\r\nI'm setting it back to 540."},
    {"L_InvalidBitrate", &L_InvalidBitrate, true, "Please enter a valid bitrate-value from 0..6553599!\r\nI'm setting it back to the value of the source-file."},
    {"L_InvalidGOPHours", &L_InvalidGOPHours, true, "Please enter a valid GOP-hours value from 0..31!\r\nI'm setting it back to the value of the source-file."},
    {"L_InvalidGOPMinutes", &L_InvalidGOPMinutes, true, "Please enter a valid GOP-minutes value from 0..59!\r\nI'm setting it back to the value of the source-file."},
    {"L_InvalidGOPSeconds", &L_InvalidGOPSeconds, true, "Please enter a valid GOP-seconds value from 0..59!\r\nI'm setting it back to the value of the source-file."},
    {"L_InvalidGOPFrames", &L_InvalidGOPFrames, true, "Please enter a valid GOP-frames value from 0..63!\r\nI'm setting it back to the value of the source-file."},
    {"L_InvalidSeqCutPoint", &L_InvalidSeqCutPoint, true, "Please enter a valid sequence cutting-value for splitting!\r\nSequence-numbers start with 1.\r\nFirst valid cutting-position is at sequence 2."},
    {"L_ErrQuodlifyMultiplexed", &L_ErrQuodlifyMultiplexed, true, "ERROR! You're trying to quodlify a multiplexed file!\r\nOnly MPEG2-elementary files are allowed!\r\nDemultiplex the video-stream first!"},
    {"L_ErrNoDestFilename", &L_ErrNoDestFilename, true, "Please enter a destination filename first!"},
    {"L_AskQuodlifyMultiplexed", &L_AskQuodlifyMultiplexed, true, "You want to change options of a multiplexed file!\r\nThat will probably DESTROY your file!\r\nDo you want to continue?"},
    {"L_AskContinue", &L_AskContinue, true, "Continue?"},
    {"L_DestinationExistsAskOverwrite", &L_DestinationExistsAskOverwrite, true, "Destination file already exists!\r\nOverwrite and continue?"},
    {"L_AskOverwrite", &L_AskOverwrite, true, "Overwrite?"},
    {"L_ErrLoadMatrixFile", &L_ErrLoadMatrixFile, false, "Can't load the matrix-file!"},
    {"L_ErrSaveStdMatrix", &L_ErrSaveStdMatrix, false, "Can't save the standard-matrix!"},
    {"L_ErrReadBufInit", &L_ErrReadBufInit, true, "Can't initialize read-buffer!"},
    {"L_ErrWriteBufInit", &L_ErrWriteBufInit, true, "Can't initialize write-buffer!"},
    {"L_ErrReadBufOpen", &L_ErrReadBufOpen, true, "Can't open the input-file!"},
    {"L_ErrReadBufRepos", &L_ErrReadBufRepos, true, "Can't (re)fill read-buffer!"},
    {"L_ErrDumpBytes", &L_ErrDumpBytes, true, "Can't dump (= read and write) the number of bytes!"},
    {"L_ErrWriteBufOpen", &L_ErrWriteBufOpen, true, "Can't open the output-file for writing!"},
    {"L_ErrWriteBufFlush", &L_ErrWriteBufFlush, true, "Can't flush the write-buffer!"},
    {"L_ErrSrcTooSmall", &L_ErrSrcTooSmall, true, "Can't process such a small file!"},
    {"L_ErrSrcNotFound", &L_ErrSrcNotFound, true, "Can't find the input-file!"},
    {"L_ErrSrc01BAFound", &L_ErrSrc01BAFound, true, "You're trying to quodlify a multiplexed mpeg-file.\r\nThis will destroy the file, because the sequence-headers\r\ncan be split over multiple packs. De-multiplex your file first!"},
    {"L_ErrSrcNo01B3", &L_ErrSrcNo01B3, true, "Can't find a sequence-header!\r\nThis cannot be a correct source-file!"},
    {"L_ErrSrcNo01B5_80", &L_ErrSrcNo01B5_80, true, "Can't find EXTENSION_START_CODE + PICTURE_CODING_EXTENSION_ID!"},
    {"L_ErrQuodlifyInit", &L_ErrQuodlifyInit, true, "Can't initialize the Quodlify-Object!"},
    {"L_ErrQuodException", &L_ErrQuodException, true, "An exception occurred in the Quodlify procedure!"},
    {"L_ErrDestIsOpen", &L_ErrDestIsOpen, true, "Dest-file is still open!"},
    {"L_ErrCutting", &L_ErrCutting, true, "Can't cut at the given sequence-header!"},
    {"L_ErrOther", &L_ErrOther, true, "Undefined Error!\r\nError Code:"},
    {"L_InvalidUserData", &L_InvalidUserData, true, "The user data must not contain a start code (00 00 01)!"},
    {"L_TransportStreamVideo", &L_TransportStreamVideo, false, "Transport stream, video %1 of %2 (PID %3): only values that keep the length can be changed"},
    {"L_ProgramStreamVideo", &L_ProgramStreamVideo, false, "Program stream, video %1 of %2 (stream id %3): only values that keep the length can be changed"},
    {"L_KeepsLength", &L_KeepsLength, true, "Inside a program or transport stream only values that keep the length of the video can be changed.\r\nDemultiplex the video first to change this."},
    {"L_ChooseVideo", &L_ChooseVideo, true, "%1 holds %2 video streams.\r\nWhich one do you want to change?"},
    {"L_AskVideo", &L_AskVideo, false, "Video stream"},
    {"L_VideoPid", &L_VideoPid, false, "Video %1: PID %2, %3 x %4, %5 frames/s"},
    {"L_VideoStreamId", &L_VideoStreamId, false, "Video %1: stream id %2, %3 x %4, %5 frames/s"},
    {"L_VideoUnreadable", &L_VideoUnreadable, true, "The video of this file can't be read: %1."},
    {"L_NoSuchVideo", &L_NoSuchVideo, true, "%1 no longer holds video stream %2."},
    {"L_SourceAskInPlace", &L_SourceAskInPlace, true, "Change %1 in place? Only the changed header bytes are written; a journal beside it lets an interrupted change be completed or undone."},
    {"L_AskInPlace", &L_AskInPlace, true, "Change in place?"},
    {"L_InPlaceLength", &L_InPlaceLength, true, "%1 changes the length of the stream: it can't be changed in place."},
    {"L_ContainerLength", &L_ContainerLength, true, "%1 changes the length of the video, which can't be done inside the packets of a program or transport stream."},
    {"L_LengthChangedAt", &L_LengthChangedAt, true, "The values change the length of a header at byte %1 of the video stream, which can't be done in place or inside the packets of a program or transport stream.\r\nNothing was written."},
    {"L_InPlaceWriting", &L_InPlaceWriting, false, "Writing the changed bytes: this can't be paused or stopped"},
    {"L_AskHardLinks", &L_AskHardLinks, true, "%1 has %2 names (hard links): after an interruption its journal would be found under this name only.\r\nChange it in place all the same?"},
    {"L_Busy", &L_Busy, true, "Another program is changing %1 now: nothing was done.\r\nTry again when it has finished."},
    {"L_SourceUnchanged", &L_SourceUnchanged, true, "%1 is unchanged."},
    {"L_ScanShort", &L_ScanShort, true, "The scan of %1 did not reach its end: nothing was changed."},
    {"L_ChangedDuringScan", &L_ChangedDuringScan, true, "%1 was changed by another program during the scan: nothing was changed."},
    {"L_ChangeIncomplete", &L_ChangeIncomplete, true, "The change of %1 is incomplete: open it as the source again to complete or undo it."},
    {"L_DestUnfinished", &L_DestUnfinished, true, "%1 has an unfinished change and is not replaced.\r\nOpen it as the source to complete or undo the change."},
    {"L_AskRecover", &L_AskRecover, true, "%1 has an unfinished change (its journal: %2).\r\nComplete the change, undo it, or leave the file alone? Nothing else is done with it until the change is completed or undone."},
    {"L_Unfinished", &L_Unfinished, true, "Unfinished change"},
    {"L_Complete", &L_Complete, false, "Complete"},
    {"L_Undo", &L_Undo, false, "Undo"},
    {"L_Leave", &L_Leave, false, "Leave alone"},
    {"L_Completed", &L_Completed, true, "The change of %1 is complete: %2 bytes written."},
    {"L_Undone", &L_Undone, true, "The change of %1 is undone: %2 bytes put back."},
    {"L_NoteLeftover", &L_NoteLeftover, true, "Removed %1, the journal of a change of %2 that stopped before it began (nothing of it was written)."},
    {"L_NoteGaps", &L_NoteGaps, true, "Places where video bytes are missing: %1. Headers within 160 bytes after them were left as they are."},
    {"L_NoteNearGaps", &L_NoteNearGaps, true, "Changed headers right after missing video packets, left as they are: %1."},
    {"L_NoteJournalMayReturn", &L_NoteJournalMayReturn, true, "%1: the change of %2 is complete, but after a power cut its journal may be back (opening the file then completes it again)."},
    }};
    // Returns a reference to the static, so every caller walks the same entries in the same order.
    // The pointers inside lead to the globals, which is how ReadMessages sets texts without naming
    // them.
    return Table;
}

// Compares Key with each entry's Key in table order and returns the first match: a pointer to the
// global itself, so writing through it changes the text every later use sees. The search is
// linear, and a key no entry has, including an empty one, gives nullptr.
std::string *MessageByKey(std::string_view Key)
{
    for (const TMessageEntry &E : MessageTable())
        if (Key == E.Key)
            return E.Text;
    return nullptr;
}

// Assigns each Default into its global, dropping any text read from a language file; the order of
// the entries does not matter here.
void ResetMessages()
{
    for (const TMessageEntry &E : MessageTable())
        *E.Text = E.Default;
}

// Copies Text byte by byte, looking one byte ahead at each position. A next byte from '1' to '9'
// maps to index Next - '1'; any other byte maps to Args.size(), which fails the test below. For
// example, "%2 of %1" with {"a", "b"} gives "b of a", while "%3" with those two arguments is
// copied as it is.
std::string FormatMessage(const std::string &Text, const std::vector<std::string> &Args)
{
    std::string S;
    // Reserves only the template's size; longer arguments make the string grow as needed.
    S.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        // At the last byte there is no next byte, so '\0' is used and a trailing %, as in "50%",
        // is copied.
        const char Next = I + 1 < Text.size() ? Text[I + 1] : '\0';
        const std::size_t N = Next >= '1' && Next <= '9' ? static_cast<std::size_t>(Next - '1') : Args.size();
        // A replaced placeholder consumes two bytes, the % and its digit, hence ++I. The argument
        // is appended whole and never scanned, so "%%1" yields "%" followed by the first argument.
        if (Text[I] == '%' && N < Args.size()) {
            S += Args[N];
            ++I;
        } else {
            S += Text[I];
        }
    }
    return S;
}
