/*
 * Holds one process-wide atomic flag, false until set, that threads can share without a lock.
 */
#include "settings/Edition.h"

#include <atomic>

namespace talvoren {

namespace Edition {
namespace {
std::atomic<bool> store{false};
}
bool appStore() {
    return store.load();
}
void setAppStore(bool value) {
    store.store(value);
}
} // namespace Edition

} // namespace talvoren
