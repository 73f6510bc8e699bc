/*
 * Runs the Indic model's download against a test hub server, with HF_ENDPOINT pointing the code
 * under test at it. The fixture fills the hub with one small body per entry of
 * IndicSpeech::files(); a test swaps entries for broken ones, downloads, and then looks at the
 * model folder, the hub's request list and the reported progress. An entry must be put before the
 * download that should meet it, because folder, hub and environment variables are shared by all
 * steps of a test. ModelPlacing tests the final move of a file alone, and IndicBackground adds a
 * fake clock, disk and network for the unattended download.
 */
#include "speech/IndicSpeech.h"
#include "speech/ModelDownload.h"

#include "support/FileSizeLimit.h"
#include "support/MemoryPreferences.h"
#include "support/ModelHubServer.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace talvoren;

namespace {

// Joined with a file name, this is the path the hub serves the file under. Putting an entry under
// the same path again replaces the one from SetUp.
const QString repoPath = QStringLiteral("/ai4bharat/indic-conformer-600m-multilingual/resolve/main/");
// Sum of the seven table sizes in bytes, kept as a double so that dividing by it gives a fraction:
// 880064428 / total is about 0.9733.
constexpr double total = 904204013.0;

// The body holds the file's own name, so a file stored under another one's name fails the
// comparison.
QByteArray contentOf(const char* name) {
    return QByteArray("contents of ") + name;
}

// Transfers are staged beside the model's files, never in the temporary folder.
QStringList downloadLeftovers() {
    return QDir::temp().entryList({QStringLiteral("*talvoren-download-*")}, QDir::Files | QDir::Hidden) +
           QDir(IndicSpeech::folder())
               .entryList({QStringLiteral("*talvoren-download-*")}, QDir::Files | QDir::Hidden);
}

class IndicDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // A temporary folder of its own, so leftovers of tests running beside it don't count.
        qputenv("TMPDIR", privateTemp.path().toUtf8());
        // The folder has to be gone, since files already present are kept and would never be
        // requested.
        QDir(IndicSpeech::folder()).removeRecursively();
        qputenv("HF_ENDPOINT", hub.endpoint().toUtf8());
        qputenv("HF_TOKEN", "secret-token");
        // Every file starts out downloadable, so a test only replaces the entries it wants to go
        // wrong. The .onnx files go to large storage, which is served through a redirect.
        for (const auto& row : IndicSpeech::files()) {
            ModelHubServer::File file;
            file.body = contentOf(row.name);
            file.storage = QByteArray(row.name).endsWith(".onnx") ? ModelHubServer::Storage::large
                                                                  : ModelHubServer::Storage::small;
            hub.put(repoPath + row.name, file);
        }
    }
    // The variables belong to the whole process, so they are unset here to keep them from reaching
    // later tests.
    void TearDown() override {
        qunsetenv("TMPDIR");
        qunsetenv("HF_ENDPOINT");
        qunsetenv("HF_TOKEN");
    }
    // Runs one whole download and returns the reported fractions in order. When the download
    // throws, the exception passes through and the fractions are lost, so a failing run is judged
    // by the folder and the requests.
    std::vector<double> download() {
        std::vector<double> seen;
        IndicSpeech::download([&](double f) { seen.push_back(f); });
        return seen;
    }
    // Gives an empty array when the file can't be opened, so a missing file fails the comparison
    // with its expected contents instead of ending the test.
    QByteArray installed(const char* name) {
        QFile f(QDir(IndicSpeech::folder()).filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir privateTemp;
    ModelHubServer hub;
};

TEST_F(IndicDownload, FetchesVerifiesAndPlacesEveryFile) {
    const auto progress = download();
    for (const auto& row : IndicSpeech::files())
        EXPECT_EQ(installed(row.name), contentOf(row.name)) << row.name;
    EXPECT_TRUE(IndicSpeech::isInstalled());
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // Progress must not run backwards; a step back of up to 1e-12 is put down to floating-point
    // rounding.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1] - 1e-12);
    EXPECT_TRUE(downloadLeftovers().isEmpty());
    // Large files came through the storage redirect; the token went to the hub.
    EXPECT_TRUE(hub.requests().contains(
        "/cdn/ai4bharat/indic-conformer-600m-multilingual/resolve/main/encoder-int8.onnx"));
    for (const QString& auth : hub.authorizations())
        EXPECT_EQ(auth, "Bearer secret-token");
}

TEST_F(IndicDownload, PresentFilesAreKeptAsTheyAreWithoutARequest) {
    ASSERT_TRUE(QDir().mkpath(IndicSpeech::folder()));
    for (const auto& row : IndicSpeech::files()) {
        QFile f(QDir(IndicSpeech::folder()).filePath(row.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These bytes differ from what the hub would serve, so finding them unchanged at the end
        // shows that presence alone decides.
        f.write("corrupt");
    }
    const auto progress = download();
    EXPECT_TRUE(hub.requests().isEmpty());
    // Each file found on disk gives one report. The first is the encoder's share, 880064428 /
    // 904204013, and the seventh must be exactly 1.
    ASSERT_EQ(progress.size(), 7u);
    EXPECT_DOUBLE_EQ(progress[0], 880064428 / total);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(installed("vocab.json"), "corrupt");
}

TEST_F(IndicDownload, FailedFileStopsAndTheNextCallResumesThere) {
    // Only the decoder is missing on the hub, so the encoder arrives first and has to survive the
    // failure.
    ModelHubServer::File missing;
    missing.status = 404;
    hub.put(repoPath + "ctc_decoder.onnx", missing);
    try {
        download();
        FAIL();
    } catch (const IndicSpeech::Failure& e) {
        EXPECT_STREQ(e.what(),
                     "The Indian-languages model couldn't run: download of ctc_decoder.onnx failed");
    }
    EXPECT_EQ(installed("encoder-int8.onnx"), contentOf("encoder-int8.onnx"));
    EXPECT_FALSE(QFile::exists(QDir(IndicSpeech::folder()).filePath("ctc_decoder.onnx")));
    EXPECT_TRUE(downloadLeftovers().isEmpty());

    // Replaces the 404 entry, as if the hub had recovered between the two calls. The folder is
    // left alone, because the encoder in it is what the second call resumes from.
    ModelHubServer::File decoder;
    decoder.body = contentOf("ctc_decoder.onnx");
    decoder.storage = ModelHubServer::Storage::large;
    hub.put(repoPath + "ctc_decoder.onnx", decoder);
    // The request list keeps growing over both calls; this count lets the check below look at the
    // second call's requests only.
    const int before = int(hub.requests().size());
    const auto progress = download();
    EXPECT_DOUBLE_EQ(progress.front(), 880064428 / total);
    EXPECT_FALSE(hub.requests().mid(before).contains(repoPath + "encoder-int8.onnx"));
    EXPECT_TRUE(IndicSpeech::isInstalled());
}

TEST_F(IndicDownload, FilesTheHubDoesNotVouchForNeverReachTheFolder) {
    const struct {
        const char* name;
        ModelHubServer::Storage storage;
        // The digest the hub claims for the file. An empty value means it gives none, and nullopt
        // leaves the entry's digest as it is.
        std::optional<QByteArray> claimed;
        // Status of the hub's answer about the digests. With 503 no file has one, so that row's
        // expected text stops before a file name.
        int apiStatus;
        // Compared in full for Failure and HttpError, but only as the beginning of a
        // ModelDownload::Error.
        QString error;
        QByteArray body = {}; // none: the file's usual contents
    } cases[] = {
        {"encoder-int8.onnx", ModelHubServer::Storage::large, QByteArray(64, 'a'), 200,
         "encoder-int8.onnx didn't match its checksum"},
        {"vocab.json", ModelHubServer::Storage::small, QByteArray(40, 'b'), 200,
         "vocab.json didn't match its checksum"},
        // Nothing to check against: asked first, so nothing is fetched at all.
        {"window.f32", ModelHubServer::Storage::small, QByteArray(), 200,
         QStringLiteral("The model hub didn't give the checksum of window.f32, so it can't be checked "
                        "and wasn't downloaded. Try again later.")},
        {"vocab.json", ModelHubServer::Storage::small, std::nullopt, 503,
         QStringLiteral("The model hub didn't give the checksum of ")},
        // Vouched for, yet past the release's file by more than a megabyte: it stops there.
        {"window.f32", ModelHubServer::Storage::small, std::nullopt, 200,
         QStringLiteral("The server's reply was larger than 1 MB, so it wasn't read"),
         QByteArray(1600 + 1024 * 1024 + 1, 'w')},
        {"ctc_decoder.onnx", ModelHubServer::Storage::large, std::nullopt, 200,
         QStringLiteral("The server's reply was larger than 23 MB, so it wasn't read"),
         QByteArray(23095918 + 1024 * 1024 + 1, 'd')},
    };
    for (const auto& c : cases) {
        QDir(IndicSpeech::folder()).removeRecursively();
        // Puts the usual entries back, undoing what the previous case replaced. The hub object
        // stays the same, so its requests add up over the cases and have to be counted from a
        // starting point.
        SetUp();
        ModelHubServer::File file;
        // The oversized bodies are one byte past the table size plus 1048576. For the decoder that
        // bound is 23095918 + 1048576 = 24144494 bytes, or 23.03 times 1048576, which fits the 23
        // MB in the message.
        file.body = c.body.isEmpty() ? contentOf(c.name) : c.body;
        file.storage = c.storage;
        file.digestOverride = c.claimed;
        hub.put(repoPath + c.name, file);
        hub.setModelApiStatus(c.apiStatus);
        const qsizetype asked = hub.requests().size();
        // The type thrown tells where the download stopped: ModelDownload::Error before a file is
        // fetched, HttpError over the size of a reply, Failure after a digest was compared.
        try {
            download();
            FAIL() << c.name;
        } catch (const IndicSpeech::Failure& e) {
            EXPECT_EQ(e.detail(), c.error);
        } catch (const ModelDownload::Error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(c.error)) << e.what();
            // Only the question for the digests went out.
            EXPECT_EQ(hub.requests().size(), asked + 1);
        } catch (const HttpError& e) {
            EXPECT_EQ(e.message(), c.error);
        }
        EXPECT_FALSE(QFile::exists(QDir(IndicSpeech::folder()).filePath(c.name))) << c.name;
        // One refused file leaves the model not installed, whatever arrived before it.
        EXPECT_FALSE(IndicSpeech::isInstalled());
        EXPECT_TRUE(downloadLeftovers().isEmpty()) << c.name;
    }
}

TEST_F(IndicDownload, AFullDiskIsSaidSo) {
    ModelHubServer::File vocab;
    // 65536 bytes can't fit under the limit of 16384 used below, which plays the full disk. The
    // other bodies are a few dozen bytes long and do fit.
    vocab.body = QByteArray(64 * 1024, 'v');
    hub.put(repoPath + "vocab.json", vocab);
    const QString result = privateTemp.filePath(QStringLiteral("result"));
    EXPECT_EQ(talvoren::testing::underFileSizeLimit(16 * 1024,
                                          [&] {
                                              QByteArray message;
                                              try {
                                                  download();
                                              } catch (const std::exception& e) {
                                                  message = e.what();
                                              }
                                              // The message leaves the limited block through a
                                              // small file, and the block's result of 0 says that
                                              // writing it worked. If nothing was thrown the file
                                              // is empty, and the search for the message fails.
                                              QFile out(result);
                                              return out.open(QIODevice::WriteOnly) && out.write(message) >= 0
                                                         ? 0
                                                         : 1;
                                          }),
              0);
    QFile out(result);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll().contains("Couldn't write the download: the disk is full."));
    EXPECT_FALSE(QFile::exists(QDir(IndicSpeech::folder()).filePath(QStringLiteral("vocab.json"))));
    EXPECT_TRUE(downloadLeftovers().isEmpty());
}

TEST_F(IndicDownload, UnannouncedLengthReportsOnlyWholeFiles) {
    for (const auto& row : IndicSpeech::files()) {
        ModelHubServer::File file;
        // Just over 5000 bytes, far from the sizes in the table, so the fractions below can only
        // match if they are built from the table's sizes and not from the bytes received.
        file.body = QByteArray(5000, 'x') + row.name;
        file.announceLength = false;
        hub.put(repoPath + row.name, file);
    }
    const auto progress = download();
    ASSERT_EQ(progress.size(), 7u);
    double sum = 0;
    for (size_t i = 0; i < 7; ++i) {
        // Adds up the table in its own order: the first report is the encoder's 880064428 / total,
        // each later one adds the next file, and the seventh reaches 1.
        sum += double(IndicSpeech::files()[qsizetype(i)].size);
        EXPECT_DOUBLE_EQ(progress[i], sum / total);
    }
}

TEST(ModelPlacing, NeverReplacesAndCrossesFileSystems) {
    QTemporaryDir target;
    const QString destination = target.filePath("model.bin");
    QFile existing(destination);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    QTemporaryDir sameFs;
    const QString source = sameFs.filePath("download");
    QFile s(source);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("new");
    s.close();
    // An occupied destination makes place throw, and the file that was there keeps its contents.
    EXPECT_THROW(ModelDownload::place(source, destination), ModelDownload::Error);
    auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(contents(destination), "keep me");

    // /dev/shm is memory-backed; when it is another file system the move copies.
    const QString other = QStringLiteral("/dev/shm/talvoren-place-test");
    QFile o(other);
    if (!o.open(QIODevice::WriteOnly)) GTEST_SKIP() << "no /dev/shm";
    o.write("across");
    o.close();
    struct stat a {
    }, b{};
    ::stat("/dev/shm", &a);
    ::stat(QFile::encodeName(target.path()).constData(), &b);
    // The same refusal for a source on /dev/shm. The source has to survive it, so that the next
    // call still has something to move.
    EXPECT_THROW(ModelDownload::place(other, destination), ModelDownload::Error);
    EXPECT_TRUE(QFile::exists(other));
    const QString moved = target.filePath("moved.bin");
    ModelDownload::place(other, moved);
    EXPECT_FALSE(QFile::exists(other));
    QFile m(moved);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    EXPECT_EQ(m.readAll(), "across");
    EXPECT_EQ(contents(destination), "keep me");
    // A copy across file systems must leave no partial file behind; hidden names are listed too,
    // so one starting with a dot would be found.
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Hidden | QDir::Files).filter("partial").isEmpty());
    // All checks have run by now. The skip only records that this machine gave no second file
    // system, so the copying path wasn't exercised.
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system here";
}

class IndicBackground : public IndicDownload {
protected:
    // Builds the three answers the background download asks for. The clock reads the fixture's
    // member at each call, while free space and network are fixed when the environment is made.
    IndicSpeech::BackgroundEnvironment environment(qint64 free, bool unmetered) {
        IndicSpeech::BackgroundEnvironment e;
        e.now = [this] { return now; };
        e.availableCapacity = [free] { return std::optional<qint64>(free); };
        e.isUnmetered = [unmetered] { return unmetered; };
        return e;
    }
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    talvoren::testing::MemoryPreferences prefs;
};

TEST_F(IndicBackground, GoesOnlyWhenItIsTimeAndThereIsRoomAndAFreeNetwork) {
    const struct {
        const char* name;
        bool enabled;
        // Age of the last try in hours; a negative number puts it in the future and nullopt means
        // no marker at all.
        std::optional<double> markerHoursAgo;
        qint64 free;
        bool unmetered;
        bool downloads;
        bool markerWritten;
    } cases[] = {
        {"switched off", false, std::nullopt, 6000000000, true, false, false},
        {"tried 23 hours ago", true, 23, 6000000000, true, false, false},
        {"tried in the future", true, -2, 6000000000, true, false, false},
        {"exactly 5 GB free", true, std::nullopt, 5000000000, true, false, false},
        {"metered network", true, std::nullopt, 6000000000, false, false, false},
        {"tried 25 hours ago", true, 25, 6000000000, true, true, true},
        {"never tried", true, std::nullopt, 5000000001, true, true, true},
    };
    for (const auto& c : cases) {
        QDir(IndicSpeech::folder()).removeRecursively();
        prefs.remove("indicAutoDownloadTried");
        // 23 hours ago becomes now minus 82800 seconds, and -2 becomes now plus 7200.
        if (c.markerHoursAgo)
            prefs.setValue("indicAutoDownloadTried", now.addSecs(qint64(-*c.markerHoursAgo * 3600)));
        // Setting up the marker counts as a write as well, so only writes after this point belong
        // to the call under test.
        const int writesBefore = prefs.writes("indicAutoDownloadTried");
        IndicSpeech::downloadInBackgroundIfNeeded(c.enabled, prefs, environment(c.free, c.unmetered));
        EXPECT_EQ(IndicSpeech::isInstalled(), c.downloads) << c.name;
        EXPECT_EQ(prefs.writes("indicAutoDownloadTried") > writesBefore, c.markerWritten) << c.name;
        // The marker is written for the try and removed once it succeeds, so a write was counted
        // although nothing is left.
        if (c.downloads) {
            EXPECT_FALSE(prefs.contains("indicAutoDownloadTried")) << c.name;
        }
    }
}

TEST_F(IndicBackground, FailureKeepsTheMarkerAndStaysQuiet) {
    ModelHubServer::File broken;
    broken.status = 500;
    hub.put(repoPath + "vocab.json", broken);
    // A marker that isn't a date must not block the try. The try then fails on the 500, no
    // exception gets out, and the marker holds the current time, which puts off the next try.
    prefs.setValue("indicAutoDownloadTried", QStringLiteral("not a date"));
    IndicSpeech::downloadInBackgroundIfNeeded(true, prefs, environment(6000000000, true));
    EXPECT_EQ(prefs.value("indicAutoDownloadTried").toDateTime(), now);
    EXPECT_FALSE(IndicSpeech::isInstalled());
}

} // namespace
