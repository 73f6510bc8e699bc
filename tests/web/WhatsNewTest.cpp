/*
 * Checks when release notes appear after an update and what the resulting dialog holds. Each test
 * that needs an alert seeds a fresh in-memory preference store with the last run version, then
 * passes it to the check along with a running version. The returned optional holds the alert,
 * which the last test turns into a message box.
 */
#include "web/WhatsNew.h"
#include "support/MemoryPreferences.h"
#include "support/QtPrinters.h"
#include "web/Updater.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(WhatsNewTest, NotesShowOnceAfterAnUpdate) {
    const struct {
        // An empty optional leaves the key unset, as on a first launch, which must stay silent.
        std::optional<const char*> stored;
        const char* running;
        bool shown;
    } cases[] = {
        {std::nullopt, "0.34.1", false}, {"0.34.1", "0.34.1", false}, {"0.34.1", "0.30.1", false},
        {"0.34.1", "0.40.0", false},     {"0.29.0", "0.34.1", true},  {"0.34", "0.34.1", true},
    };
    // A newer version alone is not enough: 0.34.1 to 0.40.0 expects no alert, while 0.34 to 0.34.1
    // does, so a missing third part counts as older.
    for (const auto& c : cases) {
        testing::MemoryPreferences prefs;
        if (c.stored) prefs.setString("lastRunVersion", QString::fromLatin1(*c.stored));
        const auto alert = WhatsNew::check(prefs, QString::fromLatin1(c.running));
        EXPECT_EQ(alert.has_value(), c.shown) << c.running;
        // The running version must be stored even when nothing is shown, including after a
        // downgrade; otherwise the next launch would compare against a stale value.
        EXPECT_EQ(prefs.stringValue("lastRunVersion"), QString::fromLatin1(c.running));
    }
    testing::MemoryPreferences prefs;
    prefs.setString("lastRunVersion", "0.29.0");
    const auto alert = WhatsNew::check(prefs, "0.34.1");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("What's new in Talvoren 0.34.1"));
    EXPECT_EQ(alert->text,
              QStringLiteral("• Better Indian-language accuracy is now on for everyone who speaks an Indian "
                             "language. The model downloads quietly on Wi-Fi; until then nothing changes."));
}

TEST(WhatsNewTest, TheRunningVersionHasNotesSoAnUpdateToItShowsThem) {
    // Reading the real version makes this fail when the version is raised without notes for it.
    const QString running = Updater::currentVersion();
    EXPECT_TRUE(WhatsNew::notes().contains(running)) << running.toStdString();
    testing::MemoryPreferences prefs;
    prefs.setString("lastRunVersion", "0.9.5");
    const auto alert = WhatsNew::check(prefs, running);
    ASSERT_TRUE(alert) << running.toStdString();
    EXPECT_EQ(alert->title, QStringLiteral("What's new in Talvoren ") + running);
}

TEST(WhatsNewTest, EveryReleaseHasOneToSevenLines) {
    // The count is exact, so adding a release's notes means raising it too.
    EXPECT_EQ(WhatsNew::notes().size(), 50);
    for (auto it = WhatsNew::notes().begin(); it != WhatsNew::notes().end(); ++it) {
        EXPECT_GE(it.value().size(), 1) << it.key().toStdString();
        EXPECT_LE(it.value().size(), 7) << it.key().toStdString();
    }
}

TEST(WhatsNewTest, TheAlertHasOneButton) {
    testing::MemoryPreferences prefs;
    prefs.setString("lastRunVersion", "0.33.0");
    std::unique_ptr<QMessageBox> box(WhatsNew::makeDialog(*WhatsNew::check(prefs, "0.34.0")));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("Nice"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("• Meeting notes")));
    // The screenshot is written only when this variable names a directory; ordinary runs leave no
    // file.
    const QString out = qEnvironmentVariable("TALVOREN_VIEW_DIR");
    if (!out.isEmpty()) {
        box->adjustSize();
        box->grab().save(QDir(out).filePath("whats-new.png"));
    }
}

} // namespace
} // namespace talvoren
