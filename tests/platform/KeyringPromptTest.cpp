#include "settings/Keychain.h"
#include "shell/QuitHold.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/Signals.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QStandardPaths>

#include <csignal>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::PrivateKeyring;

// The settings row for the search key, in a process of its own on the private bus.
class KeyringClient {
public:
    int ticks = 0;

    // Every line it printed but its ticks.
    QStringList said;

    explicit KeyringClient(const QProcessEnvironment& session, const QStringList& arguments = {}) {
        QProcessEnvironment env = session;
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TALVOREN_KEYRING_CLIENT), arguments);
    }
    ~KeyringClient() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    void send(const QString& command) { m_process.write((command + QLatin1Char('\n')).toUtf8()); }
    // Reads its lines, counting the ticks, until one starts with `prefix`; the text after it.
    std::optional<QString> line(const QString& prefix, int deadlineMs = 60000) {
        std::optional<QString> found;
        testing::waitFor(
            [&] {
                while (!found && m_process.canReadLine()) {
                    const QString text = QString::fromUtf8(m_process.readLine()).chopped(1);
                    if (text == QLatin1String("tick")) {
                        ++ticks;
                        continue;
                    }
                    said << text;
                    if (text.startsWith(prefix)) found = text.mid(prefix.size());
                }
                return found.has_value() || m_process.state() == QProcess::NotRunning;
            },
            deadlineMs);
        return found;
    }
    // Whether its main loop keeps running: a few more ticks arrive.
    bool answering() {
        const int before = ticks;
        return testing::waitFor(
            [&] {
                line(QStringLiteral("none"), 10);
                return ticks >= before + 5;
            },
            60000);
    }
    // Sends it `number`, as the session does at logout (SIGTERM) or a closed terminal (SIGHUP).
    void signal(int number) const { testing::signalChild(m_process, number); }
    // Whether it still runs.
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // What it said after `prefix`, if it did.
    std::optional<QString> saidAfter(const QString& prefix) const {
        for (const QString& text : said)
            if (text.startsWith(prefix)) return text.mid(prefix.size());
        return std::nullopt;
    }
    // Whether it quit by itself, cleanly (it may have quit already, which waitForFinished denies).
    bool finished() {
        if (m_process.state() != QProcess::NotRunning) m_process.waitForFinished(30000);
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }
    QString exitText() const {
        return QStringLiteral("status %1, code %2")
            .arg(int(m_process.exitStatus()))
            .arg(m_process.exitCode());
    }

private:
    QProcess m_process;
};

// The search key typed into its settings row while the keyring must first be created: one prompt
// for the whole key, the app answers while it is open, and a dismissed prompt is told as such.
TEST(KeyringPromptTest, ATypedKeyAsksOnceAndADismissedPromptIsTold) {
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
        QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
    PrivateKeyring keyring;
    const QString failed = keyring.start();
    ASSERT_EQ(failed, QString());
    KeyringClient client(keyring.session());
    ASSERT_TRUE(client.line(QStringLiteral("ready")));

    client.send(QStringLiteral("type tvly-typed-key"));
    ASSERT_TRUE(client.line(QStringLiteral("typed")));
    ASSERT_TRUE(testing::waitFor([&] { return keyring.prompter.waiting(); }, 60000)) << "the keyring asks";
    EXPECT_TRUE(client.answering()) << "the app answers while the prompt is open";
    EXPECT_EQ(keyring.prompter.prompts(), 1);

    keyring.prompter.dismiss();
    client.send(QStringLiteral("finish"));
    // The keyring was never made: not "stayed locked", which asks to unlock what does not exist.
    EXPECT_EQ(client.line(QStringLiteral("error=")).value_or("(none)").toStdString(),
              Keychain::message(SecretStore::WriteResult::notCreated).toStdString());
    EXPECT_EQ(client.line(QStringLiteral("stored=")).value_or("(none)").toStdString(), "");
    EXPECT_TRUE(client.finished()) << client.exitText().toStdString();
    EXPECT_EQ(keyring.prompter.prompts(), 1) << "one prompt for the whole key";
    EXPECT_EQ(keyring.prompter.shown(), QStringList{"password"});
    EXPECT_EQ(keyring.lookUp().toStdString(), "");
}

// The keyring was locked after the settings were opened: finishing the field asks once to unlock
// it, the app answers meanwhile, and a dismissed prompt is told as such.
TEST(KeyringPromptTest, ALockedKeyringAsksOnceToUnlockAndADismissalIsTold) {
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
        QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
    PrivateKeyring keyring;
    const QString failed = keyring.start("login-password");
    ASSERT_EQ(failed, QString());
    ASSERT_TRUE(keyring.store("tavily", "tvly-old"));
    KeyringClient client(keyring.session());
    ASSERT_TRUE(client.line(QStringLiteral("ready")));
    // The launch has read the keyring while it was open.
    client.send(QStringLiteral("settle"));
    ASSERT_TRUE(client.line(QStringLiteral("settled")));
    ASSERT_TRUE(keyring.lock());
    ASSERT_EQ(keyring.prompter.prompts(), 0);

    client.send(QStringLiteral("type -new"));
    ASSERT_TRUE(client.line(QStringLiteral("typed")));
    ASSERT_TRUE(testing::waitFor([&] { return keyring.prompter.waiting(); }, 60000)) << "the keyring asks";
    EXPECT_TRUE(client.answering()) << "the app answers while the prompt is open";
    keyring.prompter.dismiss();
    EXPECT_TRUE(client.answering());
    EXPECT_EQ(keyring.prompter.prompts(), 1) << "one prompt for the whole key";
    client.send(QStringLiteral("finish"));
    EXPECT_EQ(client.line(QStringLiteral("error=")).value_or("(none)").toStdString(),
              Keychain::message(SecretStore::WriteResult::dismissed).toStdString());
    EXPECT_TRUE(client.line(QStringLiteral("stored=")));
    EXPECT_TRUE(client.finished()) << client.exitText().toStdString();
}

// A locked keyring that holds the app's secrets, as after a login without unlocking: the launch
// reads them once, in the background; the app answers while the prompt is open, opening the
// settings rows asks nothing more, and after the dismissal the rows say so and nothing asks again.
TEST(KeyringPromptTest, ALockedKeyringIsReadOnceAtLaunchWhileTheAppAnswers) {
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
        QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
    PrivateKeyring keyring;
    const QString failed = keyring.start("login-password");
    ASSERT_EQ(failed, QString());
    ASSERT_TRUE(keyring.store("tavily", "tvly-old"));
    ASSERT_TRUE(keyring.store("groq", "gsk-old"));
    ASSERT_TRUE(keyring.store("sync-code", "code-old"));
    ASSERT_TRUE(keyring.lock());

    KeyringClient client(keyring.session());
    ASSERT_TRUE(testing::waitFor([&] { return keyring.prompter.waiting(); }, 60000)) << "the keyring asks";
    ASSERT_TRUE(client.line(QStringLiteral("ready"))) << "the app starts while the prompt is open";
    EXPECT_TRUE(client.answering()) << "the app answers while the prompt is open";
    client.send(QStringLiteral("row"));
    EXPECT_TRUE(client.answering());
    // The reads run one after another, so none other can ask while this prompt is open.
    EXPECT_TRUE(keyring.prompter.waiting());
    EXPECT_EQ(keyring.prompter.prompts(), 1);

    keyring.prompter.dismiss();
    const std::string told = QStringLiteral("%1|empty")
                                 .arg(Keychain::readMessage(SecretStore::WriteResult::dismissed))
                                 .toStdString();
    EXPECT_EQ(client.line(QStringLiteral("row=")).value_or("(none)").toStdString(), told);
    client.send(QStringLiteral("row"));
    EXPECT_EQ(client.line(QStringLiteral("row=")).value_or("(none)").toStdString(), told);
    // Every read of the launch has its answer: a second prompt would have opened by now.
    client.send(QStringLiteral("settle"));
    EXPECT_TRUE(client.line(QStringLiteral("settled")));
    EXPECT_TRUE(client.answering());
    EXPECT_EQ(keyring.prompter.prompts(), 1) << "one prompt for the whole launch, none after the dismissal";
    client.send(QStringLiteral("quit"));
    EXPECT_TRUE(client.finished()) << client.exitText().toStdString();
}

// A key still in its field when the app is asked to quit (Quit chosen from the window's Menu, the
// session's SIGTERM at logout, a SIGHUP), while the keyring must first be created: the quit waits
// for the keyring's prompt, the app answering meanwhile, and the key is in the keyring before the
// app goes. A prompt dismissed, or left open past the quit's wait, lets the quit go on and tells
// that the key was not saved; it is kept nowhere else.
TEST(KeyringPromptTest, AKeyInItsFieldAtQuitReachesTheKeyringOrIsToldAsNotSaved) {
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
        QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
    const auto answer = [](testing::TestPrompter& p) { p.answer("new-login-password"); };
    const auto dismiss = [](testing::TestPrompter& p) { p.dismiss(); };
    const auto nobody = [](testing::TestPrompter&) {};
    const QString refused = QuitHold::notSaved({}, {QStringLiteral("tavily")});
    const QString unanswered = QuitHold::notSaved({QStringLiteral("tavily")}, {});
    const struct {
        const char* name;
        int quit; // 0: the Menu's Quit; else the signal sent
        std::function<void(testing::TestPrompter&)> user;
        int waitMs;
        const char* stored;
        QString told;
    } rows[] = {
        {"Quit, the user makes the keyring", 0, answer, Keychain::quitWaitMs, "tvly-typed", QString()},
        {"Quit, the user dismisses its prompt", 0, dismiss, Keychain::quitWaitMs, "", refused},
        // The app's own wait, cut short: the prompt stays open past it.
        {"Quit, nobody answers", 0, nobody, 3000, "", unanswered},
        {"logout, the user makes the keyring", SIGTERM, answer, Keychain::quitWaitMs, "tvly-typed",
         QString()},
        {"logout, the user dismisses its prompt", SIGTERM, dismiss, Keychain::quitWaitMs, "", refused},
        {"terminal closed, nobody answers", SIGHUP, nobody, 3000, "", unanswered},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PrivateKeyring keyring;
        ASSERT_EQ(keyring.start(), QString());
        KeyringClient client(keyring.session(), {QString::number(row.waitMs)});
        ASSERT_TRUE(client.line(QStringLiteral("ready")));
        client.send(QStringLiteral("keep tvly-typed"));
        ASSERT_TRUE(client.line(QStringLiteral("typed")));
        if (row.quit == 0)
            client.send(QStringLiteral("menu-quit"));
        else
            client.signal(row.quit);
        ASSERT_TRUE(testing::waitFor([&] { return keyring.prompter.waiting() || !client.running(); }, 60000));
        ASSERT_TRUE(keyring.prompter.waiting())
            << "the key in the field went nowhere: " << client.said.join(" | ").toStdString() << " "
            << client.exitText().toStdString();
        EXPECT_TRUE(client.answering()) << "the app answers while the quit waits";
        EXPECT_TRUE(client.running()) << "the app went with the key still on its way";

        row.user(keyring.prompter);
        EXPECT_EQ(client.line(QStringLiteral("stored=")).value_or("(none)").toStdString(), row.stored);
        EXPECT_TRUE(client.finished()) << client.exitText().toStdString();
        EXPECT_EQ(client.saidAfter(QStringLiteral("told=")).value_or(QString()).toStdString(),
                  row.told.toStdString());
        EXPECT_EQ(keyring.prompter.prompts(), 1) << "one prompt for the key";
        EXPECT_EQ(keyring.exists(), *row.stored != 0);
        EXPECT_EQ(keyring.lookUp().toStdString(), row.stored);
    }
}

} // namespace
} // namespace talvoren
