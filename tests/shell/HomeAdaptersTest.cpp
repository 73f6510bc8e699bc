// The home window over the app's real calendar reader and meeting controller: a calendar of the
// private Evolution Data Server and a recording on the private sound server.
#include "shell/HomeAdapters.h"

#include "home/HomePageView.h"
#include "home/HomeView.h"
#include "home/NextMeetingCard.h"
#include "meetings/BriefCard.h"
#include "meetings/MeetingCalendar.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingStore.h"
#include "platform/AppNotifications.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "shell/ViewRender.h"
#include "support/EdsSource.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"
#include "ui/HomeKit.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::EdsSource;
using testing::waitFor;

// The Z is a literal in the format, so the time has to be converted to UTC first; 14:30 at UTC+1
// has to come out as 133000Z. The compact form is the one iCalendar uses.
QString stamp(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// findChildren searches the whole tree below the widget, so labels in nested layouts and child
// widgets are found too.
QStringList texts(const QWidget& widget) {
    QStringList out;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        out << label->text();
    return out;
}

// Holds the real stores in a temporary folder, with preferences and secrets kept in memory. The
// order of the members matters: settings, usage and counting refer to members declared above them,
// which therefore are built earlier and destroyed later. The callbacks read now when they are
// called, so a test moves the clock by assigning to it.
class HomeAdapters : public ::testing::Test {
protected:
    QTemporaryDir dir;
    testing::MemoryPreferences standard, scratch, usagePrefs;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{"US", {"en-US"}}};
    // Days away from the real time, so events other tests put on the same server stay out of view.
    QDateTime now = QDateTime::currentDateTimeUtc().addDays(3);
    UsageStats usage{usagePrefs, [this] { return now; }, {}};
    MeetingStore store{dir.filePath("Meetings")};
    HistoryStore history{dir.filePath("history")};
    UsageCounter counting{history, [this]() -> UsageStats& { return usage; }, [](const QString&) {}};
    HomeRouter router;
};

TEST_F(HomeAdapters, DashboardShowsTheNextEventAndTheControllersRecording) {
    auto source = EdsSource::create(EdsSource::Kind::calendar, QStringLiteral("Home"));
    ASSERT_TRUE(source);
    auto mic = testing::VirtualMic::create();
    ASSERT_TRUE(mic);
    // The random id makes the title unique on a shared calendar server. It also serves as the
    // event's UID.
    const QString title = QStringLiteral("Roadmap review %1").arg(QUuid::createUuid().toString(QUuid::Id128));
    // The event starts 10 minutes after the test's clock and lasts 30. Its lines end in CRLF, as
    // iCalendar requires, and the CN value is the attendee name checked further down.
    ASSERT_TRUE(source->addComponent(
        QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nSUMMARY:%1\r\nDTSTART:%2\r\nDTEND:%3\r\n"
                       "ATTENDEE;CN=Marisol Vega:mailto:marisol@example.com\r\nEND:VEVENT\r\n")
            .arg(title, stamp(now.addSecs(600)), stamp(now.addSecs(2400)))));

    MeetingController::Environment env;
    env.store = &store;
    env.now = [this] { return now; };
    env.microphone = [&] { return mic->uid(); };
    env.makeRecorder = [] { return soundServerRecorder(); };
    env.liveNotes = [] { return false; };
    // Does nothing, so stopping the recording does not lead on to transcription or notes.
    env.process = [](const QString&, bool, bool, const MeetingSettings&) {};
    MeetingController controller(env);

    // Calendar meetings have to be switched on before the calendar is started, as it asks for the
    // setting through its context.
    settings.setCalendarMeetings(true);
    MeetingCalendar::Context calendarContext;
    calendarContext.store = &CalendarStores::system();
    calendarContext.calendarMeetings = [this] { return settings.calendarMeetings(); };
    calendarContext.now = [this] { return now; };
    calendarContext.meetings = [this] { return store.meetings(); };
    calendarContext.isRecording = [&] { return controller.isRecording(); };
    MeetingCalendar calendar(calendarContext);

    HomeCalendarAdapter homeCalendar(calendar);
    HomeRecordingAdapter homeRecording(controller);
    HomeContext context{router,         store,         history, settings,
                        &homeRecording, &homeCalendar, {},      [this] { return now; }};
    // The app's delegate answers the in-process toggle with the controller.
    QFuture<void> stopped;
    // With the controller as the context object, Qt drops the connection when the controller goes.
    // The notifier is shared, and without this it would go on calling into locals of a finished
    // test.
    QObject::connect(&AppNotifications::shared(), &AppNotifications::toggleMeeting, &controller, [&] {
        if (controller.isRecording())
            stopped = controller.stop();
        else
            controller.start();
    });

    HomeView view(context);
    auto* card = view.findChild<NextMeetingCard*>();
    ASSERT_TRUE(card);
    EXPECT_EQ(homeCalendar.access(), HomeCalendar::Access::fullAccess);
    EXPECT_EQ(card->shows(), NextMeetingCard::Shows::nothing); // no check has run yet
    int nextChanges = 0;
    // Connected before start, so that the first change is counted as well.
    QObject::connect(&homeCalendar, &HomeCalendar::nextChanged, [&] { ++nextChanges; });
    homeCalendar.start();
    ASSERT_TRUE(homeCalendar.next());
    EXPECT_EQ(homeCalendar.next()->title, title);
    EXPECT_EQ(homeCalendar.next()->attendees, QStringList{"Marisol Vega"});
    EXPECT_EQ(nextChanges, 1);
    // Lets queued updates reach the card before it is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(card->shows(), NextMeetingCard::Shows::meeting);
    auto* brief = card->findChild<BriefCard*>();
    ASSERT_TRUE(brief);
    EXPECT_TRUE(texts(*brief).contains(title));
    testing::renderLightAndDark("home-next-meeting-calendar",
                                [&] { return std::make_unique<HomePageView>(context); }, {900, 720});

    // "Take notes" names the recording after the event and starts it on the real sound server.
    auto* takeNotes = brief->findChild<QPushButton*>(QStringLiteral("takeNotes"));
    ASSERT_TRUE(takeNotes);
    int changes = 0;
    QObject::connect(&homeRecording, &HomeRecording::changed, [&] { ++changes; });
    takeNotes->click();
    // Checked straight after the click with no waiting: the controller has to count as recording
    // as soon as start has been called.
    ASSERT_TRUE(controller.isRecording());
    EXPECT_TRUE(homeRecording.isRecording());
    EXPECT_EQ(controller.current()->title, title);
    EXPECT_EQ(router.page(), HomePage::meetings);
    EXPECT_GE(changes, 1);
    ASSERT_TRUE(homeRecording.startedAt());
    // Moves the clock to nine seconds after the start, so the button has to read 0:09 however long
    // the test really took.
    now = homeRecording.startedAt()->addSecs(9);
    // Sent by hand so that the view reads the clock again without waiting for the controller to
    // report a change.
    Q_EMIT homeRecording.changed();
    EXPECT_EQ(view.meetingButton()->text(), QString("Stop · 0:09"));
    EXPECT_TRUE(view.meetingButton()->isDanger());

    // The sidebar's button stops it again.
    view.meetingButton()->click();
    // Stopping takes time, so the future is waited for. An empty QFuture already counts as
    // finished, so it is the check on isRecording below that shows the stop really happened.
    ASSERT_TRUE(waitFor([&] { return stopped.isFinished(); }, 10000));
    EXPECT_FALSE(homeRecording.isRecording());
    EXPECT_FALSE(homeRecording.startedAt());
    EXPECT_EQ(view.meetingButton()->text(), QString("New meeting notes"));
}

TEST_F(HomeAdapters, WithoutAnEnabledCalendarTheCardOffersToConnect) {
    // A calendar reader over a store that has no calendar: the prompt shows, and both the
    // connect and the settings action ask the store (which opens the desktop's calendar app).
    struct NoCalendar final : CalendarStore {
        // Counts the requests for access, so the test can tell one click from none or from
        // several.
        int asked = 0;
        CalendarAuthorization authorization() override { return CalendarAuthorization::denied; }
        bool requestFullAccess() override {
            ++asked;
            return false;
        }
        QList<CalendarEvent> events(const QDateTime&, const QDateTime&) override { return {}; }
        std::optional<QList<ContactCard>> contacts() override { return std::nullopt; }
    } empty;
    MeetingCalendar::Context calendarContext;
    calendarContext.store = &empty;
    calendarContext.calendarMeetings = [this] { return settings.calendarMeetings(); };
    calendarContext.setCalendarMeetings = [this](bool on) { settings.setCalendarMeetings(on); };
    MeetingCalendar calendar(calendarContext);
    HomeCalendarAdapter homeCalendar(calendar);
    // There is no recording adapter here, so the card has to manage with a null pointer in its
    // place.
    HomeContext context{router, store, history, settings, nullptr, &homeCalendar, {}, [this] { return now; }};
    NextMeetingCard card(context);
    EXPECT_EQ(homeCalendar.access(), HomeCalendar::Access::denied);
    EXPECT_EQ(card.shows(), NextMeetingCard::Shows::prompt);
    card.findChild<QPushButton*>(QStringLiteral("connectCalendar"))->click();
    // One click has to ask exactly once.
    EXPECT_EQ(empty.asked, 1);
    // The store turned the request down, so the setting has to stay off and the card has to go on
    // offering to connect.
    EXPECT_FALSE(settings.calendarMeetings());
    EXPECT_EQ(card.shows(), NextMeetingCard::Shows::prompt);
}

} // namespace
} // namespace talvoren
