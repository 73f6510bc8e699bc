#pragma once

#include "settings-window/AdvancedTab.h"
#include "settings-window/HistoryRow.h"
#include "settings-window/MeetingsTab.h"
#include "settings-window/ToneTab.h"

#include <QWidget>

#include <memory>

namespace talvoren {

class SettingsRouter;

// The pages of this folder over the application's shared objects, for the home window and the
// Settings page. What other parts of the app provide (the MCP client configuration, the calendar,
// the answer card, the feedback window, the running applications) is handed in by the caller.
namespace SettingsPages {

std::unique_ptr<QWidget> toneTab(ToneTab::RunningApps running);
std::unique_ptr<QWidget> dictionaryTab();
std::unique_ptr<QWidget> snippetsTab();
// `redo` must outlive the page.
std::unique_ptr<QWidget> historyTab(HistoryRedo& redo);
std::unique_ptr<QWidget> meetingsTab(McpClientConfig mcp, MeetingsTab::Calendar calendar);
std::unique_ptr<QWidget> advancedTab(std::function<QWidget*()> diagnostics,
                                     std::function<void()> openFeedback);

// The application's own collaborators of those pages.
McpClientConfig mcpClientConfig();
MeetingsTab::Calendar calendar();
// Opens the feedback window through the app's notification.
void openFeedback();
// The applications that have a window on the desktop now.
QList<RunningApplication> runningApps();
// The floating answer card, for redos of the history page.
RedoCard& answerCard();
// The redo of past dictations on the answer card; it outlives every history page.
HistoryRedo& historyRedo();

// A settings page of the home window by name ("history", "tone", "dictionary", "snippets",
// "general", "meetings", "advanced", or "settings" for the three tabs under their segment picker,
// as the settings window shows them); null for any other name.
QWidget* homeTab(const QString& name, SettingsRouter& router, QWidget* parent);

} // namespace SettingsPages

} // namespace talvoren
