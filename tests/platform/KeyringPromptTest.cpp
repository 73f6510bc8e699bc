#include "settings/Keychain.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <mutex>

namespace talvoren {
namespace {

// gnome-keyring's system prompter, as the daemon calls it, with the test in the user's place: a
// prompt stays open until the test dismisses it (Cancel).
class TestPrompter : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
        bus.send(call.createReply());
        std::lock_guard lock(m_mutex);
        m_bus = bus;
        m_daemon = call.service();
        if (call.member() == QLatin1String("BeginPrompting")) {
            ++m_prompts;
            m_callback = call.arguments().value(0).value<QDBusObjectPath>().path();
            ready(QString());
        } else if (call.member() == QLatin1String("PerformPrompt")) {
            m_shown << call.arguments().value(1).toString();
            m_waiting = true;
            if (m_dismissing) dismissWaiting();
        } else if (call.member() == QLatin1String("StopPrompting")) {
            m_waiting = false;
        }
        return true;
    }

    // Dismisses the prompt open now, and every later one.
    void dismiss() {
        std::lock_guard lock(m_mutex);
        m_dismissing = true;
        if (m_waiting) dismissWaiting();
    }
    // How many prompts the daemon opened, and the kinds of question it asked in them.
    int prompts() const {
        std::lock_guard lock(m_mutex);
        return m_prompts;
    }
    QStringList shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    bool waiting() const {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    void dismissWaiting() {
        m_waiting = false;
        ready(QStringLiteral("no"));
    }
    void ready(const QString& reply) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            m_daemon, m_callback, QStringLiteral("org.gnome.keyring.internal.Prompter.Callback"),
            QStringLiteral("PromptReady"));
        m << reply << QVariantMap() << exchange();
        m_bus.send(m);
    }
    // The daemon's secret exchange wants a public key of its group even when no secret comes back.
    QString exchange() {
        if (m_public.isEmpty()) {
            BN_CTX* ctx = BN_CTX_new();
            BIGNUM* prime = BN_get_rfc3526_prime_1536(nullptr);
            BIGNUM* generator = BN_new();
            BIGNUM* exponent = BN_new();
            BIGNUM* key = BN_new();
            BN_set_word(generator, 2);
            BN_rand(exponent, 1536, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
            BN_mod_exp(key, generator, exponent, prime, ctx);
            QByteArray bytes(192, 0);
            BN_bn2binpad(key, reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()));
            BN_free(key);
            BN_free(exponent);
            BN_free(generator);
            BN_free(prime);
            BN_CTX_free(ctx);
            m_public = QString::fromLatin1(bytes.toBase64());
        }
        return QStringLiteral("[sx-aes-1]\npublic=%1\n").arg(m_public);
    }

    mutable std::mutex m_mutex;
    QDBusConnection m_bus{QString()};
    QString m_daemon, m_callback, m_public;
    bool m_dismissing = false;
    int m_prompts = 0;
    bool m_waiting = false;
    QStringList m_shown;
};

// A private session bus with a gnome-keyring of its own that has no keyring yet, so the first
// write must create one through a prompt, and the test's prompter on it.
class PrivateKeyring {
public:
    TestPrompter prompter;
    QString address;

    PrivateKeyring() {
        static int count = 0;
        m_connection = QStringLiteral("keyring-prompter-%1").arg(++count);
    }
    ~PrivateKeyring() {
        for (QProcess* p : {&m_daemon, &m_bus}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished(10000);
        }
        QDBusConnection::disconnectFromBus(m_connection);
    }

    // Empty when it runs; else what failed. With `password`, a login keyring with that password
    // exists, unlocked.
    QString start(const QByteArray& password = {}) {
        if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
        for (const char* sub : {"home", "data", "runtime"}) {
            QDir(m_dir.path()).mkdir(sub);
            QFile::setPermissions(m_dir.filePath(sub),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!m_bus.waitForStarted(10000) || !testing::waitFor([&] { return m_bus.canReadLine(); }, 30000))
            return QStringLiteral("the private bus did not start");
        address = QString::fromUtf8(m_bus.readLine()).trimmed();

        QDBusConnection connection = QDBusConnection::connectToBus(address, m_connection);
        if (!connection.isConnected() ||
            !connection.registerVirtualObject("/org/gnome/keyring/Prompter", &prompter,
                                              QDBusConnection::SubPath) ||
            !connection.registerService("org.gnome.keyring.SystemPrompter"))
            return QStringLiteral("the prompter could not take its name");

        QProcessEnvironment env = session();
        env.insert("HOME", m_dir.filePath("home"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{"--foreground", "--components=secrets"};
        if (!password.isEmpty()) arguments << "--unlock";
        m_daemon.start("gnome-keyring-daemon", arguments);
        if (!password.isEmpty()) {
            m_daemon.write(password);
            m_daemon.closeWriteChannel();
        }
        if (!m_daemon.waitForStarted(10000) ||
            !testing::waitFor(
                [&] {
                    return connection.interface()->isServiceRegistered("org.freedesktop.secrets").value();
                },
                30000))
            return QStringLiteral("the private keyring did not start");
        return {};
    }

    QProcessEnvironment session() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        return env;
    }

    // Locks the login keyring, as a screen lock or a timeout would.
    bool lock() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock");
        call << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
        return QDBusConnection(m_connection).call(call, QDBus::Block, 30000).type() ==
               QDBusMessage::ReplyMessage;
    }
    // Stores a secret with the desktop's own tool.
    bool store(const QString& account, const QByteArray& secret) const {
        QProcess tool;
        tool.setProcessEnvironment(session());
        tool.start("secret-tool", {"store", "--label=old", "service", Keychain::service, "account", account});
        tool.write(secret);
        tool.closeWriteChannel();
        return tool.waitForFinished(30000) && tool.exitCode() == 0;
    }

    // What the desktop's own tool finds under the app's search key.
    QString lookUp() const {
        QProcess tool;
        tool.setProcessEnvironment(session());
        tool.start("secret-tool", {"lookup", "service", Keychain::service, "account", "tavily"});
        tool.waitForFinished(30000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

private:
    QTemporaryDir m_dir;
    QProcess m_bus, m_daemon;
    QString m_connection;
};

// The settings row for the search key, in a process of its own on the private bus.
class KeyringClient {
public:
    int ticks = 0;

    explicit KeyringClient(const QProcessEnvironment& session) {
        QProcessEnvironment env = session;
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TALVOREN_KEYRING_CLIENT), QStringList());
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
                    if (text == QLatin1String("tick"))
                        ++ticks;
                    else if (text.startsWith(prefix))
                        found = text.mid(prefix.size());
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
    EXPECT_EQ(client.line(QStringLiteral("error=")).value_or("(none)").toStdString(),
              Keychain::message(SecretStore::WriteResult::dismissed).toStdString());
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
    EXPECT_EQ(keyring.prompter.prompts(), 1);

    keyring.prompter.dismiss();
    const std::string told = QStringLiteral("%1|empty")
                                 .arg(Keychain::readMessage(SecretStore::WriteResult::dismissed))
                                 .toStdString();
    EXPECT_EQ(client.line(QStringLiteral("row=")).value_or("(none)").toStdString(), told);
    client.send(QStringLiteral("row"));
    EXPECT_EQ(client.line(QStringLiteral("row=")).value_or("(none)").toStdString(), told);
    EXPECT_TRUE(client.answering());
    EXPECT_EQ(keyring.prompter.prompts(), 1) << "one prompt for the whole launch, none after the dismissal";
    client.send(QStringLiteral("quit"));
    EXPECT_TRUE(client.finished()) << client.exitText().toStdString();
}

} // namespace
} // namespace talvoren
