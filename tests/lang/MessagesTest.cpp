// The message table: 96 texts named after their language keys, with their
// built-in English defaults, in the order of the language file (those from
// the 63rd on added after the first 62).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lang/Messages.h"

namespace {

// One row of the expected table: the key, the address of the global string the table entry must
// point at, the built-in text, and the line-break flag. The flag can't be worked out from the
// text: L_AskContinue is "Continue?" with no CRLF yet is expected true, while
// L_TransportStreamVideo is expected false, so each row states it.
struct TExpected {
    const char *Key;
    std::string *Variable;
    const char *Default;
    bool LineBreaks;
};

// In the order of the language file.
const TExpected Expected[] = {
        {"L_by", &L_by, "by", false},
        {"L_Error", &L_Error, "Error!", false},
        {"L_Write", &L_Write, "Write!", false},
        {"L_Pause", &L_Pause, "Pause!", false},
        {"L_Stop", &L_Stop, "Stop!", false},
        {"L_Continue", &L_Continue, "Continue!", false},
        {"L_Intra", &L_Intra, "Intra matrix", false},
        {"L_NonIntra", &L_NonIntra, "Non-intra matrix", false},
        {"L_Standard", &L_Standard, "standard", false},
        {"L_Manual", &L_Manual, "manual", false},
        {"L_VBVBuffSize", &L_VBVBuffSize, "VBV buffer size", false},
        {"L_ConstrParameters", &L_ConstrParameters, "Constrained parameters", false},
        {"L_Scanning", &L_Scanning, "Scanning-mode", false},
        {"L_Alternate", &L_Alternate, "alternate", false},
        {"L_ZigZag", &L_ZigZag, "zig-zag", false},
        {"L_QuantScale", &L_QuantScale, "Quantisizer scale", false},
        {"L_Linear", &L_Linear, "linear", false},
        {"L_NonLinear", &L_NonLinear, "nonlinear", false},
        {"L_IntraDCTPrec", &L_IntraDCTPrec, "Intra DC precision", false},
        {"L_IntraVLC", &L_IntraVLC, "Intra VLC format", false},
        {"L_ProgSeq", &L_ProgSeq, "Progressive sequence", false},
        {"L_PicStruct", &L_PicStruct, "Picture structure", false},
        {"L_PicStruct_tf", &L_PicStruct_tf, "top-field", false},
        {"L_PicStruct_bf", &L_PicStruct_bf, "bottom-field", false},
        {"L_PicStruct_fp", &L_PicStruct_fp, "frame-picture", false},
        {"L_ResetTimeStampsBox", &L_ResetTimeStampsBox, "reset timestamps", false},
        {"L_ZeroBrokenLinkBox", &L_ZeroBrokenLinkBox, "zero broken-link flags", false},
        {"L_InvalidRes", &L_InvalidRes, "Please enter valid resolution-values from 0..4095!\r\nI'm setting them back to the values of the source-file.", true},
        {"L_InvalidAspect", &L_InvalidAspect, "You don't want to set an invalid aspect-ratio!\r\nI'm setting it back to the value of the source-file.", true},
        {"L_InvalidFrameRate", &L_InvalidFrameRate, "You don't want to set an invalid frame-rate!\r\nI'm setting it back to the value of the source-file.", true},
        {"L_InvalidPanScanRes", &L_InvalidPanScanRes, "Please enter valid pan-scan resolution-value from 0..4095!\r\nI'm setting it back to 540.", true},
        {"L_InvalidBitrate", &L_InvalidBitrate, "Please enter a valid bitrate-value from 0..6553599!\r\nI'm setting it back to the value of the source-file.", true},
        {"L_InvalidGOPHours", &L_InvalidGOPHours, "Please enter a valid GOP-hours value from 0..31!\r\nI'm setting it back to the value of the source-file.", true},
        {"L_InvalidGOPMinutes", &L_InvalidGOPMinutes, "Please enter a valid GOP-minutes value from 0..59!\r\nI'm setting it back to the value of the source-file.", true},
        {"L_InvalidGOPSeconds", &L_InvalidGOPSeconds, "Please enter a valid GOP-seconds value from 0..59!\r\nI'm setting it back to the value of the source-file.", true},
        {"L_InvalidGOPFrames", &L_InvalidGOPFrames, "Please enter a valid GOP-frames value from 0..63!\r\nI'm setting it back to the value of the source-file.", true},
        {"L_InvalidSeqCutPoint", &L_InvalidSeqCutPoint, "Please enter a valid sequence cutting-value for splitting!\r\nSequence-numbers start with 1.\r\nFirst valid cutting-position is at sequence 2.", true},
        {"L_ErrQuodlifyMultiplexed", &L_ErrQuodlifyMultiplexed, "ERROR! You're trying to quodlify a multiplexed file!\r\nOnly MPEG2-elementary files are allowed!\r\nDemultiplex the video-stream first!", true},
        {"L_ErrNoDestFilename", &L_ErrNoDestFilename, "Please enter a destination filename first!", true},
        {"L_AskQuodlifyMultiplexed", &L_AskQuodlifyMultiplexed, "You want to change options of a multiplexed file!\r\nThat will probably DESTROY your file!\r\nDo you want to continue?", true},
        {"L_AskContinue", &L_AskContinue, "Continue?", true},
        {"L_DestinationExistsAskOverwrite", &L_DestinationExistsAskOverwrite, "Destination file already exists!\r\nOverwrite and continue?", true},
        {"L_AskOverwrite", &L_AskOverwrite, "Overwrite?", true},
        {"L_ErrLoadMatrixFile", &L_ErrLoadMatrixFile, "Can't load the matrix-file!", false},
        {"L_ErrSaveStdMatrix", &L_ErrSaveStdMatrix, "Can't save the standard-matrix!", false},
        {"L_ErrReadBufInit", &L_ErrReadBufInit, "Can't initialize read-buffer!", true},
        {"L_ErrWriteBufInit", &L_ErrWriteBufInit, "Can't initialize write-buffer!", true},
        {"L_ErrReadBufOpen", &L_ErrReadBufOpen, "Can't open the input-file!", true},
        {"L_ErrReadBufRepos", &L_ErrReadBufRepos, "Can't (re)fill read-buffer!", true},
        {"L_ErrDumpBytes", &L_ErrDumpBytes, "Can't dump (= read and write) the number of bytes!", true},
        {"L_ErrWriteBufOpen", &L_ErrWriteBufOpen, "Can't open the output-file for writing!", true},
        {"L_ErrWriteBufFlush", &L_ErrWriteBufFlush, "Can't flush the write-buffer!", true},
        {"L_ErrSrcTooSmall", &L_ErrSrcTooSmall, "Can't process such a small file!", true},
        {"L_ErrSrcNotFound", &L_ErrSrcNotFound, "Can't find the input-file!", true},
        {"L_ErrSrc01BAFound", &L_ErrSrc01BAFound, "You're trying to quodlify a multiplexed mpeg-file.\r\nThis will destroy the file, because the sequence-headers\r\ncan be split over multiple packs. De-multiplex your file first!", true},
        {"L_ErrSrcNo01B3", &L_ErrSrcNo01B3, "Can't find a sequence-header!\r\nThis cannot be a correct source-file!", true},
        {"L_ErrSrcNo01B5_80", &L_ErrSrcNo01B5_80, "Can't find EXTENSION_START_CODE + PICTURE_CODING_EXTENSION_ID!", true},
        {"L_ErrQuodlifyInit", &L_ErrQuodlifyInit, "Can't initialize the Quodlify-Object!", true},
        {"L_ErrQuodException", &L_ErrQuodException, "An exception occurred in the Quodlify procedure!", true},
        {"L_ErrDestIsOpen", &L_ErrDestIsOpen, "Dest-file is still open!", true},
        {"L_ErrCutting", &L_ErrCutting, "Can't cut at the given sequence-header!", true},
        {"L_ErrOther", &L_ErrOther, "Undefined Error!\r\nError Code:", true},
        {"L_InvalidUserData", &L_InvalidUserData, "The user data must not contain a start code (00 00 01)!", true},
        // Added with the window's containers, in-place changes and recovery.
        {"L_TransportStreamVideo", &L_TransportStreamVideo, "Transport stream, video %1 of %2 (PID %3): only values that keep the length can be changed", false},
        {"L_ProgramStreamVideo", &L_ProgramStreamVideo, "Program stream, video %1 of %2 (stream id %3): only values that keep the length can be changed", false},
        {"L_KeepsLength", &L_KeepsLength, "Inside a program or transport stream only values that keep the length of the video can be changed.\r\nDemultiplex the video first to change this.", true},
        {"L_ChooseVideo", &L_ChooseVideo, "%1 holds %2 video streams.\r\nWhich one do you want to change?", true},
        {"L_AskVideo", &L_AskVideo, "Video stream", false},
        {"L_VideoPid", &L_VideoPid, "Video %1: PID %2, %3 x %4, %5 frames/s", false},
        {"L_VideoStreamId", &L_VideoStreamId, "Video %1: stream id %2, %3 x %4, %5 frames/s", false},
        {"L_VideoUnreadable", &L_VideoUnreadable, "The video of this file can't be read: %1.", true},
        {"L_NoSuchVideo", &L_NoSuchVideo, "%1 no longer holds video stream %2.", true},
        {"L_SourceAskInPlace", &L_SourceAskInPlace, "Change %1 in place? Only the changed header bytes are written; a journal beside it lets an interrupted change be completed or undone.", true},
        {"L_AskInPlace", &L_AskInPlace, "Change in place?", true},
        {"L_InPlaceLength", &L_InPlaceLength, "%1 changes the length of the stream: it can't be changed in place.", true},
        {"L_ContainerLength", &L_ContainerLength, "%1 changes the length of the video, which can't be done inside the packets of a program or transport stream.", true},
        {"L_LengthChangedAt", &L_LengthChangedAt, "The values change the length of a header at byte %1 of the video stream, which can't be done in place or inside the packets of a program or transport stream.\r\nNothing was written.", true},
        {"L_InPlaceWriting", &L_InPlaceWriting, "Writing the changed bytes: this can't be paused or stopped", false},
        {"L_AskHardLinks", &L_AskHardLinks, "%1 has %2 names (hard links): after an interruption its journal would be found under this name only.\r\nChange it in place all the same?", true},
        {"L_Busy", &L_Busy, "Another program is changing %1 now: nothing was done.\r\nTry again when it has finished.", true},
        {"L_SourceUnchanged", &L_SourceUnchanged, "%1 is unchanged.", true},
        {"L_ScanShort", &L_ScanShort, "The scan of %1 did not reach its end: nothing was changed.", true},
        {"L_ChangedDuringScan", &L_ChangedDuringScan, "%1 was changed by another program during the scan: nothing was changed.", true},
        {"L_ChangeIncomplete", &L_ChangeIncomplete, "The change of %1 is incomplete: open it as the source again to complete or undo it.", true},
        {"L_DestUnfinished", &L_DestUnfinished, "%1 has an unfinished change and is not replaced.\r\nOpen it as the source to complete or undo the change.", true},
        {"L_AskRecover", &L_AskRecover, "%1 has an unfinished change (its journal: %2).\r\nComplete the change, undo it, or leave the file alone? Nothing else is done with it until the change is completed or undone.", true},
        {"L_Unfinished", &L_Unfinished, "Unfinished change", true},
        {"L_Complete", &L_Complete, "Complete", false},
        {"L_Undo", &L_Undo, "Undo", false},
        {"L_Leave", &L_Leave, "Leave alone", false},
        {"L_Completed", &L_Completed, "The change of %1 is complete: %2 bytes written.", true},
        {"L_Undone", &L_Undone, "The change of %1 is undone: %2 bytes put back.", true},
        {"L_NoteLeftover", &L_NoteLeftover, "Removed %1, the journal of a change of %2 that stopped before it began (nothing of it was written).", true},
        {"L_NoteGaps", &L_NoteGaps, "Places where video bytes are missing: %1. Headers within 160 bytes after them were left as they are.", true},
        {"L_NoteNearGaps", &L_NoteNearGaps, "Changed headers right after missing video packets, left as they are: %1.", true},
        {"L_NoteJournalMayReturn", &L_NoteJournalMayReturn, "%1: the change of %2 is complete, but after a power cut its journal may be back (opening the file then completes it again).", true},
};

// Every test leaves the defaults in place.
class Messages : public ::testing::Test {
protected:
    // The message variables are globals shared by every test in the binary, and
    // ChangesAreSharedAndReset overwrites all of them; resetting after each test keeps a later
    // test, in whatever order it runs, from seeing changed texts.
    void TearDown() override { ResetMessages(); }
};

// Splits a text at each CRLF pair. For "a\r\nb" the first find gives 1, "a" is pushed and From
// becomes 3; no further pair is found, so "b" is pushed. A lone CR or LF is no separator, a text
// without a pair gives one element, an empty text gives one empty string, and a trailing pair
// gives an empty last element.
std::vector<std::string> Lines(const std::string &Text)
{
    std::vector<std::string> L;
    size_t From = 0;
    // From moves past both bytes of the pair, so the next search starts at the first character of
    // the next line.
    for (size_t At; (At = Text.find("\r\n", From)) != std::string::npos; From = At + 2)
        L.push_back(Text.substr(From, At - From));
    // The rest after the last pair, or the whole text, is always pushed, so the result is never
    // empty.
    L.push_back(Text.substr(From));
    return L;
}

} // namespace

// Compares all entries field by field against Expected, position by position, so a swapped or
// renamed entry fails at its own index. FirstAddedMessage is zero-based: 62 is the index of
// L_TransportStreamVideo, the row right after L_InvalidUserData.
TEST_F(Messages, EveryEntryInFileOrder)
{
    // Both sizes are asserted before the loop, which indexes Expected with the table's index, so a
    // longer table can't read past the end of Expected.
    ASSERT_EQ(std::size(Expected), 96u);
    const auto &Table = MessageTable();
    ASSERT_EQ(Table.size(), 96u);
    EXPECT_EQ(FirstAddedMessage, 62u);
    for (size_t I = 0; I < Table.size(); ++I) {
        SCOPED_TRACE(Expected[I].Key);
        EXPECT_STREQ(Table[I].Key, Expected[I].Key);
        // Compares addresses: the entry must point at the very global variable, so a text changed
        // through the table is the one the program reads.
        EXPECT_EQ(Table[I].Text, Expected[I].Variable);
        // Default is wrapped in std::string so the characters are compared rather than two
        // pointers.
        EXPECT_EQ(std::string(Table[I].Default), Expected[I].Default);
        EXPECT_EQ(Table[I].LineBreaks, Expected[I].LineBreaks);
    }
}

// Every key starts with "L_" and no key or variable occurs twice; a shared variable would let
// changing one message change another, and a repeated key would name two entries.
TEST_F(Messages, KeysAndVariablesAreUnique)
{
    std::set<std::string> Keys;
    std::set<const std::string *> Variables;
    for (const TMessageEntry &E : MessageTable()) {
        // rfind with a start position of 0 can only match at position 0, so this is a prefix test.
        EXPECT_EQ(std::string(E.Key).rfind("L_", 0), 0u) << E.Key;
        // std::set::insert gives false in second when the value is already there, which marks a
        // duplicate.
        EXPECT_TRUE(Keys.insert(E.Key).second) << E.Key;
        EXPECT_TRUE(Variables.insert(E.Text).second) << E.Key;
    }
}

// The variables hold their defaults from the start, and a key names its
// variable.
TEST_F(Messages, VariablesAndKeysGiveTheDefaults)
{
    // Runs over Expected rather than the table, so each expected variable has its default and its
    // key lookup checked even if the table lost its entry.
    for (const TExpected &X : Expected) {
        SCOPED_TRACE(X.Key);
        EXPECT_EQ(*X.Variable, X.Default);
        EXPECT_EQ(MessageByKey(X.Key), X.Variable);
    }
    // Lookup is by exact key: an unknown key, an empty key and a known key with a trailing blank
    // all give nullptr, so nothing is trimmed or matched by prefix.
    EXPECT_EQ(MessageByKey("L_Nothing"), nullptr);
    EXPECT_EQ(MessageByKey(""), nullptr);
    EXPECT_EQ(MessageByKey("L_Error "), nullptr);
}

TEST_F(Messages, LineBreaksAreCrLf)
{
    // Every LF must follow a CR and every CR must come before an LF, so only CRLF pairs occur; the
    // bounds tests keep T[I - 1] and T[I + 1] inside the string at its first and last characters.
    for (const TMessageEntry &E : MessageTable()) {
        const std::string T = *E.Text;
        for (size_t I = 0; I < T.size(); ++I) {
            if (T[I] == '\n') {
                EXPECT_TRUE(I > 0 && T[I - 1] == '\r') << E.Key;
            }
            if (T[I] == '\r') {
                EXPECT_TRUE(I + 1 < T.size() && T[I + 1] == '\n') << E.Key;
            }
        }
    }
    // L_InvalidSeqCutPoint holds two pairs, so Lines gives its three sentences; L_ErrSrc01BAFound
    // likewise gives three lines and L_Error, with no pair, one.
    EXPECT_EQ(Lines(L_InvalidSeqCutPoint),
              (std::vector<std::string>{"Please enter a valid sequence cutting-value for splitting!",
                                        "Sequence-numbers start with 1.",
                                        "First valid cutting-position is at sequence 2."}));
    EXPECT_EQ(Lines(L_ErrSrc01BAFound).size(), 3u);
    EXPECT_EQ(Lines(L_Error).size(), 1u);
}

// The error-code message ends without a blank: the code is appended with one.
TEST_F(Messages, ErrOtherEndsWithoutBlank)
{
    // The text is two lines, the second ending in the colon; since both pieces are non-empty,
    // back() below is defined.
    EXPECT_EQ(Lines(L_ErrOther), (std::vector<std::string>{"Undefined Error!", "Error Code:"}));
    EXPECT_NE(L_ErrOther.back(), ' ');
}

// The variable, the table and the key lookup are one text; ResetMessages
// brings back every default.
TEST_F(Messages, ChangesAreSharedAndReset)
{
    // Writes through the variable and reads by key, then writes by key and reads through the
    // variable, so both must reach one string.
    L_Error = "Fehler!";
    *MessageByKey("L_Write") = "Schreiben!";
    EXPECT_EQ(*MessageByKey("L_Error"), "Fehler!");
    EXPECT_EQ(L_Write, "Schreiben!");
    // Every text is overwritten through the table before the reset, so the check below fails for
    // any entry ResetMessages misses; it reads through Expected's variables, the third view of the
    // same strings.
    for (const TMessageEntry &E : MessageTable())
        *E.Text = "x";
    ResetMessages();
    for (const TExpected &X : Expected)
        EXPECT_EQ(*X.Variable, X.Default) << X.Key;
}

// Placeholders %1 .. %9 take the arguments of their numbers; anything else
// stays as it is.
TEST_F(Messages, FormatMessageFillsPlaceholders)
{
    // A placeholder is replaced by the argument of its number, counted from 1.
    EXPECT_EQ(FormatMessage("Change %1 in place?", {"movie.ts"}), "Change movie.ts in place?");
    // Placeholders may come in any order and repeat; each occurrence is replaced.
    EXPECT_EQ(FormatMessage("%2 before %1, %1 again", {"a", "b"}), "b before a, a again");
    // A percent sign followed by no digit, one at the end of the text, and a placeholder with no
    // argument (%3 with one argument) all stay unchanged.
    EXPECT_EQ(FormatMessage("100% of %3 and %", {"a"}), "100% of %3 and %");
    // Substitution is one pass over the pattern: the inserted "%2" is copied as it is, not
    // replaced by the second argument.
    EXPECT_EQ(FormatMessage("%1", {"%2", "x"}), "%2") << "an argument is not looked into";
    // A real message with three placeholders, filled with the video number, the count and a PID in
    // hex.
    EXPECT_EQ(FormatMessage(L_TransportStreamVideo, {"1", "4", "0x0200"}),
              "Transport stream, video 1 of 4 (PID 0x0200): only values that keep the length can be changed");
}
