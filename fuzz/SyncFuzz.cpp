// What sync reads from outside: the code sync's document (sealed and as JSON) and the shared
// file in a folder anyone with access to it may write.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "web/FolderSync.h"
#include "web/SyncCrypto.h"

#include <QJsonDocument>

using namespace talvoren;

TALVOREN_FUZZ_TARGET(code_sync) {
    const QByteArray input = fuzz::bytes(data, size);
    // A fixed key: deriving one costs 200,000 rounds.
    static const QByteArray key(32, '\x5a');
    SyncCrypto::Payload local;
    local.dictionary = {QStringLiteral("Talvoren"), QStringLiteral("Ishani")};
    local.snippets = {{QStringLiteral("addr"), QStringLiteral("1 Main Street")}};
    (void)SyncCrypto::open(key, QString::fromUtf8(input));
    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (!document.isObject()) return 0;
    const auto remote = SyncCrypto::Payload::fromJson(document.object());
    if (!remote) return 0;
    // What a peer sealed with the same key: the whole path a real document takes.
    if (const auto sealed = SyncCrypto::seal(key, *remote))
        if (const auto opened = SyncCrypto::open(key, *sealed)) {
            const SyncCrypto::Payload merged = SyncCrypto::merge(local, *opened);
            (void)SyncCrypto::same(merged, local);
        }
    return 0;
}

TALVOREN_FUZZ_TARGET(folder_sync) {
    const QString folder = fuzz::freshFolder();
    const QString path = folder + QLatin1Char('/') + QLatin1String(FolderSync::fileName);
    fuzz::plant(path, fuzz::bytes(data, size));
    const FolderSync::Remote remote = FolderSync::read(path);
    FolderSync::Payload local;
    local.dictionary = {QStringLiteral("Talvoren")};
    const FolderSync::Payload merged = FolderSync::merge(local, remote.payload);
    (void)FolderSync::sameContent(merged, local);
    return 0;
}
