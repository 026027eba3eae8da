// Helpers of the window tests: the application on the offscreen platform,
// a window in a folder of its own with recorded message boxes and chosen
// file names.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "job/WriteJob.h"
#include "options/Options.h"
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

// A question with choices, as the window asked it.
struct TShownChoice {
    std::string Text;
    std::string Caption;
    std::vector<std::string> Choices;
    bool AsList = false;
};

// The host of a write job run outside the window (what the command line
// does with the same source and options): questions answered Yes, notes
// kept.
class TJobTestHost : public IJobHost {
public:
    TMsgResult MessageBox(const std::string &Text, const std::string &, TMsgIcon, TMsgButtons Buttons) override
    {
        Messages.push_back(Text);
        return Buttons == TMsgButtons::Ok ? TMsgResult::Ok : TMsgResult::Yes;
    }
    void ProcessEvents() override {}
    void WaitForEvents() override {}
    void LogClear() override {}
    void LogAdd(const std::string &) override {}
    bool LogVisible() override { return false; }
    void Note(const TJobNote &Note) override { Notes.push_back(Note); }
    int Choose(const std::string &, const std::string &, const std::vector<std::string> &, bool) override { return -1; }
    std::vector<std::string> Messages;
    std::vector<TJobNote> Notes;
};

// Writes Source (its video stream Video) with the values the window shows
// for it, changed by Edit, through a write job of its own: into Destination,
// or in place where it is empty. The job's error.
TError JobWrite(const std::string &Source, const std::string &Destination,
                const std::function<void(TOptionInput &)> &Edit, int Video = 1);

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
    std::deque<int> Choices;                   // answers to questions with choices; the first when empty
    std::vector<TShownChoice> ChoicesShown;
    // Runs after each positioned write of an in-place change or a recover.
    std::function<void(long)> OnChangeWrite;
    std::unique_ptr<TMainForm> Form;
};
