/*
 * A refused write is still stored and counted; only the returned false and writeFailure() tell the
 * caller about it.
 */
#include "support/MemoryPreferences.h"

namespace talvoren::testing {

bool MemoryPreferences::setValue(const QString& key, const QVariant& value) {
    m_values.insert(key, value);
    m_writes[key] += 1;
    return refusing.isEmpty();
}

int MemoryPreferences::totalWrites() const {
    int total = 0;
    for (int n : m_writes)
        total += n;
    return total;
}

} // namespace talvoren::testing
