#include "platform/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaType>

namespace talvoren {

std::optional<bool> Preferences::boolValue(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString: {
        // INI files keep every value as text.
        const QString s = v.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> Preferences::doubleValue(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok) return d;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

std::optional<QStringList> Preferences::stringListValue(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::QStringList:
        return v.toStringList();
    case QMetaType::QString:
        // An INI file writes a one-element list as a plain value.
        return QStringList{v.toString()};
    case QMetaType::QVariantList: {
        QStringList out;
        for (const QVariant& item : v.toList()) {
            if (item.typeId() != QMetaType::QString) return std::nullopt;
            out << item.toString();
        }
        return out;
    }
    default:
        // An INI file writes an empty list as "@Invalid()", which reads back invalid.
        if (!v.isValid() && contains(key)) return QStringList{};
        return std::nullopt;
    }
}

std::optional<QJsonValue> Preferences::jsonValue(const QString& key) const {
    const QVariant v = value(key);
    QByteArray text;
    if (v.typeId() == QMetaType::QString)
        text = v.toString().toUtf8();
    else if (v.typeId() == QMetaType::QByteArray)
        text = v.toByteArray();
    else
        return std::nullopt;

    // QJsonDocument only takes objects and arrays at the top; wrap to accept any value.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}

bool Preferences::setStringList(const QString& key, const QStringList& value) {
    return setValue(key, value);
}

bool Preferences::setJson(const QString& key, const QJsonValue& value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strip the wrapping "[" and "]".
    return setValue(key, QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2)));
}

} // namespace talvoren
