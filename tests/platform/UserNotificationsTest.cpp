#include "platform/UserNotifications.h"

#include "support/NotificationRecorder.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Background work (the after-meeting processing) may be the first to ask for the desktop's
// notifications, on a worker thread without an event loop: they still reach the desktop.
TEST(UserNotifications, MadeFirstOffTheMainThreadTheyStillReachTheDesktop) {
    testing::NotificationRecorder desktop;
    ASSERT_TRUE(desktop.isServing());
    QtConcurrent::run([] {
        UserNotifications::system().post(QStringLiteral("meeting.weekly"), QStringLiteral("Notes ready"),
                                         QStringLiteral("Weekly sync"), {});
    }).waitForFinished();
    ASSERT_TRUE(desktop.waitForCalls(1));
    EXPECT_EQ(desktop.calls().first().summary, QStringLiteral("Notes ready"));
    EXPECT_EQ(UserNotifications::system().thread(), QCoreApplication::instance()->thread());
}

} // namespace
} // namespace talvoren
