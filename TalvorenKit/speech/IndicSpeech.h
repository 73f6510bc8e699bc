#pragma once

#include "platform/Cancellation.h"
#include "speech/AudioRecorder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace talvoren {

class Preferences;

// The optional on-device recogniser of 22 Indian languages.
namespace IndicSpeech {

struct ModelFile {
    const char* name;
    qint64 size;
    const char* sha256; // lower-case hex of the published release; empty where not pinned
};

// The languages the model recognises; exact, case-sensitive codes.
const QSet<QString>& languages();
// The seven files, in download order.
const QList<ModelFile>& files();
qint64 totalSize();

// <app data>/Talvoren/Models/IndicConformer; computed on each use, never created by reading it.
QString folder();
// "encoder-int8.onnx", else a hand-placed "encoder.onnx"; none when neither exists.
std::optional<QString> encoderPath();
// Existence alone counts: sizes and digests are checked when downloading.
bool isInstalled();

bool suitsSpeaker(const QStringList& spokenLanguages);
// True when the text holds a word of two or more ASCII letters and nothing else.
bool mixesEnglish(const QString& text);
QString sizeLabel();

class Failure : public std::exception {
public:
    enum class Kind { unsupported, badModel, notInstalled };

    static Failure unsupported(const QString& code) { return Failure(Kind::unsupported, code); }
    static Failure badModel(const QString& detail) { return Failure(Kind::badModel, detail); }
    static Failure notInstalled() { return Failure(Kind::notInstalled, {}); }

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString message() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Failure(Kind kind, QString detail);
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

// Where the files come from: the repository on the model hub and its address, ending in "resolve/main/".
QString repository();
QString repo();

// Fetches every missing file, verifies it (against the pinned digest, or the one the hub reports
// where none is pinned) and moves it into folder(); progress gets the overall fraction 0...1 on any
// thread. Files already in place are kept as they are.
void download(const std::function<void(double)>& progress);

// What the unattended download asks of the computer; every member has a real default.
struct BackgroundEnvironment {
    std::function<QDateTime()> now;
    std::function<std::optional<qint64>()> availableCapacity; // of the volume holding the home folder
    std::function<bool()> isUnmetered;
    bool debug = false; // prints why a download failed
};
// The once-a-day download at launch, on an unmetered network with room to spare; never throws.
void downloadInBackgroundIfNeeded(bool indicSpeech, talvoren::Preferences& preferences,
                                  BackgroundEnvironment environment = {});

// Turns the transfer progress of one file into a fraction.
class Progress {
public:
    explicit Progress(std::function<void(double)> reportFraction) : report(std::move(reportFraction)) {}
    void transferred(qint64 written, qint64 expected) const {
        if (expected > 0) report(double(written) / double(expected));
    }
    std::function<void(double)> report;
};

// Normalised log-mel features, band-major (80 x frames); pure.
struct Features {
    std::vector<float> values;
    int frames = 0;
};
Features features(std::span<const float> samples, std::span<const float> window,
                  std::span<const float> filters);

// The recogniser: one engine cached for the process, released 120 s after the last success.
// A cancelled token stops it between its steps (loading, features, encoder, decoder) with
// Cancelled.
QString transcribe(const Samples& samples, const QString& language,
                   const CancellationToken& cancel = CancellationToken());

// The model's tables as their files hold them: 32-bit floats (window.f32, mel_filters.f32), the
// word pieces of each language (vocab.json) and the decoder columns each language may use
// (language_masks.json). Failure::badModel when a file can't be read or isn't JSON.
std::vector<float> readFloats(const QString& path);
QHash<QString, QStringList> readVocabulary(const QString& path);
QHash<QString, std::vector<int64_t>> readLanguageMasks(const QString& path);

class Engine;
// The cached engine, if any (shared, so a release never disturbs a running transcription).
std::shared_ptr<Engine> cachedEngine();
// Empties the cached-engine slot; a finished download does this so new files are loaded.
void releaseEngine();

// The idle release waits on this; tests put a clock of their own in.
class UnloadScheduler {
public:
    virtual ~UnloadScheduler() = default;
    // Runs `work` after `seconds` unless the returned handle is cancelled (or destroyed) first.
    class Handle {
    public:
        virtual ~Handle() = default;
        virtual void cancel() = 0;
    };
    virtual std::unique_ptr<Handle> after(double seconds, std::function<void()> work) = 0;
};
void setUnloadScheduler(std::shared_ptr<UnloadScheduler> scheduler); // null: the real clock

} // namespace IndicSpeech

} // namespace talvoren
