/*
 * Asks the search service one question and turns its JSON reply into a Response. The short
 * search() fills in the default address and the system's secret store, then calls the full one,
 * which looks up the key, builds the POST and hands it to OpenAICompatible::send. parse() sees
 * only the JSON object of a 2xx reply, since send throws for anything else.
 */
#include "speech/Tavily.h"

#include "settings/Graphemes.h"
#include "settings/Keychain.h"
#include "speech/OpenAICompatible.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace talvoren {

// The text is kept as UTF-8 in the error itself, so the pointer what() returns lives as long as
// the error does.
TavilyError::TavilyError(Kind kind) : m_kind(kind) {
    m_what = message().toUtf8();
}

QString TavilyError::message() const {
    switch (m_kind) {
    case Kind::noKey:
        return QStringLiteral(
            "Research needs a Tavily API key: add one in Settings \u2192 Meetings, or set TAVILY_API_KEY.");
    }
    return {};
}

namespace Tavily {

namespace {

constexpr int maxContent = 1200;

// A missing list or a single entry that is not an object rejects the whole reply, while an empty
// list is a valid answer with no results.
Response parse(const QJsonObject& reply) {
    const QJsonValue list = reply.value(QLatin1String("results"));
    if (!list.isArray()) throw APIError::badResponse();
    const QJsonArray entries = list.toArray();
    if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue& v) { return v.isObject(); }))
        throw APIError::badResponse();

    Response response;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString url = entry.value(QLatin1String("url")).toString();
        // A result without an address is dropped rather than failing the search, so fewer may come
        // back than the service sent.
        if (url.isEmpty()) continue;
        const QString title = entry.value(QLatin1String("title")).toString();
        const QJsonValue content = entry.value(QLatin1String("content"));
        // The address stands in for a missing title; content that is not a string becomes empty.
        response.results << Result{title.isEmpty() ? url : title, url,
                                   content.isString() ? Graphemes::prefix(content.toString(), maxContent)
                                                      : QString()};
    }
    const QString answer = reply.value(QLatin1String("answer")).toString().trimmed();
    if (!answer.isEmpty()) response.answer = answer;
    return response;
}

} // namespace

QString apiKey(SecretStore& secrets) {
    // Trimming first means a variable holding only blanks counts as unset, and the stored secret
    // is used.
    const QString fromEnvironment = qEnvironmentVariable("TAVILY_API_KEY").trimmed();
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return Keychain::get(secrets, QStringLiteral("tavily"));
}

QString apiKey() {
    return apiKey(Keychain::systemStore());
}

Response search(const QString& query, int maxResults, const CancellationToken& cancel) {
    return search(query, maxResults, QString::fromLatin1(defaultBaseURL), Keychain::systemStore(), cancel);
}

Response search(const QString& query, int maxResults, const QString& baseURL, SecretStore& secrets,
                const CancellationToken& cancel) {
    // Checked before the request is built, so a missing key is reported without touching the
    // network.
    if (apiKey(secrets).isEmpty()) throw TavilyError::noKey();

    HttpRequest request;
    // Joined as plain text, so `baseURL` must not end in a slash.
    request.url = QUrl(baseURL + QStringLiteral("/search"));
    request.method = "POST";
    request.timeout = OpenAICompatible::requestTimeout;
    request.cancel = cancel;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + apiKey(secrets).toUtf8());
    const QJsonObject body{
        {QStringLiteral("query"), query},
        {QStringLiteral("search_depth"), QStringLiteral("basic")},
        {QStringLiteral("max_results"), maxResults},
        {QStringLiteral("include_answer"), true},
    };
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return parse(OpenAICompatible::send(request));
}

} // namespace Tavily

} // namespace talvoren
