#include "dictation/KeyCombo.h"

#include <cmath>

#include <QJsonValue>

namespace talvoren {

QString KeyCombo::label() const {
    QString out;
    if (modifiers & control) out += QChar(0x2303);
    if (modifiers & option) out += QChar(0x2325);
    if (modifiers & shift) out += QChar(0x21E7);
    if (modifiers & command) out += QChar(0x2318);
    return out + key;
}

QJsonObject KeyCombo::toJson() const {
    return {{QStringLiteral("keyCode"), keyCode},
            {QStringLiteral("modifiers"), static_cast<qint64>(modifiers)},
            {QStringLiteral("key"), key}};
}

std::optional<KeyCombo> KeyCombo::fromJson(const QJsonObject& json) {
    const QJsonValue code = json.value(QLatin1String("keyCode"));
    const QJsonValue mods = json.value(QLatin1String("modifiers"));
    const QJsonValue key = json.value(QLatin1String("key"));
    if (!code.isDouble() || !mods.isDouble() || !key.isString()) return std::nullopt;
    const double c = code.toDouble();
    const double m = mods.toDouble();
    // Whole numbers within the integer types only (non-negative modifiers), checked before any
    // cast: casting a double outside the target's range is undefined.
    constexpr double codeLimit = 9223372036854775808.0;      // 2^63
    constexpr double modifierLimit = 18446744073709551616.0; // 2^64
    if (!(c >= -codeLimit && c < codeLimit) || std::trunc(c) != c) return std::nullopt;
    if (!(m >= 0 && m < modifierLimit) || std::trunc(m) != m) return std::nullopt;
    return KeyCombo{static_cast<qint64>(c), static_cast<quint64>(m), key.toString()};
}

} // namespace talvoren
