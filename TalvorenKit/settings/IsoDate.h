#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace talvoren {

// Dates in stored JSON: UTC, whole seconds, zone letter Z ("2025-03-01T09:30:05Z").
// Writing drops any fraction of a second.
QString isoDateText(const QDateTime& date);
// Accepts exactly the internet date-time form with whole seconds and a zone of "Z" or
// "+hh:mm"/"-hh:mm"; a fraction of a second or any other form gives no value.
std::optional<QDateTime> isoDateFromText(const QString& text);

} // namespace talvoren
