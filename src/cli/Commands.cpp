/*
 * Runs the info, write and recover commands, each with its own TCliHost and TQuodlify engine.
 * RunWrite keeps a fixed order: it refuses option combinations that don't go together, opens the
 * source, checks the destination, turns the options into the check's input, plans the pass, and
 * only then catches Ctrl-C and runs. Every failure goes through PrintJobError with a TJobContext,
 * whose ReadProblem is filled from the engine or the pass. The return value is the process's exit
 * status.
 */
#include "cli/Commands.h"

#include <iostream>

#include "cli/CliHost.h"
#include "cli/ContainerText.h"
#include "cli/InfoText.h"
#include "cli/Lines.h"
#include "io/Platform.h"
#include "job/WriteJob.h"

namespace {

// The read and write buffer sizes that every engine here is built with.
constexpr int32_t ReadBufSize = 2500000;
constexpr int32_t WriteBufSize = 2000000;

} // namespace

int RunInfo(const std::string &Source, bool Json, int Video, bool VideoGiven)
{
    TCliHost Host(false, false, false);
    TQuodlify Engine(ReadBufSize, WriteBufSize, Host);
    Host.SetEngine(&Engine);
    TWriteJob Job(Engine, Host);
    // If the source can't be opened, the engine's read problem is added to the context so the
    // error can name it.
    if (const TError E = Job.Open(Source, Video, VideoGiven)) {
        TJobContext C{Job, Source, Source, nullptr, nullptr, Video, {}};
        C.ReadProblem = Engine.ReadProblem();
        return PrintJobError(E, C, Source);
    }
    if (!Job.InContainer()) {
        std::cout << (Json ? FilmToJson(Job.Source()) : FilmToText(Job.Source())) << std::flush;
        return ExitOk;
    }
    if (Json) {
        std::string S = FilmToJson(Job.Source());
        // The container's streams are inserted three characters before the end of FilmToJson's
        // text, so that text must end with exactly three characters after its last member.
        S.insert(S.size() - 3, ",\n  \"ContainerStreams\": " + ContainerJson(Job.Map()));
        std::cout << S << std::flush;
    } else {
        std::cout << FilmToText(Job.Source()) << ContainerText(Job.Map()) << std::flush;
    }
    return ExitOk;
}

int RunWrite(const TWriteArgs &A)
{
    // The bar is drawn only when standard error is a terminal and --quiet is not given, so
    // redirected output gets no carriage-return lines.
    const bool ShowProgress = !A.Quiet && ErrorIsTerminal();
    TCliHost Host(A.Yes, ShowProgress, A.Log, A.Quiet);
    TQuodlify Engine(ReadBufSize, WriteBufSize, Host);
    Host.SetEngine(&Engine);

    const std::string Source = LocalPath(A.Source);
    if (A.InPlace && !A.Destination.empty()) {
        PrintMessage("--in-place: changes SOURCE itself and takes no DESTINATION");
        return ExitUsage;
    }
    if (A.AllowHardLinks && !A.InPlace) {
        PrintMessage("--allow-hard-links: only with --in-place");
        return ExitUsage;
    }
    TWriteJob Job(Engine, Host);
    std::string Destination;
    TOptionInput In;
    TJobContext C{Job, Source, Destination, &A, &In, A.Video, {}};
    if (const TError E = Job.Open(Source, A.Video, A.OVideo->count() > 0)) {
        C.ReadProblem = Engine.ReadProblem();
        return PrintJobError(E, C, Source);
    }
    Destination = A.Destination.empty() ? SuggestedDestination(Source) : LocalPath(A.Destination);
    // In-place and dry runs create no new file, so the destination check and the stop report below
    // apply to new files only.
    const bool NewFile = !A.InPlace && !A.DryRun;
    if (NewFile)
        if (const TError E = Job.CheckDestination(Destination))
            return PrintJobError(E, C, Destination);

    // What the window shows after the analysis, changed by the options given.
    if (!OptionsOf(A, Engine.Source(), In))
        return ExitUsage;
    TWritePlan Plan;
    Plan.InPlace = A.InPlace;
    Plan.DryRun = A.DryRun;
    Plan.Destination = Destination;
    Plan.AllowHardLinks = A.AllowHardLinks;
    if (const TError E = Job.Plan(In, Plan))
        return PrintJobError(E, C, Source);

    // Ctrl-C is caught only from here on. Before the pass starts it still ends the program at
    // once.
    TCliHost::CatchInterrupt();
    const TJobResult R = Job.Run();
    // The bar is cleared before any error, dry-run report or summary is printed.
    Host.EndProgress();
    C.ReadProblem = R.Pass.ReadProblem;
    if (R.Error)
        return PrintJobError(R.Error, C, Source);
    if (A.DryRun) {
        PrintDryRun(R, A.InPlace);
        return ExitOk;
    }
    // A stop leaves a destination that is an exact beginning of the result, and this is reported
    // with its own exit status. Container sources are not handled here.
    if (NewFile && !Job.InContainer() && R.Pass.StoppedAt >= 0) {
        PrintMessage("stopped at byte " + std::to_string(R.Pass.StoppedAt) + ": " + R.Pass.Destination +
                     " is an exact beginning of the result");
        return ExitInterrupted;
    }
    if (!A.Quiet) {
        std::cout << FieldSummary(R.Pass) << "sequences total: " << R.Pass.SequenceCount;
        if (A.InPlace)
            std::cout << "\nbytes changed in place: " << R.BytesChanged << " in " << R.Ranges << " ranges";
        else if (Job.InContainer())
            std::cout << "\nvideo bytes changed: " << R.BytesChanged << " in " << R.Ranges << " ranges";
        std::cout << std::endl;
    }
    // A Ctrl-C during an in-place change's write step waited for its end:
    // the change is complete.
    return NewFile && !Job.InContainer() && Host.Interrupted() ? ExitInterrupted : ExitOk;
}

int RunRecover(const std::string &Source, bool Undo, bool Quiet)
{
    // No questions are answered Yes, and there is no progress bar and no log. Recover's result is
    // printed and turned into the exit status.
    TCliHost Host(false, false, false, Quiet);
    return PrintRecover(Recover(Source, Undo, Host), Source, Undo, Quiet);
}
