#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace talvoren {

// A preferences domain: string keys to plain values (bool, double, string, string list) and
// JSON documents kept as JSON text.
//
// Contract: used from one thread at a time (the main thread for the app's own domain). Reads
// never fail: an absent key and an entry of the wrong kind both read as no value, and the
// typed readers below decide what "wrong kind" means so that every implementation agrees.
// Writes take effect at once for readers of the same object and are stored before they return.
class Preferences {
public:
    virtual ~Preferences() = default;

    // The raw stored value; invalid when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;
    // False when the change could not be stored; it still holds for readers of this object.
    virtual bool setValue(const QString& key, const QVariant& value) = 0;
    virtual bool remove(const QString& key) = 0;
    virtual QStringList allKeys() const = 0;
    // Pushes pending writes to storage and reads changes others made; writes never wait for it.
    virtual void sync() {}
    // Why the last write could not be stored, in words for the user ("the disk is full"); empty
    // once one is stored.
    virtual QString writeFailure() const { return {}; }

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    // A JSON entry; absent or unparsable text gives no value.
    std::optional<QJsonValue> jsonValue(const QString& key) const;

    bool setBool(const QString& key, bool value) { return setValue(key, value); }
    bool setDouble(const QString& key, double value) { return setValue(key, value); }
    bool setString(const QString& key, const QString& value) { return setValue(key, value); }
    bool setStringList(const QString& key, const QStringList& value);
    // Stored as compact JSON text.
    bool setJson(const QString& key, const QJsonValue& value);
};

// The user's own domain and named suites ("com.talvoren.test-run", an earlier product's domain),
// each an INI file in the Talvoren configuration folder.
namespace PreferencesDomains {
// ~/.config/Talvoren/Talvoren.conf
std::unique_ptr<Preferences> standard();
// ~/.config/Talvoren/<name>.conf
std::unique_ptr<Preferences> suite(const QString& name);
// Any INI file; for tests and tools.
std::unique_ptr<Preferences> atPath(const QString& filePath);
QString configFolder();
} // namespace PreferencesDomains

} // namespace talvoren
