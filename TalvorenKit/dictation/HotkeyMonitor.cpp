/*
 * Turns raw keyboard events into talk key presses, releases and shortcut actions. start() connects
 * the tap, whose events all enter handle(); that compares them with the talk key or combination
 * and the action map, then calls the matching callback. Setters that change which combinations
 * matter end in updateGrabs(), which hands the tap a complete new set. m_isDown and m_pressTime
 * carry a press over to its release, so the two must change together through pressed() and
 * released().
 */
#include "dictation/HotkeyMonitor.h"

#include "dictation/TakeTimers.h"

#include <QList>
#include <QPointer>

namespace talvoren {

namespace {
// The live monitors, so that the static setSuspended() can reach each one. The constructor adds
// and the destructor removes; there is no lock, so all of this belongs on one thread.
QList<HotkeyMonitor*>& monitors() {
    static QList<HotkeyMonitor*> list;
    return list;
}
} // namespace

HotkeyMonitor::HotkeyMonitor(HotkeyKey key, std::unique_ptr<KeyboardTap> tap, TakeTimers* timers,
                             QObject* parent)
    : QObject(parent), m_tap(std::move(tap)), m_timers(timers ? timers : &TakeTimers::system()), m_key(key) {
    monitors().append(this);
}

HotkeyMonitor::~HotkeyMonitor() {
    monitors().removeOne(this);
}

void HotkeyMonitor::setSuspended(bool suspended) {
    if (s_suspended == suspended) return;
    s_suspended = suspended;
    for (HotkeyMonitor* monitor : monitors())
        monitor->updateGrabs();
}

quint64 HotkeyMonitor::heldBit(HotkeyKey key) {
    switch (key) {
    case HotkeyKey::fn:
        return KeyFlags::fn;
    case HotkeyKey::rightOption:
        return KeyFlags::rightOption;
    case HotkeyKey::rightCommand:
        return KeyFlags::rightCommand;
    case HotkeyKey::rightControl:
        return KeyFlags::rightControl;
    case HotkeyKey::leftOption:
        return KeyFlags::leftOption;
    case HotkeyKey::leftControl:
        return KeyFlags::leftControl;
    case HotkeyKey::rightShift:
        return KeyFlags::rightShift;
    }
    return 0;
}

// Example: with right Control as talk key, Control + right Control + Shift leaves Shift. If left
// Control is down too, the shared Control bit stays, because the user holds it on purpose.
quint64 HotkeyMonitor::withoutTalkKey(quint64 flags, HotkeyKey key) {
    struct Pair {
        quint64 shared, left, right;
    };
    static constexpr Pair pairs[] = {
        {KeyFlags::control, KeyFlags::leftControl, KeyFlags::rightControl},
        {KeyFlags::option, KeyFlags::leftOption, KeyFlags::rightOption},
        {KeyFlags::shift, KeyFlags::leftShift, KeyFlags::rightShift},
        {KeyFlags::command, KeyFlags::leftCommand, KeyFlags::rightCommand},
    };
    const quint64 own = heldBit(key);
    quint64 out = flags & ~own;
    for (const Pair& pair : pairs) {
        // fn belongs to no pair, so for it only its own bit is cleared.
        if (own != pair.left && own != pair.right) continue;
        const quint64 other = own == pair.left ? pair.right : pair.left;
        if (!(flags & other)) out &= ~pair.shared;
    }
    return out;
}

void HotkeyMonitor::setKey(HotkeyKey key) {
    // Announced again once the desktop's keyboard is known, possibly while the key is held.
    if (key != m_key) m_isDown = false;
    m_key = key;
    updateGrabs();
}

// A talk key may have several key codes; one that the keyboard can report is enough.
bool HotkeyMonitor::canWatch(HotkeyKey key) const {
    if (!m_tap->isRunning()) return true;
    for (qint64 code : keyCodes(key))
        if (m_tap->canWatch(code)) return true;
    return false;
}

// Worked out anew on each call, so m_key keeps the user's choice while the fallback applies only
// as long as the tap cannot watch it.
HotkeyKey HotkeyMonitor::watchedKey() const {
    return canWatch(m_key) ? m_key : HotkeyKey::rightControl;
}

quint64 HotkeyMonitor::talkModifiers() const {
    if (m_combo) return m_combo->modifiers & KeyCombo::modifierMask;
    switch (watchedKey()) {
    case HotkeyKey::rightControl:
    case HotkeyKey::leftControl:
        return KeyFlags::control;
    case HotkeyKey::rightOption:
    case HotkeyKey::leftOption:
        return KeyFlags::option;
    case HotkeyKey::rightCommand:
        return KeyFlags::command;
    case HotkeyKey::rightShift:
        return KeyFlags::shift;
    // fn sets none of the four modifiers a combination can carry, so it needs no extra grab.
    case HotkeyKey::fn:
        break;
    }
    return 0;
}

void HotkeyMonitor::setCombo(const std::optional<KeyCombo>& combo) {
    // The same combination set again (any shortcut change re-applies it) keeps a held key's
    // release: dropping it would leave the take recording with nothing to end it.
    if (combo != m_combo) m_isDown = false;
    m_combo = combo;
    updateGrabs();
}

void HotkeyMonitor::setActions(const QMap<ShortcutAction, KeyCombo>& actions) {
    m_actions = actions;
    updateGrabs();
}

void HotkeyMonitor::setRecording(bool recording) {
    if (m_recording == recording) return;
    m_recording = recording;
    updateGrabs();
}

// Builds the whole set from scratch, so nothing stale survives a change; while suspended the set
// is empty. A lone talk key gets no grab here, only combinations do. With Esc as cancel and right
// Option as talk key, a recording take grabs both Esc and Option+Esc.
void HotkeyMonitor::updateGrabs() {
    QSet<KeyGrab> grabs;
    const quint64 mask = KeyCombo::modifierMask;
    if (m_combo && !s_suspended) grabs.insert({m_combo->keyCode, m_combo->modifiers & mask});
    for (auto it = m_actions.cbegin(); it != m_actions.cend() && !s_suspended; ++it) {
        // Esc and whatever else cancels belong to other programs unless a take records.
        if (it.key() == ShortcutAction::cancel && !m_recording) continue;
        grabs.insert({it.value().keyCode, it.value().modifiers & mask});
        // The talk key may still be held (a modifier, or a combination's modifiers) when the
        // take is cancelled.
        if (it.key() == ShortcutAction::cancel && talkModifiers())
            grabs.insert({it.value().keyCode, (it.value().modifiers | talkModifiers()) & mask});
    }
    m_tap->setGrabs(grabs);
}

// The callbacks hold a QPointer because a scheduled retry can fire after the monitor is destroyed.
bool HotkeyMonitor::start() {
    QPointer<HotkeyMonitor> self(this);
    const bool started =
        m_tap->start([self](const KeyEvent& event) { return self ? self->handle(event) : true; });
    if (started) {
        // Setters may have run before the connection, and only a running tap can say which talk
        // key is really watched, which decides the extra cancel grab.
        updateGrabs();
        return true;
    }
    // The timer calls start() again, so without this flag each failed retry would schedule another
    // repeating timer.
    if (!m_retrying) {
        m_retrying = true;
        m_timers->schedule(retrySeconds, true, [self] {
            // The repeating retry ends with the first success; a gone monitor ends it too.
            if (self && !self->m_tap->isRunning()) self->start();
        });
    }
    return false;
}

// The four modifiers must match exactly: Ctrl+Shift+K does not trigger Ctrl+K. Caps Lock and other
// bits of the event are ignored.
bool HotkeyMonitor::matches(const KeyCombo& combo, const KeyEvent& event) {
    return event.keyCode == combo.keyCode && (event.flags & KeyCombo::modifierMask) == combo.modifiers;
}

// State is set before the callback, so code run by onPress already sees isDown() as true.
void HotkeyMonitor::pressed(const KeyEvent& event, quint64 flags) {
    m_isDown = true;
    m_pressTime = event.time;
    if (onPress) onPress(flags);
}

void HotkeyMonitor::released(const KeyEvent& event) {
    m_isDown = false;
    // The desktop's times say how long the user held the key, however late either event was
    // handled; unsigned subtraction survives the clock wrapping.
    std::optional<double> held;
    // A time of 0 means the desktop gave none, and the duration then stays empty. Example across
    // the wrap: pressed at 4294967000, released at 204, gives 500 ms, so 0.5.
    if (m_pressTime && event.time) held = quint32(event.time - m_pressTime) / 1000.0;
    m_pressTime = 0;
    if (onRelease) onRelease(held);
}

// Gives false only for a key press that neither the talk combination nor an action claimed.
bool HotkeyMonitor::handle(const KeyEvent& event) {
    if (s_suspended) return true;
    // The combination's own modifiers must not read as mode modifiers (Shift for ask, Control
    // for command).
    const quint64 reduced = m_combo ? event.flags & ~m_combo->modifiers : event.flags;
    switch (event.type) {
    case KeyEvent::Type::keyDown:
        if (m_combo && event.keyCode == m_combo->keyCode) {
            if (matches(*m_combo, event)) {
                // Auto-repeat must not start a second take, nor start one when the combination was
                // set while its key was already held.
                if (event.isRepeat || m_isDown) return true;
                pressed(event, reduced);
                return true;
            }
            // The talk key repeats with other modifiers once the user lets go of one; it must not
            // then count as a shortcut or another key. While it is up, the same key with other
            // modifiers may still be an action.
            if (m_isDown) return true;
        }
        if (!event.isRepeat && onAction) {
            // What the held talk key holds is no part of the shortcut pressed with it.
            KeyEvent own = event;
            // Example: with right Option held, Esc arrives carrying Option and would miss a plain
            // Esc shortcut; without the talk key's bits it matches.
            if (m_isDown) own.flags = m_combo ? reduced : withoutTalkKey(event.flags, watchedKey());
            for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
                if ((matches(it.value(), event) || matches(it.value(), own)) && onAction(it.key()))
                    return true;
        }
        if (onOtherKeyDown) {
            std::optional<double> sincePress;
            if (m_isDown && m_pressTime && event.time)
                sincePress = quint32(event.time - m_pressTime) / 1000.0;
            onOtherKeyDown(event.keyCode, sincePress);
        }
        return false;
    case KeyEvent::Type::keyUp:
        // Compared by key code alone, since the modifiers may be released before the key;
        // demanding them would lose the release.
        if (m_combo && m_isDown && event.keyCode == m_combo->keyCode) released(event);
        return true;
    case KeyEvent::Type::flagsChanged: {
        // Modifiers alone neither start nor end a combination; they only update the mode while it
        // is held.
        if (m_combo) {
            if (m_isDown && onModifiersChanged) onModifiersChanged(reduced);
            return true;
        }
        const HotkeyKey talk = watchedKey();
        if (keyCodes(talk).contains(event.keyCode)) {
            // A modifier event does not say up or down, so the held bit decides. The m_isDown
            // checks keep repeated events from pressing or releasing twice.
            if (!(event.flags & heldBit(talk))) {
                if (m_isDown) released(event);
            } else if (!m_isDown) {
                pressed(event, withoutTalkKey(event.flags, talk));
            }
        } else if (m_isDown && onModifiersChanged) {
            onModifiersChanged(withoutTalkKey(event.flags, talk));
        }
        return true;
    }
    }
    return true;
}

} // namespace talvoren
