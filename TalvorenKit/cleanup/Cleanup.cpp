#include "cleanup/Cleanup.h"

#include <mutex>

namespace talvoren::Cleanup {

namespace {
std::mutex& modelLock() {
    static std::mutex lock;
    return lock;
}
std::optional<QString> g_lastModel;
} // namespace

std::optional<QString> lastModel() {
    const std::lock_guard guard(modelLock());
    return g_lastModel;
}

void setLastModel(const std::optional<QString>& model) {
    const std::lock_guard guard(modelLock());
    g_lastModel = model;
}

} // namespace talvoren::Cleanup
