#pragma once

#include "cleanup/StreamingPolish.h"
#include "dictation/ChunkAssembly.h"
#include "dictation/FailedStore.h"
#include "dictation/Pipeline.h"
#include "dictation/SpokenEdits.h"
#include "dictation/TakeHandoffs.h"
#include "settings/Diagnostics.h"
#include "settings/FocusContext.h"
#include "settings/SharedTypes.h"
#include "speech/AudioRecorder.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

class CorrectionLearner;
class HistoryStore;
class TextInserter;

// Everything one finished take hands to its processing.
struct Take {
    Samples samples; // trimmed and pause-tightened, 16 kHz mono
    // Set when `samples` is still the whole recording, of which this part is kept: the processing
    // tightens its pauses beside the tail's upload instead of before it.
    std::optional<AudioRecorder::TrimRange> untrimmed;
    FocusContext context;
    DictationMode mode = DictationMode::dictation;
    PreviewText liveText;           // the live preview's, for when the provider cannot be reached
    QList<QFuture<QString>> chunks; // in cut order; empty when none was cut
    Samples tail;                   // after the last cut, untrimmed
    std::optional<QFuture<std::optional<StreamingPolish::Piece>>> polished;
};

// The settings a take reads, taken once on the main thread when processing begins.
struct TakeSettings {
    Pipeline::Settings pipeline;
    bool addTrailingSpace = true;
    bool autoLearn = true;
};

// The engines a take runs; each blocks and may run beside the main thread. The defaults are the
// real pipelines.
struct TakeEngines {
    std::function<std::optional<Transcript>(const QList<QFuture<QString>>&, const Samples&,
                                            const ChunkAssembly::Inputs&)>
        assemble;
    std::function<Transcript(const Samples&, const Pipeline::Settings&, const PreviewText& liveFallback,
                             const Pipeline::StatusCallback&)>
        transcribe;
    std::function<CleanupResult(const QString& raw, const FocusContext&, const Pipeline::Settings&)> polish;
    std::function<QString(const QString& instruction, const std::optional<QString>& selection,
                          const FocusContext&, const Pipeline::Settings&)>
        command;
    std::function<std::optional<LanguageID::Detection>(const QString& text, const QStringList& hints)>
        detectLanguage;
    std::function<bool(const QString& text, const QString& target)> alreadyIn;

    static TakeEngines real();
};

// What the processing reaches of its owner, the dictation controller. Everything here but the
// engines and the clocks is touched on the main thread only.
struct TakeServices {
    TakeEngines engines = TakeEngines::real();
    std::function<TakeSettings(const FocusContext&)> settings;
    // The settings already taken as processing began; unset, `settings` is asked first.
    std::optional<TakeSettings> taken;
    HistoryStore* history = nullptr;
    CorrectionLearner* learner = nullptr;
    TextInserter* inserter = nullptr;
    TakeIndicator* indicator = nullptr;
    ScratchpadSink* scratchpad = nullptr;
    AskHandoff* ask = nullptr;
    std::function<void(TakeCue)> playCue;
    std::function<void(const DictationTrace&)> recordTrace;
    // Gives a trace already recorded the outcome the paste's verdict found, after the take.
    std::function<void(const DictationTrace& recorded, const QString& outcome)> amendTrace;
    // False when the take's audio could not be kept on disk.
    std::function<bool(const Samples&, const FocusContext&, DictationMode)> saveFailed;
    std::function<void()> clearFailed;
    // Keep the take's audio on disk while it is processed, and let it go once the take has
    // ended here, so a run that dies on the way leaves it to be offered at the next launch.
    // Called beside the main thread; they touch nothing of the controller.
    std::function<void(const Samples&, const FocusContext&, DictationMode)> holdTake;
    std::function<void()> releaseTake;
    // The controller's memory of the last insertion and of the failed take kept for retry.
    std::optional<Insertion>* lastInsertion = nullptr;
    std::optional<FailedStore::Take>* lastFailed = nullptr;
    std::function<QDateTime()> now;
    std::function<qint64()> elapsedMs; // a monotonic clock
    // False once the owner of the pointers above is gone; what runs after the take (the paste's
    // verdict) then touches none of them. Unset, they live for good.
    std::function<bool()> alive;
    // False once a later take has begun: the verdict on this one's paste is no longer told on the
    // indicator the new take has. Unset, it always is.
    std::function<bool()> current;
};

// The end of a take: transcript, "scratch that" and spoken edits, ask mode, clean-up or the
// command, the scratchpad or the insertion, with history, trace, cue and indicator. Never throws.
namespace TakeProcessor {

// Blocks until the take is done (the answer of a refused paste may come later); run it beside
// the main thread, which must keep turning its event loop meanwhile.
void run(const TakeServices& services, const Take& take);

// "12 words", "1 word", "3-item list", with " · " and the note when there is one.
QString resultLabel(const QString& output, const std::optional<QString>& languageNote);
// The note shown with a result when the speech was not plain English or differs from the
// output language.
std::optional<QString> languageNote(const std::optional<LanguageID::Detection>& detection,
                                    const QString& outputLanguage);
// Whether the text before the caret of the take's field ends with the last 30 characters of
// `output`, read now, and differs from what stood there as the take began (an earlier take of the
// same words is not this one); none when there is no field or it tells no text. Our own boxes are
// read on the main thread only.
std::optional<bool> pasteShows(const FocusContext& field, const QString& output);

} // namespace TakeProcessor

} // namespace talvoren
