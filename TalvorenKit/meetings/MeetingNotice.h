#pragma once

#include "meetings/Meeting.h"

#include <QString>

namespace talvoren {

class UserNotifications;

// The user notifications about meetings; a click opens the meeting named by "meetingID".
namespace MeetingNotice {

QString readyTitle(const Meeting& meeting);
QString readyBody(const Meeting& meeting);
QString failedTitle(const Meeting& meeting);
QString failedBody();

void ready(UserNotifications& notifications, const Meeting& meeting);
void failed(UserNotifications& notifications, const Meeting& meeting);

} // namespace MeetingNotice

} // namespace talvoren
