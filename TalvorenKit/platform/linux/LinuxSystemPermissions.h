#pragma once

#include "platform/SystemPermissions.h"

namespace talvoren {

// Permissions on a Linux desktop: the microphone is allowed when the sound server answers and
// has a capture source; accessibility when the AT-SPI bus answers and the X display is
// reachable; speech recognition runs on the device and needs no grant; the fn key's use is not
// a desktop setting.
class LinuxSystemPermissions final : public SystemPermissions {
public:
    AuthorizationStatus microphoneStatus() const override;
    bool requestMicrophoneAccess() override;
    bool isAccessibilityTrusted() const override;
    void requestAccessibility() override;
    bool hasSpeechAnalyser() const override { return true; }
    bool isSpeechRecognizerAuthorized() const override { return true; }
    QVariant fnUsageSetting() const override { return {}; }
    bool openSettings(const QString& link) override;
};

} // namespace talvoren
