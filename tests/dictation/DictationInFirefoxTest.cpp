// The real executable dictating into Firefox's text area, its fields on the accessibility bus as
// they are once the app has turned the desktop's switch on: beside a clipboard manager, and
// stopped a moment after the release.
#include "BrowserPage.h"
#include "DictationInApps.h"
#include "support/ClipboardManagerLock.h"

#include <optional>

namespace talvoren {
namespace {

using namespace inapps;

// Firefox on the page with the app's screen-reader listener, each take read past every verdict:
// one that went in is there once, traced "inserted", said "Typed: 4 words", and kept nowhere
// else; one that did not is traced "clipboard", named Scratchpad in History, kept in Scratchpad and
// on the clipboard, and said so once. Never both, never neither, never twice. One that the field
// showed only after it was said kept is traced "late" and said so.
class IntoFirefox : public DictationInApps {
protected:
    Heard listener;
    BrowserPage page;
    ForeignApp browser;
    int landed = 0, kept = 0, late = 0;

    void SetUp() override {
        if (!programExists(QStringLiteral("firefox-esr")))
            GTEST_SKIP() << "firefox-esr is not installed (scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    void configure(RealApp&) override { listener.start(); }
    void TearDown() override {
        DictationInApps::TearDown();
        listener.stop();
    }

    // Firefox on the page, with its text area focused and empty. It shows its fields on the bus
    // when the desktop's switch is on as it starts.
    void openFirefox() {
        if (!listener.listening()) GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt)";
        ASSERT_TRUE(AccessibilityBus::enable());
        ASSERT_TRUE(page.openFirefox(browser));
        ASSERT_TRUE(keys->waitForActive(browser.pid())) << "the browser window never became the active one";
        ASSERT_TRUE(waitFor(
            [&] {
                return page.state() == std::pair{true, QString()};
            },
            60000))
            << "the page's empty text area never had the focus";
        ASSERT_TRUE(browser.fieldShows(QString(), 30000)) << "the field never showed on the bus";
    }

    QString scratchpad() const {
        QFile notes(app->home().filePath(QStringLiteral(".local/share/Talvoren/Scratchpad.json")));
        return notes.open(QIODevice::ReadOnly) ? QString::fromUtf8(notes.readAll()) : QString();
    }

    // One take of `words` (four of them, its own), with `during` run at the release; checked once
    // every verdict on it is in.
    void takeAndCheck(const QString& words, const std::function<void()>& during = {}) {
        QString spoken = words.toLower();
        spoken.remove(QLatin1Char('.'));
        const qsizetype heardFrom = listener.said().size();
        testing::setUserClipboard();
        app->answer(spoken, words);
        const qsizetype items = app->history().size();
        ASSERT_TRUE(waitUntilIdle()) << "the take before never ended" << told();
        const int tracedBefore = traceLines();
        const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
        ASSERT_TRUE(released) << "no take began" << told();
        if (during) during();
        ASSERT_TRUE(waitFor([&] { return traceLines() > tracedBefore; }, takeEndDeadlineMs)) << told();
        ASSERT_TRUE(waitFor([&] { return app->history().size() == items + 1; }, 5000)) << told();
        inapps::waitPastTheVerdicts(*released);

        const int inField = int(page.text().count(words));
        const QString outcome = lastOutcome();
        const QString appName = app->history().value(0).appName;
        const QStringList toldOf = verdictsIn(listener.said().mid(heardFrom));
        const bool inScratchpad = scratchpad().contains(words);
        const QString clipboard = QGuiApplication::clipboard()->text();
        const std::string all = "\nthe field holds: " + page.text().toStdString() +
                                "\nthe trace's last outcome: " + outcome.toStdString() +
                                "\nHistory's app: " + appName.toStdString() +
                                "\ntold: " + toldOf.join(" / ").toStdString() +
                                "\nin Scratchpad: " + (inScratchpad ? "yes" : "no") +
                                "\nthe clipboard: " + clipboard.toStdString() + told();
        EXPECT_LE(inField, 1) << "typed twice" << all;
        if (inField == 1 && outcome == QLatin1String("late")) {
            ++late;
            EXPECT_EQ(toldOf.size(), 2) << all;
            EXPECT_EQ(toldOf.value(1), toldLate) << all;
            EXPECT_NE(appName, QStringLiteral("Scratchpad")) << all;
        } else if (inField == 1) {
            ++landed;
            EXPECT_EQ(outcome, QStringLiteral("inserted")) << all;
            EXPECT_EQ(toldOf, QStringList{QStringLiteral("Typed: 4 words")}) << all;
            EXPECT_NE(appName, QStringLiteral("Scratchpad")) << all;
            EXPECT_FALSE(inScratchpad) << all;
        } else {
            ++kept;
            EXPECT_EQ(outcome, QStringLiteral("clipboard")) << all;
            EXPECT_EQ(toldOf.size(), 1) << all;
            EXPECT_TRUE(refusals.contains(toldOf.value(0))) << all;
            EXPECT_EQ(appName, QStringLiteral("Scratchpad")) << all;
            EXPECT_TRUE(inScratchpad) << all;
            EXPECT_TRUE(clipboard.contains(words)) << all;
        }
    }
    void report(const char* what) {
        std::printf("%s: %d landed, %d kept and told, %d landed late\n", what, landed, kept, late);
    }
};

// Beside a clipboard manager, one after the other with the same Firefox: each fetches every text
// that comes onto the clipboard, and one that takes it over makes Firefox read the clipboard again
// as its owner changes. Neither is the paste.
TEST_F(IntoFirefox, BesideAClipboardManagerEveryTakeLandsOnceOrIsKeptAndToldOnce) {
    const struct {
        const char* name;
        QString program;
        QStringList args;
        QStringList takes;
    } managers[] = {
        {"parcellite",
         QStringLiteral("parcellite"),
         {QStringLiteral("-n")},
         {QStringLiteral("Alpha team meets Monday."), QStringLiteral("Bring the signed forms."),
          QStringLiteral("Charlie drives us home."), QStringLiteral("Delta ships by Friday."),
          QStringLiteral("Echo the plan tomorrow."), QStringLiteral("Foxtrot wants new slides."),
          QStringLiteral("Golf course opens late."), QStringLiteral("Hotel rooms are booked."),
          QStringLiteral("India calls the bank."), QStringLiteral("Juliet signs the lease.")}},
        {"xfce4-clipman",
         QStringLiteral("xfce4-clipman"),
         {},
         {QStringLiteral("Kilo boxes go upstairs."), QStringLiteral("Lima sends the report."),
          QStringLiteral("Mike fixes the printer."), QStringLiteral("November budget is done."),
          QStringLiteral("Oscar joins the call."), QStringLiteral("Papa paints the fence."),
          QStringLiteral("Quebec trip is cancelled."), QStringLiteral("Romeo needs a ride."),
          QStringLiteral("Sierra books the flights."), QStringLiteral("Tango starts the show.")}},
    };
    for (const auto& row : managers)
        if (!programExists(row.program))
            GTEST_SKIP() << row.program.toStdString() << " is not installed (scripts/test-packages.txt)";
    ASSERT_NO_FATAL_FAILURE(openFirefox());
    for (const auto& row : managers) {
        SCOPED_TRACE(row.name);
        landed = kept = late = 0;
        QTemporaryDir managerHome;
        // Outlives the manager: let go only once it has ended. xfce4-clipman's one-instance check
        // keeps to its session bus, which is this test's own.
        std::optional<testing::ClipboardManagerLock> managerLock;
        if (row.program == QLatin1String("parcellite")) managerLock.emplace();
        ForeignApp manager;
        testing::setUserClipboard();
        ASSERT_TRUE(manager.start(row.program, row.args, homeAt(managerHome.path())));
        // It watches once it owns the manager's selection or keeps what it fetched.
        ASSERT_TRUE(waitFor(
            [&] {
                QFile history(managerHome.filePath(QStringLiteral(".local/share/parcellite/history")));
                return selectionOwned("CLIPBOARD_MANAGER") ||
                       (history.open(QIODevice::ReadOnly) && history.readAll().contains("user's text"));
            },
            30000))
            << "the clipboard manager never started";
        ASSERT_TRUE(keys->waitForActive(browser.pid())) << "the browser window is no longer the active one";
        for (const QString& words : row.takes) {
            SCOPED_TRACE(words.toStdString());
            ASSERT_NO_FATAL_FAILURE(takeAndCheck(words));
        }
        report(row.name);
    }
}

// Firefox stopped right at the release, as a busy one is, and going on 300, 600 and 1000 ms later:
// the paste keys reach it while it is stopped, or as it wakes.
class AStoppedFirefox : public IntoFirefox {
protected:
    void configure(RealApp& real) override {
        IntoFirefox::configure(real);
        // The paste keys go a moment after the release, as with a provider across the network.
        real.setCleanupLatency(150);
    }
};

TEST_F(AStoppedFirefox, IsToldTheTextWentInOnlyWhenItDid) {
    ASSERT_NO_FATAL_FAILURE(openFirefox());
    auto continued = qScopeGuard([&] { ::kill(pid_t(browser.pid()), SIGCONT); });
    const struct {
        int stopMs;
        QStringList takes;
    } stops[] = {
        {300,
         {QStringLiteral("Uniform sizes are wrong."), QStringLiteral("Victor locks the office."),
          QStringLiteral("Whiskey tasting is Friday."), QStringLiteral("Xray results came back.")}},
        {600,
         {QStringLiteral("Yankee fans are loud."), QStringLiteral("Zulu time is noon."),
          QStringLiteral("Amber keeps the receipts."), QStringLiteral("Basil grows too fast.")}},
        {1000,
         {QStringLiteral("Cedar planks arrive Tuesday."), QStringLiteral("Dahlia bulbs need sun."),
          QStringLiteral("Elm street is closed."), QStringLiteral("Fern pots are cracked.")}},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.stopMs);
        landed = kept = late = 0;
        for (const QString& words : stop.takes) {
            SCOPED_TRACE(words.toStdString());
            ASSERT_NO_FATAL_FAILURE(takeAndCheck(words, [&] {
                ASSERT_EQ(::kill(pid_t(browser.pid()), SIGSTOP), 0);
                QElapsedTimer stopped;
                stopped.start();
                waitFor([&] { return stopped.elapsed() >= stop.stopMs; }, stop.stopMs + 1000);
                ASSERT_EQ(::kill(pid_t(browser.pid()), SIGCONT), 0);
            }));
        }
        report(qPrintable(QStringLiteral("stopped %1 ms").arg(stop.stopMs)));
    }
}

} // namespace
} // namespace talvoren
