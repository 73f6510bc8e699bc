/*
 * Keeps documents in memory and serves them over HTTP through a handler installed on the fake
 * server. Each request checks the scripted failures first, then the path, then the method. The
 * test reads and changes the same maps directly, so the handler and these methods share one mutex.
 */
#include "support/FakeSyncService.h"

#include <QUrl>
#include <QUrlQuery>

namespace talvoren::testing {

using Response = FakeHttpServer::Response;

FakeSyncService::FakeSyncService() {
    server.setHandler([this](const FakeHttpServer::Request& request) -> Response {
        std::lock_guard lock(m_mutex);
        // Comes before the path check, so a scripted failure also answers requests for other paths
        // and leaves the documents unchanged.
        if (m_failures.contains(request.method)) return m_failures.value(request.method);
        if (request.path != QLatin1String("/api/sync")) return Response::text("no such path", 404);
        // The target still carries the query: "/api/sync?id=a" gives "a".
        const QString id = QUrlQuery(QUrl(request.target).query()).queryItemValue(QStringLiteral("id"));
        if (request.method == "GET") {
            if (!m_documents.contains(id)) return Response::json(QJsonObject{{"error", "not found"}}, 404);
            return Response::json(QJsonObject{{QStringLiteral("data"), m_documents.value(id)}});
        }
        if (request.method == "PUT") {
            const QJsonObject body = request.json();
            // PUT takes its id from the body, not the query, and replaces any document already
            // stored under it.
            m_documents.insert(body.value(QStringLiteral("id")).toString(),
                               body.value(QStringLiteral("data")).toString());
            return Response::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        if (request.method == "DELETE") {
            // Removing an unknown id also answers ok.
            m_documents.remove(id);
            return Response::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        return Response::text("method not allowed", 405);
    });
}

void FakeSyncService::store(const QString& id, const QString& data) {
    std::lock_guard lock(m_mutex);
    m_documents.insert(id, data);
}

std::optional<QString> FakeSyncService::stored(const QString& id) const {
    std::lock_guard lock(m_mutex);
    if (!m_documents.contains(id)) return std::nullopt;
    return m_documents.value(id);
}

void FakeSyncService::failWith(const QByteArray& method, const FakeHttpServer::Response& response) {
    std::lock_guard lock(m_mutex);
    m_failures.insert(method, response);
}

void FakeSyncService::recover(const QByteArray& method) {
    std::lock_guard lock(m_mutex);
    m_failures.remove(method);
}

QList<FakeHttpServer::Request> FakeSyncService::requests(const QByteArray& method) const {
    // Filters the server's own record, so requests answered with a scripted failure are included.
    QList<FakeHttpServer::Request> out;
    for (const auto& request : server.requests())
        if (request.method == method) out << request;
    return out;
}

} // namespace talvoren::testing
