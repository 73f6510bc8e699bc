/*
 * Turns an audio or video file into text in two steps, transcription and polishing, and shows each
 * in a result window. transcribe opens the window and calls start, which runs rawTranscript and
 * then Pipeline::polish on worker threads and writes the outcome into the FileResultModel the view
 * watches. rawTranscript goes window by window through the local engine, or uploads the file as it
 * is when its type and size allow, or else a compressed copy. Failures of the transcription travel
 * as exceptions inside the worker and become text before they reach the model.
 */
#include "shell/FileTranscription.h"

#include "platform/Async.h"
#include "platform/AudioCodec.h"
#include "settings/AppSettings.h"
#include "shell/FileResultView.h"
#include "speech/AudioRecorder.h"
#include "speech/LocalSpeech.h"
#include "speech/Transcriber.h"
#include "ui/Fronting.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace talvoren {

namespace {

// AudioRecorder::m4a() writes 32 kbit/s.
constexpr double compressedBytesPerSecond = 32000.0 / 8.0;

// A lecture or a meeting's recording, not days of audio.
AudioCodec::Ceiling fileCeiling() {
    return {AudioRecorder::longestMeeting, QStringLiteral("a recording")};
}

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The file's size from the file system, without opening it.
qint64 fileSize(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw AudioFileError(QStringLiteral("Could not open %1: %2").arg(path, systemReason(errno)));
    return qint64(st.st_size);
}

// At most `limit` + 1 bytes: a file that grew past the limit after its size was taken shows as
// too long instead of being read whole.
QByteArray readUpTo(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AudioFileError(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()));
    const QByteArray data = file.read(limit + 1);
    // read() hands back what it got before a failure, so a short result alone would pass for a
    // whole file.
    if (file.error() != QFileDevice::NoError)
        throw AudioFileError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return data;
}

// The file as the app's own compressed audio, decoded and encoded ten seconds at a time so that
// an hours-long recording never lies in memory whole; refused as too large as soon as the copy
// outgrows the limit.
QByteArray compressedCopy(const QString& path, const QString& ext) {
    AudioRecorder::Compressed compressed;
    bool tooLarge = false;
    qint64 heard = 0;
    bool decoded = false;
    try {
        decoded = AudioCodec::decodeInWindows(
            path, AudioRecorder::sampleRate, 10 * AudioRecorder::sampleRate,
            [&](std::span<const float> samples) {
                compressed.add(samples);
                heard += qint64(samples.size());
                tooLarge = compressed.size() > FileTranscription::uploadLimit;
                return !tooLarge;
            },
            fileCeiling());
    } catch (const FileTranscriptionError&) {
        // Our own errors and the too-long one pass unchanged; the last handler would turn them
        // into unreadable.
        throw;
    } catch (const AudioFileTooLong&) {
        throw;
    } catch (const std::exception&) {
        throw FileTranscriptionError::unreadable(ext);
    }
    // Checked before decoded, since an early stop is a matter of size whatever decodeInWindows
    // returns for it.
    if (tooLarge) throw FileTranscriptionError::tooLarge();
    if (!decoded || heard == 0) throw FileTranscriptionError::unreadable(ext);
    // The running size was within the limit, but the finished copy is checked against it too; none
    // means it came out too large.
    std::optional<QByteArray> bytes = compressed.finish(FileTranscription::uploadLimit);
    if (!bytes) throw FileTranscriptionError::tooLarge();
    return std::move(*bytes);
}

// The playing time the file's header gives; a header that cannot be read is an unreadable file,
// and a missing one reports the system's reason.
std::optional<double> headerSeconds(const QString& path, const QString& ext) {
    try {
        return AudioCodec::duration(path);
    } catch (const AudioFileError&) {
        // Called for its exception: when the file is missing, the system's reason leaves from here
        // and the next line is not reached.
        fileSize(path);
        throw FileTranscriptionError::unreadable(ext);
    }
}

// The reference keeps the thrown type, so the casts can find the two kinds that carry a ready
// message; others give what() read as UTF-8.
QString errorText(const std::exception& error) {
    if (const auto* e = dynamic_cast<const FileTranscriptionError*>(&error)) return e->message();
    if (const auto* e = dynamic_cast<const AudioFileError*>(&error)) return e->message();
    return QString::fromUtf8(error.what());
}

} // namespace

// Each setter emits changed even for an equal value, and the view refreshes after each, so callers
// must mind the order in which they set things.
void FileResultModel::setStatus(const std::optional<QString>& status) {
    m_status = status;
    Q_EMIT changed();
}

void FileResultModel::setText(const QString& text) {
    m_text = text;
    Q_EMIT changed();
}

void FileResultModel::setRaw(const QString& raw) {
    m_raw = raw;
    Q_EMIT changed();
}

void FileResultModel::setError(const std::optional<QString>& error) {
    m_error = error;
    Q_EMIT changed();
}

namespace FileTranscription {

FileTranscription::Run Run::from(const AppSettings& settings, HistoryStore& history) {
    Run run;
    // A copy of the settings as they are now, so a change made while the file is worked on does
    // not reach it.
    run.settings = Pipeline::Settings::from(settings);
    run.transcriberLabel = FileTranscription::transcriberLabel(run.settings);
    run.tone = settings.defaultTone();
    QPointer<HistoryStore> store(&history);
    // The store may be gone by the time the work ends; the pointer is then null and the item is
    // dropped.
    run.addHistory = [store](const HistoryItem& item) {
        if (store) store->add(item);
    };
    return run;
}

QStringList nameFilters() {
    QStringList patterns;
    QMimeDatabase db;
    for (const QMimeType& type : db.allMimeTypes()) {
        const QString name = type.name();
        if (!name.startsWith(QLatin1String("audio/")) && !name.startsWith(QLatin1String("video/"))) continue;
        for (const QString& suffix : type.suffixes())
            patterns << QStringLiteral("*.") + suffix;
    }
    for (const char* extra : {"opus", "ogg", "webm", "flac", "m4a", "mp3", "wav"})
        patterns << QStringLiteral("*.") + QLatin1String(extra);
    patterns.removeDuplicates();
    patterns.sort();
    return {QStringLiteral("Audio and video files (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

QString transcriberLabel(const Pipeline::Settings& settings) {
    if (transcribesInCloud(settings.provider)) return settings.endpoint.transcriptionModel;
    return LocalSpeech::engineLabel(settings.language,
                                    {settings.useOnDeviceWhisper, settings.spokenLanguages});
}

QString rawTranscript(const QString& path, const Pipeline::Settings& settings,
                      const Pipeline::StatusCallback& onStatus) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (!transcribesInCloud(settings.provider)) {
        fileSize(path);
        return transcribeInWindows(
            path, onDeviceWindowSeconds,
            [&](const Samples& samples) {
                return LocalSpeech::transcribe(samples, settings.language, settings.dictionary, onStatus,
                                               {settings.useOnDeviceWhisper, settings.spokenLanguages});
            },
            [&](double share) {
                // Rounded down, so a share of 0.999 reads 99% and not 100%.
                if (onStatus)
                    onStatus(QStringLiteral("Transcribing\u2026 %1%").arg(int(std::floor(100 * share))));
            });
    }

    if (Transcriber::directUploadExtensions().contains(ext) && fileSize(path) <= uploadLimit) {
        const QByteArray data = readUpTo(path, uploadLimit);
        // A file that grew in the meantime falls through to the compressed path instead of being
        // refused.
        if (data.size() <= uploadLimit)
            return Transcriber::transcribeFile(data, QFileInfo(path).fileName(), settings.endpoint,
                                               settings.dictionary);
    }

    // A recording too long to fit even compressed is refused from its header, before its
    // hours of audio are decoded into memory. The margin leaves a borderline file to the real
    // compressed size.
    const std::optional<double> seconds = headerSeconds(path, ext);
    // At 4,000 bytes a second less 2%, an hour counts as 3,600 × 3,920 = 14,112,000 bytes. Without
    // a time in the header the check is skipped and the size of the copy decides.
    if (seconds && *seconds * compressedBytesPerSecond * 0.98 > double(uploadLimit))
        throw FileTranscriptionError::tooLarge();

    const QByteArray compressed = compressedCopy(path, ext);
    // The bytes are M4A now, so the name says so rather than repeat the file's own extension.
    return Transcriber::transcribeFile(compressed, QStringLiteral("audio.m4a"), settings.endpoint,
                                       settings.dictionary);
}

QString transcribeInWindows(const QString& path, double windowSeconds,
                            const std::function<QString(const Samples&)>& transcribeWindow,
                            const std::function<void(double)>& onProgress) {
    const QString ext = QFileInfo(path).suffix().toLower();
    const int rate = AudioRecorder::sampleRate;
    // In samples: 30 s at 16,000 a second is 480,000. The floor of 1 keeps a zero or negative
    // length from making an empty window.
    const auto window = static_cast<qint64>(std::max(1.0, windowSeconds * rate));
    const std::optional<double> seconds = headerSeconds(path, ext);

    QStringList texts;
    Samples pending;
    qint64 heard = 0;
    auto hear = [&](std::span<const float> piece) {
        if (piece.empty()) return;
        const QString text = transcribeWindow(Samples(piece.begin(), piece.end())).trimmed();
        // Windows without words add nothing, so the join at the end leaves no double spaces.
        if (!text.isEmpty()) texts << text;
    };
    bool decoded = false;
    try {
        decoded = AudioCodec::decodeInWindows(
            path, rate, window,
            [&](std::span<const float> samples) {
                pending.insert(pending.end(), samples.begin(), samples.end());
                heard += qint64(samples.size());
                if (qint64(pending.size()) >= window) {
                    // The cut looks for quiet in the window's last quarter; what follows it waits for
                    // the next window.
                    const auto pieces = LocalSpeech::chunks(pending, windowSeconds, 0.75 * windowSeconds);
                    // All but the last piece are transcribed. Of three pieces, 0 and 1 are heard
                    // and 2 waits; a single piece waits whole.
                    for (size_t k = 0; k + 1 < pieces.size(); ++k)
                        hear(pieces[k].samples);
                    // Copied out before pending is overwritten, so the tail stays whole even if
                    // the pieces point into that buffer.
                    const Samples rest(pieces.back().samples.begin(), pieces.back().samples.end());
                    pending = rest;
                }
                // The header's time can fall short of the real audio: 90 s heard of a stated 60 s
                // would be 1.5 and is held at 1. The share counts decoded audio, including the
                // tail still waiting.
                if (onProgress && seconds && *seconds > 0)
                    onProgress(std::clamp(double(heard) / rate / *seconds, 0.0, 1.0));
                return true;
            },
            fileCeiling());
    } catch (const AudioFileTooLong&) {
        throw;
    } catch (const AudioFileError&) {
        // Before any audio, a failure is reported as an unreadable file; later it is passed on as
        // it is. Either way the texts gathered so far are lost.
        if (heard == 0) throw FileTranscriptionError::unreadable(ext);
        throw;
    }
    if (!decoded) throw FileTranscriptionError::unreadable(ext);
    // The tail after the last cut; a file shorter than one window is transcribed here in one call.
    hear(pending);
    return texts.join(QLatin1Char(' '));
}

HistoryItem historyItem(const QString& filename, const QString& raw, const CleanupResult& result,
                        const Run& run, const QDateTime& now) {
    HistoryItem item;
    item.date = now;
    item.appName = QStringLiteral("\U0001F399 ") + filename;
    item.raw = raw;
    item.text = result.text;
    item.tone = run.tone;
    item.duration = 0;
    item.cleanup = result.engine;
    item.mode = DictationMode::dictation;
    item.transcriber = run.transcriberLabel;
    return item;
}

void start(FileResultModel* model, const QString& path, Run run) {
    model->setStatus(QStringLiteral("Transcribing\u2026"));
    QPointer<FileResultModel> target(model);
    const Pipeline::Settings settings = run.settings;
    // Status sentences of the engines come back to the window on the main thread.
    const Pipeline::StatusCallback onStatus = [target](const QString& line) {
        QMetaObject::invokeMethod(
            qApp,
            [target, line] {
                // A line queued before the work ended may arrive after it; with the status already
                // cleared it is dropped, or it would put the progress page back over the result.
                if (target && target->status()) target->setStatus(line);
            },
            Qt::QueuedConnection);
    };
    // The error travels as text: the worker's exception type does not survive the future.
    using Outcome = std::pair<std::optional<QString>, QString>;
    Async::then(QtConcurrent::run([path, settings, onStatus]() -> Outcome {
                    try {
                        return {rawTranscript(path, settings, onStatus), {}};
                    } catch (const std::exception& error) {
                        return {std::nullopt, errorText(error)};
                    }
                }),
                model, [target, settings, run](const Outcome& outcome) {
                    if (!target) return;
                    if (!outcome.first) {
                        // The view shows an error only while no status is set, so the progress
                        // line must go.
                        target->setStatus(std::nullopt);
                        target->setError(outcome.second);
                        return;
                    }
                    const QString raw = *outcome.first;
                    target->setRaw(raw);
                    target->setStatus(QStringLiteral("Polishing\u2026"));
                    // Polishing takes the place the text goes to; a file has no focused field, so
                    // just a general name is given.
                    FocusContext document;
                    document.appName = QStringLiteral("a document");
                    Async::then(QtConcurrent::run([raw, document, settings] {
                                    return Pipeline::polish(raw, document, settings, std::nullopt, {}, true);
                                }),
                                target.data(), [target, raw, run](const CleanupResult& result) {
                                    // Text first, status second: clearing the status opens the
                                    // result page, which then already has its words.
                                    target->setText(result.text);
                                    target->setStatus(std::nullopt);
                                    if (run.addHistory)
                                        run.addHistory(historyItem(target->filename(), raw, result, run,
                                                                   QDateTime::currentDateTimeUtc()));
                                });
                });
}

QWidget* transcribe(const QString& path, Run run) {
    // Windows live as long as the process, like the shell's others: closing one hides it while
    // its work runs on and still reaches the history.
    static QList<QWidget*> windows;
    // Owned by the application and not by the window, so the work can go on writing to it after
    // the window is closed.
    auto* model = new FileResultModel(QFileInfo(path).fileName(), qApp);
    auto* window = new FileResultView(model);
    window->setWindowTitle(model->filename());
    window->resize(560, 460);
    // Centres by the top left corner: a free area of 1920 × 1080 has its centre at (959, 539), the
    // 560 × 460 window at (279, 229), so it goes to (680, 310). The resize has to come first.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    windows.append(window);
    window->show();
    Fronting::bringToFront(window);
    start(model, path, std::move(run));
    return window;
}

QString startFolder(const QString& music, const QString& home) {
    return !music.isEmpty() && QFileInfo(music).isDir() ? music : home;
}

void pickAndTranscribe() {
    QFileDialog dialog(nullptr, QStringLiteral("Transcribe an audio file"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Not the process's working folder, which means nothing to the user.
    dialog.setDirectory(startFolder(QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
                                    QDir::homePath()));
    dialog.setNameFilters(nameFilters());
    Fronting::bringToFront(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    transcribe(dialog.selectedFiles().first(), Run::from(AppSettings::shared(), HistoryStore::shared()));
}

} // namespace FileTranscription

} // namespace talvoren
