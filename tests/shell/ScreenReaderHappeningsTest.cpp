// What happens without a Tab heard through Orca as it happens.
#include "ScreenReaderWalk.h"

#include <gtest/gtest.h>

namespace talvoren::testing {
namespace {

// Things that happen without a Tab are heard as they happen, each within the event Orca handled
// for it: a new onboarding step by its heading; the palette by its name, its preselected row as
// the query changes and its no-match line, Down on the only match by its row and where it leads;
// the ask card by the question and then the answer. With Orca started by hand, as Orca leaves the
// bus's screen-reader flag unset, what the app itself says reaches the speech server Orca speaks
// through: a take's start, its steps and its end, a provider's failure the take got past on the
// device, and meeting notes that could not be written. One launch each.
TEST_F(ScreenReaderTest, happeningsAreHeardAsTheyHappen) {
    struct Said {
        // Any role when empty.
        const char* role;
        const char* words;
    };
    struct Happening {
        const char* what;
        // The launch: whether the user has set up, and what the app is started with.
        bool onboarded;
        QStringList arguments;
        std::function<void(RealApp&)> cause;
        // What Orca says, in this order, each for an event of its own.
        std::vector<Said> heard;
        // What the app itself gives the speech server, in this order (the start of each message).
        std::vector<const char*> spoken = {};
        // Settings the user chose before the launch.
        QVariantMap settings = {};
    };
    const QStringList home = {QStringLiteral("--open-page"), QStringLiteral("home")};
    const Happening happenings[] = {
        {"the next onboarding step",
         false,
         {},
         [&](RealApp&) {
             if (m_last->name != QLatin1String("Set up in a minute")) {
                 ASSERT_TRUE(tabTo(QStringLiteral("Set up in a minute")));
             }
             tap(XK_space);
         },
         // With everything granted, as here, the permissions step moves on by itself a second after
         // it shows; on a busy machine that can come before its heading is told: then the next
         // step's heading is what is heard.
         {{"", "Allow three things|Your talk key"}}},
        {"the palette, its preselected row and no match",
         true,
         home,
         [&](RealApp&) {
             const std::optional<Heard> field = openPalette();
             ASSERT_TRUE(field) << "the palette did not open" << reader().logTail().toStdString();
             EXPECT_TRUE(m_windows.last().name == QLatin1String("Find anything"))
                 << m_windows.last().describe().toStdString();
             // The row Return would run is heard before anything is typed.
             const auto first = reader().nextWhere(
                 [](const Heard& h) { return h.app == app && h.role == QLatin1String("list item"); }, 30000);
             EXPECT_TRUE(first && !first->name.isEmpty())
                 << "nobody hears the preselected row" << reader().logTail().toStdString();
             // The words of the home window's button find the command.
             type(QStringLiteral("new meeting notes"));
         },
         {{"list item", "Start meeting notes"}}},
        {"the palette with nothing matching",
         true,
         home,
         [&](RealApp&) {
             ASSERT_TRUE(openPalette()) << "the palette did not open" << reader().logTail().toStdString();
             // Each shorter query finds the meeting command ("zoom" is among its words): the last
             // key leaves nothing, however slowly the keys come.
             type(QStringLiteral("zoomq"));
         },
         {{"", "Nothing matches \u201czoomq\u201d"}}},
        {"the palette's only match, Down pressed on it",
         true,
         home,
         [&](RealApp&) {
             ASSERT_TRUE(openPalette()) << "the palette did not open" << reader().logTail().toStdString();
             type(QStringLiteral("dark mode"));
             tap(XK_Down);
         },
         // Where it leads, by the page's name in the sidebar, said in words.
         {{"list item", "Dark mode, Themes"}}},
        {"the ask card, asked with Shift held",
         true,
         home,
         [&](RealApp& user) {
             user.answer(QStringLiteral("What is the capital of France?"),
                         QStringLiteral("Paris is the capital of France."));
             TalkKey talk;
             ASSERT_TRUE(talk.isOpen());
             key(XK_Shift_L, true);
             const bool began = talk.dictate(user, talvoren::testing::speechPcm()).has_value();
             key(XK_Shift_L, false);
             ASSERT_TRUE(began) << "no take began\n" << user.output().toStdString();
         },
         {{"", "What is the capital of France?"}, {"", "Paris is the capital of France."}}},
        {"a take, with Orca started by hand",
         true,
         home,
         [&](RealApp& user) {
             user.answer(QStringLiteral("send me the deck"), QStringLiteral("Send me the deck."));
             TalkKey talk;
             ASSERT_TRUE(talk.isOpen());
             ASSERT_TRUE(talk.dictate(user, talvoren::testing::speechPcm()).has_value())
                 << "no take began\n"
                 << user.output().toStdString();
         },
         {},
         {"Listening", "Transcribing", "Typed: "}},
        {"a take the provider fails, transcribed on the device instead, with Orca started by hand",
         true,
         home,
         [&](RealApp& user) {
             // Every transcription request fails as a server in trouble fails it; without the live
             // preview's words the take is heard again on the device.
             user.provider().reply("POST", QStringLiteral("/audio/transcriptions"),
                                   FakeHttpServer::Response::json(
                                       QByteArray(R"({"error":{"message":"upstream unavailable"}})"), 500));
             user.answer(QString(), QStringLiteral("Send me the deck."));
             TalkKey talk;
             ASSERT_TRUE(talk.isOpen());
             ASSERT_TRUE(talk.dictate(user, talvoren::testing::speechPcm()).has_value())
                 << "no take began\n"
                 << user.output().toStdString();
         },
         {},
         {"Listening", "Transcribing", "Offline: transcribing on device", "Typed: "},
         {{QStringLiteral("livePreview"), false}}},
        {"meeting notes that could not be written, with Orca started by hand",
         true,
         home,
         [&](RealApp&) {
             // Nothing is said into the microphone: there is nothing to write notes from.
             ASSERT_NO_FATAL_FAILURE(
                 runFromPalette(QStringLiteral("start meeting"), QStringLiteral("Start meeting notes")));
             ASSERT_TRUE(waitFor(
                 [&] {
                     return reader().spoken().filter(QStringLiteral("Meeting notes started")).size() == 1;
                 },
                 30000))
                 << reader().spoken().join('\n').toStdString();
             ASSERT_NO_FATAL_FAILURE(
                 runFromPalette(QStringLiteral("stop meeting"), QStringLiteral("Stop meeting notes")));
         },
         {},
         {"Meeting notes started", "Writing meeting notes", "Couldn't write notes for "}},
    };
    for (const Happening& happening : happenings) {
        SCOPED_TRACE(happening.what);
        RealApp user(QStringLiteral(TALVOREN_BINARY_PATH));
        if (!happening.onboarded) {
            user.setSetting(QStringLiteral("onboarded"), false);
            // A stored provider tells of an earlier setup, which skips the onboarding.
            user.setSetting(QStringLiteral("provider"), QVariant());
        }
        user.setArguments(happening.arguments);
        for (auto it = happening.settings.cbegin(); it != happening.settings.cend(); ++it)
            user.setSetting(it.key(), it.value());
        // The app speaks through the speech server Orca speaks through, as on a desktop.
        qputenv("SPEECHD_ADDRESS", reader().speechAddress().toUtf8());
        const qsizetype spokenBefore = reader().spoken().size();
        reader().skipToEnd();
        QString why;
        const bool started = user.start(&why);
        qunsetenv("SPEECHD_ADDRESS");
        ASSERT_TRUE(started) << why.toStdString();
        // This launch's window has the keyboard first, as the window manager tells: Orca may still
        // be telling of the launch before, and a palette opened before the window comes would
        // lose the keyboard to it.
        TalkKey desktop;
        ASSERT_TRUE(desktop.isOpen());
        ASSERT_TRUE(desktop.waitForActive(user.pid(), 60000))
            << "the app's window never became active; the window manager has process " << desktop.activePid()
            << " active\n"
            << user.output().toStdString();
        // A window shown before the app is on the accessibility bus is heard by no activation; a Tab
        // inside it is.
        m_last = reader().nextFocus(app, 20000);
        for (int i = 0; i < 10 && !m_last; ++i) {
            tap(XK_Tab);
            m_last = reader().nextFocus(app, 3000);
        }
        ASSERT_TRUE(m_last) << "Orca heard no focus in the app" << reader().logTail().toStdString();
        ASSERT_NO_FATAL_FAILURE(happening.cause(user));
        QStringList handled;
        for (const Said& expected : happening.heard) {
            const QString role = QString::fromUtf8(expected.role);
            // Words that may be either of several, split by "|".
            const QStringList words = QString::fromUtf8(expected.words).split(QLatin1Char('|'));
            const auto heard = reader().nextWhere(
                [&](const Heard& h) {
                    if (h.app != app) return false;
                    handled << h.event + QLatin1Char(' ') + h.describe();
                    return !h.speech.isEmpty() && (role.isEmpty() || h.role == role) &&
                           std::any_of(words.cbegin(), words.cend(),
                                       [&](const QString& w) { return h.said().contains(w); });
                },
                30000);
            EXPECT_TRUE(heard) << happening.what << ": nobody hears \"" << expected.words
                               << "\"; Orca handled:\n"
                               << handled.join(QLatin1Char('\n')).toStdString()
                               << reader().logTail(150).toStdString();
            if (!heard) break;
            if (qEnvironmentVariableIsSet("TALVOREN_ORCA_TRANSCRIPT"))
                std::cout << happening.what << ": " << heard->describe().toStdString() << "\n";
        }
        // The app's own messages, in order, after those of earlier launches: the speech server
        // is a program nobody here wrote, waited for while it logs.
        const auto said = [&] { return reader().spoken().mid(spokenBefore); };
        const auto inOrder = [&] {
            const QStringList messages = said();
            qsizetype at = 0;
            for (const char* start : happening.spoken) {
                while (at < messages.size() && !messages.at(at).startsWith(QString::fromUtf8(start)))
                    ++at;
                if (at++ >= messages.size()) return false;
            }
            return true;
        };
        EXPECT_TRUE(waitFor(inOrder, 60000)) << happening.what << ": the speech server was given:\n"
                                             << said().join('\n').toStdString();
        if (qEnvironmentVariableIsSet("TALVOREN_ORCA_TRANSCRIPT") && !happening.spoken.empty())
            std::cout << happening.what << ": spoken " << said().join(QStringLiteral(" | ")).toStdString()
                      << "\n";
    }
}

// A combo box's list, opened from the keyboard, is heard by its choices: its popup is no window of
// its own, said as a nameless frame, and the combo box is open while it shows, never "collapsed".
// Closed again, the combo box says its choice.
TEST_F(ScreenReaderTest, AnOpenComboListIsHeardByItsChoices) {
    ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QStringLiteral("settings")}));
    ASSERT_TRUE(tabTo(QStringLiteral("How it works"), QStringLiteral("combo box"))) << reader().logTail().toStdString();
    QStringList handled;
    const auto heardWhile = [&](const std::function<bool(const Heard&)>& until) {
        return reader().nextWhere(
            [&](const Heard& h) {
                if (h.app != app) return false;
                if (!h.speech.isEmpty()) handled << h.event + QLatin1Char(' ') + h.describe();
                return until(h);
            },
            30000);
    };
    tap(XK_space);
    // The focus Orca speaks for, past any it passed over for a later one.
    const auto opened = heardWhile([](const Heard& h) {
        return h.event == QLatin1String("object:state-changed:focused") && h.detail1 == 1 &&
               h.role != QLatin1String("combo box") && !h.speech.isEmpty();
    });
    ASSERT_TRUE(opened) << "Orca heard no choice of the open list; it said:\n"
                        << handled.join('\n').toStdString() << reader().logTail(150).toStdString();
    // What Orca said from the key on, the choice's focus included.
    const QString said = handled.join(QLatin1Char('\n'));
    EXPECT_TRUE(opened->said().contains(QStringLiteral("Hold to talk"))) << opened->describe().toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("frame"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("collapsed"))) << said.toStdString();
    handled.clear();
    tap(XK_Escape);
    const auto closed = heardWhile([](const Heard& h) {
        return h.event == QLatin1String("object:state-changed:focused") && h.detail1 == 1 &&
               h.role == QLatin1String("combo box") && !h.speech.isEmpty();
    });
    ASSERT_TRUE(closed) << "Orca heard the combo box take the focus back; it said:\n"
                        << handled.join('\n').toStdString();
    EXPECT_TRUE(closed->said().startsWith(QStringLiteral("How it works combo box. Hold to talk")))
        << closed->describe().toStdString();
}

} // namespace
} // namespace talvoren::testing
