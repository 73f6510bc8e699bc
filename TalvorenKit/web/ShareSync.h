#pragma once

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
        return QStringLiteral("Couldn't delete the synced copy, so sync is still on: %1");
    }
    static QString badCode() {
        return QStringLiteral(
            "That code doesn't look right. It's 16 letters and numbers, like R5TW-H8NB-3ZPY-K6VM.");
    }

    // All borrowed. `endpoint` is the sync URL.
    ShareSync(AppSettings& settings, SecretStore& secrets, HttpClient& http, const QString& endpoint,
              QObject* parent = nullptr);

    // Over the shared settings, the desktop's secret store and endpoint(); created on first use.
    // Waits for a sign-off or erase request still on its way, which borrows the HTTP client.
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

    void start();
    void syncNow();
    // Switches sync on with the typed code, or a new one; the refusal sentence when it is not valid.
    std::optional<QString> turnOn(const std::optional<QString>& typed = std::nullopt);
    void turnOff(bool erase);
    // Deletes the synced copy first and turns off only once the service confirmed it. When the
    // request fails sync stays on and `lastError` says so: with the code gone nothing could
    // delete the copy later. No round starts while it runs; one in flight is stopped first.
    void turnOffAndErase();
    bool erasing() const { return m_erasing; }

Q_SIGNALS:
    void changed();
    // A round ended (also quietly, without keys); for whoever waits on one.
    void roundEnded();

private:
    SyncCrypto::Payload local() const;
    // Adds what the merged document brought that the snapshot taken for the round did not have,
    // so entries the user added or removed meanwhile are neither lost nor brought back.
    void apply(const SyncCrypto::Payload& merged, const SyncCrypto::Payload& snapshot);
    void finish(quint64 generation, const std::optional<QString>& error);
    // Sends the deletion of the synced copy and turns off once the service confirmed it.
    void erase();

    AppSettings& m_settings;
    SecretSlot m_secret;
    HttpClient& m_http;
    QString m_endpoint;
    QString m_code;
    std::optional<SyncCrypto::Keys> m_keys;
    std::optional<QDateTime> m_lastSynced;
    std::optional<QString> m_lastError;
    bool m_busy = false;
    bool m_applying = false;
    bool m_erasing = false;
    // The deletion waits for the round in flight to end.
    bool m_eraseWaiting = false;
    // Bumped whenever the code changes, so a round in flight can tell it was turned off.
    quint64 m_generation = 0;
    // Cancelled by turning off, so an upload in flight does not outlive an erase.
    CancellationToken m_roundCancel;
    QTimer m_debounce;
    QTimer m_timer;
    QFuture<void> m_farewell;
};

} // namespace talvoren
