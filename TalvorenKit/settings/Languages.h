#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

struct SpokenLanguage {
    QString code; // lower-case, as the Whisper models spell it; empty = detect automatically
    QString name;
};

namespace Languages {
// Every language a user can say they speak, in picker order. Immutable; any thread.
const QList<SpokenLanguage>& spoken();
// First entry with this code or name.
std::optional<SpokenLanguage> spokenByCode(const QString& code);
std::optional<SpokenLanguage> spokenByName(const QString& name);

// Every output language a take can be written in, in picker order; "" writes in the language spoken.
const QStringList& written();
// The output languages the language-switch shortcut cycles through for these spoken-language
// codes; always includes `current`.
QStringList quick(const QStringList& spokenCodes, const QString& current);
// The output language after `after` in that list, wrapping from the last back to the first.
QString next(const QString& after, const QStringList& spokenCodes);
} // namespace Languages

} // namespace talvoren
