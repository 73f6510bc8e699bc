#include "dictation/HotkeyMonitor.h"
#include "platform/linux/XTestKeys.h"

#include "dictation/TakeTimers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
// Last: the X headers define short macro names.
#include "support/XTestKeyboard.h"

using namespace talvoren;

namespace {

using Type = KeyEvent::Type;
constexpr quint64 ctl = KeyFlags::control, opt = KeyFlags::option, sh = KeyFlags::shift;

// A tap whose events the test hands in; records what it was asked to withhold.
class ScriptedTap final : public KeyboardTap {
public:
    bool running = false;
    QSet<KeyGrab> grabs;
    QSet<qint64> missing;
    bool start(Handler) override { return running; }
    bool isRunning() const override { return running; }
    void setGrabs(const QSet<KeyGrab>& g) override { grabs = g; }
    bool canWatch(qint64 code) const override { return !missing.contains(code); }
    QSet<qint64> heldKeys() const override { return {}; }
};

// The callbacks as one readable log.
struct Log {
    QStringList lines;
    QList<std::optional<double>> holds; // of each release, as the desktop timed it
    void attach(HotkeyMonitor& m, bool actionTakes = true) {
        m.onPress = [this](quint64 f) { lines << QStringLiteral("press %1").arg(f, 0, 16); };
        m.onRelease = [this](std::optional<double> held) {
            lines << QStringLiteral("release");
            holds << held;
        };
        m.onOtherKeyDown = [this](qint64 c, std::optional<double>) {
            lines << QStringLiteral("other %1").arg(c);
        };
        m.onModifiersChanged = [this](quint64 f) { lines << QStringLiteral("mods %1").arg(f, 0, 16); };
        m.onAction = [this, actionTakes](ShortcutAction a) {
            lines << QStringLiteral("action ") + toRaw(a);
            return actionTakes;
        };
    }
};

struct Step {
    Type type;
    qint64 code;
    quint64 flags;
    bool repeat;
    bool passes; // what handle() answers: true keeps a grabbed key from the focused window
    quint32 time = 0;
};

class HotkeyMonitorLogic : public ::testing::Test {
protected:
    std::unique_ptr<HotkeyMonitor> make(HotkeyKey key) {
        auto tap = std::make_unique<ScriptedTap>();
        tap->running = true;
        m_tap = tap.get();
        return std::make_unique<HotkeyMonitor>(key, std::move(tap));
    }
    void run(HotkeyMonitor& m, const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE(QStringLiteral("code %1 flags %2").arg(s.code).arg(s.flags, 0, 16).toStdString());
            EXPECT_EQ(m.handle({s.type, s.code, s.flags, s.repeat, s.time}), s.passes);
        }
    }
    ScriptedTap* m_tap = nullptr;
};

TEST_F(HotkeyMonitorLogic, TalkCombinationIsOnePressAndOneRelease) {
    auto m = make(HotkeyKey::fn);
    m->setCombo(KeyCombo{49, ctl | opt, "Space"});
    Log log;
    log.attach(*m);
    run(*m, {
                {Type::flagsChanged, 59, ctl | KeyFlags::leftControl, false, true},
                {Type::flagsChanged, 58, ctl | opt | KeyFlags::leftOption, false, true},
                {Type::keyDown, 49, ctl | opt, false, true},
                {Type::keyDown, 49, ctl | opt, true, true},            // auto-repeat: swallowed silently
                {Type::flagsChanged, 56, ctl | opt | sh, false, true}, // Shift added during the hold
                {Type::keyDown, 49, ctl | opt | sh, false, true}, // other modifiers while held: swallowed
                {Type::keyUp, 49, ctl | opt | sh, false, true},
                {Type::keyDown, 49, ctl, false, false}, // not held, other modifiers: another key
            });
    EXPECT_EQ(log.lines, (QStringList{"press 0", "mods 20000", "release", "other 49"}));
    EXPECT_TRUE(m_tap->grabs.contains({49, ctl | opt}));
}

TEST_F(HotkeyMonitorLogic, ShortcutsMatchExactlyAndOnlyFirstPresses) {
    auto m = make(HotkeyKey::rightOption);
    m->setActions({{ShortcutAction::palette, KeyCombo{40, ctl | opt, "K"}},
                   {ShortcutAction::cancel, KeyCombo{53, 0, "Esc"}}});
    Log log;
    log.attach(*m);
    run(*m, {
                {Type::keyDown, 40, ctl | opt | sh, false, false}, // ⌃⌥⇧K is not ⌃⌥K
                {Type::keyDown, 40, ctl | opt | KeyFlags::capsLock, false, true},
                {Type::keyDown, 40, ctl | opt, true, false}, // a repeat never triggers an action
            });
    EXPECT_EQ(log.lines, (QStringList{"other 40", "action palette", "other 40"}));
    // Esc belongs to other programs until a take records.
    EXPECT_FALSE(m_tap->grabs.contains({53, 0}));
    m->setRecording(true);
    EXPECT_TRUE(m_tap->grabs.contains({53, 0}));
    m->setRecording(false);
    EXPECT_FALSE(m_tap->grabs.contains({53, 0}));
}

TEST_F(HotkeyMonitorLogic, DeclinedShortcutReachesTheAppAndCountsAsAnotherKey) {
    auto m = make(HotkeyKey::rightOption);
    m->setActions({{ShortcutAction::pasteLast, KeyCombo{9, ctl | opt, "V"}}});
    Log log;
    log.attach(*m, false);
    EXPECT_FALSE(m->handle({Type::keyDown, 9, ctl | opt, false}));
    EXPECT_EQ(log.lines, (QStringList{"action pasteLast", "other 9"}));
}

TEST_F(HotkeyMonitorLogic, LoneModifierTalkKeys) {
    struct Case {
        HotkeyKey key;
        std::vector<Step> steps;
        QStringList expected;
    };
    const quint64 ro = opt | KeyFlags::rightOption, lo = opt | KeyFlags::leftOption;
    const Case cases[] = {
        // Left Option does nothing alone, reads as a modifier change while right Option is held,
        // and releasing right Option with left still down is the release.
        {HotkeyKey::rightOption,
         {{Type::flagsChanged, 58, lo, false, true},
          {Type::flagsChanged, 58, 0, false, true},
          {Type::flagsChanged, 61, ro, false, true},
          {Type::flagsChanged, 58, ro | lo, false, true},
          {Type::flagsChanged, 61, lo, false, true}},
         {"press 0", "mods 80020", "release"}},
        // Both fn codes are the talk key.
        {HotkeyKey::fn,
         {{Type::flagsChanged, 63, KeyFlags::fn, false, true},
          {Type::flagsChanged, 63, 0, false, true},
          {Type::flagsChanged, 179, KeyFlags::fn, false, true},
          {Type::flagsChanged, 179, 0, false, true}},
         {"press 0", "release", "press 0", "release"}},
        // A press while down and a release while up are ignored; other keys are reported. The
        // talk key's own Control is no mode modifier; left Control held with it is.
        {HotkeyKey::rightControl,
         {{Type::flagsChanged, 62, ctl | KeyFlags::rightControl, false, true},
          {Type::flagsChanged, 62, ctl | KeyFlags::rightControl, false, true},
          {Type::keyDown, 0, ctl | KeyFlags::rightControl, false, false},
          {Type::flagsChanged, 62, 0, false, true},
          {Type::flagsChanged, 62, 0, false, true},
          {Type::flagsChanged, 59, ctl | KeyFlags::leftControl, false, true},
          {Type::flagsChanged, 62, ctl | KeyFlags::leftControl | KeyFlags::rightControl, false, true}},
         {"press 0", "other 0", "release", "press 40001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.key).toStdString());
        auto m = make(c.key);
        Log log;
        log.attach(*m);
        run(*m, c.steps);
        EXPECT_EQ(log.lines, c.expected);
    }
}

// The talk key set again unchanged while it is held (the launch announces it once the keyboard
// is known, any shortcut change re-applies the combination) keeps the take's release; a
// different key drops the held state with the old key.
TEST_F(HotkeyMonitorLogic, TheSameTalkKeySetMidHoldKeepsItsRelease) {
    const KeyCombo space{49, ctl | opt, "Space"};
    for (const bool combo : {false, true}) {
        SCOPED_TRACE(combo ? "combination" : "lone key");
        auto m = make(HotkeyKey::rightControl);
        if (combo) m->setCombo(space);
        Log log;
        log.attach(*m);
        const Step down = combo ? Step{Type::keyDown, 49, ctl | opt, false, true}
                                : Step{Type::flagsChanged, 62, ctl | KeyFlags::rightControl, false, true};
        const Step up = combo ? Step{Type::keyUp, 49, ctl | opt, false, true}
                              : Step{Type::flagsChanged, 62, 0, false, true};
        run(*m, {down});
        if (combo)
            m->setCombo(space);
        else
            m->setKey(HotkeyKey::rightControl);
        run(*m, {up});
        EXPECT_EQ(log.lines, (QStringList{"press 0", "release"}));

        log.lines.clear();
        run(*m, {down});
        if (combo)
            m->setCombo(KeyCombo{49, ctl, "Space"});
        else
            m->setKey(HotkeyKey::rightOption);
        run(*m, {up});
        EXPECT_EQ(log.lines, QStringList{"press 0"});
    }
}

// However late the events are handled, the hold is what the desktop's own times say; the clock
// wraps after 49 days, and a press it did not time leaves the hold to the caller.
TEST_F(HotkeyMonitorLogic, TheHoldIsTimedByTheDesktop) {
    const quint64 rc = ctl | KeyFlags::rightControl;
    auto lone = make(HotkeyKey::rightControl);
    Log log;
    log.attach(*lone);
    run(*lone, {
                   {Type::flagsChanged, 62, rc, false, true, 1000},
                   {Type::flagsChanged, 62, 0, false, true, 2500},
                   {Type::flagsChanged, 62, rc, false, true, 0xFFFFFF00u},
                   {Type::flagsChanged, 62, 0, false, true, 0x200u},
                   {Type::flagsChanged, 62, rc, false, true, 0},
                   {Type::flagsChanged, 62, 0, false, true, 4000},
               });
    EXPECT_EQ(log.lines, (QStringList{"press 0", "release", "press 0", "release", "press 0", "release"}));
    EXPECT_EQ(log.holds, (QList<std::optional<double>>{1.5, 0.768, std::nullopt}));

    auto combo = make(HotkeyKey::fn);
    combo->setCombo(KeyCombo{49, ctl | opt, "Space"});
    Log comboLog;
    comboLog.attach(*combo);
    run(*combo, {
                    {Type::keyDown, 49, ctl | opt, false, true, 7000},
                    {Type::keyDown, 49, ctl | opt, true, true, 7400}, // a repeat is no new press
                    {Type::keyUp, 49, ctl | opt, false, true, 7900},
                });
    EXPECT_EQ(comboLog.lines, (QStringList{"press 0", "release"}));
    EXPECT_EQ(comboLog.holds, (QList<std::optional<double>>{0.9}));
}

TEST_F(HotkeyMonitorLogic, UnwatchableFnIsServedByRightControl) {
    auto m = make(HotkeyKey::fn);
    m_tap->missing = {63, 179};
    EXPECT_EQ(m->watchedKey(), HotkeyKey::rightControl);
    Log log;
    log.attach(*m);
    run(*m, {{Type::flagsChanged, 62, ctl | KeyFlags::rightControl, false, true},
             {Type::flagsChanged, 62, 0, false, true}});
    EXPECT_EQ(log.lines, (QStringList{"press 0", "release"}));
    EXPECT_EQ(m->key(), HotkeyKey::fn); // the stored choice stays as it was
}

TEST_F(HotkeyMonitorLogic, SuspendedLetsEverythingPass) {
    auto m = make(HotkeyKey::rightControl);
    m->setCombo(KeyCombo{49, ctl | opt, "Space"});
    Log log;
    log.attach(*m);
    HotkeyMonitor::setSuspended(true);
    run(*m, {{Type::keyDown, 49, ctl | opt, false, true},
             {Type::flagsChanged, 62, ctl | KeyFlags::rightControl, false, true}});
    HotkeyMonitor::setSuspended(false);
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_FALSE(m->isDown());
}

TEST_F(HotkeyMonitorLogic, CancelWorksWhileTheTalkKeyIsHeld) {
    struct Case {
        const char* name;
        HotkeyKey key;
        std::optional<KeyCombo> combo;
        std::vector<Step> steps;
        QSet<KeyGrab> cancelGrabs; // Esc grabs while the take records
        QStringList expected;
    };
    const quint64 rc = ctl | KeyFlags::rightControl, lc = ctl | KeyFlags::leftControl;
    const Case cases[] = {
        {"right Control",
         HotkeyKey::rightControl,
         std::nullopt,
         {{Type::flagsChanged, 62, rc, false, true}, {Type::keyDown, 53, rc, false, true}},
         {{53, 0}, {53, ctl}},
         {"press 0", "action cancel"}},
        // Left Control held beside it is a Control of its own: ⌃Esc is not Esc.
        {"both Controls",
         HotkeyKey::rightControl,
         std::nullopt,
         {{Type::flagsChanged, 59, lc, false, true},
          {Type::flagsChanged, 62, rc | lc, false, true},
          {Type::keyDown, 53, rc | lc, false, false}},
         {{53, 0}, {53, ctl}},
         {"press 40001", "other 53"}},
        {"right Option",
         HotkeyKey::rightOption,
         std::nullopt,
         {{Type::flagsChanged, 61, opt | KeyFlags::rightOption, false, true},
          {Type::keyDown, 53, opt | KeyFlags::rightOption, false, true}},
         {{53, 0}, {53, opt}},
         {"press 0", "action cancel"}},
        {"combination",
         HotkeyKey::fn,
         KeyCombo{49, ctl | opt, "Space"},
         {{Type::keyDown, 49, ctl | opt, false, true}, {Type::keyDown, 53, ctl | opt, false, true}},
         {{53, 0}, {53, ctl | opt}, {49, ctl | opt}},
         {"press 0", "action cancel"}},
        // Not held: Control-Esc belongs to the focused window.
        {"talk key up",
         HotkeyKey::rightControl,
         std::nullopt,
         {{Type::flagsChanged, 59, lc, false, true}, {Type::keyDown, 53, lc, false, false}},
         {{53, 0}, {53, ctl}},
         {"other 53"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = make(c.key);
        m->setCombo(c.combo);
        m->setActions({{ShortcutAction::cancel, KeyCombo{53, 0, "Esc"}}});
        m->setRecording(true);
        EXPECT_EQ(m_tap->grabs, c.cancelGrabs);
        Log log;
        log.attach(*m);
        run(*m, c.steps);
        EXPECT_EQ(log.lines, c.expected);
    }
}

// While a shortcut recorder listens, the combinations the app holds must reach it.
TEST_F(HotkeyMonitorLogic, SuspendingLetsGoOfEveryGrabUntilResumed) {
    auto m = make(HotkeyKey::rightControl);
    m->setCombo(KeyCombo{49, ctl | opt, "Space"});
    m->setActions({{ShortcutAction::palette, KeyCombo{40, ctl | opt, "K"}}});
    const QSet<KeyGrab> held{{49, ctl | opt}, {40, ctl | opt}};
    EXPECT_EQ(m_tap->grabs, held);
    HotkeyMonitor::setSuspended(true);
    EXPECT_TRUE(m_tap->grabs.isEmpty());
    // Changes while suspended take effect on resuming.
    m->setActions({{ShortcutAction::palette, KeyCombo{37, ctl | opt, "L"}}});
    EXPECT_TRUE(m_tap->grabs.isEmpty());
    HotkeyMonitor::setSuspended(false);
    EXPECT_EQ(m_tap->grabs, (QSet<KeyGrab>{{49, ctl | opt}, {37, ctl | opt}}));
}

// --- On the private X display, keys pressed through XTest ---

using HotkeyMonitorDesktop = talvoren::testing::XTestKeyboard;

TEST_F(HotkeyMonitorDesktop, WatchesWithoutTakingAndWithholdsOnlyGrabbedKeys) {
    talvoren::testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Hotkey probe")));
    probe.send(QStringLiteral("focus field"));

    HotkeyMonitor monitor(HotkeyKey::rightControl);
    Log log;
    log.attach(monitor);
    // The cancel shortcut may be a bare key; while a take records it is kept from the field.
    monitor.setActions({{ShortcutAction::cancel, KeyCombo{0, 0, "A"}}});
    monitor.setRecording(true);
    ASSERT_TRUE(monitor.start());

    auto caret = [&] { return probe.send(QStringLiteral("state")).section(u' ', 1, 1).toInt(); };
    auto waitLog = [&](qsizetype n) {
        return talvoren::testing::waitFor([&] { return log.lines.size() >= n; });
    };

    // Talk key alone: press and release, modifiers alone pass.
    key(XK_Control_R, true);
    ASSERT_TRUE(waitLog(1));
    key(XK_Shift_L, true);
    key(XK_Shift_L, false);
    key(XK_Control_R, false);
    ASSERT_TRUE(waitLog(4));
    EXPECT_EQ(log.lines.mid(0, 4), (QStringList{"press 0", "mods 20002", "mods 0", "release"}));

    // The grabbed key never reaches the field; the watched one does.
    log.lines.clear();
    tap(XK_a);
    ASSERT_TRUE(waitLog(1));
    tap(XK_b);
    ASSERT_TRUE(waitLog(2));
    EXPECT_EQ(log.lines, (QStringList{"action cancel", "other 11"}));
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return caret() == 1; }));

    // Typed keys are passed on and forgotten; only modifiers and grabbed keys are followed.
    auto* watcher = KeyboardTap::desktop().release();
    ASSERT_TRUE(watcher->start([](const KeyEvent&) { return true; }));
    key(XK_b, true);
    key(XK_Control_R, true);
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return watcher->heldKeys().contains(62); }));
    EXPECT_EQ(watcher->heldKeys(), (QSet<qint64>{62}));
    key(XK_Control_R, false);
    key(XK_b, false);
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return watcher->heldKeys().isEmpty(); }));
    delete watcher;
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return log.lines.contains("release"); }));
    log.lines.clear();
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return caret() == 2; }));

    // Once the take is over, the same key types again; the app declines cancelling then.
    monitor.setRecording(false);
    log.attach(monitor, false);
    log.lines.clear();
    tap(XK_a);
    ASSERT_TRUE(waitLog(2));
    EXPECT_EQ(log.lines, (QStringList{"action cancel", "other 0"}));
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return caret() == 3; }));
}

TEST_F(HotkeyMonitorDesktop, DeclinedShortcutIsTypedAfterAll) {
    talvoren::testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Hotkey probe")));
    probe.send(QStringLiteral("focus field"));
    HotkeyMonitor monitor(HotkeyKey::rightControl);
    Log log;
    log.attach(monitor, false);
    monitor.setActions({{ShortcutAction::cancel, KeyCombo{7, 0, "X"}}});
    monitor.setRecording(true);
    ASSERT_TRUE(monitor.start());
    tap(XK_x);
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return log.lines.size() >= 2; }));
    EXPECT_EQ(log.lines, (QStringList{"action cancel", "other 7"}));
    EXPECT_TRUE(talvoren::testing::waitFor(
        [&] { return probe.send(QStringLiteral("state")).section(u' ', 1, 1) == "1"; }));
}

// Our own paste (Control+V through XTest) is not the user's typing: no key is reported, and a
// take started right after it is a plain dictation, not command mode.
TEST_F(HotkeyMonitorDesktop, OurOwnSyntheticKeysAreNotTheUsers) {
    talvoren::testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Hotkey probe")));
    probe.send(QStringLiteral("focus field"));
    HotkeyMonitor monitor(HotkeyKey::rightControl);
    Log log;
    log.attach(monitor);
    ASSERT_TRUE(monitor.start());

    XTestKeys ours;
    ASSERT_TRUE(ours.send({KeyStroke{KeyStroke::Key::v, true, false}, KeyStroke{KeyStroke::Key::backspace}}));
    // The user's own keys after it, also through XTest but not ours: reported as they are.
    key(XK_Control_R, true);
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return !log.lines.isEmpty(); }));
    key(XK_Control_R, false);
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return log.lines.size() >= 2; }));
    EXPECT_EQ(log.lines, (QStringList{"press 0", "release"}));
}

// A watcher stopped before it read our own paste's keys leaves none of them pending: the user's
// Control right after, seen by the next watcher, is still the user's.
TEST_F(HotkeyMonitorDesktop, AStoppedWatcherLeavesNoneOfOurKeysPending) {
    talvoren::testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Hotkey probe")));
    probe.send(QStringLiteral("focus field"));
    {
        HotkeyMonitor first(HotkeyKey::rightControl);
        ASSERT_TRUE(first.start());
        XTestKeys ours;
        ASSERT_TRUE(ours.send({KeyStroke{KeyStroke::Key::v, true, false}}));
    }
    HotkeyMonitor monitor(HotkeyKey::leftControl);
    Log log;
    log.attach(monitor);
    ASSERT_TRUE(monitor.start());
    key(XK_Control_L, true);
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return !log.lines.isEmpty(); }));
    key(XK_Control_L, false);
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return log.lines.size() >= 2; }));
    EXPECT_EQ(log.lines, (QStringList{"press 0", "release"}));
}

// A plain X window of another client that has the keyboard focus and counts the presses of one
// key it receives.
class FocusedWindow {
public:
    explicit FocusedWindow(KeySym counted) : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        m_code = XKeysymToKeycode(m_display, counted);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~FocusedWindow() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool focus() {
        if (!m_display) return false;
        const bool mapped = talvoren::testing::waitFor([this] {
            XWindowAttributes a;
            return XGetWindowAttributes(m_display, m_window, &a) && a.map_state == IsViewable;
        });
        if (!mapped) return false;
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
        return true;
    }
    int presses() {
        XSync(m_display, False);
        XEvent ev;
        while (XCheckTypedWindowEvent(m_display, m_window, KeyPress, &ev))
            if (ev.xkey.keycode == m_code) ++m_presses;
        return m_presses;
    }

private:
    Display* m_display;
    Window m_window = 0;
    KeyCode m_code = 0;
    int m_presses = 0;
};

// A grabbed key's release reaches the monitor: shortcuts work on every press, and a talk
// combination held and let go is a take each time.
TEST_F(HotkeyMonitorDesktop, GrabbedKeysWorkOnEveryPress) {
    FocusedWindow window(XK_k);
    ASSERT_TRUE(window.focus());
    HotkeyMonitor monitor(HotkeyKey::rightControl);
    Log log;
    log.attach(monitor);
    monitor.setCombo(KeyCombo{49, ctl | opt, "Space"});
    monitor.setActions({{ShortcutAction::palette, KeyCombo{40, ctl | opt, "K"}}});
    ASSERT_TRUE(monitor.start());
    auto waitLog = [&](qsizetype n) {
        return talvoren::testing::waitFor([&] { return log.lines.size() >= n; });
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        log.lines.clear();
        key(XK_Control_L, true);
        key(XK_Alt_L, true);
        tap(XK_k);
        ASSERT_TRUE(waitLog(1));
        key(XK_space, true);
        ASSERT_TRUE(waitLog(2));
        key(XK_space, false);
        ASSERT_TRUE(waitLog(3));
        key(XK_Alt_L, false);
        key(XK_Control_L, false);
        EXPECT_EQ(log.lines, (QStringList{"action palette", "press 21", "release"})); // left ⌃⌥ bits stay
    }
    EXPECT_EQ(window.presses(), 0);
}

// Esc cancels the take with the right Control talk key still held, every time, and is kept from
// the focused window.
TEST_F(HotkeyMonitorDesktop, EscCancelsWhileTheModifierTalkKeyIsHeld) {
    FocusedWindow window(XK_Escape);
    ASSERT_TRUE(window.focus());
    HotkeyMonitor monitor(HotkeyKey::rightControl);
    Log log;
    log.attach(monitor);
    monitor.onPress = [&](quint64) {
        log.lines << "press";
        monitor.setRecording(true); // as the app does when the take starts
    };
    monitor.onAction = [&](ShortcutAction a) {
        log.lines << QStringLiteral("action ") + toRaw(a);
        monitor.setRecording(false);
        return true;
    };
    monitor.setActions({{ShortcutAction::cancel, KeyCombo{53, 0, "Esc"}}});
    ASSERT_TRUE(monitor.start());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        log.lines.clear();
        key(XK_Control_R, true);
        ASSERT_TRUE(talvoren::testing::waitFor([&] { return log.lines.size() >= 1; }));
        tap(XK_Escape);
        ASSERT_TRUE(talvoren::testing::waitFor([&] { return log.lines.size() >= 2; }));
        key(XK_Control_R, false);
        ASSERT_TRUE(talvoren::testing::waitFor([&] { return log.lines.size() >= 3; }));
        EXPECT_EQ(log.lines, (QStringList{"press", "action cancel", "release"}));
    }
    EXPECT_EQ(window.presses(), 0);
    // With no take, Esc is the focused window's again.
    tap(XK_Escape);
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return window.presses() == 1; }));
}

// While suspended for a shortcut recorder, a grabbed combination reaches the focused window.
TEST_F(HotkeyMonitorDesktop, SuspendedGrabsReachTheFocusedWindow) {
    FocusedWindow window(XK_k);
    ASSERT_TRUE(window.focus());
    HotkeyMonitor monitor(HotkeyKey::rightControl);
    Log log;
    log.attach(monitor);
    monitor.setActions({{ShortcutAction::palette, KeyCombo{40, ctl | opt, "K"}}});
    ASSERT_TRUE(monitor.start());
    HotkeyMonitor::setSuspended(true);
    key(XK_Control_L, true);
    key(XK_Alt_L, true);
    tap(XK_k);
    key(XK_Alt_L, false);
    key(XK_Control_L, false);
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return window.presses() == 1; }));
    HotkeyMonitor::setSuspended(false);
    key(XK_Control_L, true);
    key(XK_Alt_L, true);
    tap(XK_k);
    key(XK_Alt_L, false);
    key(XK_Control_L, false);
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return log.lines.contains("action palette"); }));
    EXPECT_EQ(window.presses(), 1);
}

TEST(HotkeyMonitorStart, RetriesUntilTheDesktopAnswers) {
    struct Timers final : TakeTimers {
        std::vector<std::pair<double, std::function<void()>>> scheduled;
        double now() const override { return 0; }
        Id schedule(double s, bool, std::function<void()> f) override {
            scheduled.emplace_back(s, std::move(f));
            return scheduled.size();
        }
        void cancel(Id) override {}
    } timers;
    auto tap = std::make_unique<ScriptedTap>();
    ScriptedTap* t = tap.get();
    HotkeyMonitor monitor(HotkeyKey::fn, std::move(tap), &timers);
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.start()); // one retry timer, however often start() is called
    ASSERT_EQ(timers.scheduled.size(), 1u);
    EXPECT_EQ(timers.scheduled[0].first, 1.5);
    t->running = true;
    timers.scheduled[0].second();
    EXPECT_TRUE(monitor.isRunning());
}

} // namespace
