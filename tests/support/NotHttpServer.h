#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace talvoren::testing {

// A TCP server on 127.0.0.1 that answers every connection with the same bytes and closes it: a
// peer that does not speak HTTP (an SSH or mail server on the port a user typed).
class NotHttpServer {
public:
    explicit NotHttpServer(QByteArray reply);
    ~NotHttpServer();
    NotHttpServer(const NotHttpServer&) = delete;
    NotHttpServer& operator=(const NotHttpServer&) = delete;

    int port() const { return m_port; }
    QString url(const QString& path = QStringLiteral("/")) const;

private:
    QByteArray m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace talvoren::testing
