#pragma once

#include "settings-window/AdvancedTab.h"
#include "settings-window/HistoryRow.h"
#include "settings-window/MeetingsTab.h"
#include "settings-window/ToneTab.h"

#include <QWidget>

#include <memory>

namespace talvoren {

// The pages of this folder over the application's shared objects, for the home window and the
// Settings page. What other parts of the app provide (the MCP client configuration, the calendar,
// the answer card, the feedback window, the running applications) is handed in by the caller.
namespace SettingsPages {

std::unique_ptr<QWidget> toneTab(ToneTab::RunningApps running);
std::unique_ptr<QWidget> dictionaryTab();
std::unique_ptr<QWidget> snippetsTab();
// `card` must outlive the page.
std::unique_ptr<QWidget> historyTab(RedoCard& card);
std::unique_ptr<QWidget> meetingsTab(McpClientConfig mcp, MeetingsTab::Calendar calendar);
std::unique_ptr<QWidget> advancedTab(std::function<QWidget*()> diagnostics,
                                     std::function<void()> openFeedback);

} // namespace SettingsPages

} // namespace talvoren
