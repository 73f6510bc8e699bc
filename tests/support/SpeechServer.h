#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace talvoren::testing {

// A private speech-dispatcher, the server screen readers and the app speak through, with only
// its silent voice: nothing is played, and every message it is given is written to its log.
class SpeechServer {
public:
    SpeechServer() = default;
    ~SpeechServer();
    SpeechServer(const SpeechServer&) = delete;
    SpeechServer& operator=(const SpeechServer&) = delete;

    // Starts it in `env`; false (with why) when it is missing or does not come up. It never
    // outlives the test, even one that is killed.
    bool start(const QProcessEnvironment& env, QString* why = nullptr);
    // What clients set SPEECHD_ADDRESS to.
    QString address() const;
    // Each message it was given, by any client, in order.
    QStringList said() const;

private:
    QTemporaryDir m_root;
    QProcess m_process;
};

} // namespace talvoren::testing
