#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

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

// A loopback HTTP server that answers every request with the body it is given, as a provider
// would; started at the first call.
class ReplyServer {
public:
    static ReplyServer& shared();
    // "http://127.0.0.1:PORT/v1"
    QString baseURL() const;
    void setReply(int status, const QByteArray& contentType, const QByteArray& body);

private:
    ReplyServer();
    struct Impl;
    Impl* m_impl;
};

} // namespace talvoren::fuzz
