#include "shell/WindowContent.h"

#include "home/HomeServices.h"
#include "home/HomeView.h"
#include "meetings/MeetingStore.h"
#include "onboarding/OnboardingView.h"
#include "platform/Preferences.h"
#include "settings-window/SettingsPages.h"
#include "settings-window/SettingsTabs.h"
#include "settings-window/SettingsTabsStack.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "shell/PracticeView.h"
#include "shell/ScratchpadStore.h"
#include "shell/ScratchpadView.h"
#include "web/FeedbackForm.h"
#include "web/FeedbackView.h"

namespace talvoren::WindowContent {

QWidget* home(HomeRouter& router, SettingsRouter& settingsRouter) {
    // The commitments' ticks live in the user's preferences; the window keeps its own handle.
    static Preferences* preferences = PreferencesDomains::standard().release();
    HomeContext context{router, MeetingStore::shared(), HistoryStore::shared(), AppSettings::shared(),
                        nullptr, nullptr, {}};
    context.preferences = preferences;
    context.panes.settingsTab = [&settingsRouter](const QString& tab, QWidget* parent) -> QWidget* {
        std::unique_ptr<QWidget> page;
        if (tab == QLatin1String("dictionary")) page = SettingsPages::dictionaryTab();
        else if (tab == QLatin1String("snippets")) page = SettingsPages::snippetsTab();
        else if (tab == QLatin1String("general") || tab == QLatin1String("meetings") ||
                 tab == QLatin1String("advanced"))
            return new SettingsTabsStack(SettingsContext::app(&settingsRouter), parent);
        if (page) page->setParent(parent);
        return page.release();
    };
    return new HomeView(std::move(context));
}

QWidget* onboarding(int step, std::function<void()> onFinish) {
    return new OnboardingView(step, std::move(onFinish));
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
