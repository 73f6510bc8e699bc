#include "cli/Commands.h"

#include "dictation/Pipeline.h"
#include "settings/HistoryStore.h"

#include <QFile>
#include <QStringDecoder>

#include <stdexcept>

namespace talvoren::CLI {

// The whole file as UTF-8 text; throws when it cannot be read or is not UTF-8.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("The file \u201c%1\u201d couldn\u2019t be read: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw std::runtime_error(
            QStringLiteral("The file \u201c%1\u201d isn\u2019t UTF-8 text").arg(path).toStdString());
    return text;
}

void instructionCommand(Run& run, const QString& instruction) {
    const QString selection = run.value(QStringLiteral("--selection")).value_or(QString());
    if (const auto path = run.value(QStringLiteral("--conversation"))) run.focus.conversation = readText(*path);
    // Here the model is told the whole value, as given, as the app the text goes into.
    if (const auto app = run.value(QStringLiteral("--app"))) run.focus.appName = *app;
    const Pipeline::Settings settings = Pipeline::Settings::from(run.settings, run.focus, &HistoryStore::shared());
    const FocusContext context = run.focus;

    const auto start = Clock::now();
    const QString text = awaitResult<QString>(
        [&] { return Pipeline::command(instruction, selection, context, settings); });
    run.print(QStringLiteral("command [") + ms(start) + QStringLiteral("]: ") + text);
}

} // namespace talvoren::CLI
