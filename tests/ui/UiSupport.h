// Helpers of the window tests: the application on the offscreen platform,
// a window in a folder of its own with recorded message boxes and chosen
// file names.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeHost.h"
#include "support/TempDir.h"
#include "ui/MainForm.h"

// Creates the application once (offscreen unless told otherwise).
void EnsureApp();

// What is wrong with the window as it shows: every caption of a visible
// control must fit its control by the font's metrics (a check box's or radio
// button's beside its indicator, a button's inside its frame, a frame's
// title inside the frame, each item of a list inside the list's field), and
// every visible control must lie inside its frame and the window. One line
// per fault, naming the control; none when all is well.
std::vector<std::string> LayoutFaults(const TMainForm &F);
// What is wrong with the window's place: its frame must lie fully inside
// the available part of its screen. Empty when it does.
std::string PlaceFault(const TMainForm &F);

struct TFormRig {
    explicit TFormRig(int32_t ReadBufSize = 2500000, int32_t WriteBufSize = 2000000, bool LanguageFirst = false);
    ~TFormRig();

    // Creates the window (done by the constructor unless LanguageFirst: then
    // write language.ini into Dir first and call Create()).
    void Create();
    // Puts Name into the source field and analyses it.
    void Load(const std::string &Name);
    // Moves the focus into Edit and then to Next, so that Edit's leave handler runs.
    void Leave(QWidget *Edit, QWidget *Next);
    // Messages shown since the last call.
    std::vector<TShownMessage> TakeMessages();

    TTempDir Dir;
    int32_t ReadBufSize, WriteBufSize;
    std::vector<TShownMessage> Messages;
    std::deque<TMsgResult> Answers;            // Yes/No answers; Yes when empty
    std::deque<std::string> ChosenFiles;       // file dialog answers; cancel when empty
    std::vector<std::string> DialogsShown;     // names of the dialogs shown
    std::unique_ptr<TMainForm> Form;
};
