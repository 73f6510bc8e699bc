// The real executable dictating into Chromium's text area, with and without its fields on the
// accessibility bus, busy, and stopped around the paste.
#include "BrowserPage.h"
#include "DictationInApps.h"

#include "support/BusyCores.h"

#include <sys/resource.h>

namespace talvoren {
namespace {

using namespace inapps;

// Chromium on the page, as it starts by default or with `extra`, and the page's empty text area
// focused.
void openAsStarted(BrowserPage& page, ForeignApp& browser, TalkKey& keys, const QStringList& extra = {}) {
    ASSERT_TRUE(page.open(browser, extra));
    ASSERT_TRUE(keys.waitForActive(browser.pid())) << "the browser window never became the active one";
    ASSERT_TRUE(waitFor(
        [&] {
            return page.state() == std::pair{true, QString()};
        },
        30000))
        << "the page's empty text area never had the focus";
}

// Chromium with its page's fields on the accessibility bus, which needs the desktop's switch on
// as it starts and the renderer's accessibility forced, and the page's empty text area focused.
void openShowingFields(BrowserPage& page, ForeignApp& browser, TalkKey& keys) {
    ASSERT_TRUE(AccessibilityBus::enable());
    ASSERT_TRUE(talvoren::testing::waitFor([] {
        return AccessibilityBus::isEnabled(talvoren::testing::scaled(1000)) == true;
    })) << "the desktop's switch stayed off";
    ASSERT_NO_FATAL_FAILURE(
        openAsStarted(page, browser, keys, {QStringLiteral("--force-renderer-accessibility")}));
    ASSERT_TRUE(browser.fieldShows(QString(), 30000)) << "the field never showed on the bus";
}

// As Chromium starts by default, it builds no tree of its pages for the accessibility bus.
TEST_F(DictationInApps, TheBrowserTextAreaGetsTheTextOnce) {
    if (!programExists(QStringLiteral("chromium")))
        GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
    BrowserPage page;
    ForeignApp browser;
    ASSERT_NO_FATAL_FAILURE(openAsStarted(page, browser, *keys));

    // Whether a space follows depends on whether the app could read the text before the caret,
    // which this browser shows only when asked at its start.
    const QStringList good{cleaned, cleaned + QLatin1Char(' ')};
    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return good.contains(page.text()); }, 10000))
        << "the text area holds: " << page.text().toStdString() << told();
    expectCleanAftermath();
    EXPECT_TRUE(page.state().first);
    EXPECT_TRUE(good.contains(page.text())) << page.text().toStdString();
}

// Chromium (and every Electron app) shows its pages' fields when the desktop's accessibility
// switch is on as it starts and it is started with --force-renderer-accessibility: nothing a
// running one is told later brings the tree on. Then the spacing rule reads the field, and a
// second take after words the user typed is spaced from them.
TEST_F(DictationInApps, ABrowserThatShowsItsFieldsIsSpacedAfterTypedWords) {
    if (!programExists(QStringLiteral("chromium")))
        GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
    BrowserPage page;
    ForeignApp browser;
    ASSERT_NO_FATAL_FAILURE(openShowingFields(page, browser, *keys));

    ASSERT_TRUE(dictateOnce());
    ASSERT_TRUE(waitFor([&] { return page.text() == cleaned; }, 10000))
        << page.text().toStdString() << "\nthe text area saw " << page.keysSeen()
        << " keys pressed, focused: " << page.state().first << told();
    // The user types a space and a word after it.
    for (const unsigned key : {TalkKey::spaceKey, TalkKey::oKey, TalkKey::kKey})
        keys->tap(key);
    const QString typed = cleaned + QStringLiteral(" ok");
    ASSERT_TRUE(waitFor([&] { return page.text() == typed; }, 10000)) << page.text().toStdString() << told();

    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return page.text() == typed + QLatin1Char(' ') + cleaned; }, 10000))
        << "the text area holds: " << page.text().toStdString() << told();
    EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";
}

// "Scratch that" in Chromium with every core busy. Chromium answers the selection call at once
// and applies it later: a Backspace sent on the answer alone took only the take's full stop. Each
// round the take goes whole, or nothing goes (and the user is told so).
TEST_F(DictationInApps, ScratchThatInABusyBrowserTakesTheWholeTakeOrNothing) {
    if (!programExists(QStringLiteral("chromium")))
        GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
    BrowserPage page;
    ForeignApp browser;
    ASSERT_NO_FATAL_FAILURE(openShowingFields(page, browser, *keys));

    testing::BusyCores busy;
    int removed = 0, kept = 0;
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        const QString before = page.text();
        ASSERT_TRUE(dictateOnce());
        ASSERT_TRUE(waitFor(
            [&] {
                const QString now = page.text();
                return now.startsWith(before) && now.trimmed().endsWith(cleaned);
            },
            10000))
            << "the text area holds: " << page.text().toStdString() << told();
        ASSERT_TRUE(waitUntilIdle()) << "the take never ended" << told();
        const QString after = page.text();
        ASSERT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";

        ASSERT_TRUE(scratchThat());
        // What Chromium has applied shows within a few reports of the page.
        waitFor([&] { return page.text() == before; }, 5000);
        const QString now = page.text();
        EXPECT_TRUE(now == before || now == after)
            << "before the take: \"" << before.toStdString() << "\"\nafter it: \"" << after.toStdString()
            << "\"\nafter scratch that: \"" << now.toStdString() << "\"" << told();
        if (now == before)
            ++removed;
        else if (now == after)
            ++kept;
        ASSERT_TRUE(waitUntilIdle()) << "the scratch never ended" << told();
    }
    std::printf("scratch that in a busy Chromium: %d of 8 takes removed whole, %d kept\n", removed, kept);
    EXPECT_GT(removed, 0) << "no take was ever taken back" << told();
}

// A browser that stops a moment after the release, as a busy one does, and goes on once the app
// has judged the paste. The app says the text went in only when it did, and a text that did not
// stays in Scratchpad, traced where it went; where the field can be read, a text that lands late is
// told late. The text area is read from the page, whatever the app could read.
class AStoppedBrowser : public DictationInApps, public ::testing::WithParamInterface<bool> {
protected:
    Heard listener;
    void SetUp() override {
        if (!programExists(QStringLiteral("chromium")))
            GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    void configure(RealApp& real) override {
        listener.serve();
        // The paste keys go a moment after the release, as with a provider across the network:
        // the stops fall before them, as they reach the browser and after.
        real.setCleanupLatency(150);
    }
    void TearDown() override {
        DictationInApps::TearDown();
        listener.stop();
    }
};

TEST_P(AStoppedBrowser, IsToldTheTextWentInOnlyWhenItDid) {
    const bool showsFields = GetParam();
    BrowserPage page;
    ForeignApp browser;
    if (showsFields)
        ASSERT_NO_FATAL_FAILURE(openShowingFields(page, browser, *keys));
    else
        ASSERT_NO_FATAL_FAILURE(openAsStarted(page, browser, *keys));
    // Once the browser is up: one started while a screen reader runs shows its fields.
    listener.listen();
    if (!listener.listening()) GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt)";
    auto continued = qScopeGuard([&] { browser.signal(SIGCONT); });
    const QString typed = QStringLiteral("Typed: 4 words");
    const QStringList refusals{
        QStringLiteral("This app isn't responding: your text is on your clipboard and in Scratchpad"),
        QStringLiteral("This app blocked pasting: it's on your clipboard and in Scratchpad")};
    const QString late = QStringLiteral("The app took your text after all: no need to paste it again");
    const auto takesIn = [&] { return int(page.text().count(cleaned)); };
    // A busy browser: every core busy, and the browser's own process getting what they leave.
    testing::BusyCores busy;
    ::setpriority(PRIO_PROCESS, id_t(browser.pid()), 19);
    int toldTyped = 0;
    for (const int stopAtMs : {100, 150, 200, 250, 300}) {
        SCOPED_TRACE(stopAtMs);
        const qsizetype heardBefore = listener.said().size();
        const int keysBefore = page.keysSeen();
        const int take = int(app->history().size());
        testing::setUserClipboard();
        app->answer(heard, cleaned);
        ASSERT_TRUE(waitUntilIdle()) << "the take before never ended" << told();
        const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
        ASSERT_TRUE(released) << "no take began" << told();
        waitFor([&] { return released->elapsed() >= stopAtMs; }, stopAtMs + 1000);
        ASSERT_TRUE(browser.signal(SIGSTOP));
        // The app's verdict on the paste: the text went in, or where it is instead.
        QString verdict;
        ASSERT_TRUE(waitFor(
            [&] {
                for (const QString& line : listener.said().mid(heardBefore))
                    if (line.startsWith(typed) || refusals.contains(line)) verdict = line;
                return !verdict.isEmpty();
            },
            takeEndDeadlineMs))
            << "the app never said where the text went; it said:\n"
            << listener.said().mid(heardBefore).join('\n').toStdString() << told();
        ASSERT_TRUE(waitFor([&] { return app->history().size() == take + 1; }, 5000)) << told();
        if (verdict.startsWith(typed)) {
            ++toldTyped;
        } else {
            EXPECT_TRUE(scratchpadHolds(cleaned)) << told();
            EXPECT_EQ(app->history().first().appName, QStringLiteral("Scratchpad")) << told();
        }
        ASSERT_TRUE(browser.signal(SIGCONT));
        // A key after the paste keys reaches the text area once the browser has gone on.
        keys->tap(TalkKey::endKey);
        ASSERT_TRUE(waitFor([&] { return page.keysSeen() > keysBefore; }, 30000))
            << "the browser never went on" << told();
        // A text the user was told went in is there.
        EXPECT_TRUE(waitFor([&] { return takesIn() >= toldTyped; }, 10000))
            << "told the text went in; the text area holds: " << page.text().toStdString() << told();
        std::printf("stopped %d ms after the release: told \"%s\"\n", stopAtMs, qPrintable(verdict));
    }
    // Every take in the text area was told typed, or told late once it landed where the field can
    // be read; a fetch as the browser wakes is no paste, and a field that cannot be read tells
    // nothing.
    const auto toldLate = [&] { return int(listener.said().count(late)); };
    if (showsFields) {
        EXPECT_TRUE(waitFor([&] { return takesIn() == toldTyped + toldLate(); }, 10000))
            << takesIn() << " takes in the text area, " << toldTyped << " told typed, " << toldLate()
            << " told late: " << page.text().toStdString() << told();
    } else {
        EXPECT_EQ(toldLate(), 0) << told();
        EXPECT_GE(takesIn(), toldTyped) << page.text().toStdString() << told();
    }
    std::printf("%d of 5 takes in the text area, %d told typed, %d told late\n", takesIn(), toldTyped,
                toldLate());
}

INSTANTIATE_TEST_SUITE_P(Chromium, AStoppedBrowser, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& fields) {
                             return std::string(fields.param ? "ShowingItsFields" : "AsStarted");
                         });

} // namespace
} // namespace talvoren
