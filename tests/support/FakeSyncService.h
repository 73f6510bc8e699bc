#pragma once

#include "support/FakeHttpServer.h"

#include <QMap>
#include <QString>

#include <mutex>

namespace talvoren::testing {

// The maker's sync service on 127.0.0.1: one text per id, GET with ?id= answers {"data": text}
// or 404, PUT of {"id","data"} stores, DELETE with ?id= removes. `failWith` makes every request
// of a method answer with a scripted reply instead.
class FakeSyncService {
public:
    FakeSyncService();

    QString url() const { return server.url(QStringLiteral("/api/sync")); }
    void store(const QString& id, const QString& data);
    std::optional<QString> stored(const QString& id) const;
    void failWith(const QByteArray& method, const FakeHttpServer::Response& response);
    // Requests of `method` are served again.
    void recover(const QByteArray& method);
    QList<FakeHttpServer::Request> requests(const QByteArray& method) const;

    FakeHttpServer server;

private:
    mutable std::mutex m_mutex;
    QMap<QString, QString> m_documents;
    QMap<QByteArray, FakeHttpServer::Response> m_failures;
};

} // namespace talvoren::testing
