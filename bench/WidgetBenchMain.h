#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

namespace talvoren {

// A widget benchmark's whole run: on the display when there is one (inside
// scripts/with-services), offscreen otherwise.
inline int runWidgetBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace talvoren
