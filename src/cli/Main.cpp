// quodlify-cli: the source analysis and one rewriting pass from the command
// line, with the window's validation of every value. The commands are in
// Commands.cpp, the options of write in Args.cpp, what it says in Lines.cpp.
//
// Exit status: 0 success; 1 an error of the engine (its message on standard
// error), a multiplexed source, a source that doesn't fit --pulldown or a
// declined overwrite; 2 a usage error or a refused value (nothing written);
// 130 a pass stopped by Ctrl-C.
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/InfoText.h"
#include "cli/Lines.h"
#include "io/Signals.h"

namespace {

const char *const Examples = R"(Examples:
  quodlify-cli info movie.m2v
  quodlify-cli write movie.m2v --aspect 16:9 --seq-disp-ext add --display-width 540
  quodlify-cli write movie.m2v --timecode 10:00:00:00 --reset-timestamps
  quodlify-cli write movie.m2v parts.m2v --cut-at 3
  quodlify-cli write movie.m2v --in-place --aspect 16:9
  for f in in/*.m2v; do quodlify-cli write "$f" "out/${f##*/}" --aspect 16:9 -q -y; done

Pulldown: remove takes the coded rate the cadence shows at the display rate (at 29.97:
23.976 or 25; at 30: 24, 25 or 29.97; at 25: 24). Adding and then removing gives the source
back byte for byte where it is a progressive sequence whose time codes count its pictures
from a first label that drop-frame numbering doesn't skip, with drop_frame_flag 0 (1 at
29.97 and 59.94; one counted without dropping comes back with --no-drop-frame). A pulldown
that remove couldn't take back to FROM is not added.

Exit status: 0 success, 1 error (also a source that doesn't fit --pulldown), 2 usage error
or refused value, 130 stopped with Ctrl-C.
)";

} // namespace

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal();
    CLI::App App("Changes the headers of MPEG-2 video elementary streams without re-encoding them.",
                 "quodlify-cli");
    App.set_version_flag("--version", "quodlify-cli " QUODLIFY_VERSION "\n"
                                      "Licence: GPL-3.0-or-later (GNU General Public License, version 3 or later)\n"
                                      "This is free software: you are free to change and redistribute it.\n"
                                      "There is NO WARRANTY, to the extent permitted by law.");
    App.require_subcommand(1);
    App.footer(Examples);

    std::string InfoSource;
    bool Json = false;
    CLI::App *Info = App.add_subcommand("info", "Analyse a source and print the values of its first headers.");
    Info->add_option("SOURCE", InfoSource, "MPEG-2 video elementary stream, program stream or transport stream")
        ->required();
    Info->add_flag("--json", Json, "One JSON object keyed by the header record's field names");
    int InfoVideo = 1;
    CLI::Option *OInfoVideo =
        Info->add_option("--video", InfoVideo, "Of a program or transport stream: its video stream N (1 = the first)")
            ->type_name("N")
            ->transform(VideoNumber());

    TWriteArgs A;
    CLI::App *W = App.add_subcommand(
        "write", "Rewrite a source into a destination in one pass. Without options the destination "
                 "equals the source byte for byte; each option changes one thing.");
    AddWriteOptions(W, A);

    std::string RecoverSource;
    bool Undo = false, RecoverQuiet = false;
    CLI::App *Recover = App.add_subcommand(
        "recover", "Complete an interrupted in-place change of SOURCE from its journal (or undo it).");
    Recover->add_option("SOURCE", RecoverSource, "The stream whose in-place change was interrupted")->required();
    Recover->add_flag("--undo", Undo, "Put the old bytes back instead");
    Recover->add_flag("-q,--quiet", RecoverQuiet, "No summary");

    try {
        App.parse(argc, argv);
    } catch (const CLI::ParseError &E) {
        // The values in a usage error as every message shows them.
        std::ostringstream Err;
        const int Code = App.exit(E, std::cout, Err);
        std::istringstream Lines(Err.str());
        for (std::string Line; std::getline(Lines, Line);) {
            std::string Shown;
            size_t From = 0;
            while (From <= Line.size()) {
                const size_t Blank = std::min(Line.find(' ', From), Line.size());
                // (a value the validators show is already cut)
                Shown += (From > 0 ? " " : "") + ShownValue(Line.substr(From, Blank - From), 0, 100);
                From = Blank + 1;
            }
            std::cerr << Shown << '\n';
        }
        std::cerr << std::flush;
        return Code == 0 ? ExitOk : ExitUsage;
    }

    try {
        if (Info->parsed())
            return RunInfo(InfoSource, Json, InfoVideo, OInfoVideo->count() > 0);
        if (Recover->parsed())
            return RunRecover(LocalPath(RecoverSource), Undo, RecoverQuiet);
        return RunWrite(A);
    } catch (const std::bad_alloc &) {
        std::cerr << "quodlify-cli: out of memory" << std::endl;
        return ExitError;
    }
}
