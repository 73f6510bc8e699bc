#include "dictation/DictationController.h"

#include "dictation/Pipeline.h"
#include "indicator/PillController.h"
#include "platform/Preferences.h"
#include "settings/AppSettings.h"
#include "settings/TrayPresence.h"
#include "speech/AudioDevices.h"
#include "speech/Transcriber.h"

#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace talvoren {

namespace {

constexpr int rate = AudioRecorder::sampleRate;
// A chunk is cut only after more than 7 s of new audio, inside a pause of 0.4 s.
constexpr qsizetype chunkMinimum = 7 * rate;
constexpr qsizetype pauseWindow = 6400;
constexpr qsizetype cutBack = 3200;
constexpr float pauseRMS = 0.012f;

float rms(const Samples& samples) {
    if (samples.empty()) return 0;
    float sum = 0;
    for (float s : samples)
        sum += s * s;
    return std::sqrt(sum / float(samples.size()));
}

// Whether the system's default input is another device than `uid`, and one that hears a voice:
// only then is "the system default" somewhere else to record from.
bool defaultIsAnotherMic(const QString& uid) {
    const std::optional<quint32> id = AudioDevices::defaultInputID();
    if (!id || id == AudioDevices::deviceID(uid)) return false;
    for (const AudioDevice& device : AudioDevices::inputs())
        if (device.id == *id) return AudioDevices::kind(device) != AudioDevices::Kind::loopback;
    return false;
}

} // namespace

qsizetype DictationController::takeLength() const {
    return qsizetype(m_carried.size()) + m_recorder->sampleCount();
}

Samples DictationController::takeSamples(qsizetype lower, qsizetype upper) const {
    const qsizetype carried = qsizetype(m_carried.size());
    lower = std::clamp<qsizetype>(lower, 0, takeLength());
    upper = std::clamp<qsizetype>(upper, lower, takeLength());
    Samples out(m_carried.begin() + std::min(lower, carried), m_carried.begin() + std::min(upper, carried));
    if (upper > carried) {
        const Samples own = m_recorder->samples(std::max(lower, carried) - carried, upper - carried);
        out.insert(out.end(), own.begin(), own.end());
    }
    return out;
}

void DictationController::cutChunkAtPause() {
    if (m_state != State::recording) return;
    const qsizetype count = takeLength();
    if (count - m_chunkCut <= chunkMinimum) return;
    if (rms(takeSamples(count - pauseWindow, count)) >= pauseRMS) return;
    const qsizetype cutPoint = count - cutBack;
    const AudioRecorder::Trimmed chunk = AudioRecorder::trimSilence(takeSamples(m_chunkCut, cutPoint));
    m_chunkCut = cutPoint;
    if (chunk.voicedSeconds <= 0.3) return;

    ChunkTask task;
    task.transcript = QtConcurrent::run([engine = m_services.transcribeChunk, samples = chunk.samples,
                                         endpoint = m_settings->endpoint(),
                                         vocabulary = m_settings->dictionary(), cancel = task.cancel] {
        cancel.throwIfCancelled();
        return Transcriber::stripHallucinations(engine(samples, endpoint, vocabulary, cancel));
    });
    m_chunkTasks << task;

    const CleanupMode cleanup = m_settings->cleanupMode();
    if (m_mode != DictationMode::dictation || cleanup == CleanupMode::rules || cleanup == CleanupMode::off)
        return;
    std::optional<PolishTask> previous;
    if (!m_polishTasks.isEmpty()) previous = m_polishTasks.last();
    auto polishChunk = m_services.polishChunk;
    if (!polishChunk) {
        const Pipeline::Settings settings = Pipeline::Settings::from(*m_settings, m_context, m_history);
        polishChunk = [settings](const QString& raw, const FocusContext& context) {
            const CleanupResult result = Pipeline::polish(raw, context, settings, std::nullopt, {}, false);
            return StreamingPolish::Piece{raw, result.text, result.engine};
        };
    }
    // Each piece waits for its predecessor, so pieces are built strictly in chunk order and each
    // is cleaned up after the text already dictated.
    m_polishTasks << QtConcurrent::run([previous, transcript = task.transcript, context = m_context,
                                        polishChunk]() mutable -> std::optional<StreamingPolish::Piece> {
        std::optional<StreamingPolish::Piece> before;
        if (previous) {
            previous->waitForFinished();
            before = previous->result();
        }
        QString text;
        try {
            QFuture<QString> own = transcript;
            own.waitForFinished();
            text = own.result();
        } catch (...) {
            return std::nullopt;
        }
        if (text.trimmed().isEmpty()) return before.value_or(StreamingPolish::Piece{});
        FocusContext after = context;
        after.textBefore = after.textBefore.value_or(QString());
        if (before) *after.textBefore += QStringLiteral(" ") + before->polished;
        const StreamingPolish::Piece cleaned = polishChunk(text, after);
        return StreamingPolish::Piece{
            StreamingPolish::join({before ? before->raw : QString(), text}),
            StreamingPolish::join({before ? before->polished : QString(), cleaned.polished}), cleaned.engine};
    });
}

DictationController::Chunking DictationController::stopChunking() {
    stopTimer(m_chunkTimer);
    Chunking out;
    out.tasks = std::move(m_chunkTasks);
    out.cut = m_chunkCut;
    if (!m_polishTasks.isEmpty() && m_polishTasks.size() == out.tasks.size())
        out.polish = m_polishTasks.last();
    m_chunkTasks.clear();
    m_polishTasks.clear();
    m_chunkCut = 0;
    return out;
}

void DictationController::checkNaturalEnd() {
    if (m_state != State::recording || !m_locked) {
        stopTimer(m_endTimer);
        return;
    }
    const AudioRecorder::VoiceSoFar voice = m_recorder->voiceSoFar();
    if (voice.voiced < 0.8) return;
    if (voice.since >= VoiceSense::endPause(m_pill->model().liveText(), m_settings->handsFreePause()))
        finish();
}

double DictationController::micCheckDelay() const {
    std::optional<quint32> id = AudioDevices::deviceID(m_recorder->deviceUID());
    if (!id) id = AudioDevices::defaultInputID();
    // Bluetooth microphones take a while to deliver their first sound.
    return id && *id != 0 && AudioDevices::isBluetooth(*id) ? 2.5 : 0.8;
}

void DictationController::restoreRecordingLater(double seconds) {
    QPointer<DictationController> self(this);
    const quint64 take = m_take;
    m_timers->schedule(seconds, false, [self, take] {
        if (self && self->m_take == take && self->m_state == State::recording)
            self->m_pill->showRecording(self->m_mode, self->m_locked, std::nullopt);
    });
}

void DictationController::checkMicIsAlive() {
    if (m_state != State::recording) return;
    if (m_recorder->peakSoFar() >= 0.0001f) return;
    auto restartOn = [this](const QString& uid) {
        m_recorder->stop();
        m_recorder->setDeviceUID(uid);
        try {
            m_recorder->start();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (const auto next = AudioDevices::fallback(m_recorder->deviceUID(), m_settings->preferBuiltInMic())) {
        if (restartOn(next->uid)) {
            showMessage(QStringLiteral("That mic is silent, switched to ") + next->name, true, 2.0);
            restoreRecordingLater(2.0);
            return;
        }
    } else if (!m_recorder->deviceUID().isEmpty() && defaultIsAnotherMic(m_recorder->deviceUID())) {
        if (restartOn(QString())) {
            showMessage(QStringLiteral("Selected mic is silent, switched to the system default"), true, 2.0);
            restoreRecordingLater(2.0);
            return;
        }
    }
    m_micWasSilent = true;
    // The menu's fix, where the menu can be reached; during the setup without a tray the desktop's
    // own settings are the way.
    const TrayPresence& tray = TrayPresence::shared();
    const QString warning =
        tray.menuReachable()
            ? QStringLiteral("Your microphone is silent. Fix it from %1.").arg(tray.menuPlace())
            : QStringLiteral("Your microphone is silent. Check it in your desktop's sound settings.");
    m_pill->model().setLiveText(QStringLiteral("⚠︎ ") + warning);
    // Heard as well as seen: the take goes on, and nothing else tells a screen reader's user why
    // it will be empty. The sign is for the eye.
    m_pill->announce(warning);
}

void DictationController::continueOnNextMic(bool force) {
    if (m_state != State::recording) return;
    const QString lost = m_recorder->deviceUID();
    // The chunks already cut stay the take's: chunking goes on over the carried audio, and only
    // what follows the last cut is still to be sent.
    if (!force) {
        const Samples before = m_recorder->stop();
        m_carried.insert(m_carried.end(), before.begin(), before.end());
    }
    const QString chosen = m_settings->inputDeviceUID() == lost ? QString() : m_settings->inputDeviceUID();
    m_recorder->setDeviceUID(AudioDevices::preferredUID(chosen, m_settings->preferBuiltInMic()));
    try {
        m_recorder->start();
    } catch (const std::exception&) {
        finish();
        return;
    }
    const QString now = m_recorder->deviceUID();
    if (now == lost) return;
    QString name = QStringLiteral("the default mic");
    for (const AudioDevice& device : AudioDevices::inputs())
        if (device.uid == now) {
            name = device.name;
            break;
        }
    showMessage(QStringLiteral("Mic changed, now using ") + name, false, 1.6);
    restoreRecordingLater(1.6);
}

void DictationController::restartSameMic() {
    if (m_state != State::recording) return;
    const Samples before = m_recorder->stop();
    m_carried.insert(m_carried.end(), before.begin(), before.end());
    try {
        m_recorder->start();
    } catch (const std::exception&) {
        continueOnNextMic(true);
    }
}

// --- Speakers ---

void DictationController::muteSpeakers() {
    if (m_mutedSpeakers || AudioDevices::outputIsHeadphones()) return;
    const std::optional<bool> muted = AudioDevices::outputMuted();
    if (!muted || *muted) return;
    switch (m_settings->playbackMode()) {
    case PlaybackMode::ask:
        // The app's own start cue plays through the same output: only other programs count.
        if (AudioDevices::othersArePlaying()) m_askAboutPlayback = true;
        break;
    case PlaybackMode::mute: {
        // The record names the output, so that the same one is unmuted even when the default
        // output changes before the take ends or the program crashes.
        const std::optional<QString> output = AudioDevices::defaultOutputUID();
        if (!output || !AudioDevices::setOutputMuted(*output, true)) return;
        m_mutedSpeakers = *output;
        m_defaults->setBool(QString::fromLatin1(mutedKey), true);
        m_defaults->setString(QString::fromLatin1(mutedOutputKey), *output);
        m_defaults->sync();
        break;
    }
    case PlaybackMode::hear:
        break;
    }
}

void DictationController::restoreSpeakers() {
    if (!m_mutedSpeakers) return;
    AudioDevices::setOutputMuted(*m_mutedSpeakers, false);
    m_mutedSpeakers.reset();
    m_defaults->remove(QString::fromLatin1(mutedKey));
    m_defaults->remove(QString::fromLatin1(mutedOutputKey));
    m_defaults->sync();
}

void DictationController::askAboutPlaybackIfNeeded() {
    if (!m_askAboutPlayback) return;
    m_askAboutPlayback = false;
    m_playbackQuestionDue = true;
    askAboutPlaybackWhenIdle();
}

// 1.2 s after the take, and only when nothing is on by then: after a take still being processed
// (or a new one) the question is skipped for good, so it never takes the keyboard from the
// user's application while text goes to it, nor comes long after the take it is about.
void DictationController::askAboutPlaybackWhenIdle() {
    QPointer<DictationController> self(this);
    m_timers->schedule(1.2, false, [self] {
        if (!self || !self->m_playbackQuestionDue) return;
        self->m_playbackQuestionDue = false;
        if (self->m_settings->playbackMode() != PlaybackMode::ask) return;
        if (self->m_state != State::idle) return;
        self->m_services.askPlaybackQuestion([self](bool mute) {
            if (self) self->m_settings->setPlaybackMode(mute ? PlaybackMode::mute : PlaybackMode::hear);
        });
    });
}

void DictationController::restoreSpeakersAfterCrash(Preferences& defaults) {
    if (defaults.boolValue(QString::fromLatin1(mutedKey)) != true) return;
    const std::optional<QString> output = defaults.stringValue(QString::fromLatin1(mutedOutputKey));
    // A record from before outputs were named can only mean the default output.
    if (output && !output->isEmpty())
        AudioDevices::setOutputMuted(*output, false);
    else
        AudioDevices::setOutputMuted(std::optional<bool>(false));
    defaults.remove(QString::fromLatin1(mutedKey));
    defaults.remove(QString::fromLatin1(mutedOutputKey));
    defaults.sync();
}

void DictationController::restoreSpeakersAfterCrash() {
    auto defaults = PreferencesDomains::standard();
    restoreSpeakersAfterCrash(*defaults);
}

} // namespace talvoren
