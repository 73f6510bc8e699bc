// Built instead of the ONNX Runtime engine when ONNX Runtime is not installed.
#include "speech/IndicSpeech.h"

namespace talvoren::IndicSpeech {

class Engine {};

std::shared_ptr<Engine> loadEngine() {
    throw Failure::badModel(QStringLiteral("ONNX Runtime is not installed"));
}

QString runEngine(Engine&, const Samples&, const QString&, const CancellationToken&) {
    return {};
}

} // namespace talvoren::IndicSpeech
