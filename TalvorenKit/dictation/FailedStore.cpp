#include "dictation/FailedStore.h"

#include "platform/DamageNotices.h"
#include "platform/Folders.h"
#include "settings/JsonFields.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QtEndian>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace talvoren::FailedStore {

namespace {

// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double referenceEpoch = 978'307'200.0;

const QString lastStem = QStringLiteral("last");
const QString heldStem = QStringLiteral("held");
const QString audioName = lastStem + QStringLiteral(".wav");
const QString metaName = lastStem + QStringLiteral(".json");
const QString pendingSuffix = QStringLiteral(".new");
// The record is a few names and a date; the audio of the longest take (twenty minutes) is 38 MB,
// and an earlier product's take may be kept with more in its file.
constexpr qint64 maxRecordBytes = 1024 * 1024;
constexpr qint64 maxAudioBytes = 256 * 1024 * 1024;

QString digest(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

double referenceSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - referenceEpoch;
}

// Whether the audio is a WAV file of one channel at 16 kHz, as every take of ours is, whatever
// else its layout holds. Any other claim is damage: its header is not to be believed, let alone
// decoded.
bool isOwnTakeFormat(const QByteArray& wav) {
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return false;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (wav.mid(at, 4) == "fmt ") {
            if (size < 16 || at + 8 + 16 > wav.size()) return false;
            const uchar* fmt = reinterpret_cast<const uchar*>(wav.constData() + at + 8);
            return qFromLittleEndian<quint16>(fmt + 2) == 1 && qFromLittleEndian<quint32>(fmt + 4) == 16000;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

// Replaces `to` in one step.
bool replace(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                            error);
    return !error;
}

} // namespace

QJsonObject Meta::toJson() const {
    return {{QStringLiteral("appName"), appName},
            {QStringLiteral("bundleID"), bundleID},
            {QStringLiteral("mode"), toRaw(mode)},
            {QStringLiteral("date"), referenceSeconds(date)},
            {QStringLiteral("audioSHA256"), audioSHA256}};
}

std::optional<Meta> Meta::fromJson(const QJsonObject& json) {
    const QJsonValue appName = json.value(QLatin1String("appName"));
    const QJsonValue bundleID = json.value(QLatin1String("bundleID"));
    const QJsonValue mode = json.value(QLatin1String("mode"));
    const QJsonValue date = json.value(QLatin1String("date"));
    const QJsonValue audio = json.value(QLatin1String("audioSHA256"));
    if (!appName.isString() || !bundleID.isString() || !mode.isString() || !date.isDouble())
        return std::nullopt;
    // Records written before the audio was linked (a take taken over from the earlier product)
    // have no digest; they load as they are.
    if (!audio.isUndefined() && !audio.isString()) return std::nullopt;
    const auto parsedMode = fromRaw<DictationMode>(mode.toString());
    if (!parsedMode) return std::nullopt;
    Meta meta;
    meta.appName = appName.toString();
    meta.bundleID = bundleID.toString();
    meta.mode = *parsedMode;
    const std::optional<QDateTime> when = JsonFields::referenceDate(date.toDouble());
    if (!when) return std::nullopt;
    meta.date = *when;
    meta.audioSHA256 = audio.toString();
    return meta;
}

QString directory() {
    static const QString folder = Folders::appData() + QStringLiteral("/Failed");
    return folder;
}

namespace {

// Writes a take as `stem`.wav and `stem`.json.
bool write(const QString& folder, const QString& stem, const Samples& samples, const FocusContext& context,
           DictationMode mode, const QDateTime& now) {
    const QByteArray wav = AudioRecorder::wav(samples);
    Meta meta;
    meta.appName = context.appName;
    meta.bundleID = context.bundleID;
    meta.mode = mode;
    meta.date = now;
    meta.audioSHA256 = digest(wav);
    const QByteArray json = QJsonDocument(meta.toJson()).toJson(QJsonDocument::Compact);

    // Both files are written in full before either replaces the stored take. The record names
    // the audio it belongs to, so even a stop between the two replacements cannot pair this
    // take's audio with the previous take's destination; it then loads as nothing.
    const QString audio = folder + QLatin1Char('/') + stem + QStringLiteral(".wav");
    const QString record = folder + QLatin1Char('/') + stem + QStringLiteral(".json");
    // The take is the user's voice: 0600 files in a 0700 folder.
    if (!Folders::writePrivateFile(audio + pendingSuffix, wav, maxAudioBytes) ||
        !Folders::writePrivateFile(record + pendingSuffix, json, maxRecordBytes)) {
        QFile::remove(audio + pendingSuffix);
        QFile::remove(record + pendingSuffix);
        return false;
    }
    return replace(audio + pendingSuffix, audio) && replace(record + pendingSuffix, record);
}

// A take held by a run that never ended becomes the failed take. Its record goes last, so a
// held audio without one was never complete and is dropped.
void adoptHeld(const QString& folder) {
    const QString audio = folder + QLatin1Char('/') + heldStem + QStringLiteral(".wav");
    const QString record = folder + QLatin1Char('/') + heldStem + QStringLiteral(".json");
    if (!QFile::exists(record)) {
        QFile::remove(audio);
        return;
    }
    replace(audio, folder + QLatin1Char('/') + audioName);
    replace(record, folder + QLatin1Char('/') + metaName);
}

} // namespace

bool save(const QString& folder, const Samples& samples, const FocusContext& context, DictationMode mode,
          const QDateTime& now) {
    return write(folder, lastStem, samples, context, mode, now);
}

bool save(const Samples& samples, const FocusContext& context, DictationMode mode) {
    return save(directory(), samples, context, mode, QDateTime::currentDateTimeUtc());
}

void hold(const QString& folder, const Samples& samples, const FocusContext& context, DictationMode mode,
          const QDateTime& now) {
    if (samples.empty()) return;
    write(folder, heldStem, samples, context, mode, now);
}

void hold(const Samples& samples, const FocusContext& context, DictationMode mode) {
    hold(directory(), samples, context, mode, QDateTime::currentDateTimeUtc());
}

void release(const QString& folder) {
    // The record first: without it what is left is never taken for a take.
    QFile::remove(folder + QLatin1Char('/') + heldStem + QStringLiteral(".json"));
    QFile::remove(folder + QLatin1Char('/') + heldStem + QStringLiteral(".wav"));
}

void release() {
    release(directory());
}

std::optional<Take> load(const QString& folder, const QDateTime& now) {
    adoptHeld(folder);
    // A take kept by an earlier version (or moved over from the earlier product) may be open to
    // others; it is the user's voice.
    Folders::ensurePrivateDir(folder);
    Folders::makeFilePrivate(folder + QLatin1Char('/') + audioName);
    Folders::makeFilePrivate(folder + QLatin1Char('/') + metaName);
    const QString recordPath = folder + QLatin1Char('/') + metaName;
    const QString audioPath = folder + QLatin1Char('/') + audioName;
    const Folders::SmallFile record = Folders::readSmallFile(recordPath, maxRecordBytes);
    if (record.status == Folders::SmallFile::Status::missing) return std::nullopt;
    // The recording is the user's voice: a take that cannot be tried again is set aside whole, so
    // the next failed take cannot replace it, and the user is told where its recording is kept.
    const auto damaged = [&](const QString& what) -> std::optional<Take> {
        struct stat st {};
        if (::lstat(QFile::encodeName(audioPath).constData(), &st) == 0) {
            bool moved = false;
            DamageNotices::setAside(audioPath, what, &moved);
            if (moved) Folders::setAsideUnreadable(recordPath);
        }
        return std::nullopt;
    };
    const QString damagedRecord =
        QStringLiteral("Your last failed dictation's record is damaged, so it can't be tried again.");
    if (record.status != Folders::SmallFile::Status::ok) return damaged(damagedRecord);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(record.data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return damaged(damagedRecord);
    const auto meta = Meta::fromJson(doc.object());
    if (!meta) return damaged(damagedRecord);
    // A take dated in the future still loads.
    if (referenceSeconds(now) - referenceSeconds(meta->date) >= static_cast<double>(maxAgeSeconds))
        return std::nullopt;

    const QString damagedAudio = QStringLiteral(
        "Your last failed dictation's recording couldn't be read, so it can't be tried again.");
    {
        // Checked as a file of ours before the decoder opens it by name.
        const Folders::SmallFile audio = Folders::readSmallFile(audioPath, maxAudioBytes);
        if (audio.status == Folders::SmallFile::Status::missing) return std::nullopt;
        if (audio.status != Folders::SmallFile::Status::ok) return damaged(damagedAudio);
        // The recording of a later take, whose record a stop between the two files never wrote.
        if (!meta->audioSHA256.isEmpty() && digest(audio.data) != meta->audioSHA256) return std::nullopt;
        if (!isOwnTakeFormat(audio.data)) return damaged(damagedAudio);
    }
    // Through the audio loader: a take kept by the earlier product need not be in our own layout.
    Samples samples;
    try {
        samples = AudioRecorder::load(audioPath);
    } catch (const std::exception&) {
        return damaged(damagedAudio);
    }
    if (samples.empty()) return std::nullopt;

    Take take;
    take.samples = std::move(samples);
    take.context.appName = meta->appName;
    take.context.bundleID = meta->bundleID;
    take.mode = meta->mode;
    return take;
}

std::optional<Take> load() {
    return load(directory(), QDateTime::currentDateTimeUtc());
}

void clear(const QString& folder) {
    QFile::remove(folder + QLatin1Char('/') + audioName);
    QFile::remove(folder + QLatin1Char('/') + metaName);
}

void clear() {
    clear(directory());
}

} // namespace talvoren::FailedStore
