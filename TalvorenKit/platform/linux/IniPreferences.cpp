#include "platform/linux/IniPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace talvoren {

IniPreferences::IniPreferences(const QString& filePath) : m_settings(filePath, QSettings::IniFormat) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

QVariant IniPreferences::value(const QString& key) const { return m_settings.value(key); }

bool IniPreferences::contains(const QString& key) const { return m_settings.contains(key); }

void IniPreferences::setValue(const QString& key, const QVariant& value) {
    m_settings.setValue(key, value);
}

void IniPreferences::remove(const QString& key) { m_settings.remove(key); }

QStringList IniPreferences::allKeys() const { return m_settings.allKeys(); }

void IniPreferences::sync() { m_settings.sync(); }

namespace PreferencesDomains {

QString configFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Talvoren");
}

std::unique_ptr<Preferences> standard() {
    return std::make_unique<IniPreferences>(configFolder() + QStringLiteral("/Talvoren.conf"));
}

std::unique_ptr<Preferences> suite(const QString& name) {
    return std::make_unique<IniPreferences>(configFolder() + QLatin1Char('/') + name +
                                            QStringLiteral(".conf"));
}

std::unique_ptr<Preferences> atPath(const QString& filePath) {
    return std::make_unique<IniPreferences>(filePath);
}

} // namespace PreferencesDomains

} // namespace talvoren
