/*
 * Gives home window tests a full set of stores, a router and fake recording and calendar services,
 * joined in one HomeContext. A test sets the fakes' public fields or moves the clock, then builds
 * views from the context. Nothing is seeded until fill() is called, so a test also covers the
 * empty state by leaving it out.
 */
#pragma once

#include "home/DemoMeetings.h"
#include "home/HomeServices.h"
#include "meetings/MeetingStore.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace talvoren::testing {

// Answers from fields the test sets. Setting them emits nothing, so a test emits changed() itself.
class FakeRecording final : public HomeRecording {
public:
    bool recording = false;
    std::optional<QDateTime> start;
    std::optional<UpcomingMeeting> pending;
    bool isRecording() const override { return recording; }
    std::optional<QDateTime> startedAt() const override { return start; }
    void setPendingEvent(const UpcomingMeeting& event) override { pending = event; }
};

// Counts the calls it receives and never changes its own access, so a test decides what connecting
// leads to.
class FakeCalendar final : public HomeCalendar {
public:
    Access status = Access::notDetermined;
    std::optional<UpcomingMeeting> upcoming;
    int starts = 0, connects = 0, settingsOpened = 0;
    Access access() const override { return status; }
    std::optional<UpcomingMeeting> next() const override { return upcoming; }
    void start() override { ++starts; }
    void connectCalendar() override { ++connects; }
    void openSettings() override { ++settingsOpened; }
};

// The stores of the home window over a temporary folder, at a fixed time.
class HomeFixture : public ::testing::Test {
protected:
    // Members are built in the order declared: the stores below take paths in this folder, and
    // settings takes the preferences and secrets above it.
    QTemporaryDir dir;
    MemoryPreferences standard, scratch, usagePrefs;
    MemorySecretStore secrets;
    LocaleInfo locale{QStringLiteral("US"), {QStringLiteral("en-US")}};
    AppSettings settings{standard, scratch, secrets, locale};
    // The clocks below read this at each call, so a test that assigns it moves time for all of
    // them.
    QDateTime now{QDate(2026, 12, 16), QTime(10, 30)};
    UsageStats usage{usagePrefs, [this] { return now; }, {}};
    MeetingStore store{dir.filePath("Meetings")};
    HistoryStore history{dir.filePath("history")};
    UsageCounter counting{history, [this]() -> UsageStats& { return usage; }, [](const QString&) {}};
    HomeRouter router;
    FakeRecording recording;
    FakeCalendar calendar;
    // Declared last, as it is built from the members above.
    HomeContext context = [this] {
        HomeContext c{router, store, history, settings, &recording, &calendar, {}, [this] { return now; }};
        c.animationNow = [this] { return now; };
        return c;
    }();

    void fill() {
        DemoMeetings::seed(store, {}, now);
        const char* texts[] = {"Send the deck to Marisol before the call on Thursday.",
                               "Let's push the launch to November fourth and tell the beta users.",
                               "Remind me to review the pricing page copy.",
                               "Thanks for the quick turnaround on the installer fix!",
                               "An older dictation."};
        const char* apps[] = {"Slack", "Gmail", "", "Cursor", "Notes"};
        // Added oldest first: i = 4 is 25 hours before now and i = 0 is 5 hours before. The third
        // app name is empty, to cover a dictation without one.
        for (int i = 4; i >= 0; --i) {
            HistoryItem item;
            item.date = now.addSecs(-3600 * (i + 1) * 5);
            item.appName = QString::fromUtf8(apps[i]);
            item.text = QString::fromUtf8(texts[i]);
            item.raw = item.text;
            item.cleanup = QStringLiteral("rules");
            history.add(item);
        }
    }
};

} // namespace talvoren::testing
