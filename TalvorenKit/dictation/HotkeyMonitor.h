#pragma once

#include "dictation/KeyCombo.h"
#include "platform/KeyboardTap.h"
#include "settings/SharedTypes.h"

#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

class TakeTimers;

// The global key monitor: the talk key (a lone modifier such as right Option, or a combination
// such as ⌃⌥Space) going down and up, modifier changes while it is held, other keys, and the
// global shortcut actions. The talk combination and handled shortcuts are kept from the focused
// window; everything else passes. No key is ever logged or kept beyond the event at hand.
//
// Main thread. `key`, `combo` and `actions` may change at any time; the next event uses them.
class HotkeyMonitor final : public QObject {
    Q_OBJECT

public:
    static constexpr double retrySeconds = 1.5;

    explicit HotkeyMonitor(HotkeyKey key, std::unique_ptr<KeyboardTap> tap = KeyboardTap::desktop(),
                           TakeTimers* timers = nullptr, QObject* parent = nullptr);
    ~HotkeyMonitor() override;

    // While suspended (a shortcut recorder listens) every monitor lets go of its grabs, so the
    // combinations it holds reach the recorder, and no callback fires.
    static void setSuspended(bool suspended);
    static bool isSuspended() { return s_suspended; }

    std::function<void(quint64 flags)> onPress;
    // `heldSeconds`: how long the key was down as the desktop timed it; none when it does not say.
    std::function<void(std::optional<double> heldSeconds)> onRelease;
    // `sincePress`: how long after the talk key's press it came, as the desktop timed both; none
    // when the talk key is up or the desktop does not say.
    std::function<void(qint64 keyCode, std::optional<double> sincePress)> onOtherKeyDown;
    std::function<bool(ShortcutAction)> onAction;
    std::function<void(quint64 flags)> onModifiersChanged;

    HotkeyKey key() const { return m_key; }
    void setKey(HotkeyKey key);
    // The key actually watched: right Control stands in for a talk key this keyboard lacks.
    HotkeyKey watchedKey() const;
    // Whether the keyboard has this talk key; every key counts as there before the desktop answers.
    bool canWatch(HotkeyKey key) const;
    const std::optional<KeyCombo>& combo() const { return m_combo; }
    void setCombo(const std::optional<KeyCombo>& combo);
    const QMap<ShortcutAction, KeyCombo>& actions() const { return m_actions; }
    void setActions(const QMap<ShortcutAction, KeyCombo>& actions);
    // The cancel shortcut is taken from other programs only while a take records.
    void setRecording(bool recording);

    // Connects to the desktop; true when connected. Otherwise it tries again every 1.5 s.
    bool start();
    bool isRunning() const { return m_tap->isRunning(); }
    bool isDown() const { return m_isDown; }

    // One event of the desktop; true lets a grabbed key go on to the focused window's owner.
    bool handle(const KeyEvent& event);

    // The flag bit held while each talk key is down.
    static quint64 heldBit(HotkeyKey key);
    // `flags` without what the talk key itself holds: a right Control talk key must not read as
    // Control for command mode. The shared Control (Option, Shift, Command) bit stays while the
    // other key of the pair is down.
    static quint64 withoutTalkKey(quint64 flags, HotkeyKey key);

private:
    void updateGrabs();
    void pressed(const KeyEvent& event, quint64 flags);
    void released(const KeyEvent& event);
    static bool matches(const KeyCombo& combo, const KeyEvent& event);
    // The modifier bits the held talk key itself puts on every other key.
    quint64 talkModifiers() const;

    static inline bool s_suspended = false;

    std::unique_ptr<KeyboardTap> m_tap;
    TakeTimers* m_timers;
    HotkeyKey m_key;
    std::optional<KeyCombo> m_combo;
    QMap<ShortcutAction, KeyCombo> m_actions;
    bool m_recording = false;
    bool m_isDown = false;
    quint32 m_pressTime = 0;
    bool m_retrying = false;
};

} // namespace talvoren
