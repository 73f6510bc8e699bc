#include "dictation/DictationController.h"

#include "cleanup/AppleModel.h"
#include "dictation/Pipeline.h"
#include "dictation/SoundDesign.h"
#include "indicator/PillController.h"
#include "platform/AppNotifications.h"
#include "platform/Async.h"
#include "platform/Preferences.h"
#include "platform/Questions.h"
#include "platform/SystemPermissions.h"
#include "platform/Workspace.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/Permissions.h"
#include "speech/AudioDevices.h"
#include "speech/LivePreview.h"
#include "speech/OpenAICompatible.h"
#include "speech/Transcriber.h"
#include "speech/VoiceSense.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QtConcurrent>

#include <memory>
#include <utility>

namespace talvoren {

namespace {

constexpr quint64 shiftFlag = KeyCombo::shift;
constexpr quint64 controlFlag = KeyCombo::control;

// The application's standard user defaults, kept for the life of the process.
Preferences& standardDefaults() {
    static auto* defaults = PreferencesDomains::standard().release();
    return *defaults;
}

// Shown beside the user's application, never over its keyboard focus: a key meant for that
// application must not answer it. One at a time: while it waits, a later take asks nothing more.
void askPlaybackAlert(std::function<void(bool)> answer) {
    static QPointer<QMessageBox> open;
    if (open) return;
    auto* box = new QMessageBox;
    open = box;
    box->setWindowTitle(QStringLiteral("Talvoren"));
    box->setIcon(QMessageBox::Question);
    box->setText(QStringLiteral("Sound was playing on this computer"));
    box->setInformativeText(QStringLiteral(
        "Your mic can hear music or videos from the speakers, and Talvoren may type them. Mute the "
        "speakers while you dictate? They come back as soon as you stop, and headphones are never muted. "
        "You can change this under Microphone in Settings."));
    QPushButton* mute = box->addButton(QStringLiteral("Mute While I Talk"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Let Talvoren Hear It"), QMessageBox::RejectRole);
    box->setDefaultButton(mute);
    // Closed without a button: any other answer keeps the sound.
    Questions::askUnasked(box, [answer, mute](QAbstractButton* chosen) { answer(chosen == mute); });
}

} // namespace

DictationController::DictationController() : DictationController(Services{}) {}

DictationController::DictationController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    Services& s = m_services;
    m_settings = s.settings ? s.settings : &AppSettings::shared();
    m_history = s.history;
    if (!m_history && !s.settings) m_history = &HistoryStore::shared();
    m_defaults = s.defaults ? s.defaults : &standardDefaults();
    m_timers = s.timers ? s.timers : &TakeTimers::system();
    if (!s.pill) m_ownPill = std::make_unique<PillController>();
    m_pill = s.pill ? s.pill : m_ownPill.get();
    m_recorder = s.recorder ? std::move(s.recorder) : TakeRecorder::microphone();
    m_preview = std::make_unique<LivePreview>();
    if (!s.permissions) s.permissions = &SystemPermissions::system();
    if (!s.frontmost) s.frontmost = [] { return Workspaces::system().frontmostApplication(); };
    if (!s.capture)
        s.capture = [](const std::optional<RunningApplication>& app, bool readText) {
            return FocusContext::capture(app, readText);
        };
    if (!s.visibleText)
        s.visibleText = [](const std::optional<RunningApplication>& app,
                           const std::shared_ptr<AccessibleElement>& excluding,
                           int limit) { return FocusContext::visibleText(app, excluding, limit); };
    if (!s.cue) s.cue = [this](SoundCue cue) { SoundDesign::shared().play(cue, m_settings->soundTheme()); };
    if (!s.sounds) s.sounds = &SoundClassifiers::system();
    if (!s.previewReady) s.previewReady = [this] { return LivePreview::isReady(m_settings->language()); };
    if (!s.transcribeChunk)
        s.transcribeChunk = [](const Samples& samples, const ProviderEndpoint& endpoint,
                               const QStringList& vocabulary, const CancellationToken& cancel) {
            return Transcriber::transcribe(samples, endpoint, vocabulary, cancel);
        };
    if (!s.askPlaybackQuestion) s.askPlaybackQuestion = askPlaybackAlert;
    if (!s.prewarm)
        s.prewarm = [this] {
            if (m_settings->canUseCloud()) OpenAICompatible::prewarm(m_settings->endpoint());
            const CleanupMode cleanup = m_settings->cleanupMode();
            const bool dictating = m_mode == DictationMode::dictation;
            if (cleanup == CleanupMode::apple ||
                (cleanup == CleanupMode::automatic && (!dictating || !m_settings->canUseCloud())) ||
                (cleanup != CleanupMode::apple && cleanup != CleanupMode::automatic && !dictating))
                AppleModel::prewarm();
        };
    wire();
    if (s.loadFailed) {
        lastFailed = s.loadFailed();
    } else {
        // Reading and decoding a long take takes a while; the launch does not wait for it. A take
        // processed meanwhile has its own say about the failed take.
        const quint64 processed = m_processed;
        Async::then(QtConcurrent::run([] { return FailedStore::load(); }), this,
                    [this, processed](std::optional<FailedStore::Take> take) {
                        if (m_processed == processed && !lastFailed) lastFailed = std::move(take);
                    });
    }
    if (!s.settings) LivePreview::prepare(m_settings->language());
}

DictationController::~DictationController() {
    for (auto* timer : {&m_maxTimer, &m_micCheck, &m_endTimer, &m_chunkTimer})
        stopTimer(*timer);
    for (ChunkTask& task : m_chunkTasks)
        task.cancel.cancel();
    restoreSpeakers();
}

void DictationController::wire() {
    QPointer<DictationController> self(this);
    m_recorder->onLevel = [self](float level) {
        if (self) self->m_pill->model().push(level);
    };
    m_recorder->onBands = [self](std::array<float, 3> bands) {
        if (self) self->m_pill->model().pushBands(bands);
    };
    m_recorder->onDeviceLost = [self] {
        if (self) self->continueOnNextMic(false);
    };
    m_recorder->onEngineReset = [self] {
        if (self) self->restartSameMic();
    };
    // Capture thread: only the preview, which guards its own state, is touched here.
    LivePreview* preview = m_preview.get();
    auto enabled = std::make_shared<std::atomic<bool>>(false);
    m_previewFlag = enabled;
    m_recorder->onChunk = [preview, enabled](const Samples& chunk) {
        if (enabled->load()) preview->feed(chunk);
    };
    m_preview->onText = [self](const QString& text) {
        if (self && self->m_state == State::recording) self->m_pill->model().setLiveText(text);
    };
}

void DictationController::playCue(SoundCue cue) {
    m_services.cue(cue);
}

void DictationController::setState(State state) {
    m_state = state;
    if (onStateChange) onStateChange(state);
    busy = state != State::idle;
}

void DictationController::showMessage(const QString& text, bool isError, double seconds,
                                      const std::optional<QString>& spoken) {
    m_pill->model().setPhase(PillModel::Phase::message(text, isError));
    m_pill->present();
    const QString said = spoken.value_or(text);
    if (!said.isEmpty()) m_pill->announce(said);
    m_pill->scheduleHide(seconds);
}

void DictationController::learned(const QString& word) {
    if (!m_settings->autoLearn()) return;
    if (m_settings->learn(word) && m_state == State::idle)
        showMessage(QStringLiteral("Learned \u201c%1\u201d").arg(word.trimmed()), false, 1.8);
}

// --- Talk-key events ---

void DictationController::hotkeyPressed(quint64 flags) {
    if (paused) return;
    if (m_state == State::recording && m_locked) {
        finish();
        return;
    }
    if (m_state != State::idle) return;
    bool lock = false;
    switch (m_settings->talkMode()) {
    case TalkMode::toggle:
        lock = true;
        break;
    case TalkMode::doubleTap:
        lock = m_lastTapAt && m_timers->now() - *m_lastTapAt < 0.45;
        break;
    case TalkMode::holdOrTap:
    case TalkMode::hold:
        break;
    }
    m_lastTapAt.reset();
    DictationMode mode = DictationMode::dictation;
    if ((flags & shiftFlag) && m_settings->askModeEnabled())
        mode = DictationMode::ask;
    else if ((flags & controlFlag) && m_settings->commandModeEnabled())
        mode = DictationMode::command;
    begin(mode);
    if (lock) lockHandsFree();
}

void DictationController::modifiersChanged(quint64 flags) {
    if (m_state != State::recording || m_mode != DictationMode::dictation) return;
    if ((flags & shiftFlag) && m_settings->askModeEnabled())
        m_mode = DictationMode::ask;
    else if ((flags & controlFlag) && m_settings->commandModeEnabled())
        m_mode = DictationMode::command;
    else
        return;
    m_pill->model().setMode(m_mode);
}

void DictationController::hotkeyReleased(std::optional<double> heldSeconds) {
    if (m_state != State::recording || !m_pressedAt) return;
    const double held = heldSeconds.value_or(m_timers->now() - *m_pressedAt);
    switch (TalkKeyLogic::onRelease(m_settings->talkMode(), held, m_locked)) {
    case TalkKeyLogic::Release::finish:
        finish();
        break;
    case TalkKeyLogic::Release::lockHandsFree:
        lockHandsFree();
        break;
    case TalkKeyLogic::Release::noteTap:
        m_lastTapAt = m_timers->now();
        cancel(std::nullopt);
        break;
    case TalkKeyLogic::Release::keepGoing:
        break;
    }
}

void DictationController::otherKeyDown(qint64, std::optional<double> sincePress) {
    // The talk key held as the modifier of another shortcut: that was no take. A press handled
    // late (a loaded machine, the first take's loading) must not make a key typed well into the
    // take look like one.
    if (m_state != State::recording || m_locked || !m_pressedAt) return;
    if (sincePress.value_or(m_timers->now() - *m_pressedAt) < 0.6) cancel(std::nullopt);
}

// --- A take ---

void DictationController::begin(DictationMode mode) {
    // Reading the focused field below can take a while; the key's hold counts from now.
    const double pressedAt = m_timers->now();
    switch (m_services.permissions->microphoneStatus()) {
    case AuthorizationStatus::notDetermined:
        // The answer is not waited for: the user presses again.
        Permissions::requestMicrophone(*m_services.permissions, {});
        return;
    case AuthorizationStatus::denied:
    case AuthorizationStatus::restricted:
        // The sound server offers no input at all: there is nothing to allow.
        showMessage(QStringLiteral("No microphone found: connect one and try again"), true, 2.4);
        m_services.permissions->openSettings(QString::fromLatin1(Permissions::microphoneSettingsLink));
        return;
    case AuthorizationStatus::authorized:
        break;
    }
    if (!m_settings->isReady()) {
        showMessage(QStringLiteral("Add an API key in Settings"), true, 2.4);
        Q_EMIT AppNotifications::shared().openSettings();
        return;
    }
    const std::optional<RunningApplication> app = m_services.frontmost();
    if (app && !app->bundleIdentifier.isEmpty() &&
        m_settings->blockedApps().contains(app->bundleIdentifier)) {
        const QString name = app->localizedName.isEmpty() ? QStringLiteral("this app") : app->localizedName;
        showMessage(QStringLiteral("Talvoren is off in ") + name, false, 1.4);
        return;
    }

    m_carried.clear();
    m_micWasSilent = false;
    checkLearner();

    const bool ready = m_services.previewReady();
    m_previewEnabled = (m_settings->livePreview() || m_settings->showCaptions()) && ready;
    if (m_previewEnabled) {
        m_preview->start();
        m_previewFlag->store(true);
    }
    m_pill->model().setCaptionsAvailable(ready);

    m_recorder->setDeviceUID(
        AudioDevices::preferredUID(m_settings->inputDeviceUID(), m_settings->preferBuiltInMic()));
    try {
        m_recorder->start();
    } catch (const std::exception& error) {
        restoreSpeakers();
        stopPreview();
        const auto* recorderError = dynamic_cast<const RecorderError*>(&error);
        showMessage(recorderError ? recorderError->message() : QString::fromUtf8(error.what()), true, 2.4);
        return;
    }

    m_context = m_services.capture(app, mode != DictationMode::dictation || m_settings->useScreenContext());
    if (mode != DictationMode::dictation && !m_context.isSecureField &&
        m_context.selectedText.value_or(QString()).isEmpty())
        m_context.conversation = m_services.visibleText(app, m_context.element, 4000);
    if (m_context.isSecureField) {
        restoreSpeakers();
        m_recorder->stop();
        stopPreview();
        if (m_context.fieldsHidden) {
            // Such a program joins the bus only when it starts while the bus is on, as it is now.
            const QString name = m_context.appName.isEmpty() ? QStringLiteral("this app") : m_context.appName;
            showMessage(QStringLiteral("Talvoren can't see the text fields of %1. Quit and reopen %1, "
                                       "then dictate again")
                            .arg(name),
                        true, 4.0);
        } else {
            showMessage(QStringLiteral("Can't dictate into password fields"), true, 2.4);
        }
        return;
    }

    ++m_take;
    m_mode = mode;
    m_locked = false;
    m_pressedAt = pressedAt;
    // The take needs the provider's key: one the keyring did not give is asked for again now, and
    // every request of the take waits for its answer; a prompt the user dismissed is not put back.
    m_settings->readKeyAgain(false);
    setState(State::recording);

    const QString tone = shortLabel(m_settings->tone(m_context));
    m_pill->model().setAppLabel(
        m_context.appName.isEmpty() ? tone : m_context.appName + QStringLiteral(" · ") + tone);
    // The snapshot measures from the screen's bottom edge; the indicator places top-down.
    const QScreen* primary = QGuiApplication::primaryScreen();
    m_pill->showRecording(mode, false,
                          primary ? m_context.caretRectTopDown(primary->geometry().height()) : std::nullopt);
    playCue(SoundCue::start);

    QPointer<DictationController> self(this);
    const quint64 take = m_take;
    m_timers->schedule(0.25, false, [self, take] {
        if (self && self->m_take == take && self->m_state == State::recording) self->muteSpeakers();
    });
    m_services.prewarm();

    m_maxTimer = m_timers->schedule(maxDuration, false, [self, take] {
        if (!self || self->m_take != take) return;
        self->m_maxTimer.reset();
        if (self->m_state == State::recording) self->finish();
    });
    m_micCheck = m_timers->schedule(micCheckDelay(), false, [self, take] {
        if (!self || self->m_take != take) return;
        self->m_micCheck.reset();
        self->checkMicIsAlive();
    });
    m_chunkCut = 0;
    m_chunkTasks.clear();
    if (transcribesInCloud(m_settings->provider()) && m_settings->canUseCloud())
        m_chunkTimer = later(0.25, true, &DictationController::cutChunkAtPause);
}

std::optional<TakeTimers::Id> DictationController::later(double seconds, bool repeats,
                                                         void (DictationController::*step)()) {
    QPointer<DictationController> self(this);
    return m_timers->schedule(seconds, repeats, [self, step] {
        if (self) (self.data()->*step)();
    });
}

void DictationController::stopTimer(std::optional<TakeTimers::Id>& timer) {
    if (timer) m_timers->cancel(*timer);
    timer.reset();
}

void DictationController::stopPreview() {
    if (!m_previewEnabled) return;
    m_previewEnabled = false;
    m_previewFlag->store(false);
    m_preview->stop();
}

void DictationController::lockHandsFree() {
    if (m_state != State::recording) return;
    m_locked = true;
    m_pill->model().setLocked(true);
    stopTimer(m_endTimer);
    if (m_settings->autoStopHandsFree())
        m_endTimer = later(0.25, true, &DictationController::checkNaturalEnd);
}

void DictationController::finish() {
    restoreSpeakers();
    askAboutPlaybackIfNeeded();
    stopTimer(m_endTimer);
    stopTimer(m_maxTimer);
    stopTimer(m_micCheck);

    // Moved, not copied: a long take's first copy costs more than everything else at the release.
    Samples all = std::move(m_carried);
    m_carried.clear();
    if (all.empty()) {
        all = m_recorder->stop();
    } else {
        const Samples recorded = m_recorder->stop();
        all.insert(all.end(), recorded.begin(), recorded.end());
    }
    Chunking chunking = stopChunking();

    PreviewText liveText;
    if (m_previewEnabled) {
        m_previewEnabled = false;
        m_previewFlag->store(false);
        liveText = m_preview->stop();
    }

    const Pipeline::TakeCheck check =
        Pipeline::checkTake(all, m_recorder->voiceSoFar().voiced, *m_services.sounds);
    if (!check.speech) {
        playCue(SoundCue::stop);
        for (ChunkTask& task : chunking.tasks)
            task.cancel.cancel();
        setState(State::idle);
        recordUnheard(all);
        showMessage(check.kept.voicedSeconds < 0.2 ? QStringLiteral("Didn't catch that")
                                                   : QStringLiteral("Didn't hear anyone speaking"),
                    true, 1.6);
        return;
    }

    Samples tail;
    if (!chunking.tasks.isEmpty()) {
        const auto from = std::min<qsizetype>(chunking.cut, qsizetype(all.size()));
        tail.assign(all.begin() + from, all.end());
    }
    setState(State::processing);
    m_pill->model().setPhase(PillModel::Phase::processing(QStringLiteral("Transcribing…")));
    m_pill->present();
    m_pill->announceProgress(QStringLiteral("Transcribing…"));
    // With chunks out, the tail's upload is what the user waits for: the pauses of the whole take
    // are tightened beside it. Without, that tightening comes first either way. The cue, which
    // waits for the sound server, plays once the take is on its way.
    if (chunking.tasks.isEmpty())
        process(Pipeline::tightenedTake(all, check.kept), std::nullopt, m_context, m_mode, liveText, {}, {},
                std::move(chunking.polish));
    else
        process(std::move(all), check.kept, m_context, m_mode, liveText, std::move(chunking.tasks),
                std::move(tail), std::move(chunking.polish));
    playCue(SoundCue::stop);
}

void DictationController::cancel(const std::optional<QString>& message) {
    restoreSpeakers();
    m_askAboutPlayback = false;
    stopTimer(m_endTimer);
    for (ChunkTask& task : m_chunkTasks)
        task.cancel.cancel();
    stopChunking();
    stopTimer(m_maxTimer);
    stopTimer(m_micCheck);
    m_recorder->stop();
    m_carried.clear();
    stopPreview();
    setState(State::idle);
    if (message)
        showMessage(*message, true, 1.2);
    else
        m_pill->hide();
    playCue(SoundCue::cancel);
}

void DictationController::retryLast() {
    if (m_state != State::idle || !lastFailed) return;
    setState(State::processing);
    m_pill->model().setPhase(PillModel::Phase::processing(QStringLiteral("Transcribing…")));
    m_pill->present();
    m_pill->announceProgress(QStringLiteral("Transcribing…"));
    process(lastFailed->samples, std::nullopt, lastFailed->context, lastFailed->mode, QString(), {}, {},
            std::nullopt);
}

} // namespace talvoren
