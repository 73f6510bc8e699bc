#pragma once

#include "platform/SecretStore.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace talvoren::fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A folder of this process's own, emptied before each input, so a store reads only what the
// input planted (and what it set aside last time is gone).
QString freshFolder();

// Writes `content` at `path` below its folder, making the folders it needs (0700, file 0600, as
// the app keeps them).
void plant(const QString& path, const QByteArray& content);

// What a server answers, as the input gives it: the first byte picks the status, the second the
// content type (a wrong one too), the third a Retry-After header (none, seconds, a date, junk),
// the rest is the body.
struct Reply {
    int status = 200;
    QByteArray contentType;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    static Reply from(const std::uint8_t* data, std::size_t size);
};

// A loopback HTTP server that answers every request with the body it is given, as a provider
// would; started at the first call.
class ReplyServer {
public:
    static ReplyServer& shared();
    // "http://127.0.0.1:PORT/v1"
    QString baseURL() const;
    // "http://127.0.0.1:PORT"
    QString origin() const;
    void setReply(int status, const QByteArray& contentType, const QByteArray& body);
    void setReply(const Reply& reply);

private:
    ReplyServer();
    struct Impl;
    Impl* m_impl;
};

// Secrets held in memory, as a keyring would hold them.
class MemorySecrets : public SecretStore {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> read(const QString& service, const QString& account) const override;
    WriteResult write(const QString& service, const QString& account, const QString& secret) override;

private:
    QMap<QString, QString> m_secrets;
};

// Turns the event loop until `done` holds, for at most `ms` milliseconds; whether it held.
bool waitFor(const std::function<bool()>& done, int ms = 5000);

} // namespace talvoren::fuzz
