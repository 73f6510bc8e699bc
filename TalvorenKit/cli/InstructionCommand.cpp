/*
 * Sends one instruction, with an optional selection, conversation file and app name, through the
 * pipeline and prints the reply with its timing. The file helpers here build on each other:
 * readText decodes what readFile returns. They and checkOutput report trouble by throwing an error
 * whose message can be shown as it is.
 */
#include "cli/Commands.h"

#include "dictation/Pipeline.h"
#include "platform/Folders.h"
#include "settings/HistoryStore.h"

#include <QStringDecoder>

#include <stdexcept>

namespace talvoren::CLI {

QByteArray readFile(const QString& path) {
    const Folders::SmallFile file = Folders::readSmallFile(path, maxInputFileBytes);
    if (file.status == Folders::SmallFile::Status::ok) return file.data;
    // The reason only: the sentence names the file already.
    QString why = file.message;
    switch (file.status) {
    case Folders::SmallFile::Status::missing:
        why = QStringLiteral("No such file or directory");
        break;
    case Folders::SmallFile::Status::notRegular:
        why = Folders::notRegular();
        break;
    case Folders::SmallFile::Status::tooLarge:
        why = QStringLiteral("it\u2019s larger than %1 MB").arg(maxInputFileBytes / (1024 * 1024));
        break;
    // Other failures keep the message the read came back with.
    default:
        break;
    }
    throw std::runtime_error(Folders::unreadable(path, why).toStdString());
}

void checkOutput(const QString& path) {
    if (QString why; !Folders::canWriteNamedFile(path, &why)) throw std::runtime_error(why.toStdString());
}

QString readText(const QString& path) {
    const QByteArray bytes = readFile(path);
    // Stateless makes a character cut off at the end of the file an error, instead of being held
    // back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError means something only after it.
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
    // Built after the conversation and app name are in run.focus, because the settings are made
    // from it too.
    const Pipeline::Settings settings = Pipeline::Settings::from(run.settings, run.focus, &HistoryStore::shared());
    const FocusContext context = run.focus;

    const auto start = Clock::now();
    const QString text = awaitResult<QString>(
        [&] { return Pipeline::command(instruction, selection, context, settings); });
    run.print(QStringLiteral("command [") + ms(start) + QStringLiteral("]: ") + text);
}

} // namespace talvoren::CLI
