#include "settings-window/SettingsTabs.h"

#include "settings-window/SettingsKit.h"
#include "settings/AppSettings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace talvoren {

SettingsContext SettingsContext::app(SettingsRouter* router) {
    SettingsContext context;
    context.general = GeneralTabServices::app();
    context.general.row = &SettingsTabs::generalRow;
    context.router = router;
    return context;
}

namespace SettingsTabs {

QStringList segmentTitles(bool showAdvanced) {
    QStringList titles{QStringLiteral("General"), QStringLiteral("Meetings")};
    if (showAdvanced) titles << QStringLiteral("Advanced");
    return titles;
}

QWidget* generalRow(const QString& name) {
    // The on-device model rows and the spoken-languages row are built with the other tabs.
    Q_UNUSED(name);
    return nullptr;
}

QWidget* make(int segment, const SettingsContext& context) {
    switch (segment) {
    case meetings:
    case advanced: {
        // Built with the Meetings and Advanced tabs; until then an empty form.
        auto* form = new SettingsKit::Form;
        form->setObjectName(segment == meetings ? QStringLiteral("MeetingsTab")
                                                : QStringLiteral("AdvancedTab"));
        return form;
    }
    default:
        return new GeneralTab(context.general);
    }
}

} // namespace SettingsTabs

} // namespace talvoren
