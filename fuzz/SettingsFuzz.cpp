// The settings file as the app decodes and writes it, and the earlier product's settings as the
// migration carries them over: after a write, or the migration, read again, nothing the app had
// read is lost or changed.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "platform/DamageNotices.h"
#include "platform/linux/IniPreferences.h"
#include "platform/linux/IniText.h"
#include "settings/AppSettings.h"
#include "settings/LegacyMigration.h"

#include <QMetaProperty>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <iterator>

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

// A settings file as the app leaves it: a provider of the user's own, a list, truth values.
const std::pair<const char*, const char*> baseEntries[] = {
    {"provider", "custom"},
    {"baseURL.custom", "http://127.0.0.1:8000/v1"},
    {"transcriptionModel.custom", "whisper-1"},
    {"cleanupMode", "api"},
    {"dictionary", "\"Talvoren, Kubernetes\""},
    {"showAdvanced", "true"},
    {"soundTheme", "off"},
    {"holdToTalk", "false"},
};

// One damaged line in the base file: the first byte says where (before "[General]", first, in the
// middle, last, last without its line end), the rest is the line, cut at its first line end. The
// app's launch and two writes cost that line alone: every key of the base file the line itself does
// not name reads back as it was, at the launch, after the writes and at the next launch.
TALVOREN_FUZZ_TARGET(settings_damage) {
    if (size == 0) return 0;
    int where = data[0] % 5;
    QByteArray line = fuzz::bytes(data + 1, size - 1);
    const qsizetype end = line.indexOf('\n') < 0 ? line.indexOf('\r') : line.indexOf('\n');
    if (end >= 0) line.truncate(end);
    if (const qsizetype cr = line.indexOf('\r'); cr >= 0) line.truncate(cr);
    // A section header, read or not, takes the lines after it into its section: only last is it a
    // line of its own.
    if (line.trimmed().startsWith('[') && where != 0) where = std::max(where, 3);
    QByteArray file;
    if (where == 0) file += line + '\n';
    file += "[General]\n";
    if (where == 1) file += line + '\n';
    for (std::size_t i = 0; i < std::size(baseEntries); ++i) {
        if (where == 2 && i == std::size(baseEntries) / 2) file += line + '\n';
        file += QByteArray(baseEntries[i].first) + '=' + baseEntries[i].second + '\n';
    }
    if (where == 3) file += line + '\n';
    if (where == 4) file += line;

    // The keys the line names, as the reader makes them out alone (and as the cleaned file has it).
    const QString folder = fuzz::freshFolder();
    QSet<QString> named;
    {
        const QString alone = folder + QStringLiteral("/alone.conf");
        fuzz::plant(alone, "[General]\n" + line + '\n');
        for (const QString& key : QSettings(alone, QSettings::IniFormat).allKeys())
            named.insert(key);
        for (const IniText::Line& read : IniText::lines(line))
            if (read.key) named.insert(*read.key);
    }
    const QString path = folder + QStringLiteral("/Talvoren.conf");
    fuzz::plant(path, file);
    DamageNotices::take();
    const auto kept = [&](const Preferences& prefs, const char* when) {
        for (const auto& [key, value] : baseEntries) {
            const QString name = QString::fromLatin1(key);
            if (named.contains(name)) continue;
            const QString read = prefs.stringValue(name).value_or(QStringLiteral("(none)"));
            const QString want = QString::fromLatin1(value).remove(QLatin1Char('"'));
            if (read != want) lost(when, name, want, read);
        }
    };
    {
        IniPreferences launched(path);
        kept(launched, "launch");
        launched.setString(QStringLiteral("language"), QStringLiteral("hi"));
        launched.setString(QStringLiteral("aaa"), QStringLiteral("first"));
        kept(launched, "write");
    }
    const IniPreferences next(path);
    kept(next, "next launch");
    for (const auto& [key, value] : {std::pair{"language", "hi"}, std::pair{"aaa", "first"}})
        if (next.stringValue(QLatin1String(key)) != QLatin1String(value))
            lost("written", QLatin1String(key), QLatin1String(value), next.value(QLatin1String(key)));
    DamageNotices::take();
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
