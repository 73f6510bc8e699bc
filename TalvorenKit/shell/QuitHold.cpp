#include "shell/QuitHold.h"

#include "platform/QuitSignals.h"
#include "platform/UserNotifications.h"
#include "settings/Provider.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace talvoren {

namespace {

// A secret as the user knows it, by its account in the keyring.
QString secretName(const QString& account) {
    if (fromRaw<Provider>(account)) return QStringLiteral("your API key");
    if (account == QLatin1String("tavily")) return QStringLiteral("your Tavily API key");
    if (account == QLatin1String("sync-code")) return QStringLiteral("your sync code");
    if (account == QLatin1String("sync-erase")) return QStringLiteral("the deletion of your synced copy");
    if (account == QLatin1String("account-session")) return QStringLiteral("your sign-in");
    return QStringLiteral("a secret");
}

// "a", "a and b", "a, b and c", each named once.
QString names(const QStringList& accounts) {
    QStringList named;
    for (const QString& account : accounts)
        if (!named.contains(secretName(account))) named << secretName(account);
    if (named.size() < 2) return named.value(0);
    const QString last = named.takeLast();
    return named.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// How long the telling may hold the quit after the wait.
constexpr int tellMs = 5000;

} // namespace

QuitHold::QuitHold(SecretStore& secrets, Tell tell, int waitMs, QObject* parent)
    : QObject(parent), m_secrets(secrets), m_tell(std::move(tell)), m_waitMs(waitMs) {
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, &QuitHold::finish);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QuitHold::~QuitHold() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void QuitHold::install(QObject* parent) {
    new QuitHold(
        Keychain::systemStore(),
        [](const QString& title, const QString& text, std::function<void()> sent) {
            UserNotifications::system().postThen(QStringLiteral("keyring-not-saved"), title, text,
                                                 std::move(sent));
        },
        Keychain::quitWaitMs, parent);
    QuitSignals::quitOnTermination();
}

QString QuitHold::notSaved(const QStringList& unanswered, const QStringList& refused) {
    QStringList sentences;
    if (!unanswered.isEmpty())
        sentences << QStringLiteral(
                         "Talvoren quit before the keyring answered, so the change to %1 wasn't saved.")
                         .arg(names(unanswered));
    if (!refused.isEmpty())
        sentences << QStringLiteral("The keyring didn't take the change to %1, so it wasn't saved.")
                         .arg(names(refused));
    if (sentences.isEmpty()) return {};
    sentences << QStringLiteral("Enter it again the next time Talvoren runs.");
    return sentences.join(QLatin1Char(' '));
}

bool QuitHold::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || m_releasing)
        return QObject::eventFilter(watched, event);
    if (m_holding) return true;
    // Quitting is done with the field being typed in, as clicking elsewhere would be: a key in it
    // goes to the keyring now. A menu chosen from takes the focus without saying the field is done.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        if (QWidget* focused = app->focusWidget()) focused->clearFocus();
    m_waited = Keychain::writing(m_secrets);
    if (m_waited.isEmpty()) return false;
    m_holding = true;
    Keychain::setQuitDeadline(QDeadlineTimer(m_waitMs));
    m_bound.start(m_waitMs);
    Keychain::whenWritten(this, [this] {
        if (m_holding) finish();
    });
    return true;
}

void QuitHold::finish() {
    if (!m_holding) return;
    m_holding = false;
    m_bound.stop();
    QStringList unanswered, refused;
    for (const QString& account : std::as_const(m_waited)) {
        if (Keychain::writing(m_secrets, account))
            unanswered << account;
        else if (Keychain::notWritten(m_secrets, account))
            refused << account;
    }
    const auto release = [this] {
        if (m_releasing) return;
        m_releasing = true;
        QCoreApplication::quit();
    };
    const QString text = notSaved(unanswered, refused);
    if (text.isEmpty() || !m_tell) {
        release();
        return;
    }
    // Handed on before the app goes, but not waited for without end.
    QTimer::singleShot(tellMs, this, release);
    m_tell(QStringLiteral("Not saved in the keyring"), text, [self = QPointer<QuitHold>(this), release] {
        if (self) QMetaObject::invokeMethod(self, release, Qt::QueuedConnection);
    });
}

} // namespace talvoren
