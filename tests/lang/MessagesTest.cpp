// The message table: 63 texts named after their language keys, with their
// built-in English defaults, in the order of the language file (the 63rd
// added after the first 62).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lang/Messages.h"

namespace {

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
};

// Every test leaves the defaults in place.
class Messages : public ::testing::Test {
protected:
    void TearDown() override { ResetMessages(); }
};

std::vector<std::string> Lines(const std::string &Text)
{
    std::vector<std::string> L;
    size_t From = 0;
    for (size_t At; (At = Text.find("\r\n", From)) != std::string::npos; From = At + 2)
        L.push_back(Text.substr(From, At - From));
    L.push_back(Text.substr(From));
    return L;
}

} // namespace

TEST_F(Messages, SixtyThreeEntriesInFileOrder)
{
    ASSERT_EQ(std::size(Expected), 63u);
    const auto &Table = MessageTable();
    ASSERT_EQ(Table.size(), 63u);
    EXPECT_EQ(FirstAddedMessage, 62u);
    for (size_t I = 0; I < Table.size(); ++I) {
        SCOPED_TRACE(Expected[I].Key);
        EXPECT_STREQ(Table[I].Key, Expected[I].Key);
        EXPECT_EQ(Table[I].Text, Expected[I].Variable);
        EXPECT_EQ(std::string(Table[I].Default), Expected[I].Default);
        EXPECT_EQ(Table[I].LineBreaks, Expected[I].LineBreaks);
    }
}

TEST_F(Messages, KeysAndVariablesAreUnique)
{
    std::set<std::string> Keys;
    std::set<const std::string *> Variables;
    for (const TMessageEntry &E : MessageTable()) {
        EXPECT_EQ(std::string(E.Key).rfind("L_", 0), 0u) << E.Key;
        EXPECT_TRUE(Keys.insert(E.Key).second) << E.Key;
        EXPECT_TRUE(Variables.insert(E.Text).second) << E.Key;
    }
}

// The variables hold their defaults from the start, and a key names its
// variable.
TEST_F(Messages, VariablesAndKeysGiveTheDefaults)
{
    for (const TExpected &X : Expected) {
        SCOPED_TRACE(X.Key);
        EXPECT_EQ(*X.Variable, X.Default);
        EXPECT_EQ(MessageByKey(X.Key), X.Variable);
    }
    EXPECT_EQ(MessageByKey("L_Nothing"), nullptr);
    EXPECT_EQ(MessageByKey(""), nullptr);
    EXPECT_EQ(MessageByKey("L_Error "), nullptr);
}

TEST_F(Messages, LineBreaksAreCrLf)
{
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
    EXPECT_EQ(Lines(L_ErrOther), (std::vector<std::string>{"Undefined Error!", "Error Code:"}));
    EXPECT_NE(L_ErrOther.back(), ' ');
}

// The variable, the table and the key lookup are one text; ResetMessages
// brings back every default.
TEST_F(Messages, ChangesAreSharedAndReset)
{
    L_Error = "Fehler!";
    *MessageByKey("L_Write") = "Schreiben!";
    EXPECT_EQ(*MessageByKey("L_Error"), "Fehler!");
    EXPECT_EQ(L_Write, "Schreiben!");
    for (const TMessageEntry &E : MessageTable())
        *E.Text = "x";
    ResetMessages();
    for (const TExpected &X : Expected)
        EXPECT_EQ(*X.Variable, X.Default) << X.Key;
}
