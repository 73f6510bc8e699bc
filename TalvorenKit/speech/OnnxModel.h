#pragma once

#include "speech/OnnxRuntime.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace talvoren {

// One ONNX Runtime inference session on the CPU, with the few tensor helpers the speech models need.
// Errors of ONNX Runtime come out as Ort::Exception.
class OnnxModel {
public:
    struct Options {
        int intraOpThreads = 0; // 0: ONNX Runtime's choice
        bool disablePrepacking = false;
    };
    struct Input {
        const char* name;
        Ort::Value value;
    };
    // A float tensor's shape and a copy of exactly as many values as the tensor says it holds.
    struct FloatView {
        std::vector<int64_t> shape;
        std::vector<float> data;
    };

    OnnxModel(const QString& path, const Options& options);

    bool hasOutput(const char* name) const { return m_outputs.contains(QString::fromUtf8(name)); }
    bool hasInput(const char* name) const { return m_inputs.contains(QString::fromUtf8(name)); }
    QStringList inputNames() const { return m_inputs; }
    QStringList outputNames() const { return m_outputs; }

    std::vector<Ort::Value> run(std::vector<Input>& inputs, const std::vector<const char*>& outputs);
    // Runs with inputs that stay with the caller, so one value can feed many runs.
    std::vector<Ort::Value> run(const std::vector<const char*>& names,
                                const std::vector<const OrtValue*>& values,
                                const std::vector<const char*>& outputs);
    // The declared shape of an input; -1 for a dimension the model leaves open.
    std::vector<int64_t> inputShape(const char* name) const;

    static Ort::Value floatTensor(const std::vector<float>& values, const std::vector<int64_t>& shape);
    static Ort::Value int64Tensor(const std::vector<int64_t>& values, const std::vector<int64_t>& shape);
    // Throws when the value is not a float tensor; `what` names it in the error.
    static FloatView floats(const Ort::Value& value, const QString& what);

private:
    static Ort::Env& environment();
    std::unique_ptr<Ort::Session> m_session;
    QStringList m_inputs;
    QStringList m_outputs;
};

} // namespace talvoren
