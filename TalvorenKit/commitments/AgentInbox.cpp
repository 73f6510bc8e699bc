/*
 * Keeps the list of waiting proposals in one JSON file shared between processes. save(), add() and
 * remove() all go through change(), which takes the lock, reads the file, applies the edit and
 * writes the result. load() only reads and takes no lock. How the read ended decides whether a
 * write may follow.
 */
#include "commitments/AgentInbox.h"

#include "meetings/MeetingStore.h"
#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace talvoren::AgentInbox {

namespace {

// Proposals of a long life (the inbox keeps a fixed number) take far less.
constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

// The states matter to change(): missing starts an empty list, undecodable is first moved aside,
// and unreadable stops the change.
enum class ReadState { missing, ok, undecodable, unreadable };

struct Read {
    ReadState state = ReadState::missing;
    QList<ActionProposal> proposals;
};

Read read(const QString& path) {
    // A regular file only: a folder or a device in its place is never read, moved or replaced.
    const Folders::SmallFile file = Folders::readSmallFile(path, maxFileBytes);
    if (file.status == Folders::SmallFile::Status::missing) return {};
    if (file.status != Folders::SmallFile::Status::ok) return {ReadState::unreadable, {}};
    const QJsonDocument doc = QJsonDocument::fromJson(file.data);
    if (!doc.isArray()) return {ReadState::undecodable, {}};
    Read out{ReadState::ok, {}};
    for (const QJsonValue& v : doc.array()) {
        const auto proposal = v.isObject() ? ActionProposal::fromJson(v.toObject()) : std::nullopt;
        // One bad entry fails the whole file. Skipping it would lose it for good at the next
        // write, which stores only what was read.
        if (!proposal) return {ReadState::undecodable, {}};
        out.proposals << *proposal;
    }
    return out;
}

// An exclusive lock on the inbox's lock file, held while it lives. Blocks until it is free.
class Lock {
public:
    // The constructor does not throw; a caller must check held() before touching the inbox, and
    // error() tells why it failed. The folder comes first because the lock file is created inside
    // it.
    explicit Lock(const QString& path) {
        if (!Folders::ensurePrivateDir(QFileInfo(path).path())) {
            m_error = QStringLiteral("The folder of the agent inbox could not be made.");
            return;
        }
        // The lock sits on a file of its own because the inbox file can be moved aside while the
        // lock is held. O_CLOEXEC keeps a started program from inheriting the descriptor and with
        // it the lock; O_NOFOLLOW refuses a symbolic link.
        m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = QStringLiteral("The agent inbox could not be locked: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        // A signal can interrupt the wait without any real failure, so EINTR tries again.
        int rc;
        do
            rc = ::flock(m_fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // The message is built before close(), which could change errno.
            m_error = QStringLiteral("The agent inbox could not be locked: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(m_fd);
            // Makes held() false and keeps the destructor from closing the descriptor a second
            // time.
            m_fd = -1;
        }
    }
    ~Lock() {
        if (m_fd >= 0) ::close(m_fd); // closing releases the lock
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool held() const { return m_fd >= 0; }
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

bool write(QList<ActionProposal> proposals, const QString& path, QString* error) {
    // The oldest stand first, so the cut is made at the front: 52 proposals lose the first two.
    if (proposals.size() > capacity) proposals = proposals.mid(proposals.size() - capacity);
    QJsonArray array;
    for (const ActionProposal& p : proposals)
        array.append(p.toJson());
    QString why;
    if (Folders::writePrivateFile(path, QJsonDocument(array).toJson(QJsonDocument::Indented), maxFileBytes,
                                  &why))
        return true;
    if (error) *error = why.isEmpty() ? QStringLiteral("The agent inbox could not be saved.") : why;
    return false;
}

// Runs `change` on the current list under the lock and writes the result.
bool change(const QString& path, QString* error,
            const std::function<QList<ActionProposal>(QList<ActionProposal>)>& change) {
    Lock lock(path);
    if (!lock.held()) {
        if (error) *error = lock.error();
        return false;
    }
    // Read only after the lock is held. A list read earlier could miss another process's proposal,
    // and the write would then erase it.
    Read current = read(path);
    if (current.state == ReadState::unreadable) {
        if (error) *error = QStringLiteral("The agent inbox could not be read, so it was left as it is.");
        return false;
    }
    // Whatever the user had in a file we cannot read is kept beside it, not overwritten.
    if (current.state == ReadState::undecodable && !Folders::setAsideUnreadable(path)) {
        if (error) *error = QStringLiteral("The agent inbox could not be read and could not be moved aside.");
        return false;
    }
    // For a missing file or one just moved aside, the list handed to the edit is empty.
    return write(change(current.proposals), path, error);
}

} // namespace

QString location() {
    return QFileInfo(MeetingStore::shared().root()).path() + QStringLiteral("/agent-inbox.json");
}

// The state is dropped here, so an empty result does not prove that the inbox is empty.
QList<ActionProposal> load(const QString& path) {
    return read(path).proposals;
}

bool save(const QList<ActionProposal>& proposals, const QString& path, QString* error) {
    // The current list is ignored, but the lock and the checks on the existing file still apply.
    return change(path, error, [&](const QList<ActionProposal>&) { return proposals; });
}

bool add(const ActionProposal& proposal, const QString& path, QString* error) {
    return change(path, error, [&](QList<ActionProposal> list) {
        // All three fields must match. A second e-mail proposal by the same proposer for one
        // commitment replaces the first and moves to the end; a note for it stays.
        list.removeIf([&](const ActionProposal& p) {
            return p.commitmentID == proposal.commitmentID && p.kind == proposal.kind &&
                   p.proposedBy == proposal.proposedBy;
        });
        list << proposal;
        return list;
    });
}

bool remove(const QString& id, const QString& path, QString* error) {
    return change(path, error, [&](QList<ActionProposal> list) {
        // An unknown id leaves the list as it was and still returns true when the write succeeds.
        list.removeIf([&](const ActionProposal& p) { return p.id == id; });
        return list;
    });
}

} // namespace talvoren::AgentInbox
