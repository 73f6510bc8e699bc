#include "platform/linux/PreviewDictionary.h"

#include "platform/Folders.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>

namespace talvoren {

namespace {

// Far above any dictionary of the model's words; a larger file is not ours.
constexpr qint64 largestFile = 16 * 1024 * 1024;

QByteArray digest(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Lines the recogniser's dictionary reader skips as comments.
QByteArray headerLine(const QByteArray& key) {
    return "## talvoren preview words " + key + '\n';
}
QByteArray trailerLine(const QByteArray& body) {
    return "## digest " + digest(body) + '\n';
}

// The lines of a complete, undamaged file made for `key`; empty otherwise.
QByteArray linesOf(const QByteArray& file, const QByteArray& key) {
    const QByteArray header = headerLine(key);
    if (!file.startsWith(header) || !file.endsWith('\n')) return {};
    const qsizetype trailerAt = file.lastIndexOf("## digest ", file.size() - 1);
    if (trailerAt < header.size()) return {};
    const QByteArray body = file.mid(header.size(), trailerAt - header.size());
    if (body.isEmpty() || file.mid(trailerAt) != trailerLine(body)) return {};
    return body;
}

} // namespace

PreviewDictionary::PreviewDictionary(QStringList sources, QByteArray recipe, QString cacheFile, Builder build,
                                     QString shipped)
    : m_sources(std::move(sources)), m_recipe(std::move(recipe)), m_cacheFile(std::move(cacheFile)),
      m_build(std::move(build)), m_shipped(std::move(shipped)) {}

QString PreviewDictionary::defaultCacheFile() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {};
    return cache + QStringLiteral("/Talvoren/speech/preview-en-us.dict");
}

QString PreviewDictionary::path() {
    std::lock_guard guard(m_lock);
    // A file removed since it was checked is made again.
    if (m_written && !QFileInfo::exists(m_readyFile)) m_key.clear();
    refresh(true);
    return m_written ? m_readyFile : QString();
}

QString PreviewDictionary::readyPath() {
    std::lock_guard guard(m_lock);
    if (m_written && !QFileInfo::exists(m_readyFile)) m_key.clear();
    refresh(false);
    return m_written ? m_readyFile : QString();
}

QByteArray PreviewDictionary::unwrittenLines() {
    std::lock_guard guard(m_lock);
    refresh(true);
    return m_unwritten;
}

void PreviewDictionary::refresh(bool mayBuild) {
    const QByteArray key = previewSourceKey(m_sources, m_recipe);
    if (key == m_key) return;
    m_written = false;
    m_unwritten.clear();
    const auto madeFor = [&key](const QString& path) {
        const Folders::SmallFile file = Folders::readSmallFile(path, largestFile);
        return file.status == Folders::SmallFile::Status::ok && !linesOf(file.data, key).isEmpty();
    };
    if (!m_cacheFile.isEmpty()) {
        // What an app killed while writing the file left beside it, looked for at each launch: one
        // left in the minute before this launch is only taken by a later one.
        const QFileInfo at(m_cacheFile);
        Folders::removeLeftoverWrites(at.path(), {at.fileName()});
        if (madeFor(m_cacheFile)) {
            m_key = key;
            m_written = true;
            m_readyFile = m_cacheFile;
            return;
        }
    }
    if (!m_shipped.isEmpty() && madeFor(m_shipped)) {
        m_key = key;
        m_written = true;
        m_readyFile = m_shipped;
        return;
    }
    // Only looked at: the key stays unset, so that a later load still builds the file.
    if (!mayBuild) return;
    m_key = key;
    // Not retried until the sources change: an unreadable model would be read again at every load.
    QByteArray lines = m_build();
    if (lines.isEmpty()) return;
    if (!lines.endsWith('\n')) lines += '\n';
    const QByteArray file = headerLine(key) + lines + trailerLine(lines);
    const QFileInfo at(m_cacheFile);
    if (!m_cacheFile.isEmpty() && Folders::ensurePrivateDir(at.path())) {
        m_written = Folders::replaceFile(m_cacheFile, file, 0600);
        m_readyFile = m_cacheFile;
    }
    if (!m_written) m_unwritten = std::move(lines);
}

QByteArray previewSourceKey(const QStringList& sources, const QByteArray& recipe) {
    QByteArray described = recipe;
    for (const QString& source : sources) {
        const QFileInfo info(source);
        described += '\n' + info.absoluteFilePath().toUtf8() + ' ';
        described += info.exists() ? QByteArray::number(info.size()) + ' ' +
                                         QByteArray::number(info.lastModified().toMSecsSinceEpoch())
                                   : QByteArray("missing");
    }
    return digest(described);
}

} // namespace talvoren
