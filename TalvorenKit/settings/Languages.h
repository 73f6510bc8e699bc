#pragma once

#include <QList>
#include <QString>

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
} // namespace Languages

} // namespace talvoren
