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

Q_SIGNALS:
    void changed();

private:
    bool m_shown = true;
};

} // namespace talvoren
