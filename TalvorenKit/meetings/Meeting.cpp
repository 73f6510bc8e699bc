/*
 * Converts meeting records to and from JSON and reads speaker labels out of transcripts. Long
 * texts pass through MeetingText, which picks a compact form on the way in and rebuilds a QString
 * on the way out. Writing refuses a record whose numbers or date cannot be stored, and reading
 * refuses one with a missing required field or a wrongly typed known field, so a caller gets a
 * whole meeting or none. Status names have one table, used in both directions.
 */
#include "meetings/Meeting.h"

#include "settings/IsoDate.h"

#include "cleanup/TextHelpers.h"
#include "settings/JsonFields.h"

#include <QJsonArray>

#include <cmath>

namespace talvoren {

namespace {

// Optional members: absent and null both read as absent; any other wrong type refuses the file.
template <typename T, typename Read>
bool readOptional(const QJsonObject& json, const char* key, std::optional<T>& into, Read read) {
    // True means the reading may go on, whether or not a value was found; an absent key leaves
    // `into` as it was. False comes only from a value that is present but that `read` could not
    // convert.
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    std::optional<T> value = read(v);
    if (!value) return false;
    into = std::move(value);
    return true;
}

} // namespace

// The form depends on the text alone, so equal texts always get equal bytes and the same flag. The
// equality operators rely on this when they compare the stored bytes without decoding them.
MeetingText::MeetingText(const QString& text) {
    if (text.isValidUtf16()) {
        m_bytes = text.toUtf8();
        // The conversion reserves room for the longest encoding; thousands of these are kept.
        m_bytes.squeeze();
    } else {
        // size() counts 16-bit units, so three units take six bytes. The bytes are copied in the
        // machine's own order, which serves in memory only; toJson() goes through text() instead.
        m_bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        m_wide = true;
    }
}

QString MeetingText::text() const {
    if (!m_wide) return QString::fromUtf8(m_bytes);
    // Halving undoes the doubling in the constructor, and the QString takes its own copy of the
    // units.
    return QString(reinterpret_cast<const QChar*>(m_bytes.constData()), m_bytes.size() / 2);
}

// The colon is sought after the bracket, so one inside a time stamp does not count. In "[00:12]
// Sam: yes: fine" the bracket is at 6 and the colon at 11, so mid(7, 4) gives " Sam", trimmed to
// "Sam"; later colons belong to the speech.
std::optional<QString> transcriptLabel(const QString& line) {
    const qsizetype bracket = line.indexOf(QLatin1Char(']'));
    if (bracket < 0) return std::nullopt;
    const qsizetype colon = line.indexOf(QLatin1Char(':'), bracket + 1);
    if (colon < 0) return std::nullopt;
    QString label = TextHelpers::trimBlanks(line.mid(bracket + 1, colon - bracket - 1));
    if (label.isEmpty()) return std::nullopt;
    return label;
}

QStringList Meeting::speakers() const {
    QStringList labels;
    for (const QString& line : transcript.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto label = transcriptLabel(line);
        // The comparison is exact, so "Sam" and "sam" count as two speakers.
        if (label && !labels.contains(*label)) labels << *label;
    }
    return labels;
}

// These strings are what the file holds. Changing one makes fromJson() refuse records already
// written with the old word.
QString Meeting::statusRaw(Status status) {
    switch (status) {
    case Status::recording:
        return QStringLiteral("recording");
    case Status::processing:
        return QStringLiteral("processing");
    case Status::ready:
        return QStringLiteral("ready");
    case Status::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<Meeting::Status> Meeting::statusFromRaw(const QString& raw) {
    // Searching through statusRaw() keeps the two directions in step, but a new status must be
    // added to this list too, or its records could be written and not read back.
    for (Status s : {Status::recording, Status::processing, Status::ready, Status::failed})
        if (statusRaw(s) == raw) return s;
    return std::nullopt;
}

// An empty id would name the meetings folder itself. The ".." test looks anywhere in the id, so
// "a..b" is refused as well, while a single leading dot, as in ".a", is accepted. The backslash is
// refused beside "/" because it separates folders on some systems.
bool Meeting::isSafeId(const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id.contains(QLatin1String(".."))) return false;
    for (const QChar c : id)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

std::optional<QJsonObject> Meeting::toJson() const {
    // JSON has no form for NaN or infinity, and fromJson() needs both a real number and a readable
    // date.
    if (!std::isfinite(duration) || !date.isValid()) return std::nullopt;
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("date"), isoDateText(date));
    json.insert(QStringLiteral("duration"), duration);
    json.insert(QStringLiteral("status"), statusRaw(status));
    json.insert(QStringLiteral("appName"), appName);
    json.insert(QStringLiteral("notes"), notes.text());
    json.insert(QStringLiteral("transcript"), transcript.text());
    // An unset optional leaves its key out altogether, so that unset stays distinct from false, an
    // empty text or an empty list after a round trip.
    if (error) json.insert(QStringLiteral("error"), *error);
    if (onDevice) json.insert(QStringLiteral("onDevice"), *onDevice);
    if (cleanTranscript) json.insert(QStringLiteral("cleanTranscript"), *cleanTranscript);
    if (writtenBy) json.insert(QStringLiteral("writtenBy"), *writtenBy);
    if (calendarTitle) json.insert(QStringLiteral("calendarTitle"), *calendarTitle);
    if (attendees) json.insert(QStringLiteral("attendees"), QJsonArray::fromStringList(*attendees));
    if (voices) {
        QJsonObject prints;
        for (auto it = voices->cbegin(); it != voices->cend(); ++it) {
            QJsonArray values;
            for (float v : it.value()) {
                // One value that is not finite refuses the whole record, not just the print it
                // belongs to.
                if (!std::isfinite(v)) return std::nullopt;
                values.append(double(v));
            }
            prints.insert(it.key(), values);
        }
        json.insert(QStringLiteral("voices"), prints);
    }
    if (templateKind) json.insert(QStringLiteral("template"), MeetingTemplates::toRaw(*templateKind));
    return json;
}

// Keys not named here are ignored, and so are lost when the meeting is next written.
std::optional<Meeting> Meeting::fromJson(const QJsonObject& json) {
    const auto str = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = json.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    Meeting m;
    const auto id = str("id"), title = str("title"), date = str("date"), status = str("status"),
               appName = str("appName"), notes = str("notes"), transcript = str("transcript");
    const QJsonValue duration = json.value(QLatin1String("duration"));
    // An empty string passes here; only a missing key or a wrong type refuses the record.
    if (!id || !title || !date || !status || !appName || !notes || !transcript || !duration.isDouble())
        return std::nullopt;
    const auto parsedDate = isoDateFromText(*date);
    const auto parsedStatus = statusFromRaw(*status);
    if (!parsedDate || !parsedStatus) return std::nullopt;
    m.id = *id;
    m.title = *title;
    m.date = *parsedDate;
    m.duration = duration.toDouble();
    m.status = *parsedStatus;
    m.appName = *appName;
    m.notes = *notes;
    m.transcript = *transcript;

    const auto asString = [](const QJsonValue& v) {
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    // The chain stops at the first field that fails. Fields read before it are already set in `m`,
    // which is then dropped, so no half-read meeting gets out.
    const bool ok = readOptional(json, "error", m.error, asString) &&
                    readOptional(json, "onDevice", m.onDevice,
                                 [](const QJsonValue& v) {
                                     return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
                                 }) &&
                    readOptional(json, "cleanTranscript", m.cleanTranscript, asString) &&
                    readOptional(json, "writtenBy", m.writtenBy, asString) &&
                    readOptional(json, "calendarTitle", m.calendarTitle, asString) &&
                    readOptional(json, "attendees", m.attendees,
                                 [](const QJsonValue& v) -> std::optional<QStringList> {
                                     if (!v.isArray()) return std::nullopt;
                                     QStringList list;
                                     for (const QJsonValue& item : v.toArray()) {
                                         // A single item that is not a string refuses the record,
                                         // so the list is never silently shortened.
                                         if (!item.isString()) return std::nullopt;
                                         list << item.toString();
                                     }
                                     return list;
                                 }) &&
                    readOptional(json, "voices", m.voices,
                                 [](const QJsonValue& v) -> std::optional<VoicePrints> {
                                     if (!v.isObject()) return std::nullopt;
                                     VoicePrints prints;
                                     const QJsonObject object = v.toObject();
                                     for (auto it = object.begin(); it != object.end(); ++it) {
                                         if (!it.value().isArray()) return std::nullopt;
                                         VoicePrint print;
                                         for (const QJsonValue& n : it.value().toArray()) {
                                             // The file holds doubles and a print holds floats; a
                                             // number that does not convert refuses the record.
                                             const std::optional<float> value =
                                                 n.isDouble() ? JsonFields::single(n.toDouble()) : std::nullopt;
                                             if (!value) return std::nullopt;
                                             print.push_back(*value);
                                         }
                                         prints.insert(it.key(), print);
                                     }
                                     return prints;
                                 }) &&
                    readOptional(json, "template", m.templateKind,
                                 [](const QJsonValue& v) -> std::optional<MeetingTemplate> {
                                     if (!v.isString()) return std::nullopt;
                                     return MeetingTemplates::fromRaw(v.toString());
                                 });
    if (!ok) return std::nullopt;
    return m;
}

} // namespace talvoren
