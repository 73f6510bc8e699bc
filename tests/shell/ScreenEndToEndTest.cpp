// The real app's windows as the screen shows them: each window and panel it opens over its home
// window, read from the root window's pixels on the private desktop, once as the X server holds
// them (XGetImage on the root) and once as a screenshot tool reads the root window by window
// (xwd). Neither may show a black rectangle where one of our windows, or the user's, stands:
// first without a compositing manager, as on openbox, i3 or a remote display, then with one.
#include "settings/HistoryStore.h"
#include "support/FakeHttpServer.h"
#include "support/RealApp.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// After the test framework, whose names X11's macros would replace.
#include "support/DesktopScreen.h"
#include "support/XTestKeyboard.h"

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

namespace talvoren {
namespace {

using testing::scaled;
using testing::waitFor;

using testing::blackShare;
using testing::changedShare;
using testing::plainShare;
using testing::Screen;
using testing::Shown;

// How to bring up one window or panel of the app, and which window then shows it.
struct Row {
    const char* name;
    QString window;                      // the title of the window that shows it
    bool besideHome;                     // a window of its own, though titled as the home window
    std::function<void()> open;          // brings it up over the home window
    std::function<void()> close;         // puts it away again, as a user does
    std::function<void()> check = [] {}; // what must hold once it is gone
    bool goesAtOnce = true;              // the indicator stays a while for the take's end
    // How much of the window's rectangle must have changed: a page of the home window shares its
    // sidebar with the page before, and the indicator's pill is cut from a larger window.
    double changes = 0.5;
};

class ScreenEndToEnd : public testing::XTestKeyboard {
protected:
    void SetUp() override {
        XTestKeyboard::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!m_screen.isOpen()) GTEST_SKIP() << "needs the private X display";
        if (QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty())
            FAIL() << "xwd is missing: scripts/setup --tests installs it";
    }
    void TearDown() override {
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            if (!m_compositor.waitForFinished(scaled(5000))) m_compositor.kill();
            m_compositor.waitForFinished(scaled(5000));
        }
        XTestKeyboard::TearDown();
    }

    // The app with its home window showing, the history holding one dictation.
    std::unique_ptr<testing::RealApp> launch(const QString& appearance) {
        auto app = std::make_unique<testing::RealApp>(QStringLiteral(TALVOREN_BINARY_PATH));
        app->setSetting(QStringLiteral("showInDock"), true);
        app->setSetting(QStringLiteral("appAppearance"), appearance);
        HistoryStore store(QFileInfo(app->historyFile()).absolutePath());
        HistoryItem kept;
        kept.text = QStringLiteral("Send me the deck before tomorrow's call.");
        kept.raw = kept.text;
        kept.appName = QStringLiteral("Mousepad");
        kept.date = QDateTime::currentDateTimeUtc();
        kept.duration = 3;
        store.add(kept);
        QString why;
        if (!app->start(&why)) {
            ADD_FAILURE() << why.toStdString();
            return nullptr;
        }
        if (!waitFor([&] { return m_screen.window(app->pid(), QStringLiteral("Talvoren")).has_value(); },
                     30000)) {
            ADD_FAILURE() << "the home window never showed";
            return nullptr;
        }
        m_home = m_screen.window(app->pid(), QStringLiteral("Talvoren"))->id;
        return app;
    }

    // Opens each row's window over the home window and reads the screen until both readings show
    // it; then puts it away and waits until the home window is alone again.
    // A compositing manager draws the screen from each window's own pixels, which a screenshot
    // tool reading window by window does not blend: there the screen as the server holds it counts.
    void walk(testing::RealApp& app, const QList<Row>& rows, const QString& look) {
        const bool composited = m_screen.compositing();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // What the row before left on the screen has gone before the screen counts as before.
            QImage before = m_screen.root();
            waitFor(
                [&] {
                    const QImage now = m_screen.root();
                    const bool still = now == before;
                    before = now;
                    return still;
                },
                5000);
            row.open();
            std::optional<Shown> shown;
            QImage held, read;
            double heldBlack = 1, readBlack = 1, heldPlain = 1, readPlain = 1, heldChanged = 0,
                   readChanged = 0;
            QString why;
            const bool painted = waitFor(
                [&] {
                    shown = m_screen.window(app.pid(), row.window, row.besideHome ? m_home : None);
                    if (!shown) return false;
                    held = m_screen.root();
                    read = composited ? held : Screen::screenshot(&why);
                    if (held.isNull() || read.isNull()) return false;
                    heldBlack = blackShare(before, held, shown->rect);
                    readBlack = blackShare(before, read, shown->rect);
                    heldPlain = plainShare(held, shown->rect);
                    readPlain = plainShare(read, shown->rect);
                    heldChanged = changedShare(before, held, shown->rect);
                    readChanged = changedShare(before, read, shown->rect);
                    return heldBlack < 0.05 && readBlack < 0.05 && heldPlain < 0.985 && readPlain < 0.985 &&
                           heldChanged >= row.changes && readChanged >= row.changes;
                },
                30000);
            keep(held, read, look, row.name);
            if (!shown) {
                ADD_FAILURE() << "no window \"" << row.window.toStdString()
                              << "\" showed; the app's windows: " << titles(app).toStdString();
            } else {
                EXPECT_TRUE(painted) << "black on the screen: " << int(heldBlack * 100)
                                     << "% as the X server holds it, " << int(readBlack * 100)
                                     << "% as a screenshot reads it; one plain colour over "
                                     << int(heldPlain * 100) << "% and " << int(readPlain * 100)
                                     << "%; changed from before over " << int(heldChanged * 100) << "% and "
                                     << int(readChanged * 100) << "% of " << shown->rect.width() << "x"
                                     << shown->rect.height() << " at " << shown->rect.x() << ","
                                     << shown->rect.y() << why.toStdString()
                                     << "; the app's windows, bottom to top: " << titles(app).toStdString();
            }
            row.close();
            if (row.goesAtOnce && (row.window != QLatin1String("Talvoren") || row.besideHome)) {
                EXPECT_TRUE(waitFor([&] { return !m_screen.window(app.pid(), row.window, m_home); }, 20000))
                    << "it did not go away; the app's windows: " << titles(app).toStdString();
            }
            row.check();
        }
    }

    QString titles(testing::RealApp& app) const {
        QStringList names;
        for (const Shown& s : m_screen.windowsOf(app.pid()))
            names << QStringLiteral("%1 (0x%2)").arg(s.title).arg(s.id, 0, 16);
        return names.join(QStringLiteral(", "));
    }

    // With TALVOREN_RENDER_DIR set, both readings of the screen are kept for a look.
    static void keep(const QImage& held, const QImage& read, const QString& look, const char* row) {
        const QString folder = qEnvironmentVariable("TALVOREN_RENDER_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QString name = QString::fromUtf8(row).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (!held.isNull())
            held.save(QDir(folder).filePath(QStringLiteral("root-%1-%2.png").arg(look, name)));
        if (!read.isNull() && read != held)
            read.save(QDir(folder).filePath(QStringLiteral("xwd-%1-%2.png").arg(look, name)));
    }

    void type(const QString& text) {
        for (const QChar c : text)
            tap(c == QLatin1Char(' ') ? XK_space : KeySym(c.toLatin1()));
    }
    void chord(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys)
            key(k, true);
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
            key(*k, false);
    }
    // A command picked from the palette, as typed.
    std::function<void()> palette(const QString& command, testing::RealApp& app) {
        return [this, command, &app] {
            // A chord pressed while the app is still busy with the window before may go unseen:
            // pressed again while no palette is up at all.
            bool open = false;
            for (int tries = 0; tries < 3 && !open; ++tries) {
                if (!m_screen.window(app.pid(), QStringLiteral("Find anything"), m_home))
                    chord({XK_Control_L, XK_Alt_L, XK_k});
                open = waitFor([&] { return paletteShows(app); }, 5000);
            }
            ASSERT_TRUE(open) << "the palette did not open and take the keys; the app's windows: "
                              << titles(app).toStdString() << "; the keys go to 0x" << std::hex
                              << m_screen.focus();
            type(command);
            tap(XK_Return);
        };
    }
    // The palette is a window of its own, titled as what it does, and takes the keys once it has the
    // focus.
    bool paletteShows(testing::RealApp& app) const {
        const std::optional<Shown> palette =
            m_screen.window(app.pid(), QStringLiteral("Find anything"), m_home);
        return palette && m_screen.focus() == palette->id;
    }
    std::function<void()> closeWindow(const QString& title, testing::RealApp& app) {
        return [this, title, &app] { m_screen.close(app.pid(), title); };
    }

    Screen m_screen;
    Window m_home = None;
    QProcess m_compositor;
};

TEST_F(ScreenEndToEnd, EveryWindowShowsOverTheHomeWindowWithoutACompositor) {
    if (m_screen.compositing()) GTEST_SKIP() << "a compositing manager runs on the private desktop";
    // Nothing listens on the discard port of the loopback address.
    // The release feed fails until a row asks it to offer a newer version.
    testing::FakeHttpServer feed;
    std::atomic<bool> offering{false};
    feed.setHandler([&](const testing::FakeHttpServer::Request&) {
        if (!offering) return testing::FakeHttpServer::Response::text("busy", 503);
        QJsonObject release{{QStringLiteral("version"), QStringLiteral("99.0.0")},
                            {QStringLiteral("url"), feed.url(QStringLiteral("/talvoren-99.0.0.tar.gz"))},
                            {QStringLiteral("sha256"), QString(64, QLatin1Char('0'))},
                            {QStringLiteral("notes"), QJsonArray{QStringLiteral("Faster takes")}}};
        return testing::FakeHttpServer::Response::json(release);
    });
    qputenv("TALVOREN_UPDATE_FEED", feed.url(QStringLiteral("/updates.json")).toUtf8());
    const auto feedBack = qScopeGuard([] { qunsetenv("TALVOREN_UPDATE_FEED"); });
    auto app = launch(QStringLiteral("light"));
    ASSERT_TRUE(app);
    const qint64 pid = app->pid();
    const QString home = QStringLiteral("Talvoren");
    testing::TalkKey talk;
    ASSERT_TRUE(talk.isOpen());

    const QList<Row> rows{
        {"home", home, false, [] {}, [] {}, [] {}, true, 0},
        {"settings page", home, false, palette(QStringLiteral("talk key"), *app), [] {}, [] {}, true, 0.1},
        {"meetings", home, false, palette(QStringLiteral("meeting notes"), *app), [] {}, [] {}, true, 0.1},
        {"practice", QStringLiteral("Practice"), false, palette(QStringLiteral("practice"), *app),
         closeWindow(QStringLiteral("Practice"), *app)},
        {"scratchpad", QStringLiteral("Scratchpad"), false, palette(QStringLiteral("scratchpad"), *app),
         closeWindow(QStringLiteral("Scratchpad"), *app)},
        {"history page", home, false, palette(QStringLiteral("history"), *app), [] {}, [] {}, true, 0.1},
        {"your week", QStringLiteral("Your Week"), false, palette(QStringLiteral("your week"), *app),
         closeWindow(QStringLiteral("Your Week"), *app)},
        {"contact support", QStringLiteral("Contact Support"), false,
         palette(QStringLiteral("send feedback"), *app),
         closeWindow(QStringLiteral("Contact Support"), *app)},
        // The feed fails, so a check the user asked for ends in an alert.
        {"update alert", QStringLiteral("Couldn't check for updates"), false,
         palette(QStringLiteral("check for updates"), *app), [&] { tap(XK_Return); }},
        // A newer release is offered in a window of its own; Escape says Later.
        {"update offer", QStringLiteral("Talvoren 99.0.0 is available"), false,
         [&] {
             offering = true;
             palette(QStringLiteral("check for updates"), *app)();
         },
         [&] { tap(XK_Escape); }, [&] { offering = false; }},
        // Escape answers the question, and keeps the history.
        {"history question", QStringLiteral("Delete all history?"), false,
         [&] {
             const std::optional<Shown> window = m_screen.window(pid, home);
             ASSERT_TRUE(window);
             // "Clear All", at the end of the search bar of the page at the window's size.
             m_screen.click(window->rect.topLeft() + QPoint(1017, 234));
         },
         [&] { tap(XK_Escape); },
         [&] { EXPECT_EQ(app->history().size(), 1) << "Escape deleted the history"; }},
        {"theme question", home, true,
         [&] {
             QProcess link;
             link.setProcessEnvironment(app->environment());
             link.start(QStringLiteral(TALVOREN_BINARY_PATH),
                        {QStringLiteral("talvoren://theme?n=Dusk&a=336699&c=224466&k=112233")});
             link.waitForFinished(scaled(15000));
         },
         // Handed over by another program, it waits beside the home window without the keys:
         // its title bar's close button answers it.
         [&] { m_screen.close(pid, home, m_home); }},
        // Holding the talk key opens the indicator for a take; the silent microphone brings up a
        // message in its place.
        {"indicator", QStringLiteral("Talvoren indicator"), false, [&] { talk.press(); },
         [&] { talk.release(); }, [] {}, false, 0.005},
    };
    walk(*app, rows, QStringLiteral("light"));
}

TEST_F(ScreenEndToEnd, WindowsAndTheIndicatorShowWithACompositor) {
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        FAIL() << "xcompmgr is missing: scripts/setup --tests installs it";
    if (!m_screen.compositing()) {
        m_compositor.start(QStringLiteral("xcompmgr"), {});
        ASSERT_TRUE(waitFor([&] { return m_screen.compositing(); }, 15000))
            << "xcompmgr did not take the screen";
    }
    auto app = launch(QStringLiteral("dark"));
    ASSERT_TRUE(app);
    testing::TalkKey talk;
    ASSERT_TRUE(talk.isOpen());
    const QList<Row> rows{
        {"home", QStringLiteral("Talvoren"), false, [] {}, [] {}, [] {}, true, 0},
        {"practice", QStringLiteral("Practice"), false, palette(QStringLiteral("practice"), *app),
         closeWindow(QStringLiteral("Practice"), *app)},
        {"indicator", QStringLiteral("Talvoren indicator"), false, [&] { talk.press(); },
         [&] { talk.release(); }, [] {}, false, 0.005},
    };
    walk(*app, rows, QStringLiteral("dark-composited"));
}

} // namespace
} // namespace talvoren
