#include "platform/linux/IniPreferences.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {

namespace {

// The key of a line of the file's [General] section (where QSettings keeps keys without a slash),
// or nothing for other lines.
std::optional<QByteArray> generalKey(const QByteArray& line, bool inGeneral) {
    if (!inGeneral) return std::nullopt;
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0) return std::nullopt;
    return line.left(equals).trimmed();
}

bool isSection(const QByteArray& line) {
    return line.trimmed().startsWith('[');
}

bool isGeneral(const QByteArray& line) {
    return line.trimmed() == "[General]";
}

} // namespace

IniPreferences::IniPreferences(const QString& filePath) : m_settings(filePath, QSettings::IniFormat) {
    // The domain holds the user's vocabulary, names and snippets.
    Folders::ensurePrivateDir(QFileInfo(filePath).absolutePath());
    Folders::makeFilePrivate(filePath);
    keepUndecodable();
}

QVariant IniPreferences::value(const QString& key) const {
    return m_settings.value(key);
}

bool IniPreferences::contains(const QString& key) const {
    return m_settings.contains(key);
}

void IniPreferences::setValue(const QString& key, const QVariant& value) {
    m_settings.setValue(key, value);
    m_undecodable.remove(key);
    write();
}

void IniPreferences::remove(const QString& key) {
    m_settings.remove(key);
    m_undecodable.remove(key);
    write();
}

QStringList IniPreferences::allKeys() const {
    return m_settings.allKeys();
}

std::optional<IniPreferences::Stamp> IniPreferences::stamp() const {
    struct stat st {};
    // A file that is missing now and was missing before needs no reading either.
    if (::stat(QFile::encodeName(m_settings.fileName()).constData(), &st) != 0)
        return errno == ENOENT ? std::optional<Stamp>(Stamp{}) : std::nullopt;
    return Stamp{quint64(st.st_dev),        quint64(st.st_ino),         qint64(st.st_size),
                 qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
                 qint64(st.st_ctim.tv_nsec)};
}

void IniPreferences::sync() {
    // Reading the file again costs a lock file and a parse; a file that is still the one read
    // last time is left alone. Every save replaces the file, so a change always shows in its
    // inode even within one tick of the clock.
    const std::optional<Stamp> now = stamp();
    if (now && m_synced == now) return;
    m_settings.sync();
    restoreUndecodable();
    m_synced = now;
}

void IniPreferences::write() {
    const QString path = m_settings.fileName();
    // Created as the user's own before QSettings first writes it; QSettings then keeps the bits.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    m_settings.sync();
    Folders::makeFilePrivate(path);
    restoreUndecodable();
    m_synced.reset();
}

void IniPreferences::keepUndecodable() {
    QStringList unreadable;
    for (const QString& key : m_settings.allKeys())
        if (!key.contains(QLatin1Char('/')) && !m_settings.value(key).isValid()) unreadable << key;
    if (unreadable.isEmpty()) return;
    QFile file(m_settings.fileName());
    if (!file.open(QIODevice::ReadOnly)) return;
    bool inGeneral = true; // lines before any section header belong to [General]
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (isSection(line)) {
            inGeneral = isGeneral(line);
            continue;
        }
        const auto key = generalKey(line, inGeneral);
        if (key && unreadable.contains(QString::fromUtf8(*key)))
            m_undecodable.insert(QString::fromUtf8(*key), line);
    }
}

void IniPreferences::restoreUndecodable() {
    if (m_undecodable.isEmpty()) return;
    QFile file(m_settings.fileName());
    if (!file.open(QIODevice::ReadOnly)) return;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    bool inGeneral = true;
    bool changed = false;
    for (QByteArray& line : lines) {
        if (isSection(line)) {
            inGeneral = isGeneral(line);
            continue;
        }
        const auto key = generalKey(line, inGeneral);
        if (!key) continue;
        const auto kept = m_undecodable.constFind(QString::fromUtf8(*key));
        if (kept != m_undecodable.constEnd() && line != *kept) {
            line = *kept;
            changed = true;
        }
    }
    if (!changed) return;
    // QSaveFile keeps the file's permissions; QSettings notices the new contents at its next sync.
    QSaveFile out(m_settings.fileName());
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(lines.join('\n'));
    out.commit();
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
