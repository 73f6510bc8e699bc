#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace talvoren {

// One short usage tip a day, for the status menu's Help submenu.
namespace Tips {

// The 14 tips in order; four hold "%@" for the talk key's name.
const QStringList& all();
// The tip of `day`: its day number in the era modulo 14, with "%@" replaced by `key` as it is.
QString today(const QString& key, const QDate& day = QDate::currentDate());

} // namespace Tips

} // namespace talvoren
