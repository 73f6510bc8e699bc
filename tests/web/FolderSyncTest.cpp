/*
 * Checks how the word lists in the settings are kept in step with a JSON file in a shared folder.
 * Most tests set up settings and a file, run one round, then look at both sides and at lastError.
 * They cover merging, cleaning of what comes in, files and links that must be refused, leftovers
 * of broken writes, and limits on growth. A round ends with roundEnded even when it fails, so
 * waiting for it says nothing of success. The merge comparison is also checked directly, without
 * files.
 */
#include "web/FolderSync.h"
#include "platform/linux/IniPreferences.h"
#include "settings/AppSettings.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace talvoren {
namespace {

// Gives each test its own temporary directory and in-memory stores. The order of members matters:
// the settings are built from the stores and the sync from the settings, so they are torn down in
// reverse.
class FolderSyncTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
    FolderSync sync{settings};

    // Starts with no tone rules, so the tests that count rules or compare lists see just the ones
    // they set.
    FolderSyncTest() { settings.setToneRules({}); }

    // Two levels below the temporary directory and not created here, so the first round has to
    // make the whole path.
    QString folder() const { return dir.filePath(QStringLiteral("team/shared")); }
    QString file() const { return folder() + QStringLiteral("/Talvoren Shared.json"); }

    // Runs one round and waits for its end. The counter is attached before syncNow so the signal
    // cannot be missed. True means the round ended, not that it worked; lastError tells that.
    bool round() {
        testing::SignalCount ended(&sync, &FolderSync::roundEnded);
        sync.syncNow();
        return testing::waitFor([&] { return ended.count() > 0; });
    }
    QByteArray contents() const {
        QFile f(file());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Creates the folder if needed and replaces the file's content. The file is closed on return,
    // so a round started next reads all the bytes.
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(folder());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A complete, acceptable document. Tests of refusal start from this and spoil one thing, so
    // that one thing is the reason for the refusal.
    static QJsonObject document(const QStringList& words, const QJsonArray& snippets = {},
                                const QJsonArray& rules = {}) {
        return QJsonObject{{"version", 1},
                           {"updated", "2026-12-01T08:00:00Z"},
                           {"dictionary", QJsonArray::fromStringList(words)},
                           {"snippets", snippets},
                           {"toneRules", rules}};
    }
};

TEST_F(FolderSyncTest, WithoutAFolderNothingIsTouched) {
    // Called directly instead of through round(), which would wait for a round to end.
    sync.syncNow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sync.busy());
    EXPECT_FALSE(sync.lastSynced());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(FolderSyncTest, AFirstRoundCreatesTheFolderAndWritesSortedPrivateJson) {
    settings.setDictionary({QStringLiteral("Zebra"), QStringLiteral("apple")});
    const Snippet snippet(QStringLiteral("sig"), QStringLiteral("Best"));
    settings.setSnippets({snippet});
    settings.setSyncFolder(folder());
    // One second of slack for a time written in whole seconds: a round at 08:00:00.7 may write
    // 08:00:00, which is before its own start but after 07:59:59.7.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_TRUE(round());
    EXPECT_EQ(sync.lastError(), std::nullopt);
    EXPECT_TRUE(sync.lastSynced());

    const QByteArray bytes = contents();
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(json.value("version").toInt(), 1);
    EXPECT_GE(QDateTime::fromString(json.value("updated").toString(), Qt::ISODate), before);
    EXPECT_TRUE(json.value("updated").toString().endsWith('Z'));
    // Sorting applies to the members of the object, not to the words: Zebra stays ahead of apple,
    // as in the settings.
    EXPECT_EQ(json.value("dictionary").toArray(), QJsonArray({"Zebra", "apple"}));
    // Members in sorted order, pretty-printed.
    QList<qsizetype> positions;
    for (const char* key : {"\"dictionary\"", "\"snippets\"", "\"toneRules\"", "\"updated\"", "\"version\""})
        positions << bytes.indexOf(key);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_TRUE(bytes.contains('\n'));
    EXPECT_EQ(json.value("snippets").toArray()[0].toObject().value("id").toString(), uuidText(snippet.id));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    // Readable and writable by the owner alone, whatever the umask would have allowed.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FolderSyncTest, ARoundInStepLeavesTheFileUntouched) {
    settings.setDictionary({QStringLiteral("One")});
    settings.setSyncFolder(folder());
    ASSERT_TRUE(round());
    const QByteArray first = contents();
    const QDateTime modified = QFileInfo(file()).lastModified();
    const auto synced = sync.lastSynced();
    ASSERT_TRUE(round());
    EXPECT_EQ(contents(), first);
    // The same bytes could have been written again, so the time is compared too: a round with
    // nothing to change does not write. It still counts as a sync, so lastSynced may move on.
    EXPECT_EQ(QFileInfo(file()).lastModified(), modified);
    EXPECT_GE(*sync.lastSynced(), *synced);
}

TEST_F(FolderSyncTest, EntriesFromTheFileAreAddedWithTheirIdentifiers) {
    const QString snippetId = QStringLiteral("11111111-2222-3333-4444-555555555555");
    // Two entries clash with local ones except for case: LOCAL with local, and SIG with sig. Both
    // snippets carry one identifier, so the second also shows that the refused SIG does not keep
    // addr from coming in under it.
    writeFile(
        QJsonDocument(
            document({QStringLiteral("LOCAL"), QStringLiteral("Remote")},
                     QJsonArray{QJsonObject{{"id", snippetId}, {"trigger", "SIG"}, {"expansion", "theirs"}},
                                QJsonObject{{"id", snippetId}, {"trigger", "addr"}, {"expansion", "1 Road"}}},
                     QJsonArray{QJsonObject{{"id", "66666666-2222-3333-4444-555555555555"},
                                            {"bundleID", "COM.APPLE.MAIL"},
                                            {"appName", "Mail"},
                                            {"tone", "casual"}}}))
            .toJson());
    settings.setDictionary({QStringLiteral("local")});
    settings.setSnippets({Snippet(QStringLiteral("sig"), QStringLiteral("mine"))});
    settings.setToneRules(
        {AppToneRule(QStringLiteral("com.apple.mail"), QStringLiteral("Mail"), Tone::formal)});
    settings.setSyncFolder(folder());
    ASSERT_TRUE(round());
    // The local spelling stays and only Remote is added. Likewise the local snippet keeps its text
    // and its place, and addr follows it.
    EXPECT_EQ(settings.dictionary(), (QStringList{"local", "Remote"}));
    ASSERT_EQ(settings.snippets().size(), 2);
    EXPECT_EQ(settings.snippets()[0].expansion, QStringLiteral("mine"));
    EXPECT_EQ(uuidText(settings.snippets()[1].id), snippetId);
    // Bundle identifiers compare exactly: the upper-case one is another rule.
    ASSERT_EQ(settings.toneRules().size(), 2);
    EXPECT_EQ(settings.toneRules()[1].bundleID, QStringLiteral("COM.APPLE.MAIL"));
    // The content differed (our snippet text), so the merged lists were written.
    const QJsonObject json = QJsonDocument::fromJson(contents()).object();
    EXPECT_EQ(json.value("snippets").toArray()[0].toObject().value("expansion").toString(),
              QStringLiteral("mine"));
}

// Anyone who can write the folder writes its words: they arrive without hidden controls or
// direction changes, and entries too long to be words or snippets stay out.
TEST_F(FolderSyncTest, WordsFromTheFileAreCleanedAndBounded) {
    // The placeholder fills the last digit, so each entry gets a valid identifier of its own.
    const QString id = QStringLiteral("11111111-2222-3333-4444-55555555555%1");
    writeFile(
        QJsonDocument(
            document({QStringLiteral("\u202Eevil"), QStringLiteral("ok\x1b]0;x\x07"), QStringLiteral("\x07"),
                      QString(100'000, QLatin1Char('w'))},
                     QJsonArray{
                         QJsonObject{{"id", id.arg(1)}, {"trigger", "sig\u2066"}, {"expansion", "A\nB\x1b"}},
                         QJsonObject{{"id", id.arg(2)},
                                     {"trigger", "long"},
                                     {"expansion", QString(10'001, QLatin1Char('e'))}}},
                     QJsonArray{QJsonObject{{"id", id.arg(3)},
                                            {"bundleID", "org.x"},
                                            {"appName", "\u202EMail\x1b"},
                                            {"tone", "casual"}}}))
            .toJson());
    settings.setDictionary({});
    settings.setSnippets({});
    settings.setSyncFolder(folder());
    ASSERT_TRUE(round());
    // Four words came in and two are left. The direction mark goes from evil; the escape and bell
    // go from the second, leaving its printable part ok]0;x. The lone bell leaves nothing to keep,
    // and the word of 100,000 letters is too long.
    EXPECT_EQ(settings.dictionary(), (QStringList{"evil", "ok]0;x"}));
    // The second snippet's expansion has 10,001 characters, one more than the longest taken, so it
    // is left out whole rather than cut.
    ASSERT_EQ(settings.snippets().size(), 1);
    EXPECT_EQ(settings.snippets()[0].trigger, "sig");
    // The line break survives the cleaning, since a snippet may span lines; the escape after it
    // does not.
    EXPECT_EQ(settings.snippets()[0].expansion, "A\nB");
    ASSERT_EQ(settings.toneRules().size(), 1);
    EXPECT_EQ(settings.toneRules()[0].appName, "Mail");
}

TEST_F(FolderSyncTest, AFileThatCannotBeReadIsLeftAlone) {
    // An unknown tone in a single rule refuses the whole file: its word, valid on its own, is not
    // taken either.
    QJsonObject badTone = document({QStringLiteral("theirs")}, {},
                                   QJsonArray{QJsonObject{{"id", "66666666-2222-3333-4444-555555555555"},
                                                          {"bundleID", "com.x"},
                                                          {"appName", "X"},
                                                          {"tone", "shouty"}}});
    QJsonObject noRules = document({QStringLiteral("theirs")});
    noRules.remove("toneRules");
    QJsonObject localDate = document({QStringLiteral("theirs")});
    // A valid time with an offset instead of Z, which the format does not take.
    localDate.insert("updated", "2026-12-01T08:00:00+01:00");
    const QByteArray cases[] = {QJsonDocument(badTone).toJson(), QJsonDocument(noRules).toJson(),
                                QJsonDocument(localDate).toJson(), "not json at all"};
    settings.setDictionary({QStringLiteral("mine")});
    settings.setSyncFolder(folder());
    for (const QByteArray& bytes : cases) {
        writeFile(bytes);
        ASSERT_TRUE(round());
        // A file that is not understood is not overwritten with the local lists, so whatever its
        // writer put there is kept.
        EXPECT_EQ(contents(), bytes);
        ASSERT_TRUE(sync.lastError());
        EXPECT_TRUE(sync.lastError()->contains(QStringLiteral("Talvoren Shared.json")));
        EXPECT_EQ(settings.dictionary(), QStringList{"mine"});
    }
    // Nor is anything that is not a regular file, or one past the size limit.
    QFile::remove(file());
    // Makes a directory under the file's own name. It has to be removed again before the oversized
    // file can be written there.
    QDir().mkpath(file());
    ASSERT_TRUE(round());
    EXPECT_TRUE(sync.lastError());
    EXPECT_TRUE(QFileInfo(file()).isDir());
    QDir(file()).removeRecursively();
    writeFile(QByteArray(FolderSync::maxFileSize, ' '));
    ASSERT_TRUE(round());
    EXPECT_TRUE(sync.lastError());
    EXPECT_EQ(QFileInfo(file()).size(), FolderSync::maxFileSize);
}

// Others write the shared folder. A link planted there in place of the file is read as a file
// that cannot be understood: nothing is read through it, nothing is written, whether or not what
// it names exists.
TEST_F(FolderSyncTest, ALinkPlantedInTheFolderIsNeverFollowed) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("collected.json"));
    settings.setDictionary({QStringLiteral("mine")});
    settings.setSyncFolder(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The link points at a file that does not exist yet. Writing through it would create that
    // file, so its absence after the round shows that nothing was written.
    ASSERT_TRUE(QFile::link(outside, file()));
    ASSERT_TRUE(round());
    EXPECT_FALSE(QFileInfo::exists(outside));
    // The link itself is still there: the round did not put a file of its own in its place either.
    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    ASSERT_TRUE(sync.lastError());
    EXPECT_TRUE(sync.lastError()->contains(QStringLiteral("Talvoren Shared.json")));

    // Now the link leads to a valid document. Had it been read, theirs would have joined the
    // dictionary.
    const QByteArray theirs = QJsonDocument(document({QStringLiteral("theirs")})).toJson();
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    ASSERT_TRUE(round());
    EXPECT_EQ(settings.dictionary(), QStringList{"mine"});
    EXPECT_TRUE(sync.lastError());
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), theirs);
}

// A folder chosen through a link is kept as the folder it names; a folder swapped for a link
// after it was chosen is refused, and nothing is read or written through the link.
TEST_F(FolderSyncTest, TheChosenFolderIsResolvedAndALinkInItsPlaceIsRefused) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString viaLink = dir.filePath(QStringLiteral("shortcut"));
    ASSERT_TRUE(QFile::link(folder(), viaLink));
    EXPECT_EQ(FolderSync::resolved(viaLink), QFileInfo(folder()).canonicalFilePath());
    // A folder that does not exist yet has no real path to look up, so its text is tidied instead:
    // the ./ and the closing slash go.
    EXPECT_EQ(FolderSync::resolved(dir.filePath(QStringLiteral("team/./new/"))),
              dir.filePath(QStringLiteral("team/new")));

    settings.setDictionary({QStringLiteral("mine")});
    settings.setSyncFolder(FolderSync::resolved(viaLink));
    ASSERT_TRUE(round());
    EXPECT_FALSE(sync.lastError()) << sync.lastError()->toStdString();
    EXPECT_TRUE(QFileInfo::exists(file()));

    // Someone who can write a folder on the path swaps it, or the chosen folder itself, for a link
    // to a folder of theirs that looks the same below.
    const QString chosen = settings.syncFolder();
    const QString parent = QFileInfo(chosen).absolutePath();
    const struct {
        const char* name;
        QString swapped; // the folder replaced by a link
    } rows[] = {{"the chosen folder", chosen}, {"its parent", parent}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir elsewhere;
        const QString theirFolder = elsewhere.filePath(QStringLiteral("copy"));
        // Finds where the shared file would appear behind the link. If the parent team is swapped,
        // the rest of the path is shared, giving copy/shared; if the chosen folder itself is
        // swapped, nothing is left and the file lies in copy.
        const QString theirFile = QDir(theirFolder).filePath(chosen.mid(row.swapped.size() + 1)) +
                                  QStringLiteral("/Talvoren Shared.json");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(theirFile).absolutePath()));
        const QByteArray theirs = QJsonDocument(document({QStringLiteral("theirs")})).toJson();
        {
            QFile f(theirFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(theirs);
        }
        ASSERT_TRUE(QDir(row.swapped).removeRecursively());
        ASSERT_TRUE(QFile::link(theirFolder, row.swapped));
        // Adds a word that is not in the shared file yet, so the round has something to write and
        // a write through the link would show.
        settings.setDictionary({QStringLiteral("mine"), QStringLiteral("private")});
        ASSERT_TRUE(round());
        ASSERT_TRUE(sync.lastError());
        EXPECT_TRUE(sync.lastError()->contains(QStringLiteral("replaced by a link")))
            << sync.lastError()->toStdString();
        EXPECT_EQ(settings.dictionary(), (QStringList{"mine", "private"}));
        QFile f(theirFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), theirs);
        f.close();
        // Hidden files are listed too, so a temporary file left behind the link would also be
        // noticed.
        EXPECT_EQ(QDir(QFileInfo(theirFile).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Talvoren Shared.json")});
        // The folder back as it was: the next round syncs again.
        ASSERT_TRUE(QFile::remove(row.swapped));
        ASSERT_TRUE(QDir().mkpath(chosen));
        ASSERT_TRUE(round());
        EXPECT_FALSE(sync.lastError()) << sync.lastError()->toStdString();
    }
}

// What a write cut off by a crash left beside the shared file goes at the first round in each
// folder the user syncs with.
TEST_F(FolderSyncTest, LeftoversOfACutOffWriteGoInEveryFolder) {
    // One sync object goes through all three folders, so a clean-up done just once per run would
    // fail at the second.
    for (const char* name : {"team/one", "team/two", "team/three"}) {
        SCOPED_TRACE(name);
        const QString folder = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The shared file's name with a dot before it and a random-looking ending, the form of a
        // temporary file beside it.
        const QString left = folder + QStringLiteral("/.Talvoren Shared.json.a1B2c3");
        {
            QFile f(left);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("{\"dictionary\": [");
            // Flushed before the time is set, since bytes written out later would set the
            // modification time to now again.
            ASSERT_TRUE(f.flush());
            // Five minutes old, so it does not look like a write still going on.
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-300),
                                      QFileDevice::FileModificationTime));
        }
        settings.setSyncFolder(FolderSync::resolved(folder));
        ASSERT_TRUE(round());
        EXPECT_FALSE(sync.lastError()) << sync.lastError()->toStdString();
        EXPECT_FALSE(QFileInfo::exists(left));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Talvoren Shared.json")));
    }
}

TEST_F(FolderSyncTest, ChangingTheFolderSyncsTheNewOne) {
    // After start the sync follows the settings by itself: this test sets the folder and does not
    // call syncNow.
    sync.start();
    settings.setDictionary({QStringLiteral("word")});
    testing::SignalCount ended(&sync, &FolderSync::roundEnded);
    settings.setSyncFolder(folder());
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
    EXPECT_TRUE(QFileInfo::exists(file()));
}

// Compares two payloads as sets. Words match without regard to case, order or repeats, so One, two
// equals TWO, one, one. Snippet triggers ignore case as well, but expansions and bundle
// identifiers must match exactly.
TEST(FolderSyncMerge, ContentEqualityIgnoresIdsNamesAndOrder) {
    FolderSync::Payload a;
    a.dictionary = {QStringLiteral("One"), QStringLiteral("two")};
    a.snippets = {Snippet(QStringLiteral("Sig"), QStringLiteral("x"))};
    a.toneRules = {AppToneRule(QStringLiteral("com.a"), QStringLiteral("A"), Tone::formal)};
    FolderSync::Payload b;
    b.dictionary = {QStringLiteral("TWO"), QStringLiteral("one"), QStringLiteral("one")};
    b.snippets = {Snippet(QStringLiteral("sig"), QStringLiteral("x"))};
    b.toneRules = {AppToneRule(QStringLiteral("com.a"), QStringLiteral("Another"), Tone::formal)};
    EXPECT_TRUE(FolderSync::sameContent(a, b));
    b.toneRules[0].bundleID = QStringLiteral("COM.A");
    EXPECT_FALSE(FolderSync::sameContent(a, b));
    // Put back first, so the changed expansion is the only difference in the last check.
    b.toneRules[0].bundleID = QStringLiteral("com.a");
    b.snippets[0].expansion = QStringLiteral("y");
    EXPECT_FALSE(FolderSync::sameContent(a, b));
}

// Anyone who can write the shared folder can fill it with valid files, round after round. What a
// sync adds is bounded, so the settings file and the shared file the app writes stay within what
// their readers take, and both read back whole.
TEST(FolderSyncBounds, AFolderOthersKeepFillingCannotGrowTheFilesPastTheirReaders) {
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("config/Talvoren.conf"));
    // Preferences in a real file, unlike in the fixture, because this test measures that file and
    // reads it back.
    IniPreferences standard(conf);
    testing::MemoryPreferences scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
    FolderSync sync{settings};
    const QString folder = dir.filePath(QStringLiteral("shared"));
    const QString file = folder + QStringLiteral("/Talvoren Shared.json");
    settings.setSyncFolder(folder);

    // Fills text up to length with x. The text must not be longer than that. The numbers in front
    // keep the entries different from one another.
    const auto padded = [](const QString& text, int length) {
        return text + QString(length - int(text.size()), QLatin1Char('x'));
    };
    // Files just below the shared file's ceiling, each round new entries as long as allowed.
    const auto words = [&](int round) {
        QStringList out;
        // In compact JSON a word of 100 characters takes 103 bytes with its quotes and comma, so
        // 37,000 of them come to about 3.8 million.
        for (int i = 0; i < 37'000; ++i)
            out << padded(QStringLiteral("w%1-%2-").arg(round).arg(i), 100);
        return QJsonObject{{"version", 1},
                           {"updated", "2026-12-01T08:00:00Z"},
                           {"dictionary", QJsonArray::fromStringList(out)},
                           {"snippets", QJsonArray()},
                           {"toneRules", QJsonArray()}};
    };
    const auto snippets = [&](int round) {
        QJsonArray out;
        // 380 expansions of 10,000 characters make 3.8 million, before identifiers and triggers
        // are added.
        for (int i = 0; i < 380; ++i)
            out.append(
                Snippet(QStringLiteral("s%1-%2").arg(round).arg(i), padded(QString(), 10'000)).toJson());
        return QJsonObject{{"version", 1},
                           {"updated", "2026-12-01T08:00:00Z"},
                           {"dictionary", QJsonArray()},
                           {"snippets", out},
                           {"toneRules", QJsonArray()}};
    };
    const auto rules = [&](int round) {
        QJsonArray out;
        // Few but huge: three bundle identifiers of 1,200,000 characters make 3.6 million. A limit
        // on the number of rules alone would not stop these.
        for (int i = 0; i < 3; ++i)
            out.append(AppToneRule(padded(QStringLiteral("com.r%1.%2.").arg(round).arg(i), 1'200'000),
                                   QStringLiteral("App"), Tone::formal)
                           .toJson());
        return QJsonObject{{"version", 1},
                           {"updated", "2026-12-01T08:00:00Z"},
                           {"dictionary", QJsonArray()},
                           {"snippets", QJsonArray()},
                           {"toneRules", out}};
    };
    struct Row {
        const char* name;
        // Builds the document for a given round. The round number is part of each entry, so later
        // rounds bring new entries and not repeats.
        std::function<QJsonObject(int)> file;
    };
    const Row rows[] = {{"words", words}, {"snippets", snippets}, {"tone rules", rules}};
    // The three kinds take turns within each round, so each later file meets lists that the
    // earlier ones have already filled.
    for (int round = 0; round < 4; ++round)
        for (const Row& row : rows) {
            SCOPED_TRACE(
                QStringLiteral("%1, round %2").arg(QString::fromUtf8(row.name)).arg(round).toStdString());
            const QByteArray bytes = QJsonDocument(row.file(round)).toJson(QJsonDocument::Compact);
            // A file at the limit or over would be refused for its size, and the bounds on what is
            // added would go untested.
            ASSERT_LT(bytes.size(), FolderSync::maxFileSize);
            {
                QDir().mkpath(folder);
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(bytes);
            }
            testing::SignalCount ended(&sync, &FolderSync::roundEnded);
            sync.syncNow();
            // Waits longer than the other tests do, as a round here handles megabytes.
            ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }, 60000));
            // Reaching a bound is not an error: what does not fit is left out and the round still
            // succeeds.
            EXPECT_EQ(sync.lastError(), std::nullopt);

            EXPECT_LE(QFileInfo(conf).size(), IniPreferences::maxFileBytes);
            // A second reader of the same file, so the values compared come from disk and not from
            // memory. A file cut short or refused would differ here.
            IniPreferences again(conf);
            for (const char* key : {"dictionary", "snippets", "toneRules", "syncFolder"})
                EXPECT_EQ(again.value(QString::fromLatin1(key)), standard.value(QString::fromLatin1(key)))
                    << key;
            EXPECT_LT(QFileInfo(file).size(), FolderSync::maxFileSize);
            // Read with the sync's own reader, so what the app writes must pass the checks it
            // makes on files from others. The counts then show that no entry was lost on the way.
            const FolderSync::Remote written = FolderSync::read(file);
            ASSERT_EQ(written.state, FolderSync::Remote::State::readable) << written.error.toStdString();
            EXPECT_EQ(written.payload->dictionary.size(), settings.dictionary().size());
            EXPECT_EQ(written.payload->snippets.size(), settings.snippets().size());
            EXPECT_EQ(written.payload->toneRules.size(), settings.toneRules().size());
        }
    // Guards against passing for the wrong reason: a sync that took nothing would keep within the
    // limits as well.
    EXPECT_GT(settings.dictionary().size(), 3000) << "the first files were taken";
    EXPECT_FALSE(settings.snippets().isEmpty());
}

} // namespace
} // namespace talvoren
