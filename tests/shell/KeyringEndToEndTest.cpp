// The real app under a login keyring that asks: the session's gnome-keyring, locked, with the
// test's prompter in the desktop's place. What the screen shows and what becomes of takes while
// the keyring's prompt is open and after it is answered.
#include "support/PrivateKeyring.h"
#include "support/RealApp.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"

#include <QStandardPaths>

#include <functional>

#include <gtest/gtest.h>

// After the test framework, whose names X11's macros would replace.
#include "support/DesktopScreen.h"

namespace talvoren {
namespace {

using testing::RealApp;
using testing::waitFor;

// Whether the home window of `app` is on the screen, drawn: no black where the bare desktop was
// not, and more than its background's one colour.
bool homeWindowPainted(const testing::Screen& screen, const QImage& bare, RealApp& app, QString* seen) {
    const std::optional<testing::Shown> home = screen.window(app.pid(), QStringLiteral("Talvoren"));
    if (!home) {
        *seen = QStringLiteral("no home window");
        return false;
    }
    const QImage now = screen.root();
    const double black = testing::blackShare(bare, now, home->rect);
    const double plain = testing::plainShare(now, home->rect);
    *seen = QStringLiteral("%1% black, %2% one colour over %3x%4")
                .arg(int(black * 100))
                .arg(int(plain * 100))
                .arg(home->rect.width())
                .arg(home->rect.height());
    return black < 0.05 && plain < 0.985;
}

bool historyHolds(const RealApp& app, const QString& text) {
    for (const HistoryItem& item : app.history())
        if (item.text.contains(text) || item.raw.contains(text)) return true;
    return false;
}

// Launched again and again while the keyring holds the launch up: locked, as after a login that
// did not unlock it, so that it asks at every launch; or not answering at all for a while, as one
// stuck or swapped out. Meanwhile the app answers, its home window is painted and a take is made;
// once the keyring is done (the prompt dismissed, the keyring back), that take is written and a
// new one is too, and the window is still drawn.
TEST(KeyringEndToEnd, EveryLaunchPaintsAndTakesWhileTheKeyringHoldsItUp) {
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    testing::Screen screen;
    if (!screen.isOpen()) GTEST_SKIP() << "needs the private X display";
    testing::PrivateKeyring keyring;
    const QString failed = keyring.startOnSession();
    if (!failed.isEmpty()) GTEST_SKIP() << failed.toStdString() << ": run it inside scripts/with-services";
    ASSERT_TRUE(keyring.store(QStringLiteral("custom"), RealApp::keyringKey().toUtf8()));
    testing::TalkKey talk;
    ASSERT_TRUE(talk.isOpen());

    const struct {
        const char* name;
        int launches;
        std::function<bool()> holdUp;  // before the launch
        std::function<bool()> waiting; // while it holds the launch up
        std::function<bool()> letGo;   // what the user or the system does about it
        int prompts;                   // asked per launch
    } rows[] = {
        {"locked, asking", 10,
         [&] {
             keyring.prompter.wait();
             return keyring.lock();
         },
         [&] { return keyring.prompter.waiting(); },
         [&] {
             keyring.prompter.dismiss();
             return true;
         },
         1},
        {"answering nothing", 3, [&] { return keyring.unlock() && keyring.stop(); }, [] { return true; },
         [&] { return keyring.resume(); }, 0},
    };
    for (const auto& row : rows) {
        RealApp app(QStringLiteral(TALVOREN_BINARY_PATH));
        app.setKeyStoredByTest();
        app.setSetting(QStringLiteral("showInDock"), true);
        for (int launch = 1; launch <= row.launches; ++launch) {
            SCOPED_TRACE(
                QStringLiteral("%1, launch %2").arg(QString::fromUtf8(row.name)).arg(launch).toStdString());
            const QImage bare = screen.root();
            ASSERT_TRUE(row.holdUp());
            const int prompts = keyring.prompter.prompts();
            QString why;
            const bool started = app.start(&why);
            const bool held = row.waiting() || waitFor(row.waiting, 60000);
            if (!started || !held) row.letGo();
            ASSERT_TRUE(started) << "it did not answer while the keyring held it up: " << why.toStdString();
            ASSERT_TRUE(held) << "the keyring did not ask";

            QString seen;
            EXPECT_TRUE(waitFor([&] { return homeWindowPainted(screen, bare, app, &seen); }, 30000))
                << "while the keyring holds it up: " << seen.toStdString();
            // Its icon at rest, which it shows again once a take is over.
            const QByteArray idle = app.trayIcon();
            const QString during = QStringLiteral("Said at launch %1 while the keyring waits.").arg(launch);
            app.answer(during, during);
            const bool began = talk.dictate(app, testing::speechPcm()).has_value();
            EXPECT_TRUE(row.waiting());
            ASSERT_TRUE(row.letGo());
            ASSERT_TRUE(began) << "no take began while the keyring held it up\n"
                               << app.output().toStdString();
            EXPECT_TRUE(waitFor([&] { return historyHolds(app, during); }, 60000))
                << "the take made meanwhile was not written\n"
                << app.output().toStdString();
            EXPECT_TRUE(waitFor([&] { return app.trayIcon() == idle; }, 30000)) << "the take never ended";

            const QString after = QStringLiteral("Said at launch %1 afterwards.").arg(launch);
            app.answer(after, after);
            ASSERT_TRUE(talk.dictate(app, testing::speechPcm())) << "no take began afterwards\n"
                                                                 << app.output().toStdString();
            EXPECT_TRUE(waitFor([&] { return historyHolds(app, after); }, 60000))
                << "the take afterwards was not written\n"
                << app.output().toStdString();
            EXPECT_TRUE(waitFor([&] { return homeWindowPainted(screen, bare, app, &seen); }, 30000))
                << "afterwards: " << seen.toStdString();
            EXPECT_TRUE(app.answers(5000));
            EXPECT_EQ(keyring.prompter.prompts(), prompts + row.prompts) << "one prompt for the whole launch";
            app.killHard();
            if (HasFatalFailure()) return;
        }
    }
}

// The provider's key under a login keyring that asks at launch, at a provider that answers 401 to
// a request without it: while the prompt is open a take's requests (the model list that warms the
// connection too) wait for the keyring's answer; and a key the keyring would not give at launch (its
// prompt dismissed) is read once the keyring is unlocked, so the next take carries it.
TEST(KeyringEndToEnd, EveryRequestCarriesTheKeyTheKeyringGivesLate) {
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    testing::Screen screen;
    if (!screen.isOpen()) GTEST_SKIP() << "needs the private X display";
    testing::PrivateKeyring keyring;
    const QString failed = keyring.startOnSession();
    if (!failed.isEmpty()) GTEST_SKIP() << failed.toStdString() << ": run it inside scripts/with-services";
    ASSERT_TRUE(keyring.store(QStringLiteral("custom"), RealApp::keyringKey().toUtf8()));
    testing::TalkKey talk;
    ASSERT_TRUE(talk.isOpen());

    const struct {
        const char* name;
        bool dismissed; // the launch's prompt dismissed; the keyring unlocked afterwards
    } rows[] = {{"the prompt answered while a take waits", false},
                {"the prompt dismissed, the keyring unlocked later", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RealApp app(QStringLiteral(TALVOREN_BINARY_PATH));
        app.setKeyStoredByTest();
        app.requireKey();
        keyring.prompter.wait();
        ASSERT_TRUE(keyring.lock());
        QString why;
        const bool started = app.start(&why);
        const bool asked = started && waitFor([&] { return keyring.prompter.waiting(); }, 60000);
        if (!started || !asked) keyring.unlock();
        ASSERT_TRUE(started) << why.toStdString();
        ASSERT_TRUE(asked) << "the keyring did not ask";

        const QString said =
            QStringLiteral("Said while the keyring %1.").arg(row.dismissed ? "was locked" : "asked");
        app.answer(said, said);
        if (row.dismissed) {
            keyring.prompter.dismiss();
            // Unlocked elsewhere, as the user does from another program or the screen's unlock.
            ASSERT_TRUE(keyring.unlock());
        } else {
            const bool began = talk.dictate(app, testing::speechPcm()).has_value();
            // The take's requests wait on the open prompt; the user answers it with the password.
            EXPECT_TRUE(keyring.prompter.waiting());
            keyring.prompter.answer(qgetenv("TALVOREN_TEST_KEYRING_PASSWORD"));
            ASSERT_TRUE(began) << app.output().toStdString();
        }
        if (row.dismissed) {
            // The key is read without a prompt once the keyring is open; the take carries it.
            ASSERT_TRUE(talk.dictate(app, testing::speechPcm())) << app.output().toStdString();
        }
        EXPECT_TRUE(waitFor([&] { return historyHolds(app, said); }, 60000))
            << "the take did not reach the provider with the key: "
            << app.withoutKey().join(", ").toStdString() << "\n"
            << app.output().toStdString();
        EXPECT_EQ(app.withoutKey().join(", ").toStdString(), "") << "requests went out without the key";
        EXPECT_TRUE(app.answers(5000));
        app.killHard();
        keyring.prompter.wait();
    }
}

} // namespace
} // namespace talvoren
