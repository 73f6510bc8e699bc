/*
 * Gives a test the services the first-run window takes, kept in memory or in a temporary folder,
 * with switches for what the system would answer. Members are built in declaration order, so the
 * stores come before the settings, and the folder before the history and autostart entry that take
 * paths in it. services() hands out raw pointers and callbacks into the fixture, which must
 * therefore outlive a model made from them.
 */
#pragma once

#include "onboarding/OnboardingModel.h"
#include "platform/LoginItem.h"
#include "platform/SyntheticKeys.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "support/FakeSystemPermissions.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace talvoren::testing {

// Input simulation whose availability the test sets.
class SwitchableKeys final : public SyntheticKeys {
public:
    bool available = true;
    bool isAvailable() const override { return available; }
    bool send(const QList<KeyStroke>&) override { return available; }
};

// The first-run window's services over memory stores, a temporary history and autostart folder,
// and permissions the test grants.
struct OnboardingFixture {
    MemoryPreferences standard, scratch;
    MemorySecretStore secrets;
    std::unique_ptr<AppSettings> settings =
        std::make_unique<AppSettings>(standard, scratch, secrets, LocaleInfo{"US", {"en-US"}});
    QTemporaryDir data;
    HistoryStore history{data.path()};
    UsageCounter counting{history, []() -> UsageStats& { return UsageStats::shared(); },
                          [](const QString&) {}};
    FakeSystemPermissions permissions;
    SwitchableKeys keys;
    AutostartEntry login{data.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/talvoren")};
    bool whisperPresent = false;
    // How long the step with every permission granted shows before it moves on.
    int advanceDelayMs = 30;
    // Atomic, so a test may read the count while a download adds to it from another thread.
    std::atomic<int> downloads = 0;
    std::function<void()> downloadBehaviour = [] {};
    QStringList notices, milestones, opened;

    void grantAll() {
        // Input simulation needs no grant here, because keys.available starts out true.
        permissions.microphone = AuthorizationStatus::authorized;
        permissions.accessibility = true;
    }

    OnboardingServices services() {
        OnboardingServices s;
        // Taken at the time of the call: a test that replaces settings must do so before it asks
        // for the services.
        s.settings = settings.get();
        s.history = &history;
        s.system = &permissions;
        s.keys = &keys;
        s.loginItem = &login;
        s.whisperDownloaded = [this] { return whisperPresent; };
        s.downloadWhisper = [this](const std::function<void(double)>&) {
            // Counted before the behaviour runs, so a download that throws still counts.
            ++downloads;
            downloadBehaviour();
        };
        s.notify = [this](const QString& title, const QString& body) {
            // Title and body become one string, which lets a test compare a whole notice at once.
            notices << title + QStringLiteral(": ") + body;
        };
        s.milestone = [this](const QString& name) { milestones << name; };
        s.openUrl = [this](const QString& url) { opened << url; };
        s.pollIntervalMs = 20;
        s.advanceDelayMs = advanceDelayMs;
        return s;
    }

    HistoryItem item(const QString& text, std::optional<qint64> latency = std::nullopt) {
        HistoryItem i;
        i.date = QDateTime::currentDateTimeUtc();
        i.text = i.raw = text;
        i.appName = QStringLiteral("Talvoren");
        i.bundleID = QStringLiteral("com.talvoren.app");
        i.latencyMs = latency;
        return i;
    }
};

} // namespace talvoren::testing
