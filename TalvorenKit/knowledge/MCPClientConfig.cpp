#include "knowledge/MCPServer.h"

#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {

namespace {

const QString serversKey = QStringLiteral("mcpServers");
const QString entryKey = QStringLiteral("talvoren");
const QString corrupt = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
// Client files are small; anything near this is not one.
constexpr qint64 maxConfigBytes = 4 * 1024 * 1024;

struct Loaded {
    bool missing = false;
    QByteArray data;
};

// Only a missing file counts as absent: an unreadable one is never mistaken for an empty one.
Loaded load(const QString& path) {
    const Folders::SmallFile file = Folders::readSmallFile(path, maxConfigBytes);
    switch (file.status) {
    case Folders::SmallFile::Status::ok:
        return {false, file.data};
    case Folders::SmallFile::Status::missing:
        return {true, {}};
    default:
        throw MCPServer::ConfigError(QStringLiteral("The file “%1” couldn't be opened: %2")
                                         .arg(QFileInfo(path).fileName(), file.message));
    }
}

QJsonDocument parse(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) throw MCPServer::ConfigError(corrupt);
    return document;
}

// Where the bytes go: through a link to the file it names, so the user's link stays a link.
QString writeTarget(const QString& path) {
    QString target = path;
    for (int hops = 0; hops < 16; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink()) return target;
        const QString next = info.symLinkTarget();
        if (next.isEmpty()) return target;
        target = next;
    }
    throw MCPServer::ConfigError(
        QStringLiteral("The file “%1” couldn't be saved: too many links.").arg(QFileInfo(path).fileName()));
}

void write(const QString& path, const QJsonObject& object) {
    const QString target = writeTarget(path);
    const QString name = QFileInfo(path).fileName();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        throw MCPServer::ConfigError(QStringLiteral("The folder “%1” couldn't be created.").arg(folder));
    struct stat before {};
    const QByteArray native = QFile::encodeName(target);
    const bool existed = ::stat(native.constData(), &before) == 0;
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw MCPServer::ConfigError(
            QStringLiteral("The file “%1” couldn't be saved: %2").arg(name, file.errorString()));
    file.write(MCPServer::prettyJson(object));
    if (existed) {
        // The new file takes the old one's place: it keeps its mode and, where we may, its owner.
        ::fchmod(file.handle(), before.st_mode & 07777);
        if (::fchown(file.handle(), before.st_uid, before.st_gid) != 0) {
            // Only root may give a file away; anyone else keeps it as their own.
        }
    }
    if (!file.commit())
        throw MCPServer::ConfigError(
            QStringLiteral("The file “%1” couldn't be saved: %2").arg(name, file.errorString()));
}

QJsonObject entry(const QString& executable) {
    return {{QStringLiteral("command"), executable},
            {QStringLiteral("args"), QJsonArray{QStringLiteral("--mcp")}}};
}

void appendValue(QByteArray& out, const QJsonValue& value, int depth);

void indent(QByteArray& out, int depth) {
    out.append(QByteArray(depth * 2, ' '));
}

QByteArray leaf(const QJsonValue& value) {
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    text = text.mid(1, text.size() - 2);
    if (value.isString()) text.replace("/", "\\/");
    return text;
}

void appendValue(QByteArray& out, const QJsonValue& value, int depth) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out.append("{\n\n");
            indent(out, depth);
            out.append('}');
            return;
        }
        out.append("{\n");
        // QJsonObject keeps its keys sorted.
        for (auto it = object.begin(); it != object.end(); ++it) {
            indent(out, depth + 1);
            out.append(leaf(it.key())).append(" : ");
            appendValue(out, it.value(), depth + 1);
            if (std::next(it) != object.end()) out.append(',');
            out.append('\n');
        }
        indent(out, depth);
        out.append('}');
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out.append("[\n\n");
            indent(out, depth);
            out.append(']');
            return;
        }
        out.append("[\n");
        for (qsizetype i = 0; i < array.size(); ++i) {
            indent(out, depth + 1);
            appendValue(out, array.at(i), depth + 1);
            if (i + 1 < array.size()) out.append(',');
            out.append('\n');
        }
        indent(out, depth);
        out.append(']');
    } else {
        out.append(leaf(value));
    }
}

} // namespace

QByteArray MCPServer::prettyJson(const QJsonObject& object) {
    QByteArray out;
    appendValue(out, object, 0);
    return out;
}

QByteArray MCPServer::prettyJson(const QJsonArray& array) {
    QByteArray out;
    appendValue(out, array, 0);
    return out;
}

QString MCPServer::currentExecutable() {
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (!path.isEmpty()) return path;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return self.isEmpty() ? QStringLiteral("/Applications/Talvoren.app/Contents/MacOS/Talvoren") : self;
}

bool MCPServer::isConnected(const QString& path) {
    const Folders::SmallFile file = Folders::readSmallFile(path, maxConfigBytes);
    if (file.status != Folders::SmallFile::Status::ok) return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.data);
    return document.isObject() && document.object().value(serversKey).isObject() &&
           document.object().value(serversKey).toObject().contains(entryKey);
}

void MCPServer::connect(const QString& path, const QString& executable) {
    QJsonObject config;
    const Loaded loaded = load(path);
    if (!loaded.missing && !loaded.data.isEmpty()) {
        const QJsonDocument document = parse(loaded.data);
        if (!document.isObject()) throw ConfigError(corrupt);
        config = document.object();
    }
    QJsonObject servers = config.value(serversKey).toObject();
    servers.insert(entryKey, entry(executable));
    config.insert(serversKey, servers);
    write(path, config);
}

void MCPServer::disconnect(const QString& path) {
    const Loaded loaded = load(path);
    // Nothing there, nothing to take out: an empty file is left as it is.
    if (loaded.missing || loaded.data.isEmpty()) return;
    const QJsonDocument document = parse(loaded.data);
    if (!document.isObject() || !document.object().value(serversKey).isObject()) return;
    QJsonObject config = document.object();
    QJsonObject servers = config.value(serversKey).toObject();
    servers.remove(entryKey);
    config.insert(serversKey, servers);
    write(path, config);
}

} // namespace talvoren
