#pragma once

#include "settings-window/KeyTest.h"
#include "speech/AudioDevices.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace talvoren {

class Account;
class AppSettings;
class LoginItem;
class PermissionsModel;
class SystemPermissions;

namespace SettingsKit {
class Form;
class Section;
class SegmentedPicker;
} // namespace SettingsKit

// What the General tab reaches outside the settings object. Tests replace what cannot run here;
// `app()` gives the application's own.
struct GeneralTabServices {
    AppSettings* settings = nullptr;
    SystemPermissions* permissions = nullptr;
    Account* account = nullptr;
    LoginItem* loginItem = nullptr;
    std::function<void(const QUrl&)> openURL;
    // Asks the user for applications; answers the chosen desktop files (empty: cancelled).
    std::function<QStringList(QWidget* parent)> chooseApps;
    // Whether a key may go unencrypted to this host.
    std::function<bool(QWidget* parent, const QString& host)> confirmPlainHttp;
    // The on-device recogniser's readiness text and its model download; both block.
    std::function<QString(const QString& language)> localStatus;
    std::function<void(const QString& language)> downloadModel;
    std::function<void(const QString& language)> prepareLivePreview;
    std::function<bool()> requestSpeechAuthorization;
    std::function<std::vector<AudioDevice>()> inputs;
    std::function<std::optional<AudioDevice>(bool preferBuiltIn)> automaticInput;
    std::function<AudioDevices::Kind(const AudioDevice&)> kind;
    std::function<QString()> appleModelStatus;
    // The display name of an application by bundle identifier; none when it is not installed.
    std::function<std::optional<QString>(const QString& bundleID)> appName;
    // Rows other parts of the settings window contribute by name ("IndicRow", "WhisperRow",
    // "SpokenLanguagesRow"); null leaves the row out.
    std::function<QWidget*(const QString& name)> row;

    static GeneralTabServices app();
    // The desktop's file dialog over the installed applications' desktop files.
    static QStringList chooseAppsDialog(QWidget* parent);
    // The installed application's name from its desktop file.
    static std::optional<QString> installedAppName(const QString& bundleID);
};

// The first tab of the Settings page: try dictation, the account, the talk key and shortcuts,
// transcription, clean-up, behaviour and permissions. Built anew each time the tab is shown, so
// its own state (the try-it text, the key test, the model status) starts fresh.
//
// Main thread. Borrows every service; they must outlive the tab.
class GeneralTab final : public QWidget {
    Q_OBJECT

public:
    explicit GeneralTab(GeneralTabServices services, QWidget* parent = nullptr);
    ~GeneralTab() override;

    // Read by the sections.
    QString talkHelp() const;
    bool isFullyPrivate() const;
    const KeyStatus& keyStatus() const { return m_keyStatus; }
    QString localStatus() const { return m_localStatus; }
    bool downloading() const { return m_downloading; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    const std::vector<AudioDevice>& devices() const { return m_devices; }
    PermissionsModel& permissions() { return *m_permissions; }
    SettingsKit::Form* form() const { return m_form; }

    void testKey();
    void refreshLocalStatus();
    void downloadLocal();
    void addBlockedApp();
    void setLaunchAtLogin(bool on);
    // Re-reads the microphones.
    void reloadDevices();

    // The display name of a bundle identifier, as the blocked-apps list shows it.
    QString displayName(const QString& bundleID) const;
    // The microphone picker's choices: (stored UID, label); a null label is the divider.
    QList<std::pair<QString, QString>> microphoneChoices() const;
    static QString talkKeyChoiceLabel(int hotkey);

Q_SIGNALS:
    void keyStatusChanged();
    void localStatusChanged();
    void devicesChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildTryIt();
    void buildShortcut();
    void buildMoreShortcuts();
    void buildGettingStarted();
    void buildTranscription();
    void buildCleanup();
    void buildBehavior();
    void buildPermissions();
    QWidget* fieldRow(const QString& label, QString (AppSettings::*get)() const,
                      void (AppSettings::*set)(const QString&), void (AppSettings::*changed)(),
                      const std::function<QString()>& placeholder);
    QWidget* localModelRow(const QString& label, bool alwaysButton);
    void setKeyStatus(const KeyStatus& status);
    void setLocalStatus(const QString& status);
    void captionsTurnedOn();
    void rebuildBlockedApps();

    GeneralTabServices m_services;
    AppSettings& m_settings;
    std::unique_ptr<PermissionsModel> m_permissions;
    KeyTest m_keyTest;
    KeyStatus m_keyStatus;
    // Why the last key typed here could not be kept; none once a write went through.
    std::optional<QString> m_keyNotSaved;
    QString m_localStatus = QStringLiteral("Checking…");
    bool m_downloading = false;
    bool m_launchAtLogin = false;
    std::vector<AudioDevice> m_devices;
    // Each status query carries the next number; only the newest one's answer is shown.
    quint64 m_statusQuery = 0;
    bool m_shownOnce = false;

    SettingsKit::Form* m_form = nullptr;
    QWidget* m_blockedList = nullptr;
    QPointer<QObject> m_deviceWatch;
};

} // namespace talvoren
