#include "lang/Messages.h"

std::string L_by = "by";
std::string L_Error = "Error!";
std::string L_Write = "Write!";
std::string L_Pause = "Pause!";
std::string L_Stop = "Stop!";
std::string L_Continue = "Continue!";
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
std::string L_AskContinue = "Continue?";
std::string L_DestinationExistsAskOverwrite = "Destination file already exists!\r\nOverwrite and continue?";
std::string L_AskOverwrite = "Overwrite?";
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
std::string L_ErrSrc01BAFound = "You're trying to quodlify a multiplexed mpeg-file.\r\nThis will destroy the file, because the sequence-headers\r\ncan be split over multiple packs. De-multiplex your file first!";
std::string L_ErrSrcNo01B3 = "Can't find a sequence-header!\r\nThis cannot be a correct source-file!";
std::string L_ErrSrcNo01B5_80 = "Can't find EXTENSION_START_CODE + PICTURE_CODING_EXTENSION_ID!";
std::string L_ErrQuodlifyInit = "Can't initialize the Quodlify-Object!";
std::string L_ErrQuodException = "An exception occurred in the Quodlify procedure!";
std::string L_ErrDestIsOpen = "Dest-file is still open!";
std::string L_ErrCutting = "Can't cut at the given sequence-header!";
std::string L_ErrOther = "Undefined Error!\r\nError Code:";
std::string L_InvalidUserData = "The user data must not contain a start code (00 00 01)!";

const std::array<TMessageEntry, MessageCount> &MessageTable()
{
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
    }};
    return Table;
}

std::string *MessageByKey(std::string_view Key)
{
    for (const TMessageEntry &E : MessageTable())
        if (Key == E.Key)
            return E.Text;
    return nullptr;
}

void ResetMessages()
{
    for (const TMessageEntry &E : MessageTable())
        *E.Text = E.Default;
}
