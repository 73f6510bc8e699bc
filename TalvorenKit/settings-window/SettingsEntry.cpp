/*
 * Maps each settings tab to the title shown for it, which need not match the enumerator: tone
 * reads "Style".
 */
#include "settings-window/SettingsEntry.h"

namespace talvoren {

QString tabName(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::appearance:
        return QStringLiteral("Appearance");
    case SettingsTab::tone:
        return QStringLiteral("Style");
    case SettingsTab::dictionary:
        return QStringLiteral("Dictionary");
    case SettingsTab::snippets:
        return QStringLiteral("Snippets");
    case SettingsTab::history:
        return QStringLiteral("History");
    case SettingsTab::meetings:
        return QStringLiteral("Meetings");
    case SettingsTab::advanced:
        return QStringLiteral("Advanced");
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets compilers
    // warn when a new tab is not handled.
    return {};
}

} // namespace talvoren
