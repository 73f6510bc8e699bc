/*
 * Replays a recording at the speed it was spoken, cuts it at pauses and transcribes and polishes
 * the pieces in the background, then compares that with handling everything at once. Two lists of
 * shared futures carry the work: `chunks` holds the raw texts, and `pieces` holds polished text
 * that grows from one entry to the next. The end of the replay stands for the release of the key,
 * and the printed timings count from there or later. Polishing the full transcript and
 * transcribing the recording in one go follow as yardsticks.
 */
#include "cli/Commands.h"

#include "cleanup/StreamingPolish.h"
#include "dictation/Pipeline.h"
#include "speech/AudioRecorder.h"
#include "speech/Transcriber.h"

#include <cmath>
#include <future>

namespace talvoren::CLI {

namespace {

constexpr size_t step = 4000;          // 0.25 s of audio per check
constexpr size_t minimumSpan = 112000; // 7 s since the last cut
constexpr size_t pauseWindow = 6400;   // the 0.4 s before the check
// Compared with the result of rms; a window at or above this level counts as speech and is not
// cut.
constexpr float pauseLevel = 0.012f;
constexpr size_t cutBack = 3200; // the cut sits 0.2 s before the check
// In seconds; a chunk must hold more voice than this to be sent.
constexpr double minimumVoiced = 0.3;

using Piece = StreamingPolish::Piece;

// `from` must be below `to`, or the division is by zero. The sum is kept in double so that many
// tiny squares are not rounded away.
float rms(const Samples& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * double(samples[i]);
    return float(std::sqrt(sum / double(to - from)));
}

Samples slice(const Samples& samples, size_t from, size_t to) {
    return Samples(samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(to));
}

// Sets only the text that comes before, so polishing can treat the new words as a continuation;
// the first chunk passes nullopt.
FocusContext continuing(const std::optional<QString>& textBefore) {
    FocusContext context;
    context.textBefore = textBefore;
    return context;
}

} // namespace

void streamTestCommand(Run& run, const QString& path) {
    const Samples samples =
        awaitResult<Samples>([&] { return AudioRecorder::load(path, AudioRecorder::takeCeiling()); });
    const Pipeline::Settings settings = Pipeline::Settings::from(run.settings);
    const ProviderEndpoint endpoint = settings.endpoint;
    // The audio is moved into the task, so the task does not depend on the caller's buffer. The
    // future is shared because both the piece task and the final collection read the same text.
    auto transcribe = [endpoint](Samples audio) {
        return std::async(std::launch::async, [endpoint, audio = std::move(audio)] {
                   return Transcriber::transcribe(audio, endpoint, {});
               })
            .share();
    };

    // Each piece waits for the piece before it, so pieces are polished one after another in
    // chunk order while the replay and the later chunks go on.
    std::vector<std::shared_future<QString>> chunks;
    std::vector<std::shared_future<std::optional<Piece>>> pieces;
    size_t lastCut = 0;
    // Each turn waits 0.25 s for 4000 samples, which is real time at 16000 samples a second.
    // Samples beyond the last full step are left to the tail.
    for (size_t p = step; p <= samples.size(); p += step) {
        run.sleep(0.25);
        // The first check that can cut is at 116000 samples (7.25 s), as 112000 is not above the
        // minimum. That cut lands at 112800, so the next one can come at 228000 at the earliest.
        // The test also keeps p - pauseWindow from going below zero.
        if (p - lastCut <= minimumSpan) continue;
        if (rms(samples, p - pauseWindow, p) >= pauseLevel) continue;
        // The cut falls in the middle of the quiet window, leaving 0.2 s of pause on each side so
        // that no word is clipped.
        const AudioRecorder::Trimmed chunk = AudioRecorder::trimSilence(slice(samples, lastCut, p - cutBack));
        if (chunk.voicedSeconds > minimumVoiced) {
            run.print(QString::asprintf("  chunk %d sent at %.1fs (%.1fs of audio)", int(chunks.size()) + 1,
                                        double(p) / 16000, double(chunk.samples.size()) / 16000));
            const auto text = transcribe(chunk.samples);
            std::optional<std::shared_future<std::optional<Piece>>> previous;
            if (!pieces.empty()) previous = pieces.back();
            pieces.push_back(std::async(std::launch::async, [text, previous, settings]() -> std::optional<Piece> {
                                 std::optional<Piece> before;
                                 // Waiting here is what puts the pieces in order; the wait is on
                                 // the task's own thread, so the replay goes on.
                                 if (previous) before = previous->get();
                                 QString chunkText;
                                 try {
                                     chunkText = text.get();
                                 } catch (...) {
                                     return std::nullopt;
                                 }
                                 const FocusContext context = continuing(
                                     before ? std::optional(before->polished) : std::nullopt);
                                 const CleanupResult polished =
                                     Pipeline::polish(chunkText, context, settings, std::nullopt, {}, false);
                                 // Both texts include everything before this chunk, so the last
                                 // piece alone stands for all the chunks up to it.
                                 return Piece{
                                     StreamingPolish::join({before ? before->raw : QString(), chunkText}),
                                     StreamingPolish::join({before ? before->polished : QString(), polished.text}),
                                     polished.engine};
                             }).share());
            chunks.push_back(text);
        }
        // Moves on even when too little voice was found and nothing was sent, so that stretch is
        // not heard again in the next chunk or the tail.
        lastCut = p - cutBack;
    }

    const auto release = Clock::now();
    // Everything after the last cut, which is the whole recording when no pause was found.
    const Samples tailAudio = AudioRecorder::trimSilence(slice(samples, lastCut, samples.size())).samples;
    const auto tail = transcribe(tailAudio);
    QStringList texts;
    awaitBlocking([&] {
        // Reading in chunk order keeps the transcript in spoken order, whichever transcription
        // finishes first. Chunks still running at release add to the time printed below.
        for (const auto& chunk : chunks) texts << chunk.get();
        texts << tail.get();
    });
    run.print(QStringLiteral("streamed: release \u2192 transcript %1 (%2 chunks + tail)")
                  .arg(ms(release))
                  .arg(chunks.size()));

    const QString fullRaw = StreamingPolish::join(texts);
    const auto t1 = Clock::now();
    if (!pieces.empty()) {
        const std::optional<Piece> last = awaitResult<std::optional<Piece>>([&] { return pieces.back().get(); });
        // The last piece's raw text already covers the earlier ones, so it alone is enough to find
        // which part of the full transcript still needs polishing.
        const std::optional<QString> rest =
            last ? StreamingPolish::tail(fullRaw, {Piece{last->raw, {}, {}}}) : std::nullopt;
        if (rest) {
            QString restPolished;
            // When the pieces already cover the whole transcript, no further polishing call is
            // made.
            if (!rest->isEmpty())
                restPolished = awaitResult<CleanupResult>([&] {
                                   return Pipeline::polish(*rest, continuing(last->polished), settings, std::nullopt,
                                                           {}, false);
                               }).text;
            // The first time counts from the finished transcript; the second also includes the
            // wait for transcription after the release.
            run.print(QStringLiteral("streamed polish: transcript \u2192 text %1, release \u2192 text %2")
                          .arg(ms(t1), ms(release)));
            run.print(QStringLiteral("streamed polished: ") + StreamingPolish::join({last->polished, restPolished}));
        }
    }

    const auto t2 = Clock::now();
    // Polishes the full transcript with an empty context, as the yardstick for the text joined
    // from pieces.
    const CleanupResult whole = awaitResult<CleanupResult>(
        [&] { return Pipeline::polish(fullRaw, FocusContext{}, settings, std::nullopt, {}, false); });
    run.print(QStringLiteral("whole polish: transcript \u2192 text %1 [%2]").arg(ms(t2), whole.engine));
    run.print(QStringLiteral("whole polished: ") + whole.text);

    const auto t3 = Clock::now();
    // Transcribes the trimmed recording in a single request, which shows how long the wait after
    // release would be without streaming.
    const QString oneShot = awaitResult<QString>([&] {
        return Transcriber::transcribe(AudioRecorder::trimSilence(samples).samples, endpoint, {});
    });
    run.print(QStringLiteral("one-shot: release \u2192 transcript ") + ms(t3));
    run.print(QStringLiteral("streamed text: ") + texts.join(QLatin1Char(' ')));
    run.print(QStringLiteral("one-shot text: ") + oneShot);
}

} // namespace talvoren::CLI
