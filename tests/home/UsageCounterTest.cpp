#include "settings/UsageCounter.h"

#include "settings/HistoryStore.h"
#include "settings/UsageStats.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Both application delegates wire the shared history; a second wiring must not count a
// dictation twice nor report its milestone twice.
TEST(UsageCounterTest, TheSharedHistoryIsCountedOnceHoweverOftenItIsWired) {
    // The counter outlives the test with the shared history, so what it reports to must too.
    static QStringList reported;
    UsageCounter::countShared([](const QString& name) { reported << name; });
    UsageCounter::countShared([](const QString& name) { reported << QStringLiteral("again ") + name; });

    HistoryItem item;
    item.date = QDateTime::currentDateTimeUtc();
    item.raw = item.text = QStringLiteral("three words here");
    const bool first = HistoryStore::shared().items().isEmpty();
    const qint64 before = UsageStats::shared().words(item.date);
    HistoryStore::shared().add(item);

    EXPECT_EQ(UsageStats::shared().words(item.date), before + 3);
    EXPECT_EQ(reported, first ? QStringList{QStringLiteral("first_dictation")} : QStringList{});
}

} // namespace
} // namespace talvoren
