// The app's own services as the delegate's factory makes them: the windows' contents and what
// the status menu, the palette and the launch sequence take from the home window.
#include "shell/AppDelegate.h"

#include "home/HomeView.h"
#include "home/StatsView.h"
#include "home/Tips.h"
#include "home/WeeklyRecap.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/UsageStats.h"
#include "shell/HomeAdapters.h"
#include "support/MemoryPreferences.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(AppServices, TheShellsWindowsHostTheStatisticsAndTheHomeOverTheMeetingsWork) {
    testing::MemoryPreferences frames;
    ShellWindows windows(ShellWindows::Factories::application(), frames);
    // The app's shared history and counters; other tests of this process may have used them.
    const auto figures = [] {
        // Read anew on each call, so the expected figures include whatever has been added up to
        // then.
        return StatsSummary::current(HistoryStore::shared().items(), UsageStats::shared(),
                                     QDateTime::currentDateTime());
    };
    // A baseline instead of zero, because the history is shared with other tests of this process.
    const qint64 before = figures().weekDictations;
    HistoryItem item;
    // Dated now, so that the item falls in the week being counted.
    item.date = QDateTime::currentDateTime();
    item.text = QStringLiteral("one two three four five six");
    item.raw = item.text;
    HistoryStore::shared().add(item);

    windows.openStats();
    QWidget* stats = windows.window(ShellWindows::Kind::stats);
    ASSERT_TRUE(stats);
    auto* view = stats->findChild<StatsView*>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isLive());
    EXPECT_EQ(view->summary().weekDictations, before + 1);
    EXPECT_EQ(view->summary().weekWords, figures().weekWords);

    // Live: the next opening reads the history again.
    HistoryStore::shared().add(item);
    windows.openStats();
    // Carries out pending deleteLater calls. Without it findChild could still return a view that
    // is due to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looked up again, because the earlier pointer may belong to a view that is gone after the
    // reopening.
    view = windows.window(ShellWindows::Kind::stats)->findChild<StatsView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->summary().weekDictations, before + 2);

    windows.showHome(HomePage::home);
    QWidget* home = windows.window(ShellWindows::Kind::home);
    ASSERT_TRUE(home);
    auto* homeView = home->findChild<HomeView*>();
    ASSERT_TRUE(homeView);
    // The adapters are found as children of the view, so they are destroyed with it.
    EXPECT_TRUE(homeView->findChild<HomeCalendarAdapter*>());
    EXPECT_TRUE(homeView->findChild<HomeRecordingAdapter*>());
}

TEST(AppServices, TipShareSettingsIndexAndTheWeeklyRecap) {
    AppDelegate::Services s = AppDelegate::Services::application({});

    ASSERT_TRUE(s.tipOfTheDay);
    EXPECT_EQ(s.tipOfTheDay(QStringLiteral("Right Ctrl")), Tips::today(QStringLiteral("Right Ctrl")));

    ASSERT_TRUE(s.settingsIndex);
    const QList<SettingsEntry> index = s.settingsIndex();
    // The size and the positions below are fixed on purpose: a setting added, removed or moved
    // shifts them, and these numbers have to follow.
    ASSERT_EQ(index.size(), 33);
    EXPECT_EQ(index.first().title, QString("Talk key"));
    EXPECT_EQ(index.last().title, QString("Turn off in certain apps"));
    EXPECT_TRUE(index.last().advanced);
    EXPECT_EQ(index.at(11).tab, SettingsTab::appearance); // "Sounds"
    EXPECT_EQ(index.at(29).tab, SettingsTab::general); // "Use in Claude and Cursor", after the advanced ones

    ASSERT_TRUE(s.shareApp);
    // Emptied first, so the text read below can only come from shareApp.
    QGuiApplication::clipboard()->clear();
    s.shareApp();
    const QString shared = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(shared.startsWith(WeeklyRecap::shareText() + QLatin1Char(' '))) << shared.toStdString();
    // The link must end the text: /?r= and exactly eight lowercase hex digits, for example
    // /?r=0a1b2c3d, with nothing after them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\?r=[0-9a-f]{8}$")).match(shared).hasMatch())
        << shared.toStdString();
    EXPECT_FALSE(shared.contains(QLatin1Char('\n')));

    ASSERT_TRUE(s.launch.startWeeklyRecap);
    // The recap is one shared object, so this holds only while nothing earlier in the process has
    // started it.
    EXPECT_FALSE(WeeklyRecap::shared().isStarted());
    s.launch.startWeeklyRecap();
    EXPECT_TRUE(WeeklyRecap::shared().isStarted());
}

} // namespace
} // namespace talvoren
