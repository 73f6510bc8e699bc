#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

// Readable GoogleTest output for Qt text: quoted UTF-8 with line feeds and tabs escaped,
// so a failing comparison shows where two texts differ.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QStringList& list, std::ostream* os);
void PrintTo(const std::optional<QString>& text, std::ostream* os);
