#pragma once

#include "platform/Async.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"
#include "web/WebService.h"

#include <QDate>
#include <QFuture>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace talvoren {

// The optional web account: sign-in in the browser, the session token in the secret store, and
// the account's e-mail address as the service confirms it.
//
// Main thread; the session check runs off it.
class Account : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(const QUrl&)> openURL;
        // Brings the app to the front after a sign-in.
        std::function<void()> activate;
        std::function<QDate()> today;
    };

    // All borrowed. `site` is the service's root.
    Account(Preferences& prefs, SecretStore& secrets, HttpClient& http, const QString& site, Hooks hooks,
            QObject* parent = nullptr);
    // Stops a session check still on its way and waits for it and for a sign-off request, which
    // borrow the HTTP client.
    ~Account() override;
    static Account& shared();

    // Whether a link, as written, has the scheme "talvoren" and the host "auth" (lower case).
    static bool isSignInLink(const QString& link);
    // The token of a callback link ("talvoren://auth?token=…"): 43 URL-safe base64 characters.
    static std::optional<QString> token(const QString& link);

    std::optional<QString> email() const { return m_email; }
    bool busy() const { return m_busy; }
    std::optional<QString> message() const { return m_message; }
    // False while no secret store keeps the session: it then lasts for this run only.
    bool sessionKeptSecurely() const { return m_session.persistent(); }

    // Opens the sign-in page with a fresh `state`, which the callback must bring back.
    void signIn();
    // Checks the stored session; emits refreshEnded when done (also when nothing was sent).
    void refresh(bool force);
    void signOut();
    // For every URL opened in the app: true when it was a sign-in callback (used or not).
    bool handle(const QString& link);

Q_SIGNALS:
    void changed();
    void refreshEnded();

private:
    void setEmail(const std::optional<QString>& email);

    Preferences& m_prefs;
    SecretSlot m_session;
    HttpClient& m_http;
    QString m_site;
    Hooks m_hooks;
    std::optional<QString> m_email;
    bool m_busy = false;
    std::optional<QString> m_message;
    // The sign-in this app started; a callback without it is someone else's.
    QString m_pendingState;
    QFuture<void> m_farewell;
    Async::Outstanding m_checks;
    // Cancelled when the object goes.
    CancellationToken m_cancel;
};

} // namespace talvoren
