/*
 * Words and posts the notifications for a meeting whose notes are ready or could not be written.
 * Both go through post(), which attaches the meeting's id so that a click can find it.
 */
#include "meetings/MeetingNotice.h"

#include "platform/UserNotifications.h"

namespace talvoren::MeetingNotice {

namespace {

void post(UserNotifications& notifications, const Meeting& meeting, const QString& title,
          const QString& body) {
    // Ready and failed notices of one meeting share this identifier, which stays the same over
    // retries.
    notifications.post(QStringLiteral("meeting-") + meeting.id, title, body,
                       QVariantMap{{QStringLiteral("meetingID"), meeting.id}});
}

} // namespace

QString readyTitle(const Meeting& meeting) {
    return QStringLiteral("Notes ready: ") + meeting.title;
}

QString readyBody(const Meeting& meeting) {
    // Counts open tasks only: a line must begin with "- [ ]", so ticked or indented ones are left
    // out. Three give "3 action items. Click to open.", one drops the "s", and none gives the
    // general sentence.
    qsizetype items = 0;
    for (const QString& line : meeting.notes.text().split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("- [ ]"))) ++items;
    if (items == 0) return QStringLiteral("Summary, decisions and who said what. Click to open.");
    return QString::number(items) + QStringLiteral(" action item") +
           (items == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(". Click to open.");
}

QString failedTitle(const Meeting& meeting) {
    return QStringLiteral("Couldn't write notes for ") + meeting.title;
}
QString failedBody() {
    return QStringLiteral("The recording is saved. Open it and press Retry.");
}

void ready(UserNotifications& notifications, const Meeting& meeting) {
    post(notifications, meeting, readyTitle(meeting), readyBody(meeting));
}

void failed(UserNotifications& notifications, const Meeting& meeting) {
    post(notifications, meeting, failedTitle(meeting), failedBody());
}

} // namespace talvoren::MeetingNotice
