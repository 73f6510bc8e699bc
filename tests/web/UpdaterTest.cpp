/*
 * Exercises the updater end to end: which versions count as newer, which feed entries are
 * accepted, and what checking, dry-running and installing a release do. The fixture serves a feed,
 * an archive and its signature from a local HTTP server and points the updater at folders inside a
 * temporary home. Its prompts don't open windows; they append to lists, so a test reads what the
 * user would have been told. A typical test publishes a release, builds an updater, runs a check,
 * dry run or install, then compares the lists, the preferences, the request count and the folders
 * on disk.
 */
#include "web/Updater.h"
#include "platform/Crypto.h"
#include "support/FakeHttpServer.h"
#include "support/FileSizeLimit.h"
#include "support/MemoryPreferences.h"
#include "support/QtPrinters.h"
#include "support/ReleaseFixture.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Parts compare as numbers: 0.10.0 beats 0.9.9, although as text "10" sorts before "9". A missing
// part counts as zero, so 0.34.0 and 0.34 are equal. "1..3" must beat "1.2", which it would not if
// the empty part counted as zero (1.0.3). "1. 3" must not beat "1.2", so a part with a space in it
// isn't read as 3.
TEST(UpdaterVersions, IsNewerComparesDottedNumbers) {
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"0.34.1", "0.34", true},   {"0.34.0", "0.34", false},  {"0.10.0", "0.9.9", true},
        {"1.0-beta", "1.0", false}, {"1.2", "1.2.0", false},    {"1..3", "1.2", true},
        {"1. 3", "1.2", false},     {"0.9.9", "0.10.0", false}, {"1", "0", true},
        {"2", "10", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Updater::isNewer(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.newer)
            << c.a << " vs " << c.b;
}

// Starts from one entry that parses and spoils a single field at a time, so a refusal can only
// come from that field.
TEST(UpdaterVersions, FeedEntriesWithAnUnsafeVersionOrURLAreUnreadable) {
    const QJsonObject good{{"version", "0.35.0"},
                           {"url", "https://example.com/t.tar.gz"},
                           {"sha256", "AB"},
                           {"notes", QJsonArray{"one"}},
                           {"minimumSystemVersion", QJsonValue::Null}};
    // A null minimumSystemVersion is accepted, while the number 12 below is refused. Without this
    // assertion the refusals would prove nothing, as the base entry might itself be unreadable.
    ASSERT_TRUE(Updater::Release::fromJson(good));
    // Works on a copy, so one spoiled field never carries over into the next entry.
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = good;
        o.insert(QLatin1String(key), value);
        return o;
    };
    // An empty notes array is fine elsewhere in these tests, but an entry without the key at all
    // must be refused.
    QJsonObject noNotes = good;
    noNotes.remove("notes");
    for (const QJsonObject& refused :
         {with("version", "../../../.bashrc"), with("version", "1.0-beta"), with("version", "1.0/x"),
          with("version", ""), with("url", "relative/path"), with("notes", QJsonArray{1}), with("sha256", 5),
          with("minimumSystemVersion", 12), noNotes})
        EXPECT_FALSE(Updater::Release::fromJson(refused)) << QJsonDocument(refused).toJson().toStdString();
}

// Holds what the updater borrows (preferences, HTTP client) and what its prompts write to. The
// prompts capture the fixture, so an updater must not outlive the test that built it.
class UpdaterTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    testing::ReleaseFixture release;
    testing::MemoryPreferences prefs;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    QTemporaryDir home;
    // Filled by the prompts in call order: alerts and offers as "title | text", opened as plain
    // addresses.
    QStringList alerts, offers, opened;
    QList<std::pair<QString, QStringList>> relaunches;
    // The answer given to an offer. It is read at the moment the offer arrives, so a test that
    // wants an install sets it before checking.
    bool accept = false;

    QString installFolder() const { return home.filePath(QStringLiteral(".local/opt/Talvoren")); }
    QString staging() const { return home.filePath(QStringLiteral("private")); }

    // The running argument is the folder the program is taken to run from. Left empty it is the
    // home folder itself, which lies outside the install folder; tests that expect an in-place
    // install pass the install folder's bin.
    std::unique_ptr<Updater> updater(const QString& running = {}) {
        QDir().mkpath(staging());
        Updater::Prompts prompts;
        prompts.alert = [this](const QString& title, const QString& text) { alerts << title + " | " + text; };
        // Answers at once, from inside the offer call, so an accepted offer starts its install
        // before the check helper returns. An offer that comes without a callback is only
        // recorded.
        prompts.offer = [this](const QString& title, const QString& text, bool,
                               std::function<void(bool)> answer) {
            offers << title + " | " + text;
            if (answer) answer(accept);
        };
        prompts.openPage = [this](const QUrl& url) { opened << url.toString(); };
        prompts.relaunch = [this](const QString& program, const QStringList& args) {
            relaunches.append({program, args});
        };
        auto out = std::make_unique<Updater>(
            prefs, *http, server.url("/updates.json"), release.publicKey(),
            Updater::Paths{installFolder(), running.isEmpty() ? home.path() : running, staging()}, prompts);
        // Pins the system version, so that results for a feed with a minimumSystemVersion don't
        // depend on the machine running the tests.
        out->setSystemVersion(QStringLiteral("6.1.0"));
        return out;
    }

    // Publishes a release: the feed, the archive and its signature.
    void publish(const QString& version, const QByteArray& archive, const QByteArray& signature,
                 const QString& sha = {}, const QJsonArray& notes = {"Faster", "Smaller"}) {
        // An empty sha publishes the real checksum of the archive, in upper case. Pass one
        // explicitly to make feed and archive disagree. Publishing again takes over the same three
        // addresses, which is how tests move on to another release.
        server.reply(
            "GET", "/updates.json",
            Response::json(QJsonObject{
                {"version", version},
                {"url", server.url("/release.tar.gz")},
                {"sha256", sha.isEmpty() ? QString::fromLatin1(Crypto::sha256Hex(archive).toUpper()) : sha},
                {"notes", notes}}));
        server.reply("GET", "/release.tar.gz", Response::text(archive, 200, "application/gzip"));
        server.reply("GET", "/release.tar.gz.sig",
                     Response::text(signature, 200, "application/octet-stream"));
    }
    // Archive, checksum and signature all agree here, and the signature is made with the key whose
    // public half the fixture's updater is given.
    void publishSigned(const QString& version) {
        const QByteArray archive = release.archive(version);
        publish(version, archive, release.sign(archive));
    }
    // Counting starts before the check does, so an end signal sent during the call itself isn't
    // missed. The result tells whether the check ended, not whether it succeeded.
    bool check(Updater& u, bool userInitiated) {
        testing::SignalCount ended(&u, &Updater::checkEnded);
        u.check(userInitiated);
        return testing::waitFor([&] { return ended.count() > 0; });
    }
};

// A dry run goes through feed, checksum, signature and the version inside the archive, and reports
// them on one line without installing.
TEST_F(UpdaterTest, ASignedReleasePassesTheDryRun) {
    publishSigned(QStringLiteral("0.35.0"));
    EXPECT_EQ(updater()->dryRun(),
              QStringLiteral("feed 0.35.0 (newer than %1); checksum ok; signature ok; app inside is 0.35.0")
                  .arg(Updater::currentVersion()));
    // The feed is the first thing a dry run asks for, hence request 0.
    const auto feed = server.request(0);
    EXPECT_EQ(feed.header("User-Agent"), "Talvoren/" + Updater::currentVersion().toUtf8());
    EXPECT_EQ(feed.header("Cache-Control"), QByteArray("no-cache"));
    // Nothing is left in the private folder, nothing is announced.
    EXPECT_TRUE(QDir(staging()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // A background check stays quiet about a version already stored here, so a dry run that wrote
    // it would suppress the real offer.
    EXPECT_FALSE(prefs.contains("update.announced"));

    // Being no newer doesn't cut the dry run short: the archive is still fetched and its checksum
    // compared. One arg() call fills both %1 markers.
    publishSigned(Updater::currentVersion());
    EXPECT_TRUE(updater()->dryRun().startsWith(
        QStringLiteral("feed %1 (not newer than %1); checksum ok").arg(Updater::currentVersion())));
}

// Each row breaks one link between feed, archive, signature and contents, and expects the message
// for that link. Rows with a valid signature show that signing alone isn't enough: the contents,
// the version inside and the sizes are checked too.
TEST_F(UpdaterTest, TamperedOrUnsignedReleasesAreRefused) {
    const QByteArray archive = release.archive(QStringLiteral("0.35.0"));
    const QByteArray signature = release.sign(archive);
    QByteArray tampered = archive;
    // An exclusive-or with a nonzero value is certain to change the byte and keeps the length, so
    // only the content differs.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    QByteArray badSignature = signature;
    badSignature[3] = char(badSignature[3] ^ 1);
    testing::ReleaseFixture stranger;
    // Properly signed further down, so the refusal has to come from the extra entry beside the
    // release folder.
    const QByteArray withStray = release.archive(QStringLiteral("0.35.0"), QStringLiteral("stray.txt"));
    const QByteArray older = release.archive(QStringLiteral("0.0.1"));
    // 32 MB of zeros pack to tens of kilobytes.
    const QByteArray inflating = release.archive(QStringLiteral("0.35.0"), {}, 32 * 1024 * 1024);
    // The two limits are lowered separately so that the same archive trips one or the other: it is
    // larger than 16 KB packed, and its 32 MB is over 4 MB unpacked.
    Updater::Limits smallArchive, smallUnpacked;
    smallArchive.archiveBytes = 16 * 1024;
    smallUnpacked.unpackedBytes = 4 * 1024 * 1024;
    const QString refusedPrefix = QStringLiteral("update check failed: The new version isn't signed by "
                                                 "Talvoren's developer, so it wasn't installed. (");
    const struct {
        const char* name;
        QByteArray archive;
        QByteArray signature;
        // Empty means the checksum is computed from the archive actually served. With the tampered
        // archive that makes the checksum agree, leaving the signature to catch the change.
        QString sha;
        QString expected;
        // Rows that don't name limits run with the defaults.
        Updater::Limits limits = {};
    } cases[] = {
        {"archive changed after publishing", tampered, signature,
         QString::fromLatin1(Crypto::sha256Hex(archive)),
         QStringLiteral("update check failed: The download didn't match the published checksum, so it wasn't "
                        "installed.")},
        {"archive and checksum changed together", tampered, signature, {}, refusedPrefix + "bad signature)"},
        {"signature altered", archive, badSignature, {}, refusedPrefix + "bad signature)"},
        {"signed by another key", archive, stranger.sign(archive), {}, refusedPrefix + "bad signature)"},
        {"no signature", archive, QByteArray(), {}, refusedPrefix + "no signature)"},
        {"more than the one folder", withStray, release.sign(withStray), {}, refusedPrefix + "unreadable)"},
        {"an older signed release named as this one",
         older,
         release.sign(older),
         {},
         QStringLiteral("update check failed: The download holds Talvoren 0.0.1, not the 0.35.0 the release "
                        "feed names, so it wasn't installed.")},
        {"an archive past its ceiling",
         inflating,
         release.sign(inflating),
         {},
         QStringLiteral("update check failed: The server's reply was larger than 16 KB, so it wasn't read"),
         smallArchive},
        {"a signed archive that unpacks past its bound",
         inflating,
         release.sign(inflating),
         {},
         QStringLiteral("update check failed: The update unpacks to more than 4 MB, so it wasn't installed."),
         smallUnpacked},
    };
    // The first row has both a wrong checksum and a signature that doesn't fit, and expects the
    // checksum message, so the checksum is compared first.
    for (const auto& c : cases) {
        publish(QStringLiteral("0.35.0"), c.archive, c.signature, c.sha);
        // A new updater per row keeps lowered limits from reaching the next one.
        auto u = updater();
        u->setLimits(c.limits);
        EXPECT_EQ(u->dryRun(), c.expected) << c.name;
        // Hidden entries count as leftovers too. A refused release must clean up the private
        // folder just as a good one does.
        EXPECT_TRUE(QDir(staging()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << c.name;
    }
    // The body is valid JSON, so the message must come from the status and not from a parse
    // failure.
    server.reply("GET", "/updates.json", Response::json(QJsonObject{{"error", "none"}}, 404));
    EXPECT_EQ(updater()->dryRun(),
              QStringLiteral("update check failed: The release feed answered with status 404."));
    // The same refusal as in the parsing test, seen from outside: a version containing a path
    // makes the whole feed unreadable, before any archive is involved.
    server.reply("GET", "/updates.json",
                 Response::json(QJsonObject{{"version", "1.0/../../x"},
                                            {"url", server.url("/r")},
                                            {"sha256", "00"},
                                            {"notes", QJsonArray{}}}));
    EXPECT_EQ(updater()->dryRun(), QStringLiteral("update check failed: The release feed couldn't be read."));
}

// A disk that fills while the update comes in or is unpacked says so, and nothing is left behind.
TEST_F(UpdaterTest, AFullDiskIsSaidSo) {
    // Small when packed and large when unpacked, so the chosen limit decides which step runs out
    // of room.
    const QByteArray inflating = release.archive(QStringLiteral("0.35.0"), {}, 32 * 1024 * 1024);
    // The first row depends on this: an archive of 8 KB or less would download completely and fail
    // later, with the other message.
    ASSERT_GT(inflating.size(), 8 * 1024);
    publish(QStringLiteral("0.35.0"), inflating, release.sign(inflating));
    const struct {
        const char* name;
        // Largest file size allowed during the run. At 8 KB the download itself can't be written;
        // at 1 MB the packed archive fits, but its 32 MB of content doesn't.
        rlim_t room;
        QString expected;
    } cases[] = {
        {"while downloading", 8 * 1024,
         QStringLiteral("update check failed: Couldn't write the download: the disk is full.")},
        {"while unpacking", 1024 * 1024,
         QStringLiteral("update check failed: The update couldn't be unpacked: the disk is full.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = updater();
        // The dry run's line is handed over through a file and compared after the limited call has
        // returned. The line is short enough to be written under the 8 KB limit as well.
        const QString result = home.filePath(QStringLiteral("result"));
        EXPECT_EQ(testing::underFileSizeLimit(
                      c.room,
                      [&] {
                          const QByteArray line = u->dryRun().toUtf8();
                          QFile out(result);
                          // Yields 0 only if the whole line was accepted for writing, so a lost
                          // result shows up as a failed status and not as a puzzling text
                          // mismatch.
                          return out.open(QIODevice::WriteOnly) && out.write(line) == line.size() ? 0 : 1;
                      }),
                  0);
        QFile out(result);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(out.readAll()), c.expected);
        EXPECT_TRUE(QDir(staging()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

// The stored version silences repeated background offers, but not a check the user asks for.
TEST_F(UpdaterTest, ChecksOfferEachVersionOnceInTheBackground) {
    // The archive and signature are junk, which doesn't matter because the offer is declined and
    // no install starts. Nine notes are published to show that the offer lists only the first six.
    publish(QStringLiteral("99.0"), "x", "y", {}, QJsonArray{"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    auto u = updater();
    int changes = 0;
    u->onChange = [&] { ++changes; };
    ASSERT_TRUE(check(*u, false));
    ASSERT_TRUE(u->available());
    EXPECT_EQ(prefs.stringValue("update.announced"), QStringLiteral("99.0"));
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0],
              QStringLiteral("Talvoren 99.0 is available | You have %1.\n\n• 1\n• 2\n• 3\n• 4\n• 5\n• 6")
                  .arg(Updater::currentVersion()));
    // The same version again: the check still ends normally, but 99.0 is already stored as
    // announced, so the offer count stays at 1.
    ASSERT_TRUE(check(*u, false));
    EXPECT_EQ(offers.size(), 1);
    // Both background checks are covered by this count, though only the first made an offer.
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(check(*u, true));
    EXPECT_EQ(offers.size(), 2);
}

// One offer waits for the user at a time, and it offers the newest release found: a check while
// it waits puts its release in the open one (in front only when the user asked), and "Install and
// Relaunch" installs that one, never the older release it first showed.
TEST_F(UpdaterTest, OneOfferIsOpenAtATimeAndOffersTheNewestRelease) {
    publishSigned(QStringLiteral("99.0.0"));
    std::unique_ptr<Updater> u;
    QList<bool> asked;
    std::function<void(bool)> answer;
    Updater::Prompts prompts;
    QDir().mkpath(staging());
    prompts.alert = [this](const QString& title, const QString& text) { alerts << title + " | " + text; };
    // A callback comes only with a newly opened offer. An empty one means the release was put into
    // the offer already open, so the stored answer remains the first one.
    prompts.offer = [&](const QString& title, const QString&, bool byHand, std::function<void(bool)> a) {
        offers << title + (a ? "" : " (in the open one)");
        asked << byHand;
        if (a) answer = std::move(a);
    };
    prompts.relaunch = [this](const QString& program, const QStringList& args) {
        relaunches.append({program, args});
    };
    // A per-user install, which the accepted offer swaps for the release.
    QDir().mkpath(installFolder() + QStringLiteral("/bin"));
    ASSERT_NO_FATAL_FAILURE(testing::writeAll(installFolder() + QStringLiteral("/VERSION"), "0.1.0\n"));
    u = std::make_unique<Updater>(
        prefs, *http, server.url("/updates.json"), release.publicKey(),
        Updater::Paths{installFolder(), installFolder() + QStringLiteral("/bin"), staging()}, prompts);
    u->setSystemVersion(QStringLiteral("6.1.0"));
    ASSERT_TRUE(check(*u, false));
    ASSERT_TRUE(check(*u, true));
    // Published while the 99.0.0 offer is still unanswered.
    publishSigned(QStringLiteral("99.1.0"));
    ASSERT_TRUE(check(*u, false));
    EXPECT_EQ(offers,
              (QStringList{"Talvoren 99.0.0 is available", "Talvoren 99.0.0 is available (in the open one)",
                           "Talvoren 99.1.0 is available (in the open one)"}));
    EXPECT_EQ(asked, (QList<bool>{false, true, false})) << "only the check by hand brings it forward";
    EXPECT_EQ(prefs.stringValue("update.announced"), QStringLiteral("99.1.0"));
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(answer);
    testing::SignalCount ended(u.get(), &Updater::installEnded);
    // This callback came with the 99.0.0 offer, yet accepting it must install 99.1.0, as the
    // VERSION file shows below.
    answer(true);
    // Either outcome ends the wait, so a failed install is reported straight away, with its
    // alerts, instead of running into the time limit.
    ASSERT_TRUE(testing::waitFor([&] { return !relaunches.isEmpty() || ended.count() > 0; }, 60000));
    ASSERT_EQ(relaunches.size(), 1) << alerts.join('\n').toStdString();
    EXPECT_EQ(testing::readAll(installFolder() + QStringLiteral("/VERSION")), QByteArray("99.1.0\n"));
    // Once it is answered, asking again offers it anew.
    ASSERT_TRUE(check(*u, true));
    // No "(in the open one)" suffix: the offer came with a callback of its own, so the answered
    // one no longer counts as open.
    EXPECT_EQ(offers.last(), QStringLiteral("Talvoren 99.1.0 is available"));
}

TEST_F(UpdaterTest, NothingNewerOrAFailedCheckSaysSoOnlyWhenAsked) {
    auto u = updater();
    // 99.0 is newer but needs system 7.0, and the fixture reports 6.1.0. Such a release is treated
    // as if there were none: the user hears that they are up to date.
    server.reply("GET", "/updates.json",
                 Response::json(QJsonObject{{"version", "99.0"},
                                            {"url", server.url("/r")},
                                            {"sha256", "00"},
                                            {"notes", QJsonArray{}},
                                            {"minimumSystemVersion", "7.0"}}));
    ASSERT_TRUE(check(*u, true));
    EXPECT_FALSE(u->available());
    EXPECT_EQ(alerts, QStringList{QStringLiteral("You're up to date | Talvoren %1 is the newest version.")
                                      .arg(Updater::currentVersion())});
    // A 304 reply counts as a failed check, not as "nothing new". In the background it adds no
    // alert; asked for by hand, it does.
    server.reply("GET", "/updates.json", Response::text("gone", 304));
    ASSERT_TRUE(check(*u, false));
    EXPECT_EQ(alerts.size(), 1);
    ASSERT_TRUE(check(*u, true));
    EXPECT_EQ(alerts.last(),
              QStringLiteral("Couldn't check for updates | Check your internet connection and try again."));
    EXPECT_TRUE(offers.isEmpty());
}

// Covers the whole path from an accepted offer to the relaunch, starting from a folder that holds
// version 0.1.0.
TEST_F(UpdaterTest, APerUserInstallIsSwappedAndRelaunched) {
    QDir().mkpath(installFolder() + QStringLiteral("/bin"));
    QFile old(installFolder() + QStringLiteral("/VERSION"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("0.1.0\n");
    old.close();
    publishSigned(QStringLiteral("0.35.0"));
    // Running from inside the install folder is what makes the updater replace it; from elsewhere
    // it opens the download page.
    auto u = updater(installFolder() + QStringLiteral("/bin"));
    accept = true;
    ASSERT_TRUE(check(*u, true));
    // The check helper returns once the check has ended, while the install it set off may still be
    // under way.
    ASSERT_TRUE(testing::waitFor([&] { return !relaunches.isEmpty(); }));
    QFile version(installFolder() + QStringLiteral("/VERSION"));
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    // Read after the relaunch request, so this also shows that the swap is complete before the new
    // program is started.
    EXPECT_EQ(version.readAll(), QByteArray("0.35.0\n"));
    EXPECT_EQ(relaunches[0].first, installFolder() + QStringLiteral("/bin/talvoren"));
    // Still installing after a successful swap, unlike after a failed or refused install, where
    // the flag is cleared.
    EXPECT_TRUE(u->installing());
    // Only the installed folder is left beside it: the old copy and the download are gone.
    EXPECT_EQ(QDir(QFileInfo(installFolder()).path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Talvoren"});
}

TEST_F(UpdaterTest, ACopyOutsideThePerUserInstallOffersTheDownloadPage) {
    publishSigned(QStringLiteral("0.35.0"));
    auto u = updater(home.filePath(QStringLiteral("build/bin")));
    testing::SignalCount ended(u.get(), &Updater::installEnded);
    // Calls install directly, without a check. The checksum "00" fits no archive, but it isn't
    // reached, as no request is made at all.
    u->install(*Updater::Release::fromJson(QJsonObject{{"version", "0.35.0"},
                                                       {"url", server.url("/release.tar.gz")},
                                                       {"sha256", "00"},
                                                       {"notes", QJsonArray{}}}));
    // Checked without waiting: on this path the end is signalled before install returns.
    EXPECT_EQ(ended.count(), 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/download")));
    ASSERT_EQ(alerts.size(), 1);
    // Whether or not a browser showed it, the text gives the page's address.
    EXPECT_EQ(alerts[0], QStringLiteral("Almost there | Download the new Talvoren from %1 and install it in "
                                        "place of this one.")
                             .arg(opened[0]));
    EXPECT_FALSE(u->installing());
    EXPECT_TRUE(relaunches.isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

// Whatever the feed or the menu hands over, an install never goes back to an older version or
// reinstalls this one; nothing is downloaded for it.
TEST_F(UpdaterTest, AnInstallNeverGoesBackOrSideways) {
    QDir().mkpath(installFolder() + QStringLiteral("/bin"));
    auto u = updater(installFolder() + QStringLiteral("/bin"));
    for (const QString& version : {Updater::currentVersion(), QStringLiteral("0.0.1")}) {
        publishSigned(version);
        // The list is shared by both rounds, and the comparison below expects exactly one alert
        // per round.
        alerts.clear();
        testing::SignalCount ended(u.get(), &Updater::installEnded);
        // The feed does offer an archive for each version, so a download would be possible; the
        // wrong checksum would then give a different message from the one expected.
        u->install(*Updater::Release::fromJson(QJsonObject{{"version", version},
                                                           {"url", server.url("/release.tar.gz")},
                                                           {"sha256", "00"},
                                                           {"notes", QJsonArray{}}}));
        ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
        EXPECT_EQ(alerts, QStringList{QStringLiteral("Update didn't install | Talvoren %1 isn't newer than this "
                                                     "copy (%2), so it wasn't installed.")
                                          .arg(version, Updater::currentVersion())});
        EXPECT_TRUE(relaunches.isEmpty());
        EXPECT_FALSE(u->installing());
    }
    EXPECT_EQ(server.requestCount(), 0);
    // Still just the bin folder made above, with no VERSION file or other part of a release.
    EXPECT_EQ(QDir(installFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"bin"});
}

TEST_F(UpdaterTest, AFailedInstallLeavesTheRunningCopyAndSaysWhy) {
    QDir().mkpath(installFolder() + QStringLiteral("/bin"));
    const QByteArray archive = release.archive(QStringLiteral("0.35.0"));
    // Signed with the key of a second, throwaway fixture. The checksum is computed from this
    // archive and matches, so only the signature stops the install.
    publish(QStringLiteral("0.35.0"), archive, testing::ReleaseFixture().sign(archive));
    auto u = updater(installFolder() + QStringLiteral("/bin"));
    testing::SignalCount ended(u.get(), &Updater::installEnded);
    accept = true;
    ASSERT_TRUE(check(*u, true));
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Update didn't install | The new version isn't signed")));
    EXPECT_TRUE(relaunches.isEmpty());
    EXPECT_FALSE(u->installing());
    // The release stays on offer after the failure, so the user can try again.
    EXPECT_TRUE(u->available());
    // The test never created a VERSION file, so finding one would mean that part of the refused
    // release had been put in place.
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/VERSION")));
    // The parent folder is listed, hidden entries included, because a half-finished swap could
    // leave a second copy beside the installed one.
    EXPECT_EQ(QDir(QFileInfo(installFolder()).path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Talvoren"});
}

} // namespace
} // namespace talvoren
