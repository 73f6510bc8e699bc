#include "settings/AppAppearance.h"

#include "platform/DesktopAppearance.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace talvoren {

QString label(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("Match the system");
    case AppAppearance::light:
        return QStringLiteral("Light");
    case AppAppearance::dark:
        return QStringLiteral("Dark");
    }
    return {};
}

namespace {

// Selected rows and chosen segments put white text on the highlight: these blues give it 4.5:1
// with room to spare (the styles' own blues give about 3.7:1). The dark one stays light enough for
// symbols in the accent to read on the dark window. A field's placeholder is text a user reads
// too: 4.5:1 on the field and on the cards a borderless field lies on (the styles' own half-strength
// text gives about 4:1).
QPalette withReadableHighlight(QPalette p, bool dark) {
    p.setColor(QPalette::Highlight, dark ? QColor(0x29, 0x62, 0xD4) : QColor(0x24, 0x5A, 0xC2));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0xA3, 0xA3, 0xAB) : QColor(0, 0, 0, 172));
    return p;
}

} // namespace

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x1E, 0x1E, 0x22), base(0x16, 0x16, 0x19), text(0xEC, 0xEC, 0xEF);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x78));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x78));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x78));
    // The bevel shades: left at the light defaults, styles etch disabled text (the tray menu's
    // information rows) in near-white beside the grey.
    p.setColor(QPalette::Light, QColor(0x3A, 0x3A, 0x40));
    p.setColor(QPalette::Midlight, QColor(0x2C, 0x2C, 0x31));
    p.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x2A));
    p.setColor(QPalette::Dark, QColor(0x12, 0x12, 0x14));
    p.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    p.setColor(QPalette::Disabled, QPalette::Light, window);
    return withReadableHighlight(p, true);
}

QPalette lightPalette() {
    return withReadableHighlight(
        QApplication::style() ? QApplication::style()->standardPalette() : QPalette(), false);
}

void apply(AppAppearance appearance) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    apply(appearance, appearance == AppAppearance::system && DesktopAppearance::system().prefersDark());
}

void followDesktop(DesktopAppearance& desktop, std::function<AppAppearance()> current) {
    QObject::connect(&desktop, &DesktopAppearance::colorSchemeChanged, &desktop, [&desktop, current] {
        if (current() == AppAppearance::system) apply(AppAppearance::system, desktop.prefersDark());
    });
}

void followSettings(AppSettings& settings) {
    QObject::connect(&settings, &AppSettings::appAppearanceChanged, &settings, [&settings] {
        const AppAppearance value = settings.appAppearance();
        QMetaObject::invokeMethod(&settings, [value] { apply(value); }, Qt::QueuedConnection);
    });
}

void apply(AppAppearance appearance, bool desktopPrefersDark) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    switch (appearance) {
    case AppAppearance::system:
        // Qt's own platform themes on these desktops do not follow the portal's preference.
        if (desktopPrefersDark)
            QApplication::setPalette(darkPalette());
        else
            QApplication::setPalette(withReadableHighlight(QPalette(), false));
        break;
    case AppAppearance::light:
        QApplication::setPalette(lightPalette());
        break;
    case AppAppearance::dark:
        QApplication::setPalette(darkPalette());
        break;
    }
}

} // namespace talvoren
