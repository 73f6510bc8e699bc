#pragma once

#include <QList>
#include <QString>

namespace talvoren::test {

// One string literal of a C++ source; adjacent literals are joined as the compiler joins them.
struct SourceLiteral {
    int line = 0;
    QString text;
};

// The string literals of a C++ source, outside comments, character literals and #include lines.
// \uXXXX and \UXXXXXXXX escapes are decoded; other escapes stay as written.
QList<SourceLiteral> sourceLiterals(const QString& source);

} // namespace talvoren::test
