#include "meetings/MeetingStore.h"

#include "platform/DamageNotices.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace talvoren {

namespace {

const QString interrupted = QStringLiteral("Interrupted. Choose Retry to process the saved audio.");

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
QSet<QString>& registry() {
    static QSet<QString> ids;
    return ids;
}

} // namespace

MeetingStore::MeetingStore(const QString& root, QObject* parent) : QObject(parent), m_root(root) {
    Folders::ensurePrivateDir(m_root);
    reload();
}

MeetingStore& MeetingStore::shared() {
    static auto* store = new MeetingStore(Folders::appData() + QStringLiteral("/Meetings"));
    return *store;
}

QList<Meeting> MeetingStore::meetings() const {
    std::lock_guard lock(m_mutex);
    return m_meetings;
}

std::optional<Meeting> MeetingStore::meeting(const QString& id) const {
    std::lock_guard lock(m_mutex);
    for (const Meeting& m : m_meetings)
        if (m.id == id) return m;
    return std::nullopt;
}

QString MeetingStore::folder(const QString& id) const {
    if (!Meeting::isSafeId(id)) return {};
    return m_root + QLatin1Char('/') + id;
}

bool MeetingStore::save(const Meeting& meeting) {
    const QString dir = folder(meeting.id);
    if (dir.isEmpty()) return false;
    Folders::ensurePrivateDir(dir);
    bool written = false;
    if (const auto json = meeting.toJson())
        written =
            Folders::writePrivateFile(dir + QStringLiteral("/meeting.json"),
                                      QJsonDocument(*json).toJson(QJsonDocument::Indented), maxRecordBytes);
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_meetings.begin(), m_meetings.end(),
                               [&](const Meeting& m) { return m.id == meeting.id; });
        if (it != m_meetings.end())
            *it = meeting;
        else
            m_meetings.prepend(meeting);
    }
    Q_EMIT meetingsChanged();
    return written;
}

void MeetingStore::remove(const Meeting& meeting) {
    const QString dir = folder(meeting.id);
    if (!dir.isEmpty()) {
        // A link in place of the folder is removed itself, never what it points to.
        const QFileInfo info(dir);
        if (info.isSymLink())
            QFile::remove(dir);
        else if (info.isDir())
            QDir(dir).removeRecursively();
    }
    {
        std::lock_guard lock(m_mutex);
        m_meetings.removeIf([&](const Meeting& m) { return m.id == meeting.id; });
    }
    Q_EMIT removed(meeting.id);
    Q_EMIT meetingsChanged();
}

std::optional<Meeting> MeetingStore::update(const QString& id, const std::function<void(Meeting&)>& change) {
    std::optional<Meeting> stored = meeting(id);
    // Its folder gone is the meeting gone, whoever removed it: a save would make it again.
    if (!stored || !QFileInfo(folder(id)).isDir()) return std::nullopt;
    change(*stored);
    save(*stored);
    return stored;
}

void MeetingStore::reload() {
    const std::optional<QString> recording = currentRecording ? currentRecording() : std::nullopt;
    const QStringList entries = QDir(m_root).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Thousands of records: one list of the right size, not the slack of one grown as it fills.
    QList<Meeting> found;
    found.reserve(entries.size());
    for (const QString& entry : entries) {
        std::optional<Meeting> meeting = readRecord(m_root, entry);
        if (!meeting) continue;
        const bool unfinished =
            meeting->status == Meeting::Status::recording || meeting->status == Meeting::Status::processing;
        if (marksInterrupted && unfinished && !ProcessingRegistry::contains(meeting->id) &&
            recording != meeting->id && hasAudio(meeting->id)) {
            meeting->status = Meeting::Status::failed;
            if (!meeting->error) meeting->error = interrupted;
        }
        // A crash while it was being made may have cut a write short; finished ones are not walked.
        if (unfinished) Folders::removeLeftoverWrites(m_root + QLatin1Char('/') + entry);
        found << *meeting;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Meeting& a, const Meeting& b) { return a.date > b.date; });
    found.squeeze();
    {
        std::lock_guard lock(m_mutex);
        m_meetings.swap(found);
    }
    found.clear(); // the old list, freed outside the lock
    Q_EMIT meetingsChanged();
}

std::optional<Meeting> MeetingStore::readRecord(const QString& root, const QString& entry) {
    if (!Meeting::isSafeId(entry)) return std::nullopt;
    // A pipe, a device or a runaway file in a record's place is left out like a damaged one.
    const QString record = root + QLatin1Char('/') + entry + QStringLiteral("/meeting.json");
    const Folders::SmallFile file = Folders::readSmallFile(record, maxRecordBytes);
    if (file.status == Folders::SmallFile::Status::missing) return std::nullopt;
    std::optional<Meeting> meeting;
    if (file.status == Folders::SmallFile::Status::ok) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.data);
        if (doc.isObject()) meeting = Meeting::fromJson(doc.object());
    }
    // A record that names another folder would send every later write elsewhere.
    if (!meeting || meeting->id != entry) {
        DamageNotices::report(record,
                              QStringLiteral("A meeting couldn't be read and is left out of the list: %1")
                                  .arg(DamageNotices::named(QFileInfo(record).absolutePath())));
        return std::nullopt;
    }
    return meeting;
}

bool MeetingStore::hasAudio(const QString& id) const {
    const QString dir = folder(id);
    if (dir.isEmpty()) return false;
    return QFile::exists(dir + QStringLiteral("/you.m4a")) ||
           QFile::exists(dir + QStringLiteral("/them.m4a"));
}

void MeetingStore::deleteAudio(const QString& id) {
    const QString dir = folder(id);
    if (dir.isEmpty()) return;
    QFile::remove(dir + QStringLiteral("/you.m4a"));
    QFile::remove(dir + QStringLiteral("/them.m4a"));
}

namespace ProcessingRegistry {

bool insert(const QString& id) {
    std::lock_guard lock(registryMutex());
    if (registry().contains(id)) return false;
    registry().insert(id);
    return true;
}
void remove(const QString& id) {
    std::lock_guard lock(registryMutex());
    registry().remove(id);
}
bool contains(const QString& id) {
    std::lock_guard lock(registryMutex());
    return registry().contains(id);
}
QSet<QString> active() {
    std::lock_guard lock(registryMutex());
    return registry();
}

} // namespace ProcessingRegistry

} // namespace talvoren

// Its signals built here, not in the library's shared moc file: the MCP server links this store
// without the rest of the app.
#include "moc_MeetingStore.cpp"
