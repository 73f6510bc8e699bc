#pragma once

#include <QSet>
#include <QString>

namespace talvoren {

// Lays a dictated e-mail out as a letter: the greeting on its own line, the body in short
// paragraphs, the sign-off with the sender's name below it. Pure; any thread.
namespace EmailFormat {

// Bundle identifiers of desktop mail applications.
const QSet<QString>& mailApps();

// A mail application, or a browser whose window title shows a web-mail service.
bool isTarget(const QString& bundleID, const QString& windowTitle);

// The laid-out letter, or the text unchanged, character for character, when it has neither a
// usable greeting nor a sign-off.
QString apply(const QString& text);

} // namespace EmailFormat

} // namespace talvoren
