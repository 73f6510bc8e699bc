#include "knowledge/MCPServer.h"

#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void write(const QString& path, const QByteArray& bytes) {
    // Through a link to the file it names, so the user's link stays a link.
    const std::optional<QString> linked = Folders::linkTarget(path);
    if (!linked)
        throw MCPServer::ConfigError(QStringLiteral("The file “%1” couldn't be saved: too many links.")
                                         .arg(QFileInfo(path).fileName()));
    const QString target = *linked;
    const QString folder = QFileInfo(target).absolutePath();
    if (!Folders::makePath(folder))
        throw MCPServer::ConfigError(QStringLiteral("The folder “%1” couldn't be created.").arg(folder));
    struct stat before {};
    const QByteArray native = QFile::encodeName(target);
    const bool existed = ::stat(native.constData(), &before) == 0;
    // What an earlier write of ours left when cut off; nothing else of the client's folder.
    Folders::removeLeftoverWrites(folder, {QFileInfo(target).fileName()});
    // The new file takes the old one's place: it keeps its mode and, where we may, its owner.
    // Until every byte is on the disk the old file stays as it was, with the user's other servers.
    if (!Folders::replaceFile(target, bytes, existed ? before.st_mode & 07777 : 0600))
        throw MCPServer::ConfigError(
            QStringLiteral("The file “%1” couldn't be saved: %2")
                .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(errno))));
    if (existed && (before.st_uid != ::geteuid() || before.st_gid != ::getegid()) &&
        ::lchown(native.constData(), before.st_uid, before.st_gid) != 0) {
        // Only root may give a file away; anyone else keeps it as their own.
    }
}

QJsonObject entry(const QString& executable) {
    return {{QStringLiteral("command"), executable},
            {QStringLiteral("args"), QJsonArray{QStringLiteral("--mcp")}}};
}

// Where a member of an object stands in the file's text, so that an edit touches only its bytes:
// numbers and everything else the user wrote stay exactly as written.
struct Member {
    qsizetype keyStart = 0;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    QString key;
};

struct ObjectSpan {
    qsizetype open = 0;  // the "{"
    qsizetype close = 0; // the "}"
    QList<Member> members;
};

// Reads the layout of text that QJsonDocument has already accepted.
class Layout {
public:
    explicit Layout(const QByteArray& text) : m_text(text) {}

    qsizetype skipBlanks(qsizetype i) const {
        while (i < m_text.size() &&
               (m_text[i] == ' ' || m_text[i] == '\t' || m_text[i] == '\n' || m_text[i] == '\r'))
            ++i;
        return i;
    }
    ObjectSpan root() const { return object(skipBlanks(0)); }

    ObjectSpan object(qsizetype open) const {
        ObjectSpan span;
        span.open = open;
        qsizetype i = skipBlanks(open + 1);
        while (i < m_text.size() && m_text[i] != '}') {
            Member member;
            member.keyStart = i;
            const qsizetype keyEnd = skipString(i);
            member.key =
                QJsonDocument::fromJson("[" + m_text.mid(i, keyEnd - i) + "]").array().at(0).toString();
            i = skipBlanks(skipBlanks(keyEnd) + 1); // past the ":"
            member.valueStart = i;
            member.valueEnd = skipValue(i);
            span.members << member;
            i = skipBlanks(member.valueEnd);
            if (i < m_text.size() && m_text[i] == ',') i = skipBlanks(i + 1);
        }
        span.close = i;
        return span;
    }

    // The spaces and tabs that start the line holding `at`.
    QByteArray lineIndent(qsizetype at) const {
        qsizetype start = at;
        while (start > 0 && m_text[start - 1] != '\n')
            --start;
        qsizetype end = start;
        while (end < at && (m_text[end] == ' ' || m_text[end] == '\t'))
            ++end;
        return m_text.mid(start, end - start);
    }
    // Whether `at` is the first thing on its line.
    bool startsLine(qsizetype at) const { return lineIndent(at).size() == at - lineStart(at); }
    bool multiline(qsizetype from, qsizetype to) const { return m_text.mid(from, to - from).contains('\n'); }

private:
    qsizetype lineStart(qsizetype at) const {
        while (at > 0 && m_text[at - 1] != '\n')
            --at;
        return at;
    }
    qsizetype skipString(qsizetype i) const {
        for (++i; i < m_text.size(); ++i) {
            if (m_text[i] == '\\')
                ++i;
            else if (m_text[i] == '"')
                return i + 1;
        }
        return i;
    }
    qsizetype skipValue(qsizetype i) const {
        if (m_text[i] == '"') return skipString(i);
        if (m_text[i] == '{' || m_text[i] == '[') {
            int depth = 0;
            while (i < m_text.size()) {
                const char c = m_text[i];
                if (c == '"') {
                    i = skipString(i);
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') {
                    if (--depth == 0) return i + 1;
                }
                ++i;
            }
            return i;
        }
        while (i < m_text.size() && !QByteArrayView(",]} \t\r\n").contains(m_text[i]))
            ++i;
        return i;
    }

    const QByteArray& m_text;
};

// A value's text: in the app's own pretty layout, its inner lines indented under `indent`; or on
// one line, for a file written on one line.
QByteArray valueText(const QJsonObject& value, bool pretty, const QByteArray& indent) {
    if (pretty) return MCPServer::prettyJson(value).replace("\n", "\n" + indent);
    // Only the texts can hold a "/": escaped as the pretty layout does.
    return QJsonDocument(value).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

QByteArray keyText(const QString& key) {
    return QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
}

// The text with one member added at the end of the object, in the layout its neighbours use.
QByteArray withMember(const QByteArray& text, const ObjectSpan& span, const QString& key,
                      const QJsonObject& value) {
    const Layout layout(text);
    const bool pretty = layout.multiline(0, text.size());
    if (span.members.isEmpty()) {
        // "{}" or "{\n\n  }": the object gets the member on a line of its own.
        const QByteArray outer = layout.lineIndent(span.open);
        const QByteArray inner = outer + "  ";
        const QByteArray body =
            pretty ? "\n" + inner + keyText(key) + " : " + valueText(value, true, inner) + "\n" + outer
                   : keyText(key) + ":" + valueText(value, false, {});
        return text.left(span.open + 1) + body + text.mid(span.close);
    }
    const Member& last = span.members.last();
    // The key's separator as written after the last key (":", ": " or " : ").
    QByteArray colon = text.mid(last.keyStart, last.valueStart - last.keyStart);
    colon = colon.mid(colon.lastIndexOf('"') + 1);
    QByteArray between; // what separates two members
    if (span.members.size() > 1) {
        const Member& before = span.members.at(span.members.size() - 2);
        between = text.mid(before.valueEnd, last.keyStart - before.valueEnd);
    } else if (layout.startsLine(last.keyStart)) {
        between = ",\n" + layout.lineIndent(last.keyStart);
    } else {
        between = pretty ? ", " : ",";
    }
    const bool multilineObject = layout.multiline(span.open, span.close);
    const QByteArray indent = layout.lineIndent(last.keyStart);
    const QByteArray added = between + keyText(key) + colon + valueText(value, multilineObject, indent);
    return text.left(last.valueEnd) + added + text.mid(last.valueEnd);
}

// The text with the members named `key` taken out of the object, each with the separator that
// went with it, in one pass however many there are: a kept member keeps the separator before it,
// and the first one kept takes the place of the first member.
QByteArray withoutMembers(const QByteArray& text, const ObjectSpan& span, const QString& key) {
    const QList<Member>& members = span.members;
    QByteArray out;
    out.reserve(text.size());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Member& member = members.at(i);
        if (member.key == key) continue;
        if (kept++ == 0)
            out.append(QByteArrayView(text).first(members.first().keyStart));
        else
            out.append(QByteArrayView(text).sliced(members.at(i - 1).valueEnd,
                                                   member.keyStart - members.at(i - 1).valueEnd));
        out.append(QByteArrayView(text).sliced(member.keyStart, member.valueEnd - member.keyStart));
    }
    if (kept == 0) return text.left(span.open + 1) + text.mid(span.close);
    return out.append(QByteArrayView(text).sliced(members.last().valueEnd));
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

QString MCPServer::readProblem(const QString& path) {
    const Folders::SmallFile file = Folders::readSmallFile(path, maxConfigBytes);
    switch (file.status) {
    case Folders::SmallFile::Status::missing:
        return {};
    case Folders::SmallFile::Status::tooLarge:
        return QStringLiteral("The file is over 4 MB, larger than any client's settings.");
    case Folders::SmallFile::Status::notRegular:
        return QStringLiteral("It isn't a regular file.");
    case Folders::SmallFile::Status::unreadable:
        return file.message + QLatin1Char('.');
    case Folders::SmallFile::Status::ok:
        break;
    }
    // What Connect takes as no settings yet.
    if (file.data.isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return corrupt;
    return {};
}

void MCPServer::connect(const QString& path, const QString& executable) {
    const Loaded loaded = load(path);
    const QJsonObject ours = entry(executable);
    if (loaded.missing || loaded.data.isEmpty()) {
        write(path, prettyJson(QJsonObject{{serversKey, QJsonObject{{entryKey, ours}}}}));
        return;
    }
    const QJsonDocument document = parse(loaded.data);
    if (!document.isObject()) throw ConfigError(corrupt);
    // Only the app's own entry changes; every other byte of the user's file stays as it was.
    const QByteArray& text = loaded.data;
    const Layout layout(text);
    const ObjectSpan root = layout.root();
    const Member* servers = nullptr;
    for (const Member& member : root.members)
        if (member.key == serversKey) servers = &member; // the last one counts, as when read
    if (!servers) {
        write(path, withMember(text, root, serversKey, QJsonObject{{entryKey, ours}}));
        return;
    }
    const bool pretty = layout.multiline(0, text.size());
    if (text[servers->valueStart] != '{') {
        // Not an object: replaced by one holding only the entry.
        const QByteArray value =
            valueText(QJsonObject{{entryKey, ours}}, pretty, layout.lineIndent(servers->keyStart));
        write(path, text.left(servers->valueStart) + value + text.mid(servers->valueEnd));
        return;
    }
    const ObjectSpan inner = layout.object(servers->valueStart);
    const Member* existing = nullptr;
    for (const Member& member : inner.members)
        if (member.key == entryKey) existing = &member;
    if (!existing) {
        write(path, withMember(text, inner, entryKey, ours));
        return;
    }
    const QByteArray value =
        valueText(ours, layout.multiline(inner.open, inner.close), layout.lineIndent(existing->keyStart));
    write(path, text.left(existing->valueStart) + value + text.mid(existing->valueEnd));
}

void MCPServer::disconnect(const QString& path) {
    const Loaded loaded = load(path);
    // Nothing there, nothing to take out: an empty file is left as it is.
    if (loaded.missing || loaded.data.isEmpty()) return;
    const QJsonDocument document = parse(loaded.data);
    if (!document.isObject() || !document.object().value(serversKey).isObject()) return;
    const QByteArray& text = loaded.data;
    const Layout layout(text);
    const ObjectSpan root = layout.root();
    qsizetype serversAt = -1;
    for (const Member& member : root.members)
        if (member.key == serversKey) serversAt = member.valueStart;
    if (serversAt < 0) return;
    // Every "talvoren" member goes.
    const ObjectSpan inner = layout.object(serversAt);
    if (std::any_of(inner.members.begin(), inner.members.end(),
                    [](const Member& member) { return member.key == entryKey; }))
        write(path, withoutMembers(text, inner, entryKey));
}

} // namespace talvoren
