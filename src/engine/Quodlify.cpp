/*
 * Forwards each call of TQuodlify to the TEngine it owns, which the constructor builds with the
 * given buffer sizes and host. The calls that read a source first point the engine at the optional
 * byte source through a TBytesFor guard, which clears it again when the call returns, even by
 * exception; the pause, stop and progress calls read or set the engine's state directly.
 */
#include "engine/Quodlify.h"

#include "engine/Engine.h"

TQuodlify::TQuodlify(int32_t ReadBufSize, int32_t WriteBufSize, IHost &Host)
    : FEngine(std::make_unique<TEngine>(ReadBufSize, WriteBufSize, Host))
{
}

// Defined here, where TEngine is complete, because the unique_ptr's deleter needs the full type.
TQuodlify::~TQuodlify() = default;

namespace {

// The engine reads Bytes for one operation.
struct TBytesFor {
    TEngine &E;
    TBytesFor(TEngine &Engine, TByteSource *Bytes) : E(Engine) { E.FSourceBytes = Bytes; }
    ~TBytesFor() { E.FSourceBytes = nullptr; }
    TBytesFor(const TBytesFor &) = delete;
    TBytesFor &operator=(const TBytesFor &) = delete;
};

} // namespace

TError TQuodlify::AnalyseSource(const std::string &FileName, TByteSource *Bytes)
{
    TBytesFor For(*FEngine, Bytes);
    return FEngine->AnalyseSource(FileName);
}

const TFilm &TQuodlify::Source() const { return FEngine->FSrcFilm; }

int64_t TQuodlify::PackStartAt() const { return FEngine->FPackStartAt; }

TReadProblem TQuodlify::ReadProblem() const { return FEngine->FReadProblem; }

TPassResult TQuodlify::RewriteStream(const std::string &FileName, const std::string &Destination,
                                     const TPassSettings &Settings, TByteSource *Bytes)
{
    TBytesFor For(*FEngine, Bytes);
    return FEngine->RewriteStream(FileName, Destination, Settings);
}

TPassResult TQuodlify::ScanStream(const std::string &FileName, const TPassSettings &Settings, bool Strict,
                                  TByteSource *Bytes)
{
    TBytesFor For(*FEngine, Bytes);
    return FEngine->ScanStream(FileName, Settings, Strict);
}

std::string TQuodlify::CheckPulldownSource(const std::string &FileName, TPassSettings &Settings, TByteSource *Bytes)
{
    TBytesFor For(*FEngine, Bytes);
    return FEngine->CheckPulldownSource(FileName, Settings);
}

int32_t TQuodlify::Progress() const { return FEngine->Progress(); }

void TQuodlify::Pause() { FEngine->Pause(); }

void TQuodlify::Resume() { FEngine->Resume(); }

void TQuodlify::Stop() { FEngine->Stop(); }

// These report requests, not running states: a bit stays set until RunPass clears both at the
// start of the next pass.
bool TQuodlify::PauseRequested() const { return (FEngine->FState & TEngine::StatePause) != 0; }

bool TQuodlify::StopRequested() const { return (FEngine->FState & TEngine::StateStop) != 0; }
