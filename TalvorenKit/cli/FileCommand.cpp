#include "cli/Commands.h"

#include "dictation/Pipeline.h"
#include "speech/Transcriber.h"

#include <QFileInfo>

namespace talvoren::CLI {

void fileCommand(Run& run, const QString& path) {
    const Pipeline::Settings settings = Pipeline::Settings::from(run.settings);
    const auto start = Clock::now();
    // The file goes to the provider as it is: no engine choice, no conversion. It is read from disk
    // as the upload goes, and one larger than a provider takes is refused before any of it is sent.
    const QString text = awaitResult<QString>([&] {
        return Transcriber::transcribeFileAt(path, QFileInfo(path).fileName(), settings.endpoint,
                                             settings.dictionary);
    });
    run.print(QStringLiteral("file raw [") + ms(start) + QStringLiteral("]: ") + text);

    const CleanupResult result = awaitResult<CleanupResult>(
        [&] { return Pipeline::polish(text, FocusContext{}, settings, std::nullopt, {}, true); });
    run.print(QStringLiteral("file final [") + result.engine + QStringLiteral("]:\n") + result.text);
}

} // namespace talvoren::CLI
