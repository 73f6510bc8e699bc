#include "cli/Commands.h"

#include "settings/AppSettings.h"
#include "speech/AudioRecorder.h"
#include "speech/LivePreview.h"

#include <stdexcept>

namespace talvoren::CLI {

void previewCommand(Run& run, const QString& path) {
    // The file first: one that cannot be heard is said at once, not after the recogniser's wait.
    const Samples samples =
        awaitResult<Samples>([&] { return AudioRecorder::load(path, AudioRecorder::takeCeiling()); });
    const QString language = run.settings.language();
    LivePreview::prepare(language);
    run.sleep(1.5);
    if (!LivePreview::isReady(language)) throw std::runtime_error("preview: on-device model not ready");

    // Texts arrive on the main thread, which the waits below keep serving.
    int updates = 0;
    LivePreview preview;
    preview.onText = [&](const QString& text) {
        ++updates;
        run.print(QStringLiteral("  live: ") + text);
    };
    preview.start();
    const auto start = Clock::now();
    // Slices of 0.1 s every 0.1 s: the recogniser hears the file as a microphone would give it.
    constexpr size_t slice = 1600;
    for (size_t offset = 0; offset < samples.size(); offset += slice) {
        preview.feed(std::span<const float>(samples).subspan(offset, std::min(slice, samples.size() - offset)));
        run.sleep(0.1);
    }
    run.sleep(0.8);
    const int count = updates;
    const QString elapsed = ms(start);
    const QString text = preview.stop().text();
    preview.onText = nullptr; // late words must not reach this finished command
    run.print(QStringLiteral("preview final [%1 updates, %2]: %3").arg(count).arg(elapsed, text));
}

} // namespace talvoren::CLI
