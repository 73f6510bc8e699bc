// The "Try it" and "Shortcut" sections of the General tab.
#include "settings-window/GeneralTab.h"

#include "dictation/ShortcutRecorder.h"
#include "platform/SystemPermissions.h"
#include "settings/AppSettings.h"
#include "settings/Permissions.h"
#include "settings/TalkKeys.h"
#include "ui/AccessibleRoles.h"
#include "ui/SettingsKit.h"
#include "ui/ViewStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// Short names for the mode picker. A value without a case ends in the empty string below and would
// give a blank entry.
QString modeLabel(TalkMode mode) {
    switch (mode) {
    case TalkMode::holdOrTap:
        return QStringLiteral("Hold to talk, tap for hands-free");
    case TalkMode::hold:
        return QStringLiteral("Hold to talk only");
    case TalkMode::toggle:
        return QStringLiteral("Press to start, press again to stop");
    case TalkMode::doubleTap:
        return QStringLiteral("Hold to talk, double-tap for hands-free");
    }
    return {};
}

// Explains a mode in a sentence or two with the key's name filled in: hold with "Right Ctrl"
// starts "Hold Right Ctrl while you talk". Each new mode needs a case here as well as in
// modeLabel, or its help line stays empty.
QString modeHelp(TalkMode mode, const QString& key) {
    switch (mode) {
    case TalkMode::holdOrTap:
        return QStringLiteral("Hold %1 to talk and let go to insert. Tap it once for hands-free, then tap "
                              "again to finish.")
            .arg(key);
    case TalkMode::hold:
        return QStringLiteral("Hold %1 while you talk; let go to insert. Quick taps are ignored.").arg(key);
    case TalkMode::toggle:
        return QStringLiteral("Press %1 once to start and again to insert. No need to hold.").arg(key);
    case TalkMode::doubleTap:
        return QStringLiteral("Hold %1 to talk. Double-tap it for hands-free, then press once to finish.")
            .arg(key);
    }
    return {};
}

// The placeholder over the empty try-it box; it takes no clicks, so they reach the editor.
class TryItBox final : public QPlainTextEdit {
public:
    explicit TryItBox(QWidget* parent = nullptr) : QPlainTextEdit(parent) {
        // A child of the viewport, which owns it and clips it to the text area. No layout manages
        // it, so its position and size are set by hand.
        m_placeholder = new QLabel(viewport());
        m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_placeholder->setFont(ViewStyle::body());
        SettingsKit::setTextColor(m_placeholder, ViewStyle::secondary(this));
        m_placeholder->move(5, 1);
        // Follows the text itself, so text put in by dictation hides the label just as typing
        // does, and clearing the box brings it back.
        connect(this, &QPlainTextEdit::textChanged, this,
                [this] { m_placeholder->setVisible(toPlainText().isEmpty()); });
    }
    void setPlaceholder(const QString& text) {
        m_placeholder->setText(text);
        // Without this the label would keep its earlier size and cut off a longer key name.
        m_placeholder->adjustSize();
    }

private:
    QLabel* m_placeholder;
};

} // namespace

// Takes the enum's integer value and casts it back unchecked, so pass only values that came from
// HotkeyKey, as buildShortcut does.
QString GeneralTab::talkKeyChoiceLabel(int hotkey) {
    return talvoren::label(HotkeyKey(hotkey));
}

QString GeneralTab::talkHelp() const {
    QString help = modeHelp(m_settings.talkMode(), m_settings.talkKeyLabel());
    // The cancel sentence starts with a space because it is joined to the mode's help. With no
    // cancel shortcut set it is left out.
    if (const auto cancel = m_settings.shortcut(ShortcutAction::cancel))
        help += QStringLiteral(" Press %1 to cancel.").arg(cancel->label());
    return help;
}

// Builds the practice box and the on-device badge in the section's header. Both are redrawn by one
// refresh.
void GeneralTab::buildTryIt() {
    auto* section = m_form->addSection(QStringLiteral("Try it"));
    auto* shield = new QLabel;
    // Drawn for the screen's pixel ratio, which keeps the icon sharp on high-density displays.
    shield->setPixmap(
        SettingsKit::symbol(QStringLiteral("lock.shield.fill"), 11, ViewStyle::green(), devicePixelRatioF()));
    auto* badgeText = new QLabel(QStringLiteral("100% on-device"));
    badgeText->setFont(ViewStyle::caption());
    SettingsKit::setTextColor(badgeText, ViewStyle::green());
    auto* badge = SettingsKit::hRow({shield, badgeText}, 3);
    badge->layout()->setContentsMargins(0, 0, 0, 0);
    badge->setObjectName(QStringLiteral("onDeviceBadge"));
    section->setHeaderAccessory(badge);

    auto* box = new TryItBox;
    box->setObjectName(QStringLiteral("tryText"));
    box->setAccessibleName(QStringLiteral("Try it"));
    box->setFont(ViewStyle::body());
    box->setFixedHeight(70);
    box->setFrameShape(QFrame::NoFrame);
    // Lets the section's own background show through the text area.
    box->viewport()->setAutoFillBackground(false);
    section->addRow(box);

    // The provider and clean-up mode decide the badge, while the talk key and its combination
    // change the placeholder's wording. That is why the four signals below are followed together.
    const auto refresh = [this, badge, box] {
        badge->setVisible(isFullyPrivate());
        box->setPlaceholder(
            QStringLiteral("Click here, hold %1 and say something…").arg(m_settings.talkKeyLabel()));
    };
    for (auto changed : {&AppSettings::providerChanged, &AppSettings::cleanupModeChanged,
                         &AppSettings::hotkeyChanged, &AppSettings::talkComboChanged})
        SettingsKit::follow(badge, m_settings, changed, refresh);
}

// Creates the rows once, most of them without their final text, and leaves wording and visibility
// to the refresh at the end. Controls write straight to the settings; the settings' signals then
// bring the change back to the whole section.
void GeneralTab::buildShortcut() {
    auto* section = m_form->addSection(QStringLiteral("Shortcut"));
    AppSettings& s = m_settings;

    QList<std::pair<HotkeyKey, QString>> keys;
    // Keys appear in the order of the enum's table, and the label helper takes them as integers.
    for (const auto& [key, raw] : RawEnum<HotkeyKey>::table)
        keys.append({key, talkKeyChoiceLabel(int(key))});
    auto* keyPicker = SettingsKit::enumPicker(s, keys, &AppSettings::hotkey, &AppSettings::setHotkey,
                                              &AppSettings::hotkeyChanged);
    keyPicker->setObjectName(QStringLiteral("hotkey"));
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Talk key"), keyPicker));

    // A talk key this keyboard lacks is served by right Control: the picker shows the key that
    // talks, as onboarding and the menu name it, and the note says what became of the choice.
    auto* servedBy = SettingsKit::note({});
    servedBy->setObjectName(QStringLiteral("talkKeyServedBy"));
    section->addRow(servedBy);

    // The owner lookup passes no action and true, marking the combination as the talk key's own;
    // the recorders in buildMoreShortcuts pass their action and false.
    auto* recorder = new ShortcutRecorder(
        s.talkCombo(), false, [&s](const KeyCombo& combo) { return s.owner(combo, std::nullopt, true); });
    recorder->setObjectName(QStringLiteral("talkCombo"));
    recorder->setSubject(QStringLiteral("Talk key combination"));
    // Clearing the recorder sends an empty optional, which removes the combination and puts the
    // single talk key back in charge.
    connect(recorder, &ShortcutRecorder::comboChanged, this,
            [&s](const std::optional<KeyCombo>& combo) { s.setTalkCombo(combo); });
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Or a key combination"), recorder));

    QList<std::pair<TalkMode, QString>> modes;
    for (const auto& [mode, raw] : RawEnum<TalkMode>::table)
        modes.append({mode, modeLabel(mode)});
    auto* modePicker = SettingsKit::enumPicker(s, modes, &AppSettings::talkMode, &AppSettings::setTalkMode,
                                               &AppSettings::talkModeChanged);
    modePicker->setObjectName(QStringLiteral("talkMode"));
    section->addRow(SettingsKit::labeledRow(QStringLiteral("How it works"), modePicker));

    auto* help = SettingsKit::note({});
    help->setObjectName(QStringLiteral("talkHelp"));
    section->addRow(help);

    auto* autoStop = SettingsKit::toggle(QStringLiteral("Hands-free: finish when I stop talking"));
    autoStop->setObjectName(QStringLiteral("autoStopHandsFree"));
    SettingsKit::bindToggle(autoStop, s, &AppSettings::autoStopHandsFree, &AppSettings::setAutoStopHandsFree,
                            &AppSettings::autoStopHandsFreeChanged);
    auto* autoStopRow = section->addRow(autoStop);

    // Half seconds from 1.5 to 5.0, as steps 3 to 10.
    auto* pause = new QSlider(Qt::Horizontal);
    // Heard in seconds, as the row shows it beside the slider.
    AccessibleRoles::exposeValueIn(pause, 0.5);
    pause->setObjectName(QStringLiteral("handsFreePause"));
    pause->setAccessibleName(QStringLiteral("Wait after I stop"));
    pause->setRange(3, 10);
    pause->setPageStep(1);
    pause->setFixedWidth(160);
    auto* pauseText = SettingsKit::secondaryText();
    // A fixed-width font keeps the number from shifting as it changes. The size is copied in
    // pixels, so the body font must itself be sized in pixels: Qt reports -1 for one set in
    // points.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(ViewStyle::body().pixelSize());
    pauseText->setFont(digits);
    SettingsKit::follow(pause, s, &AppSettings::handsFreePauseChanged, [pause, pauseText, &s] {
        // Moving the slider from code would otherwise emit valueChanged and write the rounded step
        // back. A stored 1.7 gives 3.4, rounded to step 3; unblocked, that would overwrite the
        // setting with 1.5.
        const QSignalBlocker quiet(pause);
        pause->setValue(qRound(s.handsFreePause() * 2));
        pauseText->setText(QString::asprintf("%.1f s", s.handsFreePause()));
    });
    // The reverse of the conversion above: step 7 is stored as 3.5 seconds.
    connect(pause, &QSlider::valueChanged, this, [&s](int steps) { s.setHandsFreePause(steps / 2.0); });
    auto* pauseControls = SettingsKit::hRow({pause, pauseText});
    auto* pauseRow =
        section->addRow(SettingsKit::labeledRow(QStringLiteral("Wait after I stop"), pauseControls));
    auto* pauseNote = section->addRow(
        SettingsKit::note(QStringLiteral("Talvoren listens for your voice, not just sound: typing or a fan "
                                         "won't keep it going, and it waits longer "
                                         "if you trail off with “and…” or “so…”.")));

    // Created without text because the label names the talk key; the refresh fills it in. The same
    // goes for the Ask toggle below.
    auto* command = SettingsKit::toggle({});
    command->setObjectName(QStringLiteral("commandModeEnabled"));
    SettingsKit::bindToggle(command, s, &AppSettings::commandModeEnabled, &AppSettings::setCommandModeEnabled,
                            &AppSettings::commandModeEnabledChanged);
    section->addRow(command);
    auto* ask = SettingsKit::toggle({});
    ask->setObjectName(QStringLiteral("askModeEnabled"));
    SettingsKit::bindToggle(ask, s, &AppSettings::askModeEnabled, &AppSettings::setAskModeEnabled,
                            &AppSettings::askModeEnabledChanged);
    section->addRow(ask);
    auto* askNote = section->addRow(SettingsKit::note(QStringLiteral(
        "Ask about anything (or the selected text) and get an answer card, or say “remind me to call Tariq "
        "at 5”, "
        "“add lunch with Nadia Friday 1pm to my calendar”, “email Ruth that I'll be late”, “open Figma”.")));
    auto* commandNote = section->addRow(
        SettingsKit::note(QStringLiteral("Select text and say “make this more formal” or “translate to "
                                         "Hindi”, or with nothing selected say “write a "
                                         "polite reply declining the invite”.")));

    auto* keyboard = new QPushButton(QStringLiteral("Keyboard Settings…"));
    connect(keyboard, &QPushButton::clicked, this,
            [this] { Permissions::openKeyboardSettings(*m_services.permissions); });
    auto* fnAdvice = SettingsKit::note(QStringLiteral(
        "Most PC keyboards keep Fn to themselves: when it can't be watched, Right Ctrl is the talk key."));
    auto* fnRow = section->addRow(SettingsKit::hRow({fnAdvice, keyboard}, 12));
    // Gives the advice the spare width, so it wraps next to a button of natural size. The cast
    // relies on hRow using a horizontal layout and must be changed along with it.
    static_cast<QHBoxLayout*>(fnRow->layout())->setStretchFactor(fnAdvice, 1);
    fnRow->setObjectName(QStringLiteral("fnAdvice"));

    // Redraws everything that depends on the talk key, the mode or the toggles. It recomputes all
    // of it on any change, so no row needs to know which setting moved.
    const auto refresh = [=, this, &s] {
        const QString key = s.talkKeyLabel();
        // A combination replaces the single key, so the picker is greyed out while one is set.
        keyPicker->setEnabled(!s.talkCombo());
        // Skips the recorder when it already holds this value, which is the case when the change
        // began there.
        if (recorder->combo() != s.talkCombo()) recorder->setCombo(s.talkCombo());
        const HotkeyKey talking = TalkKeys::working(s.hotkey());
        SettingsKit::selectValue(keyPicker, int(talking));
        // Filled in even when hidden. Both names go into one arg call, which replaces them in a
        // single pass, so a percent sign in the first name can't be mistaken for a marker.
        servedBy->setText(
            QStringLiteral("This keyboard has no %1 key Talvoren can watch, so %2 is the talk key.")
                .arg(TalkKeys::label(s.hotkey()), TalkKeys::label(talking)));
        // Shown when the key that works differs from the stored choice. With a combination set,
        // the single key is not in use and the note would mislead.
        servedBy->setVisible(!s.talkCombo() && talking != s.hotkey());
        help->setText(talkHelp());
        const bool handsFree = s.talkMode() != TalkMode::hold;
        autoStopRow->setVisible(handsFree);
        // Needs both a hands-free mode and auto-stop. In hold mode the toggle, slider and note all
        // disappear; in toggle mode with auto-stop off, the toggle alone remains.
        pauseRow->setVisible(handsFree && s.autoStopHandsFree());
        pauseNote->setVisible(handsFree && s.autoStopHandsFree());
        // Empty while a combination is set. The names of the extra Control and Shift keys depend
        // on which single key is held, so they are looked up from the key that works, not the
        // stored one.
        const std::optional<HotkeyKey> single =
            s.talkCombo() ? std::nullopt : std::optional<HotkeyKey>(TalkKeys::working(s.hotkey()));
        const QString control = TalkKeys::controlLabel(single);
        const QString shift = TalkKeys::shiftLabel(single);
        command->setText(QStringLiteral("Command mode: hold %1 + %2").arg(key, control));
        ask->setText(QStringLiteral("Ask mode: hold %1 + %2").arg(key, shift));
        askNote->setVisible(s.askModeEnabled());
        commandNote->setVisible(s.commandModeEnabled());
        // Judged by the working key: if Fn is chosen but right Control serves in its place, the
        // note about the missing key appears instead of this advice.
        fnRow->setVisible(TalkKeys::working(s.hotkey()) == HotkeyKey::fn);
    };
    // Shortcut changes are included because the help line names the cancel shortcut. The pause
    // length is missing on purpose from this list: the slider follows it by itself.
    for (auto changed : {&AppSettings::hotkeyChanged, &AppSettings::talkComboChanged,
                         &AppSettings::talkModeChanged, &AppSettings::autoStopHandsFreeChanged,
                         &AppSettings::commandModeEnabledChanged, &AppSettings::askModeEnabledChanged,
                         &AppSettings::shortcutsChanged, &AppSettings::clearedShortcutsChanged})
        SettingsKit::follow(help, s, changed, refresh);
}

} // namespace talvoren
