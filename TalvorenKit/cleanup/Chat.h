#pragma once

#include "platform/Cancellation.h"
#include "settings/ProviderEndpoint.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace talvoren::Cleanup {

// True exactly when TALVOREN_DEBUG is "1"; read once.
bool debug();

// Removes every complete "<think>…</think>" block and trims; an unclosed block stays.
QString stripThinking(const QString& text);

// The part of a streaming answer that may be shown, kept up as pieces arrive at a cost in
// proportion to the piece: complete "<think>…</think>" blocks removed, nothing from an unclosed
// one on, white space trimmed at both ends (what `stripThinking` and a cut at a "<think>" left in
// its result give for the whole text so far). Until `finish`, the end that may still turn out to
// be a tag ("<", "<th", or a "<thi" that a block's removal may join to what follows it) is held
// back, so what is shown only ever grows.
class ThinkingFilter {
public:
    void append(QStringView piece);
    // The answer has ended: nothing is held back any more. True when that shows more.
    bool finish();
    // The text to show.
    QStringView visible() const;

private:
    void commit(QChar c, qsizetype at);
    void show(QChar c);
    void hide(qsizetype from);

    bool m_inside = false;   // within a "<think>" not yet closed
    bool m_cut = false;      // the text shown so far holds a "<think>": nothing more is shown
    bool m_finished = false; // the answer ended
    // The text since the last point where a tag could begin: a beginning of "<think>" outside a
    // block, of "</think>" inside one.
    QString m_pending;
    qsizetype m_pendingAt = 0;   // where the pending text begins in m_visible
    QString m_spaceBeforePending; // the white space held back when it began
    // What the whole text so far shows, the end held back by `visible` included.
    QString m_visible;
    QString m_space; // white space after the visible text, shown when more text follows
    // The last characters of the text kept outside blocks and where each is in m_visible, to
    // find a "<think>" that only the removal of a block brought together.
    QString m_kept;
    QList<qsizetype> m_keptAt;
};

// Seconds to wait, read from a provider's "try again in …" rate-limit message; capped at two hours.
std::optional<double> retryAfter(const QString& message);

// Whether the endpoint is Groq's: its base URL names Groq's host.
bool isGroq(const ProviderEndpoint& endpoint);

// The chat-completions request body, with Groq's reasoning switches for its model families.
QJsonObject payload(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
                    double temperature);

// The text piece one server-sent-events line carries; none for anything else.
std::optional<QString> sseDelta(const QString& line);

// Groq's fallback models, tried in this order after the configured one.
const QStringList& rateLimitFallbacks();

// Asks the endpoint's chat model (`cleanupModel`) for an answer: one system and one user
// message. On Groq, rate-limited models are skipped until their wait is over and the fallback
// models follow; a model the provider no longer serves is replaced once through the model
// resolver. Returns the answer without reasoning blocks (possibly empty). Blocks; run it off the
// main thread. Throws APIError, HttpError (transport) or Cancelled.
QString chat(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
             double temperature, const CancellationToken& cancel = {});

// The streaming form: `onText` gets the visible answer so far after every piece, on the main
// thread (the call waits for it). When the stream fails before anything arrived, the plain
// chat() answers instead and `onText` gets its answer once.
QString chatStream(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
                   double temperature, const std::function<void(const QString&)>& onText,
                   const CancellationToken& cancel = {});

// The user-facing sentence of any error a chat call throws.
QString describe(const std::exception& error);

// When a model may be asked again after a rate limit; none when it never was limited.
std::optional<QDateTime> limitedUntil(const QString& model);
// The clock of the cool-down table; tests set their own. None restores the wall clock.
void setClock(std::function<QDateTime()> clock);
// Forgets every cool-down (a fresh process, in tests).
void resetRateLimits();

} // namespace talvoren::Cleanup
