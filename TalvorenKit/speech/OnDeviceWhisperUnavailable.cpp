// Built instead of the ONNX Runtime engine when ONNX Runtime is not installed: the engine is
// never downloaded, ready or active, and asking it for text fails with a sentence.
#include "speech/OnDeviceWhisper.h"

#include <stdexcept>

namespace talvoren::OnDeviceWhisper {

namespace {

[[noreturn]] void unavailable() {
    throw std::runtime_error("On-device Whisper needs ONNX Runtime, which this build lacks");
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
    unavailable();
}

QString transcribe(const Samples&, const QString&, const QStringList&, const QStringList&) {
    unavailable();
}

std::vector<Transcriber::Segment> segments(const Samples&, const QString&, const QStringList&) {
    unavailable();
}

} // namespace talvoren::OnDeviceWhisper
