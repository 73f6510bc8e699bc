#pragma once

#include "platform/SecretStore.h"
#include "settings/Keychain.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace talvoren {

// Holds the application's quit while secrets are on their way to the keyring, so that a key typed
// just before quitting is neither lost nor kept anywhere but the keyring: the field being typed
// in counts as done, the quit waits while the keyring has yet to answer a write (its prompt may be
// open, and the app keeps answering), at most `waitMs`, and a secret it did not take is told
// where the user sees it after the app has gone.
//
// Main thread. Watches every quit of the application while it lives.
class QuitHold final : public QObject {
    Q_OBJECT

public:
    // Says `text` under `title` where the user sees it once the app has gone; `sent` runs once it
    // has been handed on (or could not be).
    using Tell = std::function<void(const QString& title, const QString& text, std::function<void()> sent)>;

    QuitHold(SecretStore& secrets, Tell tell, int waitMs = Keychain::quitWaitMs, QObject* parent = nullptr);
    ~QuitHold() override;

    // In the app: over the desktop's keyring, telling through its notifications; a logout's
    // SIGTERM or a SIGHUP quits as Quit does, held the same way.
    static void install(QObject* parent);

    bool holding() const { return m_holding; }

    // What is told when the keyring did not take these accounts' secrets: `unanswered` when it had
    // not answered by the end of the wait, `refused` when it answered no. Empty when both are.
    static QString notSaved(const QStringList& unanswered, const QStringList& refused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The wait is over: tells what did not reach the keyring, then lets the quit go on.
    void finish();

    SecretStore& m_secrets;
    Tell m_tell;
    int m_waitMs;
    bool m_holding = false;
    bool m_releasing = false;
    // The accounts whose writes the quit waits for.
    QStringList m_waited;
    QTimer m_bound;
};

} // namespace talvoren
