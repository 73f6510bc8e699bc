/*
 * Polls on a timer and posts the week's summary when isDue() agrees, then stores the time of
 * posting, which holds back the remaining checks of that Monday. Clicks come back through the same
 * notifications object and are handed to one of two callbacks. The share functions stand apart:
 * they are static and work only on their arguments.
 */
#include "home/WeeklyRecap.h"

#include "home/HomeRules.h"
#include "platform/Clipboard.h"
#include "platform/Preferences.h"
#include "platform/UserNotifications.h"
#include "settings/AppSettings.h"
#include "settings/UsageStats.h"

#include <QLocale>
#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

namespace talvoren {

WeeklyRecap::WeeklyRecap(Preferences& prefs, AppSettings& settings, UsageStats& usage,
                         UserNotifications& notifications, Clock now, QObject* parent)
    : QObject(parent), m_prefs(prefs), m_settings(settings), m_usage(usage), m_notifications(notifications),
      m_now(std::move(now)) {
    if (!m_now) m_now = [] { return QDateTime::currentDateTime(); };
    m_timer.setInterval(3600 * 1000);
    connect(&m_timer, &QTimer::timeout, this, &WeeklyRecap::checkNow);
    connect(&m_notifications, &UserNotifications::activated, this, &WeeklyRecap::handleClick);
}

WeeklyRecap& WeeklyRecap::shared() {
    // Created on the first call and never deleted, so the returned reference doesn't depend on an
    // owner.
    static WeeklyRecap* recap = [] {
        static std::unique_ptr<Preferences> prefs = PreferencesDomains::standard();
        return new WeeklyRecap(*prefs, AppSettings::shared(), UsageStats::shared(),
                               UserNotifications::system());
    }();
    return *recap;
}

void WeeklyRecap::start() {
    m_timer.start();
    // The timer's first tick comes only after an hour, so this covers an app started on Monday
    // morning. Having `this` as context drops the call if the object goes first.
    QTimer::singleShot(30 * 1000, this, &WeeklyRecap::checkNow);
}

void WeeklyRecap::checkNow() {
    const UsageStats::Totals week = m_usage.totals(7);
    if (!m_settings.weeklyRecap()) return;
    const QVariant stored = m_prefs.value(lastSentKey);
    std::optional<QDateTime> lastSent;
    // The type is tested because QVariant would also convert a string to a date. Anything but a
    // valid date counts as never sent.
    if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
        lastSent = stored.toDateTime();
    const QDateTime now = m_now();
    if (!isDue(now, lastSent, week.words)) return;
    // The desktop has no per-app permission to ask for: a notification service that is missing
    // drops the notification, as a refused permission would.
    const qint64 minutes = HomeRules::weekMinutesSaved(m_usage);
    m_notifications.post(identifier, title, message(week.words, minutes, m_usage.streak()), {});
    // Stored without regard to what became of the notification, so a dropped one is not tried
    // again at the next hourly check.
    m_prefs.setValue(lastSentKey, now);
}

void WeeklyRecap::handleClick(const QVariantMap& userInfo) {
    const QVariant id = userInfo.value(QStringLiteral("meetingID"));
    if (id.typeId() == QMetaType::QString && !id.toString().isEmpty()) {
        // With a meeting id but no callback set, the click does nothing; it doesn't fall through
        // to onOpen.
        if (onOpenMeeting) onOpenMeeting(id.toString());
        return;
    }
    if (onOpen) onOpen();
}

bool WeeklyRecap::isDue(const QDateTime& now, const std::optional<QDateTime>& lastSent,
                        qint64 wordsLastWeek) {
    // Weekday and hour are judged in local time, whatever zone the clock reports.
    const QDateTime local = now.toLocalTime();
    if (wordsLastWeek <= 0) return false;
    if (local.date().dayOfWeek() != Qt::Monday) return false;
    if (local.time().hour() <= 8) return false;
    // 432000 s is five days. After a post on Monday at 9:10, the check at 10:10 sees 3600 s and
    // stays quiet; next Monday at 9:00 sees about 604200 s and posts. Asking for a full seven days
    // would refuse that second check.
    return !lastSent || lastSent->secsTo(now) > 432000;
}

QString WeeklyRecap::message(qint64 words, qint64 minutesSaved, qint64 streak) {
    QString body = QStringLiteral("%1 words, %2 saved")
                       .arg(QLocale().toString(words), HomeRules::timeSavedText(minutesSaved));
    // A streak of one day or none is left out of the message.
    if (streak >= 2) body += QStringLiteral(" · %1-day streak").arg(streak);
    return body;
}

QString WeeklyRecap::shareID(Preferences& prefs) {
    const auto stored = prefs.stringValue(shareIDKey);
    // An empty stored id counts as missing and is replaced.
    if (stored && !stored->isEmpty()) return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    prefs.setString(shareIDKey, id);
    return id;
}

QUrl WeeklyRecap::shareLink(const QUrl& site, const QString& shareID) {
    // Built up from parts so that the site's own path, query, fragment and user name don't reach
    // the link. A site without a port gives -1, which leaves the port unset.
    QUrl link;
    link.setScheme(site.scheme());
    link.setHost(site.host());
    link.setPort(site.port());
    link.setPath(QStringLiteral("/"));
    QUrlQuery query;
    // remove() edits in place, so it works on a copy of the id.
    query.addQueryItem(QStringLiteral("r"), QString(shareID).remove(QLatin1Char('-')).left(8));
    link.setQuery(query);
    return link;
}

QString WeeklyRecap::shareText() {
    return QStringLiteral(
        "I've been using Talvoren: hold a key, talk, and clean text appears in any app. Free "
        "for Linux, Mac and Windows:");
}

void WeeklyRecap::share(Clipboard& clipboard, const QUrl& site, const QString& shareID) {
    clipboard.writeText(shareText() + QLatin1Char(' ') + shareLink(site, shareID).toString(), false);
}

} // namespace talvoren
