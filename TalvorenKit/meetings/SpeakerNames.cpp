/*
 * Asks a language model which first names belong to generic speaker labels and keeps only the
 * answers that pass a set of checks. resolve() builds the request, picks the cloud or the
 * on-device model and hands the reply to read(), which extracts the JSON and tests each name,
 * ending with isUsableName(). A label whose name fails a check is simply absent from the result.
 */
#include "meetings/SpeakerNames.h"

#include "cleanup/Chat.h"
#include "cleanup/TextHelpers.h"
#include "platform/OnDeviceLanguageModel.h"
#include "settings/Graphemes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace talvoren::SpeakerNames {

namespace {

bool isUpper(const QString& character) {
    const QList<uint> points = character.toUcs4();
    if (points.size() == 1 && QChar::isUpper(char32_t(points.first()))) return true;
    // Handles a character made of several code points, such as a letter with a combining accent.
    // The second comparison turns away characters without case, which both conversions leave
    // unchanged.
    return character.toUpper() == character && character.toLower() != character;
}

} // namespace

bool isUsableName(const QString& name) {
    // A label with a line break, ":" or "]" would break the line form of the transcript.
    for (const QChar c : name)
        if (c == QLatin1Char(':') || c == QLatin1Char(']') || c == QLatin1Char('[') ||
            c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
    return true;
}

QMap<QString, QString> read(const QString& reply, const QStringList& labels) {
    // Cutting from the first brace to the last drops any prose or code fence the model puts around
    // the object.
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close < open) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject object = doc.object();
    QMap<QString, QString> names;
    QSet<QString> given;
    // Walks the labels asked for, not the reply's keys, so invented labels are ignored and the
    // earlier label keeps a name given twice.
    for (const QString& label : labels) {
        const QJsonValue value = object.value(label);
        if (!value.isString()) continue;
        const QString name = TextHelpers::trimBlanks(value.toString());
        // Counts characters as a reader sees them, so combining marks don't use up the limit of
        // 30.
        const QStringList characters = Graphemes::split(name);
        if (characters.isEmpty() || characters.size() > 30) continue;
        if (!isUpper(characters.first())) continue;
        if (given.contains(name) || name == QLatin1String("You")) continue;
        if (!isUsableName(name)) continue;
        names.insert(label, name);
        given.insert(name);
    }
    return names;
}

QMap<QString, QString> resolve(const QString& transcript, const QStringList& labels,
                               const MeetingSettings& settings, OnDeviceLanguageModel& onDevice) {
    // Without labels there is nothing to ask, and no model is called.
    if (labels.isEmpty()) return {};
    const QString instructions =
        QStringLiteral("You read the start of a meeting transcript. Some participants are labelled ") +
        labels.join(QStringLiteral(", ")) +
        QStringLiteral(
            ".\nFor each label, give that person's first name only if the transcript makes it clear: they "
            "introduce themselves in any language (\"I'm Greta\", \"this is Tomas\", \"मैं सुनीता\", \"main "
            "Sunita bol rahi hoon\"), or someone addresses them by name right before they reply.\nReply with "
            "JSON only, like {\"Speaker 1\": \"Greta\"}. Leave out any label you're not sure about. Never "
            "guess.");
    const QString prompt = transcript.left(6000);
    try {
        // The cloud comes first when allowed. If that call throws, the result is empty; the
        // on-device model is not tried in its place.
        if (settings.canUseCloud)
            return read(Cleanup::chat(instructions, prompt, settings.endpoint.smart(), 0.0), labels);
        if (onDevice.availability() == OnDeviceLanguageModel::Availability::available)
            return read(onDevice.respond(instructions, prompt, {}), labels);
    } catch (const std::exception&) {
    }
    return {};
}

QMap<QString, QString> resolve(const QString& transcript, const QStringList& labels,
                               const MeetingSettings& settings) {
    return resolve(transcript, labels, settings, OnDeviceLanguageModels::system());
}

} // namespace talvoren::SpeakerNames
