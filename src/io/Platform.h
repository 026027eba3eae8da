// The program's seam to the operating system: what it asks of the system
// and the processor, in one place. Only this unit calls the system
// directly; the rest of the program names what it needs here.
#pragma once

#include <cstddef>

// --- The processor
enum class TProcessorFeature { Avx2, Avx512Bw };
bool ProcessorHas(TProcessorFeature Feature);

// --- Memory
// Asks the system to back Size bytes at P (aligned to LargePageSize) with
// large pages where it can; nothing happens where it can't.
constexpr size_t LargePageSize = size_t{2} << 20;
void AdviseLargePages(void *P, size_t Size);
