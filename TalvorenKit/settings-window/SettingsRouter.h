#pragma once

#include "settings-window/SettingsEntry.h"

#include <QObject>
#include <QString>

#include <optional>

namespace talvoren {

// The most recent request to show a place of the settings: a tab, and in `query` the heading of
// the section to bring into view (empty: the top). The application owns the only instance; the
// settings page follows it.
//
// Main thread.
class SettingsRouter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(SettingsTab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    explicit SettingsRouter(QObject* parent = nullptr) : QObject(parent) {}

    SettingsTab tab() const { return m_tab; }
    // Publishes every request, also one for the tab already shown, so the page comes forward again.
    void setTab(SettingsTab tab);
    QString query() const { return m_query; }
    void setQuery(const QString& query);

    // Asks for a tab and the section with that heading in one step (the section first, so the
    // page finds it when the tab change arrives).
    void open(SettingsTab tab, const QString& section = {});

    // The home-window page a tab lives on: "settings" for general and advanced, "style" for
    // tone, else the tab's own name.
    static QString page(SettingsTab tab);
    // The tab a home-window page name stands for (as `--open-page` gives it); none for pages
    // that are no settings ("home") and for unknown names.
    static std::optional<SettingsTab> tabForPage(const QString& page);

Q_SIGNALS:
    void tabChanged();
    void queryChanged();

private:
    SettingsTab m_tab = SettingsTab::general;
    QString m_query;
};

} // namespace talvoren
