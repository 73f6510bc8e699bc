/*
 * Turns an action name picked in the menu into work done by the services in m_s or the windows in
 * m_windows. run() looks the name up and calls a service hook, opens a window, or goes on to one
 * of the public methods further down, which can also be called directly. The toggles read the
 * present state from the settings or the meeting recorder and then reverse it, so the one thing
 * kept here between calls is the meeting timer. The std::function hooks are tested before use,
 * while the service pointers are dereferenced as they are and must be set before a command runs.
 */
#include "shell/AppDelegate.h"

#include "dictation/DictationController.h"
#include "platform/Clipboard.h"
#include "platform/SystemPermissions.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "shell/MeetingToggle.h"

#include <QtConcurrent>

namespace talvoren {

// The table is built once, on the first call, and shared by later ones. Its entries therefore
// capture nothing and are given the delegate and the data on each call.
void AppDelegate::run(const QString& action, const QVariant& data) {
    // The menu's commands by name; the window commands go to the windows.
    static const QHash<QString, std::function<void(AppDelegate&, const QVariant&)>> commands{
        {QStringLiteral("runProblemFix"),
         [](AppDelegate& d, const QVariant& v) { d.runProblemFix(v.toString()); }},
        {QStringLiteral("installUpdate"),
         [](AppDelegate& d, const QVariant&) {
             // Needs three things in turn: a version hook, a version returned by it, and an
             // install hook. With no update on offer the command does nothing.
             if (d.m_s.updateVersion && d.m_s.updateVersion() && d.m_s.installUpdate) d.m_s.installUpdate();
         }},
        {QStringLiteral("pasteLast"), [](AppDelegate& d, const QVariant&) { d.pasteLast(250); }},
        {QStringLiteral("copyLast"), [](AppDelegate& d, const QVariant&) { d.copyLast(); }},
        {QStringLiteral("copyEntry"), [](AppDelegate& d, const QVariant& v) { d.copyEntry(v); }},
        {QStringLiteral("toggleMeeting"), [](AppDelegate& d, const QVariant&) { d.toggleMeeting(); }},
        {QStringLiteral("openPalette"), [](AppDelegate& d, const QVariant&) { d.openPalette(); }},
        {QStringLiteral("pickWriteIn"), [](AppDelegate& d, const QVariant& v) { d.pickWriteIn(v); }},
        {QStringLiteral("transcribeFile"),
         [](AppDelegate& d, const QVariant&) {
             // Next turn, once the menu has closed.
             d.later(0, [&d] {
                 if (d.m_s.transcribeFile) d.m_s.transcribeFile();
             });
         }},
        {QStringLiteral("toggleCaptions"), [](AppDelegate& d, const QVariant&) { d.toggleCaptions(); }},
        {QStringLiteral("toggleBlocked"), [](AppDelegate& d, const QVariant& v) { d.toggleBlocked(v); }},
        {QStringLiteral("checkForUpdates"),
         [](AppDelegate& d, const QVariant&) {
             if (d.m_s.checkForUpdates) d.m_s.checkForUpdates();
         }},
        {QStringLiteral("openMeetings"),
         [](AppDelegate& d, const QVariant&) { d.m_windows->showHome(HomePage::meetings); }},
        {QStringLiteral("openHome"),
         [](AppDelegate& d, const QVariant&) { d.m_windows->showHome(HomePage::home); }},
        {QStringLiteral("openHistory"),
         [](AppDelegate& d, const QVariant&) { d.m_windows->showSettings(SettingsTab::history); }},
        {QStringLiteral("openSettings"),
         [](AppDelegate& d, const QVariant&) { d.m_windows->showSettings(SettingsTab::general); }},
        {QStringLiteral("openScratchpad"),
         [](AppDelegate& d, const QVariant&) { d.m_windows->openScratchpad(); }},
        {QStringLiteral("openStats"), [](AppDelegate& d, const QVariant&) { d.m_windows->openStats(); }},
        {QStringLiteral("openPractice"),
         [](AppDelegate& d, const QVariant&) { d.m_windows->openPractice(); }},
        {QStringLiteral("openOnboarding"),
         [](AppDelegate& d, const QVariant&) { d.m_windows->showOnboarding(0); }},
        {QStringLiteral("openFeedback"),
         [](AppDelegate& d, const QVariant&) { d.m_windows->openFeedback(); }},
        {QStringLiteral("shareApp"),
         [](AppDelegate& d, const QVariant&) {
             if (d.m_s.shareApp) d.m_s.shareApp();
         }},
        {QStringLiteral("grantAccessibility"),
         [](AppDelegate& d, const QVariant&) { d.grantAccessibility(); }},
        {QStringLiteral("grantMicrophone"), [](AppDelegate& d, const QVariant&) { d.grantMicrophone(); }},
        {QStringLiteral("retryLast"), [](AppDelegate& d, const QVariant&) { d.retryLast(); }},
        {QStringLiteral("quit"),
         [](AppDelegate& d, const QVariant&) {
             if (d.m_s.quit) d.m_s.quit();
         }},
    };
    const auto it = commands.find(action);
    if (it != commands.end()) it.value()(*this, data);
}

void AppDelegate::showMessage(const QString& text, bool isError, double seconds,
                              const std::optional<QString>& spoken) {
    m_s.dictation->showMessage(text, isError, seconds, spoken);
}

// The text is taken from the history now and copied into the delayed action, so a dictation that
// ends during the wait doesn't change what is typed. With an empty history nothing is scheduled.
void AppDelegate::pasteLast(int delayMs) {
    const std::optional<HistoryItem> last = m_s.history->last();
    if (!last) return;
    // The delay lets the menu or palette close and the app before it take the focus back.
    later(delayMs, [this, text = last->text] {
        // Read when the delay is over, so the trailing space follows the setting as it stands at
        // typing time.
        const QString typed = m_s.settings->addTrailingSpace() ? text + QLatin1Char(' ') : text;
        if (m_s.type) m_s.type(typed);
    });
}

void AppDelegate::copyLast() {
    if (const std::optional<HistoryItem> last = m_s.history->last())
        m_s.clipboard->writeText(last->text, false);
}

void AppDelegate::copyEntry(const QVariant& text) {
    // run() passes an invalid QVariant when an action carries no data. Returning here leaves the
    // clipboard as it was instead of writing an empty string over it.
    if (text.typeId() != QMetaType::QString) return;
    m_s.clipboard->writeText(text.toString(), false);
}

// Data that isn't a string becomes an empty language, which setWriteIn() takes as no fixed output
// language.
void AppDelegate::pickWriteIn(const QVariant& language) {
    setWriteIn(language.typeId() == QMetaType::QString ? language.toString() : QString());
}

void AppDelegate::setWriteIn(const QString& language) {
    m_s.settings->setOutputLanguage(language);
    // The setting keeps the full name, while the message drops whatever follows " (". "Portuguese
    // (Brazil)" is announced as "Writing in Portuguese"; a name without a bracket is shown whole.
    const QString message =
        language.isEmpty() ? QStringLiteral("Writing as you speak")
                           : QStringLiteral("Writing in ") + language.section(QStringLiteral(" ("), 0, 0);
    showMessage(message, false, 1.6);
}

void AppDelegate::toggleBlocked(const QVariant& bundleID) {
    if (bundleID.typeId() != QMetaType::QString) return;
    const QString id = bundleID.toString();
    QStringList blocked = m_s.settings->blockedApps();
    // removeOne() is both the test and the removal: it returns false when the id isn't in the
    // list, and the id is then added.
    if (!blocked.removeOne(id)) blocked << id;
    m_s.settings->setBlockedApps(blocked);
}

void AppDelegate::toggleCaptions() {
    AppSettings& settings = *m_s.settings;
    settings.setShowCaptions(!settings.showCaptions());
    // Reads the setting back after the flip, so captions are prepared when they have just been
    // turned on and not when turned off.
    if (settings.showCaptions() && m_s.prepareCaptions) m_s.prepareCaptions(settings.language());
}

void AppDelegate::toggleMeeting() {
    MeetingToggle& meetings = *m_s.meetings;
    if (meetings.isRecording()) {
        // "Take notes" for a calendar event never stops the recording that runs: the window
        // shows it instead.
        if (meetings.takeEventRequest()) {
            m_windows->showHome(HomePage::meetings);
            return;
        }
        // Deleting the timer at once stops the ticks and also clears the QPointer, which lets the
        // next start see that it has to make a new one.
        if (m_meetingTimer) delete m_meetingTimer.data();
        updateStatusIcon();
        showMessage(QStringLiteral("Writing meeting notes…"), false, 2.5);
        m_windows->showHome(HomePage::meetings);
        meetings.stop();
        // Refreshed a second time because the first refresh ran before stop(), while the recorder
        // could still report a recording.
        updateStatusIcon();
        return;
    }
    // The live notes and the notes afterwards need the provider's key.
    m_s.settings->readKeyAgain(false);
    // The message alone doesn't mean failure; isRecording() decides. A message with a running
    // recording is shown for 5 seconds as a problem with a meeting that did start, and without one
    // it gives the reason for the failed start, or a general text if empty.
    const std::optional<QString> message = meetings.start();
    if (meetings.isRecording()) {
        // A timer left from an earlier recording is used again, so the icon never gets two
        // refreshes a second.
        if (!m_meetingTimer) {
            m_meetingTimer = new QTimer(this);
            m_meetingTimer->setInterval(1000);
            connect(m_meetingTimer, &QTimer::timeout, this, &AppDelegate::updateStatusIcon);
            m_meetingTimer->start();
        }
        updateStatusIcon();
        if (message) {
            showMessage(*message, true, 5.0);
        } else {
            // Just the first source is named: with "A" and "B" the message ends in "you and A".
            const QStringList sources = meetings.sources();
            showMessage(QStringLiteral("Meeting notes started: recording ") +
                            (sources.isEmpty() ? QStringLiteral("you and the call")
                                               : QStringLiteral("you and ") + sources.first()),
                        false, 2.0);
        }
        m_windows->showHome(HomePage::meetings);
    } else {
        showMessage(message.value_or(QStringLiteral("Couldn't start recording")), true, 3.0);
    }
}

// Makes the request and opens the settings page each time, without looking at the current status
// first, unlike grantMicrophone().
void AppDelegate::grantAccessibility() {
    m_s.permissions->requestAccessibility();
    m_s.permissions->openSettings(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
}

void AppDelegate::grantMicrophone() {
    SystemPermissions* permissions = m_s.permissions;
    // The system's question is asked while the user has not answered yet; in any other state the
    // settings page is opened instead. The request runs on a pool thread so that waiting for an
    // answer can't hold up the main thread, and it captures the permissions pointer rather than
    // the delegate, so that object must outlive the job.
    if (permissions->microphoneStatus() == AuthorizationStatus::notDetermined) {
        // The answer is not used: the problem list reads the state again when it is next built.
        (void)QtConcurrent::run([permissions] { permissions->requestMicrophoneAccess(); });
        return;
    }
    permissions->openSettings(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"));
}

void AppDelegate::retryLast() {
    // Waits the same 250 ms as the menu's pasteLast, leaving time for the focus to return to the
    // user's app.
    later(250, [this] { m_s.dictation->retryLast(); });
}

void AppDelegate::openPalette() {
    if (m_s.togglePalette) m_s.togglePalette();
}

} // namespace talvoren
