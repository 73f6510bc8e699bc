// The replies of the web services the app asks, over real HTTP on loopback, with any status,
// content type, Retry-After and body: the sign-in check, the code sync, the usage reports, the
// model hub, the web search and a provider's model list.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "platform/HttpClient.h"
#include "platform/linux/IniPreferences.h"
#include "settings/Keychain.h"
#include "speech/ModelDownload.h"
#include "speech/OpenAICompatible.h"
#include "speech/Tavily.h"
#include "web/Account.h"
#include "web/Insights.h"
#include "web/ShareSync.h"

#include <QDate>

using namespace talvoren;

namespace {

HttpClient& http() {
    static const std::unique_ptr<HttpClient> client = HttpClients::create();
    return *client;
}

fuzz::ReplyServer& answering(const std::uint8_t* data, std::size_t size) {
    fuzz::ReplyServer& server = fuzz::ReplyServer::shared();
    server.setReply(fuzz::Reply::from(data, size));
    return server;
}

} // namespace

// The session check of the web account: a stored session, the account's answer, what it makes of it.
TALVOREN_FUZZ_TARGET(reply_sign_in) {
    fuzz::ReplyServer& server = answering(data, size);
    IniPreferences prefs(fuzz::freshFolder() + QStringLiteral("/Talvoren.conf"));
    fuzz::MemorySecrets secrets;
    Keychain::set(secrets, QStringLiteral("session-of-the-fuzzer"), QStringLiteral("account-session"));
    Account account(prefs, secrets, http(), server.origin(),
                    {[](const QUrl&) {}, [] {}, [] { return QDate(2026, 3, 5); }});
    bool ended = false;
    QObject::connect(&account, &Account::refreshEnded, [&] { ended = true; });
    account.refresh(true);
    if (!fuzz::waitFor([&] { return ended; })) std::abort();
    (void)account.email();
    (void)account.message();
    // A refused session is forgotten by a write of its own, which must be done before the store goes.
    Keychain::finishWrites();
    return 0;
}

// The synced document of a code: fetched, opened and read.
TALVOREN_FUZZ_TARGET(reply_code_sync) {
    fuzz::ReplyServer& server = answering(data, size);
    const SyncCrypto::Keys keys{QByteArray(32, '\x5a'), QString(64, QLatin1Char('a'))};
    try {
        (void)ShareSync::fetch(http(), server.origin() + QStringLiteral("/api/sync"), keys);
    } catch (const std::exception&) {
    }
    return 0;
}

// The answer to a usage report, refused or not.
TALVOREN_FUZZ_TARGET(reply_insights) {
    fuzz::ReplyServer& server = answering(data, size);
    try {
        Insights::post(http(), server.origin(), QStringLiteral("/api/insights/daily"),
                       QJsonObject{{QStringLiteral("dictations"), 3}});
    } catch (const std::exception& e) {
        (void)Insights::describe(e);
    }
    return 0;
}

// What the model hub reports of a repository's files, and a file it hands over.
TALVOREN_FUZZ_TARGET(reply_model_hub) {
    fuzz::ReplyServer& server = answering(data, size);
    static const bool hub = [] {
        qputenv("HF_ENDPOINT", fuzz::ReplyServer::shared().origin().toUtf8());
        qunsetenv("HF_TOKEN");
        return true;
    }();
    (void)hub;
    try {
        (void)ModelDownload::requireDigests(
            http(), QStringLiteral("talvoren/whisper-small"),
            {QStringLiteral("encoder.onnx"), QStringLiteral("tokenizer.json")});
    } catch (const std::exception&) {
    }
    const QString folder = fuzz::freshFolder();
    try {
        (void)ModelDownload::fetch(
            http(), server.origin() + QStringLiteral("/talvoren/m/resolve/main/encoder.onnx"), {},
            [](qint64, qint64) {}, folder, 1 << 20);
    } catch (const std::exception&) {
    }
    return 0;
}

// The web search's answer and results.
TALVOREN_FUZZ_TARGET(reply_web_search) {
    fuzz::ReplyServer& server = answering(data, size);
    fuzz::MemorySecrets secrets;
    Keychain::set(secrets, QStringLiteral("tvly-fuzz"), QStringLiteral("tavily"));
    qunsetenv("TAVILY_API_KEY");
    try {
        (void)Tavily::search(QStringLiteral("pricing of the Pro plan"), 5, server.baseURL(), secrets);
    } catch (const std::exception&) {
    }
    return 0;
}

// A provider's list of models.
TALVOREN_FUZZ_TARGET(reply_model_list) {
    fuzz::ReplyServer& server = answering(data, size);
    ProviderEndpoint endpoint;
    endpoint.baseURL = server.baseURL();
    endpoint.apiKey = QStringLiteral("sk-fuzz");
    try {
        (void)OpenAICompatible::models(endpoint);
    } catch (const std::exception&) {
    }
    return 0;
}
