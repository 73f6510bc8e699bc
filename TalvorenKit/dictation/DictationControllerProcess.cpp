#include "dictation/DictationController.h"

#include "dictation/SoundDesign.h"
#include "dictation/TextInserter.h"
#include "indicator/PillController.h"
#include "platform/Async.h"
#include "settings/AppSettings.h"
#include "settings/Diagnostics.h"
#include "settings/RawEnum.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <malloc.h>

namespace talvoren {

namespace {

// The take's messages on the controller's indicator.
class PillIndicator final : public TakeIndicator {
public:
    explicit PillIndicator(DictationController& controller) : m_controller(&controller) {}

    void processing(const QString& text) override {
        if (!m_controller) return;
        show(text);
        m_controller->pill().announceProgress(text);
    }
    void notice(const QString& text) override {
        if (!m_controller) return;
        show(text);
        m_controller->pill().announce(text);
    }
    void message(const QString& text, bool isError, double seconds) override {
        if (m_controller) m_controller->showMessage(text, isError, seconds);
    }
    void success(const QString& label, const std::optional<QString>& typed) override {
        if (m_controller) m_controller->pill().success(label, typed);
    }
    void hide() override {
        if (m_controller) m_controller->pill().hide();
    }

private:
    void show(const QString& text) {
        m_controller->pill().model().setPhase(PillModel::Phase::processing(text));
        m_controller->pill().present();
    }

    QPointer<DictationController> m_controller;
};

constexpr double idleTrimSeconds = 20;

qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

TakeServices DictationController::takeServices() {
    if (!learner) {
        m_ownLearner = std::make_unique<CorrectionLearner>();
        QPointer<DictationController> self(this);
        m_ownLearner->onLearn = [self](const QString& word) {
            if (self) self->learned(word);
        };
        learner = m_ownLearner.get();
    }
    if (!m_takeIndicator) m_takeIndicator = std::make_unique<PillIndicator>(*this);

    TakeServices s;
    AppSettings* settings = m_settings;
    HistoryStore* history = m_history;
    s.settings = [settings, history](const FocusContext& context) {
        TakeSettings taken;
        taken.pipeline = Pipeline::Settings::from(*settings, context, history);
        taken.addTrailingSpace = settings->addTrailingSpace();
        taken.autoLearn = settings->autoLearn();
        return taken;
    };
    s.history = m_history;
    s.learner = learner;
    s.inserter = m_services.inserter ? m_services.inserter : &TextInserter::shared();
    s.indicator = m_takeIndicator.get();
    s.scratchpad = m_services.scratchpad;
    s.ask = m_services.ask;
    QPointer<DictationController> self(this);
    s.playCue = [self](TakeCue cue) {
        if (self) self->playCue(cue == TakeCue::done ? SoundCue::done : SoundCue::error);
    };
    s.recordTrace = traceWriter();
    if (m_services.amendTrace)
        s.amendTrace = m_services.amendTrace;
    else if (!m_services.recordTrace)
        s.amendTrace = [](const DictationTrace& recorded, const QString& outcome) {
            Diagnostics::amend(recorded, outcome);
        };
    s.saveFailed = [](const Samples& samples, const FocusContext& context, DictationMode mode) {
        return FailedStore::save(samples, context, mode);
    };
    s.clearFailed = [] { FailedStore::clear(); };
    s.holdTake = [](const Samples& samples, const FocusContext& context, DictationMode mode) {
        FailedStore::hold(samples, context, mode);
    };
    s.releaseTake = [] { FailedStore::release(); };
    s.lastInsertion = &lastInsertion;
    s.lastFailed = &lastFailed;
    s.now = [] { return QDateTime::currentDateTimeUtc(); };
    s.elapsedMs = monotonicMs;
    // The paste's verdict comes after the take, and may come after the controller.
    s.alive = [self] { return !self.isNull(); };
    s.current = [self, take = m_take, processed = m_processed] {
        return self && self->m_take == take && self->m_processed == processed;
    };
    return s;
}

std::function<void(const DictationTrace&)> DictationController::traceWriter() const {
    if (m_services.recordTrace) return m_services.recordTrace;
    return [](const DictationTrace& trace) { Diagnostics::record(trace); };
}

void DictationController::recordUnheard(const Samples& recorded) {
    DictationTrace trace;
    trace.date = QDateTime::currentDateTimeUtc();
    trace.app = m_context.bundleID;
    trace.mode = toRaw(m_mode);
    trace.audioSeconds = std::round(double(recorded.size()) / AudioRecorder::sampleRate * 10.0) / 10.0;
    trace.outcome = QStringLiteral("empty");
    traceWriter()(trace);
}

void DictationController::process(Samples samples, std::optional<AudioRecorder::TrimRange> untrimmed,
                                  FocusContext context, DictationMode mode, PreviewText liveText,
                                  QList<ChunkTask> chunks, Samples tail, std::optional<PolishTask> polished) {
    ++m_processed;
    auto take = std::make_shared<Take>();
    take->samples = std::move(samples);
    take->untrimmed = untrimmed;
    take->context = std::move(context);
    take->mode = mode;
    take->liveText = std::move(liveText);
    for (const ChunkTask& task : chunks)
        take->chunks << task.transcript;
    take->tail = std::move(tail);
    take->polished = std::move(polished);

    // The task runs beside the main thread, which keeps serving keys, timers and the clipboard;
    // everything it touches of the controller it reaches through the main thread.
    TakeServices services = takeServices();
    // Taken here, on the main thread, so that the task need not wait for it before the upload.
    services.taken = services.settings(take->context);
    auto ended = [this] {
        // The take's audio, upload and reply were freed across the workers' heaps: their pages go
        // back to the system instead of staying with the idle app. Off this thread, and after the
        // app is idle again, so that a trim never delays the next take.
        QThreadPool::globalInstance()->start([] { ::malloc_trim(0); });
        setState(State::idle);
        // What this thread does after a take (the indicator's last frames, the paste's check, the
        // correction watch) leaves its heap holding freed pages after the take's own trim: once
        // that is over, the idle app hands them back too.
        m_timers->schedule(idleTrimSeconds, false,
                           [] { QThreadPool::globalInstance()->start([] { ::malloc_trim(0); }); });
        if (std::function<void()> after = std::exchange(m_afterTake, {})) after();
    };
    if (m_services.runTake) {
        m_services.runTake(services, *take);
        ended();
        return;
    }
    Async::then(QtConcurrent::run([services, take]() mutable {
                    TakeProcessor::run(services, *take);
                    // The take's audio goes now, so that the trim as it ends finds its pages free. The
                    // rest of the take (its field, its tasks) goes with the task once the app is idle:
                    // letting go of a field whose program hangs must not hold up the next take.
                    Samples().swap(take->samples);
                    Samples().swap(take->tail);
                }),
                this, ended);
}

void DictationController::processFile(Samples samples, FocusContext context, std::function<void()> done) {
    if (m_state != State::idle) {
        if (done) done();
        return;
    }
    m_context = context;
    m_mode = DictationMode::dictation;
    m_afterTake = std::move(done);
    setState(State::processing);
    process(std::move(samples), std::nullopt, std::move(context), DictationMode::dictation, QString(), {}, {},
            std::nullopt);
}

void DictationController::checkLearner() {
    if (learner) learner->check();
}

} // namespace talvoren
