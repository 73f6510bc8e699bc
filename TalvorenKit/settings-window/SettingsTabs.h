#pragma once

#include "settings-window/GeneralTab.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace talvoren {

class AppSettings;
class SettingsRouter;

// Everything the tabs of the Settings page are built with. Each tab's services live here, so
// the page can be built by the application and by tests alike.
struct SettingsContext {
    GeneralTabServices general;
    // The Meetings and Advanced tabs, each made anew when shown; null gives an empty form.
    std::function<QWidget*()> meetings;
    std::function<QWidget*()> advanced;
    // The application's router, followed by the page; may be null.
    SettingsRouter* router = nullptr;

    static SettingsContext app(SettingsRouter* router);
};

// The one place where the Settings page's tabs are made.
namespace SettingsTabs {

enum Segment { general = 0, meetings = 1, advanced = 2 };

// "General", "Meetings", and "Advanced" while advanced settings are shown.
QStringList segmentTitles(bool showAdvanced);
// A new tab for the segment; any value that is not a known segment gives the General tab.
QWidget* make(int segment, const SettingsContext& context);
// Rows the General tab takes from other parts of the window, by name ("IndicRow", "WhisperRow",
// "SpokenLanguagesRow"); null for any other name.
QWidget* generalRow(const QString& name, AppSettings& settings);
// Brings the tab's section with that heading into view once the tab is laid out; an empty
// heading leaves the tab at its top.
void scrollToSection(QWidget* tab, const QString& section);

} // namespace SettingsTabs

} // namespace talvoren
