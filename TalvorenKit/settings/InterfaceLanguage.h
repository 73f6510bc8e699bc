#pragma once

#include <QString>

class QCoreApplication;

namespace talvoren {

class Preferences;

// The language of the program's own interface, chosen on the Advanced page and applied at the
// next launch.
namespace InterfaceLanguage {

// "en", "hi", or empty for the desktop's language. An override set by someone else (without
// the program's marker) counts as the desktop's language.
QString chosen(const Preferences& preferences);
// Stores "en" or "hi"; any other value removes the override.
void choose(Preferences& preferences, const QString& value);

// Whether the program has its interface texts in `language`; only English is written.
bool hasTexts(const QString& language);

// Before the application object exists: a chosen language becomes the language of the process
// (its locale, which dates and numbers follow, and LANGUAGE for the texts the desktop's own
// dialogs show); the program's own texts change only where it has them. Returns the language
// applied, empty when the desktop's stays.
QString applyAtLaunch(const Preferences& preferences);

} // namespace InterfaceLanguage

} // namespace talvoren
