#pragma once

#include <QDateTime>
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

// A whole number that a double holds exactly (of a magnitude below 2^53); converting a larger
// one to an integer would overflow.
inline std::optional<qint64> whole(double d) {
    if (!(std::fabs(d) < 9007199254740992.0) || d != std::trunc(d)) return std::nullopt;
    return static_cast<qint64>(d);
}

// A whole number as above, not negative.
inline std::optional<qint64> count(double d) {
    if (d < 0) return std::nullopt;
    return whole(d);
}

// A number a float holds: a damaged file's 1e300 would not convert.
inline std::optional<float> single(double d) {
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(d);
}

// Seconds since 2001-01-01T00:00:00Z, as the stored records count time; none when the number is
// not finite or lies past the year 9999 either way, which no record can hold.
inline std::optional<QDateTime> referenceDate(double seconds) {
    constexpr double reference = 978'307'200.0;
    constexpr double span = 253'402'300'799.0; // 9999-12-31T23:59:59Z from 1970
    const double unix = seconds + reference;
    if (!std::isfinite(unix) || unix < -span || unix > span) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(unix * 1000.0)), Qt::UTC);
}

} // namespace talvoren::JsonFields
