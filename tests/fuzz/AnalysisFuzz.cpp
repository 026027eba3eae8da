// The source analysis on arbitrary bytes.
#include "FuzzSupport.h"
#include "engine/Quodlify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Src = WriteScratch("analysis.m2v", Data, Size);
    TSilentHost Host;
    // Small blocks, so that headers straddle block boundaries.
    TQuodlify Engine(4096, 4096, Host);
    const int32_t R = Engine.AnalyseSource(Src);
    if (R != 0 && R != -12 && R != -13 && R != -122)
        __builtin_trap();
    if (Engine.FReader)
        __builtin_trap(); // the reader is released after every analysis
    return 0;
}
