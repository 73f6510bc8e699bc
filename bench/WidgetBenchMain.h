#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace talvoren {

// A widget benchmark's whole run: on the display when there is one (inside
// scripts/with-services), offscreen otherwise. `prepare` does what the app does once its application
// object is made.
inline int runWidgetBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {}) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (prepare) prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace talvoren
