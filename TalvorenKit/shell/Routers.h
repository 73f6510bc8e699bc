#pragma once

#include "shell/ShellCommands.h"

#include <QObject>
#include <QString>

#include <optional>

namespace talvoren {

// The home window's pages; the raw value is the case name.
enum class HomePage { home, meetings, history, appearance, style, dictionary, snippets, settings };
QString toRaw(HomePage page);
std::optional<HomePage> homePageFromRaw(const QString& raw);
// The home page that shows a settings tab.
HomePage pageFor(SettingsTab tab);

// Which page (and, on the meetings page, which meeting) the home window shows.
class HomeRouter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    HomePage page() const { return m_page; }
    void setPage(HomePage page);
    std::optional<QString> meeting() const { return m_meeting; }
    void setMeeting(const std::optional<QString>& id);

Q_SIGNALS:
    void changed();

private:
    HomePage m_page = HomePage::home;
    std::optional<QString> m_meeting;
};

// Which settings tab the settings page shows, and the search it starts with.
class SettingsRouter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    SettingsTab tab() const { return m_tab; }
    void setTab(SettingsTab tab);
    QString query() const { return m_query; }
    void setQuery(const QString& query);

Q_SIGNALS:
    void changed();

private:
    SettingsTab m_tab = SettingsTab::general;
    QString m_query;
};

} // namespace talvoren
