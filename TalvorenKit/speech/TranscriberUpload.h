#pragma once

// Building blocks that the transcription files share; not for other callers.

#include "speech/Transcriber.h"

#include <QJsonObject>
#include <QList>

#include <limits>

namespace talvoren::Transcriber {

bool isGroq(const ProviderEndpoint& endpoint);

// The audio of an upload: bytes in memory, or a file read from disk while it is sent.
struct UploadAudio {
    UploadAudio(const QByteArray& bytes) : data(bytes) {} // NOLINT: bytes stand for themselves
    static UploadAudio file(const QString& path, qint64 mostBytes = std::numeric_limits<qint64>::max()) {
        UploadAudio audio{QByteArray()};
        audio.path = path;
        audio.mostBytes = mostBytes;
        return audio;
    }

    QByteArray data;
    QString path; // when set, the file's bytes go instead of `data`
    qint64 mostBytes = std::numeric_limits<qint64>::max(); // a larger file is refused before it goes
};

// Waits through the installed RetryWait; throws Cancelled when the token is cancelled.
void waitBeforeRetry(std::chrono::milliseconds duration, const CancellationToken& cancel);

// One multipart upload with the given response format and timestamp granularities; the reply.
QJsonObject uploadJSON(const UploadAudio& audio, const QString& filename, const QByteArray& mime,
                       const ProviderEndpoint& endpoint, const std::optional<QString>& prompt,
                       const QString& format, const QStringList& granularities,
                       const CancellationToken& cancel);

// One upload in the provider's format; sets lastLanguage() and returns the trimmed text.
QString upload(const UploadAudio& audio, const QString& filename, const QByteArray& mime,
               const ProviderEndpoint& endpoint, const std::optional<QString>& prompt,
               const CancellationToken& cancel);

// Runs `operation`, and again after each of `waits` while it fails with a network error; the
// last failure, or any other, is thrown.
template <typename Operation>
auto retryOnNetwork(Operation operation, QList<std::chrono::milliseconds> waits,
                    const CancellationToken& cancel) {
    while (true) {
        try {
            return operation();
        } catch (const std::exception& e) {
            if (waits.isEmpty() || !isNetworkError(e)) throw;
        }
        waitBeforeRetry(waits.takeFirst(), cancel);
    }
}

} // namespace talvoren::Transcriber
