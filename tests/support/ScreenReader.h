#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/SpeechServer.h"

#include <functional>
#include <optional>

namespace talvoren::testing {

// Debian's Orca on the private desktop and accessibility bus, speaking through a speech-dispatcher
// of its own with the silent `dummy` voice; braille is off (without a display it can hang at
// start). Both keep their settings and files in a private home. What the user would hear is read
// from Orca's debug log: each event Orca handled, with the speech it produced while handling it,
// so a line is matched to its event and never to a moment.
class ScreenReader {
public:
    // One event as Orca handled it: its type ("object:state-changed:focused", "window:activate"),
    // the element it is about as Orca read it from the bus, and what Orca said for it.
    struct Heard {
        QString event;
        int detail1 = 0;
        QString app;
        QString role;
        QString name;
        QString description;
        QString states;
        // Where the element sits in its application's tree: two stops with one name differ here.
        QString path;
        QStringList speech;
        // Why Orca said nothing, when it wrote down a reason ("… is not active and showing").
        QString ignored;

        QString said() const { return speech.join(QLatin1Char(' ')); }
        bool hasState(const QString& state) const;
        // "role 'name' [states]: said", for failure messages.
        QString describe() const;
    };

    ScreenReader();
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Starts speech-dispatcher and Orca and waits until Orca has said it is on; false (with why)
    // when either is missing or does not come up.
    bool start(QString* why = nullptr);

    // The next event Orca finished handling after those already returned, whichever it is; none
    // when none came before the deadline.
    std::optional<Heard> next(int timeoutMs);
    // The next handled event that `wanted` accepts, skipping the others.
    std::optional<Heard> nextWhere(const std::function<bool(const Heard&)>& wanted, int timeoutMs);
    // The next element of `app` that gained the focus, as Orca handled it.
    std::optional<Heard> nextFocus(const QString& app, int timeoutMs);
    // Forgets what Orca handled so far: the next calls see only later events.
    void skipToEnd();
    // The one application that shows windows on this desktop: an element whose application Orca
    // could not name in time is taken for its, where no window of another has been heard active.
    void setOnlyApp(const QString& app) { m_onlyApp = app; }

    // What Orca said for every event it handled since it started, whichever the calls above passed
    // over, one "event: words" line each, in order: noise said between the stops is found here.
    QStringList everySaid() {
        readMore();
        return m_everySaid;
    }

    // The last lines of Orca's log, for failure messages.
    QString logTail(int lines = 60) const;

    // The speech server Orca speaks through, which a program started with SPEECHD_ADDRESS set to
    // this speaks through too, and every message it was given, by any client, in order.
    QString speechAddress() const { return m_speech.address(); }
    QStringList spoken() const { return m_speech.said(); }

private:
    void readMore();

    QTemporaryDir m_home;
    SpeechServer m_speech;
    QProcess m_orca;
    QString m_logPath;
    qint64 m_read = 0;
    QByteArray m_partial;
    std::optional<Heard> m_open;
    QList<Heard> m_done;
    QStringList m_everySaid;
    // The application of the window Orca last heard become active.
    QString m_activeApp;
    QString m_onlyApp;
};

} // namespace talvoren::testing
