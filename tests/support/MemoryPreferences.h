#pragma once

#include "platform/Preferences.h"

#include <QMap>

namespace talvoren::testing {

// A preferences domain held in memory, keeping each value's type as given.
class MemoryPreferences final : public Preferences {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    bool contains(const QString& key) const override { return m_values.contains(key); }
    bool setValue(const QString& key, const QVariant& value) override;
    bool remove(const QString& key) override {
        m_values.remove(key);
        return refusing.isEmpty();
    }
    QStringList allKeys() const override { return m_values.keys(); }
    QString writeFailure() const override { return refusing; }

    // When set, every write is refused with this reason, as a full disk refuses a file's; the
    // value still reads back.
    QString refusing;

    // How many writes (set or remove) each key has seen.
    int writes(const QString& key) const { return m_writes.value(key); }
    int totalWrites() const;

private:
    QMap<QString, QVariant> m_values;
    QMap<QString, int> m_writes;
};

} // namespace talvoren::testing
