#include "settings/Permissions.h"

#include <QtConcurrent>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace talvoren {

std::optional<FnKeyAction> fnKeyActionFromRaw(qint64 raw) {
    for (const FnKeyAction action : {FnKeyAction::nothing, FnKeyAction::inputSource, FnKeyAction::emoji,
                                     FnKeyAction::dictation, FnKeyAction::other})
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

qint64 rawValue(FnKeyAction action) {
    return static_cast<qint64>(action);
}

namespace Permissions {

namespace {

// A link that is not a valid URL opens nothing.
void open(SystemPermissions& system, const char* link) {
    const QString text = QString::fromLatin1(link);
    if (!QUrl(text, QUrl::StrictMode).isValid()) return;
    system.openSettings(text);
}

bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<FnKeyAction> fnKeyAction(const QVariant& stored) {
    if (!stored.isValid() || !isInteger(stored)) return std::nullopt;
    bool ok = false;
    const qint64 raw = stored.toLongLong(&ok);
    // Beyond the signed range is still an integer, just not one of ours.
    if (!ok) return FnKeyAction::other;
    if (raw >= 0 && raw <= 3) return fnKeyActionFromRaw(raw);
    return FnKeyAction::other;
}

std::optional<FnKeyAction> fnKeyAction(const SystemPermissions& system) {
    return fnKeyAction(system.fnUsageSetting());
}
std::optional<FnKeyAction> fnKeyAction() {
    return fnKeyAction(SystemPermissions::system());
}

void requestMicrophone(SystemPermissions& system, std::function<void(bool)> done) {
    (void)QtConcurrent::run([&system, done = std::move(done)] {
        const bool granted = system.requestMicrophoneAccess();
        if (!done) return;
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [done, granted] { done(granted); }, Qt::QueuedConnection);
    });
}
void requestMicrophone(std::function<void(bool)> done) {
    requestMicrophone(SystemPermissions::system(), std::move(done));
}

void requestAccessibility(SystemPermissions& system) {
    system.requestAccessibility();
    open(system, accessibilitySettingsLink);
}
void requestAccessibility() {
    requestAccessibility(SystemPermissions::system());
}

void openMicrophoneSettings(SystemPermissions& system) {
    open(system, microphoneSettingsLink);
}
void openMicrophoneSettings() {
    openMicrophoneSettings(SystemPermissions::system());
}
void openSpeechSettings(SystemPermissions& system) {
    open(system, speechSettingsLink);
}
void openSpeechSettings() {
    openSpeechSettings(SystemPermissions::system());
}
void openKeyboardSettings(SystemPermissions& system) {
    open(system, keyboardSettingsLink);
}
void openKeyboardSettings() {
    openKeyboardSettings(SystemPermissions::system());
}

bool speechAllowed(bool hasSpeechAnalyser, bool forceLegacy, bool recognizerAuthorized) {
    if (hasSpeechAnalyser && !forceLegacy) return true;
    return recognizerAuthorized;
}

bool forceLegacySpeech() {
    static const bool forced = qgetenv("TALVOREN_LEGACY_SPEECH") == "1";
    return forced;
}

} // namespace Permissions

namespace {

PermissionsModel::States readStates(SystemPermissions& system) {
    PermissionsModel::States states;
    states.microphone = system.microphoneStatus();
    states.accessibility = system.isAccessibilityTrusted();
    const bool analyser = system.hasSpeechAnalyser();
    const bool legacy = Permissions::forceLegacySpeech();
    // The older recogniser's authorisation is asked only when it decides.
    states.speech = Permissions::speechAllowed(
        analyser, legacy, (!analyser || legacy) && system.isSpeechRecognizerAuthorized());
    states.fnAction = Permissions::fnKeyAction(system);
    return states;
}

} // namespace

PermissionsModel::PermissionsModel(SystemPermissions& system, int pollIntervalMs, QObject* parent)
    : QObject(parent), m_system(system) {
    m_timer.setInterval(pollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PermissionsModel::poll);
    refresh();
}

PermissionsModel::~PermissionsModel() {
    // The read in flight uses the system's services through this model's reference.
    m_inFlight.waitForFinished();
}

void PermissionsModel::refresh() {
    // A read still under way started before this and would take its answer back.
    ++m_round;
    read();
}

void PermissionsModel::poll() {
    if (m_reading) return;
    read();
}

void PermissionsModel::read() {
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    // A hung sound server or bus costs a worker thread, never the window: one read at a time, off
    // the main thread, and its answer comes back here.
    m_reading = true;
    SystemPermissions* system = &m_system;
    // The answer is posted from inside the read, so the destructor's wait covers it: a
    // continuation would still reach for this model after that wait returned.
    m_inFlight = QtConcurrent::run([system, self = QPointer<PermissionsModel>(this), round = m_round] {
        const States states = readStates(*system);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, round, states] {
            if (self) self->delivered(round, states);
        });
        return states;
    });
}

void PermissionsModel::delivered(quint64 round, const States& states) {
    m_reading = false;
    // A read that comes back after polling stopped is old news for a window no longer shown.
    if (round == m_round) apply(states);
    if (m_readAgain) {
        m_readAgain = false;
        read();
    }
}

void PermissionsModel::apply(const States& states) {
    // Every state is in place before anyone hears of one, so listeners see them together.
    const bool microphone = std::exchange(m_microphone, states.microphone) != states.microphone;
    const bool accessibility = std::exchange(m_accessibility, states.accessibility) != states.accessibility;
    const bool speech = std::exchange(m_speech, states.speech) != states.speech;
    const bool fnAction = std::exchange(m_fnAction, states.fnAction) != states.fnAction;
    if (microphone) Q_EMIT microphoneChanged();
    if (accessibility) Q_EMIT accessibilityChanged();
    if (speech) Q_EMIT speechChanged();
    if (fnAction) Q_EMIT fnActionChanged();
    m_hasRead = true;
}

void PermissionsModel::startPolling() {
    poll();
    m_timer.start();
}

void PermissionsModel::stopPolling() {
    m_timer.stop();
    ++m_round;
}

void PermissionsModel::pollWhileVisible(QWidget* window) {
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (!window) {
        stopPolling();
        return;
    }
    window->installEventFilter(this);
    if (window->isVisible())
        startPolling();
    else
        stopPolling();
}

bool PermissionsModel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Show)
            startPolling();
        else if (event->type() == QEvent::Hide)
            stopPolling();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace talvoren
