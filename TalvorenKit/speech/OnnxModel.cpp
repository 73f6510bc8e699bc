/*
 * Opens a model file as an inference session, runs it, and moves numbers in and out as tensors.
 * The constructor makes the session and records the model's input and output names, which the
 * lookups by name then search. Inputs built with the tensor helpers go to one of the two run
 * calls, and floats() copies a result out. The constructor and the tensor helpers call
 * OnnxRuntime::load() first, because the C++ interface cannot be used before it.
 */
#include "speech/OnnxModel.h"

#include <QFile>

#include <cstring>
#include <stdexcept>

namespace talvoren {

// One environment, built on first use, serves the sessions of all models. load() has to come
// before the static, whose constructor already calls into the runtime.
Ort::Env& OnnxModel::environment() {
    OnnxRuntime::load();
    static Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "talvoren");
    return env;
}

OnnxModel::OnnxModel(const QString& path, const Options& options) {
    OnnxRuntime::load();
    Ort::SessionOptions so;
    if (options.intraOpThreads > 0) so.SetIntraOpNumThreads(options.intraOpThreads);
    so.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    if (options.disablePrepacking) so.AddConfigEntry("session.disable_prepacking", "1");
    // Held in a local so that the pointer stays valid while the session opens the file.
    const QByteArray file = QFile::encodeName(path);
    m_session = std::make_unique<Ort::Session>(environment(), file.constData(), so);
    Ort::AllocatorWithDefaultOptions allocator;
    // Names are kept in the session's index order, which inputShape() relies on. Each allocated
    // name is freed at the end of its statement, after QString has copied it.
    for (size_t i = 0; i < m_session->GetInputCount(); ++i)
        m_inputs << QString::fromUtf8(m_session->GetInputNameAllocated(i, allocator).get());
    for (size_t i = 0; i < m_session->GetOutputCount(); ++i)
        m_outputs << QString::fromUtf8(m_session->GetOutputNameAllocated(i, allocator).get());
}

std::vector<Ort::Value> OnnxModel::run(std::vector<Input>& inputs, const std::vector<const char*>& outputs) {
    std::vector<const char*> names;
    std::vector<Ort::Value> values;
    for (Input& in : inputs) {
        names.push_back(in.name);
        // The tensors are moved out, so the caller's inputs hold empty values afterwards and
        // cannot be run again.
        values.push_back(std::move(in.value));
    }
    return m_session->Run(Ort::RunOptions{nullptr}, names.data(), values.data(), values.size(),
                          outputs.data(), outputs.size());
}

std::vector<Ort::Value> OnnxModel::run(const std::vector<const char*>& names,
                                       const std::vector<const OrtValue*>& values,
                                       const std::vector<const char*>& outputs) {
    // Null entries ask the runtime to allocate the outputs itself.
    std::vector<OrtValue*> results(outputs.size(), nullptr);
    Ort::ThrowOnError(Ort::GetApi().Run(*m_session, nullptr, names.data(), values.data(), values.size(),
                                        outputs.data(), outputs.size(), results.data()));
    std::vector<Ort::Value> out;
    // Each Ort::Value takes over its raw result and releases it later.
    for (OrtValue* v : results)
        out.emplace_back(v);
    return out;
}

std::vector<int64_t> OnnxModel::inputShape(const char* name) const {
    const qsizetype index = m_inputs.indexOf(QString::fromUtf8(name));
    // An unknown name gives an empty shape, just as a scalar input does.
    if (index < 0) return {};
    return m_session->GetInputTypeInfo(size_t(index)).GetTensorTypeAndShapeInfo().GetShape();
}

Ort::Value OnnxModel::floatTensor(const std::vector<float>& values, const std::vector<int64_t>& shape) {
    OnnxRuntime::load();
    Ort::AllocatorWithDefaultOptions allocator;
    // The tensor owns a buffer sized from the shape, so `values` need not outlive the call. The
    // shape has to multiply out to the number of values: {1, 3} goes with three.
    Ort::Value v = Ort::Value::CreateTensor<float>(allocator, shape.data(), shape.size());
    if (!values.empty())
        std::memcpy(v.GetTensorMutableData<float>(), values.data(), values.size() * sizeof(float));
    return v;
}

Ort::Value OnnxModel::int64Tensor(const std::vector<int64_t>& values, const std::vector<int64_t>& shape) {
    OnnxRuntime::load();
    Ort::AllocatorWithDefaultOptions allocator;
    Ort::Value v = Ort::Value::CreateTensor<int64_t>(allocator, shape.data(), shape.size());
    if (!values.empty())
        std::memcpy(v.GetTensorMutableData<int64_t>(), values.data(), values.size() * sizeof(int64_t));
    return v;
}

OnnxModel::FloatView OnnxModel::floats(const Ort::Value& value, const QString& what) {
    if (!value.IsTensor())
        throw std::runtime_error((what + QStringLiteral(" is not a tensor")).toStdString());
    const Ort::TensorTypeAndShapeInfo info = value.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw std::runtime_error((what + QStringLiteral(" is not a float tensor")).toStdString());
    FloatView view;
    view.shape = info.GetShape();
    // The product of the dimensions: a shape of {1, 3, 4} copies 12 floats.
    const size_t count = info.GetElementCount();
    const float* data = value.GetTensorData<float>();
    view.data.assign(data, data + count);
    return view;
}

} // namespace talvoren
