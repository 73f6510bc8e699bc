#include "support/MemoryPreferences.h"

namespace talvoren::testing {

void MemoryPreferences::setValue(const QString& key, const QVariant& value) {
    m_values.insert(key, value);
    m_writes[key] += 1;
}

int MemoryPreferences::totalWrites() const {
    int total = 0;
    for (int n : m_writes) total += n;
    return total;
}

} // namespace talvoren::testing
