/*
 * Builds the Settings page's tabs from the factories and services in a SettingsContext. app()
 * fills that context with the application's own parts, and make() turns a segment number into a
 * new tab from it. Tabs are handed over as raw pointers, so the caller has to give them a parent.
 */
#include "settings-window/SettingsTabs.h"

#include "settings-window/DiagnosticsSummary.h"
#include "settings-window/ModelRows.h"
#include "settings-window/SettingsPages.h"
#include "settings-window/SpokenLanguagesRow.h"
#include "settings/AppSettings.h"
#include "ui/SettingsKit.h"

#include <QTimer>

namespace talvoren {

SettingsContext SettingsContext::app(SettingsRouter* router) {
    SettingsContext context;
    context.general = GeneralTabServices::app();
    AppSettings* settings = context.general.settings;
    // Captures the settings pointer by itself and not the local context, which is gone once app()
    // returns. The pointer is dereferenced when a row is asked for, so the settings must outlive
    // each copy of the context.
    context.general.row = [settings](const QString& name) {
        return SettingsTabs::generalRow(name, *settings);
    };
    context.meetings = [] {
        return SettingsPages::meetingsTab(SettingsPages::mcpClientConfig(), SettingsPages::calendar())
            .release();
    };
    context.advanced = [] {
        return SettingsPages::advancedTab([]() -> QWidget* { return new DiagnosticsSummary; },
                                          SettingsPages::openFeedback)
            .release();
    };
    context.router = router;
    return context;
}

namespace SettingsTabs {

QStringList segmentTitles(bool showAdvanced) {
    QStringList titles{QStringLiteral("General"), QStringLiteral("Meetings")};
    if (showAdvanced) titles << QStringLiteral("Advanced");
    return titles;
}

QWidget* generalRow(const QString& name, AppSettings& settings) {
    if (name == QLatin1String("IndicRow")) return new IndicRow(settings);
    if (name == QLatin1String("WhisperRow")) return new WhisperRow(settings);
    if (name == QLatin1String("SpokenLanguagesRow")) return new SpokenLanguagesRow(settings);
    return nullptr;
}

void scrollToSection(QWidget* tab, const QString& section) {
    // The tab is also the timer's context object, so if it is destroyed before the event loop runs
    // the call, the call is dropped.
    if (!tab || section.isEmpty()) return;
    // After the tab has been laid out, so the section's place is known.
    QTimer::singleShot(0, tab, [tab, section] {
        // findChild() looks at descendants only, so a tab that is itself the form, such as the
        // empty one from make(), needs the second test.
        if (auto* form = tab->findChild<SettingsKit::Form*>())
            form->scrollToSection(section);
        else if (auto* own = qobject_cast<SettingsKit::Form*>(tab))
            own->scrollToSection(section);
    });
}

QWidget* make(int segment, const SettingsContext& context) {
    const bool meetingsTab = segment == meetings;
    if (meetingsTab || segment == advanced) {
        if (const auto& factory = meetingsTab ? context.meetings : context.advanced; factory)
            if (QWidget* tab = factory()) return tab;
        // Reached when the factory is unset or returns null, so that make() still gives the caller
        // a widget it can use unchecked.
        auto* form = new SettingsKit::Form;
        form->setObjectName(meetingsTab ? QStringLiteral("MeetingsTab") : QStringLiteral("AdvancedTab"));
        return form;
    }
    return new GeneralTab(context.general);
}

} // namespace SettingsTabs

} // namespace talvoren
