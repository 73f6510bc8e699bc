#pragma once

#include <QString>

namespace talvoren {

// A tab of the settings window.
enum class SettingsTab { general, appearance, tone, dictionary, snippets, history, meetings, advanced };
QString tabName(SettingsTab tab);

// One entry of the settings search index.
struct SettingsEntry {
    QString title;
    QString keywords;
    SettingsTab tab = SettingsTab::general;
    bool advanced = false;
};

} // namespace talvoren
