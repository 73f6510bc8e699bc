#pragma once

#include <QString>

namespace talvoren {

// Rewrites constructions of spoken English (many usual in Indian English) into standard written English
// with fixed rules and small word tables. Pure, never fails; any thread.
namespace SpokenEnglish {

QString fix(const QString& text);

} // namespace SpokenEnglish

} // namespace talvoren
