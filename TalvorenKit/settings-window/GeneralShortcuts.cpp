// The "More shortcuts" and "Getting started" sections of the General tab.
#include "settings-window/GeneralTab.h"

#include "dictation/ShortcutRecorder.h"
#include "platform/AppNotifications.h"
#include "settings/AppSettings.h"
#include "ui/SettingsKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace talvoren {

// Adds one recorder per action in the enum's table, then a reset button covering these shortcuts
// and the talk key's combination and mode.
void GeneralTab::buildMoreShortcuts() {
    auto* section = m_form->addSection(QStringLiteral("More shortcuts"));
    AppSettings& s = m_settings;
    for (const auto& [action, raw] : RawEnum<ShortcutAction>::table) {
        // A plain copy for the lambdas below, since capturing a structured binding is not allowed
        // before C++20.
        const ShortcutAction a = action;
        // The flag is true for the cancel action alone. The callback looks up who already holds a
        // combination, passing this action along; the talk key's recorder asks the same question
        // with no action and true.
        auto* recorder = new ShortcutRecorder(s.shortcut(a), a == ShortcutAction::cancel,
                                              [&s, a](const KeyCombo& c) { return s.owner(c, a, false); });
        recorder->setObjectName(QStringLiteral("shortcut:") + QString::fromUtf8(raw));
        recorder->setSubject(title(a));
        connect(recorder, &ShortcutRecorder::comboChanged, this,
                [&s, a](const std::optional<KeyCombo>& combo) { s.setShortcut(a, combo); });
        const auto refresh = [recorder, &s, a] {
            // A combination recorded here goes to the settings and comes back through the change
            // signal. By then both sides are equal, so the recorder is left alone; a change from
            // elsewhere, such as the reset button, is copied in.
            if (recorder->combo() != s.shortcut(a)) recorder->setCombo(s.shortcut(a));
        };
        // Set and cleared shortcuts are separate lists with separate signals, and the recorder has
        // to follow both.
        SettingsKit::follow(recorder, s, &AppSettings::shortcutsChanged, refresh);
        SettingsKit::follow(recorder, s, &AppSettings::clearedShortcutsChanged, refresh);
        section->addRow(SettingsKit::labeledRow(title(a), recorder));
    }
    section->addRow(
        SettingsKit::note(QStringLiteral("Work in every app. Cancel only takes the key while you're "
                                         "dictating, so Esc keeps working everywhere else.")));

    auto* reset = new QPushButton(QStringLiteral("Reset shortcuts"));
    reset->setObjectName(QStringLiteral("resetShortcuts"));
    // Must undo what the visibility test below looks at; otherwise the button would stay on screen
    // after a click. The single talk key is left as chosen.
    connect(reset, &QPushButton::clicked, this, [&s] {
        s.setTalkCombo(std::nullopt);
        s.setShortcuts({});
        s.setClearedShortcuts({});
        s.setTalkMode(TalkMode::holdOrTap);
    });
    auto* resetRow = section->addRow(SettingsKit::hRow({reset, nullptr}));
    // Shown when something differs from the defaults. With no combination and both lists empty, a
    // talk mode of hold still shows it; a click sets holdOrTap, and the resulting signal hides it.
    const auto refresh = [resetRow, &s] {
        resetRow->setVisible(s.talkCombo() || !s.shortcuts().isEmpty() || !s.clearedShortcuts().isEmpty() ||
                             s.talkMode() != TalkMode::holdOrTap);
    };
    for (auto changed : {&AppSettings::talkComboChanged, &AppSettings::shortcutsChanged,
                         &AppSettings::clearedShortcutsChanged, &AppSettings::talkModeChanged})
        SettingsKit::follow(resetRow, s, changed, refresh);
}

void GeneralTab::buildGettingStarted() {
    auto* section = m_form->addSection(QStringLiteral("Getting started"));
    auto* practice = new QPushButton(QStringLiteral("Practice…"));
    practice->setObjectName(QStringLiteral("practice"));
    // Goes through the shared notifications object, so the tab needs no knowledge of who opens the
    // practice window.
    connect(practice, &QPushButton::clicked, this, [] { Q_EMIT AppNotifications::shared().openPractice(); });
    auto* text = new QLabel(QStringLiteral("Practice dictating in three short steps"));
    section->addRow(SettingsKit::hRow({text, nullptr, practice}));

    auto* advanced = SettingsKit::toggle(QStringLiteral("Show advanced settings"));
    advanced->setObjectName(QStringLiteral("showAdvanced"));
    // Other sections follow this setting too: buildCleanup hides its model fields while it is off.
    SettingsKit::bindToggle(advanced, m_settings, &AppSettings::showAdvanced, &AppSettings::setShowAdvanced,
                            &AppSettings::showAdvancedChanged);
    section->addRow(advanced);
    section->addRow(SettingsKit::note(QStringLiteral(
        "Models, languages, sync, diagnostics and the Advanced tab. Everything works without them.")));
}

} // namespace talvoren
