/*
 * Checks how system grants and the fn key setting are read, and how PermissionsModel keeps them
 * current for a window. FakeSystemPermissions supplies the answers through plain fields and
 * records reads and calls. The model starts a read when it is created, again on refresh and on a
 * timer while polling; the reads run off the main thread and their answers arrive later, so tests
 * wait with waitFor or waitForIdlePool before they check. Where the order of overlapping reads
 * matters, a Gate holds them until the test lets them go.
 */
#include "settings/Permissions.h"

#include "support/FakeHttpServer.h"
#include "support/FakeSystemPermissions.h"
#include "support/ProbeWindow.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

using namespace talvoren;
using talvoren::testing::FakeSystemPermissions;
using talvoren::testing::waitFor;

namespace {

// Counts a signal's emissions.
template <typename Signal> std::shared_ptr<int> counter(PermissionsModel& model, Signal signal) {
    // Shared between the test and the connected lambda, so the number lives as long as either
    // needs it. The connection has no context object and lasts until the model is destroyed.
    auto count = std::make_shared<int>(0);
    QObject::connect(&model, signal, [count] { ++*count; });
    return count;
}

} // namespace

// Whole numbers outside the known values become other, including 2^63, which does not fit a signed
// 64-bit integer. Values of another type give nullopt, the same as a setting that was never
// stored: the string "3" is not read as dictation, nor true as 1.
TEST(FnKeyAction, ReadsTheStoredUse) {
    struct Case {
        const char* name;
        QVariant stored;
        std::optional<FnKeyAction> expected;
    };
    const Case cases[] = {
        {"never set", QVariant(), std::nullopt},
        {"0", QVariant(0), FnKeyAction::nothing},
        {"1", QVariant(1), FnKeyAction::inputSource},
        {"2", QVariant(2), FnKeyAction::emoji},
        {"3", QVariant(qint64(3)), FnKeyAction::dictation},
        {"99", QVariant(99), FnKeyAction::other},
        {"7", QVariant(7), FnKeyAction::other},
        {"-1", QVariant(-1), FnKeyAction::other},
        {"huge", QVariant(quint64(1) << 63), FnKeyAction::other},
        {"string", QVariant(QStringLiteral("3")), std::nullopt},
        {"boolean", QVariant(true), std::nullopt},
        {"fraction", QVariant(2.5), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Permissions::fnKeyAction(c.stored), c.expected) << c.name;
        // The same value goes through a model as well, to show that its asynchronous read ends in
        // the same action as the direct conversion. The setting must be in place before the model
        // is built, because the first read starts there.
        FakeSystemPermissions system;
        system.fnUsage = c.stored;
        PermissionsModel model(system);
        ASSERT_TRUE(waitFor([&] { return model.hasRead(); }));
        EXPECT_EQ(model.fnAction(), c.expected) << c.name;
    }
}

// Stricter than reading the stored setting: an unknown number gives nullopt here instead of other,
// and other has a raw value of its own, 99, that converts back.
TEST(FnKeyAction, ConvertsOnlyItsOwnRawValues) {
    for (const FnKeyAction action : {FnKeyAction::nothing, FnKeyAction::inputSource, FnKeyAction::emoji,
                                     FnKeyAction::dictation, FnKeyAction::other})
        EXPECT_EQ(fnKeyActionFromRaw(rawValue(action)), action);
    EXPECT_EQ(rawValue(FnKeyAction::other), 99);
    EXPECT_EQ(fnKeyActionFromRaw(4), std::nullopt);
    EXPECT_EQ(fnKeyActionFromRaw(-1), std::nullopt);
}

// The expected column equals (analyser && !forceLegacy) || authorized. In the row {true, true,
// false} the forced older recogniser takes away the exemption, so the missing grant decides and
// the result is false.
TEST(PermissionsSpeech, TheCurrentAnalyserNeedsNoGrantUnlessTheOlderOneIsForced) {
    struct Case {
        bool analyser, forceLegacy, authorized, expected;
    };
    const Case cases[] = {
        {true, false, false, true}, {true, false, true, true},    {true, true, false, false},
        {true, true, true, true},   {false, false, false, false}, {false, false, true, true},
        {false, true, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Permissions::speechAllowed(c.analyser, c.forceLegacy, c.authorized), c.expected)
            << c.analyser << c.forceLegacy << c.authorized;
}

// Four requests leave five entries, because requestAccessibility first asks the system and then
// opens its settings page. Comparing the whole list also fixes the order and rules out extra
// calls.
TEST(PermissionsLinks, OpenTheMatchingPages) {
    FakeSystemPermissions system;
    Permissions::openMicrophoneSettings(system);
    Permissions::openSpeechSettings(system);
    Permissions::openKeyboardSettings(system);
    Permissions::requestAccessibility(system);
    EXPECT_EQ(
        system.calls(),
        (QStringList{"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                     "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition",
                     "x-apple.systempreferences:com.apple.Keyboard-Settings.extension", "accessibility?",
                     "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"}));
}

TEST(PermissionsMicrophone, AnswersOnTheMainThreadFromAnyThread) {
    FakeSystemPermissions system;
    system.microphone = AuthorizationStatus::authorized;
    std::optional<bool> answer;
    QThread* answeredOn = nullptr;
    std::thread caller([&] {
        Permissions::requestMicrophone(system, [&](bool granted) {
            answer = granted;
            answeredOn = QThread::currentThread();
        });
    });
    // The asking thread has ended before the answer is awaited, so the callback cannot depend on
    // that thread still running. It has to be delivered to the application's thread, where widgets
    // may be touched.
    caller.join();
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
}

// The callback is optional: passing none must still send the request, once.
TEST(PermissionsMicrophone, AsksWithoutACallback) {
    FakeSystemPermissions system;
    Permissions::requestMicrophone(system, nullptr);
    ASSERT_TRUE(waitFor([&] { return system.microphoneRequests == 1; }));
}

TEST(PermissionsModel, ReadsEveryStateAtCreation) {
    FakeSystemPermissions system;
    system.microphone = AuthorizationStatus::denied;
    system.accessibility = true;
    system.fnUsage = 2;
    PermissionsModel model(system);
    ASSERT_TRUE(waitFor([&] { return model.hasRead(); }));
    EXPECT_EQ(model.microphone(), AuthorizationStatus::denied);
    EXPECT_TRUE(model.accessibility());
    EXPECT_TRUE(model.speech());
    EXPECT_EQ(model.fnAction(), FnKeyAction::emoji);
    // Creating the model reads once but does not start the timer; polling has to be asked for. The
    // interval is in milliseconds.
    EXPECT_FALSE(model.isPolling());
    EXPECT_EQ(model.pollInterval(), 1000);
}

TEST(PermissionsModel, RefreshSignalsOnlyWhatChanged) {
    FakeSystemPermissions system;
    PermissionsModel model(system);
    // Lets the first read finish before the counters are attached, so that its signals are not
    // counted as changes made by refresh.
    ASSERT_TRUE(talvoren::testing::waitForIdlePool());
    const auto microphone = counter(model, &PermissionsModel::microphoneChanged);
    const auto accessibility = counter(model, &PermissionsModel::accessibilityChanged);
    const auto fn = counter(model, &PermissionsModel::fnActionChanged);
    model.refresh();
    ASSERT_TRUE(talvoren::testing::waitForIdlePool());
    // The refresh before this found nothing new and must stay silent. Of the two that follow, one
    // reports the change and the other finds the value already known, so the count ends at 1.
    system.accessibility = true;
    model.refresh();
    model.refresh();
    ASSERT_TRUE(talvoren::testing::waitForIdlePool());
    EXPECT_EQ(*microphone, 0);
    EXPECT_EQ(*accessibility, 1);
    EXPECT_EQ(*fn, 0);
    EXPECT_TRUE(model.accessibility());
}

TEST(PermissionsModel, PollsNeverReadOnTheMainThread) {
    FakeSystemPermissions system;
    PermissionsModel model(system, 10);
    // Cleared after the model is built, so the flag speaks for the polls alone. Waiting for at
    // least four reads, and not just for the new status, gives a read on the main thread more
    // chances to show up.
    system.readOnMainThread = false;
    system.microphone = AuthorizationStatus::authorized;
    model.startPolling();
    EXPECT_TRUE(
        waitFor([&] { return model.microphone() == AuthorizationStatus::authorized && system.reads >= 4; }));
    model.stopPolling();
    EXPECT_FALSE(system.readOnMainThread) << "a hung sound server would freeze the window";
}

// A poll that started before a refresh answers with older news: the grant the refresh saw stays.
TEST(PermissionsModel, APollOlderThanARefreshIsDropped) {
    FakeSystemPermissions system;
    // With a minute between polls, the one poll in play is the one that startPolling makes at
    // once.
    PermissionsModel model(system, 60000);
    ASSERT_TRUE(talvoren::testing::waitForIdlePool());
    const auto late = std::make_shared<talvoren::testing::Gate>();
    std::atomic<bool> underWay{false};
    system.offMainRead = [late, &underWay] {
        underWay = true;
        late->wait();
    };
    model.startPolling();
    // The poll must be inside its read before refresh is called. Otherwise the refresh might be
    // the older of the two and the test would prove nothing.
    ASSERT_TRUE(waitFor([&] { return underWay.load(); }));

    system.microphone = AuthorizationStatus::authorized;
    QList<AuthorizationStatus> seen;
    // Records the value at each signal instead of checking the end state alone, so a short flicker
    // back to the old status would appear as an extra entry.
    QObject::connect(&model, &PermissionsModel::microphoneChanged, [&] { seen << model.microphone(); });
    model.refresh();
    late->open();
    ASSERT_TRUE(talvoren::testing::waitForIdlePool());
    // The poll's "not determined" never shows, not even for a moment.
    EXPECT_EQ(seen, QList<AuthorizationStatus>{AuthorizationStatus::authorized});
    model.stopPolling();
}

// A stopped sound server takes half a second to say so; the window waits for none of it.
TEST(PermissionsModel, CreatingAndRefreshingNeverWaitForTheServices) {
    FakeSystemPermissions system;
    system.microphone = AuthorizationStatus::authorized;
    const auto held = std::make_shared<talvoren::testing::Gate>();
    system.offMainRead = [held] { held->wait(); };
    {
        PermissionsModel model(system);
        model.refresh();
        model.refresh();
        // Creation and two refreshes have returned while the gate still blocks their reads. Until
        // an answer arrives, hasRead is false and the status is notDetermined, which callers must
        // not mistake for a refusal.
        EXPECT_FALSE(model.hasRead());
        EXPECT_EQ(model.microphone(), AuthorizationStatus::notDetermined);
        held->open();
        ASSERT_TRUE(waitFor([&] { return model.microphone() == AuthorizationStatus::authorized; }));
        EXPECT_FALSE(system.readOnMainThread);
        // Destroyed with the last refresh's read perhaps still under way: nothing reaches for it.
    }
    // The fake lives on this test's stack and pool threads may still be using it, so the pool has
    // to be idle before the test returns.
    ASSERT_TRUE(talvoren::testing::waitForIdlePool());
}

TEST(PermissionsModel, AnUnreachableSoundServerAnswersLaterAsDenied) {
    // The desktop's own services with PulseAudio pointed at a socket nobody listens on.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // An unset variable and an empty one both read back as an empty array, so this flag is needed
    // to restore the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/talvoren-no-pulse/native");
    {
        PermissionsModel model;
        model.refresh();
        EXPECT_FALSE(model.hasRead());
        EXPECT_TRUE(waitFor([&] { return model.microphone() == AuthorizationStatus::denied; }, 10000));
    }
    // Reads still running may look up the environment, and changing it while another thread reads
    // it is undefined. The pool must be idle before the variable is put back.
    ASSERT_TRUE(talvoren::testing::waitForIdlePool());
    if (wasSet)
        qputenv("PULSE_SERVER", saved);
    else
        qunsetenv("PULSE_SERVER");
}

TEST(PermissionsModel, AGrantShowsWhileTheWindowIsOpen) {
    FakeSystemPermissions system;
    PermissionsModel model(system, 10);
    QWidget window;
    // Ties polling to the window's visibility: a hidden window does not start the timer, showing
    // it does, and hiding it stops the timer again.
    model.pollWhileVisible(&window);
    EXPECT_FALSE(model.isPolling());

    window.show();
    EXPECT_TRUE(model.isPolling());
    // Starting again keeps the one timer.
    model.startPolling();
    model.startPolling();
    EXPECT_TRUE(model.isPolling());

    const auto granted = counter(model, &PermissionsModel::microphoneChanged);
    system.microphone = AuthorizationStatus::authorized;
    EXPECT_TRUE(waitFor([&] { return model.microphone() == AuthorizationStatus::authorized; }));
    EXPECT_EQ(*granted, 1);

    window.hide();
    EXPECT_FALSE(model.isPolling());
    // Taken right after hiding. The status then changes to denied, so a poll that still ran would
    // be noticed twice, by the read count and by the model's status.
    const int readsWhenHidden = system.reads;
    system.microphone = AuthorizationStatus::denied;
    // Another model's poll proves time has passed without this one reading.
    FakeSystemPermissions other;
    PermissionsModel witness(other, 10);
    witness.startPolling();
    ASSERT_TRUE(waitFor([&] { return other.reads >= 5; }));
    // At most the read already under way when the window closed, and its answer is dropped.
    EXPECT_LE(system.reads, readsWhenHidden + 1);
    EXPECT_EQ(model.microphone(), AuthorizationStatus::authorized);
}
