// The real executable dictating into programs that stop, hang or are busy: our probe window, which
// can be made to do each, and a Qt program that keeps its fields off the accessibility bus.
#include "DictationInApps.h"
#include "platform/linux/BusCalls.h"

#include <optional>

namespace talvoren {
namespace {

using namespace inapps;

// A Qt program started while the desktop's accessibility switch was off keeps its fields off the
// bus: the take is refused, nothing is typed or recorded. The app turned the switch on when it
// looked, so the program the message says to reopen shows its fields, and the next take lands.
TEST_F(DictationInApps, AQtProgramOffTheBusIsRefusedAndReopeningItHelps) {
    QDBusMessage off = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    off << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(false));
    ASSERT_EQ(BusCalls::call(QDBusConnection::sessionBus(), off, -1).type(), QDBusMessage::ReplyMessage);
    {
        testing::ProbeWindow hidden;
        ASSERT_TRUE(hidden.start(QStringLiteral("Hidden probe"), false));
        ASSERT_EQ(hidden.send(QStringLiteral("focus field")), "ok");
        ASSERT_TRUE(keys->waitForActive(hidden.pid()));
        testing::setUserClipboard();
        app->answer(heard, cleaned);
        keys->dictate(*app, speech());
        EXPECT_TRUE(app->answers(2000));
        // Refused at the press: no take follows, however long one would take.
        EXPECT_FALSE(waitFor([&] { return !app->history().isEmpty(); }, hungTakeDeadlineMs))
            << app->output().toStdString();
        EXPECT_EQ(hidden.send(QStringLiteral("value")), "value"); // an empty field
        EXPECT_EQ(app->transcriptions(), 0);
        EXPECT_TRUE(testing::userClipboardIsBack());
    }
    EXPECT_EQ(AccessibilityBus::isEnabled(2000), true);
    testing::ProbeWindow reopened;
    ASSERT_TRUE(reopened.start(QStringLiteral("Reopened probe"), false));
    ASSERT_EQ(reopened.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(reopened.pid()));
    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return reopened.send(QStringLiteral("value")) == "value " + cleaned; }, 10000))
        << reopened.send(QStringLiteral("value")).toStdString();
}

// The focused program stops answering, as a hung one does: the app stays responsive, the take
// still ends on time, and the talk key works for the next one.
TEST_F(DictationInApps, AFieldWhoseProgramNeverAnswersCostsTheTakeNotTheApp) {
    testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Hung probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(probe.pid()));
    // Registered on the accessibility bus and focused; from now on it answers nothing.
    ASSERT_TRUE(probe.signal(SIGSTOP));

    for (int take = 1; take <= 2; ++take) {
        SCOPED_TRACE(take);
        testing::setUserClipboard();
        app->answer(heard, cleaned);
        const qsizetype before = app->history().size();
        // The take before ends after its history item: a press before that starts none.
        ASSERT_TRUE(waitUntilIdle()) << "the take before never ended" << told();
        const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
        ASSERT_TRUE(released) << "no take began\n" << app->output().toStdString();
        bool alwaysAnswered = true;
        const bool recorded = waitFor(
            [&] {
                alwaysAnswered = app->answers(1500) && alwaysAnswered;
                return app->history().size() == before + 1;
            },
            hungTakeDeadlineMs);
        EXPECT_TRUE(recorded) << "no take ended within " << hungTakeDeadlineMs << " ms of the release\n"
                              << app->output().toStdString();
        EXPECT_TRUE(alwaysAnswered) << "the app's main thread stopped while the take ran";
        // Nothing was pasted into a program that could not take it: the text is the user's to paste,
        // with the space of a field that could not be read.
        EXPECT_TRUE(clipboardReads(cleaned + QLatin1Char(' ')))
            << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
    }
}

// A program busy when the paste keys come fetches the text seconds later: it still gets the
// dictation, not the user's clipboard given back meanwhile, and the take counts as inserted.
TEST_F(DictationInApps, ABusyProgramGetsTheDictationNotTheUsersClipboard) {
    testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Busy probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(probe.pid()));
    ASSERT_EQ(probe.send(QStringLiteral("stall 2500")), "ok");

    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return probe.send(QStringLiteral("value")) == "value " + cleaned; }, 15000))
        << probe.send(QStringLiteral("value")).toStdString();
    expectCleanAftermath();
    EXPECT_NE(app->history().first().appName, QStringLiteral("Scratchpad"));
}

// A program too busy to answer the accessibility bus when the take begins (as on a loaded
// machine): its field is read again once it answers, and the take is spaced as for that field,
// after the user's own words, and a "scratch that" deletes exactly the take; where it is still
// busy then, the take is spaced as for any unread field, with a trailing space and none before
// it, and a "scratch that" it cannot answer deletes nothing. Either way nothing of the user's
// is touched.
TEST_F(DictationInApps, AFieldThatAnswersTooLateIsSpacedAsItsTextWhenReadAndNeverScratchedBeyondTheTake) {
    testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Slow probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(probe.pid()));
    ASSERT_EQ(probe.send(QStringLiteral("text ok")), "ok");
    ASSERT_EQ(probe.send(QStringLiteral("caret 2")), "ok");
    // The probe's answers are trimmed; the caret at the end gives the length with a trailing space.
    const auto fieldShows = [&](const QString& text) {
        return probe.send(QStringLiteral("value")) == QStringLiteral("value ") + text.trimmed() &&
               probe.send(QStringLiteral("state")).startsWith(QStringLiteral("state %1 ").arg(text.size()));
    };
    const QString unread = QStringLiteral("ok") + cleaned + QLatin1Char(' ');
    const QString read = QStringLiteral("ok ") + cleaned;

    // Long enough to outlast the reads of the take's start, short enough for the paste to land.
    ASSERT_EQ(probe.send(QStringLiteral("block 4000")), "ok");
    ASSERT_TRUE(dictateOnce());
    std::optional<bool> wasRead;
    EXPECT_TRUE(waitFor(
        [&] {
            if (fieldShows(read))
                wasRead = true;
            else if (fieldShows(unread))
                wasRead = false;
            return wasRead.has_value();
        },
        15000))
        << probe.send(QStringLiteral("value")).toStdString() << told();
    ASSERT_TRUE(wasRead);
    ASSERT_TRUE(waitUntilIdle());

    ASSERT_EQ(probe.send(QStringLiteral("block 4000")), "ok");
    ASSERT_TRUE(scratchThat());
    // A key typed now reaches the field after any the app sent: once it shows, nothing else is
    // on its way.
    keys->tap(TalkKey::oKey);
    const QString after = (*wasRead ? QStringLiteral("ok") : unread) + QLatin1Char('o');
    EXPECT_TRUE(waitFor([&] { return fieldShows(after); }, 15000))
        << (*wasRead ? "read late" : "unread") << ": " << probe.send(QStringLiteral("value")).toStdString()
        << told();
    EXPECT_EQ(app->history().size(), 1);
}

// A program that stops as the paste keys reach it, before it fetched the text, and continues
// after the app stopped waiting for it, pastes the dictation it was sent: the take is traced as
// a late paste, not a plain insert, the history names the program, the user, told the text
// did not go in, hears once that it did, and has their clipboard and selection back.
TEST_F(SpokenToTheUser, AProgramThatContinuesAfterTheWaitTakesTheTextLate) {
    if (!listening())
        GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt) and the accessibility bus";
    testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Sleepy probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(probe.pid()));
    // It sits on the paste keys a while: time to stop it before it asks for the text.
    ASSERT_EQ(probe.send(QStringLiteral("stall 1500")), "ok");

    testing::setUserClipboard();
    testing::setUserSelection();
    app->answer(heard, cleaned);
    const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
    ASSERT_TRUE(released) << "no take began\n" << app->output().toStdString();
    // The app takes the clipboard for the paste and sends the keys.
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, takeEndDeadlineMs))
        << told();
    ASSERT_TRUE(probe.signal(SIGSTOP));
    auto continued = qScopeGuard([&] { probe.signal(SIGCONT); });

    // The app gives up waiting: the text is in Scratchpad and on the clipboard, as it says.
    ASSERT_TRUE(waitFor(
        [&] {
            return !app->history().isEmpty() &&
                   app->history().first().appName == QStringLiteral("Scratchpad");
        },
        20000))
        << told();
    const auto outcome = [&] {
        const QList<DictationTrace> traces = Diagnostics::recent(app->logFolder(), 10);
        return traces.size() == 1 ? traces.first().outcome : QStringLiteral("%1 traces").arg(traces.size());
    };
    EXPECT_TRUE(waitFor([&] { return outcome() == QStringLiteral("clipboard"); }, 5000)) << told();
    // Still our text, which the program will fetch: asked without reading it, which would be a
    // fetch of its own.
    // A busy app may not list its formats within the toolkit's wait: asked again until it does.
    QStringList offered;
    EXPECT_TRUE(waitFor(
        [&] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            offered = data ? data->formats() : QStringList();
            return offered.contains(QStringLiteral("x-kde-passwordManagerHint"));
        },
        30000))
        << offered.join(' ').toStdString();

    ASSERT_TRUE(probe.signal(SIGCONT));
    continued.dismiss();
    EXPECT_TRUE(waitFor([&] { return probe.send(QStringLiteral("value")) == "value " + cleaned; }, 15000))
        << probe.send(QStringLiteral("value")).toStdString();
    EXPECT_TRUE(waitFor([&] { return outcome() == QStringLiteral("late"); }, 5000)) << told();
    EXPECT_TRUE(waitFor([&] { return app->history().first().appName != QStringLiteral("Scratchpad"); }, 5000))
        << told();
    EXPECT_EQ(app->history().size(), 1);
    const QString late = QStringLiteral("The app took your text after all: no need to paste it again");
    EXPECT_TRUE(waitFor([&] { return said().contains(late); }, 5000)) << said().join('\n').toStdString();
    EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000))
        << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString() << told();
    EXPECT_TRUE(testing::userSelectionIsBack());
    // Once: nothing more comes of it, however long the app's watch would have run.
    QElapsedTimer waited;
    waited.start();
    waitFor([&] { return waited.elapsed() > 3000; }, 4000);
    EXPECT_EQ(said().count(late), 1) << said().join('\n').toStdString();
    EXPECT_TRUE(testing::userClipboardIsBack());
    EXPECT_EQ(probe.send(QStringLiteral("value")), "value " + cleaned);
}

} // namespace
} // namespace talvoren
