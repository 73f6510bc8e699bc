/*
 * Sends chat requests and gets an answer out of them despite rate limits, missing models and
 * broken streams. chat() walks through candidate models, asks each through chatOnce and notes in a
 * process-wide table until when a limited one should rest. chatStream parses the event stream as
 * bytes arrive, feeds a ThinkingFilter and lets a Shower carry the visible text to the main
 * thread; if it fails before any text came, it hands over to chat(). Two kinds of lock are in
 * play: limitLock for the table and the clock, and one in each Shower for the filter shared with
 * the main thread.
 */
#include "cleanup/Chat.h"

#include "cleanup/Cleanup.h"
#include "platform/MainThread.h"
#include "settings/APIError.h"
#include "settings/ModelResolver.h"
#include "speech/OpenAICompatible.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace talvoren::Cleanup {

namespace {

// Guards limitTable and clockOverride. It is not recursive, so code that holds it must not call
// now(), coolingDown() or limitedUntil().
std::mutex limitLock;
// Keyed by model id alone, whatever the endpoint. Entries whose time has passed stay until
// overwritten or reset; readers compare them with the clock.
std::map<QString, QDateTime> limitTable;
std::function<QDateTime()> clockOverride;

// A clock set by setClock runs under limitLock, so it must not call back into the functions that
// take this lock.
QDateTime now() {
    std::lock_guard lock(limitLock);
    return clockOverride ? clockOverride() : QDateTime::currentDateTimeUtc();
}

bool coolingDown(const QString& model, const QDateTime& at) {
    std::lock_guard lock(limitLock);
    const auto it = limitTable.find(model);
    return it != limitTable.end() && it->second > at;
}

void debugLine(const QString& line) {
    if (!debug()) return;
    std::printf("debug %s\n", qPrintable(line));
    std::fflush(stdout);
}

QByteArray body(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
                double temperature, bool stream) {
    QJsonObject object = payload(instructions, prompt, endpoint, temperature);
    if (stream) object.insert(QStringLiteral("stream"), true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One plain request to exactly the endpoint's model, with no retry. A reply without a string
// content in its first choice is a bad response, while an empty string is a valid answer.
QString chatOnce(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
                 double temperature, const CancellationToken& cancel) {
    HttpRequest request = OpenAICompatible::request(endpoint, QStringLiteral("/chat/completions"));
    request.cancel = cancel;
    request.setHeader("Content-Type", "application/json");
    request.body = body(instructions, prompt, endpoint, temperature, false);
    const QJsonObject reply = OpenAICompatible::send(request);

    const QJsonValue choices = reply.value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        throw APIError::badResponse();
    const QJsonValue message = choices.toArray().first().toObject().value(QLatin1String("message"));
    if (!message.isObject()) throw APIError::badResponse();
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!content.isString()) throw APIError::badResponse();

    // Recorded only once the reply has proved usable. Since chat() passes a copy of the endpoint,
    // this names the fallback or replacement that really answered.
    setLastModel(endpoint.cleanupModel);
    return stripThinking(content.toString());
}

bool isRateLimit(const std::exception& error) {
    const auto* api = dynamic_cast<const APIError*>(&error);
    return api && api->kind() == APIError::Kind::http && api->status() == 429;
}

// Hands the text shown so far to the main thread. From another thread the handing over is
// paced: at most one is waiting at a time and they follow each other no faster than a display
// draws, each with the latest text, so that a long answer costs in proportion to its length
// rather than once over for every piece.
class Shower {
public:
    // The state is shared with the queued calls, which may run after this object is gone, and so
    // holds its own copy of the callback. m_onText is only a reference and must outlive the
    // Shower.
    explicit Shower(const std::function<void(const QString&)>& onText)
        : m_state(std::make_shared<State>()), m_onText(onText) {
        m_state->onText = onText;
        // On the main thread a queued call could not run while the stream blocks it, and without
        // an application there is no event loop to queue to; in both cases the text is handed over
        // directly.
        m_inline = !QCoreApplication::instance() ||
                   QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    ~Shower() {
        // A stream that ended in an error shows nothing more.
        std::lock_guard lock(m_state->lock);
        m_state->done = true;
    }
    Shower(const Shower&) = delete;
    Shower& operator=(const Shower&) = delete;

    // The filter is changed only under `lock()`.
    void changed(const ThinkingFilter& filter) {
        if (!m_onText) return;
        if (m_inline) return m_onText(filter.visible().toString());
        std::lock_guard lock(m_state->lock);
        m_state->latest = &filter;
        m_state->fresh = true;
        // A delivery already on its way will read the newest text, so ten pieces arriving
        // meanwhile cost one call of onText instead of ten.
        if (m_state->waiting) return;
        m_state->waiting = true;
        const std::shared_ptr<State> state = m_state;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [state] { deliver(state); }, Qt::QueuedConnection);
    }
    std::mutex& lock() { return m_state->lock; }
    // The last text is shown before the stream's caller goes on; nothing arrives after.
    void finish() {
        if (m_inline || !m_onText) return;
        const std::shared_ptr<State> state = m_state;
        // The stream's thread waits here, so the filter is still alive when it is read. Setting
        // done turns a delivery still queued or on a timer into a no-op, and fresh avoids showing
        // the same text twice.
        MainThread::run([state] {
            QString text;
            bool fresh = false;
            {
                std::lock_guard lock(state->lock);
                fresh = state->fresh;
                if (fresh) text = state->latest->visible().toString();
                state->done = true;
                state->fresh = false;
            }
            if (fresh) state->onText(text);
        });
    }

private:
    struct State {
        std::mutex lock;
        // Not owned: it points to the filter in chatStream and may be read only under the lock and
        // while done is false.
        const ThinkingFilter* latest = nullptr;
        // The filter has changed since its text was last taken for showing.
        bool fresh = false;
        // A delivery is queued or waits on its timer.
        bool waiting = false;
        bool done = false;
        std::function<void(const QString&)> onText;
        QElapsedTimer sinceShown;
    };
    static constexpr qint64 frameMs = 16;

    // Runs on the main thread, from the queue or from its own timer.
    static void deliver(const std::shared_ptr<State>& state) {
        QString text;
        {
            std::lock_guard lock(state->lock);
            if (state->done) return;
            // Before the first delivery the timer is not valid and a full frame counts as passed,
            // so the first text shows without delay. If the last one was 5 ms ago, this call comes
            // back in 11 ms, with waiting still true so that no second one is queued.
            const qint64 since = state->sinceShown.isValid() ? state->sinceShown.elapsed() : frameMs;
            if (since < frameMs) {
                QTimer::singleShot(int(frameMs - since), QCoreApplication::instance(),
                                   [state] { deliver(state); });
                return;
            }
            // Cleared under the same lock that covers reading the text: a piece added later finds
            // waiting false and queues its own delivery, so none is lost.
            state->waiting = false;
            state->fresh = false;
            text = state->latest->visible().toString();
            state->sinceShown.start();
        }
        // Called without the lock, so a slow callback does not keep the stream from adding text.
        state->onText(text);
    }

    std::shared_ptr<State> m_state;
    const std::function<void(const QString&)>& m_onText;
    bool m_inline = true;
};

} // namespace

const QStringList& rateLimitFallbacks() {
    static const QStringList models{QStringLiteral("openai/gpt-oss-20b"), QStringLiteral("openai/gpt-oss-120b"),
                                    QStringLiteral("llama-3.3-70b-versatile")};
    return models;
}

QString describe(const std::exception& error) {
    if (const auto* api = dynamic_cast<const APIError*>(&error)) return api->message();
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) return http->message();
    return QString::fromUtf8(error.what());
}

// Also returns a moment that has already passed; the caller has to compare it with the clock.
std::optional<QDateTime> limitedUntil(const QString& model) {
    std::lock_guard lock(limitLock);
    const auto it = limitTable.find(model);
    if (it == limitTable.end()) return std::nullopt;
    return it->second;
}

void setClock(std::function<QDateTime()> clock) {
    std::lock_guard lock(limitLock);
    clockOverride = std::move(clock);
}

void resetRateLimits() {
    std::lock_guard lock(limitLock);
    limitTable.clear();
}

// Tries the candidates in order until one answers. Only a rate limit leads to the next one; any
// other error, a cancel included, leaves at once.
QString chat(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
             double temperature, const CancellationToken& cancel) {
    // Away from Groq this is the only candidate and therefore also the last, so it is asked even
    // while it cools down.
    QStringList candidates{endpoint.cleanupModel};
    if (isGroq(endpoint))
        for (const QString& fallback : rateLimitFallbacks())
            if (fallback != endpoint.cleanupModel) candidates << fallback;

    std::optional<APIError> lastError;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString& candidate = candidates.at(i);
        const bool last = i == candidates.size() - 1;
        // A cooling model costs no request; the last one is asked all the same.
        if (!last && coolingDown(candidate, now())) continue;

        // A copy per candidate, so that the payload and the recorded model name follow the model
        // really asked.
        ProviderEndpoint attempt = endpoint;
        attempt.cleanupModel = candidate;
        try {
            try {
                return chatOnce(instructions, prompt, attempt, temperature, cancel);
            } catch (const std::exception& error) {
                if (!ModelResolver::isModelMissing(error)) throw;
                const auto replacement =
                    ModelResolver::best(ModelResolver::Kind::chat, attempt, OpenAICompatible::models, cancel);
                // Without a different model to turn to, the original error goes on to the handler
                // below.
                if (!replacement || *replacement == candidate) throw;
                // Told before the replacement is asked, so the receiver hears of it even if that
                // request fails.
                if (const auto receiver = ModelResolver::onResolved())
                    receiver(ModelResolver::Kind::chat, candidate, *replacement, endpoint.provider);
                ProviderEndpoint replaced = attempt;
                replaced.cleanupModel = *replacement;
                // Outside the inner try, so a replacement that is missing as well is not resolved
                // a second time.
                return chatOnce(instructions, prompt, replaced, temperature, cancel);
            }
        } catch (const APIError& error) {
            if (!isRateLimit(error)) throw;
            debugLine(candidate + QStringLiteral(" rate-limited: ") + error.serverMessage().left(80));
            // A wait in milliseconds is read without a limit; bound it before it becomes an integer
            // (a number past 2^63 ms cannot be cast) to the two hours a named wait is capped at.
            const double named = retryAfter(error.serverMessage()).value_or(60.0);
            const double wait = named > 0 ? std::min(named, 7200.0) : 0.0;
            // Worked out before the lock below is taken, because now() locks the same mutex.
            const QDateTime until = now().addMSecs(static_cast<qint64>(wait * 1000.0));
            {
                // Always under the candidate's own id, also after a replacement answered 429.
                std::lock_guard lock(limitLock);
                limitTable[candidate] = until;
            }
            lastError = error;
        }
    }
    // The last candidate is always asked, so a loop that runs to its end has stored at least that
    // one's rate-limit error.
    if (lastError) throw *lastError;
    throw APIError::badResponse();
}

// Splits the reply into lines by hand, since a chunk may end in the middle of a line or of a
// character. The text shown on the way comes from the filter, the returned one from stripping the
// whole raw text at the end.
QString chatStream(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
                   double temperature, const std::function<void(const QString&)>& onText,
                   const CancellationToken& cancel) {
    // Everything received, reasoning included. It lives outside the try so that the handler below
    // can tell whether any text had arrived.
    QString raw;
    try {
        HttpRequest request = OpenAICompatible::request(endpoint, QStringLiteral("/chat/completions"));
        request.cancel = cancel;
        request.setHeader("Content-Type", "application/json");
        request.setHeader("Accept", "text/event-stream");
        request.body = body(instructions, prompt, endpoint, temperature, true);

        // Kept as bytes and decoded only as a whole line, so a UTF-8 character split between two
        // chunks stays intact.
        QByteArray pending;   // bytes of a line not yet ended
        bool afterCR = false; // a CR ended the last line; a following LF belongs to it
        bool done = false;
        QByteArray errorBody; // first 2000 bytes of a failed reply
        // Declared before the shower and so destroyed after it: the shower's destructor marks the
        // state done while the filter still exists.
        ThinkingFilter filter;
        Shower shower(onText);
        auto handleLine = [&](const QByteArray& bytes) {
            const QString line = QString::fromUtf8(bytes);
            // Checked here because sseDelta gives the same empty result for the end mark as for a
            // line to be skipped.
            if (line.startsWith(QLatin1String("data:")) && line.mid(5).trimmed() == QLatin1String("[DONE]")) {
                done = true;
                return;
            }
            const auto piece = sseDelta(line);
            if (!piece || piece->isEmpty()) return;
            raw += *piece;
            {
                // The main thread may be reading the filter. The lock is released before
                // changed(), which takes the same mutex.
                std::lock_guard lock(shower.lock());
                filter.append(*piece);
            }
            shower.changed(filter);
        };

        const HttpResponse head = OpenAICompatible::session().stream(
            request, [&](const HttpResponse& response, QByteArrayView chunk) {
                // A failed reply is no event stream; its start is collected for the error message.
                // With 1900 bytes held and a chunk of 300, 100 more are taken.
                if (response.status < 200 || response.status > 299) {
                    const qsizetype room = std::max<qsizetype>(0, 2000 - errorBody.size());
                    errorBody += chunk.first(std::min(room, chunk.size())).toByteArray();
                    return true;
                }
                for (const char c : chunk) {
                    // The flag lives outside the callback, so a CR at the end of one chunk and an
                    // LF at the start of the next still count as one line end.
                    if (afterCR && c == '\n') {
                        afterCR = false;
                        continue;
                    }
                    afterCR = c == '\r';
                    if (c == '\n' || c == '\r') {
                        handleLine(pending);
                        pending.clear();
                        if (done) return false;
                    } else {
                        pending += c;
                    }
                }
                return true;
            });

        // Prefers the message in the JSON error object, else takes the first 200 bytes as they
        // are. The error is caught below, and as no text has arrived, chat() takes over.
        if (head.status < 200 || head.status > 299) {
            QString message;
            const QJsonDocument doc = QJsonDocument::fromJson(errorBody);
            const QJsonValue nested = doc.object().value(QLatin1String("error")).toObject().value(QLatin1String("message"));
            if (doc.isObject() && nested.isString())
                message = nested.toString();
            else
                message = QString::fromUtf8(errorBody.left(200));
            throw APIError::http(head.status, message);
        }
        // The last line may come without a line end.
        if (!done && !pending.isEmpty()) handleLine(pending);
        bool more = false;
        {
            std::lock_guard lock(shower.lock());
            // Releases an end held back as a possible tag, such as a final "<", which is now known
            // to be plain text.
            more = filter.finish();
        }
        if (more) shower.changed(filter);
        shower.finish();

        const QString answer = stripThinking(raw);
        // If only reasoning came, raw is not empty and this error reaches the caller; if nothing
        // came, chat() is asked.
        if (answer.isEmpty()) throw APIError::badResponse();
        setLastModel(endpoint.cleanupModel);
        return answer;
    } catch (const Cancelled&) {
        // A cancel must not start the second request below, even when nothing has arrived yet.
        throw;
    } catch (const std::exception& error) {
        // Once anything has been shown, a second answer would contradict it.
        if (!raw.isEmpty()) throw;
        debugLine(QStringLiteral("stream fell back: ") + describe(error));
    }
    // Starts over with the configured model, now with the cool-downs, fallbacks and replacement
    // that the streaming request does without. Its errors go straight to the caller, with onText
    // not called.
    const QString answer = chat(instructions, prompt, endpoint, temperature, cancel);
    if (onText) MainThread::run([&] { onText(answer); });
    return answer;
}

} // namespace talvoren::Cleanup
