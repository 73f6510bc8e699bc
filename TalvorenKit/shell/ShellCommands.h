#pragma once

#include "dictation/KeyCombo.h"
#include "indicator/IndicatorTypes.h"
#include "settings-window/SettingsEntry.h"
#include "shell/PaletteCommand.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

class AppSettings;

// One condition that blocks dictation and its one-step fix.
struct Problem {
    QString id; // "ax", "mic", "engine", "silent", "failed"
    QString title;
    QString fix; // label of the fix
    std::function<void()> action;
};

// The global shortcut actions and the palette's commands, as data over the actions the
// application owns. Nothing here keeps state: the shell builds the list anew every time the
// palette opens.
namespace ShellCommands {

// What the application does for each command; an empty action does nothing.
struct Actions {
    std::function<void()> pasteLast;
    std::function<void()> copyLast;
    std::function<void()> toggleMeeting;
    std::function<void()> showHome;
    std::function<void()> showThemes;
    std::function<void()> showMeetings;
    // The Meetings page with its chat, or its commitments list, in place of a meeting.
    std::function<void()> askMeetings;
    std::function<void()> showCommitments;
    std::function<void()> openScratchpad;
    std::function<void()> transcribeFile;
    std::function<void()> openStats;
    std::function<void()> toggleCaptions;
    std::function<void()> openPractice;
    std::function<void()> openThemesPage;
    std::function<void()> openFeedback;
    std::function<void()> checkForUpdates;
    std::function<void()> showSetupGuide;
    std::function<void(IndicatorTheme)> setTheme;
    // Opens the settings window on the entry's tab, advanced settings switched on first when
    // the entry is an advanced one.
    std::function<void(const SettingsEntry&)> openSettings;
};

// What the list's titles depend on, at the moment the palette opens.
struct State {
    bool meetingRecording = false;
    bool showCaptions = false;
    // The web service's themes page without the scheme, shown under "Get more themes".
    QString themesAddress;
    QList<SettingsEntry> settingsIndex;
    QList<Problem> problems;
};

// Fix commands lead (in the reverse of the problems' order), then the app's fixed commands, one
// per theme and one per settings entry.
QList<PaletteCommand> paletteCommands(const State& state, const Actions& actions);

// The combination of every shortcut action that has one, as the key monitor watches them.
QMap<ShortcutAction, KeyCombo> shortcutMap(const AppSettings& settings);

// What a shortcut key does, given the dictation state and the application's actions.
enum class DictationState { idle, recording, processing };
struct Effects {
    std::function<DictationState()> state;
    std::function<bool()> paused;
    std::function<void(const QString&)> cancel;
    // Starts a dictation and locks it hands-free.
    std::function<void()> beginHandsFree;
    std::function<void()> finish;
    // The newest history item's text.
    std::function<std::optional<QString>()> lastText;
    std::function<bool()> addTrailingSpace;
    std::function<void(const QString&)> type;
    std::function<void()> toggleMeeting;
    std::function<void()> openScratchpad;
    std::function<void()> togglePalette;
    std::function<void()> nextOutputLanguage;
};
// Runs the action; true swallows the key, false lets it reach the app in front.
bool perform(ShortcutAction action, const Effects& effects);

} // namespace ShellCommands

} // namespace talvoren
