#include "shell/Routers.h"

#include <array>

namespace talvoren {

namespace {

constexpr std::array<std::pair<HomePage, const char*>, 8> pages{
    std::pair{HomePage::home, "home"},         std::pair{HomePage::meetings, "meetings"},
    std::pair{HomePage::history, "history"},   std::pair{HomePage::appearance, "appearance"},
    std::pair{HomePage::style, "style"},       std::pair{HomePage::dictionary, "dictionary"},
    std::pair{HomePage::snippets, "snippets"}, std::pair{HomePage::settings, "settings"}};

} // namespace

QString toRaw(HomePage page) {
    for (const auto& [p, raw] : pages)
        if (p == page) return QString::fromLatin1(raw);
    return {};
}

std::optional<HomePage> homePageFromRaw(const QString& raw) {
    for (const auto& [p, name] : pages)
        if (raw == QLatin1String(name)) return p;
    return std::nullopt;
}

HomePage pageFor(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::appearance:
        return HomePage::appearance;
    case SettingsTab::tone:
        return HomePage::style;
    case SettingsTab::dictionary:
        return HomePage::dictionary;
    case SettingsTab::snippets:
        return HomePage::snippets;
    case SettingsTab::history:
        return HomePage::history;
    case SettingsTab::meetings:
        return HomePage::meetings;
    case SettingsTab::general:
    case SettingsTab::advanced:
        return HomePage::settings;
    }
    return HomePage::settings;
}

void HomeRouter::setPage(HomePage page) {
    if (page == m_page) return;
    m_page = page;
    Q_EMIT changed();
}

void HomeRouter::setMeeting(const std::optional<QString>& id) {
    if (id == m_meeting) return;
    m_meeting = id;
    Q_EMIT changed();
}

void SettingsRouter::setTab(SettingsTab tab) {
    if (tab == m_tab) return;
    m_tab = tab;
    Q_EMIT changed();
}

void SettingsRouter::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    Q_EMIT changed();
}

} // namespace talvoren
