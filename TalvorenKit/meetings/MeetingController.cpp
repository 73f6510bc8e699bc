/*
 * Runs one meeting recording from start to hand-over. start() saves a Meeting, starts a Recorder
 * and arms two timers: one rebuilds the status and may stop a quiet recording, the other turns
 * recorded sound into "You:" and "Them:" lines. askLive() and catchMeUp() put those lines into a
 * model's prompt. Blocking work runs on QtConcurrent workers that get copies of what they need,
 * and continuations bound to the controller write the results back to its members. stop() reads
 * the recorder's final facts before releasing it, then passes the meeting's id to processing.
 */
#include "meetings/MeetingController.h"

#include "cleanup/Assistant.h"
#include "cleanup/Chat.h"
#include "meetings/MeetingStore.h"
#include "platform/Async.h"
#include "platform/AudioCodec.h"
#include "settings/DateStyle.h"
#include "speech/AudioRecorder.h"
#include "speech/Transcriber.h"

#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent>

namespace talvoren {

namespace {

// The speaker names here must match the prefixes transcribeLiveSlice() writes, "You: " and "Them:
// "; changing one without the other leaves the model with labels it can't place.
const char* askInstructions =
    "Answer the user's question about the meeting that's happening right now, using only this live "
    "transcript. "
    "\"You\" is the user; \"Them\" is the other side of the call. Be brief: one to three sentences, or a few "
    "bullets for lists. Quote who said it when it helps. If the transcript doesn't say, say so plainly.";
const char* catchUpInstructions =
    "Summarise this meeting so far for someone who just looked away: 3 to 5 short bullets (what's being "
    "discussed, anything decided, anything someone said they'd do). \"You\" is the user. Use only what's in "
    "the "
    "transcript. Output only the bullets.";

// The two known error types carry their own message(), so they are tried before the general
// what(). start() stores the result in the meeting and returns it to the user.
QString errorMessage(const std::exception& error) {
    if (const auto* file = dynamic_cast<const AudioFileError*>(&error)) return file->message();
    if (const auto* recorder = dynamic_cast<const RecorderError*>(&error)) return recorder->message();
    return QString::fromUtf8(error.what());
}

// Clamping at 0 gives short lists back whole: with a count of 80, 100 lines start at index 20 and
// 50 lines start at index 0.
QStringList lastLines(const QStringList& lines, qsizetype count) {
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

// One side of a slice: its voiced samples' text, or none.
std::optional<QString>
sideText(const std::vector<float>& samples, const MeetingSettings& settings,
         const std::function<QString(const std::vector<float>&, const MeetingSettings&)>& transcribe) {
    if (samples.empty() || !transcribe) return std::nullopt;
    const AudioRecorder::Trimmed voiced = AudioRecorder::trimSilence(samples);
    // Exactly one second of voice still counts as too little, so such a slice is never sent to
    // transcription.
    if (voiced.voicedSeconds <= 1.0) return std::nullopt;
    QString text;
    try {
        text = transcribe(voiced.samples, settings);
    } catch (...) {
        // A failed transcription ends like silence, with no text, so the other side of the same
        // slice can still give its line.
        return std::nullopt;
    }
    // Stripping comes before the empty check, so a text made up only of hallucinated phrases adds
    // no line.
    text = Transcriber::stripHallucinations(text).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace

MeetingController::MeetingController(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    m_statusTimer.setInterval(m_env.statusIntervalMs);
    QObject::connect(&m_statusTimer, &QTimer::timeout, this, &MeetingController::refreshStatus);
    m_liveTimer.setSingleShot(true);
    m_liveTimer.setInterval(m_env.liveIntervalMs);
    // The next slice comes a full interval after the previous one has finished.
    QObject::connect(&m_liveTimer, &QTimer::timeout, this, [this] {
        // Taken before the slice runs. If another recording has started by the time it ends, the
        // numbers differ and the timer is left to that recording's own startLive().
        const quint64 generation = m_generation;
        Async::then(transcribeLiveSlice(), this, [this, generation] {
            if (generation == m_generation && isRecording() && !m_stopping) m_liveTimer.start();
        });
    });
}

MeetingController::~MeetingController() = default;

std::optional<QDateTime> MeetingController::startedAt() const {
    if (!m_recorder) return std::nullopt;
    return m_recorder->startedAt();
}

std::optional<QString> MeetingController::start() {
    // Every way out of start() goes through here, so startFinished comes once per call, before the
    // caller gets the returned message. The signal carries an empty string for none.
    auto finish = [this](std::optional<QString> message) {
        Q_EMIT startFinished(message.value_or(QString()), isRecording());
        return message;
    };
    // A second start while one is under way (a double click on the toggle) is refused.
    if (m_current || m_starting) return finish(std::nullopt);
    if (!m_env.microphoneAuthorized()) return finish(QStringLiteral("No microphone found: connect one, then start again"));

    const QDateTime now = m_env.now().toUTC();
    Meeting meeting;
    // UTC time to the whole second, with colons turned into hyphens: 09:30:05Z becomes 09-30-05Z.
    // The store derives the recording's folder from this id.
    meeting.id = now.toString(Qt::ISODate).replace(QLatin1Char(':'), QLatin1Char('-'));
    meeting.title = QStringLiteral("Meeting ") + DateStyle::abbreviatedWithTime(now);
    meeting.date = now;
    meeting.status = Meeting::Status::recording;
    meeting.appName = m_env.appName();
    // An event chosen by the user wins over whatever the calendar says is happening now. With
    // neither, the dated title set above stays.
    const std::optional<CalendarMeeting> event = pendingEvent ? pendingEvent : m_env.happeningNow();
    if (event) {
        meeting.title = event->title;
        meeting.calendarTitle = event->title;
        meeting.attendees = event->attendees;
        meeting.templateKind = MeetingTemplates::guess(event->title);
    }
    // Used up by this start, so a later one can't take over its title and attendees.
    pendingEvent.reset();
    // Saved before the recorder starts, so a failed start still leaves a meeting; the catch below
    // saves it again with its error.
    m_env.store->save(meeting);

    m_starting = true;
    std::unique_ptr<Recorder> recorder = m_env.makeRecorder();
    try {
        recorder->start(m_env.store->folder(meeting.id), m_env.microphone());
    } catch (const std::exception& error) {
        m_starting = false;
        meeting.status = Meeting::Status::failed;
        meeting.error = errorMessage(error);
        m_env.store->save(meeting);
        return finish(meeting.error);
    }
    m_starting = false;

    // The recorder holds these callbacks, so they go through a QPointer, which reads null once the
    // controller is destroyed.
    QPointer<MeetingController> self(this);
    recorder->onMicChanged = [self](const QString& name) {
        if (!self) return;
        self->showMicNote(QStringLiteral("Mic changed: now recording you on ") + name + QLatin1Char('.'),
                          self->m_env.now().addSecs(micChangedSeconds));
    };
    // With no end time the note stays until a later microphone change replaces it or the next
    // start() clears it.
    recorder->onMicFailed = [self](const QString& sentence) {
        if (self) self->showMicNote(sentence, std::nullopt);
    };
    // m_recorder and m_current are set together, and all state of the previous recording is
    // replaced before the first signal, so a slot that reads the getters sees only the new
    // recording.
    m_recorder = std::move(recorder);
    m_current = meeting;
    m_stoppingForQuiet = false;
    m_stopping = false;
    m_micNote.reset();
    ++m_generation;
    // Levels start at zero without a warning. The sources are read only here; each refresh carries
    // them over.
    m_status = Status{0, 0, true, m_recorder->capturesSystemAudio(), m_recorder->sources(), std::nullopt};
    m_liveLines.clear();
    m_liveAnswers.clear();
    m_catchUp.reset();
    Q_EMIT currentChanged();
    Q_EMIT statusChanged();
    Q_EMIT liveLinesChanged();
    Q_EMIT liveAnswersChanged();
    Q_EMIT catchUpChanged();
    startLive();
    m_statusTimer.start();
    // Recording the microphone alone is not a failure: the recording runs on, and the message only
    // tells the user what is left out.
    if (m_recorder->capturesSystemAudio()) return finish(std::nullopt);
    return finish(QString::fromUtf8(micOnly));
}

// Written to both places: m_status shows the note at once, and m_micNote lets refreshStatus() put
// it back over the warning it works out itself.
void MeetingController::showMicNote(const QString& text, std::optional<QDateTime> until) {
    m_micNote = MicNote{text, until};
    m_status.warning = text;
    Q_EMIT statusChanged();
}

void MeetingController::startLive() {
    // The setting is read once per recording. When it is off, slices are made only when askLive()
    // asks for one.
    if (m_env.liveNotes()) m_liveTimer.start();
}

std::optional<QString> MeetingController::takeNotes(const CalendarMeeting& event) {
    if (isRecording() || m_starting) return std::nullopt;
    pendingEvent = event;
    std::optional<QString> message = start();
    // start() can refuse before it reaches the event, which would otherwise wait for the next
    // start.
    if (!isRecording()) pendingEvent.reset();
    return message;
}

void MeetingController::toggle() {
    if (isRecording())
        stop();
    else
        start();
}

QFuture<void> MeetingController::stop() {
    if (!m_current || !m_recorder || m_stopping) return QtFuture::makeReadyFuture();
    // While this is set, refreshStatus() and a second stop() return early and leave the recorder
    // alone.
    m_stopping = true;
    Meeting meeting = *m_current;
    m_liveTimer.stop();
    m_statusTimer.stop();
    const MeetingRecorder::Stopped stopped = m_recorder->stop();
    // Needs the recorder's start time, so it comes before m_recorder is released. Milliseconds
    // become seconds: 90500 gives 90.5.
    meeting.duration = double(m_recorder->startedAt().msecsTo(m_env.now())) / 1000.0;
    m_env.store->save(meeting);
    m_current.reset();
    m_recorder.reset();
    m_stopping = false;
    Q_EMIT currentChanged();
    if (!m_env.process) return QtFuture::makeReadyFuture();
    // Settings are read here, on the main thread; the worker gets copies and never touches the
    // controller.
    const MeetingSettings settings = m_env.settings();
    auto process = m_env.process;
    const QString id = meeting.id;
    return QtConcurrent::run([process, id, stopped, settings] {
        process(id, stopped.micHasAudio, stopped.systemHasAudio, settings);
    });
}

void MeetingController::setTemplate(MeetingTemplate kind) {
    if (!m_current) return;
    // Changed in m_current as well as in the store, because stop() saves a copy of m_current and
    // would otherwise write the old template back.
    m_current->templateKind = kind;
    Q_EMIT currentChanged();
    m_env.store->save(*m_current);
}

void MeetingController::refreshStatus() {
    if (!m_recorder || m_stopping) return;
    const QDateTime now = m_env.now();
    const std::optional<Side> mic = m_recorder->mic();
    const std::optional<Side> call = m_recorder->call();
    double quiet = 0;
    double limit = quietLimit;
    // Once the call has been heard, only its silence counts, however much the user speaks. At the
    // default limit of 240, a call last heard 241 seconds ago ends the recording.
    if (call && call->lastHeard) {
        quiet = double(call->lastHeard->msecsTo(now)) / 1000.0;
    } else {
        // A call never heard gets more patience, counted from the user's last sound or, without
        // one, from the start: 2.5 times 240 is 600 seconds.
        const QDateTime since = mic && mic->lastHeard ? *mic->lastHeard : m_recorder->startedAt();
        quiet = double(since.msecsTo(now)) / 1000.0;
        limit = 2.5 * quietLimit;
    }
    if (m_env.autoStop() && !m_stoppingForQuiet && quiet > limit) {
        // Keeps further ticks from queuing another stop before the first one runs; start() clears
        // it.
        m_stoppingForQuiet = true;
        // A task of its own, so that this refresh returns at once.
        QTimer::singleShot(0, this, [this] { stop(); });
        return;
    }
    Status next;
    next.capturingMic = !mic || mic->capturing;
    next.micLevel = mic && mic->capturing ? mic->level : 0;
    next.callLevel = call ? call->level : 0;
    next.capturingCall = m_recorder->capturesSystemAudio();
    next.sources = m_status.sources;
    if (!next.capturingCall) {
        // The call warning needs over 30 seconds of recording, a microphone that has heard
        // something and a call that never has. Once the call is heard, it doesn't return.
        next.warning = QString::fromUtf8(onlyYourSide);
    } else if (double(m_recorder->startedAt().msecsTo(now)) / 1000.0 > 30 && !(call && call->lastHeard) &&
               mic && mic->lastHeard) {
        next.warning = QString::fromUtf8(notHearingCall);
    }
    // An expired note is dropped first, so the warning worked out above shows again in the same
    // refresh.
    if (m_micNote && m_micNote->until && now >= *m_micNote->until) m_micNote.reset();
    if (m_micNote) next.warning = m_micNote->text;
    if (next == m_status) return;
    // Compared with the status on show, so a lasting warning is announced once, while one that
    // went away and came back is announced again.
    const bool newWarning = next.warning && next.warning != m_status.warning;
    m_status = next;
    Q_EMIT statusChanged();
    // The live card shows it as it comes: heard as it comes too.
    if (newWarning && m_env.announce) m_env.announce(*m_status.warning);
}

// The share of a's words, of three or more characters, found in b. It is not symmetric: "We can
// ship it Friday" against "can ship Friday morning" gives 3 of 3, or 1.0; swapped, 3 of 4, or
// 0.75. Repeated words in a count each time.
double MeetingController::overlap(const QString& a, const QString& b) {
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    auto words = [](const QString& text) {
        QStringList out;
        for (const QString& piece : text.toLower().split(separators, Qt::SkipEmptyParts))
            if (piece.size() >= 3) out << piece;
        return out;
    };
    const QStringList left = words(a);
    if (left.isEmpty()) return 0;
    const QStringList rightList = words(b);
    const QSet<QString> right(rightList.begin(), rightList.end());
    qsizetype shared = 0;
    for (const QString& word : left)
        if (right.contains(word)) ++shared;
    return double(shared) / double(left.size());
}

QFuture<void> MeetingController::transcribeLiveSlice() {
    // One slice at a time: a caller arriving during another gets a finished future and goes on
    // with the lines already there.
    if (!m_recorder || m_slicing) return QtFuture::makeReadyFuture();
    m_slicing = true;
    MeetingRecorder::Live live = m_recorder->drainLive();
    const MeetingSettings settings = m_env.settings();
    auto transcribe = m_env.transcribe;
    using Texts = std::pair<std::optional<QString>, std::optional<QString>>;
    // The two sides one after the other, never in parallel.
    return Async::then(QtConcurrent::run([live = std::move(live), settings, transcribe]() -> Texts {
                           std::optional<QString> mine = sideText(live.mic, settings, transcribe);
                           std::optional<QString> theirs = sideText(live.call, settings, transcribe);
                           return {mine, theirs};
                       }),
                       this, [this](const Texts& texts) {
                           m_slicing = false;
                           const auto& [mine, theirs] = texts;
                           // Your line is dropped when more than 0.6 of its words are also in
                           // theirs, and theirs is kept. Three shared words of five is exactly
                           // 0.6, so both stay.
                           const qsizetype before = m_liveLines.size();
                           if (mine && !(theirs && overlap(*mine, *theirs) > 0.6))
                               m_liveLines << QStringLiteral("You: ") + *mine;
                           if (theirs) m_liveLines << QStringLiteral("Them: ") + *theirs;
                           if (m_liveLines.size() != before) Q_EMIT liveLinesChanged();
                       });
}

QFuture<void> MeetingController::askLive(const QString& asked) {
    const QString question = asked.trimmed();
    if (question.isEmpty() || !isRecording()) return QtFuture::makeReadyFuture();
    const LiveAnswer entry{QUuid::createUuid(), question, std::nullopt};
    // Added without an answer before any waiting, so the question shows at once; answerWith()
    // fills it in later.
    m_liveAnswers << entry;
    Q_EMIT liveAnswersChanged();
    // The answer goes to the entry with this id wherever it is now; a new recording has emptied
    // the list when the entry is gone, and the answer is then dropped.
    const QUuid id = entry.id;
    auto answerWith = [this, id](const QString& answer) {
        for (LiveAnswer& item : m_liveAnswers)
            if (item.id == id) {
                item.answer = answer;
                Q_EMIT liveAnswersChanged();
                return;
            }
    };
    // A fresh slice goes first, so the newest speech can be in the prompt. The continuation
    // returns a future itself, and unwrap() makes the caller's future end only when the answer is
    // in place.
    return Async::then(transcribeLiveSlice(), this,
                       [this, question, answerWith]() -> QFuture<void> {
                           if (m_liveLines.isEmpty()) {
                               answerWith(QStringLiteral("Nothing's been said yet."));
                               return QtFuture::makeReadyFuture();
                           }
                           const QString prompt = QStringLiteral("Transcript so far:\n") +
                                                  lastLines(m_liveLines, 120).join(QLatin1Char('\n')) +
                                                  QStringLiteral("\n\nQuestion: ") + question;
                           const MeetingSettings settings = m_env.settings();
                           auto ask = m_env.ask;
                           return Async::then(
                               QtConcurrent::run([ask, prompt, settings] {
                                   try {
                                       return Cleanup::stripThinking(
                                           ask(QString::fromUtf8(askInstructions), prompt, settings));
                                   } catch (...) {
                                       // Any failure becomes a sentence stored as the answer, so
                                       // the entry doesn't stay open.
                                       return QString::fromUtf8(couldNotAnswer);
                                   }
                               }),
                               this, answerWith);
                       })
        .unwrap();
}

QFuture<void> MeetingController::catchMeUp() {
    // Works from the lines already there and, unlike askLive(), makes no new slice. A second
    // request during the first is ignored.
    if (m_liveLines.isEmpty() || m_catchingUp) return QtFuture::makeReadyFuture();
    m_catchingUp = true;
    Q_EMIT catchUpChanged();
    const QString prompt = lastLines(m_liveLines, 80).join(QLatin1Char('\n'));
    const MeetingSettings settings = m_env.settings();
    auto ask = m_env.ask;
    enum class Outcome { answered, noModel, failed };
    using Result = std::pair<Outcome, QString>;
    return Async::then(QtConcurrent::run([ask, prompt, settings]() -> Result {
                           try {
                               return {Outcome::answered,
                                       Cleanup::stripThinking(
                                           ask(QString::fromUtf8(catchUpInstructions), prompt, settings))};
                           } catch (const CommandError&) {
                               // Must stand before the catch-all to be told apart: without a model
                               // the earlier summary stays, while a failed call clears it.
                               return {Outcome::noModel, {}};
                           } catch (...) {
                               return {Outcome::failed, {}};
                           }
                       }),
                       this, [this](const Result& result) {
                           if (result.first == Outcome::answered)
                               m_catchUp = result.second;
                           else if (result.first == Outcome::failed)
                               m_catchUp.reset();
                           m_catchingUp = false;
                           Q_EMIT catchUpChanged();
                       });
}

} // namespace talvoren
