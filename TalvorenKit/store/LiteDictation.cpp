/*
 * Runs a take through its phases: start() opens the recorder, finish() stops it, trims the silence
 * and hands the samples to a worker thread, and written() applies the result back on the main
 * thread. The worker gets copies of what it needs and does not touch the object. A take number
 * ties each result to the moment it was started, so that clear() can outdate a take without
 * waiting for its worker. State changes go through small setters that signal only when the value
 * differs, and the views redraw from those signals.
 */
#include "store/LiteDictation.h"

#include "cleanup/Chat.h"
#include "platform/Clipboard.h"
#include "platform/SystemPermissions.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <optional>

namespace talvoren {

namespace {

// The outcome of writing one take, carried back to the main thread.
struct Outcome {
    // Empty when the take failed; then `error` holds the text to show.
    std::optional<LiteDictation::Written> written;
    QString error;
};

// This application itself, as the clean-up sees the field it writes for.
FocusContext ownContext() {
    FocusContext context;
    context.appName = QStringLiteral("Talvoren");
    // The same id later picks the tone in written() and is stored with the history item, so the
    // settings, the tone and the history agree on which application the text was for.
    context.bundleID = QGuiApplication::desktopFileName();
    return context;
}

} // namespace

// The pointers are borrowed from shared objects: LiteDictation does not delete them, and they have
// to outlive it. `now` keeps its default clock.
LiteDictation::Services LiteDictation::Services::application() {
    Services s;
    s.settings = &AppSettings::shared();
    s.history = &HistoryStore::shared();
    s.clipboard = &Clipboards::system();
    s.microphoneAllowed = [] {
        const AuthorizationStatus status = SystemPermissions::system().microphoneStatus();
        // A permission not yet decided counts as allowed, so that a first take goes on to open the
        // recorder instead of failing with the microphone message.
        return status == AuthorizationStatus::authorized || status == AuthorizationStatus::notDetermined;
    };
    s.write = [](const Samples& samples, const Pipeline::Settings& settings, const FocusContext& context) {
        Written w;
        w.transcript = Pipeline::transcribe(samples, settings, false, {}, QString());
        w.cleaned = Pipeline::polish(w.transcript.text, context, settings, std::nullopt, {}, false);
        return w;
    };
    return s;
}

// The start time calls m_s.now(), which works because m_s is declared before m_started and so is
// set up first. `now` must hold a function, or this call throws.
LiteDictation::LiteDictation(Services services, QObject* parent)
    : QObject(parent), m_s(std::move(services)), m_recorder(std::make_unique<AudioRecorder>()),
      m_started(m_s.now()) {
    // The recorder's callback holds a guarded pointer, which turns null once this object is gone.
    // Levels outside the listening phase are ignored, so a late one cannot undo the zero set by
    // finish() or clear().
    QPointer<LiteDictation> self(this);
    m_recorder->onLevel = [self](float level) {
        if (!self || self->m_phase.kind != PhaseCase::listening) return;
        self->m_level = level;
        Q_EMIT self->levelChanged();
    };
}

LiteDictation::~LiteDictation() = default;

LiteDictation& LiteDictation::shared() {
    // Parented to the application, which deletes it on its way out. The first call therefore has
    // to come after the application object exists.
    static LiteDictation* instance = new LiteDictation(Services::application(), qApp);
    return *instance;
}

void LiteDictation::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    Q_EMIT textChanged();
}

// The message is part of the comparison: a failure with another message signals, while a second
// refusal of the microphone straight after the first does not.
void LiteDictation::setPhase(Phase phase) {
    if (phase == m_phase) return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void LiteDictation::setCopied(bool copied) {
    if (copied == m_copied) return;
    m_copied = copied;
    Q_EMIT copiedChanged();
}

void LiteDictation::start() {
    if (m_phase.kind == PhaseCase::listening || m_phase.kind == PhaseCase::working) return;
    if (m_s.microphoneAllowed && !m_s.microphoneAllowed()) {
        setPhase({PhaseCase::failed, microphoneMessage});
        return;
    }
    try {
        m_recorder->start();
    } catch (const RecorderError& error) {
        setPhase({PhaseCase::failed, error.message()});
        return;
    } catch (const std::exception& error) {
        setPhase({PhaseCase::failed, QString::fromUtf8(error.what())});
        return;
    }
    // Reached once the recorder runs. A failed start leaves the take number, the start time and
    // the copied flag as they were.
    ++m_take;
    m_started = m_s.now();
    setCopied(false);
    setPhase({PhaseCase::listening, {}});
}

void LiteDictation::finish() {
    if (m_phase.kind != PhaseCase::listening) return;
    const Samples samples = m_recorder->stop();
    m_level = 0;
    Q_EMIT levelChanged();
    AudioRecorder::Trimmed trimmed = AudioRecorder::trimSilence(samples);
    // Measured on voice, not on length: ten seconds with 0.2 of voice fail here, and the document
    // stays untouched.
    if (trimmed.voicedSeconds <= 0.3) {
        setPhase({PhaseCase::failed, tooShortMessage});
        return;
    }
    setPhase({PhaseCase::working, {}});
    // The time from start() to finish(), silence included: 2500 ms give 2.5. A clock set back
    // during the take would give a negative span, which becomes 0.
    const double duration = std::max<qint64>(0, m_started.msecsTo(m_s.now())) / 1000.0;
    const FocusContext context = ownContext();
    const Pipeline::Settings settings = Pipeline::Settings::from(*m_s.settings, context);
    // Compared again when the result arrives. If take 3 is being written and clear() raises the
    // number to 4, the result of 3 no longer matches.
    const quint64 take = m_take;
    auto write = m_s.write;
    auto* watcher = new QFutureWatcher<Outcome>(this);
    // Connected before setFuture(), so that a very quick worker cannot finish unheard. As a child
    // of this object the watcher goes with it, and a worker still running then has nobody to
    // report to.
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, take, duration] {
        const Outcome outcome = watcher->result();
        watcher->deleteLater();
        // Cleared (or replaced) while it was written: the take is dropped.
        if (take != m_take) return;
        if (!outcome.written) {
            setPhase({PhaseCase::failed, outcome.error});
            return;
        }
        written(*outcome.written, duration);
    });
    watcher->setFuture(QtConcurrent::run([write, samples = std::move(trimmed.samples), settings, context] {
        Outcome outcome;
        // Failures are turned into text inside the worker. An exception left to escape would be
        // thrown again by result() on the main thread.
        try {
            outcome.written = write(samples, settings, context);
        } catch (const std::exception& error) {
            outcome.error = Cleanup::describe(error);
        } catch (...) {
            outcome.error = QStringLiteral("Something went wrong");
        }
        return outcome;
    }));
}

// The order matters: copy() takes the whole document, so the piece has to be in it first, and the
// copied flag is set before the done phase, so the status line is right when that phase is
// announced. The history keeps just this piece. onFinished comes last, when all state is settled.
void LiteDictation::written(const Written& result, double duration) {
    const QString piece = result.cleaned.text.trimmed();
    setText(appended(m_text, piece));
    copy();

    const FocusContext context = ownContext();
    HistoryItem item;
    item.date = m_s.now();
    item.appName = context.appName;
    item.bundleID = context.bundleID;
    item.raw = result.transcript.text;
    item.text = piece;
    item.tone = m_s.settings->tone(std::optional<QString>(context.bundleID));
    item.duration = duration;
    item.cleanup = result.cleaned.engine;
    item.transcriber = result.transcript.engine;
    m_s.history->add(item);

    setPhase({PhaseCase::done, {}});
    if (onFinished) onFinished();
}

QString LiteDictation::appended(const QString& document, const QString& piece) {
    // The two empty cases avoid a stray space at the start or the end. Otherwise "Hi." and
    // "There." give "Hi. There."
    if (document.isEmpty()) return piece;
    if (piece.isEmpty()) return document;
    if (document.endsWith(QLatin1Char('\n'))) return document + piece;
    return document + QLatin1Char(' ') + piece;
}

void LiteDictation::copy() {
    if (m_text.isEmpty()) return;
    m_s.clipboard->writeText(m_text, false);
    setCopied(true);
}

// Goes idle at once even while a take is being written. The worker is not interrupted, so a new
// take can start before the old one has ended.
void LiteDictation::clear() {
    // A new number: a take being written now finds itself outdated and is dropped.
    ++m_take;
    if (m_phase.kind == PhaseCase::listening) {
        // The microphone is not left open behind an idle page.
        m_recorder->stop();
        m_level = 0;
        Q_EMIT levelChanged();
    }
    setText(QString());
    setCopied(false);
    setPhase({PhaseCase::idle, {}});
}

} // namespace talvoren
