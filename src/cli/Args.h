// The options of quodlify-cli write as given, and the values they give the
// options' check: each value starts as the window shows it for the source.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "engine/Film.h"
#include "options/Options.h"

struct TWriteArgs {
    std::string Source, Destination;
    std::string Size, Aspect, FrameRate, Bitrate, IntraMatrix, NonIntraMatrix;
    std::string ProgSeq, Tff, ProgFrame, SeqDispExt, DisplayWidth, Colour, TimeCode;
    std::string UserData, UserDataHex, UserDataText, UserDataRepeat, CutAt;
    std::string Pulldown, VideoFormat, ColourPrimaries, TransferCharacteristics, MatrixCoefficients, DisplaySize;
    bool NoDropFrame = false;
    bool FixSeqExtLength = false, ResetTimeStamps = false, ZeroBrokenLink = false;
    bool RemoveSeqEnd = false, RemoveJunk = false;
    bool Yes = false, Quiet = false, Log = false;
    bool InPlace = false, DryRun = false, AllowHardLinks = false;
    int Video = 1;
    // Which options were given.
    CLI::Option *OSize = nullptr, *OAspect = nullptr, *OFrameRate = nullptr, *OBitrate = nullptr;
    CLI::Option *OIntra = nullptr, *ONonIntra = nullptr, *OProgSeq = nullptr, *OTff = nullptr;
    CLI::Option *OProgFrame = nullptr, *OSeqDispExt = nullptr, *ODisplayWidth = nullptr;
    CLI::Option *OColour = nullptr, *OTimeCode = nullptr, *OUserData = nullptr, *OUserDataHex = nullptr;
    CLI::Option *OUserDataText = nullptr, *OUserDataRepeat = nullptr, *OCutAt = nullptr;
    CLI::Option *OPulldown = nullptr, *OVideoFormat = nullptr, *OColourPrimaries = nullptr;
    CLI::Option *OTransfer = nullptr, *OMatrixCoefficients = nullptr, *ODisplaySize = nullptr;
    CLI::Option *OVideo = nullptr;
};

// Adds the options of write to W, into A.
void AddWriteOptions(CLI::App *W, TWriteArgs &A);

// A video stream's number, 1 or more, blanks around it allowed.
CLI::Validator VideoNumber();

// An option with its value as the user would type it (quoted when it is
// empty or holds a blank), control characters escaped and a long value cut.
std::string OptionText(const std::string &Option, const std::string &Value);

// What the window would show for Src, changed by the options given in A:
// the input of the options' check. False (the refusal printed) where a
// matrix file or hexadecimal user data can't be taken.
bool OptionsOf(const TWriteArgs &A, const TFilm &Src, TOptionInput &In);
