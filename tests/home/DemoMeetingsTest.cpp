/*
 * Checks the sample meetings in two ways: as a plain list computed from a given moment, and as
 * entries seeded into and removed from a meeting store in a temporary folder. The list tests
 * compare dates built in local time, so one of them switches the process's time zone through a
 * scoped guard before it builds any date. The store test puts one ordinary meeting beside the
 * samples and follows it through seeding twice and removing.
 */
#include "home/DemoMeetings.h"
#include "meetings/MeetingStore.h"

#include <QTemporaryDir>

#include <ctime>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Runs with the process's time zone set to `zone`, restoring it afterwards.
class ZoneGuard {
public:
    // The old value is read in the initialisers, which run before the body overwrites TZ. A
    // separate flag is kept because an unset variable and an empty one both read as an empty
    // array.
    explicit ZoneGuard(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        // Needed after either branch: the C library keeps using the zone it last read until it is
        // told to read TZ again.
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

TEST(DemoMeetingsTest, DatesUseCalendarDays) {
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 0));
    const QList<Meeting> meetings = DemoMeetings::all(now);
    ASSERT_EQ(meetings.size(), 4);
    const struct {
        const char* id;
        QDateTime date;
        double duration;
    } expected[] = {{"demo-hiring", QDateTime(QDate(2026, 3, 9), QTime(16, 0)), 1680},
                    {"demo-standup", QDateTime(QDate(2026, 3, 7), QTime(10, 0)), 1440},
                    {"demo-acme", QDateTime(QDate(2026, 3, 4), QTime(18, 0)), 2460},
                    {"demo-pricing", QDateTime(QDate(2026, 3, 1), QTime(11, 0)), 1920}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(meetings.at(i).id, expected[i].id);
        EXPECT_EQ(meetings.at(i).date, expected[i].date) << expected[i].id;
        EXPECT_EQ(meetings.at(i).duration, expected[i].duration);
        EXPECT_EQ(meetings.at(i).status, Meeting::Status::ready);
        EXPECT_FALSE(meetings.at(i).writtenBy);
        EXPECT_FALSE(meetings.at(i).notes.text().endsWith('\n'));
    }
    EXPECT_EQ(meetings.at(0).speakers(), QStringList({"You", "Vikram", "Kavya"}));
    EXPECT_TRUE(
        meetings.at(2).notes.text().contains("- [ ] Send the security questionnaire — Marisol, today"));
}

TEST(DemoMeetingsTest, ADaylightSavingChangeShiftsNoDay) {
    // Must come before the first QDateTime, since local times are resolved in the process's zone,
    // and it holds until the test ends.
    ZoneGuard zone("Europe/Berlin");
    // Clocks go forward on 29 March 2026 at 02:00: that day has 23 hours. Just after midnight on
    // 30 March, 86,400-second steps would land on 28 March for "one day back".
    const QDateTime now(QDate(2026, 3, 30), QTime(0, 30));
    const QList<Meeting> meetings = DemoMeetings::all(now);
    EXPECT_EQ(meetings.at(0).date.date(), QDate(2026, 3, 29));
    EXPECT_EQ(meetings.at(0).date.time(),
              QTime(17, 0)); // start of day + 57,600 plain seconds, over the change
    // Three calendar days back from the 30th; this day lies before the change, so its time stays
    // at 10:00.
    EXPECT_EQ(meetings.at(1).date, QDateTime(QDate(2026, 3, 27), QTime(10, 0)));
}

TEST(DemoMeetingsTest, SeedTwiceAndRemove) {
    QTemporaryDir dir;
    MeetingStore store(dir.path());
    Meeting mine;
    mine.id = "2026-03-01-1000";
    mine.title = "Mine";
    mine.date = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    mine.status = Meeting::Status::ready;
    store.save(mine);
    EXPECT_EQ(DemoMeetings::remove(store), 0);
    DemoMeetings::seed(store);
    int written = 0;
    const auto saved =
        DemoMeetings::seed(store, [&](const QString&) -> std::optional<DemoMeetings::WrittenNotes> {
            // The second meeting's request fails: it keeps its built-in notes.
            if (++written == 2) return std::nullopt;
            return DemoMeetings::WrittenNotes{"## Summary\nNew", "model-x"};
        });
    EXPECT_EQ(saved.at(0).writtenBy, QString("model-x"));
    EXPECT_FALSE(saved.at(1).writtenBy);
    // Four samples and the user's own: the second seeding replaced the first one's meetings
    // instead of adding four more.
    EXPECT_EQ(store.meetings().size(), 5);
    EXPECT_EQ(DemoMeetings::remove(store), 4);
    ASSERT_EQ(store.meetings().size(), 1);
    EXPECT_EQ(store.meetings().first().id, mine.id);
}

} // namespace
} // namespace talvoren
