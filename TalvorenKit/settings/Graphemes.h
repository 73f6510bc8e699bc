#pragma once

#include <QString>
#include <QStringList>

namespace talvoren::Graphemes {

// The first `count` user-perceived characters of the text (all of it when shorter), so that a
// cut never splits an accented letter, an emoji or a surrogate pair.
QString prefix(const QString& text, int count);
// The number of user-perceived characters: an emoji with its skin tone counts once.
qsizetype count(const QString& text);
// The user-perceived characters of the text, in order.
QStringList split(const QString& text);

} // namespace talvoren::Graphemes
