// The source analysis on arbitrary bytes.
#include "FuzzSupport.h"
#include "engine/Quodlify.h"
#include "support/OpenFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Src = WriteScratch("analysis.m2v", Data, Size);
    TSilentHost Host;
    // Small blocks, so that headers straddle block boundaries.
    TQuodlify Engine(4096, 4096, Host);
    const int FilesBefore = OpenFileCount();
    const TError E = Engine.AnalyseSource(Src);
    if (E.Code != 0 && E.Code != -12 && E.Code != -13 && E.Code != -122)
        __builtin_trap();
    if (OpenFileCount() != FilesBefore)
        __builtin_trap(); // the source is closed after every analysis
    if (Host.Boxes != 0)
        __builtin_trap(); // the engine shows nothing: its error is returned
    return 0;
}
