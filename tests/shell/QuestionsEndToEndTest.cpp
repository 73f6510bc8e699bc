// The real app's questions and tray on the private desktop, as a user meets them: keys pressed by
// raw keycode, who holds the focus asked of the window manager, the trays real programs run.
#include "Version.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateHome.h"
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/TrayWatcher.h"
#include "support/WaitFor.h"

#include "settings/HistoryStore.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include "support/DesktopScreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <mutex>

namespace {

using talvoren::testing::TalkKey;
using talvoren::testing::waitFor;

constexpr unsigned escapeKey = 9;
constexpr unsigned altKey = 64;
constexpr unsigned wKey = 25;

class QuestionsEndToEnd : public ::testing::Test {
public:
    QTemporaryDir home, runtime;

protected:
    std::vector<std::unique_ptr<QProcess>> processes;
    std::unique_ptr<talvoren::testing::DesktopLock> lock;

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the private desktop and session bus";
        // The app's windows take the focus: no other test may be typing on the display meanwhile.
        lock = std::make_unique<talvoren::testing::DesktopLock>();
        ASSERT_TRUE(lock->isLocked());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setting("onboarded", true);
        setting("showInDock", false);
        setting("provider", "local");
        setting("lastRunVersion", QStringLiteral(TALVOREN_VERSION));
    }
    void TearDown() override {
        for (const auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(talvoren::testing::scaled(5000))) p->kill();
                p->waitForFinished(talvoren::testing::scaled(5000));
            }
    }

public:
    void setting(const QString& key, const QVariant& value) {
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        if (value.isNull())
            conf.remove(key);
        else
            conf.setValue(key, value);
    }

    QProcess* start(const QString& program, const QStringList& args, const QStringList& extraEnv = {}) {
        auto& p = processes.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment env = talvoren::testing::environmentInHome(home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("TALVOREN_API_KEY");
        for (const QString& pair : extraEnv)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(program, args);
        return p.get();
    }
    QProcess* app(const QStringList& args = {}, const QStringList& extraEnv = {}) {
        return start(QStringLiteral(TALVOREN_BINARY_PATH), args, extraEnv);
    }
    static std::string said(QProcess* p) { return QString::fromUtf8(p->peek(1 << 20)).toStdString(); }

    // The palette's keys, Ctrl+Alt+K, until its panel shows and has the keyboard: a busy machine
    // may still be starting the key watch. The panel itself must be the active window: another
    // window of ours (What's New, once a window over it closed) may still hold the keys meanwhile.
    static bool openPalette(TalkKey& keys, qint64 pid) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            keys.press(TalkKey::leftControl);
            keys.press(altKey);
            keys.tap(TalkKey::kKey);
            keys.release(altKey);
            keys.release(TalkKey::leftControl);
            if (waitFor(
                    [&] {
                        const unsigned long palette = keys.windowTitled(pid, QStringLiteral("Find anything"));
                        return palette && keys.activeWindow() == palette;
                    },
                    3000))
                return true;
        }
        return false;
    }

public:
    // A setting as the app stored it.
    QVariant stored(const QString& key) {
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        return conf.value(key);
    }
};

// The update offer nobody asked for arrives while the user types into another program: it is
// shown, never activated over that program, and Return meant for the program does not install.
TEST_F(QuestionsEndToEnd, anUnaskedUpdateOfferLeavesTheKeysWithTheUsersProgram) {
    talvoren::testing::FakeHttpServer feed;
    feed.reply("GET", "/updates.json",
               talvoren::testing::FakeHttpServer::Response::json(
                   QJsonObject{{"version", "99.0"},
                               {"url", feed.url("/release.tar.gz")},
                               {"sha256", QString(64, '0')},
                               {"notes", QJsonArray{"Faster first dictation"}}}));
    talvoren::testing::TrayWatcher tray;
    ASSERT_TRUE(tray.serving);
    tray.announceHost();
    TalkKey keys;
    ASSERT_TRUE(keys.isOpen());
    QProcess* zenity = start(QStringLiteral("zenity"), {"--entry", "--title=Typing here", "--text=Notes"});
    ASSERT_TRUE(zenity->waitForStarted(10000)) << "zenity is missing (scripts/setup --tests)";
    ASSERT_TRUE(keys.waitForActive(zenity->processId())) << keys.keyboardFocus().toStdString();
    QProcess* talvoren = app({}, {"TALVOREN_UPDATE_FEED=" + feed.url("/updates.json")});
    // The first check comes a while after launch.
    const QString offer = QStringLiteral("Talvoren 99.0 is available");
    ASSERT_TRUE(waitFor([&] { return keys.windowTitles(talvoren->processId()).contains(offer); }, 90000))
        << keys.windowTitles(talvoren->processId()).join(", ").toStdString() << "\n"
        << said(talvoren);
    EXPECT_EQ(keys.activePid(), zenity->processId())
        << "the offer took the focus: " << keys.keyboardFocus().toStdString();
    // Return belongs to the program the user types into: zenity takes it and ends.
    keys.tap(TalkKey::returnKey);
    ASSERT_TRUE(zenity->waitForFinished(15000))
        << "Return went elsewhere: " << keys.keyboardFocus().toStdString();
    EXPECT_EQ(zenity->exitCode(), 0);
    EXPECT_EQ(talvoren->state(), QProcess::Running);
    for (const auto& request : feed.requests())
        EXPECT_NE(request.path, QStringLiteral("/release.tar.gz")) << "an install began";
    EXPECT_TRUE(keys.windowTitles(talvoren->processId()).contains(offer))
        << "the offer is still there to answer";
}

// Every window the app opens with nobody asking in that moment comes up while the user types a
// line into another program: that program holds the keyboard before, while and after the window
// shows, the line with its Return arrives there whole, and the window still waits, unanswered.
TEST_F(QuestionsEndToEnd, windowsNobodyAskedForLeaveTheTypedLineWithTheUsersProgram) {
    // `asked`: chosen in the palette over the user's program, the answer held until the user has
    // gone back there and typed on.
    enum class Trigger { launch, link, trayGone, asked };
    const QString theme = QStringLiteral("talvoren://theme?a=ff0066&c=00aa00&k=123456&n=Dusk");
    using Response = talvoren::testing::FakeHttpServer::Response;
    talvoren::testing::FakeHttpServer feed;
    std::mutex feedMutex;
    Response feedAnswer = Response::text("no feed here", 404);
    std::shared_ptr<talvoren::testing::Gate> answerGate;
    feed.setHandler([&](const talvoren::testing::FakeHttpServer::Request&) {
        std::lock_guard hold(feedMutex);
        return feedAnswer;
    });
    const auto feedAnswers = [&](Response answer) {
        std::lock_guard hold(feedMutex);
        answerGate = std::make_shared<talvoren::testing::Gate>();
        feedAnswer = answer.held(answerGate);
    };
    const QString feedSetting = QStringLiteral("TALVOREN_UPDATE_FEED=") + feed.url("/updates.json");
    const struct {
        const char* name;
        std::function<void(QuestionsEndToEnd&)> prepare;
        QStringList environment;
        Trigger trigger;
        QStringList link; // handed over by a second launch; for `asked`, the command chosen
        QString window;   // its title
        std::function<void(QuestionsEndToEnd&)> unanswered;
    } rows[] = {
        {"a rating that has come due",
         [](QuestionsEndToEnd& t) {
             const double now = double(QDateTime::currentSecsSinceEpoch());
             t.setting("insights.installedAt", now - 20 * 86400.0);
             QList<talvoren::HistoryItem> items;
             for (int i = 0; i < 60; ++i) {
                 talvoren::HistoryItem item;
                 item.id = QUuid::createUuid();
                 item.date = QDateTime::currentDateTimeUtc().addSecs(-3600 * (i + 1));
                 item.raw = item.text = QStringLiteral("note %1").arg(i);
                 items << item;
             }
             talvoren::HistoryStore(t.home.filePath(".local/share/Talvoren")).setItems(items);
         },
         {"TALVOREN_RATING_DELAY_MS=1500"},
         Trigger::launch,
         {},
         QStringLiteral("Talvoren"),
         [](QuestionsEndToEnd& t) { EXPECT_EQ(t.stored("enjoy.asked").toString(), "true"); }},
        {"what's new at a launch that opens no window",
         [](QuestionsEndToEnd& t) { t.setting("lastRunVersion", "0.34.0"); },
         {},
         Trigger::launch,
         {},
         QStringLiteral("What's new in Talvoren ") + QStringLiteral(TALVOREN_VERSION),
         {}},
        {"a theme link handed over",
         {},
         {},
         Trigger::link,
         {theme},
         QStringLiteral("Talvoren"),
         [](QuestionsEndToEnd& t) { EXPECT_NE(t.stored("indicatorTheme").toString(), "custom"); }},
        {"a sign-in link handed over",
         {},
         {},
         Trigger::link,
         {"talvoren://auth?token=short"},
         "Talvoren",
         {}},
        {"the tray going", {}, {}, Trigger::trayGone, {}, QStringLiteral("Talvoren"), {}},
        {"a failed update check the user asked for",
         [&](QuestionsEndToEnd&) { feedAnswers(Response::text("down", 503)); },
         {feedSetting},
         Trigger::asked,
         {"check for updates"},
         QStringLiteral("Couldn't check for updates"),
         {}},
        {"an update check the user asked for that finds none",
         [&](QuestionsEndToEnd&) {
             feedAnswers(Response::json(QJsonObject{{"version", QStringLiteral(TALVOREN_VERSION)},
                                                    {"url", feed.url("/release.tar.gz")},
                                                    {"sha256", QString(64, '0')},
                                                    {"notes", QJsonArray{}}}));
         },
         {feedSetting},
         Trigger::asked,
         {"check for updates"},
         QStringLiteral("You're up to date"),
         {}},
        {"an update check the user asked for that finds one",
         [&](QuestionsEndToEnd&) {
             feedAnswers(Response::json(QJsonObject{{"version", "99.0"},
                                                    {"url", feed.url("/release.tar.gz")},
                                                    {"sha256", QString(64, '0')},
                                                    {"notes", QJsonArray{"Faster first dictation"}}}));
         },
         {feedSetting},
         Trigger::asked,
         {"check for updates"},
         QStringLiteral("Talvoren 99.0 is available"),
         [&](QuestionsEndToEnd&) {
             for (const auto& request : feed.requests())
                 EXPECT_NE(request.path, QStringLiteral("/release.tar.gz")) << "an install began";
         }},
    };
    TalkKey keys;
    ASSERT_TRUE(keys.isOpen());
    const QString before = QStringLiteral("the quick brown fox"),
                  after = QStringLiteral(" jumps over the lazy dog");
    // A row that fails ends there; the app it started goes before the next row starts its own.
    QProcess* talvoren = nullptr;
    const auto check = [&](const auto& row) {
        auto tray = std::make_unique<talvoren::testing::TrayWatcher>();
        ASSERT_TRUE(tray->serving);
        tray->announceHost();
        setting("lastRunVersion", QStringLiteral(TALVOREN_VERSION));
        if (row.prepare) row.prepare(*this);
        QProcess* zenity =
            start(QStringLiteral("zenity"), {"--entry", "--title=Typing here", "--text=Notes"});
        ASSERT_TRUE(zenity->waitForStarted(10000)) << "zenity is missing (scripts/setup --tests)";
        ASSERT_TRUE(keys.waitForActive(zenity->processId())) << keys.keyboardFocus().toStdString();
        // What the user's program holds, as a screen reader reads its field.
        const auto typedLine = [&] {
            return talvoren::testing::focusedFieldText(zenity->processId(), 2000).value_or(QStringLiteral("(no field)"));
        };
        // The user types once the program's field has the keyboard: keys a program still starting
        // takes before that are its own fault, not ours.
        ASSERT_TRUE(waitFor([&] { return typedLine().isEmpty(); }, 30000)) << typedLine().toStdString();
        const auto launch = [&] { talvoren = app({}, row.environment); };
        if (row.trigger != Trigger::launch) {
            launch();
            ASSERT_TRUE(waitFor([&] { return !tray->registered().isEmpty(); }, 30000)) << said(talvoren);
            ASSERT_TRUE(keys.windowTitles(talvoren->processId()).isEmpty());
            ASSERT_EQ(keys.activePid(), zenity->processId()) << "before";
        }
        if (row.trigger == Trigger::asked) {
            const qsizetype asked = feed.requestCount();
            ASSERT_TRUE(openPalette(keys, talvoren->processId())) << said(talvoren);
            ASSERT_TRUE(keys.type(row.link.first()));
            keys.tap(TalkKey::returnKey);
            ASSERT_TRUE(feed.waitForRequests(asked + 1)) << said(talvoren);
            ASSERT_TRUE(keys.waitForActive(zenity->processId())) << keys.keyboardFocus().toStdString();
        }
        ASSERT_TRUE(keys.type(before));
        ASSERT_TRUE(waitFor([&] { return typedLine() == before; }, 30000)) << typedLine().toStdString();
        if (row.trigger == Trigger::launch) launch();
        if (row.trigger == Trigger::link) {
            ASSERT_TRUE(app(row.link)->waitForFinished(15000));
        }
        if (row.trigger == Trigger::trayGone) tray.reset();
        if (row.trigger == Trigger::asked) answerGate->open();
        const qint64 pid = talvoren->processId();
        ASSERT_TRUE(waitFor([&] { return keys.windowTitles(pid).contains(row.window); }, 60000))
            << keys.windowTitles(pid).join(", ").toStdString() << "\n"
            << said(talvoren);
        EXPECT_EQ(keys.activePid(), zenity->processId())
            << "it took the focus: " << keys.keyboardFocus().toStdString();
        EXPECT_EQ(typedLine(), before) << "the window took what was typed before it came";
        ASSERT_TRUE(keys.type(after));
        EXPECT_EQ(keys.activePid(), zenity->processId()) << "after";
        keys.tap(TalkKey::returnKey);
        ASSERT_TRUE(zenity->waitForFinished(15000))
            << "Return went elsewhere: " << keys.keyboardFocus().toStdString();
        EXPECT_TRUE(QString::fromUtf8(zenity->peek(1 << 20)).split('\n').contains(before + after))
            << said(zenity);
        // Whatever the window manager does once the program has gone, the window waits for an
        // answer of the user's own.
        EXPECT_EQ(keys.windowTitles(pid), QStringList{row.window});
        if (row.unanswered) row.unanswered(*this);
        EXPECT_EQ(talvoren->state(), QProcess::Running);
    };
    // Both desktops the suite runs: openbox alone, and openbox under a compositor, with which
    // window managers hand out the focus differently.
    talvoren::testing::Screen screen;
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with xcompmgr" : "openbox alone");
        QProcess* compositor = nullptr;
        if (composited && !screen.compositing()) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
                << "xcompmgr is missing: scripts/setup --tests installs it";
            compositor = start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(waitFor([&] { return screen.compositing(); }, 15000))
                << "xcompmgr did not take the screen";
        }
        setting("enjoy.asked", QVariant());
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            talvoren = nullptr;
            check(row);
            if (!talvoren) continue;
            talvoren->terminate();
            ASSERT_TRUE(talvoren->waitForFinished(15000));
        }
        if (compositor) {
            compositor->terminate();
            ASSERT_TRUE(compositor->waitForFinished(15000));
        }
    }
}

// A launch the user made to see the app's window brings What's New over that window, with the
// keyboard, and neither waits for the other: the window answers while the notes are up.
TEST_F(QuestionsEndToEnd, whatsNewComesOverTheWindowTheUserLaunchedTheAppFor) {
    talvoren::testing::TrayWatcher tray;
    ASSERT_TRUE(tray.serving);
    tray.announceHost();
    setting("showInDock", true);
    setting("lastRunVersion", "0.34.0");
    TalkKey keys;
    ASSERT_TRUE(keys.isOpen());
    QProcess* talvoren = app();
    const qint64 pid = talvoren->processId();
    const QString whatsNew = QStringLiteral("What's new in Talvoren ") + QStringLiteral(TALVOREN_VERSION);
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList titles = keys.windowTitles(pid);
            return titles.contains(whatsNew) && titles.contains(QStringLiteral("Talvoren"));
        },
        30000))
        << keys.windowTitles(pid).join(", ").toStdString() << "\n"
        << said(talvoren);
    // Checked past the window manager's last word: both windows are asked for again while they
    // are not the active one (the home window's activation may land late, once it is mapped), and
    // the notes must be the one that stays active through the last of those asks.
    ASSERT_TRUE(keys.windowTitled(pid, whatsNew));
    unsigned long last = 0;
    QElapsedTimer steady;
    steady.start();
    EXPECT_TRUE(waitFor(
        [&] {
            if (const unsigned long now = keys.activeWindow(); now != last) {
                last = now;
                steady.restart();
            }
            return last == keys.windowTitled(pid, whatsNew) &&
                   steady.elapsed() > talvoren::testing::scaled(2000);
        },
        30000))
        << "the keys go to " << keys.keyboardFocus().toStdString();
    keys.tap(escapeKey);
    EXPECT_TRUE(waitFor([&] { return !keys.windowTitles(pid).contains(whatsNew); }, 15000));
    EXPECT_TRUE(keys.windowTitles(pid).contains(QStringLiteral("Talvoren")));
}

// The palette's keys, then letters and Return, with each kind of question up: the palette opens
// and takes them all. One nobody asked for waits beside it unanswered; one that holds the app until
// it is answered (the up-to-date notice, the file picker, both opened from the palette) neither
// gets the letters nor the Return, and the command chosen runs once it is answered.
TEST_F(QuestionsEndToEnd, thePalettesKeysAndWhatIsTypedAfterThemReachThePalette) {
    talvoren::testing::FakeHttpServer feed;
    feed.reply("GET", "/updates.json",
               talvoren::testing::FakeHttpServer::Response::json(
                   QJsonObject{{"version", QStringLiteral(TALVOREN_VERSION)},
                               {"url", feed.url("/release.tar.gz")},
                               {"sha256", QString(64, '0')},
                               {"notes", QJsonArray{}}}));
    talvoren::testing::TrayWatcher tray;
    ASSERT_TRUE(tray.serving);
    tray.announceHost();
    setting("lastRunVersion", "0.34.0");
    TalkKey keys;
    ASSERT_TRUE(keys.isOpen());
    QProcess* talvoren = app({}, {"TALVOREN_UPDATE_FEED=" + feed.url("/updates.json")});
    const qint64 pid = talvoren->processId();
    const QString whatsNew = QStringLiteral("What's new in Talvoren ") + QStringLiteral(TALVOREN_VERSION);
    ASSERT_TRUE(waitFor([&] { return keys.windowTitles(pid).contains(whatsNew); }, 30000)) << said(talvoren);
    ASSERT_TRUE(waitFor([&] { return !tray.registered().isEmpty(); }, 30000)) << said(talvoren);
    ASSERT_TRUE(app({"talvoren://theme?a=ff0066&c=00aa00&k=123456&n=Dusk"})->waitForFinished(15000));
    ASSERT_TRUE(waitFor([&] { return keys.windowTitles(pid).contains(QStringLiteral("Talvoren")); }, 30000));
    const QStringList waiting{whatsNew, QStringLiteral("Talvoren")};
    const QString palette = QStringLiteral("Find anything"), practice = QStringLiteral("Practice");
    const auto windowOf = [&](const QString& title) { return keys.windowTitled(pid, title); };
    const auto choose = [&](const QString& command) {
        ASSERT_TRUE(openPalette(keys, pid)) << keys.windowTitles(pid).join(", ").toStdString() << "\n"
                                            << said(talvoren);
        ASSERT_TRUE(keys.type(command));
        keys.tap(TalkKey::returnKey);
        ASSERT_TRUE(waitFor([&] { return !keys.windowTitles(pid).contains(palette); }, 15000))
            << "the palette took no Return";
    };
    {
        SCOPED_TRACE("questions nobody asked for");
        choose(QStringLiteral("practice"));
        EXPECT_TRUE(waitFor([&] { return keys.windowTitles(pid).contains(practice); }, 20000))
            << keys.windowTitles(pid).join(", ").toStdString();
        for (const QString& question : waiting)
            EXPECT_TRUE(keys.windowTitles(pid).contains(question))
                << question.toStdString() << " was answered";
        EXPECT_NE(stored("indicatorTheme").toString(), "custom") << "the theme was added";
        keys.closeWindow(windowOf(practice));
        ASSERT_TRUE(waitFor([&] { return !keys.windowTitles(pid).contains(practice); }, 15000));
    }
    const struct {
        const char* name;
        QString command; // typed into the palette to open it
        QString question;
    } holding[] = {
        {"the up-to-date notice", QStringLiteral("check for updates"), QStringLiteral("You're up to date")},
        {"the file picker", QStringLiteral("transcribe"), QStringLiteral("Transcribe an audio file")},
    };
    for (const auto& h : holding) {
        SCOPED_TRACE(h.name);
        choose(h.command);
        ASSERT_TRUE(waitFor(
            [&] { return keys.windowTitles(pid).contains(h.question) && keys.activePid() == pid; }, 30000))
            << keys.windowTitles(pid).join(", ").toStdString() << "\n"
            << said(talvoren);
        choose(QStringLiteral("practice"));
        // The Return was the palette's: the question still waits, and nothing it would have done
        // with the letters shows.
        EXPECT_TRUE(keys.windowTitles(pid).contains(h.question)) << "the palette's Return answered it";
        EXPECT_FALSE(keys.windowTitles(pid).contains(QStringLiteral("practice")));
        EXPECT_FALSE(keys.windowTitles(pid).contains(practice)) << "opened under the question";
        keys.closeWindow(windowOf(h.question));
        EXPECT_TRUE(waitFor([&] { return keys.windowTitles(pid).contains(practice); }, 20000))
            << "the command chosen never ran: " << keys.windowTitles(pid).join(", ").toStdString();
        keys.closeWindow(windowOf(practice));
        ASSERT_TRUE(waitFor([&] { return !keys.windowTitles(pid).contains(practice); }, 15000));
    }
    for (const QString& question : waiting)
        EXPECT_TRUE(keys.windowTitles(pid).contains(question)) << question.toStdString();
    EXPECT_EQ(talvoren->state(), QProcess::Running);
}

// Whether a window of `pid` sits inside a window of `trayPid`: an XEmbed tray docks the icons it
// shows into its own window.
bool dockedIn(Display* display, qint64 pid, qint64 trayPid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const auto pidOf = [&](Window w) -> qint64 {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        qint64 out = 0;
        if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data && count == 1 && format == 32)
            out = qint64(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return out;
    };
    std::function<bool(Window, bool)> walk = [&](Window w, bool insideTray) -> bool {
        const qint64 owner = pidOf(w);
        if (insideTray && owner == pid) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable)
                return true;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i)
            found = walk(children[i], insideTray || owner == trayPid);
        if (children) XFree(children);
        return found;
    };
    XSync(display, False);
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const bool found = walk(DefaultRootWindow(display), false);
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

// A tray that goes while the app runs (a panel that restarts, one that is turned off) brings the
// window and its Menu button back; a tray of either kind that appears later gets the icon: a
// StatusNotifier watcher that goes and comes, and trayer, an XEmbed tray, started late and quit.
TEST_F(QuestionsEndToEnd, theTrayBothWays) {
    TalkKey keys;
    ASSERT_TRUE(keys.isOpen());
    {
        SCOPED_TRACE("a StatusNotifier panel");
        auto tray = std::make_unique<talvoren::testing::TrayWatcher>();
        ASSERT_TRUE(tray->serving);
        tray->announceHost();
        QProcess* talvoren = app();
        const qint64 pid = talvoren->processId();
        ASSERT_TRUE(waitFor([&] { return !tray->registered().isEmpty(); }, 30000)) << said(talvoren);
        EXPECT_TRUE(keys.windowTitles(pid).isEmpty()) << "a window at launch beside a tray";
        tray.reset();
        EXPECT_TRUE(
            waitFor([&] { return keys.windowTitles(pid).contains(QStringLiteral("Talvoren")); }, 20000))
            << "the tray went and left no way in\n"
            << said(talvoren);
        tray = std::make_unique<talvoren::testing::TrayWatcher>();
        ASSERT_TRUE(tray->serving);
        tray->announceHost();
        EXPECT_TRUE(waitFor([&] { return !tray->registered().isEmpty(); }, 20000)) << said(talvoren);
        EXPECT_EQ(talvoren->state(), QProcess::Running);
        talvoren->terminate();
        ASSERT_TRUE(talvoren->waitForFinished(15000));
    }
    {
        SCOPED_TRACE("trayer");
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        ASSERT_FALSE(trayer.isEmpty()) << "trayer is missing (scripts/setup --tests)";
        QProcess* talvoren = app();
        const qint64 pid = talvoren->processId();
        ASSERT_TRUE(
            waitFor([&] { return keys.windowTitles(pid).contains(QStringLiteral("Talvoren")); }, 30000))
            << "no tray, no window\n"
            << said(talvoren);
        QProcess* panel = start(trayer, {"--edge", "top", "--align", "right", "--height", "24"});
        ASSERT_TRUE(panel->waitForStarted(10000));
        auto* display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        EXPECT_TRUE(waitFor([&] { return dockedIn(display, pid, panel->processId()); }, 20000))
            << "trayer shows no icon of the app\n"
            << said(talvoren);
        // The user closes the window (Ctrl+W) while the tray shows the icon; then the tray quits.
        ASSERT_TRUE(keys.waitForActive(pid)) << keys.keyboardFocus().toStdString();
        keys.press(TalkKey::leftControl);
        keys.tap(wKey);
        keys.release(TalkKey::leftControl);
        ASSERT_TRUE(waitFor([&] { return keys.windowTitles(pid).isEmpty(); }, 15000))
            << keys.windowTitles(pid).join(", ").toStdString();
        panel->terminate();
        ASSERT_TRUE(panel->waitForFinished(15000));
        EXPECT_TRUE(
            waitFor([&] { return keys.windowTitles(pid).contains(QStringLiteral("Talvoren")); }, 20000));
        XCloseDisplay(display);
        EXPECT_EQ(talvoren->state(), QProcess::Running);
    }
}

// A tray of the other kind that appears after the first went gets the icon, in both orders: a
// StatusNotifier watcher, then trayer (an XEmbed tray), and the reverse. Meanwhile the window's
// Menu button is the way in, and it goes only once an icon shows.
TEST_F(QuestionsEndToEnd, aTrayOfTheOtherKindGetsTheIconInBothOrders) {
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    ASSERT_FALSE(trayer.isEmpty()) << "trayer is missing (scripts/setup --tests)";
    auto* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
    // One tray of either kind, up or down.
    struct Tray {
        QuestionsEndToEnd& test;
        const QString& trayer;
        bool notifier;
        std::unique_ptr<talvoren::testing::TrayWatcher> watcher;
        QProcess* panel = nullptr;
        void up() {
            if (notifier) {
                watcher = std::make_unique<talvoren::testing::TrayWatcher>();
                ASSERT_TRUE(watcher->serving);
                watcher->announceHost();
            } else {
                panel = test.start(trayer, {"--edge", "top", "--align", "right", "--height", "24"});
                ASSERT_TRUE(panel->waitForStarted(10000));
            }
        }
        void down() {
            watcher.reset();
            if (panel) {
                panel->terminate();
                ASSERT_TRUE(panel->waitForFinished(15000));
                panel = nullptr;
            }
        }
        const char* name() const { return notifier ? "the StatusNotifier watcher" : "trayer"; }
    };
    for (const bool notifierFirst : {true, false}) {
        Tray first{*this, trayer, notifierFirst, {}, nullptr};
        Tray second{*this, trayer, !notifierFirst, {}, nullptr};
        SCOPED_TRACE(std::string(first.name()) + " first");
        const auto shows = [&](const Tray& tray, qint64 pid) {
            return tray.notifier ? tray.watcher && !tray.watcher->registered().isEmpty()
                                 : tray.panel && dockedIn(display, pid, tray.panel->processId());
        };
        const auto menuButton = [](qint64 pid) {
            const std::optional<QStringList> names = talvoren::testing::shownNames(pid);
            return names && names->contains(QStringLiteral("Talvoren menu"));
        };
        first.up();
        QProcess* talvoren = app();
        const qint64 pid = talvoren->processId();
        ASSERT_TRUE(waitFor([&] { return shows(first, pid); }, 30000)) << first.name() << " shows no icon\n"
                                                                       << said(talvoren);
        first.down();
        ASSERT_TRUE(waitFor([&] { return menuButton(pid); }, 30000))
            << "the tray went and left no Menu button\n"
            << said(talvoren);
        second.up();
        EXPECT_TRUE(waitFor([&] { return shows(second, pid); }, 30000))
            << second.name() << " shows no icon; the Menu button "
            << (menuButton(pid) ? "is there" : "went too") << "\n"
            << said(talvoren);
        // With the icon shown the window drops its Menu button.
        EXPECT_TRUE(waitFor([&] { return !menuButton(pid); }, 15000));
        second.down();
        EXPECT_TRUE(waitFor([&] { return menuButton(pid); }, 30000)) << said(talvoren);
        EXPECT_EQ(talvoren->state(), QProcess::Running);
        talvoren->terminate();
        ASSERT_TRUE(talvoren->waitForFinished(15000));
    }
}

} // namespace
