// The settings file as the app decodes and writes it, and the earlier product's settings as the
// migration carries them over: after a write, or the migration, read again, nothing the app had
// read is lost or changed.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "platform/linux/IniPreferences.h"
#include "settings/AppSettings.h"
#include "settings/LegacyMigration.h"

#include <QMetaProperty>

#include <cstdio>

using namespace talvoren;

namespace {

const LocaleInfo locale{QStringLiteral("US"), {QStringLiteral("en-US")}};

[[noreturn]] void lost(const char* what, const QString& key, const QVariant& before, const QVariant& after) {
    std::fprintf(stderr, "%s %s: %s (%s) became %s (%s)\n", what, qPrintable(key),
                 qPrintable(before.toString()), before.typeName() ? before.typeName() : "none",
                 qPrintable(after.toString()), after.typeName() ? after.typeName() : "none");
    std::abort();
}

// The file keeps a list of texts (as "a, b" reads) as it keeps any list, so that either reads
// back as the other: equal when their texts are.
bool same(const QVariant& was, const QVariant& is) {
    const auto isList = [](const QVariant& v) {
        return v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList;
    };
    if (isList(was) && isList(is)) return was.toStringList() == is.toStringList();
    return was == is;
}

// Every value of `before` is in `after` as it was, but those of `except`. A value the reader
// could not decode was never read.
void sameValues(const Preferences& before, const Preferences& after, const QStringList& except) {
    for (const QString& key : before.allKeys()) {
        if (except.contains(key)) continue;
        const QVariant was = before.value(key);
        if (!was.isValid()) continue;
        const QVariant is = after.value(key);
        if (!is.isValid() || (was.metaType().isEqualityComparable() && !same(was, is)))
            lost("key", key, was, is);
    }
}

// Every setting the two read alike, but those of `except`.
void sameSettings(const AppSettings& first, const AppSettings& second, const QStringList& except) {
    const QMetaObject& meta = AppSettings::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (except.contains(QLatin1String(property.name()))) continue;
        const QVariant was = property.read(&first);
        const QVariant is = property.read(&second);
        if (was.metaType().isEqualityComparable() && was != is)
            lost("setting", QLatin1String(property.name()), was, is);
    }
}

} // namespace

// The app's settings file: loaded, one setting changed (written at once), the file read again.
TALVOREN_FUZZ_TARGET(app_settings) {
    const QString folder = fuzz::freshFolder();
    const QString path = folder + QStringLiteral("/Talvoren.conf");
    fuzz::plant(path, fuzz::bytes(data, size));
    fuzz::MemorySecrets secrets;
    IniPreferences scratch(folder + QStringLiteral("/test-run.conf"));
    IniPreferences standard(path);
    AppSettings settings(standard, scratch, secrets, locale);
    const QStringList dictionary = settings.dictionary() << QStringLiteral("Talvoren");
    settings.setDictionary(dictionary);

    IniPreferences again(path);
    sameValues(standard, again, {QStringLiteral("dictionary")});
    AppSettings reread(again, scratch, secrets, locale);
    if (reread.dictionary() != dictionary)
        lost("setting", QStringLiteral("dictionary"), dictionary, reread.dictionary());
    sameSettings(settings, reread, {QStringLiteral("dictionary")});
    return 0;
}

// The earlier product's settings: carried over into an empty domain, which then holds each of them.
TALVOREN_FUZZ_TARGET(legacy_settings) {
    const QString folder = fuzz::freshFolder();
    fuzz::plant(folder + QStringLiteral("/Brindlow/history.json"), "[]");
    fuzz::plant(folder + QStringLiteral("/com.brindlow.app.conf"), fuzz::bytes(data, size));
    const IniPreferences legacy(folder + QStringLiteral("/com.brindlow.app.conf"));
    const QString path = folder + QStringLiteral("/Talvoren.conf");
    fuzz::MemorySecrets secrets;
    {
        IniPreferences standard(path);
        LegacyMigration::run(standard, legacy, secrets,
                             {folder + QStringLiteral("/Brindlow"), folder + QStringLiteral("/Talvoren"),
                              folder + QStringLiteral("/state/Brindlow/logs"),
                              folder + QStringLiteral("/state/Talvoren/logs")});
    }
    const IniPreferences carried(path);
    QStringList toolkit;
    for (const QString& key : legacy.allKeys())
        if (key.startsWith(QLatin1String("NS")) || key.startsWith(QLatin1String("Apple"))) toolkit << key;
    sameValues(legacy, carried, toolkit);
    return 0;
}
