/*
 * Makes the root view of each shell window and wires it to the app's shared stores and settings.
 * The home view needs the most: a meetings context, two adapters, and a set of pane callbacks that
 * create its inner views when called. Helpers made for a single view are parented to it, while
 * what several views may use lives in statics or shared objects.
 */
#include "shell/WindowContent.h"

#include "commitments/CommitmentsServices.h"
#include "home/HomeServices.h"
#include "home/HomeView.h"
#include "home/StatsView.h"
#include "meetings-window/AskMeetingsView.h"
#include "meetings-window/MeetingDetail.h"
#include "meetings/MeetingCalendar.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingStore.h"
#include "onboarding/OnboardingView.h"
#include "platform/Preferences.h"
#include "settings-window/SettingsPages.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/UsageStats.h"
#include "shell/HomeAdapters.h"
#include "shell/PracticeView.h"
#include "shell/ScratchpadStore.h"
#include "shell/ScratchpadView.h"
#include "store/LiteDictatePage.h"
#include "store/LiteDictation.h"
#include "store/LiteSettingsPage.h"
#include "web/FeedbackForm.h"
#include "web/FeedbackView.h"

namespace talvoren::WindowContent {

// The context is made on the first call and never deleted, because the panes of each home view
// built later refer to it.
QWidget* home(HomeRouter& router, SettingsRouter& settingsRouter) {
    // The meetings page hosts the meeting detail and the chat of the meetings window.
    static MeetingsWindowContext* meetings = new MeetingsWindowContext(MeetingsWindowContext::app());
    return home(router, settingsRouter, *meetings);
}

// `meetings`, `router` and `settingsRouter` are held by reference in the pane callbacks, so they
// must outlive the returned view.
QWidget* home(HomeRouter& router, SettingsRouter& settingsRouter, MeetingsWindowContext& meetings) {
    // The commitments' ticks live in the user's preferences; the window keeps its own handle.
    static Preferences* preferences = PreferencesDomains::standard().release();
    // A context with its own controller is recorded through that one; the shared controller steps
    // in only when it has none.
    auto* recording =
        new HomeRecordingAdapter(meetings.controller ? *meetings.controller : MeetingController::shared());
    auto* calendar = new HomeCalendarAdapter(MeetingCalendar::shared());
    HomeContext context{
        router, meetings.store, HistoryStore::shared(), AppSettings::shared(), recording, calendar, {}};
    context.preferences = preferences;
    // Each pane is a callback taking the parent, so a meeting detail, chat or settings tab is
    // built only when the view calls for it.
    context.panes.meetingDetail = [&meetings](const Meeting& meeting, QWidget* parent) -> QWidget* {
        return new MeetingDetail(meetings, meeting, parent);
    };
    context.panes.ask = [&meetings](HomeRouter& homeRouter, QWidget* parent) -> QWidget* {
        // Picking a meeting in the chat goes through the router, as it does from the commitments
        // pane.
        return new AskMeetingsView(
            meetings, [&homeRouter](const QString& id) { homeRouter.setMeeting(id); }, {}, parent);
    };
    // `preferences` needs no capture because it is static.
    context.panes.commitments = [&meetings](HomeRouter& home, QWidget* parent) -> QWidget* {
        return new CommitmentsView(
            meetings.store, *preferences, CommitmentsServices::app(AppSettings::shared()),
            [&home](const QString& id) { home.setMeeting(id); }, parent);
    };
    context.panes.settingsTab = [&settingsRouter](const QString& tab, QWidget* parent) {
        return SettingsPages::homeTab(tab, settingsRouter, parent);
    };
    context.panes.storeHome = [](QWidget* parent) -> QWidget* {
        return new LiteDictatePage(LiteDictation::shared(), AppSettings::shared(), parent);
    };
    context.panes.storeSettings = [](QWidget* parent) -> QWidget* {
        return new LiteSettingsPage(AppSettings::shared(), parent);
    };
    auto* view = new HomeView(std::move(context));
    // The adapters had to exist before the view, whose context refers to them. Parenting them now
    // makes them go with it; otherwise each rebuilt home view would leave two behind.
    recording->setParent(view);
    calendar->setParent(view);
    return view;
}

QWidget* onboarding(int step, std::function<void()> onFinish) {
    return new OnboardingView(step, std::move(onFinish));
}

// Passes a function rather than a finished summary: each call reads the history, the usage and the
// clock anew.
QWidget* stats() {
    return new StatsView([] {
        return StatsSummary::current(HistoryStore::shared().items(), UsageStats::shared(),
                                     QDateTime::currentDateTime());
    });
}

// The form comes first because the view takes it by reference. As a child it is destroyed only
// after the view's own destructor has run.
QWidget* feedback(std::function<void()> onClose) {
    auto* form = FeedbackForm::create();
    auto* view = new FeedbackView(*form, std::move(onClose));
    form->setParent(view);
    return view;
}

// The talk key's label is read once, when the view is made.
QWidget* practice() {
    return new PracticeView(AppSettings::shared().talkKeyLabel());
}

QWidget* scratchpad() {
    return new ScratchpadView(ScratchpadStore::shared());
}

} // namespace talvoren::WindowContent
