/*
 * Sends a prompt to the cloud model or the on-device one, as a Choice read from the settings just
 * before each request decides. Long text is cut at line ends, each piece is turned into notes, and
 * the joined notes become the prompt of a last request. A Chooser may be called from a worker, but
 * the settings are then read on the application's thread.
 */
#include "cleanup/Assistant.h"

#include "cleanup/AppleModel.h"
#include "cleanup/Chat.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTextBoundaryFinder>
#include <QThread>

namespace talvoren::Assistant {

namespace {

// Both limits are in user-perceived characters, as characters() counts them.
constexpr qsizetype cloudLimit = 100000;
constexpr qsizetype onDeviceLimit = 6000;

qsizetype characters(const QString& text) {
    // User-perceived characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

// The cloud wins whenever it may be used, and its errors do not fall back to the on-device model.
// The temperature reaches only the cloud.
QString ask(const QString& instructions, const QString& prompt, double temperature, const Choice& choice,
            const CancellationToken& cancel, OnDeviceLanguageModel& onDevice) {
    if (choice.canUseCloud) return Cleanup::chat(instructions, prompt, choice.endpoint.smart(), temperature, cancel);
    if (AppleModel::isAvailable(onDevice)) return AppleModel::respond(instructions, prompt, cancel, onDevice);
    throw CommandError::noModel();
}

} // namespace

Choice Choice::from(const AppSettings& settings) { return Choice{settings.canUseCloud(), settings.endpoint()}; }

namespace {

// Settings live on the main thread: a worker asks it to read them.
Chooser onMainThread(std::function<const AppSettings&()> settings) {
    return [settings = std::move(settings)] {
        Choice choice;
        auto read = [&] { choice = Choice::from(settings()); };
        // A blocking call queued to its own thread would deadlock, so that thread reads directly.
        // For the same reason it must not be waiting for the worker that calls this.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            read();
        else
            QMetaObject::invokeMethod(app, read, Qt::BlockingQueuedConnection);
        return choice;
    };
}

} // namespace

Chooser sharedSettings() {
    return onMainThread([]() -> const AppSettings& { return AppSettings::shared(); });
}

// Holds a reference, so the settings must outlive the returned Chooser.
Chooser reading(const AppSettings& settings) {
    return onMainThread([&settings]() -> const AppSettings& { return settings; });
}

QString complete(const QString& instructions, const QString& prompt, double temperature, const Chooser& choose,
                 const CancellationToken& cancel, OnDeviceLanguageModel& onDevice) {
    return ask(instructions, prompt, temperature, choose(), cancel, onDevice);
}

QString completeLong(const QString& instructions, const QString& text, const QString& chunkInstructions,
                     const Chooser& choose, const CancellationToken& cancel, OnDeviceLanguageModel& onDevice) {
    // Fixed for the whole run, even if a later choice for a piece goes to the other model.
    const qsizetype limit = choose().canUseCloud ? cloudLimit : onDeviceLimit;
    if (characters(text) <= limit) return complete(instructions, text, 0.3, choose, cancel, onDevice);

    QStringList notes;
    for (const QString& piece : chunks(text, limit)) {
        // The choice is made again for every piece.
        notes << ask(chunkInstructions, piece, 0.2, choose(), cancel, onDevice);
    }
    const QString prompt = QStringLiteral("Notes from consecutive parts of one transcript:\n\n") +
                           notes.join(QStringLiteral("\n\n---\n\n"));
    // The joined notes go out in one request, however long they are.
    return complete(instructions, prompt, 0.3, choose, cancel, onDevice);
}

// Lines are never split, so one longer than the size becomes an oversized piece. With size 10,
// lines of 6, 3 and 4 characters give two pieces: 7 + 3 still fits, 11 + 4 does not.
QStringList chunks(const QString& text, qsizetype size) {
    QStringList out;
    QString current;
    qsizetype currentCount = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype lineCount = characters(line);
        // The test for an empty piece keeps an overlong first line from putting an empty one
        // before it.
        if (!current.isEmpty() && currentCount + lineCount > size) {
            out << current;
            current.clear();
            currentCount = 0;
        }
        current += line + QLatin1Char('\n');
        currentCount += lineCount + 1;
    }
    if (!current.isEmpty()) out << current;
    return out;
}

// Takes everything from the first opening brace to the last closing one, which drops prose or a
// code fence around the object. A stray brace in that prose makes the parse fail, and the result
// is none.
std::optional<QJsonObject> jsonObject(const QString& reply) {
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close <= open) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8());
    // Covers failed parsing too, which leaves a null document.
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

} // namespace talvoren::Assistant
