#pragma once

#include "platform/Preferences.h"

#include <QSettings>

namespace talvoren {

// A preferences domain in one INI file, through QSettings.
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
    mutable QSettings m_settings;
};

} // namespace talvoren
