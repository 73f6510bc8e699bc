#include "shell/WindowContent.h"

#include "settings/AppSettings.h"
#include "shell/PracticeView.h"
#include "shell/ScratchpadStore.h"
#include "shell/ScratchpadView.h"
#include "web/FeedbackForm.h"
#include "web/FeedbackView.h"

namespace talvoren::WindowContent {

QWidget* home(HomeRouter&, SettingsRouter&) {
    // Wired at merge: the home window's HomeView.
    return nullptr;
}

QWidget* onboarding(int, std::function<void()>) {
    // Wired at merge: the first-run OnboardingView.
    return nullptr;
}

QWidget* stats() {
    // Wired at merge: StatsView on StatsSummary::current(history, usage, now).
    return nullptr;
}

QWidget* feedback(std::function<void()> onClose) {
    auto* form = FeedbackForm::create();
    auto* view = new FeedbackView(*form, std::move(onClose));
    form->setParent(view);
    return view;
}

QWidget* practice() {
    return new PracticeView(AppSettings::shared().talkKeyLabel());
}

QWidget* scratchpad() {
    return new ScratchpadView(ScratchpadStore::shared());
}

} // namespace talvoren::WindowContent
