// The "Behavior" and "Permissions" sections of the General tab.
#include "settings-window/GeneralTab.h"

#include "platform/AppIdentity.h"
#include "platform/linux/DesktopEntries.h"
#include "settings/AppSettings.h"
#include "settings/Permissions.h"
#include "settings/TrayPresence.h"
#include "ui/Layouts.h"
#include "ui/SettingsKit.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// Builds a picker's entries in the order of the enum's RawEnum table, so a value added to the
// table turns up in the picker without a change here. labelOf must have a text for each value in
// the table.
template <typename E> QList<std::pair<E, QString>> choices(QString (*labelOf)(E)) {
    QList<std::pair<E, QString>> out;
    for (const auto& [value, raw] : RawEnum<E>::table)
        out.append({value, labelOf(value)});
    return out;
}

} // namespace

// Builds the microphone list as pairs of device id and text. An empty id means Automatic, and a
// null text marks a separator. With one device A connected and another one, B, chosen but
// unplugged, the list is Automatic, separator, A, and B's id under "Not connected".
QList<std::pair<QString, QString>> GeneralTab::microphoneChoices() const {
    QList<std::pair<QString, QString>> out;
    // An unset lookup and a lookup that finds no device end alike, as "none found". The preference
    // for the built-in microphone is passed along because it can change which device Automatic
    // names.
    const auto automatic =
        m_services.automaticInput ? m_services.automaticInput(m_settings.preferBuiltInMic()) : std::nullopt;
    out.append(
        {QString(),
         QStringLiteral("Automatic (%1)").arg(automatic ? automatic->name : QStringLiteral("none found"))});
    // The null text is what fillMicrophones tests for with isNull; a text that is empty but not
    // null would still become an item.
    out.append({QString(), QString()});
    bool present = false;
    for (const AudioDevice& device : m_devices) {
        // Without a kind lookup no device is marked as system audio; it is listed under its plain
        // name.
        const bool loopback = m_services.kind && m_services.kind(device) == AudioDevices::Kind::loopback;
        out.append({device.uid, loopback ? device.name + QStringLiteral(" (system audio)") : device.name});
        present = present || device.uid == m_settings.inputDeviceUID();
    }
    // The chosen device stays in the list while it is unplugged, so the picker can show that
    // choice and the stored id is not lost when the list is refilled.
    if (!m_settings.inputDeviceUID().isEmpty() && !present)
        out.append({m_settings.inputDeviceUID(), QStringLiteral("Not connected: using Automatic")});
    return out;
}

QString GeneralTab::displayName(const QString& bundleID) const {
    // Falls back to the id itself when there is no lookup or it knows no name, so a blocked app
    // that is no longer installed can still be listed and removed.
    if (m_services.appName)
        if (const auto name = m_services.appName(bundleID)) return *name;
    return bundleID;
}

// Turns the chosen desktop entry files into app ids and adds them to the blocked list. A file that
// cannot be read as an entry, an entry that yields no id and an app already listed are skipped,
// and the rest of the choice still counts.
void GeneralTab::addBlockedApp() {
    if (!m_services.chooseApps) return;
    QStringList apps = m_settings.blockedApps();
    // Kept for the comparison at the end: choosing nothing, or just apps already listed, writes no
    // setting and so sets off no rebuild of the list.
    const QStringList before = apps;
    for (const QString& path : m_services.chooseApps(this)) {
        const auto entry = DesktopEntries::read(path);
        if (!entry) continue;
        // The list holds ids in the form AppIdentity gives them, not the raw entry id, so the
        // duplicate check must compare that form too.
        const QString bundleID = AppIdentity::bundleIdentifier(entry->id, {}, {});
        if (!bundleID.isEmpty() && !apps.contains(bundleID)) apps.append(bundleID);
    }
    if (apps != before) m_settings.setBlockedApps(apps);
}

// Empties the list and builds it again from the setting: a row for each blocked app, then the
// button that adds more. Relies on buildBehavior having given m_blockedList a QVBoxLayout, as the
// cast is unchecked.
void GeneralTab::rebuildBlockedApps() {
    auto* layout = static_cast<QVBoxLayout*>(m_blockedList->layout());
    clearLayout(layout);
    const QStringList apps = m_settings.blockedApps();
    for (const QString& bundleID : apps) {
        auto* name = SettingsKit::secondaryText(displayName(bundleID));
        auto* remove = new QToolButton;
        remove->setAutoRaise(true);
        remove->setIcon(QIcon(SettingsKit::symbol(QStringLiteral("xmark.circle.fill"), 14,
                                                  ViewStyle::secondary(this), devicePixelRatioF())));
        remove->setToolTip(QStringLiteral("Turn Talvoren back on here"));
        // The id in the name tells one row's button from another's.
        remove->setObjectName(QStringLiteral("unblock:") + bundleID);
        connect(remove, &QToolButton::clicked, this, [this, bundleID] {
            // The list is read again at the press and not captured with the row, so the press
            // takes out this app and keeps whatever else is stored by then.
            QStringList kept = m_settings.blockedApps();
            kept.removeAll(bundleID);
            m_settings.setBlockedApps(kept);
        });
        auto* line = SettingsKit::hRow({name, remove}, 6);
        line->layout()->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(line, 0, Qt::AlignRight);
    }
    auto* add = new QPushButton(apps.isEmpty() ? QStringLiteral("Choose apps…") : QStringLiteral("Add app…"));
    add->setObjectName(QStringLiteral("addBlockedApp"));
    // Queued: the list (and this button) is rebuilt when the setting changes.
    connect(add, &QPushButton::clicked, this, &GeneralTab::addBlockedApp, Qt::QueuedConnection);
    layout->addWidget(add, 0, Qt::AlignRight);
}

// Adds the section's rows from top to bottom, so the order of the code is the order on screen.
// Most controls write to AppSettings and are set again by its change signals, which keeps them
// right when a setting changes elsewhere. Launch at login is different: its state is in
// m_launchAtLogin. m_form must exist before this runs.
void GeneralTab::buildBehavior() {
    auto* section = m_form->addSection(QStringLiteral("Behavior"));
    AppSettings& s = m_settings;

    // `label` is overloaded, and the explicit enum type picks the overload that fits.
    auto* style =
        SettingsKit::enumPicker(s, choices<IndicatorStyle>(&label), &AppSettings::indicatorStyle,
                                &AppSettings::setIndicatorStyle, &AppSettings::indicatorStyleChanged);
    style->setObjectName(QStringLiteral("indicatorStyle"));
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Indicator"), style));

    auto* theme = new SettingsKit::SegmentedPicker;
    theme->setObjectName(QStringLiteral("indicatorTheme"));
    QStringList themes;
    for (const auto& [value, raw] : RawEnum<IndicatorTheme>::table) {
        // The segment's text is the raw name with its first letter raised: "abc" would read "Abc".
        // Renaming a raw value thus changes what the user sees.
        QString name = QString::fromUtf8(raw);
        themes << name.left(1).toUpper() + name.mid(1);
    }
    theme->setSegments(themes);
    // The segment's index is cast straight to the enum and back, while the segments come in table
    // order. The table must therefore list the themes in the order of their values, starting at 0
    // and without gaps.
    connect(theme, &SettingsKit::SegmentedPicker::activated, this,
            [&s](int index) { s.setIndicatorTheme(IndicatorTheme(index)); });
    SettingsKit::follow(theme, s, &AppSettings::indicatorThemeChanged,
                        [theme, &s] { theme->setCurrent(int(s.indicatorTheme())); });
    auto* themeRow = section->addRow(SettingsKit::labeledRow(QStringLiteral("Theme"), theme));
    // The minimal indicator hides the theme row; the chosen theme stays stored and applies again
    // with another style.
    SettingsKit::follow(themeRow, s, &AppSettings::indicatorStyleChanged, [themeRow, &s] {
        themeRow->setVisible(s.indicatorStyle() != IndicatorStyle::minimal);
    });

    auto* position =
        SettingsKit::enumPicker(s, choices<IndicatorPosition>(&label), &AppSettings::indicatorPosition,
                                &AppSettings::setIndicatorPosition, &AppSettings::indicatorPositionChanged);
    position->setObjectName(QStringLiteral("indicatorPosition"));
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Show it"), position));

    auto* sounds = SettingsKit::enumPicker(s, choices<SoundTheme>(&label), &AppSettings::soundTheme,
                                           &AppSettings::setSoundTheme, &AppSettings::soundThemeChanged);
    sounds->setObjectName(QStringLiteral("soundTheme"));
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Sounds"), sounds));

    auto* microphone = SettingsKit::picker({});
    microphone->setObjectName(QStringLiteral("inputDeviceUID"));
    microphone->setToolTip(QStringLiteral(
        "Automatic picks the best mic that's connected right now and follows you as devices come and go."));
    // Fills the picker from scratch and selects the stored device. It runs when devices come or
    // go, when the built-in preference changes (the name in "Automatic (…)" may differ) and when
    // another device is chosen.
    const auto fillMicrophones = [this, microphone] {
        // Clearing and refilling move the current index; blocked, these steps do not look like a
        // choice to a listener.
        const QSignalBlocker quiet(microphone);
        microphone->clear();
        // Row 0 is Automatic, which stays selected when no device is chosen.
        int selected = 0;
        for (const auto& [uid, name] : microphoneChoices()) {
            if (name.isNull()) {
                microphone->insertSeparator(microphone->count());
                continue;
            }
            // The count before the item is added is the index it will get. A separator takes a
            // place too: with Automatic at 0 and the separator at 1, the first device is 2.
            if (!uid.isEmpty() && uid == m_settings.inputDeviceUID()) selected = microphone->count();
            microphone->addItem(name, uid);
        }
        microphone->setCurrentIndex(selected);
    };
    connect(this, &GeneralTab::devicesChanged, microphone, fillMicrophones);
    SettingsKit::follow(microphone, s, &AppSettings::preferBuiltInMicChanged, fillMicrophones);
    SettingsKit::follow(microphone, s, &AppSettings::inputDeviceUIDChanged, fillMicrophones);
    // `activated` reports the user's choices and not those set by code, so a refill cannot write
    // the setting. Automatic carries an empty id, and storing that is what switches back to it.
    connect(microphone, &QComboBox::activated, this,
            [microphone, &s](int index) { s.setInputDeviceUID(microphone->itemData(index).toString()); });
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Microphone"), microphone));

    QLabel* playbackLine = nullptr;
    auto* playbackLabelBox = SettingsKit::twoLineLabel(
        QStringLiteral("When sound is playing on this computer"), {}, &playbackLine);
    // The cast picks the overload of `label`, and the enum type is deduced from it.
    auto* playback = SettingsKit::enumPicker(s, choices(static_cast<QString (*)(PlaybackMode)>(&label)),
                                             &AppSettings::playbackMode, &AppSettings::setPlaybackMode,
                                             &AppSettings::playbackModeChanged);
    playback->setObjectName(QStringLiteral("playbackMode"));
    playback->setAccessibleName(QStringLiteral("When sound is playing on this computer"));
    auto* playbackRow = section->addRow(SettingsKit::hRow({playbackLabelBox, playback}, 12));
    // The label takes the spare width, so its long second line has room to wrap and the picker
    // stays at its own size.
    static_cast<QHBoxLayout*>(playbackRow->layout())->setStretchFactor(playbackLabelBox, 1);
    // The second line explains the mode in force. Any mode other than `hear` gets the text about
    // muting, so a further mode would need a text of its own here.
    SettingsKit::follow(playbackLine, s, &AppSettings::playbackModeChanged, [playbackLine, &s] {
        playbackLine->setText(
            s.playbackMode() == PlaybackMode::hear
                ? QStringLiteral("Talvoren hears this computer too, so a video or voice note playing aloud "
                                 "gets typed.")
                : QStringLiteral("Mutes the speakers while you dictate so only your voice is typed; "
                                 "sound comes back when you stop. Headphones are never muted."));
    });

    QCheckBox* builtIn = nullptr;
    auto* builtInRow = section->addRow(SettingsKit::titledToggle(
        QStringLiteral("Use the built-in microphone instead of a Bluetooth headset"),
        QStringLiteral(
            "Bluetooth headsets switch to call quality when their mic opens, which can cut off your first "
            "words and dull your music."),
        &builtIn));
    builtIn->setObjectName(QStringLiteral("preferBuiltInMic"));
    SettingsKit::bindToggle(builtIn, s, &AppSettings::preferBuiltInMic, &AppSettings::setPreferBuiltInMic,
                            &AppSettings::preferBuiltInMicChanged);
    // The preference bears on the automatic choice, so the row shows while no device is picked by
    // hand. Hiding it leaves the stored value as it is.
    SettingsKit::follow(builtInRow, s, &AppSettings::inputDeviceUIDChanged,
                        [builtInRow, &s] { builtInRow->setVisible(s.inputDeviceUID().isEmpty()); });

    QCheckBox* captions = nullptr;
    section->addRow(SettingsKit::titledToggle(
        QStringLiteral("Live captions while I speak"),
        QStringLiteral(
            "A card above the bar shows your words as you say them, and what Talvoren detects: a list or "
            "sentences, a question, a self-correction, filler words. Recognised on this computer; nothing "
            "extra "
            "is sent."),
        &captions));
    captions->setObjectName(QStringLiteral("showCaptions"));
    SettingsKit::bindToggle(captions, s, &AppSettings::showCaptions, &AppSettings::setShowCaptions,
                            &AppSettings::showCaptionsChanged);
    // `toggled` reports both directions; the extra step belongs to switching on.
    connect(captions, &QCheckBox::toggled, this, [this](bool on) {
        if (on) captionsTurnedOn();
    });
    auto* modelRow = section->addRow(localModelRow(QStringLiteral("On-device speech model"), true));
    // The row shows while captions are on and the model is not ready. Readiness is judged by the
    // status text itself, so a reworded or translated "Ready" would keep the row on screen. Both
    // inputs can change separately, hence the two connections below.
    const auto refreshModelRow = [this, modelRow, &s] {
        modelRow->setVisible(s.showCaptions() && m_localStatus != QLatin1String("Ready"));
    };
    SettingsKit::follow(modelRow, s, &AppSettings::showCaptionsChanged, refreshModelRow);
    connect(this, &GeneralTab::localStatusChanged, modelRow, refreshModelRow);

    m_blockedList = new QWidget;
    // The layout must be in place before the list follows blockedAppsChanged, because
    // rebuildBlockedApps fills it without checking that it exists.
    auto* blockedLayout = new QVBoxLayout(m_blockedList);
    blockedLayout->setContentsMargins(0, 0, 0, 0);
    blockedLayout->setSpacing(4);
    m_blockedList->setObjectName(QStringLiteral("blockedApps"));
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Turned off in"), m_blockedList));
    SettingsKit::follow(m_blockedList, s, &AppSettings::blockedAppsChanged, [this] { rebuildBlockedApps(); });

    // Plain switches that need nothing but a title and a setting. A new one takes a line in this
    // table: the member pointers bind it, `key` becomes the box's object name, and its place here
    // is its place on the page.
    const struct {
        const char* title;
        const char* key;
        bool (AppSettings::*get)() const;
        void (AppSettings::*set)(bool);
        void (AppSettings::*changed)();
    } switches[] = {
        {"Use text around the cursor for smarter spacing and capitalization", "useScreenContext",
         &AppSettings::useScreenContext, &AppSettings::setUseScreenContext,
         &AppSettings::useScreenContextChanged},
        {"Learn words I correct after dictating", "autoLearn", &AppSettings::autoLearn,
         &AppSettings::setAutoLearn, &AppSettings::autoLearnChanged},
        {"Monday recap: words and time saved last week", "weeklyRecap", &AppSettings::weeklyRecap,
         &AppSettings::setWeeklyRecap, &AppSettings::weeklyRecapChanged},
        {"Add a space after text when context isn't available", "addTrailingSpace",
         &AppSettings::addTrailingSpace, &AppSettings::setAddTrailingSpace,
         &AppSettings::addTrailingSpaceChanged},
    };
    for (const auto& sw : switches) {
        auto* box = SettingsKit::toggle(QString::fromUtf8(sw.title));
        box->setObjectName(QString::fromUtf8(sw.key));
        SettingsKit::bindToggle(box, s, sw.get, sw.set, sw.changed);
        section->addRow(box);
    }

    auto* login = SettingsKit::toggle(QStringLiteral("Launch at login"));
    login->setObjectName(QStringLiteral("launchAtLogin"));
    login->setChecked(m_launchAtLogin);
    // The box shows what setLaunchAtLogin left in m_launchAtLogin, not what was pressed: if the
    // request did not take, the check goes back. Without the blocker, setting it back would emit
    // `toggled` and ask again with the opposite value.
    connect(login, &QCheckBox::toggled, this, [this, login](bool on) {
        setLaunchAtLogin(on);
        const QSignalBlocker quiet(login);
        login->setChecked(m_launchAtLogin);
    });
    section->addRow(login);

    QCheckBox* dock = nullptr;
    QLabel* dockNote = nullptr;
    section->addRow(
        SettingsKit::titledToggle(QStringLiteral("Show Talvoren in the taskbar"), {}, &dock, &dockNote));
    dock->setObjectName(QStringLiteral("showInDock"));
    // Where no tray shows, the window is the only way in: it opens at every start, whatever this says.
    const auto sayDock = [dock, dockNote] {
        const bool tray = TrayPresence::shared().shown();
        // The box is disabled, not unchecked, so the user's choice is kept for when a tray
        // appears.
        dock->setEnabled(tray);
        dockNote->setText(tray ? QStringLiteral("Off: Talvoren lives only in the tray.")
                               : QStringLiteral("This desktop shows no tray icons, so the window opens at "
                                                "every start."));
    };
    // Sets the first state, as `changed` reports later ones. The box is the connection's context,
    // so the shared tray object stops calling once the box is gone.
    sayDock();
    connect(&TrayPresence::shared(), &TrayPresence::changed, dock, sayDock);
    SettingsKit::bindToggle(dock, s, &AppSettings::showInDock, &AppSettings::setShowInDock,
                            &AppSettings::showInDockChanged);
}

// Adds a row for each permission, with an icon for its state and a button to grant it.
// permissionRow builds the row and returns a function that redraws it; that function is called
// once at the end and then on each change the permissions model reports.
void GeneralTab::buildPermissions() {
    auto* section = m_form->addSection(QStringLiteral("Permissions"));
    const auto permissionRow = [this, section](const QString& title, const std::function<bool()>& granted,
                                               const std::function<void()>& action, const char* name) {
        auto* icon = new QLabel;
        auto* text = new QLabel(title);
        text->setFont(ViewStyle::body());
        auto* grant = new QPushButton(QStringLiteral("Grant…"));
        grant->setObjectName(QStringLiteral("grant:") + QString::fromUtf8(name));
        connect(grant, &QPushButton::clicked, this, action);
        auto* row = section->addRow(SettingsKit::hRow({icon, text, nullptr, grant}));
        row->setObjectName(QStringLiteral("permission:") + QString::fromUtf8(name));
        // `granted` is captured by copy: the function outlives this call, and the argument it
        // refers to does not.
        return [icon, grant, granted, this] {
            const bool yes = granted();
            icon->setPixmap(SettingsKit::symbol(
                yes ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"), 15,
                yes ? ViewStyle::green() : ViewStyle::red(), devicePixelRatioF()));
            // Holds the state in readable form beside the picture, which cannot be asked what it
            // shows.
            icon->setProperty("granted", yes);
            // A granted permission leaves nothing to ask for, so the button goes; it returns if
            // the permission is withdrawn.
            grant->setVisible(!yes);
        };
    };
    const auto microphone = permissionRow(
        QStringLiteral("Microphone"),
        [this] { return m_permissions->microphone() == AuthorizationStatus::authorized; },
        [this] {
            // The system's question is asked while there is no answer yet. After a refusal the
            // press opens the microphone settings instead, where the answer can be changed.
            if (m_permissions->microphone() == AuthorizationStatus::notDetermined) {
                // The reply may come after the page is closed, so the callback holds a guarded
                // pointer and does nothing once the tab is gone. It ignores the reply's value and
                // has the model read the status again, which keeps one source for what the row
                // shows.
                QPointer<GeneralTab> self(this);
                Permissions::requestMicrophone(*m_services.permissions, [self](bool) {
                    if (self) self->m_permissions->refresh();
                });
            } else {
                Permissions::openMicrophoneSettings(*m_services.permissions);
            }
        },
        "microphone");
    // This permission is a plain yes or no, without a "not asked yet", so one action serves every
    // press.
    const auto accessibility = permissionRow(
        QStringLiteral("Accessibility (hotkey + paste)"), [this] { return m_permissions->accessibility(); },
        [this] { Permissions::requestAccessibility(*m_services.permissions); }, "accessibility");
    // Draws the first state: both rows have been built without an icon, and the model's signals
    // come with later changes.
    microphone();
    accessibility();
    connect(m_permissions.get(), &PermissionsModel::microphoneChanged, this, microphone);
    connect(m_permissions.get(), &PermissionsModel::accessibilityChanged, this, accessibility);
}

} // namespace talvoren
