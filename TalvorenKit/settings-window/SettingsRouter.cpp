/*
 * Keeps the latest requested settings tab and section, and maps tabs to the home window's page
 * names and back. A listener of tabChanged takes no arguments from the signal; it reads tab() and
 * query() from the router.
 */
#include "settings-window/SettingsRouter.h"

namespace talvoren {

void SettingsRouter::setTab(SettingsTab tab) {
    m_tab = tab;
    Q_EMIT tabChanged();
}

void SettingsRouter::setQuery(const QString& query) {
    // Only a changed query is announced, so open() called twice with the same arguments emits
    // queryChanged once and tabChanged twice. A follower that must see each request listens to
    // tabChanged.
    if (m_query == query) return;
    m_query = query;
    Q_EMIT queryChanged();
}

void SettingsRouter::open(SettingsTab tab, const QString& section) {
    setQuery(section);
    setTab(tab);
}

QString SettingsRouter::page(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
    case SettingsTab::advanced:
        return QStringLiteral("settings");
    case SettingsTab::appearance:
        return QStringLiteral("appearance");
    case SettingsTab::tone:
        return QStringLiteral("style");
    case SettingsTab::dictionary:
        return QStringLiteral("dictionary");
    case SettingsTab::snippets:
        return QStringLiteral("snippets");
    case SettingsTab::history:
        return QStringLiteral("history");
    case SettingsTab::meetings:
        return QStringLiteral("meetings");
    }
    return QStringLiteral("settings");
}

// Runs page() in reverse by trying the tabs in order: "settings" gives general, and "style" gives
// tone. The advanced tab is not in the list because general already matches its page.
std::optional<SettingsTab> SettingsRouter::tabForPage(const QString& page) {
    // Pages shared by two tabs stand for the first one.
    for (SettingsTab tab :
         {SettingsTab::general, SettingsTab::appearance, SettingsTab::tone, SettingsTab::dictionary,
          SettingsTab::snippets, SettingsTab::history, SettingsTab::meetings})
        if (SettingsRouter::page(tab) == page) return tab;
    return std::nullopt;
}

} // namespace talvoren
