/*
 * Fetches a release, checks it and swaps it for the installed folder. downloadAndVerify() does the
 * checking in a private staging folder: checksum, signature, unpacking, then the version found
 * inside. dryRun() runs the same steps and only reports, while install() runs them on a worker and
 * does the swap and relaunch in a continuation. Once downloadAndVerify() returns, its caller owns
 * the staging folder and must remove it; when it throws, the folder has already been cleared away.
 */
#include "web/Updater.h"

#include "platform/Async.h"
#include "platform/Crypto.h"
#include "platform/Folders.h"
#include "speech/ModelDownload.h"
#include "web/ReleaseArchive.h"
#include "web/WebService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

#include <sys/stat.h>

namespace talvoren {

namespace {

// A new folder only this user can enter, named after the release; removed by whoever made it.
QString makePrivateFolder(const QString& parent, const QString& name) {
    const QString path = QDir(parent).filePath(name);
    // mkdir fails when anything already has this name, so a folder or link put there beforehand is
    // not taken over.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw std::runtime_error("A private folder for the update couldn't be made.");
    return path;
}

// Six hex digits keep staging folders of repeated attempts apart; should two still collide, mkdir
// refuses the second.
QString shortId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(6);
}

Updater::UpdateError notNewer(const QString& version) {
    return Updater::UpdateError(
        Updater::UpdateError::Kind::version,
        QStringLiteral("Talvoren %1 isn't newer than this copy (%2), so it wasn't installed.")
            .arg(version, Updater::currentVersion()));
}

// "2.4.0" followed by a line break reads as "2.4.0". An unreadable or blank file gives "?", which
// does not match a numbered release in downloadAndVerify().
QString readVersion(const QString& app) {
    // Out of the archive: a link or a pipe in its place reads as no version.
    const Folders::SmallFile file =
        Folders::readSmallFile(QDir(app).filePath(QStringLiteral("VERSION")), 4096, Folders::Links::refuse);
    if (file.status != Folders::SmallFile::Status::ok) return QStringLiteral("?");
    const QString version = QString::fromUtf8(file.data.left(64)).trimmed();
    return version.isEmpty() ? QStringLiteral("?") : version;
}

} // namespace

QString Updater::downloadAndVerify(const Release& release, const QString& parent) const {
    const QString staging =
        makePrivateFolder(parent, QStringLiteral(".Talvoren-%1-%2").arg(release.version, shortId()));
    try {
        const auto downloaded =
            ModelDownload::fetch(m_http, release.url.toString(), {}, {}, staging, m_limits.archiveBytes,
                                 m_cancel);
        const QString archive =
            QDir(staging).filePath(QStringLiteral("Talvoren-%1.tar.gz").arg(release.version));
        // An error page can arrive as a complete file, so the status is checked before the content
        // is looked at.
        if (downloaded.status != 200) {
            QFile::remove(downloaded.temporaryFile);
            throw UpdateError(UpdateError::Kind::download);
        }
        if (!QFile::rename(downloaded.temporaryFile, archive))
            throw std::runtime_error("The download couldn't be kept.");
        // The feed may write its digest in capitals, hence the lower-casing. A damaged download
        // ends here, before the signature is requested.
        if (ModelDownload::sha256(archive) != release.sha256.toLower())
            throw UpdateError(UpdateError::Kind::checksum);

        // Integrity is not enough: only what the maker signed is unpacked.
        HttpRequest request;
        // The signature is expected next to the archive, under the same address with ".sig" added.
        request.url = QUrl(release.url.toString() + QStringLiteral(".sig"));
        request.timeout = std::chrono::seconds(60);
        request.cancel = m_cancel;
        request.maxReplyBytes = 4096; // a signature is 64 bytes
        const HttpResponse signature = m_http.perform(request);
        if (signature.status != 200 || signature.body.size() != 64)
            throw UpdateError(UpdateError::Kind::signature, QStringLiteral("no signature"));
        // Checked on the file as mapped: the archive is never copied into memory.
        QFile file(archive);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const qint64 size = file.size();
        // An empty file cannot be mapped, so it is passed on as a null pointer with length 0
        // rather than reported as a mapping error.
        const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
        if (size > 0 && !mapped) throw std::runtime_error(file.errorString().toStdString());
        // The view points straight into the mapping, so the file has to stay open until this call
        // has returned.
        const bool signedByMaker = Crypto::verifyEd25519(
            m_releaseKey, QByteArrayView(reinterpret_cast<const char*>(mapped), size), signature.body);
        file.close(); // unmaps
        if (!signedByMaker) throw UpdateError(UpdateError::Kind::signature, QStringLiteral("bad signature"));

        const QString unpacked = makePrivateFolder(staging, QStringLiteral("unpacked"));
        try {
            // Runs only after the signature matched, so the unpacker does not see an archive that
            // failed the check.
            ReleaseArchive::unpack(archive, unpacked, m_limits.unpackedBytes);
        } catch (const ReleaseArchive::Stopped&) {
            // Passed on with its own type; the handler below would otherwise be able to report it
            // as a bad signature.
            throw;
        } catch (const std::exception&) {
            throw UpdateError(UpdateError::Kind::signature, QStringLiteral("unreadable"));
        }
        const QString app = QDir(unpacked).filePath(QStringLiteral("Talvoren"));
        const QFileInfo info(app);
        // isDir() follows links, so a link to a folder needs its own test. Hidden entries are
        // counted too: a dot file beside the Talvoren folder makes two entries, and the release is
        // refused.
        if (!info.isDir() || info.isSymLink() ||
            QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() != 1)
            throw UpdateError(UpdateError::Kind::signature, QStringLiteral("unreadable"));
        // The signature covers the archive, not the feed: an older signed release named as a newer
        // one would otherwise pass.
        const QString inside = readVersion(app);
        // If the feed names 2.5.0 and the signed archive holds 2.4.0, the release is refused here.
        if (inside != release.version)
            throw UpdateError(UpdateError::Kind::version,
                              QStringLiteral("The download holds Talvoren %1, not the %2 the release feed "
                                             "names, so it wasn't installed.")
                                  .arg(inside, release.version));
        // The path is staging/unpacked/Talvoren, so callers reach the staging folder by going up
        // two levels.
        return app;
    } catch (...) {
        // Removes the archive and whatever was unpacked, then rethrows the same exception, so
        // callers can still tell an HttpError from the rest.
        QDir(staging).removeRecursively();
        throw;
    }
}

QString Updater::dryRun() const {
    Release release;
    try {
        release = fetchFeed();
    } catch (const std::exception& error) {
        return QStringLiteral("update check failed: ") + QString::fromUtf8(error.what());
    }
    // Only noted for the report: a release that is not newer is still downloaded and checked.
    const bool newer = isNewer(release.version, currentVersion());
    QString app;
    try {
        if (m_paths.stagingRoot.isEmpty())
            throw std::runtime_error("No private folder is available for the update.");
        app = downloadAndVerify(release, m_paths.stagingRoot);
    } catch (const HttpError& error) {
        return QStringLiteral("update check failed: ") + error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("update check failed: ") + QString::fromUtf8(error.what());
    }
    // Has to be read before the next line deletes the folder it is in.
    const QString inside = readVersion(app);
    QDir(QFileInfo(QFileInfo(app).path()).path()).removeRecursively();
    // The two "ok" words need no flags, because downloadAndVerify() throws when either check
    // fails.
    return QStringLiteral("feed %1 (%2 %3); checksum ok; signature ok; app inside is %4")
        .arg(release.version, newer ? QStringLiteral("newer than") : QStringLiteral("not newer than"),
             currentVersion(), inside);
}

bool Updater::isPerUserInstall() const {
    const QString install = QFileInfo(m_paths.installFolder).canonicalFilePath();
    const QString running = QFileInfo(m_paths.runningFolder).canonicalFilePath();
    // An install folder that does not exist gives an empty path, and every absolute path starts
    // with the "/" then left over, hence the first test. The added slash keeps a sibling such as
    // "talvoren-old" from counting as inside "talvoren".
    return !install.isEmpty() && (running == install || running.startsWith(install + QLatin1Char('/')));
}

void Updater::install(const Release& release) {
    // A second call during an installation returns without a prompt or a signal; the first call
    // reports the end.
    if (m_installing) return;
    setInstalling(true);
    if (!isPerUserInstall()) {
        // A copy run from a build folder or a distribution package is not ours to replace.
        // The desktop may have no browser to show the page: the address is in the text itself.
        const QUrl page = WebService::url(QStringLiteral("download"));
        m_prompts.openPage(page);
        m_prompts.alert(tr("Almost there"), tr("Download the new Talvoren from %1 and install it in place of "
                                               "this one.")
                                                .arg(page.toString()));
        setInstalling(false);
        Q_EMIT installEnded();
        return;
    }
    // With links resolved, the swap works on the real folder and not on a link leading to it.
    const QString install = QFileInfo(m_paths.installFolder).canonicalFilePath();
    // Staging is made beside the installed folder, so this parent must be writable; dryRun() uses
    // stagingRoot instead.
    const QString parent = QFileInfo(install).path();
    // The worker hands back the unpacked folder and an error text, empty on success. Exceptions
    // become text here so that the continuation has one kind of result to handle.
    QFuture<std::pair<QString, QString>> downloading =
        QtConcurrent::run([this, release, parent]() -> std::pair<QString, QString> {
            try {
                // Never back to an older or the same version, whatever the feed offers.
                if (!isNewer(release.version, currentVersion())) throw notNewer(release.version);
                const QString app = downloadAndVerify(release, parent);
                if (!isNewer(readVersion(app), currentVersion())) {
                    QDir(QFileInfo(QFileInfo(app).path()).path()).removeRecursively();
                    throw notNewer(readVersion(app));
                }
                return {app, QString()};
            } catch (const HttpError& error) {
                return {QString(), error.message()};
            } catch (const std::exception& error) {
                return {QString(), QString::fromUtf8(error.what())};
            }
        });
    // Registered before the future is moved into the continuation, since the local variable no
    // longer holds it afterwards.
    m_work.add(downloading);
    Async::then(std::move(downloading), this, [this, install](std::pair<QString, QString> result) {
        const auto& [app, error] = result;
        QString failure = error;
        if (failure.isEmpty()) {
            const QString staging = QFileInfo(QFileInfo(app).path()).path();
            try {
                // The staging folder may be removed only after this swap. Before it, that folder
                // still holds the new copy.
                ReleaseArchive::exchange(app, install);
                // The old copy now sits where the new one was unpacked.
                QDir(staging).removeRecursively();
                // The first argument is the program's own path, which the relaunch gives
                // separately; the user's arguments carry over.
                QStringList arguments = QCoreApplication::arguments().mid(1);
                m_prompts.relaunch(QDir(install).filePath(QStringLiteral("bin/talvoren")), arguments);
                // On success the installing flag stays set and installEnded is not emitted here,
                // so a further install() call returns at once.
                return;
            } catch (const std::exception& swap) {
                // When the swap throws, the staging folder is dropped as well, and the reason goes
                // into the alert below.
                QDir(staging).removeRecursively();
                failure = QString::fromUtf8(swap.what());
            }
        }
        // Download, verification and swap failures meet here; clearing the flag before the signal
        // lets a listener start another attempt.
        m_prompts.alert(tr("Update didn't install"), failure);
        setInstalling(false);
        Q_EMIT installEnded();
    });
}

} // namespace talvoren
