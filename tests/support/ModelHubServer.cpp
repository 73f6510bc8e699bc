/*
 * Serves a model repository over HTTP from a map of paths that the test fills with put(). A client
 * first asks the model API for names and digests, then fetches each file by its path; a large one
 * sends it on to /cdn for the bytes. Handlers run on the server's threads while the test adds
 * files or reads the logs, so one lock guards the files, the API status and both logs.
 */
#include "support/ModelHubServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

namespace talvoren {

ModelHubServer::ModelHubServer() : m_server(std::make_unique<httplib::Server>()) {
    // The model API: every file of the repository with its digest.
    m_server->Get(R"(/api/models/(.+)/revision/([^/]+))", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
        QMutexLocker lock(&m_lock);
        // Files belong to a repository by path alone: for acme/model at main the prefix is
        // /acme/model/resolve/main/, and a file put at /acme/model/resolve/main/a.bin is listed as
        // a.bin.
        const QString prefix =
            QStringLiteral("/%1/resolve/%2/")
                .arg(QString::fromStdString(req.matches[1]), QString::fromStdString(req.matches[2]));
        m_requests << QString::fromStdString(req.path);
        m_authorizations << QString::fromStdString(req.get_header_value("Authorization"));
        if (m_apiStatus != 200) {
            res.status = m_apiStatus;
            return;
        }
        QJsonArray siblings;
        for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it) {
            if (!it.key().startsWith(prefix)) continue;
            const File& f = it.value();
            QJsonObject entry{{"rfilename", it.key().mid(prefix.size())}};
            if (f.storage == Storage::large) {
                // For a large file this id comes from a fixed text, not from the body; the digest
                // to check the download against is lfs.sha256.
                entry["blobId"] = QString::fromLatin1(gitSha1("version https://git-lfs.github.com/spec/v1"));
                entry["lfs"] =
                    QJsonObject{{"sha256", QString::fromLatin1(f.digestOverride.value_or(sha256(f.body)))},
                                {"size", f.body.size()}};
            } else {
                entry["blobId"] = QString::fromLatin1(f.digestOverride.value_or(gitSha1(f.body)));
            }
            siblings << entry;
        }
        res.set_content(QJsonDocument(QJsonObject{{"siblings", siblings}}).toJson().toStdString(),
                        "application/json");
    });
    // Logs the path but no Authorization header, so a large file adds two requests and one
    // authorization, and the two lists need not match by index.
    m_server->Get(R"(/cdn/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        QMutexLocker lock(&m_lock);
        const QString path = QStringLiteral("/") + QString::fromStdString(req.matches[1]);
        m_requests << QStringLiteral("/cdn") + path;
        const File file = m_files.value(path);
        res.set_content(file.body.toStdString(), "application/octet-stream");
    });
    // Matches every path, so it must be registered last: the server tries its handlers in order of
    // registration.
    m_server->Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        QMutexLocker lock(&m_lock);
        const QString path = QString::fromStdString(req.path);
        m_requests << path;
        m_authorizations << QString::fromStdString(req.get_header_value("Authorization"));
        if (!m_files.contains(path)) {
            res.status = 404;
            return;
        }
        const File file = m_files.value(path);
        // Checked before the storage kind, so a large file with an error status fails here and is
        // never redirected.
        if (file.status != 200) {
            res.status = file.status;
            res.set_content("nope", "text/plain");
            return;
        }
        if (file.storage == Storage::large) {
            res.set_redirect(("/cdn" + path).toStdString(), 302);
            return;
        }
        if (file.announceLength) {
            res.set_content(file.body.toStdString(), "application/octet-stream");
        } else {
            const std::string body = file.body.toStdString();
            // Sent without a Content-Length, in pieces of at most 1000 bytes: a body of 2500 goes
            // out as 1000, 1000 and 500, and the call at offset 2500 ends it. The lambda owns a
            // copy of the body because it runs after this handler has returned.
            res.set_chunked_content_provider(
                "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                    if (offset < body.size())
                        sink.write(body.data() + offset, std::min<size_t>(body.size() - offset, 1000));
                    else
                        sink.done();
                    return true;
                });
        }
    });
    // Bound before the thread starts, so the port is known once the constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() before the accept loop has started would be lost and the loop would never end.
    while (!m_server->is_running())
        std::this_thread::yield();
}

ModelHubServer::~ModelHubServer() {
    // Makes the listening call return; without it the join below would wait forever.
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

QString ModelHubServer::endpoint() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void ModelHubServer::put(const QString& path, const File& file) {
    QMutexLocker lock(&m_lock);
    m_files.insert(path, file);
}

void ModelHubServer::setModelApiStatus(int status) {
    QMutexLocker lock(&m_lock);
    m_apiStatus = status;
}

QStringList ModelHubServer::requests() const {
    QMutexLocker lock(&m_lock);
    return m_requests;
}

QStringList ModelHubServer::authorizations() const {
    QMutexLocker lock(&m_lock);
    return m_authorizations;
}

QByteArray ModelHubServer::sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Git hashes a blob with a header in front: for "abc" the input is "blob 3", a zero byte, then
// "abc". The zero is added as a char, since in a string literal it would end the text.
QByteArray ModelHubServer::gitSha1(const QByteArray& data) {
    return QCryptographicHash::hash("blob " + QByteArray::number(data.size()) + '\0' + data,
                                    QCryptographicHash::Sha1)
        .toHex();
}

} // namespace talvoren
