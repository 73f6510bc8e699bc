// Bringing the Indian-languages model's files into the model folder: verified downloads with
// progress, and the unattended download at launch.
#include "speech/IndicSpeech.h"

#include "platform/Folders.h"
#include "platform/Preferences.h"
#include "platform/linux/BusCalls.h"
#include "speech/ModelDownload.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cstdio>

namespace talvoren::IndicSpeech {

namespace {

const QString markerKey = QStringLiteral("indicAutoDownloadTried");
constexpr qint64 requiredFreeSpace = 5000000000;
constexpr qint64 retryAfterSeconds = 86400;

std::optional<qint64> homeCapacity() {
    const QStorageInfo volume(QDir::homePath());
    if (!volume.isValid() || !volume.isReady()) return std::nullopt;
    return volume.bytesAvailable();
}

// NetworkManager knows whether the connection is metered (a phone's hotspot, a mobile link). A
// computer without it is taken to be on an ordinary wired or home network.
bool networkIsUnmetered() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    const QString manager = QStringLiteral("org.freedesktop.NetworkManager");
    const QString path = QStringLiteral("/org/freedesktop/NetworkManager");
    // Not started for the question: a computer without it is answered at once.
    const QVariant state = BusCalls::property(bus, manager, path, manager, QStringLiteral("State"), -1, false)
                               .value_or(QVariant());
    const QVariant metered =
        BusCalls::property(bus, manager, path, manager, QStringLiteral("Metered"), -1, false)
            .value_or(QVariant());
    constexpr uint connectedGlobal = 70;
    if (state.isValid() && state.toUInt() != connectedGlobal) return false;
    // 1 = yes, 3 = guessed yes
    if (metered.isValid() && (metered.toUInt() == 1 || metered.toUInt() == 3)) return false;
    return true;
}

// A file may pass its published size by this much before the download stops: enough for a
// republished file, never a disk's worth.
constexpr qint64 slack = 1024 * 1024;

} // namespace

QString repository() {
    return QStringLiteral("ai4bharat/indic-conformer-600m-multilingual");
}

QString repo() {
    return ModelHub::endpoint() + QLatin1Char('/') + repository() + QStringLiteral("/resolve/main/");
}

void download(const std::function<void(double)>& progress) {
    const QString target = folder();
    if (!Folders::makePath(target))
        throw ModelDownload::Error(QStringLiteral("Couldn't create %1").arg(target).toStdString());
    const double total = double(totalSize());
    double done = 0;
    const QDir dir(target);
    const std::unique_ptr<HttpClient> http = ModelDownload::client();
    // Files without a pinned digest are checked against the hub's: asked first, so that nothing is
    // fetched when the hub can't vouch for it.
    QStringList unpinned;
    for (const ModelFile& row : files())
        if (QString::fromLatin1(row.sha256).isEmpty() &&
            !QFileInfo::exists(dir.filePath(QString::fromLatin1(row.name))))
            unpinned << QString::fromLatin1(row.name);
    const QHash<QString, ModelDownload::Digest> reported =
        ModelDownload::requireDigests(*http, repository(), unpinned);
    for (const ModelFile& row : files()) {
        const QString name = QString::fromLatin1(row.name);
        const QString destination = dir.filePath(name);
        if (QFileInfo::exists(destination)) {
            done += double(row.size);
            progress(done / total);
            continue;
        }
        const double before = done;
        const double size = double(row.size);
        const Progress observer(
            [&progress, before, size, total](double f) { progress((f * size + before) / total); });
        const ModelDownload::Response response = ModelDownload::fetch(
            *http, repo() + name, ModelHub::authorization(),
            [&observer](qint64 written, qint64 expected) { observer.transferred(written, expected); }, target,
            row.size + slack);
        if (response.status != 200) {
            QFile::remove(response.temporaryFile);
            throw Failure::badModel(QStringLiteral("download of ") + name + QStringLiteral(" failed"));
        }
        bool verified = false;
        try {
            std::optional<ModelDownload::Digest> digest;
            if (reported.contains(name)) digest = reported.value(name);
            verified = ModelDownload::verify(response.temporaryFile, QString::fromLatin1(row.sha256), digest);
        } catch (...) {
            QFile::remove(response.temporaryFile);
            throw;
        }
        if (!verified) {
            QFile::remove(response.temporaryFile);
            throw Failure::badModel(name + QStringLiteral(" didn't match its checksum"));
        }
        try {
            ModelDownload::place(response.temporaryFile, destination);
        } catch (...) {
            QFile::remove(response.temporaryFile);
            throw;
        }
        done += size;
        progress(done / total);
    }
    releaseEngine();
}

void downloadInBackgroundIfNeeded(bool indicSpeech, Preferences& preferences,
                                  BackgroundEnvironment environment) {
    if (!environment.now) environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!environment.availableCapacity) environment.availableCapacity = homeCapacity;
    if (!environment.isUnmetered) environment.isUnmetered = networkIsUnmetered;

    if (!indicSpeech || isInstalled()) return;
    const QVariant tried = preferences.value(markerKey);
    if (tried.typeId() == QMetaType::QDateTime) {
        const QDateTime when = tried.toDateTime();
        if (when.isValid() && when.secsTo(environment.now()) < retryAfterSeconds) return;
    }
    const std::optional<qint64> capacity = environment.availableCapacity();
    if (!capacity || *capacity <= requiredFreeSpace) return;
    if (!environment.isUnmetered()) return;

    preferences.setValue(markerKey, environment.now());
    try {
        download([](double) {});
        preferences.remove(markerKey);
    } catch (const std::exception& e) {
        if (environment.debug) std::printf("debug IndicConformer background download failed: %s\n", e.what());
    }
}

} // namespace talvoren::IndicSpeech
