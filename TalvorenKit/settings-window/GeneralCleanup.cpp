// The "Cleanup" section of the General tab.
#include "settings-window/GeneralTab.h"

#include "settings/AppSettings.h"
#include "ui/SettingsKit.h"

#include <QComboBox>
#include <QLabel>

namespace talvoren {

namespace {

// Names a mode for the picker. Without a default case, a value the switch doesn't list falls
// through to the empty string at the end and would show as a blank entry.
QString modeLabel(CleanupMode mode) {
    switch (mode) {
    case CleanupMode::automatic:
        return QStringLiteral("Auto (best available)");
    case CleanupMode::apple:
        return QStringLiteral("On-device model");
    case CleanupMode::api:
        return QStringLiteral("Cloud LLM (same provider)");
    case CleanupMode::rules:
        return QStringLiteral("Basic rules (no AI)");
    case CleanupMode::off:
        return QStringLiteral("Off (raw transcript)");
    }
    return {};
}

// Example model names for the two model fields, ordered (fast, smart): callers take .first and
// .second by position, so the order matters. The default case also covers the local provider,
// whose fields are hidden by the refresh in buildCleanup.
std::pair<QString, QString> modelPlaceholders(Provider provider) {
    switch (provider) {
    case Provider::nebius:
        return {QStringLiteral("nvidia/nemotron-3-super-120b-a12b"),
                QStringLiteral("nvidia/nemotron-3-ultra-550b-a55b")};
    case Provider::groq:
        return {QStringLiteral("qwen/qwen3.8-27b"), QStringLiteral("openai/gpt-oss-120b")};
    case Provider::openai:
        return {QStringLiteral("gpt-4.1-mini"), QStringLiteral("gpt-4.1")};
    default:
        return {QStringLiteral("gpt-4o-mini"), QStringLiteral("gpt-4o-mini")};
    }
}

} // namespace

void GeneralTab::buildCleanup() {
    auto* section = m_form->addSection(QStringLiteral("Cleanup"));
    AppSettings& s = m_settings;

    QList<std::pair<CleanupMode, QString>> modes;
    // The picker lists modes in table order. A mode added to the table turns up here by itself,
    // but needs its own case in modeLabel to have a text.
    for (const auto& [mode, raw] : RawEnum<CleanupMode>::table)
        modes.append({mode, modeLabel(mode)});
    auto* engine = SettingsKit::enumPicker(s, modes, &AppSettings::cleanupMode, &AppSettings::setCleanupMode,
                                           &AppSettings::cleanupModeChanged);
    engine->setObjectName(QStringLiteral("cleanupMode"));
    // Two sections have an "Engine": heard without its section, each says which.
    engine->setAccessibleName(QStringLiteral("Cleanup engine"));
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Engine"), engine));

    auto* appleStatus = SettingsKit::secondaryText();
    appleStatus->setObjectName(QStringLiteral("appleModelStatus"));
    // The row is kept as well as the label inside it, so that hiding it takes the caption along
    // with the status text.
    auto* appleRow = section->addRow(SettingsKit::labeledRow(QStringLiteral("On-device model"), appleStatus));
    auto* explanation = SettingsKit::note({});
    auto* explanationRow = section->addRow(explanation);

    // The placeholder is handed over as a function: each call looks up the provider set at that
    // moment instead of the one at build time.
    auto* fast = section->addRow(fieldRow(QStringLiteral("Cleanup model (fast)"), &AppSettings::cleanupModel,
                                          &AppSettings::setCleanupModel, &AppSettings::cleanupModelChanged,
                                          [&s] { return modelPlaceholders(s.provider()).first; }));
    auto* smart = section->addRow(fieldRow(QStringLiteral("Smart model (translate, Command, Ask)"),
                                           &AppSettings::smartModel, &AppSettings::setSmartModel,
                                           &AppSettings::smartModelChanged,
                                           [&s] { return modelPlaceholders(s.provider()).second; }));

    // Outlives this method, so the widget pointers are captured by value and the settings by
    // reference. Rows are built once and then shown or hidden here.
    const auto refresh = [=, this, &s] {
        const CleanupMode mode = s.cleanupMode();
        const bool apple = mode == CleanupMode::automatic || mode == CleanupMode::apple;
        appleRow->setVisible(apple);
        explanationRow->setVisible(apple);
        // Read again on every redraw: the model's availability can change while the tab shows.
        if (apple && m_services.appleModelStatus) appleStatus->setText(m_services.appleModelStatus());
        // Set even when the row is hidden; anything but the on-device mode gets the automatic
        // text, which is then right as soon as that mode is picked.
        explanation->setText(
            mode == CleanupMode::apple
                ? QStringLiteral("Falls back to the cloud LLM, then basic rules, if the on-device "
                                 "model is unavailable or its output looks wrong.")
                : QStringLiteral("Uses the cloud LLM when you have a key (fastest, most accurate), "
                                 "otherwise the on-device model, then basic rules."));
        // The model names matter only where a cloud LLM may run. Advanced on, automatic mode and
        // Groq show both fields; switching to basic rules, or to the local provider, hides both.
        const bool models = s.showAdvanced() && mode != CleanupMode::rules && mode != CleanupMode::off &&
                            s.provider() != Provider::local;
        fast->setVisible(models);
        smart->setVisible(models);
    };
    // One call per setting the refresh reads. The braced list compiles because the three signals
    // have the same type; a signal with another signature needs its own call.
    for (auto changed :
         {&AppSettings::cleanupModeChanged, &AppSettings::showAdvancedChanged, &AppSettings::providerChanged})
        SettingsKit::follow(section, s, changed, refresh);
}

} // namespace talvoren
