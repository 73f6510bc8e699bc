/*
 * Drives the rows and tabs of the settings window as live widgets over in-memory settings, secrets
 * and clipboards, and checks the static helpers that word their texts. A typical test calls a
 * row's method or emits a field's signal, then reads back both what the widget shows and what
 * reached the store behind it. Syncing, downloads and keyring writes can end after the call that
 * starts them, so tests use testing::waitFor or Keychain::finishWrites before judging the outcome.
 * The sync code tests run a real HttpClient against a FakeSyncService.
 */
#include "settings-window/AdvancedTab.h"
#include "settings-window/MeetingsTab.h"
#include "settings-window/ModelRows.h"
#include "settings-window/RememberedVoices.h"
#include "settings-window/ShareSyncRow.h"
#include "settings-window/SpokenLanguagesRow.h"
#include "settings-window/SyncRow.h"
#include "settings-window/TavilyKeyRow.h"
#include "settings-window/ToneTab.h"
#include "ui/ModelBadge.h"
#include "ui/ViewStyle.h"

#include "settings/AppSettings.h"
#include "settings/InterfaceLanguage.h"
#include "settings/Keychain.h"
#include "support/AskingSecretStore.h"
#include "support/FakeSyncService.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/MenuMarks.h"
#include "support/WaitFor.h"
#include "web/FolderSync.h"
#include "web/ShareSync.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace talvoren {
namespace {

// AppSettings is built from the stores above it, and members are built in the order they are
// declared, so it has to stay last.
struct Settings {
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
};

TEST(ShareSyncRowTest, TurnsOnEntersCodesAndTurnsOff) {
    testing::FakeSyncService service;
    Settings s;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    ShareSync sync(s.settings, s.secrets, *http, service.url());
    testing::MemoryClipboard clipboard;
    ShareSyncRow row(sync, clipboard);
    EXPECT_EQ(row.layout(), ShareSyncRow::Layout::off);

    // Return in the empty field still submits, and the refusal shows.
    row.enterCode();
    ASSERT_EQ(row.layout(), ShareSyncRow::Layout::entering);
    row.codeField()->setText(QString());
    // Goes through the field's own signal instead of connectCode, which shows that Return is wired
    // to submitting.
    Q_EMIT row.codeField()->returnPressed();
    EXPECT_TRUE(row.error().startsWith("That code doesn't look right."));
    // The accepted code further down is R5TW-H8NB-3ZPY-K6VM. The first entry here differs from it
    // only in its last character, U for M; the second has 15 characters and the third 17 where 16
    // are needed.
    const QStringList refused{"R5TW-H8NB-3ZPY-K6VU", "R5TWH8NB3ZPYK6V", "R5OTL0LI3NKPE9XJA"};
    for (const QString& typed : refused) {
        row.codeField()->setText(typed);
        row.connectCode();
        EXPECT_EQ(row.layout(), ShareSyncRow::Layout::entering) << typed.toStdString();
        // The refused text stays in the field, so the user can correct it instead of typing it
        // again.
        EXPECT_EQ(row.codeField()->text(), typed);
    }
    row.cancel();
    EXPECT_EQ(row.layout(), ShareSyncRow::Layout::off);
    EXPECT_EQ(row.error(), QString());

    // Lower case, spaces and O/I/L are read as the code they mean.
    row.enterCode();
    row.codeField()->setText(QStringLiteral("r5tw h8nb-3zpy-k6vm"));
    row.connectCode();
    ASSERT_EQ(row.layout(), ShareSyncRow::Layout::on);
    // A code that was typed in is masked down to its last group, but copying gives the whole code
    // even while it is masked.
    EXPECT_EQ(row.shownCode(), "••••-••••-••••-K6VM");
    row.copy();
    EXPECT_EQ(clipboard.text(), "R5TW-H8NB-3ZPY-K6VM");
    // Clipboard managers that know this KDE hint keep the entry out of their history.
    EXPECT_TRUE(clipboard.contents.formats.contains({QStringLiteral("x-kde-passwordManagerHint"), "secret"}));
    row.toggleReveal();
    EXPECT_EQ(row.shownCode(), "R5TW-H8NB-3ZPY-K6VM");
    ASSERT_TRUE(testing::waitFor([&] { return !sync.busy(); }));

    // Without the deletion, turning off still takes the code out of the keyring.
    row.turnOff(false);
    EXPECT_EQ(row.layout(), ShareSyncRow::Layout::off);
    EXPECT_EQ(Keychain::get(s.secrets, QStringLiteral("sync-code")), QString());
}

// Turning off with the deletion is off at once; the off page says while the synced copy is
// still to be deleted, and why, until a later try has deleted it.
TEST(ShareSyncRowTest, DeletingTheSyncedCopyTurnsOffAtOnceAndSaysUntilItIsDone) {
    using Response = testing::FakeHttpServer::Response;
    testing::FakeSyncService service;
    Settings s;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    ShareSync sync(s.settings, s.secrets, *http, service.url());
    testing::MemoryClipboard clipboard;
    ShareSyncRow row(sync, clipboard);
    row.turnOn();
    ASSERT_TRUE(testing::waitFor([&] { return !sync.busy(); }));
    EXPECT_EQ(row.shownCode(), SyncCrypto::pretty(sync.code())); // shown in full at once
    auto* note = row.findChild<QLabel*>("eraseNote");
    ASSERT_NE(note, nullptr);
    // The row is not shown in this test, so isVisible would be false whatever the note's state.
    // isVisibleTo tells whether the note would appear if the row did.
    EXPECT_FALSE(note->isVisibleTo(&row));

    service.failWith("DELETE", Response::text("down", 503));
    row.turnOff(true);
    EXPECT_EQ(row.layout(), ShareSyncRow::Layout::off);
    // Two states are told apart: erasing ends with each attempt, even a failed one, while
    // erasePending lasts until the copy is gone. After this 503 the first is over and the second
    // still holds.
    ASSERT_TRUE(testing::waitFor([&] { return !sync.erasing(); }));
    EXPECT_TRUE(row.eraseText().startsWith("Couldn't delete the synced copy yet, so Talvoren will try again"))
        << row.eraseText().toStdString();
    EXPECT_TRUE(note->isVisibleTo(&row));

    // Holding the answer keeps the second attempt open long enough to read the text shown during
    // it.
    auto gate = std::make_shared<testing::Gate>();
    service.failWith("DELETE", Response::json(QJsonObject{}, 200).held(gate));
    // Sync is off by now, yet this call still takes up the outstanding deletion.
    sync.syncNow(); // the next trigger
    EXPECT_EQ(row.eraseText(), QStringLiteral("Deleting the synced copy…"));
    gate->open();
    ASSERT_TRUE(testing::waitFor([&] { return !sync.erasePending(); }));
    EXPECT_EQ(row.eraseText(), QString());
    EXPECT_FALSE(note->isVisibleTo(&row));
    EXPECT_EQ(row.layout(), ShareSyncRow::Layout::off);
    // One request failed and one succeeded; nothing is sent again after the success.
    EXPECT_EQ(service.requests("DELETE").size(), 2);
    EXPECT_EQ(testing::expectMenuMarksBesideTheirText(row), 1);
}

TEST(ShareSyncRowTest, SaysWhenTheCodeLastsOnlyUntilTalvorenQuits) {
    testing::FakeSyncService service;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    testing::MemoryClipboard clipboard;
    for (const bool keyring : {true, false}) {
        // Built anew for each round, so the code made with a keyring isn't found in the round
        // without one.
        Settings s;
        s.secrets.available = keyring;
        ShareSync sync(s.settings, s.secrets, *http, service.url());
        ShareSyncRow row(sync, clipboard);
        auto* note = row.findChild<QLabel*>("codeNotKept");
        ASSERT_NE(note, nullptr);
        // While sync is off there is no code to lose, so the note stays hidden even without a
        // keyring.
        EXPECT_FALSE(note->isVisibleTo(&row)) << "off, keyring " << keyring;
        row.turnOn();
        ASSERT_TRUE(testing::waitFor([&] { return !sync.busy(); }));
        ASSERT_EQ(row.layout(), ShareSyncRow::Layout::on);
        EXPECT_EQ(note->isVisibleTo(&row), !keyring) << "on, keyring " << keyring;
    }
}

// A locked keyring holding the code: until it has given it the off page says so instead of
// offering to turn sync on, which would write a new code over the stored one; a dismissed prompt
// is said in red with Try again, which takes the code up once the keyring gives it.
TEST(ShareSyncRowTest, ACodeNotYetReadCannotBeReplaced) {
    testing::FakeSyncService service;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    testing::MemoryClipboard clipboard;
    testing::MemoryPreferences standard, scratch;
    testing::AskingSecretStore secrets;
    // Written to the inner store directly, which raises no prompt. The lock is set before
    // ShareSync is built, so its very first read of the code is the one that has to wait.
    secrets.inner.write(Keychain::service, "sync-code", "R5OTL0LI3NKPE9XJ");
    secrets.locked = true;
    AppSettings settings(standard, scratch, secrets, LocaleInfo{});
    ShareSync sync(settings, secrets, *http, service.url());
    ShareSyncRow row(sync, clipboard);
    auto* note = row.findChild<QLabel*>("readNote");
    auto* again = row.findChild<QPushButton*>("readAgain");
    ASSERT_TRUE(note && again);
    // Gives the titles of those of the two starting buttons that can be pressed; an empty list
    // means that neither can.
    const auto offered = [&] {
        QStringList enabled;
        for (const QString& title : {QStringLiteral("Turn on sync"), QStringLiteral("I have a code")})
            for (const QPushButton* b : row.findChildren<QPushButton*>())
                if (b->text() == title && b->isEnabled()) enabled << title;
        return enabled;
    };
    ASSERT_TRUE(secrets.waitForPrompt());
    EXPECT_EQ(row.layout(), ShareSyncRow::Layout::off);
    EXPECT_EQ(row.readText(), "Waiting for the keyring…");
    EXPECT_TRUE(note->isVisibleTo(&row));
    EXPECT_EQ(offered(), QStringList());

    secrets.answer(SecretStore::WriteResult::dismissed);
    // Reading is over after a dismissal too, but the code is still unknown, so the starting
    // buttons must stay disabled below.
    ASSERT_TRUE(testing::waitFor([&] { return !sync.codeReading(); }));
    EXPECT_EQ(row.readText(), ShareSync::couldNotRead(SecretStore::WriteResult::dismissed));
    EXPECT_EQ(note->palette().color(QPalette::WindowText), ViewStyle::readable(note, ViewStyle::red()));
    EXPECT_TRUE(again->isVisibleTo(&row));
    EXPECT_EQ(offered(), QStringList());
    // Calls the method directly, past the disabled button. Waiting for outstanding writes makes
    // the empty list below meaningful: a write still queued would otherwise be missed.
    row.turnOn();
    Keychain::finishWrites();
    EXPECT_EQ(secrets.written(), QStringList());

    secrets.locked = false;
    again->click();
    ASSERT_TRUE(testing::waitFor([&] { return row.layout() == ShareSyncRow::Layout::on; }));
    // A code read from the keyring comes up masked, unlike a freshly made one, which turnOn shows
    // in full.
    EXPECT_EQ(row.shownCode(), "••••-••••-••••-K6VM");
    EXPECT_FALSE(note->isVisibleTo(&row));
    // Taking up the code starts a sync, which is left to finish before the objects it uses go out
    // of scope.
    ASSERT_TRUE(testing::waitFor([&] { return !sync.busy(); }));
}

// The status stays within two lines, the rest in its tooltip; the choice that deletes the synced
// copy reads in red, the other in the menu's own colour.
TEST(ShareSyncRowTest, TheStatusKeepsToTwoLinesAndTheDeletingChoiceIsRed) {
    using Response = testing::FakeHttpServer::Response;
    // Each initialiser uses members declared above it, so the order matters: sync needs the
    // settings, the client and the service address, and row needs sync and the clipboard.
    struct Parts {
        testing::FakeSyncService service;
        Settings s;
        std::unique_ptr<HttpClient> http = HttpClients::create();
        ShareSync sync{s.settings, s.secrets, *http, service.url()};
        testing::MemoryClipboard clipboard;
        ShareSyncRow row{sync, clipboard};
    } parts;
    auto& [service, s, http, sync, clipboard, row] = parts;
    service.failWith("GET", Response::text("down", 503));
    row.turnOn();
    ASSERT_TRUE(testing::waitFor([&] { return !sync.busy(); }));
    ASSERT_EQ(row.statusText(), ShareSync::couldNotReach());
    auto* status = row.findChild<QLabel*>("syncStatus");
    ASSERT_NE(status, nullptr);
    QFont large = status->font();
    large.setPixelSize(44); // the message now needs more than two lines
    status->setFont(large);
    // The height for two lines depends on the width, so the row gets a fixed one and is laid out
    // off screen before the label is measured.
    row.resize(700, row.sizeHint().height());
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    QCoreApplication::processEvents();
    // Four pixels of tolerance: with a line spacing of 52 pixels the limit is 108, well short of
    // the 156 that three lines take.
    EXPECT_LE(status->heightForWidth(status->width()), 2 * status->fontMetrics().lineSpacing() + 4);
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026))) << status->text().toStdString();
    // Only the label's text is shortened. The tooltip and statusText keep the whole message.
    EXPECT_EQ(status->toolTip(), ShareSync::couldNotReach());
    EXPECT_EQ(row.statusText(), ShareSync::couldNotReach());

    QMenu* menu = row.findChild<QPushButton*>("turnOff")->menu();
    ASSERT_NE(menu, nullptr);
    // The menu has not been opened, so it has to be given its size before the places of its
    // entries and the picture of it can be used.
    menu->adjustSize();
    const QImage image = menu->grab().toImage();
    const auto redPixels = [&](QAction* action) {
        const QRect r = menu->actionGeometry(action);
        int red = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Adds one for each pixel that passes. Grey can't pass, whatever its brightness,
                // because its three channels are equal: 200, 200, 200 fails on green and 90, 90,
                // 90 on red.
                red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
            }
        return red;
    };
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(redPixels(menu->actions().at(0)), 0) << "Turn off on this computer";
    // Asks for more than 20 pixels, so a few stray ones at the edge of a letter are not taken for
    // red text.
    EXPECT_GT(redPixels(menu->actions().at(1)), 20) << "Turn off and delete the synced copy";
}

TEST(ShareSyncRowTest, StatusText) {
    // The time is passed in rather than read from the clock, so "5 minutes ago" comes out of
    // exactly 300 seconds on every run.
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    using R = std::pair<QString, bool>;
    // The order of precedence: an error wins even while a sync is running, then a running sync,
    // then the time of the last one, and "Waiting…" when there has been none. Only the error sets
    // the second value to true.
    EXPECT_EQ(ShareSyncRow::status(QStringLiteral("boom"), true, false, now, now), R("boom", true));
    EXPECT_EQ(ShareSyncRow::status(std::nullopt, true, false, now, now), R("Syncing…", false));
    EXPECT_EQ(ShareSyncRow::status(std::nullopt, false, false, std::nullopt, now), R("Waiting…", false));
    EXPECT_EQ(ShareSyncRow::status(std::nullopt, false, false, now.addSecs(-300), now),
              R("Synced 5 minutes ago", false));
    EXPECT_EQ(ShareSyncRow::masked(QStringLiteral("R5OTL0LI3NKPE9XJ")), "••••-••••-••••-K6VM");
}

TEST(SyncRowTest, ModeFollowsTheFolder) {
    const QString home = QStringLiteral("/home/ana");
    const QString icloud = SyncRow::iCloudFolder(home);
    EXPECT_EQ(SyncRow::mode(QString(), home), "off");
    EXPECT_EQ(SyncRow::mode(icloud, home), "icloud");
    // The folder is compared as exact text: one slash at the end is enough to make it an ordinary
    // folder.
    EXPECT_EQ(SyncRow::mode(icloud + "/", home), "folder");
    EXPECT_EQ(SyncRow::mode(QStringLiteral("/srv/team"), home), "folder");

    {
        // This desktop has no iCloud Drive: the choice is not offered, and a Mac's iCloud folder
        // shows as the folder it is. (The sync is not started, so nothing is made in HOME.)
        Settings mac;
        mac.settings.setSyncFolder(SyncRow::iCloudFolder(QDir::homePath()));
        FolderSync idle(mac.settings);
        SyncRow row(mac.settings, idle);
        EXPECT_EQ(row.picker()->itemText(0), "Off");
        EXPECT_EQ(row.picker()->currentIndex(), 1);
        // A chosen folder is shown by the last part of its path, here the Talvoren at the end of
        // the iCloud folder.
        EXPECT_EQ(row.picker()->itemText(1), "Talvoren");
    }

    Settings s;
    FolderSync sync(s.settings);
    sync.start();
    std::optional<QString> picked;
    // The function takes the place of the folder dialog. It reads picked by reference, so each
    // choose below gets the current value, and nullopt means the dialog was cancelled.
    SyncRow row(s.settings, sync, [&](QWidget*) { return picked; });
    EXPECT_EQ(row.picker()->currentIndex(), 0);
    EXPECT_FALSE(row.statusShown());
    EXPECT_EQ(row.picker()->count(), 2); // no iCloud Drive on this desktop

    row.choose(QStringLiteral("folder")); // cancelled
    EXPECT_EQ(row.picker()->currentIndex(), 0);
    QTemporaryDir shared;
    picked = shared.path() + "/Team Words/";
    row.choose(QStringLiteral("folder"));
    // Kept as the folder it is, without a slash at the end.
    EXPECT_EQ(s.settings.syncFolder(), QFileInfo(shared.path()).canonicalFilePath() + "/Team Words");
    EXPECT_EQ(row.picker()->currentIndex(), 1);
    EXPECT_EQ(row.picker()->itemText(1), "Team Words");
    EXPECT_TRUE(row.statusShown());
    // Read before the event loop runs again, when no sync has finished yet; the wait that follows
    // lets the first one complete.
    EXPECT_EQ(row.statusText(), "Waiting…");
    ASSERT_TRUE(testing::waitFor([&] { return sync.lastSynced().has_value(); }));
    EXPECT_TRUE(row.statusText().startsWith("Synced "));

    row.choose(QStringLiteral("off"));
    EXPECT_EQ(s.settings.syncFolder(), QString());
    // With sync off, the second entry goes back from the folder's name to the general invitation.
    EXPECT_EQ(row.picker()->itemText(1), "Shared folder…");
}

TEST(SpokenLanguagesRowTest, SummaryAndToggle) {
    EXPECT_EQ(SpokenLanguagesRow::summary({}), "Any language");
    // A code that isn't in the language list is left out of the summary, and a list with nothing
    // else in it reads as if it were empty.
    EXPECT_EQ(SpokenLanguagesRow::summary({"xx"}), "Any language");
    EXPECT_EQ(SpokenLanguagesRow::summary({"en", "hi"}), "English, Hindi");
    // The names keep the order in which the languages were chosen and are not sorted.
    EXPECT_EQ(SpokenLanguagesRow::summary({"hi", "xx", "en"}), "Hindi, English");
    // A language already in the list is taken out, and a new one is added at the end.
    EXPECT_EQ(SpokenLanguagesRow::toggled({"en", "hi"}, "en"), QStringList{"hi"});
    EXPECT_EQ(SpokenLanguagesRow::toggled({"hi"}, "en"), (QStringList{"hi", "en"}));

    Settings s;
    // Starts with an unknown code to show that switching known languages on and off leaves it
    // alone.
    s.settings.setSpokenLanguages({"xx"});
    SpokenLanguagesRow row(s.settings);
    const QList<QAction*> items = row.menuButton()->menu()->actions();
    EXPECT_EQ(items.size(), 102); // every language but "Detect automatically"
    EXPECT_EQ(items.first()->text(), "English");
    row.toggle("en");
    row.toggle("hi");
    EXPECT_EQ(row.menuButton()->text(), "English, Hindi");
    EXPECT_EQ(testing::expectMenuMarksBesideTheirText(row), 1);
    EXPECT_TRUE(items[0]->isChecked());
    row.toggle("en");
    row.toggle("hi");
    EXPECT_EQ(row.menuButton()->text(), "Any language");
    EXPECT_EQ(s.settings.spokenLanguages(), QStringList{"xx"}); // an unknown code is kept
}

TEST(ModelRowTest, ProgressAndFailure) {
    // The percentage is cut off, not rounded: 0.427 gives 42 and 0.999 gives 99, so 100 isn't
    // shown before the download is complete. Values above 1 stop at 100, and NaN, which has no
    // percentage, leaves the number out.
    const struct {
        double fraction;
        const char* text;
    } cases[] = {{0, "Downloading… 0%"},     {0.427, "Downloading… 42%"}, {0.999, "Downloading… 99%"},
                 {1.0, "Downloading… 100%"}, {NAN, "Downloading…"},       {1.7, "Downloading… 100%"}};
    for (const auto& c : cases)
        EXPECT_EQ(ModelRow::progressText(c.fraction), c.text) << c.fraction;

    Settings s;
    bool onDisk = false;
    ModelRow::Model model = WhisperRow::model();
    // Reads onDisk by reference, so a later download can make the model ready by setting the
    // variable.
    model.isReady = [&] { return onDisk; };
    // Reports half and then throws, so the row has to turn an exception into its error text and
    // drop the progress already shown.
    model.download = [](const std::function<void(double)>& progress) {
        progress(0.5);
        throw std::runtime_error("the hub is down");
    };
    s.settings.setUseOnDeviceWhisper(false);
    ModelRow row(s.settings, model);
    EXPECT_FALSE(row.detailsShown());
    s.settings.setUseOnDeviceWhisper(true);
    EXPECT_TRUE(row.detailsShown());
    row.downloadButton()->click();
    // progress holds a value only while a download runs. It is 0 straight after the click, and the
    // wait below ends when the value is gone.
    EXPECT_EQ(row.progress(), 0.0);
    ASSERT_TRUE(testing::waitFor([&] { return !row.progress(); }));
    EXPECT_EQ(row.error(), "the hub is down");
    // The button keeps its download title for the retry; the error says what happened.
    EXPECT_EQ(row.downloadButton()->text(), model.buttonTitle);

    // A download that failed with no window open (the one onboarding starts) is told when the
    // row opens, with the way to try again.
    model.lastFailure = [] { return std::optional<QString>(QStringLiteral("Couldn't reach the model hub")); };
    ModelRow afterOnboarding(s.settings, model);
    // The stored reason gets an introduction here, because the user didn't see this download fail.
    // A failure in the open row shows the bare reason, as above.
    EXPECT_EQ(afterOnboarding.error(), "The download didn't finish: Couldn't reach the model hub");
    EXPECT_EQ(afterOnboarding.downloadButton()->text(), model.buttonTitle);
    model.lastFailure = {};

    model.download = [&](const std::function<void(double)>&) { onDisk = true; };
    ModelRow second(s.settings, model);
    second.download();
    EXPECT_EQ(second.error(), QString());
    ASSERT_TRUE(testing::waitFor([&] { return second.ready(); }));
    // Ready reads its words with the drawn check mark beside them, not a text glyph.
    auto* ready = second.findChild<SymbolLabel*>("ready");
    ASSERT_NE(ready, nullptr);
    // Saves a picture for looking at when the variable names a folder. The checks don't depend on
    // it.
    if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty()) {
        second.resize(480, second.sizeHint().height());
        second.grab().save(QDir(folder).filePath(QStringLiteral("model-row-ready.png")));
    }
    EXPECT_EQ(ready->text(), "Downloaded and ready");
    bool drawn = false;
    // The label is made up of smaller ones. None may hold the check mark character U+2714, and at
    // least one must carry a pixmap, which is the drawn mark.
    for (QLabel* part : ready->findChildren<QLabel*>()) {
        EXPECT_FALSE(part->text().contains(QChar(0x2714))) << part->text().toStdString();
        drawn = drawn || !part->pixmap().isNull();
    }
    EXPECT_TRUE(drawn);
}

TEST(HandOffTest, PathsAreQuotedForWhereTheyGo) {
    const QString plain = QStringLiteral("/opt/Talvoren/talvoren");
    EXPECT_EQ(MeetingsTab::claudeCodeCommand(plain),
              "claude mcp add talvoren -- \"/opt/Talvoren/talvoren\" --mcp");
    EXPECT_EQ(
        MeetingsTab::clientJson(plain),
        "{\n  \"mcpServers\": {\n    \"talvoren\": { \"command\": \"/opt/Talvoren/talvoren\", \"args\": "
        "[\"--mcp\"] }\n  }\n}");
    EXPECT_EQ(MeetingsTab::hermesConfig(plain),
              "mcp_servers:\n  talvoren:\n    command: \"/opt/Talvoren/talvoren\"\n    args: [\"--mcp\"]");
    // An empty path falls back to the place of the installed Mac app, so the command is complete
    // even then.
    EXPECT_EQ(MeetingsTab::claudeCodeCommand(QString()),
              "claude mcp add talvoren -- \"/Applications/Talvoren.app/Contents/MacOS/Talvoren\" --mcp");

    // Holds a space and the four characters that keep a meaning inside double quotes in a shell:
    // the double quote, the dollar sign, the backtick and the backslash.
    const QString odd = QStringLiteral("/home/a b/my \"$HOME\" `x` \\dir/talvoren");
    // Each of the four gets a backslash in front. Unescaped, $HOME would be expanded and `x` run
    // as a command when the line is pasted into a terminal.
    EXPECT_EQ(MeetingsTab::claudeCodeCommand(odd),
              "claude mcp add talvoren -- \"/home/a b/my \\\"\\$HOME\\\" \\`x\\` \\\\dir/talvoren\" --mcp");
    const QByteArray json = MeetingsTab::clientJson(odd).toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // Parsed back instead of compared as text: what counts is that a JSON reader gets exactly the
    // path that went in.
    EXPECT_EQ(doc["mcpServers"]["talvoren"]["command"].toString(), odd);
    // In a double-quoted YAML string only the quote and the backslash need escaping here; the
    // dollar sign and the backticks are ordinary characters and stay as they are.
    EXPECT_TRUE(MeetingsTab::hermesConfig(odd).contains(
        "command: \"/home/a b/my \\\"$HOME\\\" `x` \\\\dir/talvoren\""));
}

TEST(AdvancedTabTest, InterfaceLanguage) {
    // The language list counts only with the marker beside it, since it can also be set from
    // elsewhere. The first entry decides and its region is dropped, so en-GB followed by hi gives
    // "en". A language the picker doesn't offer, such as fr, gives the empty choice.
    const struct {
        const char* name;
        std::optional<QStringList> languages;
        bool marker;
        const char* shown;
    } cases[] = {
        {"nothing stored", std::nullopt, false, ""},
        {"hi-IN with the marker", QStringList{"hi-IN"}, true, "hi"},
        {"hi-IN set elsewhere", QStringList{"hi-IN"}, false, ""},
        {"en-GB with the marker", QStringList{"en-GB", "hi"}, true, "en"},
        {"another language", QStringList{"fr"}, true, ""},
        {"empty list", QStringList{}, true, ""},
    };
    for (const auto& c : cases) {
        testing::MemoryPreferences prefs;
        if (c.languages) prefs.setStringList("AppleLanguages", *c.languages);
        // The marker is "hi" in each case that has one, even where "en" is expected, so the result
        // must come from the list and the marker only has to be present.
        if (c.marker) prefs.setString("talvoren.appLanguage", "hi");
        EXPECT_EQ(AdvancedTab::interfaceLanguage(prefs), c.shown) << c.name;
    }
    testing::MemoryPreferences prefs;
    AdvancedTab::setInterfaceLanguage(prefs, "hi");
    EXPECT_EQ(prefs.stringListValue("AppleLanguages"), QStringList{"hi"});
    EXPECT_EQ(prefs.stringValue("talvoren.appLanguage"), "hi");
    // Puts another language in the list first: the empty choice has to remove both entries,
    // whatever the list holds by then.
    prefs.setStringList("AppleLanguages", {"de"});
    AdvancedTab::setInterfaceLanguage(prefs, "");
    EXPECT_FALSE(prefs.contains("AppleLanguages"));
    EXPECT_FALSE(prefs.contains("talvoren.appLanguage"));
}

TEST(AdvancedTabTest, TheChosenLanguageTakesEffectAtTheNextLaunch) {
    // The default locale and LANGUAGE belong to the whole process, so both are saved here and put
    // back at the end for the tests that follow. The loop uses EXPECT, which doesn't leave the
    // function on a failure, so the restoring lines are reached.
    const QLocale before;
    const QByteArray environment = qgetenv("LANGUAGE");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    qputenv("LANGUAGE", "de");
    const struct {
        const char* chosen;
        const char* applied;
        QLocale::Language language;
        const char* environment;
    } cases[] = {
        {"", "", QLocale::German, "de"},    // the desktop's language stays
        {"hi", "hi", QLocale::Hindi, "hi"}, // Hindi dates and numbers; the texts stay English
        {"en", "en", QLocale::English, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        testing::MemoryPreferences prefs;
        AdvancedTab::setInterfaceLanguage(prefs, c.chosen);
        EXPECT_EQ(InterfaceLanguage::applyAtLaunch(prefs), c.applied);
        EXPECT_EQ(QLocale().language(), c.language);
        EXPECT_EQ(qgetenv("LANGUAGE"), QByteArray(c.environment));
    }
    QLocale::setDefault(before);
    qputenv("LANGUAGE", environment);
}

TEST(AdvancedTabTest, AFailedRelaunchKeepsThisInstance) {
    testing::FakeSyncService service;
    Settings s;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    ShareSync shareSync(s.settings, s.secrets, *http, service.url());
    FolderSync folderSync(s.settings);
    testing::MemoryClipboard clipboard;
    testing::MemoryPreferences prefs;
    int quits = 0;
    bool launches = false;
    // The services are given by position, so their order has to follow the struct. The relaunch
    // function fills in a reason and returns launches, which is false at first; the one after it
    // counts the quits instead of ending the process.
    AdvancedTab tab({s.settings,
                     shareSync,
                     folderSync,
                     clipboard,
                     prefs,
                     [] { return new QWidget; },
                     {},
                     [&](QString* why) {
                         *why = QStringLiteral("no such file");
                         return launches;
                     },
                     [&] { ++quits; },
                     {}});
    EXPECT_FALSE(tab.restartShown());
    // The note promises what a restart gives: a language without texts brings its formats only.
    const struct {
        int index;
        const char* stored;
        const char* note;
    } choices[] = {
        {1, "en", "Restart Talvoren to switch the language."},
        {2, "hi",
         "Talvoren's texts are in English only for now. Restart Talvoren to show dates and numbers "
         "in \u0939\u093F\u0928\u094D\u0926\u0940."},
    };
    for (const auto& c : choices) {
        tab.languagePicker()->setCurrentIndex(c.index);
        // QComboBox emits activated when the user picks an entry but not for setCurrentIndex, so
        // the test sends it itself.
        Q_EMIT tab.languagePicker()->activated(c.index);
        EXPECT_TRUE(tab.restartShown());
        EXPECT_EQ(prefs.stringValue("talvoren.appLanguage"), c.stored);
        EXPECT_EQ(tab.findChild<QLabel*>("restartNote")->text(), QString::fromUtf8(c.note));
    }

    tab.restart();
    // Gives a quit that was wrongly queued the chance to run; without this, the count could be
    // zero just because it was read too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(tab.restartError().startsWith("Couldn't restart Talvoren: no such file."))
        << tab.restartError().toStdString();
    launches = true;
    tab.restart();
    // Once the new instance has started, this one quits exactly once. The wait allows for the quit
    // coming through the event loop.
    ASSERT_TRUE(testing::waitFor([&] { return quits == 1; }));
}

TEST(ToneTabTest, AvailableAppsAndRules) {
    // Each entry tests a rule: Talvoren itself, an app without an id, one that already has a rule
    // (Mail) and a second org.b are all left out. Ids are compared with their case, so org.b and
    // org.B remain two apps.
    const QList<RunningApplication> running{
        {1, "b", "org.b"},          {2, "Talvoren", "com.talvoren.app"}, {3, "B", "org.B"},
        {4, "No id", ""},           {5, "Mail", "com.apple.mail"},       {6, "b", "org.b"},
        {7, "Another b", "org.b2"},
    };
    AppToneRule mail;
    mail.bundleID = "com.apple.mail";
    QStringList names;
    for (const auto& app : ToneTab::availableApps(running, {mail}, "com.talvoren.app"))
        names << app.localizedName + "/" + app.bundleIdentifier;
    EXPECT_EQ(names, (QStringList{"Another b/org.b2", "B/org.B", "b/org.b"}));
    EXPECT_TRUE(ToneTab::availableApps(running.mid(3, 1), {}, "x").isEmpty());

    Settings s;
    s.settings.setToneRules({});
    s.settings.setDefaultTone(Tone::formal);
    ToneTab tab(s.settings, [&] { return running; });
    // A new rule takes the default tone of that moment and keeps it. The first stays formal
    // although the default changes to casual before the second is added.
    tab.addRule(running[0]);
    s.settings.setDefaultTone(Tone::casual);
    tab.addRule(running[2]);
    ASSERT_EQ(s.settings.toneRules().size(), 2);
    EXPECT_EQ(s.settings.toneRules()[0].tone, Tone::formal);
    EXPECT_EQ(s.settings.toneRules()[1].tone, Tone::casual);
    EXPECT_EQ(tab.availableApps().size(), 2); // Mail and "Another b": the two with rules drop out
    tab.removeRule(s.settings.toneRules()[0].id);
    ASSERT_EQ(s.settings.toneRules().size(), 1);
    EXPECT_EQ(s.settings.toneRules()[0].appName, "B");
    // The example follows the default tone, not the tone of a rule.
    EXPECT_EQ(tab.exampleText(), ToneTab::example(Tone::casual));
    s.settings.setDefaultTone(Tone::prompt);
    EXPECT_EQ(tab.exampleText().count('\n'), 2);

    // A value chosen elsewhere is offered last and selected; "Same as spoken" stores "".
    s.settings.setOutputLanguage("Klingon");
    EXPECT_EQ(tab.writeIn()->currentText(), "Klingon");
    EXPECT_EQ(tab.writeIn()->currentIndex(), tab.writeIn()->count() - 1);
    // Sends the choice without moving the picker, so the text checked below can only change
    // because the picker follows the stored setting.
    Q_EMIT tab.writeIn()->activated(0);
    EXPECT_EQ(s.settings.outputLanguage(), QString());
    EXPECT_EQ(tab.writeIn()->currentText(), "Same as spoken");
    EXPECT_EQ(testing::expectMenuMarksBesideTheirText(tab), 1);
}

TEST(RememberedVoicesTest, OrderCountsAndForgetting) {
    EXPECT_EQ(RememberedVoices::meetingCount(0), "· 0 meetings");
    EXPECT_EQ(RememberedVoices::meetingCount(1), "· 1 meeting");
    EXPECT_EQ(RememberedVoices::meetingCount(2), "· 2 meetings");

    QTemporaryDir dir;
    VoiceStore store(dir.filePath("voices.json"));
    VoiceBook book;
    for (const char* name : {"bob", "Alice", "adam", "Zoe", "ALICE"})
        book.people << VoiceBook::Person{
            name, {0.1f, 0.2f}, 1, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)};
    store.setBook(book);
    RememberedVoices view(store);
    // Sorted by character code: capitals come before small letters, so "Zoe" stands before "adam",
    // and "ALICE" before "Alice" because L sorts before l.
    EXPECT_EQ(view.shownNames(), (QStringList{"ALICE", "Alice", "Zoe", "adam", "bob"}));
    // Forgetting ignores case, so one call removes both "Alice" and "ALICE".
    view.forget("alice");
    EXPECT_EQ(view.shownNames(), (QStringList{"Zoe", "adam", "bob"}));
    QStringList stored;
    for (const auto& p : store.book().people)
        stored << p.name;
    // The store keeps the order in which the people were added; only the view sorts them.
    EXPECT_EQ(stored, (QStringList{"bob", "adam", "Zoe"}));
    view.forgetAll();
    EXPECT_TRUE(view.shownNames().isEmpty());
    // Read from the disk again, to show that forgetting reaches the file and not just the book in
    // memory.
    QFile file(dir.filePath("voices.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(VoiceBook::fromJson(QJsonDocument::fromJson(file.readAll()).object())->people.size(), 0);
}

// A keyring that must be unlocked asks at every write: the key is kept once the field is done.
TEST(TavilyKeyRowTest, StoresTheTrimmedKeyOnceTheFieldIsDone) {
    testing::MemorySecretStore secrets;
    ASSERT_EQ(Keychain::set(secrets, "tvly-old", "tavily"), SecretStore::WriteResult::ok);
    TavilyKeyRow row(secrets);
    EXPECT_EQ(row.field()->text(), "tvly-old");
    EXPECT_EQ(row.field()->echoMode(), QLineEdit::Password);
    row.field()->setText("tvly-new\n");
    Q_EMIT row.field()->textEdited("tvly-new\n");
    EXPECT_EQ(Keychain::get(secrets, "tavily"), "tvly-old") << "nothing written while typing";
    Q_EMIT row.field()->editingFinished();
    EXPECT_EQ(Keychain::get(secrets, "tavily"), "tvly-new");
    // Blanks alone are trimmed to nothing, and an empty field clears the stored key.
    row.field()->setText("   ");
    Q_EMIT row.field()->editingFinished();
    EXPECT_EQ(Keychain::get(secrets, "tavily"), QString());
}

// Reading a locked keyring prompts, and the row is on the main thread: once built it does not read
// the keyring again to tell a change, and a key the keyring refused is written again next time.
TEST(TavilyKeyRowTest, TellsAChangeWithoutReadingTheKeyring) {
    // Counts the reads and can refuse writes as if the user had dismissed the prompt. The counter
    // and the switch are atomic, so the store may be used from another thread while the test reads
    // or sets them.
    struct CountingStore : SecretStore {
        testing::MemorySecretStore inner;
        std::atomic<int> reads = 0;
        std::atomic<bool> refuse = false;
        bool isAvailable() const override { return true; }
        std::optional<QString> read(const QString& service, const QString& account) const override {
            // read is const in the interface, so the cast is needed to count. It is allowed
            // because the store itself isn't a const object.
            ++const_cast<CountingStore*>(this)->reads;
            return inner.read(service, account);
        }
        WriteResult write(const QString& service, const QString& account, const QString& secret) override {
            return refuse ? WriteResult::dismissed : inner.write(service, account, secret);
        }
    } secrets;
    // Goes to the inner store, so preparing the key neither counts as a read nor can be refused.
    secrets.inner.write(Keychain::service, "tavily", "tvly-old");
    QStringList shown;
    {
        TavilyKeyRow row(secrets);
        // Building the row may read the keyring. What it took is the baseline, and the number must
        // not grow after this.
        const int built = secrets.reads;
        secrets.refuse = true;
        row.field()->setText("tvly-new");
        Q_EMIT row.field()->editingFinished();
        // The refusal has to be complete before the switch is set back, or the queued write could
        // still succeed and the case would not be tested.
        Keychain::finishWrites();
        secrets.refuse = false;
        // The text hasn't changed since the refused attempt, yet it must be written now: a refused
        // key doesn't count as stored. The third round then finishes a field whose key has been
        // kept.
        Q_EMIT row.field()->editingFinished();
        Keychain::finishWrites();
        Q_EMIT row.field()->editingFinished();
        Keychain::finishWrites();
        EXPECT_EQ(secrets.reads, built);
        // Picks out the row's messages as the labels that wrap. The check at the end expects
        // exactly one, with no text left in it.
        for (const QLabel* label : row.findChildren<QLabel*>())
            if (label->wordWrap()) shown << label->text();
    }
    EXPECT_EQ(secrets.inner.read(Keychain::service, "tavily"), "tvly-new")
        << "written again after the refusal";
    EXPECT_EQ(shown, QStringList{QString()}) << "the refusal is gone once the key is kept";
}

} // namespace
} // namespace talvoren
