#include "cli/Commands.h"

#include "dictation/Pipeline.h"
#include "speech/Transcriber.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace talvoren::CLI {

void fileCommand(Run& run, const QString& path) {
    const Pipeline::Settings settings = Pipeline::Settings::from(run.settings);
    const auto start = Clock::now();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("The file \u201c%1\u201d couldn\u2019t be read: %2").arg(path, file.errorString()).toStdString());
    const QByteArray data = file.readAll();
    // The file goes to the provider as it is: no engine choice, no conversion, no size check.
    const QString text = awaitResult<QString>([&] {
        return Transcriber::transcribeFile(data, QFileInfo(path).fileName(), settings.endpoint, settings.dictionary);
    });
    run.print(QStringLiteral("file raw [") + ms(start) + QStringLiteral("]: ") + text);

    const CleanupResult result = awaitResult<CleanupResult>(
        [&] { return Pipeline::polish(text, FocusContext{}, settings, std::nullopt, {}, true); });
    run.print(QStringLiteral("file final [") + result.engine + QStringLiteral("]:\n") + result.text);
}

} // namespace talvoren::CLI
