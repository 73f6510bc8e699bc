#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>

namespace talvoren::testing {

// gnome-keyring's system prompter, as the daemon calls it, with the test in the user's place: a
// prompt stays open until the test dismisses it (Cancel) or answers it with a password (OK).
class TestPrompter : public QDBusVirtualObject {
public:
    TestPrompter();
    ~TestPrompter() override;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override;

    // Dismisses the prompt open now, and every later one.
    void dismiss();
    // Answers the prompt open now, and every later one, with `password`, as a user types it.
    void answer(const QByteArray& password);
    // Leaves the prompts that open from now on open, as a user who has not looked yet.
    void wait();
    // How many prompts the daemon opened, and the kinds of question it asked in them.
    int prompts() const;
    QStringList shown() const;
    bool waiting() const;

private:
    void answerWaiting();
    void ready(const QString& reply, const QString& exchange);
    // The secret exchange: our half of the key agreement, and the password sealed for the daemon.
    QString exchange(const QString& daemonExchange = {}) const;

    struct Keys;
    mutable std::mutex m_mutex;
    QDBusConnection m_bus{QString()};
    QString m_daemon, m_callback, m_daemonExchange;
    enum class Mode { wait, dismiss, answer } m_mode = Mode::wait;
    QByteArray m_password;
    int m_prompts = 0;
    bool m_waiting = false;
    QStringList m_shown;
    Keys* m_keys;
};

// A private session bus with a gnome-keyring of its own, and the test's prompter on it: without a
// password the keyring has no keyring yet, so the first write must create one through a prompt.
// Or the session's own keyring (scripts/with-services' unlocked one), with the test's prompter in
// place of the desktop's, unlocked again when this goes.
class PrivateKeyring {
public:
    TestPrompter prompter;
    QString address;

    PrivateKeyring();
    ~PrivateKeyring();

    // Empty when it runs; else what failed. With `password`, a login keyring with that password
    // exists, unlocked.
    QString start(const QByteArray& password = {});
    // The session bus's keyring instead, whose password scripts/with-services says; empty when
    // the test's prompter stands in for the desktop's, else what failed.
    QString startOnSession();
    // This environment on the private bus.
    QProcessEnvironment session() const;
    // The test's own connection to the private bus.
    QDBusConnection connection() const;

    // Locks the login keyring, as a screen lock or a timeout would.
    bool lock();
    // Stores a secret with the desktop's own tool.
    bool store(const QString& account, const QByteArray& secret) const;
    // What the desktop's own tool finds under the app's account; empty when nothing (or the
    // keyring is locked).
    QString lookUp(const QString& account = QStringLiteral("tavily")) const;
    // Whether the keyring (the login one, or any) exists now.
    bool exists() const;
    // The keyring stops answering anyone, as one stuck or swapped out does, and answers again.
    bool stop();
    bool resume();

    // Unlocks the login keyring as the user does when asked: the prompt answered with its password.
    bool unlock();

private:
    QTemporaryDir m_dir;
    QProcess m_bus, m_daemon;
    QString m_connection;
    bool m_session = false;
    QByteArray m_password;
};

} // namespace talvoren::testing
