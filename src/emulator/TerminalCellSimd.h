#pragma once

// Which vector loops the cell code takes: SSE2 is there on every x86-64 processor, AVX2 on most
// (it is chosen when the program runs, so one build serves both).

#include <cstdlib>

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define VELMORA_CELLS_AVX2 1
#endif

#ifdef VELMORA_CELLS_AVX2
// VELMORA_NO_AVX2 keeps to the SSE2 loops, so their tests run on any machine.
inline bool terminalCellsUseAvx2()
{
    static const bool use = [] {
        __builtin_cpu_init(); // a screen may be made before the constructors that do it have run
        return __builtin_cpu_supports("avx2") && !std::getenv("VELMORA_NO_AVX2");
    }();
    return use;
}
#endif
