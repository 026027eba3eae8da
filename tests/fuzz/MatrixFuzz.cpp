// The matrix text file reader on arbitrary text.
#include "FuzzSupport.h"
#include "matrix/ExtraJobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Path = WriteScratch("matrix.mat", Data, Size);
    TQuantMatrix M;
    M.fill(7);
    const bool Ok = LoadMatrixFile(Path, M);
    if (!Ok) {
        for (uint8_t V : M)
            if (V != 7)
                __builtin_trap(); // a failed load leaves the matrix alone
        return 0;
    }
    // What is saved loads back the same.
    const std::string Out = ScratchDir() + "/matrix-out.mat";
    if (SaveMatrixFile(Out, M) != 0)
        __builtin_trap();
    TQuantMatrix Back{};
    if (!LoadMatrixFile(Out, Back) || Back != M)
        __builtin_trap();
    (void)MatrixToText(M);
    return 0;
}
