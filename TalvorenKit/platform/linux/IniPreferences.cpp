#include "platform/linux/IniPreferences.h"

#include "platform/DamageNotices.h"
#include "platform/Folders.h"
#include "platform/linux/IniText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {

namespace {

// A key as the file may name it that QSettings cannot look up or write (it takes none that is
// empty, and folds slashes at either end or doubled): it holds nothing the app reads.
bool addressable(const QString& key) {
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) &&
           !key.contains(QLatin1String("//"));
}

// The settings' folder locked for one write, across processes: the app and a command line write
// the same file, each merging what the other saved beneath its own changes, and a write landing
// between another's read and its rename would be lost. Taken for a bounded time: a writer stopped
// or stuck elsewhere must not hang this one, which then writes as it did without the lock.
class WriteLock {
public:
    explicit WriteLock(const QString& folder) {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) return;
        for (int tries = 0; tries < 200; ++tries) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            ::usleep(10'000);
        }
    }
    ~WriteLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace

IniPreferences::IniPreferences(const QString& filePath) : m_path(filePath) {
    // The domain holds the user's vocabulary, names and snippets.
    Folders::ensurePrivateDir(QFileInfo(filePath).absolutePath());
    Folders::makeFilePrivate(filePath);
    // A file QSettings must not read (past the ceiling, a pipe), or one it cannot make sense of, is
    // not what this program wrote: it is set aside as it is, the domain starts from its defaults,
    // and the user is told where the file went. QSettings parses a section when it is first read.
    bool damaged = !readable();
    if (!damaged) {
        readFile();
        // Where files are left in place, junk is read as QSettings makes it out, as it always was.
        if (!DamageNotices::leavesFilesInPlace()) {
            (void)m_settings->allKeys();
            damaged = m_settings->status() == QSettings::FormatError;
            // What is left is more than this program ever writes, or most lines cannot be read (junk,
            // another program's file): not a file of its own.
            if (!damaged && m_cleaned &&
                (qint64(m_cleaned->text.size()) > maxFileBytes || m_cleaned->leftOut.size() > m_cleaned->entries))
                damaged = true;
            if (!damaged) settleCleaned();
        }
    }
    if (damaged) {
        bool moved = false;
        DamageNotices::setAside(
            filePath, QStringLiteral("Your settings couldn't be read, so defaults are in use."), &moved);
        // One that stays is refused until a write can move it aside.
        m_refused = !moved;
        // QSettings reads its file as it is made: a refused one is never named to it.
        m_settings.emplace(m_refused ? QString() : filePath, QSettings::IniFormat);
    }
    if (!m_refused) keepUndecodable();
}

IniPreferences::~IniPreferences() {
    m_settings.reset();
    if (!m_copy.isEmpty()) QFile::remove(m_copy);
}

void IniPreferences::readFrom(const QString& path) {
    if (m_settings && m_settings->fileName() == path) {
        m_settings->sync();
    } else {
        m_settings.emplace(path, QSettings::IniFormat);
    }
    if (!m_copy.isEmpty() && m_copy != path) {
        QFile::remove(m_copy);
        m_copy.clear();
    }
}

void IniPreferences::readFile() {
    const Folders::SmallFile file = Folders::readSmallFile(m_path, maxReadBytes + 1);
    m_cleaned.reset();
    if (file.status == Folders::SmallFile::Status::ok) m_cleaned = IniText::clean(file.data, maxFileBytes);
    if (!m_cleaned) return readFrom(m_path);
    // A name of its own each time: QSettings keeps what it read under a name for the process.
    const QString copy = Folders::createPrivateTempFile(QFileInfo(m_path).fileName() + QLatin1Char('.') +
                                                        QUuid::createUuid().toString(QUuid::Id128));
    QFile out(copy);
    if (copy.isEmpty() || !out.open(QIODevice::WriteOnly) ||
        out.write(m_cleaned->text) != m_cleaned->text.size() || !out.flush()) {
        // Nowhere to put it: read as QSettings makes it out.
        if (!copy.isEmpty()) QFile::remove(copy);
        m_cleaned.reset();
        return readFrom(m_path);
    }
    out.close();
    readFrom(copy);
    m_copy = copy;
}

bool IniPreferences::keepLeftOut() {
    if (!m_cleaned || m_cleaned->leftOut.isEmpty()) return true;
    bool moved = false;
    // A process that tells nothing still keeps the file as it was before writing without the lines.
    if (DamageNotices::leavesFilesInPlace())
        moved = Folders::setAsideUnreadable(m_path);
    else
        DamageNotices::setAside(m_path,
                                m_cleaned->tooLong
                                    ? QStringLiteral("A setting too long to read is left out; the rest of "
                                                     "your settings are in use.")
                                    : QStringLiteral("A line of your settings couldn't be read, so it is "
                                                     "left out; the rest are in use."),
                                &moved);
    return moved;
}

void IniPreferences::settleCleaned() {
    if (!m_cleaned) return;
    const QByteArray text = m_cleaned->text;
    // A byte order mark or a section left open is no damage: the file is only written again right.
    if (!keepLeftOut() || !Folders::replaceFile(m_path, text, 0600)) return;
    m_cleaned.reset();
    readFrom(m_path);
}

QVariant IniPreferences::value(const QString& key) const {
    const auto unsaved = m_unsaved.constFind(key);
    if (unsaved != m_unsaved.constEnd()) return *unsaved;
    if (m_removed.contains(key)) return {};
    return m_settings->value(key);
}

bool IniPreferences::contains(const QString& key) const {
    return m_unsaved.contains(key) || (!m_removed.contains(key) && m_settings->contains(key));
}

bool IniPreferences::setValue(const QString& key, const QVariant& value) {
    m_unsaved.insert(key, value);
    m_removed.remove(key);
    m_undecodable.remove(key);
    return write();
}

bool IniPreferences::remove(const QString& key) {
    // As QSettings removes: the key and every key of its group.
    const QString group = key + QLatin1Char('/');
    for (const QString& k : allKeys())
        if (k == key || k.startsWith(group)) {
            m_removed.insert(k);
            m_unsaved.remove(k);
            m_undecodable.remove(k);
        }
    return write();
}

QStringList IniPreferences::allKeys() const {
    QStringList keys;
    for (const QString& k : m_settings->allKeys())
        if (addressable(k) && !m_removed.contains(k) && !m_unsaved.contains(k)) keys << k;
    keys << m_unsaved.keys();
    keys.sort();
    return keys;
}

bool IniPreferences::readable() const {
    struct stat st {};
    // A file that cannot be looked at cannot be opened either; QSettings copes with that.
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) return true;
    return S_ISREG(st.st_mode) && st.st_size <= maxReadBytes;
}

std::optional<IniPreferences::Stamp> IniPreferences::stamp() const {
    struct stat st {};
    // A file that is missing now and was missing before needs no reading either.
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return errno == ENOENT ? std::optional<Stamp>(Stamp{}) : std::nullopt;
    return Stamp{quint64(st.st_dev),        quint64(st.st_ino),         qint64(st.st_size),
                 qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
                 qint64(st.st_ctim.tv_nsec)};
}

void IniPreferences::sync() {
    // Changes an earlier write could not store go out now.
    if (!m_unsaved.isEmpty() || !m_removed.isEmpty()) {
        write();
        return;
    }
    // Reading the file again costs a lock file and a parse; a file that is still the one read
    // last time is left alone. Every save replaces the file, so a change always shows in its
    // inode even within one tick of the clock.
    const std::optional<Stamp> now = stamp();
    if (now && m_synced == now) return;
    // What was read stays in use; a file that can no longer be read is moved aside by the next write.
    if (m_refused || !readable()) {
        m_refused = true;
        return;
    }
    readFile();
    m_synced = now;
}

bool IniPreferences::write() {
    const QString path = m_path;
    const QByteArray native = QFile::encodeName(path);
    const QFileInfo where(path);
    Folders::ensurePrivateDir(where.absolutePath());
    const WriteLock lock(where.absolutePath());
    // What others saved since the last read goes beneath our changes, as QSettings would merge.
    if (!m_refused && !readable()) m_refused = true;
    if (!m_refused) readFile();
    m_synced.reset();
    struct stat before {};
    const bool existed = ::stat(native.constData(), &before) == 0;
    const std::optional<QByteArray> text = iniText();
    QString why;
    if (!text) why = QStringLiteral("Couldn't save %1: the disk did not take all of it.").arg(path);
    // A file past the ceiling would be set aside at the next launch, taking every setting with it.
    const QByteArray whole = text.value_or(QByteArray());
    m_tooLarge = text && !Folders::fitsReader(path, whole, maxFileBytes + 1, &why);
    // What the user had in a file that could not be read is kept beside it, not written over.
    if (text && why.isEmpty() && m_refused && !Folders::setAsideUnreadable(path))
        why = QStringLiteral("Couldn't save %1: the file there could not be read or moved aside.").arg(path);
    // So are the lines of it that could not be read, left out of what is written.
    if (text && why.isEmpty() && !m_refused && !keepLeftOut())
        why = QStringLiteral("Couldn't save %1: the file there could not be read or moved aside.").arg(path);
    if (!text || !why.isEmpty() || !Folders::replaceFile(path, whole, 0600, &why)) {
        m_lastError = why;
        m_lastErrno = text ? errno : ENOSPC;
        return false;
    }
    // What the file holds now is this program's own text: read from it again.
    m_cleaned.reset();
    if (m_refused) {
        m_settings.emplace(path, QSettings::IniFormat);
        m_refused = false;
    }
    // QSettings reads a file again only when its size or modification time (in milliseconds)
    // changed; two saves of the same length within one tick of the file-system clock would look
    // the same to it. The time only ever moves forward.
    struct stat after {};
    const auto ms = [](const timespec& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000; };
    if (existed && ::stat(native.constData(), &after) == 0 && ms(after.st_mtim) <= ms(before.st_mtim)) {
        const qint64 next = ms(before.st_mtim) + 1;
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(next / 1000), long(next % 1000) * 1'000'000}};
        ::utimensat(AT_FDCWD, native.constData(), times, 0);
    }
    readFrom(path);
    // What a writer killed mid-way left beside the file goes now: every writer of it waits for
    // this lock, so none is still at work on one.
    if (lock.held()) Folders::removeLeftoverWrites(where.absolutePath(), {where.fileName()}, 0);
    m_unsaved.clear();
    m_removed.clear();
    m_lastError.clear();
    m_lastErrno = 0;
    return true;
}

QString IniPreferences::writeFailure() const {
    if (m_lastError.isEmpty()) return {};
    if (m_tooLarge) return QStringLiteral("they would be larger than Talvoren reads back");
    return Folders::writeFailure(m_lastErrno);
}

std::optional<QByteArray> IniPreferences::iniText() {
    const QFileInfo info(m_path);
    // QSettings forces its file and its lock file to the disk, yet this copy is only read back:
    // it is made in the session's folder for short-lived files (in memory on a usual desktop),
    // beside the file only when there is none. Only the file put in place is forced out.
    const auto staged = [&] {
        const QString name = info.fileName() + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128);
        const QString temp = Folders::createPrivateTempFile(name);
        return temp.isEmpty() ? info.absolutePath() + QStringLiteral("/.") + name : temp;
    };
    const QString made = staged();
    const QString checked = staged();
    QString merged;
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(made);
        QFile::remove(checked);
        if (!merged.isEmpty()) QFile::remove(merged);
    });
    const QStringList keys = allKeys();
    QList<std::pair<QString, QVariant>> entries;
    entries.reserve(keys.size());
    for (const QString& key : keys)
        entries.append({key, value(key)});
    if (const std::optional<QByteArray> plain = IniText::plainGeneral(entries)) {
        QFile out(made);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*plain) != plain->size() ||
            !out.flush())
            return std::nullopt;
    } else {
        QSettings out(made, QSettings::IniFormat);
        for (const auto& [key, v] : entries)
            out.setValue(key, v);
        out.sync();
        if (out.status() != QSettings::NoError) return std::nullopt;
    }
    // QSettings remembers what it meant to write under a name, and says it wrote it even when
    // the disk took only part: read back under another name, the file is what really landed.
    if (::rename(QFile::encodeName(made).constData(), QFile::encodeName(checked).constData()) != 0)
        return std::nullopt;
    QFile file(checked);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Every entry ends its line: a file cut short lacks an entry or its last line's end.
    if (!text.isEmpty() && !text.endsWith('\n')) return std::nullopt;
    QSettings back(checked, QSettings::IniFormat);
    QStringList found = back.allKeys();
    found.sort();
    if (back.status() != QSettings::NoError || found != keys) return std::nullopt;
    if (m_undecodable.isEmpty()) return text;

    // With the kept entries in their places, every key must read back as it did: theirs as they
    // were found, the others as QSettings wrote them. Where that fails, they are given up rather
    // than let one change another key.
    const QByteArray whole = withUndecodable(text);
    merged = staged();
    QFile out(merged);
    if (out.open(QIODevice::WriteOnly) && out.write(whole) == whole.size() && out.flush()) {
        out.close();
        QSettings check(merged, QSettings::IniFormat);
        QStringList read = check.allKeys();
        read.sort();
        bool same = read == keys;
        for (qsizetype i = 0; same && i < keys.size(); ++i) {
            const QString& key = keys[i];
            same =
                check.value(key) == (m_undecodable.contains(key) ? m_settings->value(key) : back.value(key));
        }
        if (same) return whole;
    }
    m_undecodable.clear();
    return text;
}

void IniPreferences::keepUndecodable() {
    QSet<QString> unreadable;
    for (const QString& key : m_settings->allKeys())
        if (!key.contains(QLatin1Char('/')) && !m_settings->value(key).isValid()) unreadable.insert(key);
    // What QSettings read: the file, or its cleaned copy.
    const Folders::SmallFile file = Folders::readSmallFile(m_settings->fileName(), maxFileBytes + 1);
    if (file.status != Folders::SmallFile::Status::ok) return;
    // A serialized value cut short decodes as whatever its first bytes make (an empty text, say)
    // or as text; written back it would lose the rest. This program writes none: every such
    // entry is kept as found, whole as the reader took it, over as many lines as it runs.
    if (unreadable.isEmpty() && !file.data.contains("@Variant(")) return;
    bool inGeneral = true; // lines before any section header belong to [General]
    for (const IniText::Line& line : IniText::lines(file.data)) {
        if (line.section) {
            inGeneral = line.section->isEmpty();
            continue;
        }
        if (!inGeneral || line.key->contains(QLatin1Char('/'))) continue;
        QByteArrayView value = QByteArrayView(file.data)
                                   .sliced(line.valueStart)
                                   .first(line.start + line.length - line.valueStart);
        value = value.trimmed();
        if (value.startsWith('"')) value = value.sliced(1);
        if (value.startsWith("@Variant(") || unreadable.contains(*line.key))
            m_undecodable.insert(*line.key, {file.data.mid(line.start, line.length), line.open});
    }
}

QByteArray IniPreferences::withUndecodable(const QByteArray& text) const {
    if (m_undecodable.isEmpty()) return text;
    // QSettings writes one line per entry, so its entry for a kept key is put back in its place.
    // One that ran to the end of the file would take the lines after it into itself: it goes
    // last, under a [General] header of its own when another section comes before it.
    QByteArray whole;
    whole.reserve(text.size() + m_undecodable.size() * 64);
    QByteArray last;
    qsizetype copied = 0;
    bool inGeneral = true;
    for (const IniText::Line& line : IniText::lines(text)) {
        if (line.section) {
            inGeneral = line.section->isEmpty();
            continue;
        }
        if (!inGeneral) continue;
        const auto kept = m_undecodable.constFind(*line.key);
        if (kept == m_undecodable.constEnd()) continue;
        whole += QByteArrayView(text).sliced(copied, line.start - copied);
        copied = line.start + line.length;
        if (kept->open) {
            last += kept->text;
            // The line end after the entry's place is not left as an empty line.
            if (copied < text.size() && text[copied] == '\n') ++copied;
        } else {
            whole += kept->text;
        }
    }
    whole += QByteArrayView(text).sliced(copied);
    if (!last.isEmpty()) {
        if (!inGeneral) whole += "[General]\n";
        whole += last;
    }
    return whole;
}

namespace PreferencesDomains {

QString configFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Talvoren");
}

std::unique_ptr<Preferences> standard() {
    return std::make_unique<IniPreferences>(configFolder() + QStringLiteral("/Talvoren.conf"));
}

std::unique_ptr<Preferences> suite(const QString& name) {
    return std::make_unique<IniPreferences>(configFolder() + QLatin1Char('/') + name +
                                            QStringLiteral(".conf"));
}

std::unique_ptr<Preferences> atPath(const QString& filePath) {
    return std::make_unique<IniPreferences>(filePath);
}

} // namespace PreferencesDomains

} // namespace talvoren
