#pragma once

// The real app heard through Debian's Orca on the private desktop: each window walked by Tab as a
// blind user walks it, with what Orca says at every stop read from its debug log, matched to the
// focus event it said it for. Shared by the screen reader binaries, one for each group of windows,
// which run beside each other, each on a desktop and with an Orca of its own.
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

namespace talvoren::testing {

using Heard = ScreenReader::Heard;

inline const QString app = QStringLiteral("Talvoren");

// What a stop must let the user hear whatever it is: something beyond its role, and for a
// control with a value or a state, that value or state.
inline QStringList faultsOf(const Heard& stop) {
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
            return;
        }
        // The app, and its store edition, are the only programs with windows on this desktop.
        s_reader->setOnlyApp(app);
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
        // The app first: its window becomes active, as the window manager tells, however long a
        // busy machine makes that take. Then what Orca heard of it, however far behind Orca is.
        TalkKey desktop;
        ASSERT_TRUE(desktop.isOpen());
        ASSERT_TRUE(desktop.waitForActive(m_app.pid(), 60000))
            << "the app's window never became active; the window manager has process " << desktop.activePid()
            << " active" << appState().toStdString();
        const auto shown = reader().nextWhere(
            [](const Heard& h) { return h.event == QLatin1String("window:activate") && h.app == app; },
            60000);
        ASSERT_TRUE(shown) << "the app's window is active, and Orca heard it become active in no event"
                           << reader().logTail().toStdString() << appState().toStdString();
        m_windows << *shown;
        // Where the window puts the focus first; the walk's Tabs start from there.
        m_last = reader().nextFocus(app, 30000);
        ASSERT_TRUE(m_last) << "Orca heard no first focus" << reader().logTail().toStdString()
                            << appState().toStdString();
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
        // A page heard by its heading as it arrives (a panel named by it) is no Tab stop.
        const bool startIsNoStop =
            m_last && (m_last->role == QLatin1String("filler") || m_last->role == QLatin1String("panel"));
        for (int i = 0; i < 150; ++i) {
            const std::optional<Heard> stop = tabToNext();
            // A window with one stop keeps the focus where it is: its round is that stop, reached
            // from the heading the page was heard by, if it began there.
            if (!stop && stops.isEmpty() && m_last) {
                stops << *m_last;
                break;
            }
            if (!stop && stops.size() == 1 && startIsNoStop) break;
            if (!stop) {
                ADD_FAILURE() << "Tab moved the focus nowhere Orca heard after "
                              << (stops.isEmpty() ? std::string("the start")
                                                  : stops.last().describe().toStdString())
                              << reader().logTail().toStdString() << appState().toStdString();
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

    // Whether the app still runs and its main thread answers, and what it printed, for a failure
    // message: a focus Orca cannot follow may be an app that ended or hangs.
    QString appState() {
        if (!m_app.isRunning())
            return QStringLiteral("\n--- the app had ended; it printed ---\n") + m_app.output().right(4000);
        return m_app.answers(5000) ? QStringLiteral("\n--- the app runs and answers ---")
                                   : QStringLiteral("\n--- the app runs but does not answer ---");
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

// Nothing said between the stops, from the `from`th line of everySaid() on, that tells the user
// nothing: a selection that went with the focus ("Text unselected."), separators named as they
// are drawn ("Stop middle dot 0:16", "Settings right arrow Appearance").
inline void expectNoNoise(ScreenReader& reader, qsizetype from) {
    const QStringList said = reader.everySaid().mid(from);
    QStringList noise;
    for (const QString& line : said)
        if (line.contains(QLatin1String("unselected"), Qt::CaseInsensitive) || line.contains(QChar(0x00B7)) ||
            line.contains(QChar(0x2192)))
            noise << line;
    EXPECT_TRUE(noise.isEmpty()) << "noise: " << noise.join('\n').toStdString();
}

// Each page's round, then every stop's faults and the rows not heard, in one failure each.
inline void expectHeard(const QMap<QString, QList<Heard>>& heard, std::initializer_list<Spoken> expected) {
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
        // The start of the name of the stop the first Tab on the page reaches (or of one of names
        // split by "|"), where it matters (a step's own controls come before the buttons that
        // leave it).
        const char* first = nullptr;
    };
    std::vector<Step> steps;
    // What must be heard, from its start, at a stop of a page, or as a page arrives (the focus
    // its window or the step's key moved there, under the page's name and " arrival").
    std::vector<Spoken> heard;
    // The start of the name of where the window puts the focus first, where it matters: the walk
    // waits for it there, past any stop the focus passed on its way.
    const char* arrives = nullptr;
};

inline void PrintTo(const Walk& walk, std::ostream* out) {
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

} // namespace talvoren::testing
