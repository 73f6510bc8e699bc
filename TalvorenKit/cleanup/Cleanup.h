#pragma once

#include <QString>

#include <optional>

namespace talvoren::Cleanup {

// The model id of the last successful cloud chat answer of this process; none until one has
// succeeded. Safe from any thread: chat calls finish on worker threads, credits are read on
// the main thread.
std::optional<QString> lastModel();
void setLastModel(const QString& model);

} // namespace talvoren::Cleanup
