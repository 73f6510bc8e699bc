#pragma once

#include <QObject>

namespace talvoren {

// The desktop's light or dark preference.
//
// Contract: lives on the main thread. colorScheme() answers at once from the last value read;
// with no desktop service it is noPreference, which the app draws light. colorSchemeChanged is
// emitted on the main thread when the desktop's preference changes.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    enum class Scheme { noPreference, dark, light };

    using QObject::QObject;
    ~DesktopAppearance() override = default;

    virtual Scheme colorScheme() const = 0;
    bool prefersDark() const { return colorScheme() == Scheme::dark; }

    // The desktop portal's "org.freedesktop.appearance" "color-scheme" on the session bus;
    // created on first use on the main thread.
    static DesktopAppearance& system();

Q_SIGNALS:
    void colorSchemeChanged();
};

} // namespace talvoren
