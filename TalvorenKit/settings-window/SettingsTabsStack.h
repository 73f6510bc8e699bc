#pragma once

#include "settings-window/SettingsTabs.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace talvoren {

namespace SettingsKit {
class SegmentedPicker;
}

// The content of the home window's Settings page: the General, Meetings and (with advanced
// settings shown) Advanced segments over the chosen tab, which is built anew each time its
// segment is chosen. Starts on the tab the router asks for and follows later requests: general
// and advanced choose their segment, and the router's query brings that section into view.
//
// Main thread.
class SettingsTabsStack final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTabsStack(SettingsContext context, QWidget* parent = nullptr);

    int segment() const { return m_segment; }
    void setSegment(int segment);
    QWidget* currentTab() const { return m_tab; }
    SettingsKit::SegmentedPicker* picker() const { return m_picker; }

private:
    void followRouter();
    void refreshSegments();

    SettingsContext m_context;
    SettingsKit::SegmentedPicker* m_picker;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_tab;
    int m_segment = -1;
};

} // namespace talvoren
