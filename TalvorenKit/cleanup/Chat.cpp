#include "cleanup/Chat.h"

#include "settings/Provider.h"
#include "settings/SafeText.h"
#include "settings/TextBlanks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace talvoren::Cleanup {

bool debug() {
    static const bool on = qgetenv("TALVOREN_DEBUG") == "1";
    return on;
}

QString stripThinking(const QString& text) {
    static const QRegularExpression block(QStringLiteral("(?s)<think>.*?</think>"));
    QString out = text;
    out.remove(block);
    return out.trimmed();
}

std::optional<double> retryAfter(const QString& message) {
    static const QRegularExpression phrase(QStringLiteral("try again in ([\\d.]+ms|(\\d+h)?(\\d+m)?([\\d.]+s)?)"));
    const QRegularExpressionMatch match = phrase.match(message);
    if (!match.hasMatch()) return std::nullopt;
    QString duration = match.captured(0);
    duration.remove(QStringLiteral("try again in "));

    if (duration.endsWith(QLatin1String("ms"))) {
        bool ok = false;
        const double ms = duration.chopped(2).toDouble(&ok);
        return ok ? ms / 1000.0 : 0.0;
    }
    static const QRegularExpression hours(QStringLiteral("[\\d.]+h"));
    static const QRegularExpression minutes(QStringLiteral("[\\d.]+m"));
    static const QRegularExpression seconds(QStringLiteral("[\\d.]+s"));
    double total = 0;
    const std::pair<const QRegularExpression*, double> units[] = {{&hours, 3600}, {&minutes, 60}, {&seconds, 1}};
    for (const auto& [pattern, factor] : units) {
        const QRegularExpressionMatch m = pattern->match(duration);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const double n = m.captured(0).chopped(1).toDouble(&ok);
        total += (ok ? n : 0.0) * factor;
    }
    if (total > 0) return std::min(total, 7200.0);
    return std::nullopt;
}

bool isGroq(const ProviderEndpoint& endpoint) {
    static const QString host = QUrl(defaultBaseURL(Provider::groq)).host();
    return endpoint.baseURL.contains(host);
}

QJsonObject payload(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
                    double temperature) {
    QJsonObject body{
        {QStringLiteral("model"), endpoint.cleanupModel},
        {QStringLiteral("temperature"), temperature},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), instructions}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}}},
    };
    if (isGroq(endpoint)) {
        const QString model = endpoint.cleanupModel.toLower();
        if (model.contains(QLatin1String("gpt-oss"))) {
            body.insert(QStringLiteral("reasoning_effort"), QStringLiteral("low"));
            body.insert(QStringLiteral("include_reasoning"), false);
        } else if (model.contains(QLatin1String("qwen")) || model.contains(QLatin1String("deepseek"))) {
            body.insert(QStringLiteral("reasoning_format"), QStringLiteral("hidden"));
        }
    }
    return body;
}

std::optional<QString> sseDelta(const QString& line) {
    if (!line.startsWith(QLatin1String("data:"))) return std::nullopt;
    const QString rest = TextBlanks::trimmedSpacesAndTabs(line.mid(5));
    if (rest == QLatin1String("[DONE]")) return std::nullopt;

    const QJsonDocument doc = QJsonDocument::fromJson(rest.toUtf8());
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue choices = doc.object().value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty()) return std::nullopt;
    const QJsonValue first = choices.toArray().first();
    if (!first.isObject()) return std::nullopt;
    const QJsonValue delta = first.toObject().value(QLatin1String("delta"));
    if (!delta.isObject()) return std::nullopt;
    const QJsonValue content = delta.toObject().value(QLatin1String("content"));
    if (!content.isString()) return std::nullopt;
    return SafeText::clean(content.toString());
}

} // namespace talvoren::Cleanup
