#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <thread>

namespace httplib {
class Server;
}

namespace talvoren {

// A model hub on 127.0.0.1 speaking the hub's protocol: the model API lists each file with its
// digest (SHA-256 for large files, the git id for small ones); large files are served through a
// redirect to storage, small ones directly.
class ModelHubServer {
public:
    enum class Storage { large, small };
    struct File {
        QByteArray body;
        Storage storage = Storage::small;
        int status = 200;
        bool announceLength = true;
        std::optional<QByteArray> digestOverride; // what the hub claims, when it should lie
    };

    ModelHubServer();
    ~ModelHubServer();

    QString endpoint() const; // http://127.0.0.1:PORT
    // path below the endpoint, e.g. "/acme/model/resolve/main/a.bin"
    void put(const QString& path, const File& file);
    // Any other status makes the model API answer with it and no file list.
    void setModelApiStatus(int status);
    QStringList requests() const; // paths asked for, in order
    QStringList authorizations() const;

    static QByteArray sha256(const QByteArray& data);
    static QByteArray gitSha1(const QByteArray& data);

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable QMutex m_lock;
    QMap<QString, File> m_files;
    int m_apiStatus = 200;
    QStringList m_requests;
    QStringList m_authorizations;
};

} // namespace talvoren
