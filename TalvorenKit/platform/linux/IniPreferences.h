#pragma once

#include "platform/Preferences.h"

#include <QMap>
#include <QSettings>

#include <optional>

namespace talvoren {

// A preferences domain in one INI file, through QSettings. Every write reaches the file before
// it returns: a crash right after a change must not lose it.
class IniPreferences final : public Preferences {
public:
    explicit IniPreferences(const QString& filePath);

    QVariant value(const QString& key) const override;
    bool contains(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList allKeys() const override;
    void sync() override;

    QString filePath() const { return m_settings.fileName(); }

private:
    struct Stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    std::optional<Stamp> stamp() const;

    // Stores the pending change now, in a file only the user can read.
    void write();
    void keepUndecodable();
    void restoreUndecodable();

    mutable QSettings m_settings;
    // Lines, as found in the file, of entries QSettings cannot decode. QSettings would rewrite
    // them as "@Invalid()" with the next change of any key; they stay until their own key changes.
    QMap<QString, QByteArray> m_undecodable;
    // The file as it was at the last sync; none when it must be read at the next.
    std::optional<Stamp> m_synced;
};

} // namespace talvoren
