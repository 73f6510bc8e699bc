#pragma once

#include <QString>

namespace talvoren {

// Spoken identifiers and file names written out: 'camel case user id' -> 'userId',
// 'config dot json' -> 'config.json', 'dot env' -> '.env', 'user underscore name' -> 'user_name'.
// Pure; any thread.
namespace CodeTerms {

// Unchanged, character for character, when the text holds no spoken code term.
QString apply(const QString& text);

} // namespace CodeTerms

} // namespace talvoren
