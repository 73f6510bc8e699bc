#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace talvoren {

// The answer to "may this process use the microphone?".
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

// What the desktop lets the program do, and the pages where the user changes it.
//
// Contract: every read may run on any thread and blocks for at most a short time-out (about a
// quarter second per service); an unreachable service reads as "not allowed". Linux has no
// per-application grants outside sandboxes, so "allowed" means the service is there.
class SystemPermissions {
public:
    virtual ~SystemPermissions() = default;

    // The desktop's implementation, created on first use.
    static SystemPermissions& system();

    virtual AuthorizationStatus microphoneStatus() const = 0;
    // Asks for microphone access (showing the system's prompt where there is one) and blocks
    // until it is answered. Any thread.
    virtual bool requestMicrophoneAccess() = 0;

    virtual bool isAccessibilityTrusted() const = 0;
    // Asks the desktop to let the program read other applications, where it can.
    virtual void requestAccessibility() = 0;

    // Whether the current speech analyser exists here; the older recogniser serves otherwise.
    virtual bool hasSpeechAnalyser() const = 0;
    virtual bool isSpeechRecognizerAuthorized() const = 0;

    // The system keyboard's stored use of the fn key (an integer); invalid when none is stored.
    virtual QVariant fnUsageSetting() const = 0;

    // Opens the desktop's page for a System Settings link; false when the desktop has none, and
    // then the advice is told what to open by hand.
    virtual bool openSettings(const QString& link) = 0;

    // Where that advice goes; the app shows it to the user. Main thread.
    void setAdvice(std::function<void(const QString& text)> advice) { m_advice = std::move(advice); }

protected:
    std::function<void(const QString& text)> m_advice;
};

} // namespace talvoren
