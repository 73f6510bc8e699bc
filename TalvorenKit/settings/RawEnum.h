#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace talvoren {

// Enumerations stored by their raw string specialise RawEnum with a `table` of
// {case, raw value} pairs in declaration order; the functions below serve them all.
template <typename E>
struct RawEnum;

template <typename E>
QString toRaw(E value) {
    for (const auto& [c, raw] : RawEnum<E>::table)
        if (c == value) return QString::fromUtf8(raw);
    return {};
}

// Exact, case-sensitive match of a raw value; anything else gives no value.
template <typename E>
std::optional<E> fromRaw(QStringView raw) {
    for (const auto& [c, name] : RawEnum<E>::table)
        if (raw == QLatin1String(name)) return c;
    return std::nullopt;
}

template <typename E>
QList<E> allCases() {
    QList<E> out;
    out.reserve(static_cast<qsizetype>(RawEnum<E>::table.size()));
    for (const auto& entry : RawEnum<E>::table) out << entry.first;
    return out;
}

} // namespace talvoren
