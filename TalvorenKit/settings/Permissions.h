#pragma once

#include "platform/SystemPermissions.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace talvoren {

// What the system does when the user presses the fn (Globe) key.
enum class FnKeyAction { nothing = 0, inputSource = 1, emoji = 2, dictation = 3, other = 99 };

// Exactly the five raw values; any other integer gives none.
std::optional<FnKeyAction> fnKeyActionFromRaw(qint64 raw);
qint64 rawValue(FnKeyAction action);

// Microphone, accessibility and speech permissions, the system's fn-key use and the pages
// where the user grants them. Each operation has a form taking the platform's permissions
// (for tests) and one using the desktop's.
namespace Permissions {

inline constexpr const char* microphoneSettingsLink =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
inline constexpr const char* accessibilitySettingsLink =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr const char* speechSettingsLink =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition";
inline constexpr const char* keyboardSettingsLink =
    "x-apple.systempreferences:com.apple.Keyboard-Settings.extension";

// A stored fn-key use: an integer maps to its case (unknown integers to `other`); no value
// or a value of another kind gives none.
std::optional<FnKeyAction> fnKeyAction(const QVariant& stored);
std::optional<FnKeyAction> fnKeyAction(const SystemPermissions& system);
std::optional<FnKeyAction> fnKeyAction();

// Asks for microphone access off the calling thread; `done`, when given, gets the answer on
// the main thread. Callable from any thread.
void requestMicrophone(SystemPermissions& system, std::function<void(bool)> done);
void requestMicrophone(std::function<void(bool)> done);

// Asks for accessibility access, then opens its settings page; both on every call.
void requestAccessibility(SystemPermissions& system);
void requestAccessibility();

void openMicrophoneSettings(SystemPermissions& system);
void openMicrophoneSettings();
void openSpeechSettings(SystemPermissions& system);
void openSpeechSettings();
void openKeyboardSettings(SystemPermissions& system);
void openKeyboardSettings();

// Whether speech recognition may be used: always with the current analyser, unless the older
// recogniser is forced; the older recogniser needs its own authorisation.
bool speechAllowed(bool hasSpeechAnalyser, bool forceLegacy, bool recognizerAuthorized);
// TALVOREN_LEGACY_SPEECH=1 forces the older recogniser; read once per process.
bool forceLegacySpeech();

} // namespace Permissions

// The four permission states for the onboarding and settings windows, re-read every poll
// interval while polling. Main thread only; every read of the services runs on a worker thread
// (a stopped sound server takes half a second to say so) and its answer arrives later, queued.
// Until the first answer the states are the unknown ones.
class PermissionsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY accessibilityChanged)
    Q_PROPERTY(bool speech READ speech NOTIFY speechChanged)

public:
    struct States {
        AuthorizationStatus microphone = AuthorizationStatus::notDetermined;
        bool accessibility = false;
        bool speech = false;
        std::optional<FnKeyAction> fnAction;
    };

    explicit PermissionsModel(SystemPermissions& system = SystemPermissions::system(),
                              int pollIntervalMs = 1000, QObject* parent = nullptr);
    ~PermissionsModel() override;

    AuthorizationStatus microphone() const { return m_microphone; }
    bool accessibility() const { return m_accessibility; }
    bool speech() const { return m_speech; }
    std::optional<FnKeyAction> fnAction() const { return m_fnAction; }

    // Reads every state again, off this thread; an answer older than the newest refresh is dropped.
    void refresh();
    // Whether an answer has arrived since creation.
    bool hasRead() const { return m_hasRead; }
    // Reads now and then every interval, each time off the main thread; calling it again restarts
    // the one timer.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_timer.isActive(); }
    int pollInterval() const { return m_timer.interval(); }
    // Polls exactly while `window` is shown.
    void pollWhileVisible(QWidget* window);

Q_SIGNALS:
    void microphoneChanged();
    void accessibilityChanged();
    void speechChanged();
    void fnActionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();
    // One read at a time; a read asked for meanwhile starts when the one under way answers.
    void read();
    void delivered(quint64 round, const States& states);
    void apply(const States& states);

    SystemPermissions& m_system;
    QTimer m_timer;
    QFuture<States> m_inFlight;
    // Bumped when polling stops and at each refresh, so that a read still in flight is not applied
    // afterwards.
    quint64 m_round = 0;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_hasRead = false;
    QPointer<QWidget> m_window;
    AuthorizationStatus m_microphone = AuthorizationStatus::notDetermined;
    bool m_accessibility = false;
    bool m_speech = false;
    std::optional<FnKeyAction> m_fnAction;
};

} // namespace talvoren
