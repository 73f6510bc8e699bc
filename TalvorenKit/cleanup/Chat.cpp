/*
 * Builds chat-completions request bodies and turns what a provider sends back into text that can
 * be shown. For a streaming answer, sseDelta takes the text out of one event line, and
 * ThinkingFilter, fed these pieces in order, keeps a running text without reasoning blocks. The
 * filter stores text outside blocks as soon as it arrives and lets visible() decide how much of
 * its end is still held back. stripThinking does the same job on a whole text at once, and
 * retryAfter reads the wait out of a rate-limit message.
 */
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

// Matches lazily and across line breaks in a single pass: a block ends at the first closing tag
// after its start, and a tag that only comes together through a removal stays in the result.
QString stripThinking(const QString& text) {
    static const QRegularExpression block(QStringLiteral("(?s)<think>.*?</think>"));
    QString out = text;
    out.remove(block);
    return out.trimmed();
}

namespace {
const QLatin1String openTag("<think>");
const QLatin1String closeTag("</think>");
} // namespace

void ThinkingFilter::show(QChar c) {
    if (c.isSpace()) {
        // Leading white space is never shown, trailing white space only once text follows it.
        if (!m_visible.isEmpty()) m_space += c;
        return;
    }
    // The held white space goes in first, so "a", two spaces and "b" come out unchanged.
    m_visible += m_space;
    m_space.clear();
    m_visible += c;
}

// Cuts the shown text at an index and moves the white space now at its end to m_space, so
// m_visible again ends in a visible character or is empty.
void ThinkingFilter::hide(qsizetype from) {
    m_visible.truncate(from);
    qsizetype end = m_visible.size();
    while (end > 0 && m_visible.at(end - 1).isSpace())
        --end;
    m_space = m_visible.mid(end);
    m_visible.truncate(end);
}

// A character of the text outside blocks, for good.
void ThinkingFilter::commit(QChar c, qsizetype at) {
    m_kept += c;
    m_keptAt += at;
    // Both lists slide together over the last seven characters, the length of the opening tag.
    // After "<thi", a whole block and "nk>", the window reads as a tag and the text is cut where
    // its "<" stands.
    if (m_kept.size() > openTag.size()) {
        m_kept.remove(0, 1);
        m_keptAt.removeFirst();
    }
    if (m_kept == openTag) {
        // Shown text ends at a "<think>" and nothing after it is shown.
        hide(m_keptAt.first());
        m_cut = true;
    }
}

void ThinkingFilter::append(QStringView piece) {
    for (const QChar c : piece) {
        if (m_cut) return;
        if (m_inside) {
            // Inside a block only its end matters; a "<" may begin it anew.
            m_pending += c;
            // The closing tag has a "<" only at its start, so after a mismatch just the current
            // character can begin a new match: "</th<" leaves "<".
            if (!closeTag.startsWith(m_pending)) m_pending = c == u'<' ? QString(c) : QString();
            if (m_pending == closeTag) {
                m_inside = false;
                m_pending.clear();
            }
            continue;
        }
        if (!m_pending.isEmpty() || c == u'<') {
            if (m_pending.isEmpty()) {
                // The state before the tag's first character, which a block's start restores. In
                // "a ", a block and "b", the space comes back and the result is "a b".
                m_pendingAt = m_visible.size();
                m_spaceBeforePending = m_space;
            }
            m_pending += c;
            if (openTag.startsWith(m_pending)) {
                show(c);
                if (m_pending == openTag) {
                    // A block begins: what was shown of its tag goes again.
                    m_visible.truncate(m_pendingAt);
                    m_space = m_spaceBeforePending;
                    m_inside = true;
                    m_pending.clear();
                }
                continue;
            }
            // Not a tag after all: what was held is text, and this character may begin a tag.
            const QString held = m_pending.chopped(1);
            m_pending.clear();
            // They are the last characters shown.
            const qsizetype base = m_visible.size() - held.size();
            // With "a<th" followed by "x", four characters are shown and three held, so base is 1
            // and the held ones are committed at 1, 2 and 3. The "x" then goes on to the two calls
            // below.
            for (qsizetype k = 0; k < held.size(); ++k) {
                commit(held.at(k), base + k);
                if (m_cut) return;
            }
            if (c == u'<') {
                m_pendingAt = m_visible.size();
                m_spaceBeforePending = m_space;
                m_pending = c;
                show(c);
                continue;
            }
        }
        show(c);
        // White space may still wait in m_space without a place in m_visible, hence -1. That index
        // is never used, since only the position of a "<" is looked up.
        commit(c, c.isSpace() ? -1 : m_visible.size() - 1);
    }
}

bool ThinkingFilter::finish() {
    const qsizetype before = visible().size();
    m_finished = true;
    return visible().size() != before;
}

// The view points into m_visible, so it holds only until the next append; copy it to keep it.
QStringView ThinkingFilter::visible() const {
    if (m_finished || m_cut) return m_visible;
    qsizetype end = m_visible.size();
    // A tag still arriving.
    if (!m_inside && !m_pending.isEmpty()) end = m_pendingAt;
    // The beginning of a tag kept outside blocks, which the next block's removal may complete.
    const qsizetype open = m_kept.lastIndexOf(u'<');
    // This matters while a block follows a partial tag: for "a <thi" and an open block, the "<" is
    // at index 2, the end moves there, and the loop below drops the space, leaving "a".
    if (open >= 0 && openTag.startsWith(QStringView(m_kept).mid(open)))
        end = std::min(end, m_keptAt.at(open));
    while (end > 0 && m_visible.at(end - 1).isSpace())
        --end;
    return QStringView(m_visible).left(end);
}

std::optional<double> retryAfter(const QString& message) {
    static const QRegularExpression phrase(QStringLiteral("try again in ([\\d.]+ms|(\\d+h)?(\\d+m)?([\\d.]+s)?)"));
    const QRegularExpressionMatch match = phrase.match(message);
    if (!match.hasMatch()) return std::nullopt;
    QString duration = match.captured(0);
    duration.remove(QStringLiteral("try again in "));

    // Has to come before the units below, whose minutes pattern would read "250ms" as 250 minutes.
    if (duration.endsWith(QLatin1String("ms"))) {
        bool ok = false;
        const double ms = duration.chopped(2).toDouble(&ok);
        return ok ? ms / 1000.0 : 0.0;
    }
    static const QRegularExpression hours(QStringLiteral("[\\d.]+h"));
    static const QRegularExpression minutes(QStringLiteral("[\\d.]+m"));
    static const QRegularExpression seconds(QStringLiteral("[\\d.]+s"));
    double total = 0;
    // Each unit is looked up on its own and a missing one adds nothing: "1h2m3s" gives 3600 + 120
    // + 3 = 3723 seconds.
    const std::pair<const QRegularExpression*, double> units[] = {{&hours, 3600}, {&minutes, 60}, {&seconds, 1}};
    for (const auto& [pattern, factor] : units) {
        const QRegularExpressionMatch m = pattern->match(duration);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const double n = m.captured(0).chopped(1).toDouble(&ok);
        total += (ok ? n : 0.0) * factor;
    }
    // A phrase without a usable duration matches too and adds up to 0; it counts as no wait named,
    // and chat() then uses its own default.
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
    // Other endpoints get only the three fields above. The switches follow the model in the
    // endpoint passed in, so chat() gets the right ones for each candidate it tries.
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

// Yields nothing for blank lines, other event fields, the end mark and deltas without a text
// content, such as one that carries only a role. Only the first choice is read.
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
