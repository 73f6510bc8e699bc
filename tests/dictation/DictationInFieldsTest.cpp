// The real executable dictating into fields of GTK and Qt programs: zenity's entry and text view,
// GTK 4's text view and a Qt line edit, a dialog that takes no paste beside a clipboard manager,
// and a program stopped during the take.
#include "DictationInApps.h"
#include "support/ClipboardManagerLock.h"

#include <optional>

namespace talvoren {
namespace {

using namespace inapps;

// A program whose focused field the accessibility bus reads back. The field starts empty and the
// app can read it, so no space follows the text.
struct Target {
    const char* name;
    QString program;
    QStringList args;
    QStringList env;
};

class DictationIntoField : public DictationInApps, public ::testing::WithParamInterface<Target> {
protected:
    ForeignApp foreign;

    void SetUp() override {
        if (!programExists(GetParam().program))
            GTEST_SKIP() << GetParam().program.toStdString()
                         << " is not installed (scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    // Starts the program and waits until its empty field has the focus.
    void startWithEmptyField() {
        const Target& target = GetParam();
        ASSERT_TRUE(foreign.start(target.program, target.args, target.env));
        ASSERT_TRUE(keys->waitForActive(foreign.pid())) << "its window never became the active one";
        ASSERT_TRUE(foreign.fieldShows(QString(), 30000))
            << "its empty field never had the focus; last read: " << foreign.lastRead().toStdString();
    }
};

TEST_P(DictationIntoField, TheCleanedTextLandsAloneAndTheClipboardComesBack) {
    ASSERT_NO_FATAL_FAILURE(startWithEmptyField());

    ASSERT_TRUE(dictateOnce());
    // The paste arrives whole.
    ASSERT_TRUE(waitFor([&] { return !foreign.focusedText().value_or(QString()).isEmpty(); }, 10000))
        << "nothing reached the field";
    EXPECT_EQ(foreign.lastRead(), cleaned);
    expectCleanAftermath();
    // Nothing arrives late either.
    EXPECT_EQ(foreign.focusedText(), cleaned);
}

// "Scratch that" after a second take deletes that take alone: GTK 4.8 makes the selection asked
// for over the bus and never answers the call, and a Backspace per character would then eat the
// first take too. Selecting there makes GTK take the user's selection; it comes back.
TEST_P(DictationIntoField, ScratchThatTakesBackTheLastTakeAlone) {
    ASSERT_NO_FATAL_FAILURE(startWithEmptyField());

    ASSERT_TRUE(dictateOnce());
    ASSERT_TRUE(foreign.fieldShows(cleaned, 10000)) << "last read: " << foreign.lastRead().toStdString();
    const QString second = QStringLiteral("See you there.");
    ASSERT_TRUE(dictateOnce(QStringLiteral("see you there"), second));
    ASSERT_TRUE(foreign.fieldShows(cleaned + QLatin1Char(' ') + second, 10000))
        << "last read: " << foreign.lastRead().toStdString();
    ASSERT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";

    testing::setUserSelection();
    ASSERT_TRUE(scratchThat());
    EXPECT_TRUE(foreign.fieldShows(cleaned, 10000)) << "last read: " << foreign.lastRead().toStdString();
    EXPECT_EQ(app->history().size(), 2);
    EXPECT_TRUE(waitFor(testing::userSelectionIsBack, 5000))
        << "the user's selection did not come back; it holds: "
        << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    // Nothing more goes: the first take stays.
    EXPECT_TRUE(foreign.fieldShows(cleaned, 3000)) << "last read: " << foreign.lastRead().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DictationIntoField,
    ::testing::Values(Target{"Gtk3Entry",
                             QStringLiteral("zenity"),
                             {QStringLiteral("--entry"), QStringLiteral("--title=Entry")},
                             {}},
                      Target{"Gtk3TextView",
                             QStringLiteral("zenity"),
                             {QStringLiteral("--text-info"), QStringLiteral("--editable"),
                              QStringLiteral("--filename=/dev/null"), QStringLiteral("--title=Text")},
                             {}},
                      Target{"Gtk4TextView", QStringLiteral("gtk4-print-editor"), {}, {}},
                      Target{"QtLineEdit",
                             QStringLiteral(TALVOREN_FOCUS_PROBE),
                             {QStringLiteral("--title"), QStringLiteral("Probe")},
                             {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                              QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")}}),
    [](const ::testing::TestParamInfo<Target>& target) { return std::string(target.param.name); });

// The first take as a new user makes it, with sounds on and the playback question unanswered:
// the program the text is for keeps the keyboard. When another program played meanwhile, the
// question comes only after the take, beside that program, and a key meant for it goes to it.
class FirstTake : public DictationInApps, public ::testing::WithParamInterface<bool> {
protected:
    void configure(RealApp& real) override { real.setSetting(QStringLiteral("soundTheme"), QVariant()); }
};

TEST_P(FirstTake, TheTargetKeepsTheKeyboard) {
    const bool soundPlaying = GetParam();
    QProcess music;
    if (soundPlaying) {
        music.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("/dev/zero")});
        ASSERT_TRUE(music.waitForStarted());
    }
    ForeignApp foreign;
    ASSERT_TRUE(foreign.start(QStringLiteral("zenity"),
                              {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
    ASSERT_TRUE(keys->waitForActive(foreign.pid())) << "its window never became the active one";
    ASSERT_TRUE(foreign.fieldShows(QString(), 30000)) << "last read: " << foreign.lastRead().toStdString();
    const qsizetype windowsBefore = keys->windowTitles(app->pid()).size();

    ASSERT_TRUE(dictateOnce());
    ASSERT_TRUE(foreign.fieldShows(cleaned, 10000)) << "last read: " << foreign.lastRead().toStdString();
    if (soundPlaying &&
        !waitFor([&] { return keys->windowTitles(app->pid()).size() > windowsBefore; }, 10000)) {
        // The question is skipped for good when the take is still under way 1.2 s after the
        // release, as it is on a machine too busy to finish it sooner.
        const QList<HistoryItem> items = app->history();
        const qint64 tookMs = items.isEmpty() ? 0 : items.constFirst().latencyMs.value_or(0);
        EXPECT_GE(tookMs, 1000) << "the playback question never came after a take over in " << tookMs
                                << " ms";
    }
    QElapsedTimer watched;
    watched.start();
    qint64 active = foreign.pid();
    while (watched.elapsed() < 3000 && active == foreign.pid()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        active = keys->activePid();
    }
    EXPECT_EQ(active, foreign.pid()) << "the keyboard went to " << active << " (the app is " << app->pid()
                                     << ")";

    // The user's next Return is for the entry: it closes with the text, and answers nothing.
    keys->tap(TalkKey::returnKey);
    ASSERT_TRUE(waitFor([&] { return foreign.process().state() == QProcess::NotRunning; }, 10000))
        << "the Return never reached the entry";
    EXPECT_EQ(QString::fromUtf8(foreign.process().readAllStandardOutput()).trimmed(), cleaned);
    EXPECT_NE(app->storedSetting(QStringLiteral("playbackMode")).toString(), QStringLiteral("mute"));
    music.kill();
    music.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(DefaultSettings, FirstTake, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& playing) {
                             return std::string(playing.param ? "WhileAnotherProgramPlays" : "InQuiet");
                         });

// A clipboard manager fetches every text that comes onto the clipboard, the dictation too. Beside
// one, a take into a dialog that takes no paste (its focus on a button or a list) is not counted
// in on the manager's fetch: it is traced where the text went, kept in Scratchpad, and the user
// is told, never that it was typed.
class BesideAClipboardManager : public DictationInApps, public ::testing::WithParamInterface<const char*> {
protected:
    Heard listener;
    QTemporaryDir managerHome;
    // Outlives the manager: let go only once it has ended.
    std::optional<testing::ClipboardManagerLock> managerLock;
    ForeignApp manager;

    void SetUp() override {
        if (!programExists(QStringLiteral("parcellite")) || !programExists(QStringLiteral("zenity")))
            GTEST_SKIP() << "parcellite or zenity is not installed (scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    void configure(RealApp&) override { listener.start(); }
    void TearDown() override {
        DictationInApps::TearDown();
        listener.stop();
    }
};

TEST_P(BesideAClipboardManager, ADialogThatTakesNoPasteKeepsTheTakeInScratchpad) {
    // It keeps what it fetches in its history: once the user's clipboard is there, it watches.
    testing::setUserClipboard();
    managerLock.emplace();
    ASSERT_TRUE(
        manager.start(QStringLiteral("parcellite"), {QStringLiteral("-n")}, homeAt(managerHome.path())));
    const QString history = managerHome.filePath(QStringLiteral(".local/share/parcellite/history"));
    ASSERT_TRUE(waitFor(
        [&] {
            QFile file(history);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("user's text");
        },
        30000))
        << "the clipboard manager never kept the user's clipboard";

    ForeignApp dialog;
    const QString kind = QString::fromLatin1(GetParam());
    ASSERT_TRUE(
        dialog.start(QStringLiteral("zenity"),
                     kind == QLatin1String("Buttons")
                         ? QStringList{QStringLiteral("--question"), QStringLiteral("--text=Send it?")}
                         : QStringList{QStringLiteral("--list"), QStringLiteral("--column=Item"),
                                       QStringLiteral("one"), QStringLiteral("two")}));
    ASSERT_TRUE(keys->waitForActive(dialog.pid())) << "its window never became the active one";

    ASSERT_TRUE(dictateOnce());
    // What the manager fetched of the take is not the dialog's paste.
    EXPECT_TRUE(waitFor([&] { return lastOutcome() == QStringLiteral("clipboard"); }, 20000)) << told();
    EXPECT_TRUE(scratchpadHolds(cleaned)) << told();
    EXPECT_TRUE(waitFor([&] { return app->history().first().appName == QStringLiteral("Scratchpad"); }, 5000))
        << told();
    if (listener.listening()) {
        EXPECT_TRUE(waitFor(
            [&] {
                return listener.said().contains(
                    QStringLiteral("This app blocked pasting: it's on your clipboard and in Scratchpad"));
            },
            5000))
            << listener.said().join('\n').toStdString();
        EXPECT_FALSE(listener.said().join('\n').contains(QStringLiteral("Typed:")))
            << listener.said().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Parcellite, BesideAClipboardManager, ::testing::Values("Buttons", "List"),
                         [](const ::testing::TestParamInfo<const char*>& kind) {
                             return std::string(kind.param);
                         });

// The dialog the take is for closed by the user at the release, with Return: the paste finds no
// field once it has gone, and what the dialog held as it closed it prints. A take is traced and
// told typed only when the field showed it, so one it printed went in, and may have been called
// typed; any other is kept in Scratchpad and on the clipboard, traced where it went and told once,
// never called typed. Read past every verdict.
class ATargetClosedAtTheRelease : public DictationInApps {
protected:
    Heard listener;
    void configure(RealApp&) override { listener.start(); }
    void TearDown() override {
        DictationInApps::TearDown();
        listener.stop();
    }
};

TEST_F(ATargetClosedAtTheRelease, KeepsEveryTakeThatDidNotGoInAndSaysSoOnce) {
    if (!listener.listening()) GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt)";
    const QStringList takes{
        QStringLiteral("Call the bank first."),       QStringLiteral("Water the plants today."),
        QStringLiteral("Print the boarding passes."), QStringLiteral("Feed the cat twice."),
        QStringLiteral("Send Ana the slides."),       QStringLiteral("Book a table outside."),
        QStringLiteral("Renew the parking permit."),  QStringLiteral("Order more printer paper.")};
    int kept = 0;
    for (const QString& words : takes) {
        SCOPED_TRACE(words.toStdString());
        ForeignApp entry;
        ASSERT_TRUE(entry.start(QStringLiteral("zenity"),
                                {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
        ASSERT_TRUE(keys->waitForActive(entry.pid())) << "its window never became the active one";
        ASSERT_TRUE(entry.fieldShows(QString(), 30000)) << "last read: " << entry.lastRead().toStdString();

        const qsizetype heardFrom = listener.said().size();
        QString spoken = words.toLower();
        spoken.remove(QLatin1Char('.'));
        testing::setUserClipboard();
        app->answer(spoken, words);
        const int tracedBefore = traceLines();
        const qsizetype items = app->history().size();
        ASSERT_TRUE(waitUntilIdle()) << told();
        const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
        ASSERT_TRUE(released) << "no take began" << told();
        keys->tap(TalkKey::returnKey);
        ASSERT_TRUE(waitFor([&] { return entry.process().state() == QProcess::NotRunning; }, 10000))
            << "the entry never closed";
        const bool wentIn = QString::fromUtf8(entry.process().readAllStandardOutput()).contains(words);
        ASSERT_TRUE(waitFor([&] { return traceLines() > tracedBefore; }, takeEndDeadlineMs)) << told();
        ASSERT_TRUE(waitFor([&] { return app->history().size() == items + 1; }, 5000)) << told();
        inapps::waitPastTheVerdicts(*released);

        const QStringList toldOf = verdictsIn(listener.said().mid(heardFrom));
        const std::string all = std::string(wentIn ? "it went in" : "it did not go in") +
                                "\ntold: " + toldOf.join(" / ").toStdString() +
                                "\nthe clipboard: " + QGuiApplication::clipboard()->text().toStdString() +
                                told();
        // The dialog may show the take for a moment before it goes, and then only.
        if (wentIn && lastOutcome() == QLatin1String("inserted")) {
            EXPECT_EQ(toldOf, QStringList{QStringLiteral("Typed: 4 words")}) << all;
            EXPECT_NE(app->history().value(0).appName, QStringLiteral("Scratchpad")) << all;
            continue;
        }
        ++kept;
        EXPECT_EQ(lastOutcome(), QStringLiteral("clipboard")) << all;
        EXPECT_EQ(app->history().value(0).appName, QStringLiteral("Scratchpad")) << all;
        EXPECT_EQ(toldOf.size(), 1) << all;
        EXPECT_TRUE(refusals.contains(toldOf.value(0))) << all;
        EXPECT_TRUE(scratchpadHolds(words)) << all;
        EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(words)) << all;
    }
    std::printf("%d of %lld takes closed out kept and told\n", kept, qsizetype(takes.size()));
}

// A program stopped before the take and continued after it: the take is not called inserted, the
// history and the trace say where the text went, and the text is on the clipboard for the user.
TEST_F(DictationInApps, AStoppedProgramThatContinuesLaterGetsNoLatePaste) {
    ForeignApp foreign;
    ASSERT_TRUE(foreign.start(QStringLiteral("zenity"),
                              {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
    ASSERT_TRUE(keys->waitForActive(foreign.pid())) << "its window never became the active one";
    ASSERT_TRUE(foreign.fieldShows(QString(), 30000)) << "last read: " << foreign.lastRead().toStdString();
    ASSERT_TRUE(foreign.signal(SIGSTOP));

    testing::setUserClipboard();
    app->answer(heard, cleaned);
    const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
    ASSERT_TRUE(released) << "no take began\n" << app->output().toStdString();
    ASSERT_TRUE(waitFor([&] { return !app->history().isEmpty(); }, hungTakeDeadlineMs))
        << app->output().toStdString();
    EXPECT_EQ(app->history().first().appName, QStringLiteral("Scratchpad"));
    QFile trace(app->logFolder() + QStringLiteral("/dictations.jsonl"));
    ASSERT_TRUE(waitFor([&] { return trace.exists() && trace.size() > 0; }, 5000));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    EXPECT_FALSE(traced.contains("\"inserted\"")) << traced.toStdString();
    EXPECT_TRUE(traced.contains("\"clipboard\"")) << traced.toStdString();

    ASSERT_TRUE(foreign.signal(SIGCONT));
    // Nothing arrives late: the field stays empty, and the text waits on the clipboard, where the
    // message sends the user.
    // The field could not be read at the take, so the text ends with a space.
    const QString kept = cleaned + QLatin1Char(' ');
    EXPECT_TRUE(foreign.fieldShows(QString(), 10000)) << "last read: " << foreign.lastRead().toStdString();
    EXPECT_TRUE(clipboardReads(kept))
        << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
    keys->press(TalkKey::leftControl);
    keys->tap(TalkKey::vKey);
    keys->release(TalkKey::leftControl);
    EXPECT_TRUE(foreign.fieldShows(kept, 10000)) << "last read: " << foreign.lastRead().toStdString();
}

} // namespace
} // namespace talvoren
