#pragma once

#include "shell/Routers.h"

#include <QWidget>

#include <functional>

namespace talvoren {

struct MeetingsWindowContext;

// The root view of each shell window, one factory per kind. A factory returns null while its
// subsystem has no view in this build: its window then does not open (no placeholder is shown).
namespace WindowContent {

// The home window: HomeView on the home router and the meeting controller (pages home, meetings,
// history, appearance, style, dictionary, snippets, settings; the settings page reads `settings`).
QWidget* home(HomeRouter& home, SettingsRouter& settings);
// The same over another meetings context (its store, controller and model work), as a test drives
// a recording in the real window.
QWidget* home(HomeRouter& home, SettingsRouter& settings, MeetingsWindowContext& meetings);
// OnboardingView(initialStep:onFinish:).
QWidget* onboarding(int step, std::function<void()> onFinish);
// StatsView on a fresh StatsSummary, live.
QWidget* stats();
QWidget* feedback(std::function<void()> onClose);
QWidget* practice();
QWidget* scratchpad();

} // namespace WindowContent
} // namespace talvoren
