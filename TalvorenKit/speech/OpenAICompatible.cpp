#include "speech/OpenAICompatible.h"

#include "settings/Keychain.h"

#include "settings/Graphemes.h"
#include "settings/SafeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>

namespace talvoren::OpenAICompatible {

namespace {

QString errorMessage(const QByteArray& body, const std::optional<QJsonObject>& decoded) {
    if (decoded) {
        const QJsonValue error = decoded->value(QLatin1String("error"));
        if (error.isObject()) {
            const QJsonValue message = error.toObject().value(QLatin1String("message"));
            if (message.isString()) return SafeText::clean(message.toString());
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    if (utf8.hasError()) return {};
    return Graphemes::prefix(SafeText::clean(text), 200);
}

} // namespace

HttpClient& session() {
    // Never destroyed: a background prewarm may still be using it while the process exits.
    static HttpClient* const client = HttpClients::create().release();
    return *client;
}

HttpRequest request(const ProviderEndpoint& endpoint, const QString& path) {
    const QUrl url(endpoint.baseURL + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) throw APIError::badURL();
    HttpRequest r;
    r.url = url;
    r.method = "POST";
    r.timeout = requestTimeout;
    // No header at all without a key: keyless local servers. A key the keyring has yet to give is
    // waited for here, off the main thread, rather than the request going out without it.
    const QString key = endpoint.apiKey.isEmpty() ? Keychain::awaitedKey(endpoint.provider) : endpoint.apiKey;
    if (!key.isEmpty()) r.setHeader("Authorization", "Bearer " + key.toUtf8());
    return r;
}

QJsonObject send(const HttpRequest& request) {
    HttpResponse response;
    try {
        response = session().perform(request);
    } catch (const HttpError& e) {
        // A peer that answers in something other than HTTP gave a reply, just not one we can read.
        if (e.kind() == HttpError::Kind::badResponse) throw APIError::badResponse();
        throw;
    }
    std::optional<QJsonObject> decoded;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (document.isObject()) decoded = document.object();

    if (response.status < 200 || response.status > 299)
        throw APIError::http(response.status, errorMessage(response.body, decoded));
    if (!decoded) throw APIError::badResponse();
    // What a service says is shown and typed: it is cleaned where it comes in.
    return SafeText::clean(*decoded);
}

QStringList models(const ProviderEndpoint& endpoint, const CancellationToken& cancel) {
    HttpRequest r = request(endpoint, QStringLiteral("/models"));
    r.method = "GET";
    r.cancel = cancel;
    const QJsonObject reply = send(r);
    QStringList ids;
    const QJsonArray data = reply.value(QLatin1String("data")).toArray();
    // A list that is not all objects is not a model list.
    if (!std::all_of(data.begin(), data.end(), [](const QJsonValue& v) { return v.isObject(); })) return {};
    for (const QJsonValue& entry : data) {
        const QJsonValue id = entry.toObject().value(QLatin1String("id"));
        if (id.isString()) ids << id.toString();
    }
    return ids;
}

void prewarm(const ProviderEndpoint& endpoint) {
    // Made on the worker: a key the keyring has yet to give is waited for there.
    QThreadPool::globalInstance()->start([endpoint] {
        try {
            HttpRequest r = request(endpoint, QStringLiteral("/models"));
            r.method = "GET";
            r.timeout = prewarmTimeout;
            session().perform(r);
        } catch (...) {
            // Only the open connection matters; the reply and any failure do not.
        }
    });
}

} // namespace talvoren::OpenAICompatible
