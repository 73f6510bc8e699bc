// What an update reads from outside: the release feed, and the release archive it unpacks (that
// one after its signature is checked, but unpacking must stay inside its folder and its bounds
// whatever the archive holds).
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "web/ReleaseArchive.h"
#include "web/Updater.h"

#include <QDir>
#include <QJsonDocument>

using namespace talvoren;

TALVOREN_FUZZ_TARGET(release_feed) {
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!document.isObject()) return 0;
    if (const auto release = Updater::Release::fromJson(document.object()))
        (void)Updater::isNewer(release->version, QStringLiteral("0.34.1"));
    return 0;
}

TALVOREN_FUZZ_TARGET(release_archive) {
    const QString folder = fuzz::freshFolder();
    const QString archive = folder + QStringLiteral("/release.tar.gz");
    fuzz::plant(archive, fuzz::bytes(data, size));
    const QString destination = folder + QStringLiteral("/unpacked");
    QDir().mkpath(destination);
    try {
        ReleaseArchive::unpack(archive, destination, 4 * 1024 * 1024);
    } catch (const std::exception&) {
    }
    return 0;
}
