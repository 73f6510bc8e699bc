/*
 * Checks the usage figures, the reports that carry them to the service and the crash file left by
 * a fatal signal. The plain tests give the Insights functions in-memory preferences and fixed
 * times. The fixture runs a reporter against a local fake server: turning sharing on fires a hook
 * that sends the daily report and the milestones, and the tests compare the requests received with
 * the marks left in the preferences. The last test lets a child process crash and reads the file
 * it leaves.
 */
#include "web/Insights.h"
#include "settings/AppSettings.h"
#include "support/QtPrinters.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/WaitFor.h"
#include "web/CrashReporter.h"
#include "web/Updater.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

const QDateTime installed = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// The first call stores its own time as the start and returns 0; later calls measure from it. Part
// seconds are dropped: 90,900 ms later gives 90.
TEST(InsightsTest, SecondsSinceInstallStartFromTheFirstAsk) {
    testing::MemoryPreferences prefs;
    EXPECT_EQ(Insights::secondsSinceInstall(prefs, installed), 0);
    EXPECT_EQ(prefs.doubleValue("insights.installedAt"), 1'700'000'000.0);
    EXPECT_EQ(Insights::secondsSinceInstall(prefs, installed.addMSecs(90'900)), 90);
}

TEST(InsightsTest, AMilestoneIsRecordedOnceWithItsSecondsSinceInstall) {
    testing::MemoryPreferences prefs;
    Insights::secondsSinceInstall(prefs, installed);
    EXPECT_TRUE(Insights::record(prefs, "first_dictation", installed.addSecs(300)));
    EXPECT_FALSE(Insights::record(prefs, "first_dictation", installed.addSecs(900)));
    EXPECT_TRUE(Insights::record(prefs, "dictation_10", installed.addSecs(1200)));
    const QMap<QString, qint64> expected{{"first_dictation", 300}, {"dictation_10", 1200}};
    EXPECT_EQ(Insights::milestones(prefs), expected);
    // Two writes for three calls: the refused repeat leaves the table unwritten, so the first
    // time, 300, stands rather than 900.
    EXPECT_EQ(prefs.writes("insights.milestones"), 2);
}

TEST(InsightsTest, AStoredTableOfAnotherShapeCountsAsEmpty) {
    // An array, a text value, a fraction and broken JSON all read as empty, and recording over
    // them starts a fresh table.
    for (const char* stored : {"[1]", "{\"a\":\"b\"}", "{\"a\":1.5}", "oops"}) {
        testing::MemoryPreferences prefs;
        prefs.setString("insights.milestones", QString::fromLatin1(stored));
        EXPECT_TRUE(Insights::milestones(prefs).isEmpty()) << stored;
        Insights::record(prefs, "first_dictation", installed);
        EXPECT_EQ(Insights::milestones(prefs).keys(), QStringList{"first_dictation"}) << stored;
    }
}

DictationTrace trace(const QDateTime& date, int totalMs, const QString& transcriber, int words = 5,
                     std::optional<QString> error = std::nullopt) {
    DictationTrace t;
    t.date = date;
    t.totalMs = totalMs;
    t.transcriber = transcriber;
    t.words = words;
    t.error = error;
    return t;
}

TEST(InsightsTest, DailyFiguresCountOnlyThatDay) {
    const QDate day(2026, 12, 15);
    const QDateTime noon(day, QTime(12, 0));
    const QList<DictationTrace> traces{
        trace(noon, 900, "groq whisper-large"), trace(noon, 300, "groq"),
        trace(noon, 600, "local tiny", 7),      trace(noon, 50, "groq", 99, QStringLiteral("timed out")),
        trace(noon.addDays(1), 1, "other"),
    };
    // The entry with an error counts only as failed, so its 99 words and 50 ms stay out, and the
    // next day's entry is ignored. That leaves 5 + 5 + 7 = 17 words, and times of 300, 600 and 900
    // with 600 in the middle. The engine is the transcriber's first word, so "groq whisper-large"
    // and "groq" share one count.
    const auto figures = Insights::daily(traces, day);
    EXPECT_EQ(figures.dictations, 3);
    EXPECT_EQ(figures.failed, 1);
    EXPECT_EQ(figures.words, 17);
    EXPECT_EQ(figures.medianMs, 600);
    EXPECT_EQ(figures.engines, (QMap<QString, int>{{"groq", 2}, {"local", 1}}));
    const QList<DictationTrace> even{trace(noon, 100, "a"), trace(noon, 400, "a"), trace(noon, 200, "a"),
                                     trace(noon, 300, "a")};
    // With an even number of times the upper middle one is taken, not an average: 100, 200, 300,
    // 400 gives 300.
    EXPECT_EQ(Insights::daily(even, day).medianMs, 300);
    EXPECT_EQ(Insights::daily({}, day).medianMs, 0);
}

TEST(InsightsTest, PostFailuresCarryTheServicesSentence) {
    FakeHttpServer server;
    auto http = HttpClients::create();
    // The service's own sentence is used only when the error member is text; a plain-text body or
    // a number there gives the general message. Status 201 counts as a failure too, although it is
    // in the 2xx range.
    const struct {
        Response reply;
        std::optional<QString> error;
    } cases[] = {
        {Response::json(QJsonObject{}), std::nullopt},
        {Response::json(QJsonObject{{"error", "Slow down"}}, 429), QStringLiteral("Slow down")},
        {Response::text("Internal error", 500),
         QStringLiteral("Couldn't reach Talvoren. Check your connection and try again.")},
        {Response::json(QJsonObject{{"error", 5}}, 400),
         QStringLiteral("Couldn't reach Talvoren. Check your connection and try again.")},
        {Response::json(QJsonObject{}, 201),
         QStringLiteral("Couldn't reach Talvoren. Check your connection and try again.")},
    };
    for (const auto& c : cases) {
        server.reply("POST", "/base/feedback", c.reply);
        std::optional<QString> error;
        try {
            Insights::post(*http, server.url("/base"), "feedback", QJsonObject{{"message", "hi"}});
        } catch (const std::exception& e) {
            error = Insights::describe(e);
        }
        EXPECT_EQ(error, c.error);
    }
    const auto request = server.request(0);
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("User-Agent"), "Talvoren/" + Updater::currentVersion().toUtf8());
    EXPECT_EQ(request.json(), (QJsonObject{{"message", "hi"}}));
}

class InsightsReporterTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    testing::MemoryPreferences prefs, standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
    qint64 wordsToday = 0;
    bool appStore = false;
    // Declared after the client, preferences and settings it borrows, so it is destroyed before
    // them.
    std::unique_ptr<Insights::Reporter> reporter;

    InsightsReporterTest() { server.reply("POST", "/api/insights", Response::json(QJsonObject{})); }

    // Builds the reporter from the fixture's current state. The time and word count are read
    // through the fixture at each call, so a test may change them later; appStore is copied, so it
    // must be set before this runs.
    Insights::Reporter& make() {
        Insights::Reporter::Sources sources;
        sources.now = [this] { return now; };
        sources.streak = [] { return 4; };
        sources.wordsToday = [this] { return wordsToday; };
        sources.traceFolder = dir.path();
        sources.crashFile = dir.filePath("crash.txt");
        sources.appStore = appStore;
        reporter = std::make_unique<Insights::Reporter>(prefs, settings, *http, server.url("/api"), sources);
        // The settings' own hook, as the app wires it.
        settings.onSharingTurnedOn = [this] {
            reporter->sendDailyIfNeeded();
            reporter->sendMilestones();
        };
        return *reporter;
    }
    QList<QJsonObject> bodies() const {
        QList<QJsonObject> out;
        for (const auto& r : server.requests())
            out << r.json();
        return out;
    }
    // A request reaching the server doesn't mean the reporter has dealt with the answer, so this
    // also waits for its signal. The signal comes after a failed post too, which the retry test
    // relies on.
    bool waitForPosts(int count) {
        return server.waitForRequests(count) && testing::waitFor([&] { return posted >= count; });
    }
    int posted = 0;
    // Connects to the reporter that exists now, so make() must have run first.
    void count() {
        QObject::connect(reporter.get(), &Insights::Reporter::posted, [this] { ++posted; });
    }
};

TEST_F(InsightsReporterTest, MilestonesWaitForSharingThenGoOutOnce) {
    make();
    count();
    reporter->milestone("first_dictation");
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(Insights::milestones(prefs).keys(), QStringList{"first_dictation"});

    settings.setShareUsage(true);
    ASSERT_TRUE(waitForPosts(2)); // the daily report and the milestone
    QJsonObject milestone;
    // Picked out by kind, so the test doesn't depend on which of the two posts arrived first.
    for (const QJsonObject& body : bodies())
        if (body.value("kind") == "milestone") milestone = body;
    EXPECT_EQ(milestone.value("milestone").toString(), QStringLiteral("first_dictation"));
    // The fixture's clock stands still in this test, so no time has passed since the install time
    // was stored.
    EXPECT_EQ(milestone.value("seconds").toInt(), 0);
    EXPECT_EQ(milestone.value("id").toString(), prefs.stringValue("insights.id"));
    EXPECT_EQ(prefs.stringListValue("insights.milestonesSent"), QStringList{"first_dictation"});
    // Environment block: exactly its 12 members beside the report's own.
    const QStringList environment = Insights::environment(settings).keys();
    EXPECT_EQ(environment.size(), 12);
    for (const QString& key : environment)
        EXPECT_TRUE(milestone.contains(key)) << key.toStdString();
    EXPECT_EQ(milestone.size(), 12 + 4);
    EXPECT_EQ(milestone.value("language").toString(), QStringLiteral("auto"));
    EXPECT_EQ(milestone.value("writeIn").toString(), QStringLiteral("same"));
    EXPECT_EQ(QUuid::fromString(milestone.value("id").toString()).isNull(), false);
    // QUuid parses capitals as well, so lower case needs its own check.
    EXPECT_EQ(milestone.value("id").toString(), milestone.value("id").toString().toLower());

    // The milestone is already recorded and marked as sent, so neither call may make a third
    // request.
    reporter->milestone("first_dictation");
    reporter->sendMilestones();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(InsightsReporterTest, AFailedReportIsTriedAgainAtTheNextTrigger) {
    // Two answers in turn: the 201 makes the first post fail, and the second lets the retry
    // through.
    server.reply("POST", "/api/insights",
                 {Response::json(QJsonObject{}, 201), Response::json(QJsonObject{})});
    make();
    count();
    settings.setShareUsage(true);
    ASSERT_TRUE(waitForPosts(1));
    const QJsonObject daily = bodies()[0];
    EXPECT_EQ(daily.value("kind").toString(), QStringLiteral("daily"));
    // The report covers the day before: the clock says 16 December, so the day is the 15th. Its
    // engines are empty because the trace folder is.
    EXPECT_EQ(daily.value("day").toString(), QStringLiteral("2026-12-15"));
    EXPECT_EQ(daily.value("streak").toInt(), 4);
    EXPECT_EQ(daily.value("engines").toObject(), QJsonObject{});
    // The day is marked only once a post is accepted; marking it earlier would stop the retry and
    // lose that day's report.
    EXPECT_FALSE(prefs.contains("insights.lastDay"));
    reporter->sendDailyIfNeeded();
    ASSERT_TRUE(waitForPosts(2));
    EXPECT_EQ(prefs.stringValue("insights.lastDay"), QStringLiteral("2026-12-15"));
    reporter->sendDailyIfNeeded();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(InsightsReporterTest, ActiveDaysNeedWordsToday) {
    make();
    // Puts the install time 31 days back, past days 1, 7 and 30. With no words today nothing is
    // recorded; with 3 words all three milestones are recorded in one call.
    Insights::secondsSinceInstall(prefs, now.addDays(-31));
    reporter->retentionMilestones();
    EXPECT_TRUE(Insights::milestones(prefs).isEmpty());
    wordsToday = 3;
    reporter->retentionMilestones();
    // The map sorts its keys as text, so 30 comes before 7.
    EXPECT_EQ(Insights::milestones(prefs).keys(),
              (QStringList{"active_day_1", "active_day_30", "active_day_7"}));
}

TEST_F(InsightsReporterTest, TheStoreEditionSendsNoUsageReports) {
    appStore = true;
    make();
    settings.setShareUsage(true);
    reporter->milestone("installed");
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    // The milestone is still recorded locally; only the sending is held back.
    EXPECT_TRUE(Insights::milestones(prefs).contains("installed"));
}

TEST_F(InsightsReporterTest, ACrashLeftBehindIsSentCutAndOnlyWhenSharing) {
    make();
    count();
    // The file closes as the lambda returns, so the whole text is written before the reporter
    // reads it.
    const auto leave = [&](const QByteArray& text) {
        QFile file(dir.filePath("crash.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    leave("signal 11\n");
    reporter->sendPendingCrash();
    // With sharing off the report is dropped rather than kept: the file goes, and turning sharing
    // on afterwards sends no crash.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("crash.txt")));
    EXPECT_EQ(server.requestCount(), 0);

    settings.setShareUsage(true);
    ASSERT_TRUE(waitForPosts(1));
    // One byte per character, so the text is 200,000 characters long and the cut to 180,000 shows.
    leave(QByteArray(200'000, 'f'));
    reporter->sendPendingCrash();
    ASSERT_TRUE(waitForPosts(2));
    const QJsonObject crash = bodies().last();
    EXPECT_EQ(crash.value("kind").toString(), QStringLiteral("crash"));
    EXPECT_EQ(crash.value("report").toString().size(), 180'000);
}

TEST(CrashReporterTest, AFatalSignalLeavesTheStackAndStillKillsTheProcess) {
    // The dying child runs this test again from its start: it finds the path in the environment.
    QTemporaryDir dir;
    // Set only if absent: the child inherits the parent's path, and would otherwise write into its
    // own temporary folder, where the parent doesn't look. The state folder isn't created here, so
    // the reporter has to make it.
    if (!qEnvironmentVariableIsSet("TALVOREN_TEST_CRASH_FILE"))
        qputenv("TALVOREN_TEST_CRASH_FILE", QFile::encodeName(dir.filePath(QStringLiteral("state/crash.txt"))));
    const QString path = qEnvironmentVariable("TALVOREN_TEST_CRASH_FILE");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // After writing the report the process must still die of the signal itself; an ordinary exit
    // with any code fails this check.
    EXPECT_EXIT(
        {
            CrashReporter::install(path);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Taking the report also deletes the file, so the second call below finds nothing and one
    // crash can't be reported twice.
    const auto report = CrashReporter::takePending(path);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->startsWith(QStringLiteral("signal 11\n")));
    EXPECT_GT(report->count(QLatin1Char('\n')), 2);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(CrashReporter::takePending(path));
    // Left set, it would make a repeat of this test in the same process reuse this run's path
    // instead of choosing a new one.
    qunsetenv("TALVOREN_TEST_CRASH_FILE");
    QDir(QFileInfo(path).path()).removeRecursively();
}

} // namespace
} // namespace talvoren
