#pragma once

namespace talvoren {

// Whether this process runs the App Store edition; read whenever it matters.
namespace Edition {
bool appStore();
void setAppStore(bool value);
} // namespace Edition

} // namespace talvoren
