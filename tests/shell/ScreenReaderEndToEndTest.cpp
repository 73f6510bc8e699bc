// The real app heard through Debian's Orca on the private desktop: each window walked by Tab as a
// blind user walks it, with what Orca says at every stop read from its debug log, matched to the
// focus event it said it for.
#include "support/RealApp.h"
#include "support/ScreenReader.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

// Last: the X headers' macros would break the others.
#include "support/XTestKeyboard.h"

namespace {

using talvoren::testing::RealApp;
using talvoren::testing::ScreenReader;
using talvoren::testing::TalkKey;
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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = m_app.home().path();
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/.cache"));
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
        for (int i = 0; i < 150; ++i) {
            const std::optional<Heard> stop = tabToNext();
            if (!stop) {
                ADD_FAILURE() << "Tab moved the focus nowhere Orca heard after "
                              << (stops.isEmpty() ? std::string("the start")
                                                  : stops.last().describe().toStdString())
                              << reader().logTail().toStdString();
                break;
            }
            const QString at = stop->path + stop->role + stop->name;
            if (seen.contains(at)) break;
            seen.insert(at);
            stops << *stop;
        }
        return stops;
    }

    // Tabs to the stop named `name` within one round; false when the round has none.
    bool tabTo(const QString& name) {
        for (int i = 0; i < 150; ++i) {
            const std::optional<Heard> stop = tabToNext();
            if (!stop) return false;
            if (stop->name == name) return true;
        }
        return false;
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

// The home window's pages, one launch, each opened from the sidebar as a user opens it: every
// stop says its name, each control its value or state, the page showing is the selected one.
TEST_F(ScreenReaderTest, homePagesSpeakEveryStop) {
    ASSERT_NO_FATAL_FAILURE(seedMeetings());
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
            // The meetings' commitments, from the button on the Meetings page.
            ASSERT_TRUE(tabTo(QStringLiteral("Commitments"))) << transcript(heard.last()).toStdString();
            tap(XK_space);
            heard[QStringLiteral("Commitments")] = walkRound();
        }
    }
    expectHeard(heard, {
                           {"Home", "Home. selected radio button"},
                           {"Meetings", "Meetings. selected radio button"},
                           {"Meetings", "Not done: Send Nandini the offer — You, by Monday label."},
                           {"Themes", "Fluid. selected radio button"},
                           {"Themes", "Talv. not selected radio button"},
                           {"Themes", "Dictation colour #FF6FB5 push button."},
                           {"Themes", "Bubblegum. selected radio button"},
                           {"Commitments", "Mark done “Send Nandini the offer” push button."},
                           {"Settings", "Sign In… push button."},
                           {"Settings", "How it works combo box. Hold to talk, tap for hands-free."},
                       });
}

// Things that happen without a Tab are heard as they happen, each within the event Orca handled
// for it: a new onboarding step by its heading, the palette's only match, Down pressed on it, by
// its row and where it leads, and the ask card by the question and then the answer. One launch
// each, one log.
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
    };
    const auto type = [this](const QString& text) {
        for (const QChar c : text)
            tap(c == QLatin1Char(' ') ? XK_space : KeySym(c.toLatin1()));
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
         {{"", " things"}}},
        {"the palette's only match, Down pressed on it",
         true,
         home,
         [&](RealApp&) {
             // The palette closes when the window opened on the page takes the activation back as it
             // settles: it is opened again until Orca tells its field.
             std::optional<Heard> field;
             for (int attempt = 0; attempt < 3 && !field; ++attempt) {
                 while (reader().next(3000)) {
                 }
                 key(XK_Control_L, true);
                 key(XK_Alt_L, true);
                 tap(XK_k);
                 key(XK_Alt_L, false);
                 key(XK_Control_L, false);
                 field = reader().nextWhere(
                     [](const Heard& h) {
                         return h.app == app && h.name == QLatin1String("Search commands") &&
                                !h.speech.isEmpty();
                     },
                     10000);
             }
             ASSERT_TRUE(field) << "Orca never told the palette's field" << reader().logTail().toStdString();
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
        reader().skipToEnd();
        QString why;
        ASSERT_TRUE(user.start(&why)) << why.toStdString();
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
            const QString words = QString::fromUtf8(expected.words);
            const auto heard = reader().nextWhere(
                [&](const Heard& h) {
                    if (h.app != app) return false;
                    handled << h.event + QLatin1Char(' ') + h.describe();
                    return !h.speech.isEmpty() && (role.isEmpty() || h.role == role) &&
                           h.said().contains(words);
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
    }
}
} // namespace
