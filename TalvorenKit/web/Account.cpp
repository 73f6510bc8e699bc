/*
 * Signs the user in through the browser and keeps the session and the e-mail address up to date.
 * signIn stores a random state and opens the site; the link that comes back goes to handle, which
 * compares the state, stores the token as the session and schedules refresh. refresh asks the
 * service about the session on a worker thread, and the continuation applies the outcome to the
 * members and emits both signals. signOut clears the local data first and then tells the service.
 */
#include "web/Account.h"

#include "platform/Async.h"
#include "platform/Crypto.h"
#include "settings/Keychain.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWidget>
#include <QtConcurrent>

namespace talvoren {

namespace {

const QString emailKey = QStringLiteral("accountEmail");
const QString pingedKey = QStringLiteral("accountPinged");

// With duplicate names the first value wins; a missing name gives a null string.
QString firstItem(const QUrl& url, const QString& name) {
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key == name) return value;
    return {};
}

// Comparing in constant time, so the state can't be guessed byte by byte.
bool sameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    // Unequal lengths end at once; otherwise the loop runs through every byte, and diff gathers
    // any bits that differ.
    if (x.size() != y.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

// What the worker hands back. It starts as ignored, so a reply that fits no other case changes
// neither session nor address.
struct Outcome {
    enum class Kind { confirmed, rejected, ignored, failed } kind = Kind::ignored;
    QString email;
};

} // namespace

Account::Account(Preferences& prefs, SecretStore& secrets, HttpClient& http, const QString& site, Hooks hooks,
                 QObject* parent)
    : QObject(parent), m_prefs(prefs), m_session(secrets, QStringLiteral("account-session"), this,
                                                 [this](const QString& why) {
                                                     m_message = why;
                                                     Q_EMIT changed();
                                                 }),
      m_http(http), m_site(site), m_hooks(std::move(hooks)), m_email(prefs.stringValue(emailKey)) {}

Account::~Account() {
    // Cancelled first, so the checks can stop before their timeout. The sign-off has no
    // cancellation token and is waited for until its request ends.
    m_cancel.cancel();
    m_checks.waitForAll();
    m_farewell.waitForFinished();
}

Account& Account::shared() {
    // Comes before the instance, which keeps a reference to it.
    static const std::unique_ptr<Preferences> prefs = PreferencesDomains::standard();
    static Account* instance = [] {
        Hooks hooks;
        hooks.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        hooks.activate = [] {
            if (QWidget* window = QApplication::activeWindow()) window->activateWindow();
        };
        hooks.today = [] { return QDate::currentDate(); };
        return new Account(*prefs, Keychain::systemStore(), WebService::http(), WebService::site(), hooks);
    }();
    return *instance;
}

bool Account::isSignInLink(const QString& link) {
    // Compared as written: a URL lower-cases its scheme and host.
    const QLatin1String prefix("talvoren://");
    if (!link.startsWith(prefix)) return false;
    QStringView authority = QStringView(link).sliced(prefix.size());
    for (qsizetype i = 0; i < authority.size(); ++i)
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.first(i);
            break;
        }
    authority = authority.sliced(authority.lastIndexOf(u'@') + 1);
    if (const qsizetype port = authority.indexOf(u':'); port >= 0) authority = authority.first(port);
    const QUrl url(link);
    return authority == QLatin1String("auth") && url.scheme() == QLatin1String("talvoren") &&
           url.host() == QLatin1String("auth");
}

std::optional<QString> Account::token(const QString& link) {
    if (!isSignInLink(link)) return std::nullopt;
    const QUrl url(link);
    if (!url.hasQuery()) return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("token"))) return std::nullopt;
    const QString value = firstItem(url, QStringLiteral("token"));
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    if (!form.match(value).hasMatch()) return std::nullopt;
    return value;
}

void Account::signIn() {
    // 32 bytes make 43 characters without padding, in an alphabet that needs no escaping in a
    // query. Calling this again replaces the state, so only the latest sign-in can be answered.
    m_pendingState = QString::fromLatin1(
        Crypto::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_message = tr("Finish signing in in your browser.");
    Q_EMIT changed();
    QUrl url(m_site + QStringLiteral("/signin"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), QStringLiteral("mac"));
    query.addQueryItem(QStringLiteral("state"), m_pendingState);
    url.setQuery(query);
    m_hooks.openURL(url);
}

bool Account::handle(const QString& link) {
    const QUrl url(link);
    const auto found = token(link);
    if (found) {
        // A link from anywhere but the sign-in we started must not sign this app into another account.
        const QString state = firstItem(url, QStringLiteral("state"));
        // A link without a state gives an empty string, which already differs in length from the
        // 43 pending characters. The pending state is kept, so the real callback can still arrive.
        if (m_pendingState.isEmpty() || !sameSecret(state, m_pendingState)) {
            qInfo("talvoren: ignored a sign-in link this app did not ask for");
            return true;
        }
        // Cleared so that the same link can't be used a second time.
        m_pendingState.clear();
        m_session.set(*found);
        QTimer::singleShot(0, this, [this] { refresh(true); });
        return true;
    }
    // A sign-in link without a well-formed token still counts as handled, though it changes
    // nothing.
    return isSignInLink(link);
}

// Keeps the member and the stored preference in step; callers emit changed themselves.
void Account::setEmail(const std::optional<QString>& email) {
    m_email = email;
    if (email)
        m_prefs.setString(emailKey, *email);
    else
        m_prefs.remove(emailKey);
}

void Account::refresh(bool force) {
    // A locked keyring is read in the background: the account is checked once it has answered. A
    // session it would not give is no sign-out.
    if (m_session.whenRead(this, [this, force] { refresh(force); })) return;
    // Session and address stay as they are; listeners only learn that the refresh is over.
    if (m_session.unreadable()) {
        Q_EMIT refreshEnded();
        return;
    }
    const QString session = m_session.get();
    if (session.isEmpty()) {
        if (m_email) {
            setEmail(std::nullopt);
            Q_EMIT changed();
        }
        Q_EMIT refreshEnded();
        return;
    }
    const QString today = m_hooks.today().toString(Qt::ISODate);
    // Unforced checks stop after one confirmed answer a day. The date is written on confirmation
    // only, so a failed check is tried again at the next call.
    if (!force && m_prefs.stringValue(pingedKey) == today) {
        Q_EMIT refreshEnded();
        return;
    }
    m_busy = true;
    Q_EMIT changed();
    // The lambda captures the client and not this, so the worker touches no member; the destructor
    // waits for it because the client is borrowed.
    HttpClient& http = m_http;
    QUrl url(m_site + QStringLiteral("/api/session"));
    url.setQuery(QStringLiteral("source=mac"));
    const CancellationToken cancel = m_cancel;
    QFuture<Outcome> check = QtConcurrent::run([&http, url, session, cancel]() {
        Outcome out;
        HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(15);
        request.cancel = cancel;
        request.maxReplyBytes = 1024 * 1024; // the account's few fields
        request.setHeader("Authorization", "Bearer " + session.toUtf8());
        try {
            const HttpResponse response = http.perform(request);
            // Only a 401 ends the session. Other statuses, such as 503, and a 200 whose JSON has
            // no user.email string stay ignored.
            if (response.status == 401) {
                out.kind = Outcome::Kind::rejected;
            } else if (response.status == 200) {
                QJsonParseError error{};
                const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
                if (error.error != QJsonParseError::NoError) {
                    out.kind = Outcome::Kind::failed;
                } else {
                    const QJsonValue user = document.object().value(QStringLiteral("user"));
                    const QJsonValue email = user.toObject().value(QStringLiteral("email"));
                    if (document.isObject() && user.isObject() && email.isString()) {
                        out.kind = Outcome::Kind::confirmed;
                        out.email = email.toString();
                    }
                }
            }
        } catch (const std::exception&) {
            out.kind = Outcome::Kind::failed;
        }
        return out;
    });
    // Registered before the future is moved away, so the destructor can wait for it.
    m_checks.add(check);
    Async::then(std::move(check), this, [this, force, today](Outcome outcome) {
        switch (outcome.kind) {
        case Outcome::Kind::confirmed:
            setEmail(outcome.email);
            m_prefs.setString(pingedKey, today);
            // A forced check, such as the one after a sign-in, reports to the user; an unforced
            // one just stores the result.
            if (force) {
                m_message = tr("Signed in as %1.").arg(outcome.email);
                if (m_hooks.activate) m_hooks.activate();
            }
            break;
        case Outcome::Kind::rejected:
            m_session.set(QString());
            setEmail(std::nullopt);
            m_message = tr("You were signed out. Sign in again any time.");
            break;
        case Outcome::Kind::failed:
            // Session and address survive a failed check, so being offline signs nobody out.
            if (force) m_message = WebService::unreachable();
            break;
        case Outcome::Kind::ignored:
            break;
        }
        // Reset before the signals, so listeners that read busy() see the check as over.
        m_busy = false;
        Q_EMIT changed();
        Q_EMIT refreshEnded();
    });
}

void Account::signOut() {
    // Read before the slot is emptied: the request below still has to name the session it ends.
    const QString session = m_session.get();
    m_session.set(QString());
    setEmail(std::nullopt);
    m_message.reset();
    // Otherwise an unforced check of a new session could be skipped for the rest of the day.
    m_prefs.remove(pingedKey);
    Q_EMIT changed();
    if (session.isEmpty()) return;
    HttpClient& http = m_http;
    const QUrl url(m_site + QStringLiteral("/api/session"));
    // Not awaited: the local session is gone whatever the service answers.
    m_farewell = QtConcurrent::run([&http, url, session] {
        HttpRequest request;
        request.url = url;
        request.method = "DELETE";
        request.timeout = std::chrono::seconds(60);
        request.maxReplyBytes = 64 * 1024; // not read
        request.setHeader("Authorization", "Bearer " + session.toUtf8());
        try {
            http.perform(request);
        } catch (const std::exception&) {
        }
    });
}

} // namespace talvoren
