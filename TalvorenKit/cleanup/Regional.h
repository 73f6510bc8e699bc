#pragma once

#include "settings/SharedTypes.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

// Dictated e-mail addresses, small counts, durations, percentages, clock times and Indian money amounts
// rewritten in their written form. Pure, never fails: what it cannot read stays as it is. Any thread.
namespace Regional {

// The general passes run for every format; only `india` adds the money passes.
QString apply(const QString& text, RegionalFormat format);

QString spokenEmails(const QString& text);
QString digitsForAmounts(const QString& text);
QString lowercaseEmails(const QString& text);
// "5 lakh 50,000": a lakh count and a thousands figure the recogniser wrote apart.
QString misheardLakh(const QString& text);
QString rupeesInWords(const QString& text);
QString mixedDigitAmounts(const QString& text);

// Indian digit grouping: 1234567 gives "12,34,567".
QString indianGrouping(qint64 value);
// Number words ("two lakh fifty thousand", "1,50,000") to their value; no value when a word is not a
// number or the value does not fit.
std::optional<qint64> number(const QStringList& words);

} // namespace Regional

} // namespace talvoren
