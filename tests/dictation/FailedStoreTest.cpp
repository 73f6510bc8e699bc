/*
 * Checks how a failed dictation is kept on disk and offered again, with audio in last.wav and its
 * record in last.json. Each test gets its own temporary folder, stores a take or plants files by
 * hand, then loads at a chosen time after one fixed save moment. Loading also changes the folder:
 * it tightens permissions, sets damaged takes aside and takes over a held take, so the order of
 * calls matters. Damage is reported through a notice list that the table-driven tests drain before
 * each load.
 */
#include "dictation/FailedStore.h"

#include "platform/DamageNotices.h"
#include "support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace talvoren {
namespace {

// The half second is deliberate: it shows that the record keeps fractions of a second. UTC keeps
// the expected number independent of the machine's time zone.
const QDateTime savedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 5, 500), Qt::UTC);

// A sine that advances 0.05 radians a sample, about 127 Hz at 16 kHz. Tests give takes different
// lengths, so the sample count alone tells which one was loaded.
Samples tone(size_t count, float amplitude) {
    Samples s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = amplitude * std::sin(static_cast<float>(i) * 0.05f);
    return s;
}

// Fills the window title, text, secure flag and role as well as the names, so that a test can
// prove these are dropped on saving. Left at their defaults, they would look dropped even if they
// had been stored.
FocusContext target(const QString& app, const QString& bundle) {
    FocusContext c;
    c.appName = app;
    c.bundleID = bundle;
    c.windowTitle = QStringLiteral("Inbox");
    c.textBefore = QStringLiteral("Dear");
    c.isSecureField = true;
    c.role = QStringLiteral("AXTextArea");
    return c;
}

class FailedStoreTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return folder + QLatin1Char('/') + QLatin1String(name); }
    // A missing file and an empty one both give an empty array, so tests that care about the
    // difference ask QFile::exists.
    QByteArray read(const char* name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the whole file but does not create the folder, so a save or mkpath must come first.
    // A failed ASSERT here leaves only this helper; the calling test goes on. The file closes on
    // return, so a following load sees all the bytes.
    void write(const char* name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Every take is dated savedAt, so its age at loading is exactly the secondsLater given to
    // load().
    void save(const Samples& s, const QString& app = QStringLiteral("Mail"),
              DictationMode mode = DictationMode::command) {
        FailedStore::save(folder, s, target(app, QStringLiteral("org.example.mail")), mode, savedAt);
    }
    // Const only towards the fixture: the store may rename, remove or re-permission files during
    // this call, so a second load can meet a different folder than the first.
    std::optional<FailedStore::Take> load(qint64 secondsLater = 60) const {
        return FailedStore::load(folder, savedAt.addSecs(secondsLater));
    }

    // Must stay declared before folder, whose initializer uses it; members are initialized in
    // declaration order. The directory is deleted with the fixture.
    QTemporaryDir dir;
    // Neither level exists at first, so a first save has to create both, and a load before it
    // meets no folder at all.
    QString folder = dir.filePath(QStringLiteral("Talvoren/Failed"));
};

TEST_F(FailedStoreTest, NothingStoredLoadsNothing) {
    EXPECT_FALSE(load().has_value());
}

TEST_F(FailedStoreTest, SaveThenLoadGivesTheTakeBackWithANamesOnlySnapshot) {
    const Samples samples = tone(16000, 0.5f);
    save(samples);
    const auto take = load();
    ASSERT_TRUE(take.has_value());
    ASSERT_EQ(take->samples.size(), samples.size());
    // Samples are stored as 16-bit integers, so they come back rounded. The tolerance of 1/16384
    // is two steps of 1/32768.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_NEAR(take->samples[i], samples[i], 1.0 / 16384) << i;
    EXPECT_EQ(take->mode, DictationMode::command);
    EXPECT_EQ(take->context.appName, "Mail");
    EXPECT_EQ(take->context.bundleID, "org.example.mail");
    EXPECT_EQ(take->context.windowTitle, "");
    EXPECT_FALSE(take->context.isSecureField);
    EXPECT_FALSE(take->context.textBefore.has_value());
    EXPECT_FALSE(take->context.role.has_value());
    EXPECT_FALSE(take->context.caretRect.has_value());
    EXPECT_EQ(take->context.element, nullptr);
    // A 44-byte WAV header, then two bytes for each of the 16,000 samples: 32,044 bytes.
    EXPECT_EQ(read("last.wav").size(), 44 + 2 * 16000);
}

TEST_F(FailedStoreTest, TheTakeIsReadableByTheUserAlone) {
    // An earlier version left the folder open to everyone.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder already exists with mode 0755 here, so the save must tighten what it finds and
    // not only set the mode of a folder it creates.
    save(tone(1600, 0.2f));
    EXPECT_EQ(testing::modeOf(folder), mode_t(0700));
    for (const char* name : {"last.wav", "last.json"})
        EXPECT_EQ(testing::modeOf(path(name)), mode_t(0600)) << name;

    // A take an earlier version left open is tightened when it is next read.
    for (const char* name : {"last.wav", "last.json"})
        ::chmod(QFile::encodeName(path(name)).constData(), 0644);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_TRUE(load().has_value());
    EXPECT_EQ(testing::modeOf(folder), mode_t(0700));
    for (const char* name : {"last.wav", "last.json"})
        EXPECT_EQ(testing::modeOf(path(name)), mode_t(0600)) << name;
}

// A take kept by the earlier product, with a LIST chunk before the samples and a record without
// the audio link, loads through the audio loader. Every take is 16 kHz mono: audio that claims
// another rate or more channels is damage (a header claiming 1.7 GHz once cost every launch 1.9 GB
// and a quarter of a minute). It loads nothing, and the take is set aside whole, so that the next
// failure cannot replace the user's voice, and told once, naming where its recording now is.
TEST_F(FailedStoreTest, AudioInAnotherLayoutLoadsOnlyAt16kHzMonoAndDamageIsSetAsideAndTold) {
    // Writes a number as four little-endian bytes, the order WAV headers use, whatever the byte
    // order of the machine.
    const auto u32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto u16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    // Builds a 16-bit PCM file chunk by chunk. The sizes in the header agree with the contents, so
    // a refused row built here is refused for its rate or channels, not for a broken structure.
    const auto wav = [&](quint32 rate, quint16 channels, int frames) {
        QByteArray pcm;
        for (int i = 0; i < frames * channels; ++i) {
            const qint16 v = qint16(8000 * std::sin(i * 0.01));
            pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        }
        // The 12 bytes counted are INFO, ISFT and a zero length, four each. This chunk moves the
        // samples away from byte 44, so a reader that assumes a fixed header would read the wrong
        // bytes.
        const QByteArray list = "LIST" + u32(12) + "INFOISFT" + u32(0);
        const QByteArray fmt = "fmt " + u32(16) + u16(1) + u16(channels) + u32(rate) +
                               u32(rate * 2 * channels) + u16(2 * channels) + u16(16);
        const QByteArray body = "WAVE" + fmt + list + "data" + u32(quint32(pcm.size())) + pcm;
        return "RIFF" + u32(quint32(body.size())) + body;
    };
    // Saved only to get a genuine record to edit; the folder is wiped before each case.
    save(tone(100, 0.1f));
    QJsonObject record = QJsonDocument::fromJson(read("last.json")).object();
    // The link has to go because the audio planted below is not what this record was saved with;
    // otherwise the good row would be refused as a mismatch.
    record.remove("audioSHA256");
    const QByteArray recordText = QJsonDocument(record).toJson();
    struct Case {
        const char* name;
        QByteArray audio;
        bool loads;
    };
    // 1600 frames at 16 kHz and 4800 at 48 kHz both last 0.1 s, so a loader that resampled would
    // also give about 1600 samples. The 48 kHz rows make sure such audio is refused, not
    // converted.
    const Case cases[] = {
        {"16 kHz mono", wav(16000, 1, 1600), true},
        {"48 kHz mono", wav(48000, 1, 4800), false},
        {"48 kHz stereo", wav(48000, 2, 4800), false},
        {"16 kHz stereo", wav(16000, 2, 1600), false},
        {"200 channels", wav(16000, 200, 80), false},
        {"1,763,720,832 Hz", wav(1'763'720'832u, 1, 1500), false},
        {"no format chunk", "RIFF" + u32(4) + "WAVE", false},
        {"a format chunk cut short", "RIFF" + u32(16) + "WAVEfmt " + u32(16) + u16(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the files set aside by the previous row, which could otherwise satisfy this
        // row's checks.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        write("last.json", recordText);
        write("last.wav", c.audio);
        // Empties the notices, so that what is taken after the load comes from this row alone.
        DamageNotices::take();
        const auto take = load();
        EXPECT_EQ(take.has_value(), c.loads);
        const QStringList told = DamageNotices::take();
        if (c.loads) {
            if (take) {
                EXPECT_NEAR(double(take->samples.size()), 1600.0, 32.0);
            }
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
            continue;
        }
        EXPECT_FALSE(QFile::exists(path("last.wav")));
        EXPECT_FALSE(QFile::exists(path("last.json")));
        EXPECT_EQ(read("last.unreadable.wav"), c.audio);
        EXPECT_EQ(read("last.unreadable.json"), recordText);
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_EQ(told.first(),
                  "Your last failed dictation's recording couldn't be read, so it can't be tried "
                  "again. The file is kept as it was: " +
                      DamageNotices::named(path("last.unreadable.wav")));
        // The next failure takes the usual place, beside the one kept.
        save(tone(1600, 0.2f));
        EXPECT_EQ(read("last.unreadable.wav"), c.audio);
        ASSERT_TRUE(load().has_value());
        EXPECT_TRUE(DamageNotices::take().isEmpty()) << "told once";
    }
}

TEST_F(FailedStoreTest, TheRecordDatesTheTakeInSecondsSince2001) {
    save(tone(100, 0.1f));
    const QJsonObject json = QJsonDocument::fromJson(read("last.json")).object();
    EXPECT_EQ(json.value("appName").toString(), "Mail");
    EXPECT_EQ(json.value("bundleID").toString(), "org.example.mail");
    EXPECT_EQ(json.value("mode").toString(), "command");
    EXPECT_DOUBLE_EQ(json.value("date").toDouble(), 762'514'205.5);
}

TEST_F(FailedStoreTest, TakesExpireAfterSevenDays) {
    save(tone(1600, 0.2f));
    // The limit itself is already too old: one second less still loads.
    const std::pair<qint64, bool> cases[] = {
        {6 * 86400 + 23 * 3600, true},
        {FailedStore::maxAgeSeconds - 1, true},
        {FailedStore::maxAgeSeconds, false},
        {30 * 86400, false},
        {-3600, true}, // a clock that went back still offers it
    };
    for (const auto& [later, loads] : cases)
        EXPECT_EQ(load(later).has_value(), loads) << later;
    EXPECT_TRUE(QFile::exists(path("last.wav"))); // an old take stays until replaced or cleared
}

TEST_F(FailedStoreTest, ClearRemovesTheTake) {
    FailedStore::clear(folder); // nothing stored: nothing happens
    save(tone(1600, 0.2f));
    FailedStore::clear(folder);
    EXPECT_FALSE(load().has_value());
    EXPECT_FALSE(QFile::exists(path("last.wav")));
    EXPECT_FALSE(QFile::exists(path("last.json")));
}

TEST_F(FailedStoreTest, MissingOrEmptyAudioLoadsNothing) {
    save(tone(1600, 0.2f));
    QFile::remove(path("last.wav"));
    EXPECT_FALSE(load().has_value());

    // An empty file stands for audio that was created but never filled; the record beside it is
    // still the good one.
    write("last.wav", {});
    EXPECT_FALSE(load().has_value());

    // The save still writes a valid header with no samples after it, so the file is not empty, yet
    // there is nothing to offer.
    save({}); // a take with no samples at all
    EXPECT_EQ(read("last.wav").size(), 44);
    EXPECT_FALSE(load().has_value());
}

TEST_F(FailedStoreTest, ASecondSaveReplacesBothFiles) {
    save(tone(1600, 0.2f), QStringLiteral("Mail"), DictationMode::command);
    save(tone(3200, 0.4f), QStringLiteral("Notes"), DictationMode::ask);
    const auto take = load();
    ASSERT_TRUE(take.has_value());
    EXPECT_EQ(take->samples.size(), 3200u);
    EXPECT_EQ(take->context.appName, "Notes");
    EXPECT_EQ(take->mode, DictationMode::ask);
    // The .new names are where a save prepares its files; none may be left once both are in place.
    EXPECT_FALSE(QFile::exists(path("last.wav.new")));
    EXPECT_FALSE(QFile::exists(path("last.json.new")));
}

TEST_F(FailedStoreTest, AudioIsNeverPairedWithAnotherTakesRecord) {
    save(tone(1600, 0.2f), QStringLiteral("Mail"));
    const QByteArray firstAudio = read("last.wav");
    const QByteArray firstRecord = read("last.json");
    save(tone(3200, 0.4f), QStringLiteral("Terminal"));
    const QByteArray secondAudio = read("last.wav");
    const QByteArray secondRecord = read("last.json");

    // A stop between the two replacements leaves one file of each take.
    write("last.json", firstRecord);
    // The second take's audio lies beside the first take's record. Both files are sound on their
    // own; only the audioSHA256 link shows that they don't belong together.
    EXPECT_FALSE(load().has_value());
    write("last.wav", firstAudio);
    write("last.json", secondRecord);
    EXPECT_FALSE(load().has_value());
    // Only the audio is put back, so this also requires that the refused load left last.json in
    // place. A mismatch is not set aside the way damage is.
    write("last.wav", secondAudio);
    EXPECT_EQ(load()->context.appName, "Terminal");
}

TEST_F(FailedStoreTest, AFailedSaveKeepsTheEarlierTakeWhole) {
    save(tone(1600, 0.2f), QStringLiteral("Mail"));
    // Something in the way of the new record: it cannot be written.
    QDir().mkpath(path("last.json.new"));
    // A directory holds the name last.json.new, so the record can't be written there. The new
    // audio must then not replace the old, or the earlier record would lose its recording.
    save(tone(3200, 0.4f), QStringLiteral("Terminal"));
    const auto take = load();
    ASSERT_TRUE(take.has_value());
    EXPECT_EQ(take->context.appName, "Mail");
    EXPECT_EQ(take->samples.size(), 1600u);
    EXPECT_FALSE(QFile::exists(path("last.wav.new")));
}

// A take still being processed when its run died is offered at the next launch like a failed one;
// a take whose run ended leaves nothing.
TEST_F(FailedStoreTest, ATakeHeldByARunThatDiedIsOfferedNext) {
    // A failed take is already stored, so the app name shows which of the two a load returns.
    save(tone(1600, 0.2f), QStringLiteral("Mail"));
    const FocusContext notes = target(QStringLiteral("Notes"), QStringLiteral("org.example.notes"));
    FailedStore::hold(folder, tone(3200, 0.4f), notes, DictationMode::dictation, savedAt);
    EXPECT_EQ(testing::modeOf(path("held.wav")), mode_t(0600));
    FailedStore::release(folder);
    EXPECT_EQ(load()->context.appName, "Mail");
    EXPECT_FALSE(QFile::exists(path("held.wav")));

    // Held again but not released, as when the run dies. The load moves this take into the usual
    // place, replacing the Mail one, and leaves no held files.
    FailedStore::hold(folder, tone(3200, 0.4f), notes, DictationMode::dictation, savedAt);
    const auto take = load();
    ASSERT_TRUE(take.has_value());
    EXPECT_EQ(take->context.appName, "Notes");
    EXPECT_EQ(take->samples.size(), 3200u);
    EXPECT_EQ(take->mode, DictationMode::dictation);
    EXPECT_FALSE(QFile::exists(path("held.wav")));
    EXPECT_FALSE(QFile::exists(path("held.json")));

    // Audio held without its record never got complete: it is dropped, the failed take stays.
    write("held.wav", read("last.wav"));
    EXPECT_EQ(load()->context.appName, "Notes");
    EXPECT_FALSE(QFile::exists(path("held.wav")));
}

TEST_F(FailedStoreTest, UnreadableRecordsLoadNothing) {
    save(tone(1600, 0.2f));
    const QJsonObject good = QJsonDocument::fromJson(read("last.json")).object();
    const auto without = [&](const char* key) {
        QJsonObject o = good;
        o.remove(QLatin1String(key));
        return QJsonDocument(o).toJson();
    };
    const auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject o = good;
        o.insert(QLatin1String(key), v);
        return QJsonDocument(o).toJson();
    };
    // Each row spoils one thing in a record that otherwise loads. The last date, 2.6e11 s, is
    // about 8,239 years after 2001, so it lands past the year 10,000 although a double holds it
    // easily.
    const std::pair<const char*, QByteArray> cases[] = {
        {"damaged", "{\"appName\":"},
        {"no appName", without("appName")},
        {"no bundleID", without("bundleID")},
        {"no mode", without("mode")},
        {"no date", without("date")},
        {"unknown mode", with("mode", "sing")},
        {"date as text", with("date", "2025-03-01T09:30:05Z")},
        {"audio link not text", with("audioSHA256", 7)},
        // Numbers no clock reaches: converting them to a time would overflow.
        {"date past any year", with("date", 1e300)},
        {"date before any year", with("date", -1e300)},
        {"date past the year 9999", with("date", 2.6e11)},
    };
    const QByteArray audio = read("last.wav");
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Both files are written anew for each row, because the previous load moved them aside.
        write("last.json", bytes);
        write("last.wav", audio);
        DamageNotices::take();
        EXPECT_FALSE(load().has_value());
        // The recording is kept, set aside with its record, and the user told where.
        const QStringList told = DamageNotices::take();
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told.first().startsWith("Your last failed dictation's record is damaged"))
            << told.first().toStdString();
        EXPECT_EQ(read("last.unreadable.wav"), audio);
        EXPECT_EQ(read("last.unreadable.json"), bytes);
        // The audio is the same in every row, so a copy left here would let the next row pass
        // without anything being set aside.
        QFile::remove(path("last.unreadable.wav"));
        QFile::remove(path("last.unreadable.json"));
    }
    write("last.wav", audio);
    write("last.json", QJsonDocument(good).toJson());
    EXPECT_TRUE(load().has_value());
    // A missing link is accepted, while one of the wrong type, as in the table above, counts as
    // damage.
    write("last.json", without("audioSHA256"));
    EXPECT_TRUE(load().has_value()) << "a record from before the audio link still loads";
}

} // namespace
} // namespace talvoren
