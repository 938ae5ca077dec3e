#pragma once

#include <QByteArray>
#include <QtGlobal>

// Benchmarks draw terminal text in one named font (VELMORA_BENCH_FONT, set by the build), so
// figures compare across machines whatever other fonts they have. Call before the first view.
inline void useBenchmarkFont()
{
    if (qEnvironmentVariableIsEmpty("VELMORA_TERMINAL_FONT"))
        qputenv("VELMORA_TERMINAL_FONT", QByteArray(VELMORA_BENCH_FONT));
}
