#pragma once

#include <QString>

namespace talvoren::Graphemes {

// The first `count` user-perceived characters of the text (all of it when shorter), so that a
// cut never splits an accented letter, an emoji or a surrogate pair.
QString prefix(const QString& text, int count);

} // namespace talvoren::Graphemes
