#pragma once

#include "settings/ProviderEndpoint.h"

#include <QObject>
#include <QString>

#include <functional>

namespace talvoren {

// The state of the General tab's API-key test.
struct KeyStatus {
    enum class Kind { idle, testing, ok, failed };
    Kind kind = Kind::idle;
    QString message; // for `failed`

    static KeyStatus idle() { return {}; }
    static KeyStatus testing() { return {Kind::testing, {}}; }
    static KeyStatus ok() { return {Kind::ok, {}}; }
    static KeyStatus failed(const QString& message) { return {Kind::failed, message}; }
    friend bool operator==(const KeyStatus& a, const KeyStatus& b) {
        return a.kind == b.kind && (a.kind != Kind::failed || a.message == b.message);
    }
};

// One test of a provider's key at a time: a GET of "<base URL>/models" off the main thread. Every
// test and every `forget()` takes a new number, and an answer is reported only while its number
// is still the newest, so a slow earlier test never overwrites a later result.
//
// The key goes only to http and https addresses, and unencrypted only to this computer: a plain
// http address elsewhere is tested with the key only after `confirmPlainHttp` agrees.
//
// Main thread.
class KeyTest final : public QObject {
    Q_OBJECT

public:
    enum class Route { send, badURL, unsupportedScheme, asksFirst };

    explicit KeyTest(QObject* parent = nullptr) : QObject(parent) {}
    ~KeyTest() override;

    // Whether the endpoint may be asked as it is.
    static Route route(const ProviderEndpoint& endpoint);
    static bool isLoopback(const QString& host);

    std::function<bool(const QString& host)> confirmPlainHttp;

    // Starts a test of the endpoint as it is now; `finished` follows unless a newer test or
    // forget() comes first.
    void start(const ProviderEndpoint& endpoint);
    // Drops the answer of any test still running.
    void forget() { ++m_generation; }

Q_SIGNALS:
    void finished(const KeyStatus& status);

private:
    quint64 m_generation = 0;
};

} // namespace talvoren
