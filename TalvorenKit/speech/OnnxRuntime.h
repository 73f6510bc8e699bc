#pragma once

// ONNX Runtime is opened with the first on-device model instead of at launch: its pages and
// relocations are megabytes of resident memory that a user of a cloud engine never needs. Every
// file reaches its C++ interface through this header, so all of them agree that the interface is
// set up by hand (see load()).
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

namespace talvoren::OnnxRuntime {

// Opens the library on the first call, from any thread, and sets up the C++ interface; throws
// Ort::Exception when it cannot. Call before any other use of the interface.
void load();

} // namespace talvoren::OnnxRuntime
