#pragma once

#include <QHash>
#include <QList>
#include <QSet>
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

// The 13 Indian language codes that language identification tells apart.
const QSet<QString>& indian();
// Output-language names ("English", "Chinese (Simplified)") to codes; exact, case-sensitive.
const QHash<QString, QString>& writtenCodes();
// The languages the Indian-languages speech model recognises; exact, case-sensitive codes.
const QSet<QString>& indicSpeech();
// Whether the user speaks one of them, which makes that model the default.
bool suitsIndicSpeech(const QStringList& spokenCodes);
} // namespace Languages

} // namespace talvoren
