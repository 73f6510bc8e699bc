#pragma once

#include "meetings/MeetingCalendar.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

namespace talvoren {

class Workspace;

// Watches for the start of a call (someone records from a microphone while a call application,
// or a browser tab of a web call service, is running) and offers meeting notes once per call in
// a small card at the top right that hides itself after 25 s. Main thread only.
class MeetingDetector final : public QObject {
    Q_OBJECT
public:
    struct Context {
        Workspace* workspace = nullptr;
        std::function<bool()> offerMeetingNotes = [] { return true; };
        std::function<void(bool)> setOfferMeetingNotes = [](bool) {};
        std::function<bool()> isRecording = [] { return false; };
        std::function<bool()> dictationBusy = [] { return false; };
        std::function<bool()> someoneIsRecording = [] { return false; };
        std::function<bool()> accessibilityTrusted = [] { return true; };
        std::function<std::optional<CalendarMeeting>()> happeningNow = [] { return std::nullopt; };
        // "Start notes": asks the app to toggle meeting notes.
        std::function<void()> startNotes = [] {};
        int pollMs = 5000;
        int hideAfterMs = 25'000;
    };

    explicit MeetingDetector(Context context, QObject* parent = nullptr);
    ~MeetingDetector() override;
    // The app's detector on the desktop's windows and the sound server.
    static Context appContext();

    // Polls every 5 s, the first time 5 s from now.
    void start();
    // One poll; the timer runs it.
    void check();
    static std::optional<QString> callApp(const Workspace& workspace, bool accessibilityTrusted);

    static const QSet<QString>& chatApps();
    static const QList<std::pair<QRegularExpression, QString>>& callTabs();

    bool offeredThisCall() const { return m_offeredThisCall; }
    FloatingCard* panel() const { return m_panel; }

private:
    void show(const QString& app);
    void hide();

    Context m_context;
    QTimer m_timer;
    QTimer m_hideTimer;
    bool m_offeredThisCall = false;
    QPointer<FloatingCard> m_panel;
};

// The offer's content: the call, "Take notes with who said what?" and three buttons.
class MeetingOffer final : public QWidget {
    Q_OBJECT
public:
    MeetingOffer(const QString& title, std::function<void()> start, std::function<void()> dismiss,
                 std::function<void()> never, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace talvoren
