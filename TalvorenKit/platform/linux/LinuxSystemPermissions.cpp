#include "platform/linux/LinuxSystemPermissions.h"

#include "platform/SettingsPanes.h"
#include "platform/linux/AccessibilityBus.h"
#include "platform/linux/PulseSourceProbe.h"
#include "platform/linux/X11Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

namespace talvoren {

AuthorizationStatus LinuxSystemPermissions::microphoneStatus() const {
    const auto sources = PulseSourceProbe::microphoneSources();
    return sources && *sources > 0 ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

bool LinuxSystemPermissions::requestMicrophoneAccess() {
    // No prompt exists: the answer is what the sound server offers now.
    return microphoneStatus() == AuthorizationStatus::authorized;
}

bool LinuxSystemPermissions::isAccessibilityTrusted() const {
    return AccessibilityBus::answers() && X11Workspace::displayAnswers();
}

void LinuxSystemPermissions::requestAccessibility() {
    // The toolkits' own switch for exposing their trees; setting it also starts the bus on demand.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(true));
    // Not waited for: asked from a click on the main thread, and the bus's launcher, another
    // program, may answer late; nothing here reads its answer.
    QDBusConnection::sessionBus().send(call);
}

bool LinuxSystemPermissions::openSettings(const QString& link) {
    const auto command =
        SettingsPanes::command(link, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), [](const QString& program) {
            return !QStandardPaths::findExecutable(program).isEmpty();
        });
    if (command && QProcess::startDetached(command->program, command->arguments)) return true;
    const QString advice = SettingsPanes::advice(link);
    if (m_advice && !advice.isEmpty()) m_advice(advice);
    return false;
}

SystemPermissions& SystemPermissions::system() {
    static LinuxSystemPermissions* permissions = new LinuxSystemPermissions;
    return *permissions;
}

} // namespace talvoren
