#include "platform/linux/IniPreferences.h"
#include "platform/linux/IniText.h"

#include "platform/DamageNotices.h"
#include "platform/Folders.h"

#include "support/CostGrowth.h"
#include "support/FileMode.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {
namespace {

class IniPreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("prefs.conf"); }
    std::unique_ptr<IniPreferences> open() { return std::make_unique<IniPreferences>(path()); }
};

TEST_F(IniPreferencesTest, TypedValuesSurviveTheFile) {
    {
        auto p = open();
        p->setBool("flag", true);
        p->setBool("off", false);
        p->setDouble("pause", 2.75);
        p->setString("name", "a=b; \"c\"\n[d]");
        p->setString("at", "@home");
        p->setStringList("one", {"only"});
        p->setStringList("many", {"a", "b,c"});
        p->setStringList("none", {});
        p->setJson("list", QJsonArray{"x", 1, true});
        p->setJson("object", QJsonObject{{"k", "v"}});
        p->setJson("text", QJsonValue("plain"));
        p->sync();
    }
    const auto p = open();
    EXPECT_EQ(p->boolValue("flag"), true);
    EXPECT_EQ(p->boolValue("off"), false);
    EXPECT_EQ(p->doubleValue("pause"), 2.75);
    EXPECT_EQ(p->stringValue("name"), "a=b; \"c\"\n[d]");
    EXPECT_EQ(p->stringValue("at"), "@home");
    EXPECT_EQ(p->stringListValue("one"), QStringList{"only"});
    EXPECT_EQ(p->stringListValue("many"), (QStringList{"a", "b,c"}));
    EXPECT_EQ(p->stringListValue("none"), QStringList{});
    EXPECT_EQ(p->jsonValue("list")->toArray(), (QJsonArray{"x", 1, true}));
    EXPECT_EQ(p->jsonValue("object")->toObject().value("k"), "v");
    EXPECT_EQ(p->jsonValue("text")->toString(), "plain");
    EXPECT_TRUE(p->contains("none"));
    EXPECT_FALSE(p->contains("absent"));
}

TEST_F(IniPreferencesTest, WrongKindsReadAsNoValue) {
    auto p = open();
    p->setString("notBool", "yes");
    p->setString("notNumber", "fast");
    p->setString("notJson", "{broken");
    p->setJson("object", QJsonObject{});
    EXPECT_FALSE(p->boolValue("notBool"));
    EXPECT_FALSE(p->doubleValue("notNumber"));
    EXPECT_FALSE(p->jsonValue("notJson"));
    EXPECT_FALSE(p->boolValue("absent"));
    EXPECT_FALSE(p->stringListValue("absent"));
    EXPECT_TRUE(p->jsonValue("object")->isObject());
}

TEST_F(IniPreferencesTest, RemoveAndKeys) {
    auto p = open();
    p->setString("a.b", "1");
    p->setString("c", "2");
    p->remove("c");
    EXPECT_EQ(p->allKeys(), QStringList{"a.b"});
}

QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(IniPreferencesTest, EveryWriteIsInTheFileWhenItReturns) {
    auto p = open();
    p->setString("language", "de");
    EXPECT_TRUE(fileText(path()).contains("language=de"));
    p->setBool("livePreview", false);
    EXPECT_TRUE(fileText(path()).contains("livePreview=false"));
    p->remove("language");
    EXPECT_FALSE(fileText(path()).contains("language"));
    EXPECT_EQ(testing::modeOf(path()), mode_t(0600));
    // The copy QSettings made is gone, from beside the file and from the short-lived files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"prefs.conf"});
    const QDir mine(Folders::privateTemp() + QLatin1Char('/') + QString::number(::getpid()));
    EXPECT_TRUE(mine.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// An entry QSettings cannot decode (a type this program does not know, a value cut short) is
// kept as written until its own key changes, never rewritten as "@Invalid()".
TEST_F(IniPreferencesTest, AnEntryQSettingsCannotDecodeStaysUntilItsOwnKeyChanges) {
    const QByteArray entries[] = {
        "talkCombo=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vNoSuchType\\0)",
        "talkCombo=@Variant(\\0\\0\\0\\n\\0\\0\\0)",
        "talkCombo=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vNoSuch",
        "talkCombo=@Variant(\\0\\0\\0\\x2",
        "talkCombo=@Variant(",
    };
    for (const QByteArray& unknown : entries) {
        SCOPED_TRACE(unknown.constData());
        QFile::remove(path());
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[General]\n" + unknown + "\nhotkey=fn\n");
        }
        auto p = open();
        ASSERT_TRUE(p->contains("talkCombo"));
        p->setString("hotkey", "rightOption");
        p->setString("language", "hi");
        EXPECT_TRUE(fileText(path()).contains(unknown)) << fileText(path()).constData();
        EXPECT_FALSE(fileText(path()).contains("@Invalid()"));
        EXPECT_EQ(open()->stringValue("hotkey"), "rightOption");
        p->setString("talkCombo", "{}");
        EXPECT_FALSE(fileText(path()).contains("@Variant"));
        EXPECT_EQ(open()->stringValue("talkCombo"), "{}");
    }
}

// A line naming a key in a form no reader can look up holds nothing the app reads; it must not
// keep every later change out of the file.
TEST_F(IniPreferencesTest, AKeyNoReaderCanLookUpKeepsNoChangeOut) {
    const QByteArray lines[] = {"=junk", "/hotkey=fn", "hotkey/=fn", "[General]\nGeneral//x=1", "[a]\n/=1"};
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.constData());
        QFile::remove(path());
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[General]\ndictionary=Talvoren\n" + line + "\n");
        }
        auto p = open();
        EXPECT_TRUE(p->setBool("migrated.autoCleanup", true)) << p->writeFailure().toStdString();
        EXPECT_EQ(open()->boolValue("migrated.autoCleanup"), true) << fileText(path()).constData();
        EXPECT_EQ(open()->stringValue("dictionary"), "Talvoren");
    }
}

// A value cut short where its line ends in "\" (as a copy cut off mid-line leaves it), or inside
// its quotes, runs on into whatever follows it for the settings reader. Kept as the reader took
// it, it never takes in another key: launch after launch, with a change at each, every other key
// reads as it did before the first write, and the damaged one too.
TEST_F(IniPreferencesTest, AValueCutShortCostsNoOtherKeyAtAnyWrite) {
    const struct {
        const char* name;
        QByteArray file;
    } rows[] = {
        {"the last line cut after a backslash",
         "[General]\nprovider=groq\nshowAdvanced=true\ntranscriptionModel.custom=whisper-1\n"
         "talkCombo=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vNoSu\\\n"},
        {"the file cut on a backslash",
         "[General]\nprovider=groq\ntranscriptionModel.custom=whisper-1\ntalkCombo=@Variant(\\0\\0\\0\\x2\\"},
        {"Windows line ends", "[General]\r\nprovider=groq\r\ntranscriptionModel.custom=whisper-1\r\n"
                              "talkCombo=@Variant(\\0\\0\\0\\x7f\\\r\n"},
        {"a cut value that took in the line after it",
         "[General]\ncustomTheme=@Variant(\\0\\0\\0\\x7f\\0\\\nhotkey=fn\nprovider=groq\n"
         "transcriptionModel.custom=whisper-1\n"},
        {"a section written after it", "[window]\nwidth=900\n[General]\nprovider=groq\n"
                                       "talkCombo=@Variant(\\0\\0\\0\\x7f\\\n"},
    };
    const std::pair<const char*, const char*> changes[] = {
        {"language", "hi"}, {"zoom", "2"}, {"provider", "openai"}, {"aaa", "first"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path());
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.file);
        }
        // What the settings reader makes of the file as it was found, a line that would take in the
        // lines after it costing only itself.
        QMap<QString, QVariant> found;
        {
            const QString copy = dir.filePath("as-found.conf");
            QFile f(copy);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const std::optional<IniText::Cleaned> cleaned =
                IniText::clean(row.file, IniPreferences::maxFileBytes);
            f.write(cleaned ? cleaned->text : row.file);
            f.close();
            QSettings reader(copy, QSettings::IniFormat);
            for (const QString& key : reader.allKeys())
                found.insert(key, reader.value(key));
        }
        ASSERT_GE(found.size(), 2);
        for (const auto& [key, value] : changes) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(open()->setString(key, value)) << fileText(path()).constData();
            found.insert(key, QString::fromUtf8(value));
            QSettings reader(path(), QSettings::IniFormat);
            QStringList keys = reader.allKeys();
            keys.sort();
            QStringList expected = found.keys();
            expected.sort();
            EXPECT_EQ(keys, expected) << fileText(path()).constData();
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                EXPECT_EQ(reader.value(it.key()), it.value()) << it.key().toStdString() << "\n"
                                                              << fileText(path()).constData();
        }
    }
}

// A settings file as the app leaves it, and what it reads as.
const QList<std::pair<QByteArray, QString>>& baseSettings() {
    static const QList<std::pair<QByteArray, QString>> entries{
        {"provider", "custom"},
        {"baseURL.custom", "http://127.0.0.1:8000/v1"},
        {"transcriptionModel.custom", "whisper-1"},
        {"cleanupMode", "api"},
        {"dictionary", "[\"Talvoren\", \"Kubernetes\"]"},
        {"showAdvanced", "true"},
        {"soundTheme", "off"},
        {"holdToTalk", "false"},
    };
    return entries;
}

// One damage put into the base file at the start, the middle or the end, as an editor, a cut-off
// copy or another program leaves it: the app's launch and two writes cost that line alone, every
// other key reads back as it was, a byte order mark costs nothing, and what was left out is told
// with where the file as it was is kept.
TEST_F(IniPreferencesTest, ADamagedLineCostsOnlyItselfAtTheLaunchAndEveryWrite) {
    const QByteArray huge = "huge=" + QByteArray(IniPreferences::maxFileBytes + 1024, 'x');
    // Whether it is left out, told: a line that would take in the lines after it, only where there
    // are some.
    enum Told { always, whenFollowed, never };
    const struct {
        const char* name;
        QByteArray line; // put in as a line of its own
        Told told;
        bool anywhere = true; // a section header takes the lines after it: it goes last only
    } damages[] = {
        {"a plain value ending in a backslash", "soundThemd=\\", whenFollowed},
        {"a quoted value cut before its closing quote", "label=\"cut short", whenFollowed},
        {"a cut serialized value", "talkCombo=@Variant(\\0\\0\\0\\x7f\\", whenFollowed},
        {"a value past the ceiling", huge, always},
        {"a line without \"=\"", "soundTheme off", always},
        {"a section header not closed", "[Window", never, false},
    };
    enum Where { start, middle, end, endWithoutLineEnd };
    const auto fileWith = [](const QByteArray& line, Where where) {
        QByteArray text = "[General]\n";
        if (where == start) text += line + '\n';
        const auto& entries = baseSettings();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (where == middle && i == entries.size() / 2) text += line + '\n';
            // As QSettings writes it: a value with a comma in quotes, its own quotes escaped.
            const QByteArray value = entries[i].second.toUtf8();
            text += entries[i].first + '=' +
                    (value.contains(',') ? '"' + QByteArray(value).replace("\"", "\\\"") + '"' : value) +
                    '\n';
        }
        if (where == end) text += line + '\n';
        if (where == endWithoutLineEnd) text += line;
        return text;
    };
    struct Row {
        QString name;
        QByteArray file;
        bool told;
    };
    std::vector<Row> rows;
    for (const auto& damage : damages)
        for (const auto& [where, at] :
             {std::pair{start, "at the start"}, std::pair{middle, "in the middle"},
              std::pair{end, "at the end"}, std::pair{endWithoutLineEnd, "at the end, cut"}})
            if (damage.anywhere || where >= end)
                rows.push_back({QStringLiteral("%1 %2").arg(QLatin1String(damage.name), QLatin1String(at)),
                                fileWith(damage.line, where),
                                damage.told == always || (damage.told == whenFollowed && where < end)});
    rows.push_back(
        {QStringLiteral("a byte order mark before [General]"), "\xef\xbb\xbf" + fileWith({}, end), false});

    const QString aside = dir.filePath("prefs.unreadable.conf");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        QFile::remove(path());
        QFile::remove(aside);
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.file);
        }
        DamageNotices::take();
        const auto everyKeyKept = [&](const Preferences& p, const QMap<QString, QString>& written) {
            for (const auto& [key, value] : baseSettings())
                EXPECT_EQ(p.stringValue(QString::fromLatin1(key)).value_or("(none)"), value)
                    << key.constData();
            for (auto it = written.begin(); it != written.end(); ++it)
                EXPECT_EQ(p.stringValue(it.key()).value_or("(none)"), it.value()) << it.key().toStdString();
        };
        {
            auto launched = open();
            everyKeyKept(*launched, {});
            ASSERT_TRUE(launched->setString("language", "hi"));
            ASSERT_TRUE(launched->setString("aaa", "first"));
        }
        // Read again by the next launch, and by QSettings itself (another reader of the file).
        everyKeyKept(*open(), {{"language", "hi"}, {"aaa", "first"}});
        QSettings reader(path(), QSettings::IniFormat);
        for (const auto& [key, value] : baseSettings())
            EXPECT_EQ(reader.value(QString::fromLatin1(key)).toString(), value) << key.constData();
        const QStringList told = DamageNotices::take();
        if (row.told) {
            EXPECT_EQ(told.size(), 1) << told.join('\n').toStdString();
            EXPECT_TRUE(told.value(0).endsWith("The file is kept as it was: " + DamageNotices::named(aside)))
                << told.value(0).toStdString();
            EXPECT_EQ(QFileInfo(aside).size(), row.file.size()) << "the file as it was, kept whole";
        } else {
            EXPECT_EQ(told, QStringList());
        }
        EXPECT_LE(QFileInfo(path()).size(), IniPreferences::maxFileBytes);
    }
}

// Reading the damaged entries to keep them costs in proportion to their number: sixteen times as
// many cost about sixteen times the work (the reader's own sorting somewhat more), where looking
// each up among all the others cost 256 times.
TEST_F(IniPreferencesTest, KeepingUndecodableEntriesCostsInProportionToTheirNumber) {
    const double growth = testing::costGrowth(
        [&](int entries) {
            QByteArray text = "[General]\n";
            for (int i = 0; i < entries; ++i)
                text += "unknown" + QByteArray::number(i) + "=@Invalid()\n";
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
            f.close();
            EXPECT_TRUE(open()->contains("unknown0"));
        },
        2'500, 40'000);
    EXPECT_LT(growth, 64) << "sixteen times the entries cost " << growth << " times the CPU";
}

// A file QSettings must not read (past what is read at all, a pipe) or most of whose lines it cannot
// make sense of (junk, another program's file) is set aside at once, exactly as it was, and the user is told where it went; the
// domain reads as empty, and the first change makes a new file where it was.
TEST_F(IniPreferencesTest, AFileThatCannotBeReadIsSetAsideAtOnceAndTold) {
    QByteArray junk(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131 + i / 7) & 0xff);
    const struct {
        const char* name;
        std::function<void(const QString&)> plant;
    } rows[] = {
        {"past the ceiling",
         [](const QString& at) {
             QFile f(at);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[General]\nhotkey=rightOption\n");
             ASSERT_TRUE(f.resize(IniPreferences::maxReadBytes + 1));
         }},
        {"a pipe",
         [](const QString& at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0); }},
        {"junk",
         [&junk](const QString& at) {
             QFile f(at);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(junk);
         }},
        {"another program's file",
         [](const QString& at) {
             QFile f(at);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("{\n  \"provider\": \"groq\",\n  \"hotkey\": \"rightOption\"\n}\n");
         }},
    };
    const QString aside = dir.filePath("prefs.unreadable.conf");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path());
        QFile::remove(aside);
        ASSERT_NO_FATAL_FAILURE(row.plant(path()));
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &before), 0);
        DamageNotices::take();
        auto p = open();
        EXPECT_TRUE(p->allKeys().isEmpty());
        struct stat kept {};
        ASSERT_EQ(::lstat(QFile::encodeName(aside).constData(), &kept), 0) << "not set aside";
        EXPECT_EQ(kept.st_ino, before.st_ino);
        EXPECT_EQ(kept.st_size, before.st_size);
        EXPECT_FALSE(QFileInfo::exists(path()));
        const QStringList told = DamageNotices::take();
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_EQ(told.first(),
                  "Your settings couldn't be read, so defaults are in use. The file is kept as it was: " +
                      DamageNotices::named(aside));
        ASSERT_TRUE(p->setString("language", "hi"));
        EXPECT_EQ(open()->allKeys(), QStringList{"language"});
        p->sync();
        EXPECT_EQ(p->stringValue("language"), "hi");
        EXPECT_EQ(QFileInfo(aside).size(), before.st_size) << "the file set aside was written over";
        EXPECT_TRUE(DamageNotices::take().isEmpty()) << "told once";
    }
}

// Settings that would make a file past the reader's ceiling are not written: the next launch would
// set the file aside and start from nothing. The file stays as it was and reads back whole; the
// change holds for this run and the failure says why.
TEST_F(IniPreferencesTest, SettingsPastTheCeilingAreNeverWritten) {
    auto p = open();
    ASSERT_TRUE(p->setString("hotkey", "rightOption"));
    const QByteArray before = fileText(path());
    const QString huge(int(IniPreferences::maxFileBytes / 2) + 1024, QLatin1Char('w'));
    EXPECT_FALSE(p->setString("dictionary", huge + huge));
    EXPECT_EQ(p->writeFailure(), QStringLiteral("they would be larger than Talvoren reads back"));
    EXPECT_EQ(fileText(path()), before);
    EXPECT_EQ(p->stringValue("dictionary"), huge + huge) << "the change holds for this run";
    EXPECT_EQ(open()->stringValue("hotkey"), "rightOption");
    // Once it fits again, everything goes out.
    EXPECT_TRUE(p->setString("dictionary", huge));
    EXPECT_TRUE(p->writeFailure().isEmpty());
    const auto again = open();
    EXPECT_EQ(again->stringValue("dictionary"), huge);
    EXPECT_EQ(again->stringValue("hotkey"), "rightOption");
    EXPECT_LE(QFileInfo(path()).size(), IniPreferences::maxFileBytes);
}

// What a writer killed mid-way left beside the file goes with the next write, whenever it was
// left; a file another writer still holds (locked while it writes) stays.
TEST_F(IniPreferencesTest, WhatAKilledWriteLeftGoesWithTheNextWrite) {
    auto p = open();
    ASSERT_TRUE(p->setString("hotkey", "rightOption"));
    const QString left = dir.filePath(".prefs.conf.AbC123");
    const QString staged = dir.filePath(".prefs.conf.0123456789abcdef0123456789abcdef");
    const QString writing = dir.filePath(".prefs.conf.Zz9Yy8");
    const QString others = dir.filePath(".other.conf.Qq1Ww2");
    for (const QString& name : {left, staged, writing, others}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\nhotkey=fn\n");
    }
    const int held = ::open(QFile::encodeName(writing).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(p->setString("language", "hi"));
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_TRUE(QFileInfo::exists(writing)) << "another writer's file, still being written";
    EXPECT_TRUE(QFileInfo::exists(others)) << "another file's";
    ::close(held);
    EXPECT_EQ(open()->stringValue("hotkey"), "rightOption");
}

// A reader that skips files it has already read must still see every change another writer saves,
// also one of the same length moments after the last.
TEST_F(IniPreferencesTest, SyncSeesEveryChangeOfAnotherWriter) {
    auto writer = open();
    auto reader = open();
    writer->setString("shared", "1");
    reader->sync();
    EXPECT_EQ(reader->stringValue("shared"), "1");
    reader->sync();
    EXPECT_EQ(reader->stringValue("shared"), "1");
    for (const char* value : {"2", "3", "4"}) {
        writer->setString("shared", value);
        reader->sync();
        EXPECT_EQ(reader->stringValue("shared"), value);
    }
}

// On a full disk a change is refused whole: the file keeps every byte (the user's provider, words
// and snippets), the change still reads back in this run, and the next write that lands takes it.
TEST_F(IniPreferencesTest, AChangeTheDiskCannotTakeLeavesTheFileAsItWas) {
    {
        auto p = open();
        p->setString("provider", "groq");
        p->setStringList("dictionary", {"Talvoren", "Greta"});
    }
    const QByteArray before = fileText(path());
    const QString snippets(8000, 'w');
    const int code = testing::underFileSizeLimit(4096, [&] {
        auto p = open();
        if (p->setString("snippets", snippets)) return 1;
        if (!p->lastError().contains(path())) return 2;
        if (p->writeFailure() != QStringLiteral("the disk is full")) return 9;
        if (p->remove("provider")) return 3;
        if (p->stringValue("snippets") != snippets || p->contains("provider")) return 4;
        if (p->stringListValue("dictionary") != QStringList{"Talvoren", "Greta"}) return 5;
        if (fileText(path()) != before) return 6;
        if (QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) !=
            QStringList{"prefs.conf"})
            return 7;
        testing::liftFileSizeLimit();
        p->sync();
        return p->lastError().isEmpty() && p->writeFailure().isEmpty() ? 0 : 8;
    });
    EXPECT_EQ(code, 0);
    const auto p = open();
    EXPECT_EQ(p->stringValue("snippets"), snippets);
    EXPECT_FALSE(p->contains("provider"));
    EXPECT_EQ(p->stringListValue("dictionary"), (QStringList{"Talvoren", "Greta"}));
}

TEST(PreferencesDomainsTest, FilesLiveInTheConfigFolder) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_EQ(PreferencesDomains::configFolder(), config + "/Talvoren");
    auto standard = PreferencesDomains::standard();
    auto suite = PreferencesDomains::suite("com.talvoren.test-run");
    standard->setBool("x", true);
    suite->setBool("y", true);
    standard->sync();
    suite->sync();
    EXPECT_TRUE(QFile::exists(config + "/Talvoren/Talvoren.conf"));
    EXPECT_TRUE(QFile::exists(config + "/Talvoren/com.talvoren.test-run.conf"));
    EXPECT_FALSE(PreferencesDomains::standard()->contains("y"));
}

// The settings file is written by our own writer where it can be, and QSettings reads it: every
// byte must be the one QSettings itself would write, or a value would come back changed.
std::string writtenByQSettings(const QList<std::pair<QString, QVariant>>& entries) {
    QTemporaryDir dir;
    const QString path = dir.filePath("qsettings.conf");
    {
        QSettings out(path, QSettings::IniFormat);
        for (const auto& [key, value] : entries)
            out.setValue(key, value);
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(unreadable)";
}

std::string writtenByUs(const QList<std::pair<QString, QVariant>>& entries) {
    return IniText::plainGeneral(entries).value_or("(left to QSettings)").toStdString();
}

TEST(IniTextPlainGeneral, WritesEveryByteAsQSettingsDoes) {
    const QList<QVariant> values{QString(),
                                 QStringLiteral("plain"),
                                 QStringLiteral(" leading"),
                                 QStringLiteral("trailing "),
                                 QStringLiteral("a;b"),
                                 QStringLiteral("a,b"),
                                 QStringLiteral("a=b"),
                                 QStringLiteral("\"a\" \\ b"),
                                 QStringLiteral("tab\tnew\nline\rret\a\b\f\v"),
                                 QStringLiteral("\x01"
                                                "1f\x1f"
                                                "abc\x02z"),
                                 QStringLiteral("\x7f del"),
                                 QStringLiteral("@Variant(x)"),
                                 QStringLiteral("@"),
                                 QStringLiteral("@@"),
                                 QStringLiteral("é ü ß"),
                                 QStringLiteral("日本語 テキスト"),
                                 QStringLiteral("ﬁ\u00a0\u2028\uffff"),
                                 QStringLiteral("[General]"),
                                 QStringLiteral("😀\x01"
                                                "1 🎉"),
                                 QStringLiteral("#; comment"),
                                 true,
                                 false,
                                 0,
                                 -7,
                                 42u,
                                 qlonglong(-9'000'000'000),
                                 qulonglong(18'000'000'000'000'000'000u),
                                 0.5,
                                 -1e-300,
                                 1.0 / 3.0,
                                 2e30,
                                 3.25f,
                                 QStringList(),
                                 QStringList{QString()},
                                 QStringList{"one"},
                                 QStringList{"a", "b, c", " d "},
                                 QStringList{"@x",
                                             "\x03"
                                             "7",
                                             "ü"}};
    QList<std::pair<QString, QVariant>> entries;
    for (qsizetype i = 0; i < values.size(); ++i)
        entries.append({QStringLiteral("key%1").arg(i, 2, 10, QLatin1Char('0')), values[i]});
    entries.append({QStringLiteral("Upper.case_key-1"), QStringLiteral("x")});
    entries.append({QStringLiteral("a"), QStringLiteral("first in order")});
    ASSERT_EQ(writtenByUs(entries), writtenByQSettings(entries));

    // Texts made of the characters QSettings treats apart, in every order.
    const QStringList alphabet = QStringLiteral(" \"\\;,=@\t\n\x01\x1f"
                                                "09afAFgz\x7f\u00e9\u20ac\uffff")
                                     .split(QString(), Qt::SkipEmptyParts) +
                                 QStringList{QStringLiteral("😀")};
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        QList<std::pair<QString, QVariant>> many;
        for (int k = 0; k < 8; ++k) {
            QString text, start;
            const int length = int(random() % 12);
            for (int c = 0; c < length; ++c) {
                text += alphabet[qsizetype(random() % alphabet.size())];
                if (c == 2) start = text;
            }
            many.append({QStringLiteral("k%1").arg(k),
                         k % 3 == 2 ? QVariant(QStringList{text, start}) : QVariant(text)});
        }
        ASSERT_EQ(writtenByUs(many), writtenByQSettings(many)) << "round " << round;
    }
}

TEST(IniTextPlainGeneral, LeavesToQSettingsWhatItDoesNotWrite) {
    const QList<std::pair<QString, QVariant>> cases{
        {QStringLiteral("group/key"), QStringLiteral("x")},
        {QStringLiteral("a key"), QStringLiteral("x")},
        {QStringLiteral("key"), QString(QChar(u'\0'))},
        {QStringLiteral("key"), QString(QChar(0xd83d))},
        {QStringLiteral("key"), QString(QChar(0xde00)) + QStringLiteral("x")},
        {QStringLiteral("key"), QByteArray("bytes")},
        {QStringLiteral("key"), QVariantList{1, 2}},
        {QStringLiteral("key"), QVariant()},
    };
    for (const auto& entry : cases)
        EXPECT_FALSE(IniText::plainGeneral({entry})) << entry.first.toStdString();
    EXPECT_FALSE(IniText::plainGeneral({})) << "QSettings writes no file for no entries";
}

} // namespace
} // namespace talvoren
