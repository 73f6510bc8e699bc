#pragma once

#include "platform/Async.h"
#include "web/SyncCrypto.h"
#include "web/WebService.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QTimer>

#include <optional>
#include <stdexcept>

namespace talvoren {

class AppSettings;

// Keeps the dictionary, snippets and per-app tone rules in step across machines through one
// sealed document at the web service, joined only by the sync code.
//
// Main thread; the network exchanges, the key derivation and the merge run off it.
class ShareSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    // A failed exchange, with the sentence the settings row shows.
    class SyncError : public std::runtime_error {
    public:
        explicit SyncError(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}
        QString message() const { return QString::fromStdString(what()); }
    };

    static QString couldNotReach() { return QStringLiteral("Couldn't reach Talvoren sync. It'll retry."); }
    static QString couldNotUnlock() {
        return QStringLiteral("The synced data couldn't be unlocked with this code.");
    }
    static QString couldNotEncrypt() { return QStringLiteral("Couldn't encrypt your data."); }
    static QString couldNotSave() { return QStringLiteral("Couldn't save to Talvoren sync. It'll retry."); }
    static QString couldNotErase() {
        return QStringLiteral("Couldn't delete the synced copy yet, so Talvoren will try again: %1");
    }
    // A stored code the keyring would not give.
    static QString couldNotRead(SecretStore::WriteResult why);
    static QString badCode() {
        return QStringLiteral(
            "That code doesn't look right. It's 16 letters and numbers, like R5TW-H8NB-3ZPY-K6VM.");
    }

    // All borrowed. `endpoint` is the sync URL. A deletion of the synced copy that an earlier run
    // did not finish is taken up again by the first trigger (see turnOffAndErase()).
    ShareSync(AppSettings& settings, SecretStore& secrets, HttpClient& http, const QString& endpoint,
              QObject* parent = nullptr);

    // Over the shared settings, the desktop's secret store and endpoint(); created on first use.
    // Stops a round or a deletion still on its way, which borrow the HTTP client, and waits for
    // them to let go of it; the deletion stays pending.
    ~ShareSync() override;
    static ShareSync& shared();
    // TALVOREN_SYNC_URL, else the service's "api/sync".
    static QString endpoint();

    // The document stored under the keys' id; none when nothing is stored. Throws SyncError, or
    // HttpError for a transport failure. Blocking; not on the main thread.
    static std::optional<SyncCrypto::Payload> fetch(HttpClient& http, const QString& endpoint,
                                                    const SyncCrypto::Keys& keys,
                                                    const CancellationToken& cancel = {});
    // Seals the document and stores it under the keys' id. Throws as fetch().
    static void upload(HttpClient& http, const QString& endpoint, const SyncCrypto::Keys& keys,
                       const SyncCrypto::Payload& payload, const CancellationToken& cancel = {});

    QString code() const { return m_code; }
    std::optional<QDateTime> lastSynced() const { return m_lastSynced; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool busy() const { return m_busy; }
    // False when no secret store keeps the code: it then lasts for this run only.
    bool codeKeptSecurely() const { return m_secret.persistent(); }
    // While a keyring that asks is still being read for the code, and why it would not give it
    // (couldNotRead()). Until the code has been read, nothing writes over it: turnOn() refuses.
    bool codeReading() const { return m_reading; }
    std::optional<QString> codeProblem() const;
    // Asks the keyring again for a code (or list of copies to delete) it would not give.
    void readAgain();

    void start();
    void syncNow();
    // Switches sync on with the typed code, or a new one; the refusal sentence when it is not valid,
    // or when the stored code has not been read (codeReading(), codeProblem()).
    std::optional<QString> turnOn(const std::optional<QString>& typed = std::nullopt);
    // With `erase`, as turnOffAndErase().
    void turnOff(bool erase);
    // Turns off at once and deletes the synced copy. The code to delete with is kept in the
    // keyring ("sync-erase") before the code leaves it, and until the service confirmed the
    // deletion: a deletion that fails, or that a quit or crash cut short, is tried again by every
    // later trigger, in this run or the next, while sync stays off. A round in flight is stopped
    // first, and no round starts while the deletion is on its way.
    void turnOffAndErase();
    bool erasing() const { return m_erasing || m_eraseWaiting; }
    // Whether a deletion of a synced copy waits to be done (or is on its way).
    bool erasePending() const { return !m_pendingErase.isEmpty(); }

Q_SIGNALS:
    void changed();
    // A round ended (also quietly, without keys); for whoever waits on one.
    void roundEnded();

private:
    SyncCrypto::Payload local() const;
    // Adds what the merged document brought that the snapshot taken for the round did not have,
    // so entries the user added or removed meanwhile are neither lost nor brought back.
    void apply(const SyncCrypto::Payload& merged, const SyncCrypto::Payload& snapshot);
    // One round, without first taking up a pending deletion.
    void startRound();
    void finish(quint64 generation, const std::optional<QString>& error);
    // Sends the deletion of the first pending copy; forgets it once the service confirmed it.
    void erase();
    void setPendingErase(const QStringList& codes);
    // The keyring refused to keep the code or the deletion list, or its prompt was dismissed.
    void keyringRefused(const QString& why);
    // Reads the stored code and deletion list, in the background from a keyring that asks; `late`
    // once the launch is over, when a code found starts a round.
    void readStored(bool late);
    // Takes what the reads gave, unless the keyring refused one of them.
    void takeStored();

    AppSettings& m_settings;
    SecretStore& m_secrets;
    SecretSlot m_secret;
    // The codes whose synced copies are still to be deleted, oldest first.
    SecretSlot m_eraseSecret;
    QStringList m_pendingErase;
    HttpClient& m_http;
    QString m_endpoint;
    QString m_code;
    std::optional<SyncCrypto::Keys> m_keys;
    std::optional<QDateTime> m_lastSynced;
    std::optional<QString> m_lastError;
    bool m_busy = false;
    bool m_reading = false;
    // Why the keyring would not give the code or the deletion list.
    std::optional<SecretStore::WriteResult> m_unread;
    bool m_applying = false;
    bool m_erasing = false;
    // The deletion waits for the round in flight to end.
    bool m_eraseWaiting = false;
    // Cancelled when the object goes: an unfinished deletion is finished by the next run.
    CancellationToken m_eraseCancel;
    // Bumped whenever the code changes, so a round in flight can tell it was turned off.
    quint64 m_generation = 0;
    // Cancelled by turning off, so an upload in flight does not outlive an erase.
    CancellationToken m_roundCancel;
    Async::Outstanding m_roundWork;
    QTimer m_debounce;
    QTimer m_timer;
    QFuture<void> m_farewell;
};

} // namespace talvoren
