#pragma once

#include <QObject>
#include <QString>

namespace talvoren {

// Whether the desktop shows the app's tray icon now, as the shell last found it. Where it does
// not, the app's menu is the Menu button of its window, and every text that sends the user to the
// menu names that instead. Until the shell says otherwise the tray is there. Main thread.
class TrayPresence : public QObject {
    Q_OBJECT

public:
    static TrayPresence& shared();

    bool shown() const { return m_shown; }
    void setShown(bool shown);

    // Where the menu is, to end a sentence such as "Fix it from …": "the tray icon", or "the Menu
    // button in Talvoren's window".
    QString menuPlace() const;

    // Whether the user has finished setting up: until then starting Talvoren brings the setup
    // back, whose window has no Menu button. Until the shell says otherwise they have.
    void setSetUp(bool setUp);
    // Whether the menu can be reached now: by the tray icon, or by the window that starting
    // Talvoren opens. Where it cannot, a text names another way rather than the menu.
    bool menuReachable() const { return m_shown || m_setUp; }

Q_SIGNALS:
    void changed();

private:
    bool m_shown = true;
    bool m_setUp = true;
};

} // namespace talvoren
