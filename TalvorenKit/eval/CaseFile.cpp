/*
 * Reads typed fields out of a JSON array of cases and throws at the first fault. Callers first get
 * the objects, then pass each one with its place in the file to the field readers, which use that
 * place in their messages. Absent optional fields come back empty, while a wrong type always
 * throws.
 */
#include "eval/CaseFile.h"

#include <QJsonDocument>

#include <stdexcept>

namespace talvoren::CaseFile {

// Never returns, and the callers rely on that: they go on to use the value without a second check.
void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QList<QJsonObject> objects(const QByteArray& json, const QString& name) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Tested before the array check, because a failed parse yields a null document that would be
    // reported as merely not an array.
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("%1 isn\u2019t valid JSON: %2").arg(name, error.errorString()));
    if (!document.isArray()) fail(QStringLiteral("%1 must hold a JSON array of cases").arg(name));
    QList<QJsonObject> out;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isObject()) fail(where(i) + QStringLiteral(" must be an object"));
        out << array[i].toObject();
    }
    return out;
}

QString where(qsizetype index) {
    // Indexes start at 0, the places people count from 1.
    return QStringLiteral("case %1").arg(index + 1);
}

std::optional<QString> text(const QJsonObject& object, const char* key, const QString& where) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) fail(QStringLiteral("%1: \u201c%2\u201d must be a string").arg(where, key));
    return v.toString();
}

QString required(const QJsonObject& object, const char* key, const QString& where) {
    const std::optional<QString> value = text(object, key, where);
    // Only a missing or null value fails; an empty string passes.
    if (!value) fail(QStringLiteral("%1 has no \u201c%2\u201d").arg(where, key));
    return *value;
}

std::optional<QStringList> texts(const QJsonObject& object, const char* key, const QString& where) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    const QString message = QStringLiteral("%1: \u201c%2\u201d must be an array of strings").arg(where, key);
    if (!v.isArray()) fail(message);
    // An empty array gives a present but empty list, distinct from an absent key.
    QStringList out;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) fail(message);
        out << item.toString();
    }
    return out;
}

} // namespace talvoren::CaseFile
