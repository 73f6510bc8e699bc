#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

// Text that came from outside (a speech or language service, a file, a link, a synced list)
// made fit to show and to type: no hidden control characters, nothing that turns the direction
// of the text around it, no invisible tags. Every such path cleans here, so they all agree.
namespace talvoren::SafeText {

// A word, trigger or name of a synced list longer than this is no word.
inline constexpr int maxWordCharacters = 100;
// A snippet's expansion longer than this is not taken from a synced list.
inline constexpr int maxSnippetCharacters = 10'000;

// The text without control characters other than line feeds and tabs, without bidirectional
// embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069), and without tag characters
// (U+E0000-U+E007F) except in an emoji flag's tag sequence. Joiners and direction marks stay:
// scripts and emoji need them.
QString clean(const QString& text);
// Every text value of a service's JSON reply, at any depth, cleaned.
QJsonObject clean(const QJsonObject& object);
// A name on one line: cleaned, line breaks and tabs made spaces, trimmed, and cut to its first
// `maxCharacters` user-perceived characters.
QString name(const QString& text, int maxCharacters);
// A word of a word list read from a file or a peer, as a name; none when nothing is left or it
// is longer than `maxWordCharacters`.
std::optional<QString> word(const QString& text);
// A text read from a file or a peer, cleaned; none when it is longer than `maxCharacters`.
std::optional<QString> bounded(const QString& text, int maxCharacters);
// A snippet's trigger and expansion read from a file or a peer, each cleaned; none when either is
// too long.
std::optional<std::pair<QString, QString>> snippet(const QString& trigger, const QString& expansion);

} // namespace talvoren::SafeText
