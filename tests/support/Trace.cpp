/*
 * Runs ffmpeg's trace_headers filter through a shell pipe and turns the tagged output lines into
 * records, each numbered with its header. ParseTrace assigns a header number when it sees a header
 * name, and every field line after that gets the same number. So each header's records sit next to
 * each other with one shared number, and the queries, HeaderNames, AllUserData, SequenceMatrix and
 * the span grouping behind DiffTraces all depend on that. DiffTraces lines up the two header lists
 * by name and compares matched headers field by field in order.
 */
#include "support/Trace.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace {

// Wraps S in single quotes and turns each embedded quote into '\'' (close, escaped quote, reopen),
// so a'b becomes 'a'\''b'.
std::string ShellQuote(const std::string &S)
{
    std::string Q = "'";
    for (char C : S) {
        if (C == '\'')
            Q += "'\\''";
        else
            Q += C;
    }
    return Q + "'";
}

// Runs a shell command and returns what it wrote to standard output.
std::string RunCommand(const std::string &Command, int &ExitCode)
{
    std::string Output;
    // Stays -1 when popen fails or the child does not exit normally, for example when a signal
    // ends it.
    ExitCode = -1;
    FILE *Pipe = popen(Command.c_str(), "r");
    if (!Pipe)
        return Output;
    char Buf[65536];
    size_t N;
    // The whole output is read to EOF before pclose, which waits for the child.
    while ((N = fread(Buf, 1, sizeof Buf, Pipe)) > 0)
        Output.append(Buf, N);
    int Status = pclose(Pipe);
    if (Status != -1 && WIFEXITED(Status))
        ExitCode = WEXITSTATUS(Status);
    return Output;
}

bool StartsWith(const std::string &S, const char *P)
{
    // rfind starting at position 0 can only match at 0, so this is a prefix test.
    return S.rfind(P, 0) == 0;
}

bool LooksLikeError(const std::string &Line)
{
    // Leaving out the first letter matches both "Error"/"error" and "Invalid"/"invalid", along
    // with any longer word that contains them.
    return Line.find("rror") != std::string::npos || Line.find("nvalid") != std::string::npos;
}

// Splits the 25-bit time_code into its parts. Bit 24 is the drop flag, bits 19 to 23 the hours, 13
// to 18 the minutes, 6 to 11 the seconds and 0 to 5 the pictures; bit 12 is not read. For example,
// a value of 10 << 19 = 5242880 gives hours 10 and zero for all other parts.
void AddDerivedTimeCode(TTrace &T, const TTraceRecord &R)
{
    static const struct {
        const char *Name;
        int Shift, Mask;
    } Parts[] = {{"drop_frame_flag", 24, 1},
                 {"time_code_hours", 19, 31},
                 {"time_code_minutes", 13, 63},
                 {"time_code_seconds", 6, 63},
                 {"time_code_pictures", 0, 63}};
    for (const auto &P : Parts) {
        // Each copy keeps the Header and HeaderName of the time_code record and is appended right
        // after it, so it falls inside the same header span.
        TTraceRecord D = R;
        D.Field = P.Name;
        D.Value = (R.Value >> P.Shift) & P.Mask;
        D.Bit = -1;
        D.Derived = true;
        T.Records.push_back(D);
    }
}

} // namespace

TTrace ParseTrace(const std::string &Output, bool Slices)
{
    static const std::string Tag = "[trace_headers @ ";
    TTrace T;
    std::istringstream In(Output);
    std::string Line;
    // InExtradata runs from an "Extradata" line to the next "Packet: " line. Skipping stays true
    // from a left-out Slice Header until the next header name. HeaderFirstRecord is the index of
    // the current header's first record and is used when a header is renamed.
    bool InExtradata = false, Skipping = false;
    std::string HeaderName;
    size_t HeaderFirstRecord = 0;
    while (std::getline(In, Line)) {
        // Removes a trailing carriage return from CRLF output before matching.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        size_t At = Line.find(Tag);
        // Lines without the tag come from other parts of ffmpeg; only the ones that look like
        // errors are kept.
        if (At == std::string::npos) {
            if (LooksLikeError(Line))
                T.Errors += Line + "\n";
            continue;
        }
        size_t Close = Line.find("] ", At);
        if (Close == std::string::npos)
            continue;
        // The text after "] ", found from the tag onward so an earlier "] " on the line is
        // ignored.
        std::string Text = Line.substr(Close + 2);
        if (Text == "Extradata") {
            InExtradata = true;
            continue;
        }
        if (StartsWith(Text, "Packet: ")) {
            InExtradata = false;
            continue;
        }
        if (InExtradata)
            continue;
        if (Text.empty())
            continue;
        // Field lines start with their bit position, which is a digit; header names do not.
        if (Text[0] >= '0' && Text[0] <= '9') {
            // "<bit>  <name>  <bits> = <value>"
            if (Skipping || HeaderName.empty())
                continue;
            std::istringstream F(Text);
            TTraceRecord R;
            std::string Bits, Eq;
            // Reads "8   horizontal_size_value   000101100000 = 999" as Bit 8, that field name and
            // Value 999, and throws away the bit string. Lines whose fourth token is not "=" are
            // dropped.
            if (!(F >> R.Bit >> R.Field >> Bits >> Eq >> R.Value) || Eq != "=")
                continue;
            // Headers was already incremented for the current name, so this header's 0-based
            // number is Headers - 1.
            R.Header = T.Headers - 1;
            R.HeaderName = HeaderName;
            T.Records.push_back(R);
            if (R.Field == "time_code")
                AddDerivedTimeCode(T, R);
            continue;
        }
        // A non-field line that speaks of errors is not taken as a header name.
        if (LooksLikeError(Text)) {
            T.Errors += Text + "\n";
            continue;
        }
        // A header name. After "Extension Data" ffmpeg names the kind of
        // extension once its identifier is read: that names the same header.
        if (!Skipping && HeaderName == "Extension Data" && Text.find("Extension") != std::string::npos) {
            HeaderName = Text;
            for (size_t K = HeaderFirstRecord; K < T.Records.size(); ++K)
                T.Records[K].HeaderName = Text;
            continue;
        }
        // Set again at every header name, so the first header after a skipped slice header ends
        // the skipping.
        Skipping = !Slices && Text == "Slice Header";
        if (Skipping)
            continue;
        HeaderName = Text;
        HeaderFirstRecord = T.Records.size();
        ++T.Headers;
    }
    return T;
}

TTrace TraceHeaders(const std::string &File, bool Slices)
{
    int Exit;
    // trace_headers logs to standard error, hence 2>&1. -c copy passes packets through without
    // decoding, and -f null discards the output.
    std::string Out = RunCommand("ffmpeg -nostdin -hide_banner -nostats -i " + ShellQuote(File) +
                                     " -c copy -bsf:v trace_headers -f null - 2>&1",
                                 Exit);
    TTrace T = ParseTrace(Out, Slices);
    T.ExitCode = Exit;
    return T;
}

int64_t First(const TTrace &Trace, const std::string &Field)
{
    // Linear scan in stream order; derived records match too, under their own names.
    for (const auto &R : Trace.Records)
        if (R.Field == Field)
            return R.Value;
    return -1;
}

int64_t First(const TTrace &Trace, const std::string &HeaderName, const std::string &Field)
{
    for (const auto &R : Trace.Records)
        if (R.Field == Field && R.HeaderName == HeaderName)
            return R.Value;
    return -1;
}

std::vector<int64_t> AllValues(const TTrace &Trace, const std::string &Field)
{
    std::vector<int64_t> V;
    for (const auto &R : Trace.Records)
        if (R.Field == Field)
            V.push_back(R.Value);
    return V;
}

std::vector<int64_t> AllValues(const TTrace &Trace, const std::string &HeaderName, const std::string &Field)
{
    std::vector<int64_t> V;
    for (const auto &R : Trace.Records)
        if (R.Field == Field && R.HeaderName == HeaderName)
            V.push_back(R.Value);
    return V;
}

std::vector<std::string> HeaderNames(const TTrace &Trace)
{
    std::vector<std::string> Names;
    // A header's name is set at its first record, because the vector only grows when a higher
    // header number shows up. A header with no records leaves an empty name if a later header has
    // records, and is not listed if it is the last one.
    for (const auto &R : Trace.Records)
        if (Names.size() <= static_cast<size_t>(R.Header))
            Names.resize(R.Header + 1), Names[R.Header] = R.HeaderName;
    return Names;
}

int CountHeaders(const TTrace &Trace, const std::string &HeaderName)
{
    int N = 0;
    for (const auto &Name : HeaderNames(Trace))
        N += Name == HeaderName;
    return N;
}

std::vector<std::vector<uint8_t>> AllUserData(const TTrace &Trace)
{
    std::vector<std::vector<uint8_t>> All;
    int Current = -1;
    for (const auto &R : Trace.Records) {
        if (R.HeaderName != "User Data")
            continue;
        // A new payload starts each time the header number changes. A User Data header with no
        // user_data[...] records still gets an empty entry.
        if (R.Header != Current) {
            All.emplace_back();
            Current = R.Header;
        }
        if (StartsWith(R.Field, "user_data["))
            All.back().push_back(static_cast<uint8_t>(R.Value));
    }
    return All;
}

std::vector<int> SequenceMatrix(const TTrace &Trace, const std::string &Matrix, int Nth)
{
    std::vector<int> M;
    int Seq = -1, Current = -1;
    const std::string Prefix = Matrix + "[";
    for (const auto &R : Trace.Records) {
        if (R.HeaderName != "Sequence Header")
            continue;
        // Seq counts distinct Sequence Header numbers in order. When Nth is beyond the last one,
        // nothing matches and the result is empty.
        if (R.Header != Current) {
            Current = R.Header;
            ++Seq;
        }
        if (Seq == Nth && StartsWith(R.Field, Prefix.c_str()))
            M.push_back(static_cast<int>(R.Value));
    }
    return M;
}

std::string TTraceDiff::Describe() const
{
    std::ostringstream S;
    // A one-sided entry shows the number from the side it is in, plus its field and value when
    // Field is set (a field present in one header only).
    if (!InA || !InB) {
        S << (InA ? "only in A: " : "only in B: ") << HeaderName << " #" << (InA ? HeaderA : HeaderB);
        if (!Field.empty())
            S << " " << Field << " = " << (InA ? ValueA : ValueB);
        return S.str();
    }
    S << HeaderName << " #" << HeaderA << "/#" << HeaderB << " " << Field << ": " << ValueA << " -> " << ValueB;
    return S.str();
}

namespace {

struct THeaderSpan {
    std::string Name;
    size_t Begin, End; // records [Begin, End), derived ones excluded later
};

std::vector<THeaderSpan> Spans(const TTrace &T)
{
    std::vector<THeaderSpan> S;
    for (size_t K = 0; K < T.Records.size(); ++K) {
        const auto &R = T.Records[K];
        // Starts a new span when the header number changes; this holds only because ParseTrace
        // keeps each header's records together.
        if (S.empty() || T.Records[S.back().Begin].Header != R.Header)
            S.push_back({R.HeaderName, K, K});
        S.back().End = K + 1;
    }
    return S;
}

std::vector<const TTraceRecord *> Fields(const TTrace &T, const THeaderSpan &H)
{
    std::vector<const TTraceRecord *> F;
    // The pointers point into T.Records and stay valid only while T is not modified.
    for (size_t K = H.Begin; K < H.End; ++K)
        if (!T.Records[K].Derived)
            F.push_back(&T.Records[K]);
    return F;
}

} // namespace

std::vector<TTraceDiff> DiffTraces(const TTrace &A, const TTrace &B)
{
    const size_t Window = 64;
    std::vector<TTraceDiff> Diffs;
    auto SA = Spans(A), SB = Spans(B);
    auto OnlyIn = [&](bool InA, const TTrace &T, const THeaderSpan &H) {
        TTraceDiff D;
        D.HeaderName = H.Name;
        D.InA = InA;
        D.InB = !InA;
        (InA ? D.HeaderA : D.HeaderB) = T.Records[H.Begin].Header;
        Diffs.push_back(D);
    };
    size_t I = 0, J = 0;
    while (I < SA.size() || J < SB.size()) {
        if (I < SA.size() && J < SB.size() && SA[I].Name == SB[J].Name) {
            auto FA = Fields(A, SA[I]), FB = Fields(B, SB[J]);
            // Fields are paired by position, not by name. Once one side has an extra field, each
            // later position whose names differ gives two one-sided entries, each with Field set.
            for (size_t K = 0; K < FA.size() || K < FB.size(); ++K) {
                TTraceDiff D;
                D.HeaderName = SA[I].Name;
                D.HeaderA = A.Records[SA[I].Begin].Header;
                D.HeaderB = B.Records[SB[J].Begin].Header;
                if (K < FA.size() && K < FB.size() && FA[K]->Field == FB[K]->Field) {
                    if (FA[K]->Value == FB[K]->Value)
                        continue;
                    D.Field = FA[K]->Field;
                    D.InA = D.InB = true;
                    D.ValueA = FA[K]->Value;
                    D.ValueB = FB[K]->Value;
                    Diffs.push_back(D);
                    continue;
                }
                if (K < FA.size()) {
                    TTraceDiff E = D;
                    E.Field = FA[K]->Field;
                    E.InA = true;
                    E.ValueA = FA[K]->Value;
                    Diffs.push_back(E);
                }
                if (K < FB.size()) {
                    TTraceDiff E = D;
                    E.Field = FB[K]->Field;
                    E.InB = true;
                    E.ValueB = FB[K]->Value;
                    Diffs.push_back(E);
                }
            }
            ++I, ++J;
            continue;
        }
        // Resynchronise: the smallest total skip that makes the names meet.
        // Without a meeting point one header of each side is reported.
        size_t BestA = I < SA.size() ? 1 : 0, BestB = J < SB.size() ? 1 : 0;
        bool Found = false;
        // Tries total skips in increasing order, and for the same total, fewer skips in A first.
        // For A = [Seq, GOP, Pic] and B = [Seq, User, GOP, Pic] at I = J = 1, Sum 1 with DA 0 and
        // DB 1 meets at GOP, so only B's User Data is reported.
        for (size_t Sum = 1; Sum <= 2 * Window && !Found; ++Sum) {
            for (size_t DA = 0; DA <= Sum && !Found; ++DA) {
                size_t DB = Sum - DA;
                // A meeting point needs a header left on both sides, each within Window of where
                // it starts.
                if (DA > Window || DB > Window || I + DA >= SA.size() || J + DB >= SB.size())
                    continue;
                if (SA[I + DA].Name == SB[J + DB].Name) {
                    BestA = DA, BestB = DB;
                    Found = true;
                }
            }
        }
        for (size_t K = 0; K < BestA; ++K)
            OnlyIn(true, A, SA[I + K]);
        for (size_t K = 0; K < BestB; ++K)
            OnlyIn(false, B, SB[J + K]);
        I += BestA;
        J += BestB;
    }
    return Diffs;
}

std::string DescribeDiffs(const std::vector<TTraceDiff> &Diffs, size_t Max)
{
    std::string S;
    for (size_t K = 0; K < Diffs.size() && K < Max; ++K)
        S += Diffs[K].Describe() + "\n";
    // With 45 differences and Max 40, this prints 40 lines and then "... 5 more".
    if (Diffs.size() > Max)
        S += "... " + std::to_string(Diffs.size() - Max) + " more\n";
    return S;
}

std::string DecodeErrors(const std::string &File)
{
    int Exit;
    std::string Out =
        RunCommand("ffmpeg -nostdin -hide_banner -nostats -v error -i " + ShellQuote(File) + " -f null - 2>&1", Exit);
    if (Out.empty() && Exit != 0)
        Out = "ffmpeg exit status " + std::to_string(Exit);
    return Out;
}
