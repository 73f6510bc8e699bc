#include "dictation/TakeProcessor.h"

#include "cleanup/EmailFormat.h"
#include "cleanup/ListFormat.h"
#include "cleanup/TextHelpers.h"
#include "cleanup/VoiceEdit.h"
#include "dictation/CorrectionLearner.h"
#include "dictation/TextInserter.h"
#include "platform/Accessibility.h"
#include "platform/MainThread.h"
#include "settings/HistoryStore.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>
#include <future>

namespace talvoren {

namespace {

constexpr int sampleRate = 16000;
constexpr qsizetype verifyTail = 30;
constexpr qint64 verifyReadLimit = 300;

const QString didntCatch = QStringLiteral("Didn't catch that");
const QString copiedMessage = QStringLiteral("Copied to clipboard — grant Accessibility to auto-paste");
const QString blockedMessage =
    QStringLiteral("This app blocked pasting: it's on your clipboard and in Scratchpad");
const QString unansweredMessage =
    QStringLiteral("This app isn't responding: your text is on your clipboard and in Scratchpad");
const QString lateMessage = QStringLiteral("The app took your text after all: no need to paste it again");
const QString retrySuffix = QStringLiteral(" — audio saved, retry from the menu");
const QString unsavedRetrySuffix = QStringLiteral(" — retry from the menu");

// The failure's own sentence, as the user is shown it.
QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Carries one take from its transcript to its outcome; lives for the one call of run().
class Run {
public:
    Run(const TakeServices& services, const Take& take) : m_s(services), m_take(take), m_ctx(take.context) {}
    ~Run() {
        if (m_tightening.isValid()) m_tightening.waitForFinished();
        if (m_reread.isValid()) m_reread.waitForFinished();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void go() {
        m_start = m_s.elapsedMs();
        // A field its program was too busy to read as the take began is read again beside the
        // transcription, so the text is spaced as the field stands.
        if (m_ctx.textUnanswered)
            m_reread = QtConcurrent::run([context = m_ctx]() mutable {
                context.readUnanswered();
                return context;
            });
        if (m_take.untrimmed) {
            const Take* take = &m_take;
            m_tightening = QtConcurrent::run(
                [take] { return Pipeline::tightenedTake(take->samples, *take->untrimmed); });
        }
        if (m_s.taken)
            m_settings = *m_s.taken;
        else
            MainThread::run([&] { m_settings = m_s.settings(m_ctx); });
        // Off the main thread: a take started while the keyring is still being read waits for it.
        m_settings.pipeline.settleKey();
        m_trace.date = m_s.now();
        m_trace.app = m_ctx.bundleID;
        m_trace.mode = toRaw(m_take.mode);
        m_trace.chunks = int(m_take.chunks.size());
        try {
            process();
        } catch (const std::exception& error) {
            fail(describe(error));
        } catch (...) {
            fail(QStringLiteral("Something went wrong"));
        }
    }

private:
    int msSince(qint64 from) const { return int(m_s.elapsedMs() - from); }

    // The take's audio as it is sent whole, kept for a retry or timed: trimmed and tightened.
    const Samples& audio() {
        if (!m_take.untrimmed) return m_take.samples;
        if (!m_audio) m_audio = m_tightening.takeResult();
        return *m_audio;
    }

    void finishTrace(bool withTotal) {
        if (withTotal) m_trace.totalMs = msSince(m_start);
        m_trace.audioSeconds = std::round(double(audio().size()) / sampleRate * 10.0) / 10.0;
    }

    void record(bool withTotal = true) {
        finishTrace(withTotal);
        if (m_s.recordTrace) m_s.recordTrace(m_trace);
    }

    void show(const QString& text, bool isError, double seconds) {
        MainThread::run([&] {
            if (m_s.indicator) m_s.indicator->message(text, isError, seconds);
        });
    }

    void cue(TakeCue which) {
        MainThread::run([&] {
            if (m_s.playCue) m_s.playCue(which);
        });
    }

    HistoryItem historyItem(const QString& raw, const QString& text) {
        HistoryItem item;
        item.date = m_s.now();
        item.appName = m_ctx.appName;
        item.bundleID = m_ctx.bundleID;
        item.raw = raw;
        item.text = text;
        item.tone = m_settings.pipeline.tone;
        item.duration = double(audio().size()) / sampleRate;
        item.transcriber = m_transcript.engine;
        return item;
    }

    void addHistory(const HistoryItem& item) {
        MainThread::run([&] {
            if (m_s.history) m_s.history->add(item);
        });
    }

    void transcribe() {
        bool fromAssembly = false;
        if (!m_take.chunks.isEmpty()) {
            const ChunkAssembly::Inputs inputs{m_settings.pipeline.endpoint, m_settings.pipeline.dictionary,
                                               m_settings.pipeline.spokenLanguages};
            if (auto assembled = m_s.engines.assemble(m_take.chunks, m_take.tail, inputs)) {
                m_transcript = *assembled;
                fromAssembly = true;
            }
        }
        if (!fromAssembly) {
            const Pipeline::StatusCallback status = [this](const QString& text) {
                MainThread::run([&] {
                    if (m_s.indicator) m_s.indicator->notice(text);
                });
            };
            m_transcript = m_s.engines.transcribe(audio(), m_settings.pipeline, m_take.liveText, status);
        }
        m_fromChunks = fromAssembly;
        m_trace.transcribeMs = msSince(m_start);
        m_trace.transcriber = m_transcript.engine;
    }

    void process() {
        transcribe();
        if (m_reread.isValid()) m_ctx = m_reread.takeResult();
        // White space alone is nothing said: there is nothing to clean up or type.
        if (m_transcript.text.trimmed().isEmpty()) {
            m_trace.outcome = QStringLiteral("empty");
            record(false);
            show(didntCatch, true, 1.4);
            return;
        }
        m_transcribedAt = m_s.elapsedMs();
        MainThread::run([&] {
            if (m_s.lastFailed) m_s.lastFailed->reset();
            if (m_s.clearFailed) m_s.clearFailed();
        });

        bool command = m_take.mode == DictationMode::command;
        if (m_take.mode == DictationMode::ask) {
            handOverAsk();
            return;
        }
        if (m_take.mode == DictationMode::dictation) {
            if (SpokenEdits::isScratch(m_transcript.text)) {
                scratch();
                return;
            }
            bool edit = false;
            MainThread::run(
                [&] { edit = SpokenEdits::isEdit(m_transcript.text, *m_s.lastInsertion, m_ctx, m_s.now()); });
            if (edit) {
                m_trace.mode = QStringLiteral("voice-edit");
                command = true;
            }
        }

        auto detection = m_transcript.language;
        if (!detection)
            detection = m_s.engines.detectLanguage(m_transcript.text, m_settings.pipeline.spokenLanguages);
        m_note = TakeProcessor::languageNote(detection, m_settings.pipeline.outputLanguage);

        if (command)
            runCommand();
        else
            cleanUp();

        // Without a scratchpad the text is typed like any other rather than lost. A command's
        // answer is typed in the file manager, where a paste may still land; our own windows
        // take no paste at all.
        if ((!command || m_ctx.isOwnWindow()) && m_ctx.hasNoTextTarget() && m_s.scratchpad) {
            toScratchpad(command);
            return;
        }
        insert(command);
    }

    void handOverAsk() {
        MainThread::run([&] {
            if (m_s.indicator) m_s.indicator->hide();
        });
        HistoryItem item = historyItem(m_transcript.text, m_transcript.text);
        item.cleanup = QStringLiteral("ask");
        item.mode = DictationMode::ask;
        addHistory(item);
        m_trace.outcome = QStringLiteral("ask");
        record();
        if (!m_s.ask) return;
        std::promise<void> handled;
        MainThread::run(
            [&] { m_s.ask->handle(m_transcript.text, m_ctx, [&handled] { handled.set_value(); }); });
        handled.get_future().wait();
    }

    void scratch() {
        // The field is read, and waited on, here on the take's thread, so a program slow to answer
        // its selection never holds up the app's windows; the last insertion is the main thread's,
        // and only the keys and the notice go there.
        TextInserter* inserter = m_s.inserter;
        std::optional<Insertion> last;
        ClipboardSnapshot selection;
        MainThread::run([&] {
            last = *m_s.lastInsertion;
            // Selecting the text to delete makes many programs take the selection for it.
            if (inserter && last) selection = inserter->selectionNow();
        });
        const std::optional<Insertion> found = last;
        const auto notice = SpokenEdits::scratch(last, m_ctx, m_s.now(), [inserter](qsizetype count) {
            bool sent = false;
            MainThread::run([&] { sent = inserter && inserter->deleteBackward(int(count)); });
            return sent;
        });
        MainThread::run([&] {
            if (found && !last) {
                if (*m_s.lastInsertion == found) m_s.lastInsertion->reset();
                if (inserter) inserter->giveSelectionBackAfterEdit(selection, found->text);
            }
            if (m_s.indicator) m_s.indicator->message(notice.text, notice.isError, notice.seconds);
        });
        m_trace.outcome = QStringLiteral("scratch");
        record();
    }

    void runCommand() {
        MainThread::run([&] {
            if (m_s.indicator) m_s.indicator->processing(QStringLiteral("Working on it…"));
        });
        std::optional<QString> selection;
        bool selectedLast = false;
        MainThread::run([&] {
            if (m_ctx.selectedText.value_or(QString()).isEmpty()) {
                if (auto selected = SpokenEdits::selectRecent(*m_s.lastInsertion, m_ctx, m_s.now())) {
                    selection = selected;
                    selectedLast = true;
                }
            }
        });
        if (!selectedLast) {
            if (!m_ctx.selectedText)
                selection = m_s.inserter ? m_s.inserter->copySelection() : std::nullopt;
            else
                selection = m_ctx.selectedText;
        }

        std::optional<QString> result;
        const auto replacement = VoiceEdit::replacement(m_transcript.text);
        if (replacement && selection) result = VoiceEdit::apply(*replacement, *selection);
        if (!result) result = m_s.engines.command(m_transcript.text, selection, m_ctx, m_settings.pipeline);

        const bool hasSelection = selection && !selection->isEmpty();
        QString out = hasSelection ? *result : m_ctx.spaced(*result, false);
        if (selectedLast) {
            MainThread::run([&] {
                if (*m_s.lastInsertion) out = SpokenEdits::respaced(out, (*m_s.lastInsertion)->text);
            });
        }
        m_output = out;
        m_cleanupLabel = QStringLiteral("command");
        m_trace.cleanup = m_cleanupLabel;
        m_trace.polishMs = msSince(m_transcribedAt);
    }

    bool streamedCleanUp(bool translating) {
        if (!m_take.polished || !m_fromChunks) return false;
        std::optional<StreamingPolish::Piece> piece;
        try {
            piece = QFuture<std::optional<StreamingPolish::Piece>>(*m_take.polished).result();
        } catch (...) {
            return false;
        }
        if (!piece || piece->polished.isEmpty()) return false;
        const bool email =
            m_settings.pipeline.emailFormatting && EmailFormat::isTarget(m_ctx.bundleID, m_ctx.windowTitle);
        if (!StreamingPolish::eligible(m_transcript.text, translating, email)) return false;
        const auto rest = StreamingPolish::tail(m_transcript.text, {*piece});
        if (!rest) return false;

        CleanupResult restResult{QString(), piece->engine};
        if (!rest->isEmpty()) {
            FocusContext joined = m_ctx;
            joined.textBefore = m_ctx.textBefore.value_or(QString()) + QLatin1Char(' ') + piece->polished;
            restResult = m_s.engines.polish(*rest, joined, m_settings.pipeline);
        }
        const QString text =
            StreamingPolish::join({piece->polished, rest->isEmpty() ? QString() : restResult.text});
        m_output = m_ctx.spaced(text, m_settings.addTrailingSpace);
        m_cleanupLabel = restResult.engine + QStringLiteral(" (streamed)");
        return true;
    }

    void cleanUp() {
        if (m_settings.pipeline.cleanupMode != CleanupMode::off) {
            MainThread::run([&] {
                if (m_s.indicator) m_s.indicator->processing(QStringLiteral("Polishing…"));
            });
        }
        const QString& target = m_settings.pipeline.outputLanguage;
        const bool translating = !target.isEmpty() && !m_s.engines.alreadyIn(m_transcript.text, target);
        if (!streamedCleanUp(translating)) {
            const CleanupResult result = m_s.engines.polish(m_transcript.text, m_ctx, m_settings.pipeline);
            m_output = m_ctx.spaced(result.text, m_settings.addTrailingSpace);
            m_cleanupLabel = result.engine;
        }
        m_trace.cleanup = m_cleanupLabel;
        m_trace.polishMs = msSince(m_transcribedAt);
    }

    void toScratchpad(bool command) {
        MainThread::run([&] {
            if (m_s.scratchpad) m_s.scratchpad->capture(m_output);
        });
        HistoryItem item = historyItem(m_transcript.text, TextHelpers::trimBlanks(m_output));
        item.appName = QStringLiteral("Scratchpad");
        item.cleanup = m_cleanupLabel;
        item.mode = command ? DictationMode::command : DictationMode::dictation;
        item.latencyMs = msSince(m_start);
        addHistory(item);
        m_trace.outcome = QStringLiteral("scratchpad");
        record();
        MainThread::run([&] {
            if (m_s.indicator) m_s.indicator->success(QStringLiteral("Saved to Scratchpad"), m_output);
        });
        cue(TakeCue::done);
    }

    void insert(bool command) {
        // The verdict on the paste arrives after this call returns; what it needs is copied.
        // Touched on the main thread only.
        struct Verdict {
            QUuid item;
            QString appName;
            std::optional<Insertion> previous;
            std::optional<Insertion> ours;
            // The trace as written, and the outcome the verdict gave it.
            std::optional<DictationTrace> recorded;
            std::optional<QString> outcome;
        };
        auto verdict = std::make_shared<Verdict>();
        verdict->item = QUuid::createUuid();
        verdict->appName = m_ctx.appName;
        const TakeServices services = m_s;
        // A verdict that comes after the trace is written adds a line saying what became of it.
        const auto judge = [verdict, services](const QString& outcome) {
            verdict->outcome = outcome;
            if (verdict->recorded && services.amendTrace) services.amendTrace(*verdict->recorded, outcome);
        };
        const auto renameItem = [verdict, services](const QString& appName) {
            if (!services.history) return;
            QList<HistoryItem> items = services.history->items();
            for (HistoryItem& item : items)
                if (item.id == verdict->item) {
                    item.appName = appName;
                    services.history->setItems(items);
                    break;
                }
        };
        // What the program will get: the inserter leaves control characters out, and in a
        // terminal line breaks too.
        QString text;
        MainThread::run([&] {
            text = m_s.inserter ? m_s.inserter->typed(m_output) : TextInserter::insertable(m_output);
        });

        // A program that does not answer would take the paste when it wakes, with the user's own
        // clipboard back by then: the text is not sent, and stays where the user can reach it.
        const auto& target = m_ctx.element ? m_ctx.element : m_ctx.application;
        if (target && !target->answers()) {
            keepForUnansweringApp(command, text);
            return;
        }

        // Asked again while the paste may still be on its way, so it only looks. A field that
        // cannot be read by nature tells nothing; one that was read as the take began and cannot
        // be read now has not shown the text yet, and neither has one whose program stopped
        // answering.
        auto unanswered = std::make_shared<std::atomic<bool>>(false);
        const std::shared_ptr<AccessibleElement> program = target;
        const FocusContext field = m_ctx;
        const auto verify = [text, field, program, unanswered]() -> std::optional<bool> {
            const std::optional<bool> shows = TakeProcessor::pasteShows(field, text);
            if (shows) return shows;
            if (program && !program->answers()) {
                unanswered->store(true);
                return false;
            }
            if (field.fieldWasRead()) return false;
            return std::nullopt;
        };
        const auto onFailed = [verdict, services, text, program, unanswered, judge, renameItem](bool served) {
            if (services.alive && !services.alive()) return;
            // The text never reached the field: "scratch that" must not delete what stands there
            // instead, and the history and the trace show where the text went.
            if (services.lastInsertion && *services.lastInsertion == verdict->ours)
                *services.lastInsertion = verdict->previous;
            renameItem(QStringLiteral("Scratchpad"));
            judge(QStringLiteral("clipboard"));
            // A program that never fetched the text ignored the paste when it answers, and has not
            // got to it when it does not.
            const bool answering = served ? !unanswered->load() : program && program->answers();
            const QString message = answering ? blockedMessage : unansweredMessage;
            QTimer::singleShot(0, QCoreApplication::instance(), [services, text, message] {
                if (services.alive && !services.alive()) return;
                if (services.scratchpad) services.scratchpad->capture(text);
                if (services.indicator) services.indicator->message(message, true, 4.0);
            });
        };
        // The result is told once the text is seen in, and only while no later take has begun.
        const std::optional<QString> note = m_note;
        const auto onLanded = [services, text, command, note] {
            if ((services.alive && !services.alive()) || (services.current && !services.current())) return;
            if (services.indicator) {
                if (command)
                    services.indicator->success(QStringLiteral("Done"), std::nullopt);
                else
                    services.indicator->success(TakeProcessor::resultLabel(text, note), text);
            }
            if (services.playCue) services.playCue(TakeCue::done);
        };

        // A program that wakes after the wait pastes the text after all: the take is what it was,
        // and the user, told otherwise, must not paste it a second time.
        const auto onLate = [verdict, services, judge, renameItem] {
            if (services.alive && !services.alive()) return;
            if (services.lastInsertion && *services.lastInsertion == verdict->previous)
                *services.lastInsertion = verdict->ours;
            renameItem(verdict->appName);
            judge(QStringLiteral("late"));
            if (services.indicator) services.indicator->message(lateMessage, false, 4.0);
        };

        const qint64 insertStart = m_s.elapsedMs();
        bool pasted = false;
        MainThread::run(
            [&] { pasted = m_s.inserter && m_s.inserter->insert(text, verify, onFailed, onLate, onLanded); });
        m_trace.insertMs = msSince(insertStart);
        m_trace.totalMs = msSince(m_start);
        m_trace.words = wordCount(text);
        m_trace.outcome = pasted ? QStringLiteral("inserted") : QStringLiteral("clipboard");

        HistoryItem item = historyItem(m_transcript.text, TextHelpers::trimBlanks(text));
        item.id = verdict->item;
        item.cleanup = m_cleanupLabel;
        item.mode = command ? DictationMode::command : DictationMode::dictation;
        item.latencyMs = m_trace.totalMs;
        item.languageNote = m_note;

        // Both are on disk as soon as the text is in: quitting right after a take loses nothing.
        // Written beside the verdict, so that it is written with the verdict's outcome, or
        // before that verdict's own line.
        finishTrace(false);
        MainThread::run([&] {
            if (verdict->outcome) m_trace.outcome = *verdict->outcome;
            verdict->recorded = m_trace;
            if (m_s.recordTrace) m_s.recordTrace(m_trace);
        });
        if (!pasted) {
            addHistory(item);
            show(copiedMessage, true, 3.5);
            return;
        }
        MainThread::run([&] {
            verdict->previous = *m_s.lastInsertion;
            verdict->ours = Insertion{text, m_ctx.bundleID, m_s.now()};
            *m_s.lastInsertion = verdict->ours;
            if (!command && m_settings.autoLearn && m_s.learner) m_s.learner->track(text, m_ctx);
        });
        addHistory(item);
    }

    // The take's text is left on the clipboard and in Scratchpad, with no paste.
    void keepForUnansweringApp(bool command, const QString& text) {
        const qint64 insertStart = m_s.elapsedMs();
        MainThread::run([&] {
            if (m_s.inserter) m_s.inserter->leaveOnClipboard(text);
        });
        m_trace.insertMs = msSince(insertStart);
        m_trace.totalMs = msSince(m_start);
        m_trace.words = wordCount(text);
        m_trace.outcome = QStringLiteral("clipboard");
        HistoryItem item = historyItem(m_transcript.text, TextHelpers::trimBlanks(text));
        item.appName = QStringLiteral("Scratchpad");
        item.cleanup = m_cleanupLabel;
        item.mode = command ? DictationMode::command : DictationMode::dictation;
        item.latencyMs = m_trace.totalMs;
        item.languageNote = m_note;
        record(false);
        addHistory(item);
        MainThread::run([&] {
            if (m_s.scratchpad) m_s.scratchpad->capture(text);
        });
        show(unansweredMessage, true, 4.0);
    }

    void fail(const QString& description) {
        m_trace.outcome = QStringLiteral("failed");
        m_trace.error = description;
        record();
        const Samples& samples = audio();
        bool saved = false;
        MainThread::run([&] {
            if (m_s.lastFailed) *m_s.lastFailed = FailedStore::Take{samples, m_ctx, m_take.mode};
            saved = m_s.saveFailed && m_s.saveFailed(samples, m_ctx, m_take.mode);
        });
        cue(TakeCue::error);
        // Without the disk the take is kept for a retry in this run only: it is not called saved.
        show(description + (saved ? retrySuffix : unsavedRetrySuffix), true, 4.0);
    }

    const TakeServices& m_s;
    const Take& m_take;
    FocusContext m_ctx;
    TakeSettings m_settings;
    DictationTrace m_trace;
    Transcript m_transcript;
    QFuture<Samples> m_tightening;
    QFuture<FocusContext> m_reread;
    std::optional<Samples> m_audio;
    bool m_fromChunks = false;
    qint64 m_start = 0;
    qint64 m_transcribedAt = 0;
    std::optional<QString> m_note;
    QString m_output;
    QString m_cleanupLabel;
};

} // namespace

TakeEngines TakeEngines::real() {
    TakeEngines engines;
    engines.assemble = [](const QList<QFuture<QString>>& chunks, const Samples& tail,
                          const ChunkAssembly::Inputs& inputs) {
        return ChunkAssembly::assemble(chunks, tail, inputs);
    };
    engines.transcribe = [](const Samples& samples, const Pipeline::Settings& settings,
                            const PreviewText& liveFallback, const Pipeline::StatusCallback& onStatus) {
        return Pipeline::transcribe(samples, settings, false, {}, liveFallback, onStatus);
    };
    engines.polish = [](const QString& raw, const FocusContext& context, const Pipeline::Settings& settings) {
        return Pipeline::polish(raw, context, settings, std::nullopt, {}, false);
    };
    engines.command = [](const QString& instruction, const std::optional<QString>& selection,
                         const FocusContext& context, const Pipeline::Settings& settings) {
        return Pipeline::command(instruction, selection, context, settings);
    };
    engines.detectLanguage = [](const QString& text, const QStringList& hints) {
        return LanguageID::detect(text, std::nullopt, hints);
    };
    engines.alreadyIn = [](const QString& text, const QString& target) {
        return LanguageID::alreadyIn(text, target);
    };
    return engines;
}

namespace TakeProcessor {

void run(const TakeServices& services, const Take& take) {
    // Written beside the work, not before it: the take's text need not wait for the disk.
    QFuture<void> held;
    if (services.holdTake)
        held = QtConcurrent::run([&] { services.holdTake(take.samples, take.context, take.mode); });
    Run(services, take).go();
    held.waitForFinished();
    if (services.releaseTake) services.releaseTake();
}

QString resultLabel(const QString& output, const std::optional<QString>& languageNote) {
    const ListFormat::Detection list = ListFormat::detect(output);
    QString label;
    if (list.kind) {
        label = QStringLiteral("%1-item list").arg(list.count);
    } else {
        const int words = wordCount(output);
        label = QStringLiteral("%1 word%2").arg(words).arg(words == 1 ? QString() : QStringLiteral("s"));
    }
    if (languageNote) label += QStringLiteral(" · ") + *languageNote;
    return label;
}

std::optional<QString> languageNote(const std::optional<LanguageID::Detection>& detection,
                                    const QString& outputLanguage) {
    if (!detection) return std::nullopt;
    const qsizetype paren = outputLanguage.indexOf(QLatin1String(" ("));
    const QString target = paren >= 0 ? outputLanguage.left(paren) : outputLanguage;
    const QString name = detection->name();
    if (!target.isEmpty() && target != name) return name + QStringLiteral(" → ") + target;
    if (detection->code == QLatin1String("en") && !detection->hinglish) return std::nullopt;
    return name;
}

std::optional<bool> pasteShows(const FocusContext& field, const QString& output) {
    const QString tail = output.trimmed().right(verifyTail);
    if (tail.isEmpty()) return true;
    const auto before = field.textBeforeCaretNow(verifyReadLimit);
    if (!before) return std::nullopt;
    // Read with the capture's own bound, a field that got the text reads otherwise than it did.
    if (field.textBefore && *before == *field.textBefore) return false;
    return before->trimmed().endsWith(tail);
}

} // namespace TakeProcessor

} // namespace talvoren
