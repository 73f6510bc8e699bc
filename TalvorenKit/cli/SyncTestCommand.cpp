/*
 * Tries the sync service end to end from the command line. The pairing code becomes the keys, the
 * stored payload is fetched with them and printed, and a small test payload is merged into it and
 * uploaded. The fetch comes before the upload because the merge needs its result. A failure at
 * either request is printed and ends the command through ReportedFailure.
 */
#include "cli/Commands.h"

#include "web/ShareSync.h"
#include "web/WebService.h"

namespace talvoren::CLI {

namespace {

// Gives a bracketed, quoted list: the items a and b become ["a", "b"], and an empty list becomes
// [].
QString list(const QStringList& items) {
    QStringList quotedItems;
    for (const QString& item : items)
        quotedItems << QLatin1Char('"') + item + QLatin1Char('"');
    return QLatin1Char('[') + quotedItems.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The two known error types carry their own message(), so they are tried before the generic what()
// text.
QString describeSync(const std::exception& error) {
    if (const auto* sync = dynamic_cast<const ShareSync::SyncError*>(&error)) return sync->message();
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) return http->message();
    return QString::fromUtf8(error.what());
}

} // namespace

void syncTestCommand(Run& run, const QString&) {
    const auto code = run.value(QStringLiteral("--sync-test"));
    // A missing option and a code that yields no keys both end as an empty value, so one usage
    // message covers both.
    const auto keys =
        code ? awaitResult<std::optional<SyncCrypto::Keys>>([&] { return SyncCrypto::keys(*code); })
             : std::nullopt;
    if (!keys) {
        run.printError(QStringLiteral("usage: --sync-test CODE [--word W]"));
        throw ReportedFailure();
    }
    // The environment variable replaces the whole address, path included, not just the host.
    const QString endpoint = run.environment.variable("TALVOREN_SYNC_URL")
                                 .value_or(WebService::site() + QStringLiteral("/api/sync"));
    HttpClient& http = WebService::http();

    std::optional<SyncCrypto::Payload> remote;
    try {
        remote = awaitResult<std::optional<SyncCrypto::Payload>>(
            [&] { return ShareSync::fetch(http, endpoint, *keys); });
    } catch (const std::exception& error) {
        run.printError(QStringLiteral("error: ") + describeSync(error));
        throw ReportedFailure();
    }
    if (remote) {
        QStringList triggers, apps;
        for (const auto& s : remote->snippets)
            triggers << s.trigger;
        for (const auto& s : remote->styles)
            apps << s.app;
        run.print(QStringLiteral("remote: %1 snippets=%2 styles=%3")
                      .arg(list(remote->dictionary), list(triggers), list(apps)));
    } else {
        run.print(QStringLiteral("remote: none"));
    }

    SyncCrypto::Payload test;
    test.dictionary << run.value(QStringLiteral("--word")).value_or(QStringLiteral("FromMac"));
    test.styles.append({QStringLiteral("com.apple.mail"), QStringLiteral("Mail"), QStringLiteral("formal")});
    // With nothing stored remotely there is nothing to merge, so the test payload goes up as it
    // is.
    const SyncCrypto::Payload document = remote ? SyncCrypto::merge(test, *remote) : test;
    try {
        awaitBlocking([&] { ShareSync::upload(http, endpoint, *keys, document); });
    } catch (const std::exception& error) {
        run.printError(QStringLiteral("error: ") + describeSync(error));
        throw ReportedFailure();
    }
    run.print(QStringLiteral("uploaded: ") + list(document.dictionary));
}

} // namespace talvoren::CLI
