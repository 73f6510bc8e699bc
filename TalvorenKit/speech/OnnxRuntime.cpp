#include "speech/OnnxRuntime.h"

#include <dlfcn.h>

#include <string>

namespace talvoren::OnnxRuntime {

namespace {

// Empty when loaded, else why not.
std::string open() {
    // The copy the build was made against first, then wherever the system keeps one.
    void* handle = ::dlopen(TALVOREN_ONNXRUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) handle = ::dlopen("libonnxruntime.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::string("ONNX Runtime could not be loaded: ") + ::dlerror();
    using GetApiBase = const OrtApiBase* (*)();
    const auto getApiBase = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
    const OrtApi* api = getApiBase ? getApiBase()->GetApi(ORT_API_VERSION) : nullptr;
    if (!api) return "ONNX Runtime is too old for this program";
    Ort::InitApi(api);
    return {};
}

} // namespace

void load() {
    static const std::string error = open();
    if (!error.empty()) throw Ort::Exception(std::string(error), ORT_FAIL);
}

} // namespace talvoren::OnnxRuntime
