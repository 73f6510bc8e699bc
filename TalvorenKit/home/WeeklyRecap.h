#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace talvoren {

class AppSettings;
class Clipboard;
class Preferences;
class UsageStats;
class UserNotifications;

// Posts, once a week on Monday from 9:00, a notification that sums up the dictation week, and
// routes clicks on every notification of the app: one carrying "meetingID" opens that meeting,
// any other the statistics window.
//
// Main thread only. Borrowed collaborators must outlive it.
class WeeklyRecap final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static inline const QString identifier = QStringLiteral("weekly-recap");
    static inline const QString title = QStringLiteral("Your week with Talvoren");
    static inline const QString lastSentKey = QStringLiteral("recap.lastSent");

    WeeklyRecap(Preferences& prefs, AppSettings& settings, UsageStats& usage,
                UserNotifications& notifications, Clock now = {}, QObject* parent = nullptr);
    // The app's: standard preferences, shared settings and counters, the desktop's notifications.
    static WeeklyRecap& shared();

    // Run when a notification without a meeting id is clicked / with one.
    std::function<void()> onOpen;
    std::function<void(const QString& meetingID)> onOpenMeeting;

    // Checks every hour and once 30 s from now.
    void start();
    bool isStarted() const { return m_timer.isActive(); }
    // The weekly decision; posts and records the time when due.
    void checkNow();
    // What a click on a notification with `userInfo` does.
    void handleClick(const QVariantMap& userInfo);

    // Monday, 9:00 or later, words in the last week, and more than five days since the last one.
    static bool isDue(const QDateTime& now, const std::optional<QDateTime>& lastSent, qint64 wordsLastWeek);
    // "2,345 words, 1 h 15 min saved · 3-day streak"
    static QString message(qint64 words, qint64 minutesSaved, qint64 streak);
    static inline const QString shareIDKey = QStringLiteral("recap.shareID");
    // The id share links carry: random, made once and kept in `prefs`, and unrelated to the
    // install id of the usage reports, so a public link cannot be tied to them.
    static QString shareID(Preferences& prefs);
    // The site with path "/" and r = the first 8 characters of the share id without "-".
    static QUrl shareLink(const QUrl& site, const QString& shareID);
    static QString shareText();
    // Puts the sentence and the link, as one line, on the clipboard (there is no sharing picker
    // on the Linux desktop).
    static void share(Clipboard& clipboard, const QUrl& site, const QString& shareID);

private:
    Preferences& m_prefs;
    AppSettings& m_settings;
    UsageStats& m_usage;
    UserNotifications& m_notifications;
    Clock m_now;
    QTimer m_timer;
};

} // namespace talvoren
