#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

// Typed reads of one field of a stored JSON record: no value when the key is absent or holds
// another type, so a record decoder can refuse the whole record.
namespace talvoren::JsonFields {

inline std::optional<QString> string(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// A whole number that fits an int.
inline std::optional<int> integer(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != std::trunc(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(d);
}

} // namespace talvoren::JsonFields
