/*
 * Shows one settings tab at a time under a segment picker. Clicks on the picker, router requests
 * and the hiding of advanced settings all lead to setSegment(), which replaces the old tab with a
 * new one.
 */
#include "settings-window/SettingsTabsStack.h"

#include "settings-window/SettingsRouter.h"
#include "settings/AppSettings.h"
#include "ui/SettingsKit.h"

#include <QTimer>
#include <QVBoxLayout>

namespace talvoren {

SettingsTabsStack::SettingsTabsStack(SettingsContext context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)) {
    setObjectName(QStringLiteral("SettingsTabsStack"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 10, 0, 0);
    m_layout->setSpacing(8);
    m_picker = new SettingsKit::SegmentedPicker(this);
    m_picker->setFixedWidth(320);
    m_layout->addWidget(m_picker, 0, Qt::AlignHCenter);
    connect(m_picker, &SettingsKit::SegmentedPicker::activated, this, &SettingsTabsStack::setSegment);

    // The settings are dereferenced here and in later refreshes, so the context must carry a
    // non-null pointer even when it has no router.
    AppSettings& settings = *m_context.general.settings;
    connect(&settings, &AppSettings::showAdvancedChanged, this, &SettingsTabsStack::refreshSegments);
    refreshSegments();
    setSegment(SettingsTabs::general);
    if (m_context.router) {
        connect(m_context.router, &SettingsRouter::tabChanged, this, &SettingsTabsStack::followRouter);
        // A request made before this widget existed sends no further signal, so it is picked up by
        // hand.
        followRouter();
    }
}

void SettingsTabsStack::refreshSegments() {
    const bool advanced = m_context.general.settings->showAdvanced();
    m_picker->setSegments(SettingsTabs::segmentTitles(advanced));
    if (!advanced && m_segment == SettingsTabs::advanced) setSegment(SettingsTabs::general);
    m_picker->setCurrent(m_segment);
}

void SettingsTabsStack::setSegment(int segment) {
    // The picker is set before the early return, so it agrees with the shown tab even when no tab
    // is built.
    m_picker->setCurrent(segment);
    if (segment == m_segment && m_tab) return;
    m_segment = segment;
    if (m_tab) {
        m_layout->removeWidget(m_tab);
        m_tab->hide();
        // Deletion waits for the event loop, so a handler of the old tab that is still running can
        // finish first.
        m_tab->deleteLater();
    }
    m_tab = SettingsTabs::make(segment, m_context);
    m_tab->setParent(this);
    m_layout->addWidget(m_tab, 1);
    m_tab->show();
}

// A request for advanced while it is hidden leaves the segment as it is, and the query is then
// applied to the tab already shown.
void SettingsTabsStack::followRouter() {
    const SettingsTab tab = m_context.router->tab();
    if (tab == SettingsTab::general)
        setSegment(SettingsTabs::general);
    else if (tab == SettingsTab::advanced && m_context.general.settings->showAdvanced())
        setSegment(SettingsTabs::advanced);
    SettingsTabs::scrollToSection(m_tab, m_context.router->query());
}

} // namespace talvoren
