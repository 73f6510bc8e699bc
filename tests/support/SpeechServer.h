#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace talvoren::testing {

// A private speech-dispatcher, the server screen readers and the app speak through, with only
// its dummy voice: every message it is given is written to its log, and, when audible, the voice
// plays its recording through the sound server for each, as a screen reader's voice plays.
class SpeechServer {
public:
    SpeechServer() = default;
    ~SpeechServer();
    SpeechServer(const SpeechServer&) = delete;
    SpeechServer& operator=(const SpeechServer&) = delete;

    // Starts it in `env`; false (with why) when it is missing or does not come up. It never
    // outlives the test, even one that is killed.
    bool start(const QProcessEnvironment& env, QString* why = nullptr, bool audible = false);
    // Has it say `text` as a client does (spd-say); false when that could not be asked.
    bool say(const QString& text);
    // What clients set SPEECHD_ADDRESS to.
    QString address() const;
    // Each message it was given, by any client, in order.
    QStringList said() const;

private:
    QTemporaryDir m_root;
    QProcess m_process;
    QProcessEnvironment m_env;
};

// Has the accessibility bus of the private session say whether a screen reader runs, as Orca sets
// it: the app speaks its messages through the speech server only while one does. False when the
// bus did not take it.
bool setScreenReaderEnabled(bool on);

} // namespace talvoren::testing
