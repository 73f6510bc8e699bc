/*
 * Keeps the interface language as two preferences, a language list and a marker, and turns them
 * into the process's locale at launch. choose() writes or removes both together, chosen() accepts
 * the list only while the marker exists, and applyAtLaunch() acts on what chosen() returns.
 */
#include "settings/InterfaceLanguage.h"

#include "platform/Preferences.h"

#include <QLocale>

namespace talvoren::InterfaceLanguage {

namespace {

const QString languagesKey = QStringLiteral("AppleLanguages");
const QString markerKey = QStringLiteral("talvoren.appLanguage");

} // namespace

QString chosen(const Preferences& preferences) {
    const auto list = preferences.stringListValue(languagesKey);
    if (!list || list->isEmpty()) return QString();
    // Only the first entry counts, without its region: "en-GB" gives "en".
    const QString two = list->first().left(2);
    return (two == u"en" || two == u"hi") && preferences.contains(markerKey) ? two : QString();
}

void choose(Preferences& preferences, const QString& value) {
    if (value == u"en" || value == u"hi") {
        preferences.setStringList(languagesKey, {value});
        preferences.setString(markerKey, value);
    } else {
        preferences.remove(languagesKey);
        preferences.remove(markerKey);
    }
}

bool hasTexts(const QString& language) {
    return language == u"en";
}

QString applyAtLaunch(const Preferences& preferences) {
    const QString language = chosen(preferences);
    if (language.isEmpty()) return QString();
    // The language's dates, numbers and month names in the desktop's region; the texts stay in
    // English where the program has none in that language.
    const QLocale system = QLocale::system();
    // Only QLocale objects default-constructed after this call pick it up, so it has to run before
    // any are made.
    QLocale::setDefault(QLocale(QLocale::codeToLanguage(language), system.territory()));
    qputenv("LANGUAGE", language.toUtf8());
    return language;
}

} // namespace talvoren::InterfaceLanguage
