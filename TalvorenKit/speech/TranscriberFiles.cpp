/*
 * Sends whole encoded audio files to the transcription endpoint and turns the replies into timed
 * pieces or plain text. The timed path uploads through uploadJSON() and hands the reply to
 * readTimed(), which drops unusable entries. The two plain-text entry points differ in where the
 * bytes come from and meet in sendFile(), which settles the name and type and calls upload(). Both
 * paths derive the type from the extension and upload inside retryOnNetwork().
 */
#include "speech/Transcriber.h"

#include "settings/TextBlanks.h"
#include "speech/OpenAICompatible.h"
#include "speech/TranscriberUpload.h"

#include <QJsonArray>

#include <algorithm>

namespace talvoren::Transcriber {

namespace {

using std::chrono::milliseconds;

// Text after the last dot of the last path component, lower-cased; empty when there is none.
QString extensionOf(const QString& filename) {
    // Folders are cut off first, so that a dot in one of them is not taken for the extension's:
    // "v1.2/clip" gives an empty string, "v1.2/Talk.MP3" gives "mp3".
    const QString name = filename.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Expects a lower-case extension without its dot, as extensionOf() returns it. The keys match
// directUploadExtensions(): an extension added only there would go up as application/octet-stream.
QByteArray mime(const QString& extension) {
    static const QHash<QString, QByteArray> types{
        {"mp3", "audio/mpeg"},  {"mpga", "audio/mpeg"}, {"mpeg", "audio/mpeg"}, {"m4a", "audio/mp4"},
        {"mp4", "audio/mp4"},   {"wav", "audio/wav"},   {"ogg", "audio/ogg"},   {"opus", "audio/ogg"},
        {"webm", "audio/webm"}, {"flac", "audio/flac"},
    };
    return types.value(extension, "application/octet-stream");
}

// The elements of `value` when it is a list of objects only; none otherwise.
QList<QJsonObject> objects(const QJsonValue& value) {
    QList<QJsonObject> out;
    // toArray() gives an empty array for a missing key or another type, so the result is then
    // empty too.
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isObject()) return {};
        out << entry.toObject();
    }
    return out;
}

// Times the server gives are kept within the clip that went up: nothing was said outside it.
Timed readTimed(const QJsonObject& reply, double clipSeconds) {
    // The upper bound is raised to at least 0 because std::clamp needs ordered bounds. In a 30 s
    // clip, 31.2 becomes 30 and -0.1 becomes 0.
    const auto within = [end = std::max(0.0, clipSeconds)](double t) { return std::clamp(t, 0.0, end); };
    Timed timed;
    for (const QJsonObject& segment : objects(reply.value(QLatin1String("segments")))) {
        const QJsonValue text = segment.value(QLatin1String("text"));
        if (!text.isString()) continue;
        const QString trimmed = TextBlanks::trimmed(text.toString());
        if (trimmed.isEmpty()) continue;
        const QJsonValue start = segment.value(QLatin1String("start"));
        const QJsonValue end = segment.value(QLatin1String("end"));
        const double from = within(start.isDouble() ? start.toDouble() : 0);
        // The end is kept from falling before the start: 12 to 11.5 becomes 12 to 12, and a
        // missing end gives a segment of no length.
        timed.segments << TimedSegment{from, end.isDouble() ? std::max(from, within(end.toDouble())) : from,
                                       trimmed};
    }
    for (const QJsonObject& word : objects(reply.value(QLatin1String("words")))) {
        const QJsonValue text = word.value(QLatin1String("word"));
        const QJsonValue start = word.value(QLatin1String("start"));
        // A word without a start is dropped, whereas a segment without one begins at 0.
        if (!text.isString() || !start.isDouble()) continue;
        timed.words << Word{within(start.toDouble()), text.toString()};
    }
    // When no segment was usable, the reply's whole text still comes back, as one segment with
    // both times 0.
    const QJsonValue text = reply.value(QLatin1String("text"));
    if (timed.segments.isEmpty() && text.isString() && !text.toString().isEmpty())
        timed.segments << TimedSegment{0, 0, text.toString()};
    return timed;
}

} // namespace

const QSet<QString>& directUploadExtensions() {
    static const QSet<QString> extensions{"mp3", "mpga", "mpeg", "m4a",  "mp4",
                                          "wav", "ogg",  "opus", "webm", "flac"};
    return extensions;
}

Timed transcribeTimed(const QByteArray& data, const QString& filename, double clipSeconds,
                      const ProviderEndpoint& endpoint, const QStringList& vocabulary,
                      const CancellationToken& cancel) {
    const QByteArray type = mime(extensionOf(filename));
    const std::optional<QString> prompt = vocabularyPrompt(vocabulary);
    const QJsonObject reply = retryOnNetwork(
        [&] {
            return uploadJSON(data, filename, type, endpoint, prompt, QStringLiteral("verbose_json"),
                              {QStringLiteral("segment"), QStringLiteral("word")}, cancel);
        },
        {milliseconds(800)}, cancel);
    return readTimed(reply, clipSeconds);
}

namespace {

QString sendFile(const UploadAudio& audio, const QString& filename, const ProviderEndpoint& endpoint,
                 const QStringList& vocabulary, const CancellationToken& cancel) {
    // The type below is looked up by this original extension, while the name may change:
    // "talk.opus" goes as "talk.ogg", and both extensions map to audio/ogg.
    const QString extension = extensionOf(filename);
    // Providers that take Ogg refuse the .opus name for the same bytes.
    const QString sentName = extension == QLatin1String("opus")
                                 ? filename.chopped(extension.size()) + QStringLiteral("ogg")
                                 : filename;
    // Two waits allow up to three uploads; a failure that is not a network error ends the loop at
    // once.
    return retryOnNetwork(
        [&] {
            return upload(audio, sentName, mime(extension), endpoint, vocabularyPrompt(vocabulary), cancel);
        },
        {milliseconds(400), milliseconds(1200)}, cancel);
}

} // namespace

QString transcribeFile(const QByteArray& data, const QString& filename, const ProviderEndpoint& endpoint,
                       const QStringList& vocabulary, const CancellationToken& cancel) {
    return sendFile(data, filename, endpoint, vocabulary, cancel);
}

QString transcribeFileAt(const QString& path, const QString& filename, const ProviderEndpoint& endpoint,
                         const QStringList& vocabulary, const CancellationToken& cancel) {
    // file() just records the path and the limit; the bytes are read during the upload.
    return sendFile(UploadAudio::file(path, uploadLimit), filename, endpoint, vocabulary, cancel);
}

} // namespace talvoren::Transcriber
