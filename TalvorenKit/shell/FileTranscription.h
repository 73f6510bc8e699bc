#pragma once

#include "dictation/Pipeline.h"
#include "settings/HistoryStore.h"
#include "speech/FileTranscriptionError.h"
#include "speech/Transcriber.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace talvoren {

class AppSettings;

// One picked file on its way to text, watched by its result window.
class FileResultModel : public QObject {
    Q_OBJECT

public:
    explicit FileResultModel(const QString& filename, QObject* parent = nullptr)
        : QObject(parent), m_filename(filename) {}

    QString filename() const { return m_filename; }
    std::optional<QString> status() const { return m_status; }
    QString text() const { return m_text; }
    QString raw() const { return m_raw; }
    std::optional<QString> error() const { return m_error; }

    void setStatus(const std::optional<QString>& status);
    void setText(const QString& text);
    void setRaw(const QString& raw);
    void setError(const std::optional<QString>& error);
    // Finished or failed.
    bool isDone() const { return !m_status; }

Q_SIGNALS:
    void changed();

private:
    QString m_filename;
    std::optional<QString> m_status = QStringLiteral("Preparing\u2026");
    QString m_text;
    QString m_raw;
    std::optional<QString> m_error;
};

// Turns a recording the user picks into cleaned-up text in a window of its own, and keeps it in
// the history.
namespace FileTranscription {

// Uploads may be this large (24 MiB); a file of exactly this size still goes as it is.
constexpr qint64 uploadLimit = Transcriber::uploadLimit;

// What one run needs, read on the main thread when the file is picked.
struct Run {
    Pipeline::Settings settings;
    QString transcriberLabel;
    Tone tone = Tone::casual;
    // Keeps the finished file in the history.
    std::function<void(const HistoryItem&)> addHistory;

    static Run from(const AppSettings& settings, HistoryStore& history);
};

// The open dialog's type filter: audio and video files, plus Opus, Ogg, WebM, FLAC and M4A.
QStringList nameFilters();
// Where the open dialog starts: the user's music folder when it exists, else the home folder.
QString startFolder(const QString& music, const QString& home);
// The label history and traces give the engine that will transcribe the file.
QString transcriberLabel(const Pipeline::Settings& settings);

// Blocks: run it off the main thread. The transcript before clean-up. The file's size is looked
// up before anything is read: a cloud upload takes an accepted file of up to the limit as it is,
// anything else is decoded and compressed first, and a recording whose header already shows it
// cannot fit is refused unread. Throws FileTranscriptionError, AudioFileError for a file that
// cannot be read, and the cloud's or the on-device engine's errors.
QString rawTranscript(const QString& path, const Pipeline::Settings& settings,
                      const Pipeline::StatusCallback& onStatus = {});

// On-device recognition hears a file this many seconds at a time, so a recording of hours never
// lies decoded in memory whole.
constexpr double onDeviceWindowSeconds = 300;

// Blocks. Decodes `path` a window of about `windowSeconds` at a time, cuts each window at its
// quietest point near the end (the rest is carried into the next one, so no word is split), hands
// the pieces to `transcribeWindow` and joins their texts with spaces. `onProgress` gets the share
// of the file heard so far (0 to 1) when the header gives the length. Throws as rawTranscript()
// does; `unreadable` for a file that cannot be decoded.
QString transcribeInWindows(const QString& path, double windowSeconds,
                            const std::function<QString(const Samples&)>& transcribeWindow,
                            const std::function<void(double)>& onProgress = {});

// The history record of a finished file.
HistoryItem historyItem(const QString& filename, const QString& raw, const CleanupResult& result,
                        const Run& run, const QDateTime& now);

// Main thread. Fills `model` in the background: transcribing, polishing, then the history.
void start(FileResultModel* model, const QString& path, Run run);

// Main thread. Makes the file's model and result window (kept for the life of the process),
// shows it and starts the work. The window, for the caller and tests.
QWidget* transcribe(const QString& path, Run run);
// Main thread. Asks for a file, then transcribe() it with the shared settings and history.
void pickAndTranscribe();

} // namespace FileTranscription

} // namespace talvoren
