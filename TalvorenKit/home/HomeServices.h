#pragma once

#include "home/HomeRouter.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace talvoren {

class AppSettings;
class DashboardSearch;
class HistoryStore;
class MeetingStore;
class Preferences;
struct Meeting;

// One upcoming calendar event, as the next-meeting card shows it.
struct UpcomingMeeting {
    QString id;
    QString title;
    QDateTime start;
    QDateTime end;
    QStringList attendees;
    bool hasCallLink = false;
    friend bool operator==(const UpcomingMeeting&, const UpcomingMeeting&) = default;
};

// What the home window reads of the running meeting recording; the shell adapts the meeting
// controller to it. Main thread.
class HomeRecording : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HomeRecording() override = default;

    virtual bool isRecording() const = 0;
    // The start of the running recording; none when no recorder runs.
    virtual std::optional<QDateTime> startedAt() const = 0;
    // Names the recording about to start after a calendar event.
    virtual void setPendingEvent(const UpcomingMeeting& event) = 0;

Q_SIGNALS:
    void changed();
};

// What the next-meeting card reads of the calendar; the shell adapts the meeting calendar to
// it. Main thread.
class HomeCalendar : public QObject {
    Q_OBJECT
public:
    enum class Access { notDetermined, restricted, denied, fullAccess, writeOnly };

    using QObject::QObject;
    ~HomeCalendar() override = default;

    // Read at every redraw, never cached.
    virtual Access access() const = 0;
    virtual std::optional<UpcomingMeeting> next() const = 0;
    // Starts the periodic check at once.
    virtual void start() = 0;
    // Asks for access; when granted turns calendar meetings on and updates next().
    virtual void connectCalendar() = 0;
    // Opens the desktop's calendar settings (access was refused).
    virtual void openSettings() = 0;
    // The brief card of an event, with its "Take notes" button running `takeNotes`. The default
    // shows the event's title and time with that button.
    virtual QWidget* briefCard(const UpcomingMeeting& event, std::function<void()> takeNotes,
                               QWidget* parent);

Q_SIGNALS:
    void nextChanged();
};

// Views of other subsystems that the home window hosts; each left empty shows a plain stand-in.
struct HomePanes {
    // The view of one meeting (notes, transcript, tools).
    std::function<QWidget*(const Meeting&, QWidget* parent)> meetingDetail;
    // The chat over all meetings and the commitments list; they open meetings through the router.
    std::function<QWidget*(HomeRouter&, QWidget* parent)> ask;
    std::function<QWidget*(HomeRouter&, QWidget* parent)> commitments;
    // A settings tab by name: "history", "tone", "dictionary", "snippets", "general", "meetings",
    // "advanced".
    std::function<QWidget*(const QString& tab, QWidget* parent)> settingsTab;
    // The store edition's pages for the Home and the Settings entries, shown while
    // Edition::appStore() holds.
    std::function<QWidget*(QWidget* parent)> storeHome;
    std::function<QWidget*(QWidget* parent)> storeSettings;
};

// Everything the home window's pages read, borrowed from the shell.
struct HomeContext {
    HomeRouter& router;
    MeetingStore& store;
    HistoryStore& history;
    AppSettings& settings;
    HomeRecording* recording = nullptr;
    HomeCalendar* calendar = nullptr;
    HomePanes panes;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The user's preferences (the commitments' ticks); without them the commitments list is not shown.
    Preferences* preferences = nullptr;
    // The clock of the backdrop's motion: UTC, as local time looks up the time zone on every call
    // and the waves read the clock many times a second.
    std::function<QDateTime()> animationNow = [] { return QDateTime::currentDateTimeUtc(); };
    // The dashboard's search and the index it keeps, made by the first dashboard shown and kept
    // for the window's life, as the user goes from page to page.
    std::shared_ptr<DashboardSearch> dashboardSearch = {};
};

} // namespace talvoren
