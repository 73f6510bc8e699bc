// The real app heard through Debian's Orca on the private desktop: each window walked by Tab as a
// blind user walks it, with what Orca says at every stop read from its debug log, matched to the
// focus event it said it for.
#include "settings/HistoryStore.h"
#include "support/PrivateHome.h"
#include "support/RealApp.h"
#include "support/ScreenReader.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

// Last: the X headers' macros would break the others.
#include "support/XTestKeyboard.h"

namespace {

using talvoren::testing::RealApp;
using talvoren::testing::ScreenReader;
using talvoren::testing::TalkKey;
using talvoren::testing::waitFor;
using Heard = ScreenReader::Heard;

const QString app = QStringLiteral("Talvoren");

// What a stop must let the user hear whatever it is: something beyond its role, and for a
// control with a value or a state, that value or state.
QStringList faultsOf(const Heard& stop) {
    QStringList faults;
    const QString said = stop.said();
    QString rest = said;
    rest.remove(stop.role, Qt::CaseInsensitive);
    if (!rest.contains(QRegularExpression(QStringLiteral("\\w")))) faults << QStringLiteral("says no name");
    if (stop.role == QLatin1String("combo box") &&
        !said.contains(QRegularExpression(QStringLiteral("combo box\\W+\\w"))))
        faults << QStringLiteral("says no value after its role");
    if (stop.role == QLatin1String("combo box") &&
        said.startsWith(stop.name + QStringLiteral(" combo box. ") + stop.name))
        faults << QStringLiteral("is named by its value, not by a label");
    if ((stop.role == QLatin1String("check box") && !said.contains(QLatin1String("checked"))) ||
        (stop.role == QLatin1String("radio button") && !said.contains(QLatin1String("selected"))))
        faults << QStringLiteral("says no state");
    if (stop.role == QLatin1String("toggle button") && !said.contains(QLatin1String("pressed")))
        faults << QStringLiteral("says no state");
    // A container with no name, said on the way in, tells the user nothing.
    if (said.contains(QLatin1String("layered pane")))
        faults << QStringLiteral("says a nameless layered pane");
    return faults;
}

class ScreenReaderTest : public talvoren::testing::XTestKeyboard {
protected:
    // Orca starts once for the binary's tests.
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        s_reader = new ScreenReader;
        if (!s_reader->start(&s_why)) {
            delete s_reader;
            s_reader = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete s_reader;
        s_reader = nullptr;
    }
    void SetUp() override {
        XTestKeyboard::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(s_reader) << s_why.toStdString();
        s_reader->skipToEnd();
    }

    void launch(const QStringList& arguments) {
        m_app.setArguments(arguments);
        QString why;
        ASSERT_TRUE(m_app.start(&why)) << why.toStdString();
        const auto shown = reader().nextWhere(
            [](const Heard& h) { return h.event == QLatin1String("window:activate") && h.app == app; },
            60000);
        ASSERT_TRUE(shown) << "Orca heard no window of the app become active"
                           << reader().logTail().toStdString();
        m_windows << *shown;
        // Where the window puts the focus first; the walk's Tabs start from there.
        m_last = reader().nextFocus(app, 30000);
        ASSERT_TRUE(m_last) << "Orca heard no first focus" << reader().logTail().toStdString();
    }

    // The sample meetings, with their notes and commitments, in the app's home.
    void seedMeetings() {
        QProcess seed;
        const QString root = m_app.home().path();
        QProcessEnvironment env = talvoren::testing::environmentInHome(root);
        seed.setProcessEnvironment(env);
        seed.setProcessChannelMode(QProcess::MergedChannels);
        seed.start(QStringLiteral(TALVOREN_BINARY_PATH), {QStringLiteral("--seed-demo")});
        ASSERT_TRUE(seed.waitForFinished(talvoren::testing::scaled(60000)));
        ASSERT_EQ(seed.exitCode(), 0) << seed.readAll().toStdString();
    }

    // One Tab and the stop Orca heard the focus reach.
    std::optional<Heard> tabToNext() {
        tap(XK_Tab);
        // A second focus event for the stop just heard (a field tells it twice) is no new stop.
        std::optional<Heard> stop;
        do
            stop = reader().nextFocus(app, 30000);
        while (stop && m_last && stop->path == m_last->path && stop->name == m_last->name);
        if (stop) m_last = stop;
        return stop;
    }

    // Tab until the focus comes back to where the round began: every stop of the window once.
    QList<Heard> walkRound() {
        QList<Heard> stops;
        QSet<QString> seen;
        const auto heardAs = [](const Heard& stop) {
            return stop.role + QLatin1Char('\n') + stop.name + QLatin1Char('\n') + stop.said();
        };
        // Where the round began, as it was heard then.
        const QString start = m_last ? heardAs(*m_last) : QString();
        for (int i = 0; i < 150; ++i) {
            const std::optional<Heard> stop = tabToNext();
            // A window with one stop keeps the focus where it is: its round is that stop.
            if (!stop && stops.isEmpty() && m_last) {
                stops << *m_last;
                break;
            }
            if (!stop) {
                ADD_FAILURE() << "Tab moved the focus nowhere Orca heard after "
                              << (stops.isEmpty() ? std::string("the start")
                                                  : stops.last().describe().toStdString())
                              << reader().logTail().toStdString();
                break;
            }
            // Not by its place in the tree, which moves when a row comes or goes beside it. Back
            // at the first stop or where it began, the round is whole; any other stop heard again
            // is a second stop heard alike, which the user cannot tell from the first.
            const QString at = heardAs(*stop);
            if (!stops.isEmpty() && at == heardAs(stops.first())) break;
            if (at == start) {
                stops << *stop;
                break;
            }
            if (seen.contains(at)) {
                ADD_FAILURE() << "two stops are heard alike: " << stop->describe().toStdString() << "\n"
                              << transcript(stops).toStdString();
                break;
            }
            seen.insert(at);
            stops << *stop;
        }
        return stops;
    }

    // Tabs to the stop named `name` (and of `role`, and chosen, where asked) within one round, or
    // stays on it; false when the round has none. A sidebar page and a settings tab share a name
    // and a role; only the tab showing is chosen.
    bool tabTo(const QString& name, const QString& role = {}, bool chosen = false) {
        const auto wanted = [&](const Heard& stop) {
            return stop.name == name && (role.isEmpty() || stop.role == role) &&
                   (!chosen || stop.hasState(QStringLiteral("checked")));
        };
        if (m_last && wanted(*m_last)) return true;
        for (int i = 0; i < 150; ++i) {
            const std::optional<Heard> stop = tabToNext();
            if (!stop) return false;
            if (wanted(*stop)) return true;
        }
        return false;
    }

    // The keys a user types, one after another.
    void type(const QString& text) {
        for (const QChar c : text)
            tap(c == QLatin1Char(' ') ? KeySym(XK_space)
                                      : XStringToKeysym(QString(c).toLatin1().constData()));
    }

    // The palette, opened by its keys as a user opens it: the focus Orca heard its field take, with
    // the window it heard become active on the way in m_windows. The palette's field can have the
    // focus before its window has the keyboard, so the first keys may miss it, and the palette
    // closes when a window of the app takes the activation back as it settles after launch: it is
    // opened again until Orca hears its field.
    std::optional<Heard> openPalette() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            key(XK_Control_L, true);
            key(XK_Alt_L, true);
            tap(XK_k);
            key(XK_Alt_L, false);
            key(XK_Control_L, false);
            std::optional<Heard> window;
            const std::optional<Heard> field = reader().nextWhere(
                [&](const Heard& h) {
                    if (h.app != app) return false;
                    if (h.event == QLatin1String("window:activate")) window = h;
                    return h.event == QLatin1String("object:state-changed:focused") && h.detail1 == 1 &&
                           h.name == QLatin1String("Search commands");
                },
                5000);
            if (!field) continue;
            if (window) m_windows << *window;
            m_last = field;
            return field;
        }
        return std::nullopt;
    }

    // A command run from the palette: the query, the command heard preselected, and Return.
    void runFromPalette(const QString& query, const QString& command) {
        ASSERT_TRUE(openPalette()) << "the palette did not open" << reader().logTail().toStdString();
        type(query);
        ASSERT_TRUE(reader().nextWhere(
            [&](const Heard& h) {
                return h.app == app && h.role == QLatin1String("list item") && h.name == command;
            },
            30000))
            << "nobody hears \"" << command.toStdString() << "\" preselected"
            << reader().logTail().toStdString();
        tap(XK_Return);
    }

    // A window opened from the palette: the query, Return, and the window Orca then hears become
    // active. When the window does not come, the user opens the palette again.
    void openFromPalette(const QString& query, const QString& title) {
        std::optional<Heard> shown;
        for (int round = 0; round < 3 && !shown; ++round) {
            ASSERT_TRUE(openPalette()) << "the palette did not open" << reader().logTail().toStdString();
            type(query);
            tap(XK_Return);
            shown = reader().nextWhere(
                [&](const Heard& h) {
                    return h.event == QLatin1String("window:activate") && h.name == title;
                },
                30000);
            if (!shown) tap(XK_Escape);
        }
        ASSERT_TRUE(shown) << "Orca heard no window \"" << title.toStdString() << "\" become active"
                           << reader().logTail().toStdString();
        m_windows << *shown;
        m_last = reader().nextFocus(app, 30000);
        ASSERT_TRUE(m_last) << "Orca heard no first focus in " << title.toStdString()
                            << reader().logTail().toStdString();
    }

public:
    // Every fault of every stop, one line each, for one failure message.
    static QString faultsIn(const QString& where, const QList<Heard>& stops) {
        QStringList lines;
        for (const Heard& stop : stops)
            for (const QString& fault : faultsOf(stop))
                lines << QStringLiteral("%1: %2 %3").arg(where, stop.describe(), fault);
        return lines.join(QLatin1Char('\n'));
    }
    static QString transcript(const QList<Heard>& stops) {
        QStringList lines;
        for (const Heard& stop : stops)
            lines << stop.describe();
        return lines.join(QLatin1Char('\n'));
    }

protected:
    static inline ScreenReader* s_reader = nullptr;
    static inline QString s_why;
    static ScreenReader& reader() { return *s_reader; }
    RealApp m_app{QStringLiteral(TALVOREN_BINARY_PATH)};
    QList<Heard> m_windows;
    std::optional<Heard> m_last;
};

// What must be heard, word for word, at some stop of a page.
struct Spoken {
    const char* page;
    const char* said;
};

// Each page's round, then every stop's faults and the rows not heard, in one failure each.
void expectHeard(const QMap<QString, QList<Heard>>& heard, std::initializer_list<Spoken> expected) {
    // What Orca said at every stop, to read through.
    if (qEnvironmentVariableIsSet("TALVOREN_ORCA_TRANSCRIPT"))
        for (const auto& [page, stops] : heard.asKeyValueRange())
            std::cout << "=== " << page.toStdString() << "\n"
                      << ScreenReaderTest::transcript(stops).toStdString() << "\n";
    for (const auto& [page, stops] : heard.asKeyValueRange()) {
        const QString faults = ScreenReaderTest::faultsIn(page, stops);
        EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();
        // Two stops heard alike (four rows' "Mark done") cannot be told apart.
        QSet<QString> said;
        for (const Heard& stop : stops) {
            EXPECT_FALSE(said.contains(stop.said()))
                << page.toStdString() << ": two stops say \"" << stop.said().toStdString() << "\"";
            said.insert(stop.said());
        }
    }
    for (const Spoken& row : expected) {
        const QList<Heard> stops = heard.value(QString::fromUtf8(row.page));
        const bool found = std::any_of(stops.cbegin(), stops.cend(), [&](const Heard& h) {
            return h.said() == QString::fromUtf8(row.said);
        });
        EXPECT_TRUE(found) << row.page << ": nobody hears \"" << row.said << "\"; Orca said:\n"
                           << ScreenReaderTest::transcript(stops).toStdString();
    }
}

// One window as a user reaches it, and the controls pressed inside it to reach its later pages.
struct Walk {
    const char* name;
    // The title Orca must hear the window say as it becomes active.
    const char* title;
    enum class Route { page, palette, firstRun, store, file, recording } route;
    // The page it opens on, or the words typed into the palette.
    const char* open;
    // Each later page: the stop pressed (of the role, where given), the key that presses it, and
    // where that key moves the focus, if it moves it (the start of the name, or of one of names
    // split by "|"), which the walk waits for so that its Tabs are not one event behind.
    struct Step {
        const char* stop;
        const char* role;
        KeySym key;
        const char* focuses = nullptr;
        bool chosen = false;
        // The start of the name of the stop the first Tab on the page reaches, where it matters
        // (a step's own controls come before the buttons that leave it).
        const char* first = nullptr;
    };
    std::vector<Step> steps;
    std::vector<Spoken> heard;
};

void PrintTo(const Walk& walk, std::ostream* out) {
    *out << walk.name;
}

class WindowWalk : public ScreenReaderTest, public ::testing::WithParamInterface<Walk> {
protected:
    void TearDown() override {
        if (m_store.state() != QProcess::NotRunning) {
            m_store.terminate();
            if (!m_store.waitForFinished(talvoren::testing::scaled(5000))) m_store.kill();
            m_store.waitForFinished(talvoren::testing::scaled(5000));
        }
        ScreenReaderTest::TearDown();
    }

    // The store edition has no tray and no developer options: started as the user starts it, in a
    // home of its own, with its one window.
    void launchStore() {
        const QString root = m_storeHome.path();
        QProcessEnvironment env = talvoren::testing::environmentInHome(root);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_storeRuntime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("TALVOREN_API_KEY"));
        QFile::setPermissions(m_storeRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_store.setProcessEnvironment(env);
        m_store.setProcessChannelMode(QProcess::MergedChannels);
        m_store.start(QStringLiteral(TALVOREN_STORE_BINARY_PATH), {});
        ASSERT_TRUE(m_store.waitForStarted(talvoren::testing::scaled(10000)));
        const auto shown = reader().nextWhere(
            [](const Heard& h) { return h.event == QLatin1String("window:activate") && h.app == app; },
            60000);
        ASSERT_TRUE(shown) << "Orca heard no store window become active" << reader().logTail().toStdString()
                           << m_store.readAll().toStdString();
        m_windows << *shown;
        m_last = reader().nextFocus(app, 30000);
        ASSERT_TRUE(m_last) << "Orca heard no first focus" << reader().logTail().toStdString();
    }

    // A recording in the user's Music folder, picked in the file dialog by its name as typed,
    // and the window that shows its transcript.
    void transcribeFile(const QString& file, const QString& title) {
        const QString music = m_app.home().path() + QStringLiteral("/Music");
        QDir().mkpath(music);
        const QByteArray pcm = talvoren::testing::speechPcm();
        QFile wav(music + QLatin1Char('/') + file);
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        const auto le32 = [](quint32 v) {
            QByteArray bytes(4, '\0');
            for (int k = 0; k < 4; ++k)
                bytes[k] = char(v >> (8 * k) & 0xff);
            return bytes;
        };
        wav.write("RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) +
                  QByteArray("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000) +
                  QByteArray("\x02\x00\x10\x00", 4) + "data" + le32(quint32(pcm.size())) + pcm);
        wav.close();
        m_app.answer(QStringLiteral("send me the deck before tomorrow's call"),
                     QStringLiteral("Send me the deck before tomorrow's call."));
        ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QStringLiteral("home")}));
        ASSERT_NO_FATAL_FAILURE(
            openFromPalette(QStringLiteral("transcribe"), QStringLiteral("Transcribe an audio file")));
        for (const QChar c : file)
            tap(c == QLatin1Char('.') ? KeySym(XK_period)
                                      : XStringToKeysym(QString(c).toLatin1().constData()));
        tap(XK_Return);
        const auto shown = reader().nextWhere(
            [&](const Heard& h) { return h.event == QLatin1String("window:activate") && h.name == title; },
            60000);
        ASSERT_TRUE(shown) << "Orca heard no window \"" << title.toStdString() << "\" become active"
                           << reader().logTail().toStdString();
        m_windows << *shown;
        // The progress is heard first; the walk starts once the transcript has come and is told.
        m_last = reader().nextWhere(
            [&](const Heard& h) {
                return h.event == QLatin1String("object:state-changed:focused") && h.detail1 == 1 &&
                       h.app == app && h.name.startsWith(QStringLiteral("Transcript: "));
            },
            60000);
        ASSERT_TRUE(m_last) << "Orca heard no transcript" << reader().logTail().toStdString();
    }

    // Meeting notes started from the home window's button, as a user starts them during a call:
    // the Meetings page shows the live card of the recording, whose stop button the walk starts
    // from.
    void startRecording() {
        ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QStringLiteral("meetings")}));
        ASSERT_TRUE(tabTo(QStringLiteral("New meeting notes"), QStringLiteral("push button")))
            << reader().logTail().toStdString();
        tap(XK_space);
        // Tab goes on until the card has come and its button is reached.
        ASSERT_TRUE(tabTo(QStringLiteral("Stop and write notes"), QStringLiteral("push button")))
            << "Tab reached no live card" << reader().logTail().toStdString();
    }

    QProcess m_store;
    QTemporaryDir m_storeHome;
    QTemporaryDir m_storeRuntime;
};

// Each window walked by Tab, its later pages reached by the keys a user presses: every stop says
// its name, each control its value or state, and the window is an active frame with its title.
TEST_P(WindowWalk, speaksEveryStop) {
    const Walk& walk = GetParam();
    const QString window = QString::fromUtf8(walk.name);
    switch (walk.route) {
    case Walk::Route::page:
        ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QString::fromUtf8(walk.open)}));
        break;
    case Walk::Route::palette:
        ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QStringLiteral("home")}));
        ASSERT_NO_FATAL_FAILURE(openFromPalette(QString::fromUtf8(walk.open), QString::fromUtf8(walk.title)));
        break;
    case Walk::Route::firstRun:
        // Without a provider chosen the app knows the user has not set it up.
        m_app.setSetting(QStringLiteral("onboarded"), false);
        m_app.setSetting(QStringLiteral("provider"), QVariant());
        ASSERT_NO_FATAL_FAILURE(launch({}));
        break;
    case Walk::Route::store:
        ASSERT_NO_FATAL_FAILURE(launchStore());
        break;
    case Walk::Route::file:
        ASSERT_NO_FATAL_FAILURE(transcribeFile(QString::fromUtf8(walk.open), QString::fromUtf8(walk.title)));
        break;
    case Walk::Route::recording:
        ASSERT_NO_FATAL_FAILURE(startRecording());
        break;
    }
    const Heard& shown = m_windows.last();
    EXPECT_TRUE(shown.role == QLatin1String("frame") || shown.role == QLatin1String("dialog") ||
                shown.role == QLatin1String("alert"))
        << shown.describe().toStdString();
    EXPECT_EQ(shown.name, QString::fromUtf8(walk.title)) << shown.describe().toStdString();
    EXPECT_TRUE(shown.hasState(QStringLiteral("active"))) << shown.describe().toStdString();

    QMap<QString, QList<Heard>> heard;
    heard[window] = walkRound();
    QString page = window;
    for (const Walk::Step& step : walk.steps) {
        const QString stop = QString::fromUtf8(step.stop);
        ASSERT_TRUE(tabTo(stop, QString::fromUtf8(step.role), step.chosen))
            << page.toStdString() << ": " << step.stop << " is in no stop\n"
            << transcript(heard[page]).toStdString();
        tap(step.key);
        if (step.focuses) {
            const QStringList to = QString::fromUtf8(step.focuses).split(QLatin1Char('|'));
            m_last = reader().nextWhere(
                [&](const Heard& h) {
                    return h.event == QLatin1String("object:state-changed:focused") && h.detail1 == 1 &&
                           h.app == app && std::any_of(to.cbegin(), to.cend(), [&](const QString& name) {
                               return h.name.startsWith(name);
                           });
                },
                30000);
            ASSERT_TRUE(m_last) << page.toStdString() << ": " << step.stop << " did not move the focus to "
                                << step.focuses << reader().logTail().toStdString();
        }
        page = QStringLiteral("%1 page %2").arg(window).arg(heard.size() + 1);
        heard[page] = walkRound();
        if (step.first) {
            EXPECT_TRUE(!heard[page].isEmpty() &&
                        heard[page].first().name.startsWith(QString::fromUtf8(step.first)))
                << page.toStdString() << ": the first Tab reaches no \"" << step.first << "\"; Orca said:\n"
                << transcript(heard[page]).toStdString();
        }
    }
    expectHeard(heard, {});
    for (const Spoken& row : walk.heard) {
        const QList<Heard> stops = heard.value(QString::fromUtf8(row.page));
        EXPECT_TRUE(
            std::any_of(stops.cbegin(), stops.cend(),
                        [&](const Heard& h) { return h.said().startsWith(QString::fromUtf8(row.said)); }))
            << row.page << ": nobody hears \"" << row.said << "\"; Orca said:\n"
            << transcript(stops).toStdString();
    }
    // No panel inside the window speaks as a second window, which Orca would then skip.
    for (const auto& [name, stops] : heard.asKeyValueRange())
        for (const Heard& stop : stops)
            EXPECT_NE(stop.role, QStringLiteral("frame"))
                << name.toStdString() << ": " << stop.describe().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowWalk,
    ::testing::Values(
        // A recording's live card: its template picker named by its label, the stop heard whole.
        Walk{"LiveCard",
             "Talvoren",
             Walk::Route::recording,
             nullptr,
             {},
             {{"LiveCard", "Notes as combo box. General."},
              {"LiveCard", "Stop and write notes push button."}}},
        // The tab row's arrows move among its tabs, as the toolkit's tab bars do.
        Walk{"SettingsTabs",
             "Talvoren",
             Walk::Route::page,
             "settings",
             {{"General", "radio button", XK_Right, "Meetings", true},
              {"Meetings", "radio button", XK_Right, "Advanced", true}},
             {{"SettingsTabs", "General. selected radio button"},
              {"SettingsTabs page 2", "Meetings. selected radio button"},
              {"SettingsTabs page 2", "Remember voices check box checked."},
              {"SettingsTabs page 3", "Advanced. selected radio button"}}},
        Walk{"Scratchpad",
             "Scratchpad",
             Walk::Route::palette,
             "scratchpad",
             {},
             {{"Scratchpad", "New Note push button."},
              // The empty page's own "New Note" says what the page says, unlike the toolbar's.
              {"Scratchpad", "New Note push button. Start a note and dictate into it."}}},
        Walk{"Practice",
             "Practice",
             Walk::Route::palette,
             "practice",
             {},
             {{"Practice", "Practice box text."}, {"Practice", "Skip push button."}}},
        Walk{"YourWeek",
             "Your Week",
             Walk::Route::palette,
             "your week",
             {},
             {{"YourWeek", "Your week panel. 0 words spoken 0 min saved vs typing"}}},
        // A recording transcribed from the palette: the result window says the transcript's words.
        Walk{"FileResult", "memo.wav", Walk::Route::file, "memo.wav", {}, {{"FileResult", "Transcript: "}}},
        Walk{"ContactSupport",
             "Contact Support",
             Walk::Route::palette,
             "send feedback",
             {},
             {{"ContactSupport", "Include app details check box checked."},
              {"ContactSupport", "Your email text. Your email (optional"}}},
        // A new user's six steps, each left by its main button; a new step takes the focus, named by
        // its heading.
        Walk{"Onboarding",
             "Talvoren",
             Walk::Route::firstRun,
             nullptr,
             // With everything granted, as here, the permissions step moves on by itself a second
             // after it shows: a walk of it would race that move, so the walk waits for the next
             // step. Its heading is heard in happeningsAreHeardAsTheyHappen.
             {{"Set up in a minute", "push button", XK_space, "Your talk key", false, "Fn"},
              {"Continue", "push button", XK_space, "Which languages do you speak?", false, "English"},
              {"Continue", "push button", XK_space, "Your first dictation|First dictation"},
              {"Skip", "push button", XK_space, "You're all set", false, "Open Talvoren when I log in"}},
             {{"Onboarding", "Set up in a minute push button."},
              {"Onboarding page 4", "First dictation text."},
              {"Onboarding page 5", "Open Talvoren when I log in check box checked."},
              {"Onboarding page 5", "Start using Talvoren push button."}}},
        // The store edition's one window and its pages.
        Walk{"StoreEdition",
             "Talvoren",
             Walk::Route::store,
             nullptr,
             {{"Meetings", "radio button", XK_space},
              {"History", "radio button", XK_space},
              {"Writing style", "radio button", XK_space},
              {"Dictionary", "radio button", XK_space},
              {"Snippets", "radio button", XK_space},
              {"Settings", "radio button", XK_space}},
             {{"StoreEdition", "Dictate push button. Start dictating"},
              {"StoreEdition", "Dictation text. Your words appear here, cleaned up"},
              {"StoreEdition page 3", "Search history text."},
              {"StoreEdition page 7", "Write my words in combo box. The language I speak."},
              // Two rows labelled "Engine", each heard with what it is the engine of.
              {"StoreEdition page 7", "Transcription engine combo box. "},
              {"StoreEdition page 7", "Cleanup engine combo box. "}}}),
    [](const ::testing::TestParamInfo<Walk>& row) { return std::string(row.param.name); });

// The home window's pages, one launch, each opened from the sidebar as a user opens it: every
// stop says its name, each control its value or state, the page showing is the selected one.
TEST_F(ScreenReaderTest, homePagesSpeakEveryStop) {
    ASSERT_NO_FATAL_FAILURE(seedMeetings());
    // Two dictations the clean-up changed, each with its own "What changed".
    {
        talvoren::HistoryStore history(QFileInfo(m_app.historyFile()).absolutePath());
        for (const auto& [raw, text] :
             {std::pair{"um send the deck before tomorrow's call", "Send the deck before tomorrow's call."},
              std::pair{"so uh the figures are due on Friday", "The figures are due on Friday."}}) {
            talvoren::HistoryItem item;
            item.raw = QString::fromUtf8(raw);
            item.text = QString::fromUtf8(text);
            item.appName = QStringLiteral("Mousepad");
            item.date = QDateTime::currentDateTimeUtc().addSecs(-60 * history.items().size());
            item.duration = 3;
            history.add(item);
        }
    }
    ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QStringLiteral("home")}));
    EXPECT_EQ(m_windows.first().role, QStringLiteral("frame")) << m_windows.first().describe().toStdString();
    EXPECT_TRUE(m_windows.first().said().startsWith(QStringLiteral("Talvoren")))
        << m_windows.first().describe().toStdString();

    QMap<QString, QList<Heard>> heard;
    heard[QStringLiteral("Home")] = walkRound();
    for (const char* page :
         {"Meetings", "History", "Themes", "Writing style", "Dictionary", "Snippets", "Settings"}) {
        const QString name = QString::fromUtf8(page);
        ASSERT_TRUE(tabTo(name)) << page << " is in no stop" << transcript(heard.last()).toStdString();
        tap(XK_space);
        heard[name] = walkRound();
        if (name == QLatin1String("Meetings")) {
            // A meeting's detail, opened from its card, and back.
            const QList<Heard>& meetings = heard[name];
            // The cards choose which meeting the page shows: one is selected, and pressing another
            // selects it, which is heard.
            const auto card = std::find_if(meetings.cbegin(), meetings.cend(), [](const Heard& h) {
                return h.role == QLatin1String("radio button") &&
                       h.name.startsWith(QStringLiteral("Pricing sync: Pro plan"));
            });
            ASSERT_NE(card, meetings.cend()) << transcript(meetings).toStdString();
            EXPECT_FALSE(card->hasState(QStringLiteral("checked"))) << card->describe().toStdString();
            const Heard opens = *card;
            ASSERT_TRUE(tabTo(opens.name, opens.role)) << transcript(meetings).toStdString();
            tap(XK_space);
            // The walk starts once the card says its meeting is the one showing.
            const auto chosen = reader().nextWhere(
                [&](const Heard& h) {
                    return h.app == app && h.name == opens.name &&
                           h.event == QLatin1String("object:state-changed:checked") && h.detail1 == 1;
                },
                30000);
            ASSERT_TRUE(chosen) << "Orca heard no card become selected" << reader().logTail().toStdString();
            EXPECT_TRUE(chosen->said().contains(QStringLiteral("selected")))
                << chosen->describe().toStdString();
            heard[QStringLiteral("Meeting detail")] = walkRound();
            ASSERT_TRUE(tabTo(QStringLiteral("Meetings"), QStringLiteral("radio button")));
            tap(XK_space);
            // The meetings' commitments, from the button on the Meetings page.
            ASSERT_TRUE(tabTo(QStringLiteral("Commitments"))) << transcript(heard.last()).toStdString();
            tap(XK_space);
            heard[QStringLiteral("Commitments")] = walkRound();
        }
    }
    expectHeard(
        heard,
        {
            {"Home", "Home. selected radio button"},
            {"Meetings", "Meetings. selected radio button"},
            {"Meetings", "Not done: Send Nandini the offer — You, by Monday label."},
            {"Meeting detail", "Notes. selected radio button"},
            {"Meeting detail", "Rename Ishani push button."},
            {"Meeting detail",
             "Not done: Send the launch email draft to Ishani and Vikram — You, by Monday label."},
            // Every single choice is a radio button, its row's label said with it.
            {"Themes", "Appearance. Match the system. selected radio button"},
            {"Themes", "Theme. Fluid. selected radio button"},
            {"Themes", "Theme. Talv. not selected radio button"},
            {"Themes", "Size slider 100."},
            {"Themes", "Dictation colour #FF6FB5 push button."},
            {"Themes", "Start from. Bubblegum. selected radio button"},
            {"Commitments", "Mine. selected radio button"},
            // Each commitment's first stop says it whole, its section, who and when.
            {"Commitments",
             "Mark done “Send Acme the quote and tell them SSO is planned for mid-November” push button. "
             "No date, You."},
            {"Meetings", "Pricing sync: Pro plan. not selected radio button"},
            {"Meeting detail", "Pricing sync: Pro plan. selected radio button"},
            {"Meeting detail",
             "Notes template: General push button. Rewrite these notes as a sales call, interview, "
             "1-on-1, standup or lecture."},
            // Each row's disclosure says which dictation it opens.
            {"History", "What changed in “Send the deck before tomorrow's call.” check box not checked."},
            {"History", "What changed in “The figures are due on Friday.” check box not checked."},
            // A slider says what its row shows, a field its whole value, each engine its section.
            {"Settings", "Wait after I stop slider 2.5."},
            {"Settings", "Speech model text. whisper-e2e selected. whisper-1."},
            {"Settings", "Transcription engine combo box. Custom (OpenAI-compatible)"},
            {"Settings", "Cleanup engine combo box. Cloud LLM (same provider)"},
            {"Settings", "Sign In… push button."},
            {"Settings", "How it works combo box. Hold to talk, tap for hands-free."},
        });
}

// Things that happen without a Tab are heard as they happen, each within the event Orca handled
// for it: a new onboarding step by its heading; the palette by its name, its preselected row as
// the query changes and its no-match line, Down on the only match by its row and where it leads;
// the ask card by the question and then the answer. With Orca started by hand, as Orca leaves the
// bus's screen-reader flag unset, what the app itself says reaches the speech server Orca speaks
// through: a take's start and end, and meeting notes that could not be written. One launch each.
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
             type(QStringLiteral("zqx"));
         },
         {{"", "Nothing matches \u201czqx\u201d"}}},
        {"the palette's only match, Down pressed on it",
         true,
         home,
         [&](RealApp&) {
             ASSERT_TRUE(openPalette()) << "the palette did not open" << reader().logTail().toStdString();
             type(QStringLiteral("dark mode"));
             tap(XK_Down);
         },
         {{"list item", "Dark mode, Settings \u2192 Appearance"}}},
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
         {"Listening", "Typed: "}},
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
        // The app speaks through the speech server Orca speaks through, as on a desktop.
        qputenv("SPEECHD_ADDRESS", reader().speechAddress().toUtf8());
        const qsizetype spokenBefore = reader().spoken().size();
        reader().skipToEnd();
        QString why;
        const bool started = user.start(&why);
        qunsetenv("SPEECHD_ADDRESS");
        ASSERT_TRUE(started) << why.toStdString();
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
} // namespace
