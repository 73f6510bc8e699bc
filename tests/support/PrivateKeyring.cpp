/*
 * Gives tests a keyring daemon and plays the password prompter it talks to. start() runs a bus and
 * daemon of its own in a temporary folder, while startOnSession() borrows the session's; one of
 * them must succeed before the other calls are of use. The daemon's prompts reach TestPrompter
 * over D-Bus, which answers, declines or holds them according to its mode and passes the password
 * encrypted by Keys. Locking and unlocking go over the connection named m_connection, and stored
 * secrets go through secret-tool run in the environment of session().
 */
#include "support/PrivateKeyring.h"

#include "settings/Keychain.h"
#include "support/WaitFor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QDBusReply>
#include <QDBusVariant>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <csignal>

namespace talvoren::testing {

// Our half of the daemon's secret exchange ("sx-aes-1"): a Diffie-Hellman key pair in the group
// of RFC 3526's 1536-bit prime, the shared secret run through HKDF-SHA256 into an AES-128 key,
// and the password sealed with it in CBC mode.
struct TestPrompter::Keys {
    // Given nullptr, the library allocates the number, so it is ours to free in the destructor.
    BIGNUM* prime = BN_get_rfc3526_prime_1536(nullptr);
    BIGNUM* exponent = BN_new();
    QByteArray publicKey;

    Keys() {
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* generator = BN_new();
        BIGNUM* key = BN_new();
        BN_set_word(generator, 2);
        BN_rand(exponent, 1536, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
        // The public key is 2 to the power of exponent, modulo prime. The exponent is kept, as
        // agreed() needs it again for the daemon's key.
        BN_mod_exp(key, generator, exponent, prime, ctx);
        // 1536 bits make 192 bytes; a smaller number is padded with leading zeros to that width.
        publicKey = QByteArray(192, 0);
        BN_bn2binpad(key, reinterpret_cast<unsigned char*>(publicKey.data()), int(publicKey.size()));
        BN_free(key);
        BN_free(generator);
        BN_CTX_free(ctx);
    }
    ~Keys() {
        BN_free(exponent);
        BN_free(prime);
    }

    // The AES key agreed with the daemon's public key.
    QByteArray agreed(const QByteArray& peer) const {
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* other =
            BN_bin2bn(reinterpret_cast<const unsigned char*>(peer.constData()), int(peer.size()), nullptr);
        BIGNUM* shared = BN_new();
        // Both sides reach the same number: the daemon raises our 2^a to its b, we raise its 2^b
        // to our a, and both are 2^(ab) modulo prime.
        BN_mod_exp(shared, other, exponent, prime, ctx);
        // The full width matters here: HKDF hashes these bytes, so dropping a leading zero would
        // give a key the daemon does not have.
        QByteArray secret(192, 0);
        BN_bn2binpad(shared, reinterpret_cast<unsigned char*>(secret.data()), int(secret.size()));
        BN_free(shared);
        BN_free(other);
        BN_CTX_free(ctx);

        QByteArray key(16, 0);
        EVP_PKEY_CTX* kdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
        size_t length = size_t(key.size());
        // The chain stops at the first step that fails, and the caller then gets an empty key. No
        // salt or info is set.
        const bool derived =
            kdf && EVP_PKEY_derive_init(kdf) > 0 && EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256()) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_key(kdf, reinterpret_cast<const unsigned char*>(secret.constData()),
                                       int(secret.size())) > 0 &&
            EVP_PKEY_derive(kdf, reinterpret_cast<unsigned char*>(key.data()), &length) > 0;
        EVP_PKEY_CTX_free(kdf);
        return derived ? key : QByteArray();
    }

    // The password sealed for the daemon, and the vector it was sealed with.
    static std::pair<QByteArray, QByteArray> seal(const QByteArray& key, const QByteArray& password) {
        QByteArray iv(16, 0);
        RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), int(iv.size()));
        // CBC padding adds 1 to 16 bytes, so 32 spare bytes are enough. For a 20-byte password,
        // the update writes 16 bytes and the final step 16 more, and the 52-byte buffer is cut to
        // 32.
        QByteArray sealed(password.size() + 32, 0);
        int written = 0;
        int last = 0;
        EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
        const bool ok =
            EVP_EncryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.constData()),
                               reinterpret_cast<const unsigned char*>(iv.constData())) > 0 &&
            EVP_EncryptUpdate(cipher, reinterpret_cast<unsigned char*>(sealed.data()), &written,
                              reinterpret_cast<const unsigned char*>(password.constData()),
                              int(password.size())) > 0 &&
            EVP_EncryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(sealed.data()) + written, &last) > 0;
        EVP_CIPHER_CTX_free(cipher);
        if (!ok) return {};
        sealed.truncate(written + last);
        return {sealed, iv};
    }
};

// One key pair serves all the exchanges of this prompter.
TestPrompter::TestPrompter() : m_keys(new Keys) {}

TestPrompter::~TestPrompter() {
    delete m_keys;
}

bool TestPrompter::handleMessage(const QDBusMessage& call, const QDBusConnection& bus) {
    // The daemon's call is answered at once and empty; what it really waits for goes out later as
    // a PromptReady call from ready().
    bus.send(call.createReply());
    std::lock_guard lock(m_mutex);
    m_bus = bus;
    // On a received message service() is the sender, so ready() calls back whoever asked.
    m_daemon = call.service();
    // A prompt runs in steps: BeginPrompting names the callback path and gets our public key,
    // PerformPrompt brings the daemon's key and wants an answer, and StopPrompting ends it.
    // value() on a missing argument yields an empty value instead of failing.
    if (call.member() == QLatin1String("BeginPrompting")) {
        ++m_prompts;
        m_callback = call.arguments().value(0).value<QDBusObjectPath>().path();
        ready(QString(), exchange());
    } else if (call.member() == QLatin1String("PerformPrompt")) {
        m_shown << call.arguments().value(1).toString();
        m_daemonExchange = call.arguments().value(3).toString();
        m_waiting = true;
        // In wait mode the prompt stays open, and m_waiting lets a later answer() or dismiss()
        // find it.
        if (m_mode != Mode::wait) answerWaiting();
    } else if (call.member() == QLatin1String("StopPrompting")) {
        m_waiting = false;
    }
    return true;
}

void TestPrompter::dismiss() {
    std::lock_guard lock(m_mutex);
    // The mode outlasts this prompt: later ones are declined at once until answer() or wait()
    // changes it.
    m_mode = Mode::dismiss;
    if (m_waiting) answerWaiting();
}

void TestPrompter::answer(const QByteArray& password) {
    std::lock_guard lock(m_mutex);
    m_mode = Mode::answer;
    m_password = password;
    if (m_waiting) answerWaiting();
}

void TestPrompter::wait() {
    std::lock_guard lock(m_mutex);
    // A prompt already open is left as it is; this decides what happens to the next ones.
    m_mode = Mode::wait;
}

int TestPrompter::prompts() const {
    std::lock_guard lock(m_mutex);
    return m_prompts;
}

QStringList TestPrompter::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

bool TestPrompter::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

// Callers hold m_mutex. Clearing m_waiting first means that one prompt gets one answer.
void TestPrompter::answerWaiting() {
    m_waiting = false;
    if (m_mode == Mode::answer)
        ready(QStringLiteral("yes"), exchange(m_daemonExchange));
    else
        ready(QStringLiteral("no"), exchange());
}

void TestPrompter::ready(const QString& reply, const QString& exchange) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        m_daemon, m_callback, QStringLiteral("org.gnome.keyring.internal.Prompter.Callback"),
        QStringLiteral("PromptReady"));
    m << reply << QVariantMap() << exchange;
    // send() does not wait for the daemon's reply, so m_mutex is not held for a round trip.
    m_bus.send(m);
}

QString TestPrompter::exchange(const QString& daemonExchange) const {
    // The daemon wants our public key even when no secret comes back.
    QString text =
        QStringLiteral("[sx-aes-1]\npublic=%1\n").arg(QString::fromLatin1(m_keys->publicKey.toBase64()));
    // The pattern stops at the line's end: "public=AAEC" followed by a newline captures "AAEC",
    // which decodes to the bytes 0, 1 and 2. Without a match the text ends after our own key and
    // carries no secret.
    const QRegularExpressionMatch peer =
        QRegularExpression(QStringLiteral("public=([A-Za-z0-9+/=]+)")).match(daemonExchange);
    if (!peer.hasMatch()) return text;
    const QByteArray key = m_keys->agreed(QByteArray::fromBase64(peer.captured(1).toLatin1()));
    const auto [sealed, iv] = Keys::seal(key, m_password);
    if (key.isEmpty() || sealed.isEmpty()) return text;
    return text + QStringLiteral("secret=%1\niv=%2\n")
                      .arg(QString::fromLatin1(sealed.toBase64()), QString::fromLatin1(iv.toBase64()));
}

PrivateKeyring::PrivateKeyring() {
    static int count = 0;
    // Connection names are shared by the whole process, so each keyring takes a new one:
    // keyring-prompter-1, then keyring-prompter-2.
    m_connection = QStringLiteral("keyring-prompter-%1").arg(++count);
}

PrivateKeyring::~PrivateKeyring() {
    if (m_session) {
        // The tests after this one find the session's keyring as it was.
        resume();
        // A daemon halted by stop() could not answer, so resume() has to come first. The prompter
        // is still registered here because unlocking may raise a prompt.
        unlock();
        connection().unregisterService("org.gnome.keyring.SystemPrompter");
        connection().unregisterObject("/org/gnome/keyring/Prompter", QDBusConnection::UnregisterTree);
    }
    // The daemon goes before the bus it is connected to. kill() also ends a daemon that is halted
    // by stop().
    for (QProcess* p : {&m_daemon, &m_bus}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->kill();
        p->waitForFinished(10000);
    }
    QDBusConnection::disconnectFromBus(m_connection);
}

// Returns an empty string on success and otherwise the reason. An empty password starts the daemon
// without unlocking.
QString PrivateKeyring::start(const QByteArray& password) {
    m_password = password;
    if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
    for (const char* sub : {"home", "data", "runtime"}) {
        QDir(m_dir.path()).mkdir(sub);
        // The runtime folder must be open to its owner alone, and what mkdir grants depends on the
        // umask.
        QFile::setPermissions(m_dir.filePath(sub), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    // The bus prints its address on standard output when it is listening, so a complete line tells
    // both that it is ready and where.
    if (!m_bus.waitForStarted(10000) || !waitFor([&] { return m_bus.canReadLine(); }, 30000))
        return QStringLiteral("the private bus did not start");
    address = QString::fromUtf8(m_bus.readLine()).trimmed();

    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connection);
    // The prompter takes its name before the daemon starts, so it is there for the first prompt.
    if (!bus.isConnected() ||
        !bus.registerVirtualObject("/org/gnome/keyring/Prompter", &prompter, QDBusConnection::SubPath) ||
        !bus.registerService("org.gnome.keyring.SystemPrompter"))
        return QStringLiteral("the prompter could not take its name");

    QProcessEnvironment env = session();
    // These folders keep the daemon's files inside m_dir, away from the user's own keyrings;
    // exists() looks in the same data folder.
    env.insert("HOME", m_dir.filePath("home"));
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{"--foreground", "--components=secrets",
                          "--control-directory=" + m_dir.filePath("runtime/keyring")};
    if (!password.isEmpty()) arguments << "--unlock";
    m_daemon.start("gnome-keyring-daemon", arguments);
    // The daemon reads the password from standard input, and closing the channel marks where it
    // ends.
    if (!password.isEmpty()) {
        m_daemon.write(password);
        m_daemon.closeWriteChannel();
    }
    // A started process may not serve yet, so readiness is judged by its name appearing on the
    // bus.
    if (!m_daemon.waitForStarted(10000) ||
        !waitFor([&] { return bus.interface()->isServiceRegistered("org.freedesktop.secrets").value(); },
                 30000))
        return QStringLiteral("the private keyring did not start");
    return {};
}

QString PrivateKeyring::startOnSession() {
    if (qEnvironmentVariableIsEmpty("TALVOREN_TEST_KEYRING_PASSWORD"))
        return QStringLiteral("no keyring of scripts/with-services in this session");
    address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    m_password = qgetenv("TALVOREN_TEST_KEYRING_PASSWORD");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connection);
    if (!bus.isConnected() ||
        !bus.registerVirtualObject("/org/gnome/keyring/Prompter", &prompter, QDBusConnection::SubPath) ||
        !bus.registerService("org.gnome.keyring.SystemPrompter"))
        return QStringLiteral("the prompter could not take its name on the session bus");
    // Set last, so the destructor restores the session's keyring only if this setup succeeded.
    m_session = true;
    return {};
}

bool PrivateKeyring::unlock() {
    // As the user does when the keyring asks: its prompt answered with the password.
    prompter.answer(m_password);
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Unlock");
    call << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const QDBusMessage reply = connection().call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return false;
    const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
    // The path "/" means no prompt is needed. Any other path names a prompt object, which asks
    // nothing until its Prompt method is called.
    if (prompt != QLatin1String("/")) {
        QDBusMessage show = QDBusMessage::createMethodCall("org.freedesktop.secrets", prompt,
                                                           "org.freedesktop.Secret.Prompt", "Prompt");
        show << QString();
        if (connection().call(show, QDBus::Block, 30000).type() != QDBusMessage::ReplyMessage) return false;
    }
    // The Prompt call returns before the prompt has been answered, so the Locked property is
    // polled until it turns false. A failed read counts as still locked and is tried again until
    // the time is up.
    const bool open = waitFor(
        [&] {
            QDBusMessage get = QDBusMessage::createMethodCall("org.freedesktop.secrets",
                                                              "/org/freedesktop/secrets/collection/login",
                                                              "org.freedesktop.DBus.Properties", "Get");
            get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
            const QDBusMessage locked = connection().call(get, QDBus::Block, 30000);
            return locked.type() == QDBusMessage::ReplyMessage && !locked.arguments().isEmpty() &&
                   !locked.arguments().first().value<QDBusVariant>().variant().toBool();
        },
        30000);
    // From here on a prompt stays open until the test answers or dismisses it.
    prompter.wait();
    return open;
}

QProcessEnvironment PrivateKeyring::session() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    return env;
}

QDBusConnection PrivateKeyring::connection() const {
    return QDBusConnection(m_connection);
}

bool PrivateKeyring::lock() {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    call << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    // True means the daemon replied without an error; unlike unlock(), this does not read the
    // Locked property back.
    return connection().call(call, QDBus::Block, 30000).type() == QDBusMessage::ReplyMessage;
}

bool PrivateKeyring::store(const QString& account, const QByteArray& secret) const {
    QProcess tool;
    tool.setProcessEnvironment(session());
    tool.start("secret-tool", {"store", "--label=old", "service", Keychain::service, "account", account});
    // The secret goes in through standard input, and closing it tells secret-tool that it is
    // complete. The service and account given above are the attributes lookUp() searches by.
    tool.write(secret);
    tool.closeWriteChannel();
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

QString PrivateKeyring::lookUp(const QString& account) const {
    QProcess tool;
    tool.setProcessEnvironment(session());
    tool.start("secret-tool", {"lookup", "service", Keychain::service, "account", account});
    tool.waitForFinished(30000);
    // An account with nothing stored gives an empty string, since the exit code is not looked at.
    return QString::fromUtf8(tool.readAllStandardOutput());
}

namespace {
// The keyring daemon's process, as the bus knows it.
qint64 daemonOf(const QDBusConnection& bus) {
    // Asking the bus who owns the name finds the daemon whether start() launched it or the session
    // did. Zero stands for no owner.
    const QDBusReply<uint> pid = bus.interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    return pid.isValid() ? qint64(pid.value()) : 0;
}
} // namespace

bool PrivateKeyring::stop() {
    const qint64 pid = daemonOf(connection());
    // The check on pid matters: kill() with 0 would signal the test's own process group. A halted
    // daemon keeps its bus name, so calls to it go unanswered instead of failing at once.
    return pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0;
}

bool PrivateKeyring::resume() {
    // The bus itself answers this query, so it works while the daemon is halted.
    const qint64 pid = daemonOf(connection());
    return pid > 0 && ::kill(pid_t(pid), SIGCONT) == 0;
}

bool PrivateKeyring::exists() const {
    // A folder that is not there lists nothing, so the answer is false until a keyring file has
    // been written.
    return !QDir(m_dir.filePath("data/keyrings"))
                .entryList({QStringLiteral("*.keyring")}, QDir::Files)
                .isEmpty();
}

} // namespace talvoren::testing
