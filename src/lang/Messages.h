// The message table: every message, message-box caption and button caption
// the program shows, as global texts named after their language keys.
// The built-in English defaults hold until a language file replaces them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

extern std::string L_by;
extern std::string L_Error;
extern std::string L_Write;
extern std::string L_Pause;
extern std::string L_Stop;
extern std::string L_Continue;
extern std::string L_Intra;
extern std::string L_NonIntra;
extern std::string L_Standard;
extern std::string L_Manual;
extern std::string L_VBVBuffSize;
extern std::string L_ConstrParameters;
extern std::string L_Scanning;
extern std::string L_Alternate;
extern std::string L_ZigZag;
extern std::string L_QuantScale;
extern std::string L_Linear;
extern std::string L_NonLinear;
extern std::string L_IntraDCTPrec;
extern std::string L_IntraVLC;
extern std::string L_ProgSeq;
extern std::string L_PicStruct;
extern std::string L_PicStruct_tf;
extern std::string L_PicStruct_bf;
extern std::string L_PicStruct_fp;
extern std::string L_ResetTimeStampsBox;
extern std::string L_ZeroBrokenLinkBox;
extern std::string L_InvalidRes;
extern std::string L_InvalidAspect;
extern std::string L_InvalidFrameRate;
extern std::string L_InvalidPanScanRes;
extern std::string L_InvalidBitrate;
extern std::string L_InvalidGOPHours;
extern std::string L_InvalidGOPMinutes;
extern std::string L_InvalidGOPSeconds;
extern std::string L_InvalidGOPFrames;
extern std::string L_InvalidSeqCutPoint;
extern std::string L_ErrQuodlifyMultiplexed;
extern std::string L_ErrNoDestFilename;
extern std::string L_AskQuodlifyMultiplexed;
extern std::string L_AskContinue;
extern std::string L_DestinationExistsAskOverwrite;
extern std::string L_AskOverwrite;
extern std::string L_ErrLoadMatrixFile;
extern std::string L_ErrSaveStdMatrix;
extern std::string L_ErrReadBufInit;
extern std::string L_ErrWriteBufInit;
extern std::string L_ErrReadBufOpen;
extern std::string L_ErrReadBufRepos;
extern std::string L_ErrDumpBytes; // no error of the program shows it: kept for the language file
extern std::string L_ErrWriteBufOpen;
extern std::string L_ErrWriteBufFlush;
// No error of the program shows these three: kept for the language file.
extern std::string L_ErrSrcTooSmall;
extern std::string L_ErrSrcNotFound;
extern std::string L_ErrSrc01BAFound;
extern std::string L_ErrSrcNo01B3;
extern std::string L_ErrSrcNo01B5_80;
extern std::string L_ErrQuodlifyInit; // no error of the program shows it: kept for the language file
extern std::string L_ErrQuodException;
extern std::string L_ErrDestIsOpen;
extern std::string L_ErrCutting;
extern std::string L_ErrOther;
extern std::string L_InvalidUserData;
extern std::string L_TransportStreamVideo;
extern std::string L_ProgramStreamVideo;
extern std::string L_KeepsLength;
extern std::string L_ChooseVideo;
extern std::string L_AskVideo;
extern std::string L_VideoPid;
extern std::string L_VideoStreamId;
extern std::string L_VideoUnreadable;
extern std::string L_NoSuchVideo;
extern std::string L_SourceAskInPlace;
extern std::string L_AskInPlace;
extern std::string L_InPlaceLength;
extern std::string L_ContainerLength;
extern std::string L_LengthChangedAt;
extern std::string L_InPlaceWriting;
extern std::string L_AskHardLinks;
extern std::string L_Busy;
extern std::string L_SourceUnchanged;
extern std::string L_ScanShort;
extern std::string L_ChangedDuringScan;
extern std::string L_ChangeIncomplete;
extern std::string L_DestUnfinished;
extern std::string L_AskRecover;
extern std::string L_Unfinished;
extern std::string L_Complete;
extern std::string L_Undo;
extern std::string L_Leave;
extern std::string L_Completed;
extern std::string L_Undone;
extern std::string L_NoteLeftover;
extern std::string L_NoteGaps;
extern std::string L_NoteNearGaps;
extern std::string L_NoteJournalMayReturn;
struct TMessageEntry {
    const char *Key;          // language key, also the variable's name
    std::string *Text;        // the current text
    bool LineBreaks;          // stored with pilcrows in the language file
    const char *Default;      // built-in English text
};

constexpr std::size_t MessageCount = 96;
// Entries from this index on were added after the first language files were
// made: a language file without their keys keeps their built-in texts.
constexpr std::size_t FirstAddedMessage = 62;

// All entries in table order (the order of the language file).
const std::array<TMessageEntry, MessageCount> &MessageTable();

// The current text of a key, or nullptr for an unknown key.
std::string *MessageByKey(std::string_view Key);

// Puts every entry back to its built-in default.
void ResetMessages();

// Text with each placeholder %1 .. %9 replaced by the argument of its
// number (a placeholder without one, and any other %, stay as they are).
std::string FormatMessage(const std::string &Text, const std::vector<std::string> &Args);
