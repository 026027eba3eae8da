/*
 * Runs the built tool, ffmpeg and ffprobe as child processes and keeps ffmpeg check runs and
 * ffprobe results as files in a shared cache folder, keyed by a hash of the input's bytes and of
 * the ffmpeg and ffprobe programs found. CachedRun and Memo return a cache file when one is there;
 * otherwise they do the work and write the result under a temporary name before renaming it.
 * CheckOf splits ffmpeg's levelled log into complaints and trace lines. ProbeText and
 * ProbeFromText turn a TProbe into cacheable text and back. SplitUnits cuts a stream at every 00
 * 00 01 prefix.
 */
#include "conformance/Harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/TempDir.h"

namespace {

uint64_t Fnv1a(const std::string &Data)
{
    uint64_t H = 1469598103934665603ull;
    for (const char C : Data) {
        // Each byte is XORed in before the multiply, the FNV-1a order; the cast keeps bytes above
        // 0x7F from sign-extending.
        H ^= static_cast<unsigned char>(C);
        H *= 1099511628211ull;
    }
    return H;
}

// Size and time of the ffmpeg and ffprobe programs found on the PATH: a new
// ffmpeg makes new cache keys.
const std::string &ToolStamp()
{
    // Computed once per process, so a tool replaced while the tests run keeps its old stamp until
    // the next process.
    static const std::string Stamp = [] {
        std::string S;
        const char *Path = std::getenv("PATH");
        for (const char *Tool : {"ffmpeg", "ffprobe"}) {
            // The PATH list is read again for each tool; the first directory holding the tool
            // wins, as in a shell search, and a tool found nowhere adds nothing to the stamp.
            std::istringstream Dirs(Path ? Path : "");
            for (std::string Dir; std::getline(Dirs, Dir, ':');) {
                struct stat St;
                if (::stat((Dir + "/" + Tool).c_str(), &St) == 0) {
                    S += std::string(Tool) + " " + std::to_string(St.st_size) + " " +
                         std::to_string(St.st_mtime) + "\n";
                    break;
                }
            }
        }
        return S;
    }();
    return Stamp;
}

std::string CacheDir()
{
    const std::string Dir = QUODLIFY_CONFORMANCE_CACHE;
    std::filesystem::create_directories(Dir);
    return Dir;
}

// Cache file name of a stream: its base name and the hash of its bytes.
std::string CacheName(const std::string &File, const char *Kind)
{
    // The kind suffix keeps a check run and other results of the same bytes apart, e.g.
    // "base.m2v-<16 hex digits>.check".
    return CacheDir() + "/" + std::filesystem::path(File).filename().string() + "-" + HashText(ReadAll(File)) + "." +
           Kind;
}

// Written under a name of its own, then renamed: a concurrent reader sees
// the whole file or none.
void WriteAtomically(const std::string &File, const std::string &Data)
{
    // The process id in the temporary name keeps two test processes writing the same entry from
    // sharing one temporary file.
    const std::string Temp = File + ".tmp" + std::to_string(::getpid());
    WriteAll(Temp, Data);
    std::filesystem::rename(Temp, File);
}

// A cached run: exit status on the first line, then standard output, a
// separator line and standard error.
const std::string Separator = "\n--- standard error ---\n";

std::string Encode(const TProcessRun &R) { return std::to_string(R.Status) + "\n" + R.Out + Separator + R.Err; }

bool Decode(const std::string &Text, TProcessRun &R)
{
    const size_t Eol = Text.find('\n');
    // The last separator is taken, so standard output that holds the separator line stays in Out.
    // For status 0 and empty output, Eol is 1 and Sep is 2, so Out has length 0.
    const size_t Sep = Text.rfind(Separator);
    if (Eol == std::string::npos || Sep == std::string::npos || Sep < Eol)
        return false;
    R.Status = std::stoi(Text.substr(0, Eol));
    R.Out = Text.substr(Eol + 1, Sep - Eol - 1);
    R.Err = Text.substr(Sep + Separator.size());
    return true;
}

TProcessRun CachedRun(const std::string &File, const char *Kind, const std::vector<std::string> &Argv)
{
    const std::string Name = CacheName(File, Kind);
    TProcessRun R;
    // A cache file that doesn't decode is treated as missing: the process runs again and the entry
    // is replaced.
    if (FileExists(Name) && Decode(ReadAll(Name), R))
        return R;
    R = RunProcess(Argv);
    WriteAtomically(Name, Encode(R));
    return R;
}

std::vector<std::string> CheckArgv(const std::string &File)
{
    // The two outputs let one ffmpeg run both trace the headers and decode every frame;
    // "level+info" puts the "[level]" tag on each line that CheckOf reads.
    return {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "level+info", "-i", File,
            // output 1: the headers traced on a copy
            "-map", "0:v", "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-",
            // output 2: every frame decoded
            "-map", "0:v", "-f", "null", "-"};
}

std::vector<std::string> ProbeArgv(const std::string &File)
{
    return {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams", "-show_frames", File};
}

// Lines of a run with levels: "[ctx @ 0x55...] [error] text" or "[info] text".
TCheck CheckOf(const TProcessRun &R)
{
    TCheck C;
    std::string TraceText;
    // Both streams are joined because ffmpeg writes its log to standard error.
    std::istringstream In(R.Out + R.Err);
    std::string Line;
    while (std::getline(In, Line)) {
        std::string Context;
        size_t At = 0;
        // "[trace_headers @ 0x55] [info] x" gives Context "trace_headers", then Level "info" and
        // Text "x"; a line with a context but no "] " is dropped.
        if (Line.rfind("[", 0) == 0 && Line.find(" @ ") != std::string::npos) {
            const size_t Close = Line.find("] ");
            if (Close == std::string::npos)
                continue;
            Context = Line.substr(1, Line.find(" @ ") - 1);
            At = Close + 2;
        }
        std::string Level;
        if (Line.compare(At, 1, "[") == 0) {
            const size_t Close = Line.find("] ", At);
            if (Close != std::string::npos) {
                Level = Line.substr(At + 1, Close - At - 1);
                At = Close + 2;
            }
        }
        const std::string Text = Line.substr(At);
        // Complaints keep the context name without its address, so they compare equal across runs.
        if (Level == "warning" || Level == "error" || Level == "fatal" || Level == "panic")
            C.Complaints.push_back("[" + Context + "] [" + Level + "] " + Text);
        else if (Context == "trace_headers")
            TraceText += Line.substr(0, Line.find("] ") + 2) + Text + "\n"; // without the level
    }
    C.Trace = ParseTrace(TraceText);
    C.Trace.ExitCode = R.Status;
    return C;
}} // namespace

std::string HashText(const std::string &Data)
{
    // Room for 16 hex digits and the terminator.
    char Hash[17];
    // The tool stamp is hashed with the data, so a different ffmpeg or ffprobe gives new keys and
    // earlier cache entries are no longer found.
    std::snprintf(Hash, sizeof Hash, "%016llx", static_cast<unsigned long long>(Fnv1a(Data + ToolStamp())));
    return Hash;
}

std::string Memo(const std::string &Key, const std::function<std::string()> &Make)
{
    const std::string Name = CacheDir() + "/" + Key + ".memo";
    // An existing entry is returned without checking its content; Make runs only when the key has
    // no file yet.
    if (FileExists(Name))
        return ReadAll(Name);
    const std::string Value = Make();
    WriteAtomically(Name, Value);
    return Value;
}

TProcessRun RunCli(const std::vector<std::string> &Args)
{
    std::vector<std::string> Argv{QUODLIFY_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunProcess(Argv);
}

std::string ReadAll(const std::string &File)
{
    // A file that can't be opened reads as an empty string, not as an error.
    std::ifstream In(File, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

void WriteAll(const std::string &File, const std::string &Data)
{
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
    // A failed open also leaves the stream failed, so it throws here as well.
    if (!Out)
        throw std::runtime_error("cannot write " + File);
}

bool FileExists(const std::string &File)
{
    struct stat St;
    return ::stat(File.c_str(), &St) == 0;
}

std::vector<TUnit> SplitUnits(const std::string &Data)
{
    std::vector<TUnit> Units;
    TUnit Lead;
    // The leading unit always comes first: it is empty when the data begins with a prefix, and it
    // holds all the data when there is no prefix.
    size_t At = Data.find(std::string("\0\0\1", 3));
    Lead.Bytes = Data.substr(0, At);
    Units.push_back(Lead);
    while (At != std::string::npos) {
        // Searching from At + 3 skips the prefix just found.
        const size_t Next = Data.find(std::string("\0\0\1", 3), At + 3);
        TUnit U;
        U.Offset = At;
        U.Bytes = Data.substr(At, Next == std::string::npos ? std::string::npos : Next - At);
        // A prefix at the very end, with no value byte after it, keeps Code -1.
        if (U.Bytes.size() > 3)
            U.Code = static_cast<unsigned char>(U.Bytes[3]);
        if (U.Code == 0xB5 && U.Bytes.size() > 4)
            U.ExtId = static_cast<unsigned char>(U.Bytes[4]) >> 4;
        Units.push_back(U);
        At = Next;
    }
    return Units;
}

TProbe ParseProbe(const std::string &Out, const std::string &Err, int ExitCode)
{
    TProbe P;
    P.ExitCode = ExitCode;
    P.Errors = Err;
    std::istringstream In(Out);
    std::string Line, Section;
    while (std::getline(In, Line)) {
        // Only "[STREAM]" and "[FRAME]" open a section; fields under any other bracketed line, or
        // outside a section, are ignored.
        if (!Line.empty() && Line[0] == '[') {
            if (Line == "[STREAM]" || Line == "[FRAME]")
                Section = Line;
            else if (Line == "[/STREAM]" || Line == "[/FRAME]")
                Section.clear();
            continue;
        }
        const size_t Eq = Line.find('=');
        if (Eq == std::string::npos)
            continue;
        const std::string Key = Line.substr(0, Eq), Value = Line.substr(Eq + 1);
        if (Section == "[STREAM]") {
            if (Key == "width")
                P.Width = Value;
            else if (Key == "height")
                P.Height = Value;
            else if (Key == "display_aspect_ratio")
                P.DisplayAspect = Value;
            else if (Key == "r_frame_rate")
                P.FrameRate = Value;
            else if (Key == "field_order")
                P.FieldOrder = Value;
        } else if (Section == "[FRAME]" && Key == "timecode") {
            P.TimeCodes.push_back(Value); // the frame's GOP time code side data
        }
    }
    return P;
}

TProbe Probe(const std::string &File)
{
    const TProcessRun R = RunProcess(ProbeArgv(File));
    return ParseProbe(R.Out, R.Err, R.Status);
}

namespace {

// The file's name in a complaint ("F: corrupt decoded frame") becomes "<file>".
TCheck WithoutName(TCheck C, const std::string &File)
{
    for (auto &Line : C.Complaints)
        for (size_t At; (At = Line.find(File)) != std::string::npos;)
            Line.replace(At, File.size(), "<file>");
    return C;
}

} // namespace

TCheck CheckStream(const std::string &File) { return WithoutName(CheckOf(RunProcess(CheckArgv(File))), File); }

TCheck CachedCheck(const std::string &File)
{
    return WithoutName(CheckOf(CachedRun(File, "check", CheckArgv(File))), File);
}

// A probe as lines "key=value" (ParseProbe's fields only).
std::string ProbeText(const TProbe &P)
{
    // The keys here are the ones ProbeFromText reads; each line of Errors becomes its own "error="
    // line.
    std::string S = "exit=" + std::to_string(P.ExitCode) + "\nwidth=" + P.Width + "\nheight=" + P.Height +
                    "\ndar=" + P.DisplayAspect + "\nrate=" + P.FrameRate + "\norder=" + P.FieldOrder + "\n";
    for (const auto &T : P.TimeCodes)
        S += "timecode=" + T + "\n";
    std::istringstream Errors(P.Errors);
    for (std::string Line; std::getline(Errors, Line);)
        S += "error=" + Line + "\n";
    return S;
}

TProbe ProbeFromText(const std::string &Text)
{
    TProbe P;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) {
        const size_t Eq = Line.find('=');
        const std::string Key = Line.substr(0, Eq), Value = Line.substr(Eq + 1);
        if (Key == "exit")
            P.ExitCode = std::stoi(Value);
        else if (Key == "width")
            P.Width = Value;
        else if (Key == "height")
            P.Height = Value;
        else if (Key == "dar")
            P.DisplayAspect = Value;
        else if (Key == "rate")
            P.FrameRate = Value;
        else if (Key == "order")
            P.FieldOrder = Value;
        else if (Key == "timecode")
            P.TimeCodes.push_back(Value);
        else if (Key == "error")
            P.Errors += Value + "\n";
    }
    return P;
}

TProbe CachedProbe(const std::string &File)
{
    // This key comes from the bytes alone, with no file name in it, so two files with the same
    // bytes share one entry.
    return ProbeFromText(
        Memo("probe-" + HashText(ReadAll(File)), [&File] { return ProbeText(Probe(File)); }));
}
