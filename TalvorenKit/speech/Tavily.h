#pragma once

#include "platform/Cancellation.h"
#include "platform/SecretStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace talvoren {

class TavilyError : public std::exception {
public:
    enum class Kind { noKey };

    static TavilyError noKey() { return TavilyError(Kind::noKey); }
    Kind kind() const { return m_kind; }
    QString message() const;
    QString errorDescription() const { return message(); }
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const TavilyError& a, const TavilyError& b) { return a.m_kind == b.m_kind; }

private:
    explicit TavilyError(Kind kind);
    Kind m_kind;
    QByteArray m_what;
};

// Web search through the Tavily API: a short answer and a list of results for a query.
namespace Tavily {

inline constexpr const char* defaultBaseURL = "https://api.tavily.com";

struct Result {
    QString title;
    QString url;
    QString content; // at most 1,200 characters

    friend bool operator==(const Result&, const Result&) = default;
};

struct Response {
    std::optional<QString> answer; // trimmed; none when the service gives none or an empty one
    QList<Result> results;         // in the service's order
};

// The environment's TAVILY_API_KEY (trimmed) when set to more than blanks, else the secret
// "tavily"; read afresh each time. Empty when there is none.
QString apiKey(SecretStore& secrets);
QString apiKey();

// Blocks; run it off the main thread. Throws TavilyError::noKey before any network activity
// when there is no key, and otherwise what OpenAICompatible::send throws (APIError::badResponse
// also for a reply without a "results" list). Never retries.
Response search(const QString& query, int maxResults, const CancellationToken& cancel = {});
// The same against another address and secret store.
Response search(const QString& query, int maxResults, const QString& baseURL, SecretStore& secrets,
                const CancellationToken& cancel = {});

} // namespace Tavily

} // namespace talvoren
