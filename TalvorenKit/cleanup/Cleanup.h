#pragma once

#include <QString>

#include <optional>

namespace talvoren::Cleanup {

// The model id of the last successful cloud chat answer of this process; none until one has
// succeeded. Safe from any thread: chat calls finish on worker threads, credits are read on
// the main thread.
std::optional<QString> lastModel();
// No value forgets it again (a fresh process, in tests).
void setLastModel(const std::optional<QString>& model);

} // namespace talvoren::Cleanup
