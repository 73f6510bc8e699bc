// Built instead of the ONNX Runtime engine when ONNX Runtime is not installed: the engine is
// never downloaded, ready or active, and asking it for text fails with a sentence.
#include "speech/OnDeviceWhisper.h"

#include <mutex>
#include <stdexcept>

namespace talvoren::OnDeviceWhisper {

namespace {

const char* const reason = "On-device Whisper needs ONNX Runtime, which this build lacks";
// Set by a download, as the engine's own does, for the settings to show; downloads run off the
// main thread.
std::mutex failureMutex;
std::optional<QString> failure;

[[noreturn]] void unavailable() {
    throw std::runtime_error(reason);
}

} // namespace

bool isDownloaded() {
    return false;
}
bool isReady() {
    return false;
}
bool isActive(bool) {
    return false;
}
void prewarm(bool) {}

std::optional<QString> lastLanguage() {
    return std::nullopt;
}
void setLastLanguage(const std::optional<QString>&) {}

void download(const std::function<void(double)>&) {
    {
        std::lock_guard lock(failureMutex);
        failure = QString::fromUtf8(reason);
    }
    unavailable();
}

std::optional<QString> lastDownloadFailure() {
    std::lock_guard lock(failureMutex);
    return failure;
}

QString transcribe(const Samples&, const QString&, const QStringList&, const QStringList&) {
    unavailable();
}

std::vector<Transcriber::Segment> segments(const Samples&, const QString&, const QStringList&) {
    unavailable();
}

} // namespace talvoren::OnDeviceWhisper
