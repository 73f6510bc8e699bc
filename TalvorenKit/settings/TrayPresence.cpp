/*
 * Holds two flags for the whole process behind one changed() signal, which is emitted after the
 * new value is stored and not at all when nothing changed.
 */
#include "settings/TrayPresence.h"

namespace talvoren {

TrayPresence& TrayPresence::shared() {
    static TrayPresence* presence = new TrayPresence;
    return *presence;
}

void TrayPresence::setShown(bool shown) {
    if (shown == m_shown) return;
    m_shown = shown;
    Q_EMIT changed();
}

void TrayPresence::setSetUp(bool setUp) {
    if (setUp == m_setUp) return;
    m_setUp = setUp;
    Q_EMIT changed();
}

QString TrayPresence::menuPlace() const {
    return m_shown ? tr("the tray icon") : tr("the Menu button in Talvoren's window");
}

} // namespace talvoren
