/*
 * Checks how calendar events turn into meetings, which of them count as upcoming, happening now or
 * next, when the brief card appears, and what a brief collects from past meetings. The timing
 * rules run on a Fixture whose store, setting, clock and recording flag are plain fields: a test
 * changes a field, then calls tick() or a query, and the calendar reads the new value through its
 * callbacks. The brief tests need no store and supply meetings and commitments themselves. The
 * last tests talk to a real Evolution Data Server around the current time, so they mark their
 * events with a random prefix and filter by it.
 */
#include "meetings/MeetingCalendar.h"

#include "commitments/Commitments.h"
#include "meetings/BriefCard.h"
#include "meetings/FloatingCard.h"
#include "support/EdsSource.h"
#include "support/WaitFor.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <QTimeZone>

#include <QtConcurrent>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::EdsSource;

// The offsets in the in-memory tests count from this fixed instant, so their results do not depend
// on the day or time zone of the run.
const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());

CalendarParticipant person(const QString& name, const QString& address = {}) {
    CalendarParticipant p;
    p.type = CalendarParticipant::Type::person;
    if (!name.isNull()) p.name = name;
    p.address = address;
    return p;
}

// Both numbers are seconds and startsIn may be negative: event("long-running", -1800, 3600) began
// half an hour before now and ends half an hour after it. The id doubles as the title, so tests
// can compare titles. An empty people list leaves attendees unset instead of setting an empty
// list.
CalendarEvent event(const QString& id, qint64 startsIn, qint64 lasts,
                    QList<CalendarParticipant> people = {person("Sam River")}) {
    CalendarEvent e;
    e.identifier = id;
    e.start = now.addSecs(startsIn);
    e.end = now.addSecs(startsIn + lasts);
    e.title = id;
    if (!people.isEmpty()) e.attendees = people;
    return e;
}

// The calendar service in memory, for the timing rules.
class MemoryCalendar final : public CalendarStore {
public:
    CalendarAuthorization access = CalendarAuthorization::fullAccess;
    QList<CalendarEvent> items;
    CalendarAuthorization authorization() override { return access; }
    bool requestFullAccess() override { return access == CalendarAuthorization::fullAccess; }
    // An event counts when it overlaps the range; one that ends exactly at from or starts exactly
    // at to is left out. Start and end are dereferenced, so items must have both. The result keeps
    // the order of items and ignores access, so sorting and the access check have to come from the
    // calendar under test.
    QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override {
        QList<CalendarEvent> out;
        for (const CalendarEvent& e : items)
            if (*e.end > from && *e.start < to) out << e;
        return out;
    }
    std::optional<QList<ContactCard>> contacts() override { return QList<ContactCard>{}; }
};

// Walks one event through the conversion. A title of nothing but white space becomes "Meeting".
// The current user, the room and the resource are dropped, and the remaining names are trimmed. A
// name that is itself an address gives way to one made from the attendee's address, sam.river to
// "Sam River" and JO to "Jo", while "mailto:@" yields no name at all.
TEST(MeetingCalendarEvents, BecomeMeetings) {
    CalendarEvent e = event("abc", 60, 1800, {});
    e.title = QStringLiteral("  \n ");
    CalendarParticipant me = person("Me Myself");
    me.isCurrentUser = true;
    CalendarParticipant room = person("Board Room");
    room.type = CalendarParticipant::Type::room;
    CalendarParticipant projector = person("Projector");
    projector.type = CalendarParticipant::Type::resource;
    e.attendees = QList{me,
                        room,
                        projector,
                        person("  Ana Lopez\t"),
                        person("sam@example.com", "mailto:sam.river@example.com"),
                        person({}, "mailto:JO@x.org"),
                        person({}, "mailto:@")};
    // The mixed-case host checks that call links are recognised whatever their case.
    e.location = QStringLiteral("https://us02web.ZOOM.us/j/1");
    const auto m = MeetingCalendar::meeting(e);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Meeting");
    EXPECT_EQ(m->attendees, (QStringList{"Ana Lopez", "Sam River", "Jo"}));
    EXPECT_TRUE(m->hasCallLink);
    // The start time is part of the id, so occurrences of a repeating event that share an
    // identifier still get different ids.
    EXPECT_EQ(m->id, QStringLiteral("abc-%1").arg(now.addSecs(60).toSecsSinceEpoch()));

    // With the location gone, the link has to come from the other fields: plain words in the notes
    // do not count, a meeting address in url does.
    e.location.reset();
    e.notes = QStringLiteral("Dial in by phone");
    EXPECT_FALSE(MeetingCalendar::meeting(e)->hasCallLink);
    e.url = QStringLiteral("https://meet.google.com/abc-defg");
    EXPECT_TRUE(MeetingCalendar::meeting(e)->hasCallLink);
    // Without an end there is no meeting at all, so callers must test the optional before using
    // it.
    e.end.reset();
    EXPECT_FALSE(MeetingCalendar::meeting(e));
}

// The calendar's callbacks capture this and read the fields when called, so a test can change on,
// recording, clock or store between two calls. The calendar is declared last because it must be
// built after the fields it reads and destroyed before them.
struct Fixture {
    MemoryCalendar store;
    bool on = true;
    bool recording = false;
    QDateTime clock = now;
    QList<CalendarMeeting> taken;
    MeetingCalendar calendar{[this] {
        MeetingCalendar::Context c;
        c.store = &store;
        c.calendarMeetings = [this] { return on; };
        c.setCalendarMeetings = [this](bool value) { on = value; };
        c.now = [this] { return clock; };
        c.isRecording = [this] { return recording; };
        c.takeNotes = [this](const CalendarMeeting& e) { taken << e; };
        return c;
    }()};
};

// The items are listed out of order, so the expected titles also check the sorting by start. The
// argument is in minutes: "far" starts after 800 and falls outside 720. "long-running" stays
// because it has not ended, "link-only" because its notes hold a call link. "room-only" goes the
// way of "alone", since a room is not a person.
TEST(MeetingCalendarEvents, UpcomingKeepsMeetingsWithPeopleOrALink) {
    Fixture f;
    CalendarEvent allDay = event("all-day", 3600, 86400);
    allDay.allDay = true;
    CalendarEvent cancelled = event("cancelled", 3600, 600);
    cancelled.cancelled = true;
    CalendarEvent linkOnly = event("link-only", 7200, 600, {});
    linkOnly.notes = QStringLiteral("join at https://teams.microsoft.com/l/x");
    CalendarParticipant room = person("Room 1");
    room.type = CalendarParticipant::Type::room;
    f.store.items = {event("later", 5000, 600),
                     allDay,
                     cancelled,
                     event("ended", -1200, 600),
                     event("alone", 600, 600, {}),
                     linkOnly,
                     event("long-running", -1800, 3600),
                     event("room-only", 900, 600, {room}),
                     event("far", 800 * 60, 600)};
    QStringList titles;
    for (const auto& m : f.calendar.upcoming(720))
        titles << m.title;
    EXPECT_EQ(titles, (QStringList{"long-running", "later", "link-only"}));

    // The store still returns its events here, so the empty answer shows that the calendar itself
    // looks at the access level.
    f.store.access = CalendarAuthorization::writeOnly;
    EXPECT_TRUE(f.calendar.upcoming(720).isEmpty());
}

// The event runs from 300 s to 900 s. At 0 s it is exactly five minutes away and counts; one
// second earlier it does not. At 899 s it still counts, at 900 s it is over. The last check is
// inside the event, at 400 s, so just the setting can be what hides it.
TEST(MeetingCalendarEvents, HappeningNowFromFiveMinutesBeforeUntilTheEnd) {
    Fixture f;
    f.store.items = {event("soon", 300, 600)};
    EXPECT_EQ(f.calendar.happeningNow()->title, "soon");
    f.clock = now.addSecs(-1);
    EXPECT_FALSE(f.calendar.happeningNow());
    f.clock = now.addSecs(900 - 1);
    EXPECT_TRUE(f.calendar.happeningNow());
    f.clock = now.addSecs(900);
    EXPECT_FALSE(f.calendar.happeningNow());
    f.clock = now.addSecs(400);
    f.on = false;
    EXPECT_FALSE(f.calendar.happeningNow());
}

TEST(MeetingCalendarTicks, NextAndTheBriefCardWindow) {
    Fixture f;
    int changes = 0;
    QObject::connect(&f.calendar, &MeetingCalendar::nextChanged, [&] { ++changes; });
    // The brief window opens 150 s before the start, so "first" is one second short of it at the
    // initial tick. It is the next meeting already, because next() does not wait for that window.
    f.store.items = {event("first", 151, 600), event("second", 400, 600)};
    f.calendar.tick();
    EXPECT_EQ(f.calendar.next()->title, "first");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(f.calendar.briefed().isEmpty()); // 151 s away: not yet
    f.calendar.tick();
    EXPECT_EQ(changes, 1); // unchanged next: no notification

    f.clock = now.addSecs(1); // 150 s away
    // A card held back by a recording is not noted as briefed; otherwise the tick after the
    // recording ends would skip the meeting and its card would never show.
    f.recording = true;
    f.calendar.tick();
    EXPECT_TRUE(f.calendar.briefed().isEmpty()); // no card while recording
    f.recording = false;
    f.calendar.tick();
    EXPECT_EQ(f.calendar.briefed().size(), 1);
    ASSERT_TRUE(f.calendar.panel());
    EXPECT_TRUE(f.calendar.panel()->isVisible());

    // The second is in its window too, but the walk stops at the first, already briefed.
    f.clock = now.addSecs(300);
    f.calendar.tick();
    EXPECT_EQ(f.calendar.briefed().size(), 1);
    // Exactly 300 s after the first's start it has left; the second is shown.
    f.clock = now.addSecs(151 + 300);
    // "first" runs until 751 s, so at 451 s it is the time since its start, not its end, that lets
    // the walk move on to "second", which began 51 s ago.
    f.calendar.tick();
    EXPECT_EQ(f.calendar.briefed().size(), 2);

    // Turning the setting off must also clear a next meeting found earlier, not just stop new
    // searches.
    f.on = false;
    f.calendar.tick();
    EXPECT_FALSE(f.calendar.next());
}

// Notes started elsewhere (a call offer) take the brief card away: its "Take notes" is done.
TEST(MeetingCalendarTicks, TheBriefLeavesOnceNotesStart) {
    Fixture f;
    // At 120 s before the start the event is already inside the 150 s window, so the first tick
    // shows the card.
    f.store.items = {event("standup", 120, 600)};
    f.calendar.tick();
    ASSERT_TRUE(f.calendar.panel());
    ASSERT_TRUE(f.calendar.panel()->isVisible());
    EXPECT_FALSE(f.calendar.panel()->isLeaving());
    f.recording = true;
    f.calendar.tick();
    // Either state will do: the card may still be on its way out when the tick returns, or be
    // hidden already.
    EXPECT_TRUE(f.calendar.panel()->isLeaving() || !f.calendar.panel()->isVisible());
}

// A brief and a call offer showing at once stand one under the other; a card on its way out
// leaves its place to the next.
TEST(FloatingCards, CardsShowingAtOnceDoNotCoverEachOther) {
    // Builds a card around content of a fixed size, so the positions compared below do not depend
    // on what a real card would show.
    const auto card = [](const QString& title, QSize size) {
        auto* c = new FloatingCard(title);
        auto* content = new QWidget;
        content->setFixedSize(size);
        c->setContent(content);
        return std::unique_ptr<FloatingCard>(c);
    };
    auto brief = card("brief", QSize(380, 260));
    auto offer = card("offer", QSize(340, 104));
    brief->present(16, 12, 0);
    offer->present(16, 12, 0);
    EXPECT_FALSE(brief->geometry().intersects(offer->geometry()));
    // Not intersecting could also mean side by side or the other way up; this pins the second card
    // below the first.
    EXPECT_GE(offer->geometry().top(), brief->geometry().bottom());

    offer->dismiss(10000);
    // The place must be given up while the old card is still leaving, so that state is confirmed
    // before the next card is presented.
    ASSERT_TRUE(offer->isLeaving());
    auto later = card("later", QSize(340, 104));
    later->present(16, 12, 0);
    EXPECT_EQ(later->geometry().top(), offer->geometry().top());
}

TEST(MeetingCalendarTicks, ConnectTurnsTheSettingOnAndTicks) {
    Fixture f;
    f.on = false;
    f.store.items = {event("first", 3000, 600)};
    f.store.access = CalendarAuthorization::denied;
    // A refused connect leaves the setting as it was. Once access is granted, connect() turns the
    // setting on and ticks by itself, which is why next() is filled without a tick() here.
    EXPECT_FALSE(f.calendar.connect());
    EXPECT_FALSE(f.on);
    f.store.access = CalendarAuthorization::fullAccess;
    EXPECT_TRUE(f.calendar.connect());
    EXPECT_TRUE(f.on);
    EXPECT_EQ(f.calendar.next()->title, "first");
}

// A negative daysAgo dates the meeting after now. The notes carry three summary sentences followed
// by another section, so a brief has to show that it cuts after the second sentence and stops at
// the heading.
Meeting past(const QString& id, const QString& title, qint64 daysAgo, QStringList attendees = {},
             const QString& transcript = {}) {
    Meeting m;
    m.id = id;
    m.title = title;
    m.date = now.addDays(-daysAgo);
    m.status = Meeting::Status::ready;
    if (!attendees.isEmpty()) m.attendees = attendees;
    m.transcript = transcript;
    m.notes = QStringLiteral("## Summary\nNotes of %1. More. Even more.\n## Next").arg(id);
    return m;
}

TEST(MeetingBriefs, RelatedMeetingsAndOpenItems) {
    // Meetings relate by title, ignoring case, or by a person's name. "Sam Okafor" as a transcript
    // speaker matches the attendee "Sam River" on the first name, while "samantha" is a different
    // word and "B" is too short to match "B Two". A meeting dated after the event and a failed one
    // do not count, even with the right title.
    CalendarMeeting sync{"e-1", "Weekly sync", now, now.addSecs(1800), {"Sam River", "B Two"}, false};
    Meeting byTitle = past("m1", "Other", 2);
    byTitle.calendarTitle = QStringLiteral("weekly SYNC");
    Meeting bySpeaker = past("m2", "Chat", 1, {}, QStringLiteral("[00:01] Sam Okafor: hi"));
    Meeting samantha = past("m3", "Chat", 1, {"samantha"});
    Meeting oneLetter = past("m4", "Chat", 1, {"B"});
    Meeting future = past("m5", "Weekly sync", -1);
    Meeting failed = past("m6", "Weekly sync", 3);
    failed.status = Meeting::Status::failed;
    const QList<Meeting> meetings{byTitle, bySpeaker, samantha, oneLetter, future, failed};

    QList<MeetingBrief::Commitment> open;
    for (int i = 0; i < 6; ++i)
        open << MeetingBrief::Commitment{
            QStringLiteral("Task %1").arg(i), "Sam", "", i % 2 ? "m1" : "m2", {}};
    // These three go in front of the six tasks, so they are looked at first. The one with a done
    // note and the one from the unrelated m3 are left out, so the five open places go to this
    // first item and to Task 0 to Task 3.
    open.insert(0, {"Send You the notes", "", "**Due:** next Friday,", "m1", {}});
    open.insert(1, {"done", "Sam", "", "m1", QStringLiteral("shipped")});
    open.insert(2, {"elsewhere", "Sam", "", "m3", {}});

    const MeetingBrief brief = MeetingCalendar::brief(sync, meetings, open);
    ASSERT_TRUE(brief.lastMeeting);
    EXPECT_EQ(brief.lastMeeting->id, "m2"); // newest first
    EXPECT_EQ(brief.lastMeeting->summary, "Notes of m2. More.");
    ASSERT_EQ(brief.open.size(), 5);
    // An empty owner becomes "You", the capital in the middle of the task is lowered, and the due
    // text loses its bold label and trailing comma.
    EXPECT_EQ(brief.open[0], (MeetingBrief::Open{"Send you the notes", "You", "next Friday"}));
    EXPECT_EQ(brief.open[1].task, "Task 0");
    EXPECT_EQ(brief.open[4].task, "Task 3");

    // An untitled event matches by people only.
    CalendarMeeting untitled{"e-2", "Meeting", now, now, {}, true};
    Meeting called = past("m7", "Meeting", 1);
    EXPECT_FALSE(MeetingCalendar::brief(untitled, {called}, {}).lastMeeting);
}

TEST(MeetingBriefs, OpenItemsAreTheCurrentCommitments) {
    QTemporaryDir dir;
    const QString file = dir.filePath("commitments.json");
    Meeting last = past("m1", "Weekly sync", 1);
    // The item format is task, dash, owner and an optional date after a comma, so the first line
    // gives "Send the deck", "Sam" and "Friday", and the second has no due text.
    last.notes =
        last.notes.text() + "\n## Action items\n- [ ] Send the deck — Sam, Friday\n- [ ] Book a room — You";
    const QList<Meeting> meetings{last};
    MeetingCalendar::Context context;
    context.meetings = [&] { return meetings; };
    // The commitments come from the notes or from the saved file, whichever currentCommitments()
    // picks for the meetings it is given. The three steps below change just that file.
    context.commitments = [&](const QList<Meeting>& shown) {
        return MeetingCalendar::currentCommitments(shown, file);
    };
    MeetingCalendar calendar(context);
    const CalendarMeeting sync{"e-1", "Weekly sync", now, now.addSecs(1800), {}, false};

    // Nothing organised yet: the items as written in the notes.
    EXPECT_EQ(calendar.brief(sync).open,
              (QList<MeetingBrief::Open>{{"Send the deck", "Sam", "Friday"}, {"Book a room", "You", ""}}));

    // The organised list saved for exactly these meetings, without what it marks done.
    QList<Commitments::Item> organised = Commitments::parse(meetings);
    ASSERT_EQ(organised.size(), 2);
    organised[0].task = "Send the final deck";
    organised[1].doneNote = QStringLiteral("Booked on Monday");
    ASSERT_TRUE(Commitments::save({Commitments::cacheKey(meetings), organised, "model"}, file));
    EXPECT_EQ(calendar.brief(sync).open,
              (QList<MeetingBrief::Open>{{"Send the final deck", "Sam", "Friday"}}));

    // Saved for other meetings: parsed again.
    ASSERT_TRUE(Commitments::save({"another key", organised, "model"}, file));
    EXPECT_EQ(calendar.brief(sync).open.size(), 2);
}

TEST(MeetingBriefs, SummaryCleanWhenAndHiding) {
    EXPECT_EQ(
        MeetingCalendar::summary(
            "# T\n## summary\nWe chose the blue plan. Launch moves to May. Budget is fine.\n## Next\nx"),
        "We chose the blue plan. Launch moves to May.");
    // Without a summary heading the text before the first heading serves, again cut after two
    // sentences; if there is none either, the result is empty.
    EXPECT_EQ(MeetingCalendar::summary("Intro line. Second one. Third.\n## Actions\n- a"),
              "Intro line. Second one.");
    EXPECT_EQ(MeetingCalendar::summary("## Actions\n- a"), "");
    EXPECT_EQ(MeetingCalendar::clean("**Owner:** Sam —"), "Sam");
    EXPECT_EQ(MeetingCalendar::clean("Due: next Friday,"), "next Friday");

    // Minutes are rounded: 150 s is 2.5 min and reads 3, 90 s is 1.5 min and reads 2. Less than 90
    // s on either side of the start reads "starting now".
    const struct {
        qint64 secondsToStart;
        const char* text;
    } whens[]{{150, "in 3 min"},
              {89, "starting now"},
              {-89, "starting now"},
              {90, "in 2 min"},
              {-300, "started 5 min ago"}};
    for (const auto& w : whens)
        EXPECT_EQ(BriefCard::when(now.addSecs(w.secondsToStart), now), w.text) << w.secondsToStart;
    EXPECT_EQ(BriefCard::with({"A", "B", "C", "D"}), "with A, B, C +1");
    EXPECT_EQ(BriefCard::with({"A", "B", "C"}), "with A, B, C");
    // 330 is the 150 s left until the start plus 180 s. For a meeting that began 200 s ago the
    // same sum gives -20, and the card gets 60 s instead.
    EXPECT_EQ(MeetingCalendar::autoHideSeconds(now.addSecs(150), now), 330);
    EXPECT_EQ(MeetingCalendar::autoHideSeconds(now.addSecs(-200), now), 60);
}

// The calendar service itself: a local calendar of the private Evolution Data Server.
QString stamp(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

TEST(MeetingCalendarService, ReadsEventsFromEvolutionDataServer) {
    auto source = EdsSource::create(EdsSource::Kind::calendar, QStringLiteral("Work"));
    ASSERT_TRUE(source);
    const QDateTime real = QDateTime::currentDateTimeUtc();
    const QString prefix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The extra text goes right before END:VEVENT, so it must be empty or made of complete lines
    // ending in CRLF. A failed ASSERT in here leaves the lambda, not the test.
    auto add = [&](const QString& name, qint64 startsIn, qint64 lasts, const QString& extra) {
        ASSERT_TRUE(
            source->addComponent(QStringLiteral("BEGIN:VEVENT\r\nUID:%1-%2\r\nSUMMARY:%2\r\nDTSTART:%3\r\n"
                                                "DTEND:%4\r\n%5END:VEVENT\r\n")
                                     .arg(prefix, name, stamp(real.addSecs(startsIn)),
                                          stamp(real.addSecs(startsIn + lasts)), extra)));
    };
    const QString people =
        QStringLiteral("ATTENDEE;CN=Ana Lopez:mailto:ana@example.com\r\nATTENDEE;CUTYPE=ROOM;CN=Room "
                       "4:mailto:r4@example.com\r\n"
                       "ATTENDEE:mailto:sam.river@example.com\r\n");
    add("standup", 600, 900, people);
    add("zoom", 1200, 900, QStringLiteral("LOCATION:https://zoom.us/j/123\r\n"));
    add("solo", 1800, 900, QString());
    add("started", -1200, 3600, people);
    add("cancelled", 2400, 900, people + QStringLiteral("STATUS:CANCELLED\r\n"));
    // The series began a week ago and has three occurrences, so the second falls 3000 s from now.
    // A reader that looked at the first start alone would miss it.
    add("weekly", -86400 * 7 + 3000, 900, people + QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=3\r\n"));
    ASSERT_TRUE(source->addComponent(
        QStringLiteral("BEGIN:VEVENT\r\nUID:%1-allday\r\nSUMMARY:allday\r\n"
                       "DTSTART;VALUE=DATE:%2\r\nDTEND;VALUE=DATE:%3\r\n%4END:VEVENT\r\n")
            .arg(prefix, real.date().toString("yyyyMMdd"), real.date().addDays(1).toString("yyyyMMdd"),
                 people)));

    MeetingCalendar::Context context;
    context.store = &CalendarStores::system();
    context.calendarMeetings = [] { return true; };
    MeetingCalendar calendar(context);
    EXPECT_EQ(calendar.authorization(), CalendarAuthorization::fullAccess);
    QList<CalendarMeeting> mine;
    // The server may hold events from other calendars, so the comparison is limited to those
    // carrying this run's prefix.
    for (const CalendarMeeting& m : calendar.upcoming(MeetingCalendar::lookahead))
        if (m.id.startsWith(prefix)) mine << m;
    QStringList titles;
    for (const CalendarMeeting& m : mine)
        titles << m.title;
    EXPECT_EQ(titles, (QStringList{"started", "standup", "zoom", "weekly"}));
    ASSERT_EQ(mine.size(), 4);
    EXPECT_EQ(mine[1].attendees, (QStringList{"Ana Lopez", "Sam River"}));
    EXPECT_EQ(mine[1].start.toSecsSinceEpoch(), real.addSecs(600).toSecsSinceEpoch());
    EXPECT_EQ(mine[1].end.toSecsSinceEpoch(), real.addSecs(1500).toSecsSinceEpoch());
    EXPECT_EQ(mine[1].id,
              QStringLiteral("%1-standup-%2").arg(prefix).arg(real.addSecs(600).toSecsSinceEpoch()));
    EXPECT_TRUE(mine[2].hasCallLink);
    EXPECT_FALSE(mine[1].hasCallLink);
    // This week's occurrence of the repeating event.
    EXPECT_EQ(mine[3].start.toSecsSinceEpoch(), real.addSecs(3000).toSecsSinceEpoch());
}

// The app asks the calendar from two threads: the calendar tick on the main thread and the name
// harvest for the dictionary on a worker. Both get whole answers, also while a calendar that
// appeared meanwhile is connected for the first time.
TEST(MeetingCalendarService, TheTickAndTheNameHarvestAskAtOnce) {
    auto source = EdsSource::create(EdsSource::Kind::calendar, QStringLiteral("Team"));
    ASSERT_TRUE(source);
    const QDateTime real = QDateTime::currentDateTimeUtc();
    const QString prefix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(source->addComponent(
        QStringLiteral("BEGIN:VEVENT\r\nUID:%1-sync\r\nSUMMARY:sync\r\nDTSTART:%2\r\nDTEND:%3\r\n"
                       "ATTENDEE;CN=Ana Lopez:mailto:ana@example.com\r\nEND:VEVENT\r\n")
            .arg(prefix, stamp(real.addSecs(600)), stamp(real.addSecs(1500)))));
    CalendarStore& store = CalendarStores::system();
    const QDateTime from = real.addSecs(-3600), to = real.addSecs(7200);
    const auto mine = [&prefix](const QList<CalendarEvent>& events) {
        int count = 0;
        for (const CalendarEvent& event : events)
            if (event.identifier.startsWith(prefix)) ++count;
        return count;
    };
    QList<QFuture<int>> workers;
    for (int i = 0; i < 4; ++i)
        workers << QtConcurrent::run([&] {
            int seen = 0;
            for (int round = 0; round < 10; ++round)
                seen += mine(store.events(from, to));
            return seen;
        });
    int seenHere = 0;
    for (int round = 0; round < 10; ++round)
        seenHere += mine(store.events(from, to));
    // One event matches, so a whole answer adds 1 and ten rounds make 10; an empty or partial
    // answer would lower the sum.
    EXPECT_EQ(seenHere, 10);
    for (QFuture<int>& worker : workers)
        EXPECT_EQ(worker.result(), 10);
}

// In the app the main thread never waits on the calendar service past a bound (the service may
// be starting, or a remote calendar slow): it gets the answer kept from the last question, and once
// a later answer differs the calendar hears of it and ticks again, so a meeting added meanwhile
// reaches the next-meeting card without another question of its own.
TEST(MeetingCalendarService, TheMainThreadIsToldOfAnswersItDidNotWaitFor) {
    auto source = EdsSource::create(EdsSource::Kind::calendar, QStringLiteral("Late"));
    ASSERT_TRUE(source);
    CalendarStore& store = CalendarStores::system();
    MeetingCalendar::Context context;
    context.store = &store;
    context.calendarMeetings = [] { return true; };
    MeetingCalendar calendar(context);
    int told = 0;
    // The queued call moves the work to the calendar's own thread, wherever the handler is called
    // from, so told and the calendar are touched there alone.
    store.setChangeHandler([&] {
        QMetaObject::invokeMethod(
            &calendar,
            [&] {
                ++told;
                calendar.tick();
            },
            Qt::QueuedConnection);
    });
    CalendarStores::boundMainThread(1);
    // The bound and the handler belong to the shared store and would outlast the test. The guard
    // is declared after told and calendar, so it removes the handler before they are destroyed,
    // also when an ASSERT returns early.
    const auto restore = qScopeGuard([&store] {
        CalendarStores::boundMainThread(-1);
        store.setChangeHandler({});
    });
    // Asks once before the meeting exists, so any answer kept from this question lacks it and the
    // later answer differs.
    calendar.tick();
    const QDateTime real = QDateTime::currentDateTimeUtc();
    const QString prefix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(source->addComponent(
        QStringLiteral("BEGIN:VEVENT\r\nUID:%1-soon\r\nSUMMARY:soon\r\nDTSTART:%2\r\nDTEND:%3\r\n"
                       "ATTENDEE;CN=Ana Lopez:mailto:ana@example.com\r\nEND:VEVENT\r\n")
            .arg(prefix, stamp(real.addSecs(120)), stamp(real.addSecs(900)))));
    const auto ours = [&] { return calendar.next() && calendar.next()->id.startsWith(prefix); };
    // The tick that asks after the meeting was added.
    calendar.tick();
    if (!ours()) {
        // Not answered in time: the late answer brings it by itself.
        EXPECT_TRUE(testing::waitFor(ours, 30000)) << "told " << told << " times";
        EXPECT_GE(told, 1);
    }
    EXPECT_EQ(calendar.authorization(), CalendarAuthorization::fullAccess);
}

} // namespace
} // namespace talvoren
