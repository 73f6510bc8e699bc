/*
 * Checks the Monday summary of the week's dictation: when it is due, what it says, the link it
 * shares and what a click on it opens. The first tests call the static functions with plain
 * values. The last sends real notifications over the session bus to a recorder that plays the
 * desktop, and is skipped when the recorder cannot serve. There the recap reads usage counters and
 * settings, records the time it sent, and passes clicks to the handlers set on it.
 */
#include "home/WeeklyRecap.h"
#include "home/HomeRouter.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "settings/AppSettings.h"
#include "settings/UsageStats.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/NotificationRecorder.h"
#include "support/WaitFor.h"
#include "web/Insights.h"

#include <QLocale>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// 14 December 2026 is a Monday.
QDateTime monday(int hour, int minute = 0) {
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute));
}

// Due on a Monday from 9:00, with at least one word, when the last recap is more than five days
// old (432,000 seconds). Five days, not seven, lets a recap sent at 9:30 be followed at 9:10 the
// next Monday, 20 minutes short of a week.
TEST(WeeklyRecapTest, IsDue) {
    const struct {
        QDateTime now;
        std::optional<QDateTime> lastSent;
        qint64 words;
        bool due;
    } cases[] = {
        {monday(8, 59), std::nullopt, 10, false},
        {monday(9, 0), std::nullopt, 10, true},
        {monday(9, 0), std::nullopt, 0, false},
        {monday(9, 0).addDays(-1), std::nullopt, 10, false}, // Sunday
        {monday(9, 0).addDays(1), std::nullopt, 10, false},  // Tuesday
        {monday(9, 10), monday(9, 30).addDays(-7), 10, true},
        {monday(10, 10), monday(9, 10), 10, false},
        {monday(9, 0), monday(9, 0).addSecs(-432000), 10, false}, // exactly five days
        {monday(9, 0), monday(9, 0).addSecs(-432001), 10, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeeklyRecap::isDue(c.now, c.lastSent, c.words), c.due) << c.now.toString().toStdString();
}

TEST(WeeklyRecapTest, MessageAndShareLink) {
    // Digit grouping follows the default locale, so it is fixed here for the comma in 2,345.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(WeeklyRecap::message(2345, 75, 3), "2,345 words, 1 h 15 min saved · 3-day streak");
    // A streak of one day or none is left out, while zero minutes saved is still stated.
    EXPECT_EQ(WeeklyRecap::message(800, 12, 1), "800 words, 12 min saved");
    EXPECT_EQ(WeeklyRecap::message(800, 0, 0), "800 words, 0 min saved");
    QLocale::setDefault(QLocale::c());
    // The path of the address is dropped, and the parameter holds the first eight characters of
    // the id without its dashes.
    EXPECT_EQ(
        WeeklyRecap::shareLink(QUrl("https://talvoren.app/some/path"), "3f2a9c1b-77aa-4c3e-9d1e-0123456789ab")
            .toString(),
        "https://talvoren.app/?r=3f2a9c1b");
    testing::MemoryClipboard clipboard;
    WeeklyRecap::share(clipboard, QUrl("https://talvoren.app"), "12-34-56-78-9a");
    // Dashes go before the cut: 12-34-56-78-9a becomes 123456789a and then 12345678.
    EXPECT_EQ(clipboard.text(), WeeklyRecap::shareText() + " https://talvoren.app/?r=12345678");
}

TEST(WeeklyRecapTest, TheShareLinkCarriesItsOwnKeptIdNotTheInstallId) {
    testing::MemoryPreferences prefs, other;
    const QString install = Insights::installID(prefs);
    const QString id = WeeklyRecap::shareID(prefs);
    EXPECT_EQ(WeeklyRecap::shareID(prefs), id) << "made once, then kept";
    EXPECT_EQ(prefs.stringValue(WeeklyRecap::shareIDKey), id);
    // Making the share id must not replace the install id in the same preferences.
    EXPECT_EQ(Insights::installID(prefs), install);
    const QString r = QUrlQuery(WeeklyRecap::shareLink(QUrl("https://talvoren.app"), id)).queryItemValue("r");
    EXPECT_EQ(r.size(), 8);
    // Compared without dashes, as the link's own part is, so the install id cannot be recognised
    // in a shared link.
    EXPECT_FALSE(QString(install).remove('-').startsWith(r));
    EXPECT_NE(WeeklyRecap::shareID(other), id) << "random, not derived from anything shared";
}

class WeeklyRecapBus : public ::testing::Test {
protected:
    testing::MemoryPreferences standard, scratch, usagePrefs;
    testing::MemorySecretStore secrets;
    LocaleInfo locale{QStringLiteral("US"), {QStringLiteral("en-US")}};
    AppSettings settings{standard, scratch, secrets, locale};
    // Both the counters and the recap read this member through their lambdas, so moving it moves
    // time for the two together.
    QDateTime now = monday(9, 30);
    UsageStats usage{usagePrefs, [this] { return now; }, {}};
    testing::NotificationRecorder desktop;
    FreedesktopNotifications notifications{QDBusConnection::sessionBus()};
    WeeklyRecap recap{standard, settings, usage, notifications, [this] { return now; }};
};

TEST_F(WeeklyRecapBus, PostsOnceAndAClickOpensTheMeetingOrTheStatistics) {
    if (!desktop.isServing()) GTEST_SKIP() << "no private session bus";
    // Sunday and Monday give 2355 words and 125 seconds over two days. At 40 words a minute typing
    // takes 58.9 minutes, less 2.1 spoken, shown as 57.
    usage.add(2345, 120, now.addDays(-1));
    usage.add(10, 5, now);
    settings.setWeeklyRecap(false);
    recap.checkNow();
    // A check while the recap is off leaves no sent time, so switching it on the same Monday still
    // posts.
    EXPECT_FALSE(standard.contains(WeeklyRecap::lastSentKey));
    settings.setWeeklyRecap(true);
    recap.checkNow();
    ASSERT_TRUE(desktop.waitForCalls(1));
    const auto call = desktop.calls().first();
    EXPECT_EQ(call.summary, WeeklyRecap::title);
    EXPECT_EQ(call.body, QStringLiteral("%1 words, 57 min saved · 2-day streak").arg(QLocale().toString(2355)));
    EXPECT_EQ(standard.value(WeeklyRecap::lastSentKey).toDateTime(), now);
    now = now.addSecs(3600);
    recap.checkNow(); // the same Monday: not again
    // Lets a wrongly posted second notification arrive before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(desktop.calls().size(), 1);

    HomeRouter router;
    int statistics = 0;
    recap.onOpen = [&] { ++statistics; };
    recap.onOpenMeeting = [&](const QString& id) { router.openMeeting(id); };
    desktop.click(call.id);
    // The click comes back over the bus, so the handler runs only once events are processed; hence
    // the wait.
    ASSERT_TRUE(testing::waitFor([&] { return statistics == 1; }, 5000));

    // A meeting notification carries its id: the click opens the meeting on the Meetings page.
    notifications.post("meeting-demo-acme", "Notes ready: Acme", "Click to open.",
                       {{"meetingID", QStringLiteral("demo-acme")}});
    ASSERT_TRUE(desktop.waitForCalls(2));
    desktop.click(desktop.calls().at(1).id);
    ASSERT_TRUE(testing::waitFor([&] { return router.page() == HomePage::meetings; }, 5000));
    EXPECT_EQ(router.meeting(), QString("demo-acme"));
    // The meeting click must not also reach the statistics handler.
    EXPECT_EQ(statistics, 1);
}

} // namespace
} // namespace talvoren
