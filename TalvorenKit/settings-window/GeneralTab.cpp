/*
 * Runs the General tab's state and background work, while the section builders lay out the rows.
 * The constructor takes its settings and system access from one bundle of services, connects the
 * settings' signals, then builds the sections in display order. Changes flow one way: a method
 * updates a member and emits a signal, and sections redraw from the getters. Slow on-device speech
 * calls run on a worker thread and report back through Async::then, where a guarded pointer and a
 * query number discard answers that come too late. Device lists and permission polling follow the
 * tab's visibility.
 */
#include "settings-window/GeneralTab.h"

#include "cleanup/AppleModel.h"
#include "platform/AppIdentity.h"
#include "platform/AppNotifications.h"
#include "platform/Async.h"
#include "platform/LoginItem.h"
#include "platform/SystemPermissions.h"
#include "platform/linux/DesktopEntries.h"
#include "settings-window/AccountSection.h"
#include "settings/AppSettings.h"
#include "settings/Permissions.h"
#include "speech/LivePreview.h"
#include "speech/LocalSpeech.h"
#include "ui/SettingsKit.h"
#include "web/Account.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace talvoren {

// Blocks in a modal dialog that allows several files to be picked. Cancelling gives an empty list,
// which callers can treat as nothing chosen.
QStringList GeneralTabServices::chooseAppsDialog(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("chooseApps"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Applications (*.desktop)"));
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // Qt lists the user's own folder first and system folders after it, so the last is usually
    // where most applications are, for example /usr/share/applications after
    // ~/.local/share/applications.
    dialog.setDirectory(folders.isEmpty() ? QStringLiteral("/usr/share/applications") : folders.last());
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Turn Off Here"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

// Tries the candidate desktop ids in order and takes the first with a usable name; an entry whose
// name is empty is passed over and the next id tried.
std::optional<QString> GeneralTabServices::installedAppName(const QString& bundleID) {
    for (const QString& id : AppIdentity::desktopIds(bundleID))
        if (const auto entry = DesktopEntries::find(id); entry && !entry->name.isEmpty()) return entry->name;
    return std::nullopt;
}

GeneralTabServices GeneralTabServices::app() {
    GeneralTabServices s;
    s.settings = &AppSettings::shared();
    s.permissions = &SystemPermissions::system();
    s.account = &Account::shared();
    s.loginItem = &LoginItem::system();
    s.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    s.chooseApps = &GeneralTabServices::chooseAppsDialog;
    // No is the default button, so pressing Enter by habit refuses, and closing the box counts as
    // a refusal too.
    s.confirmPlainHttp = [](QWidget* parent, const QString& host) {
        return QMessageBox::question(
                   parent, QStringLiteral("Send the key unencrypted?"),
                   QStringLiteral(
                       "%1 doesn't use https, so your key would travel over the network unencrypted. "
                       "Test it anyway?")
                       .arg(host),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    s.localStatus = [](const QString& language) { return LocalSpeech::status(language); };
    s.downloadModel = [](const QString& language) { LocalSpeech::downloadModel(language); };
    s.prepareLivePreview = [](const QString& language) { LivePreview::prepare(language); };
    s.requestSpeechAuthorization = [] { return LocalSpeech::requestAuthorization(); };
    s.inputs = [] { return AudioDevices::inputs(); };
    s.automaticInput = [](bool preferBuiltIn) { return AudioDevices::automatic(preferBuiltIn); };
    s.kind = [](const AudioDevice& device) { return AudioDevices::kind(device); };
    s.appleModelStatus = [] { return AppleModel::status(); };
    s.appName = &GeneralTabServices::installedAppName;
    return s;
}

// Initialisation follows the declaration order in the header: m_services must come before the
// members that read from it. The settings and permissions pointers are dereferenced here and must
// not be null, whereas a null login item just reads as off.
GeneralTab::GeneralTab(GeneralTabServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_settings(*m_services.settings),
      m_permissions(std::make_unique<PermissionsModel>(*m_services.permissions)),
      m_launchAtLogin(m_services.loginItem && m_services.loginItem->isEnabled()) {
    setObjectName(QStringLiteral("GeneralTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsKit::Form(this);
    layout->addWidget(m_form);

    // Without a confirmation function the answer is no, so a key is not approved for plain http by
    // default.
    m_keyTest.confirmPlainHttp = [this](const QString& host) {
        return m_services.confirmPlainHttp && m_services.confirmPlainHttp(this, host);
    };
    connect(&m_keyTest, &KeyTest::finished, this, &GeneralTab::setKeyStatus);
    // A result belongs to the key and provider it was run with; once either changes it is moot.
    connect(&m_settings, &AppSettings::apiKeyChanged, this, [this] {
        // The running test is dropped before the status is reset, so that its late result does not
        // replace the idle status.
        m_keyTest.forget();
        setKeyStatus(KeyStatus::idle());
    });
    connect(&m_settings, &AppSettings::keyNotRead, this, &GeneralTab::keyStatusChanged);
    // The reason is stored apart from the test status, which hasn't changed, so the signal is
    // emitted directly instead of through setKeyStatus.
    connect(&m_settings, &AppSettings::keyNotSaved, this, [this](const QString& why) {
        m_keyNotSaved = why;
        Q_EMIT keyStatusChanged();
    });
    // A failed save concerned the previous provider's key, so that message goes too. The local
    // status is asked for again because the new provider may be the first to need it.
    connect(&m_settings, &AppSettings::providerChanged, this, [this] {
        m_keyTest.forget();
        m_keyNotSaved.reset();
        setKeyStatus(KeyStatus::idle());
        refreshLocalStatus();
    });
    connect(&m_settings, &AppSettings::languageChanged, this, [this] {
        if (m_services.prepareLivePreview) m_services.prepareLivePreview(m_settings.language());
        refreshLocalStatus();
    });
    // A hidden tab skips the reload; showEvent reads the list afresh when it appears.
    connect(&AppNotifications::shared(), &AppNotifications::audioDevicesChanged, this, [this] {
        if (isVisible()) reloadDevices();
    });

    // The order of these calls is the order of the sections on screen.
    buildTryIt();
    auto* account = m_form->addSection(QStringLiteral("Account"));
    if (m_services.account) account->addRow(new AccountSection(*m_services.account));
    buildShortcut();
    buildMoreShortcuts();
    buildGettingStarted();
    buildTranscription();
    buildCleanup();
    buildBehavior();
    buildPermissions();
}

// Defined here, where PermissionsModel is a complete type; the header only declares it, and
// unique_ptr could not delete it from there.
GeneralTab::~GeneralTab() = default;

// Devices and model status may have changed while the tab was hidden, so both are read again.
// Polling started here is stopped in hideEvent.
void GeneralTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_permissions->startPolling();
    reloadDevices();
    refreshLocalStatus();
}

void GeneralTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_permissions->stopPolling();
}

void GeneralTab::reloadDevices() {
    m_devices = m_services.inputs ? m_services.inputs() : std::vector<AudioDevice>{};
    Q_EMIT devicesChanged();
}

bool GeneralTab::isFullyPrivate() const {
    return m_settings.provider() == Provider::local && m_settings.cleanupMode() != CleanupMode::api;
}

void GeneralTab::setKeyStatus(const KeyStatus& status) {
    m_keyStatus = status;
    Q_EMIT keyStatusChanged();
}

void GeneralTab::testKey() {
    // A saved key the keyring did not give is asked for again: the test waits for it.
    m_settings.readKeyAgain();
    // Set before the test starts, so a result that comes back at once is not overwritten by the
    // testing status.
    setKeyStatus(KeyStatus::testing());
    m_keyTest.start(m_settings.endpoint());
}

void GeneralTab::setLocalStatus(const QString& status) {
    m_localStatus = status;
    Q_EMIT localStatusChanged();
}

// Asks for the on-device recogniser's readiness when some setting makes use of it: a provider that
// doesn't transcribe in the cloud, the offline fallback, the live preview or captions. Otherwise
// the last text stays.
void GeneralTab::refreshLocalStatus() {
    const bool used = !transcribesInCloud(m_settings.provider()) || m_settings.offlineFallback() ||
                      m_settings.livePreview() || m_settings.showCaptions();
    if (!used || !m_services.localStatus) return;
    // Numbers the query so that a slow answer can be told from a current one. If query 1 asks
    // about English and a language change starts query 2, the answer to 1 finds the counter at 2
    // and is dropped.
    const quint64 query = ++m_statusQuery;
    const QString language = m_settings.language();
    QPointer<GeneralTab> self(this);
    // The worker gets its own copies of the function and the language and does not touch the tab,
    // which may be destroyed while the call blocks.
    Async::then(QtConcurrent::run([status = m_services.localStatus, language] { return status(language); }),
                this, [self, query](const QString& status) {
                    if (self && query == self->m_statusQuery) self->setLocalStatus(status);
                });
}

// One download at a time: the flag is set before the worker starts and cleared in the reply, so
// further clicks in between do nothing.
void GeneralTab::downloadLocal() {
    if (m_downloading || !m_services.downloadModel) return;
    m_downloading = true;
    Q_EMIT localStatusChanged();
    const QString language = m_settings.language();
    QPointer<GeneralTab> self(this);
    Async::then(
        QtConcurrent::run([download = m_services.downloadModel, language]() -> std::optional<QString> {
            // Failures travel back as a text value, since the reply needs something to show; an
            // empty optional means success.
            try {
                download(language);
                return std::nullopt;
            } catch (const LocalSpeechError& error) {
                return error.message();
            } catch (const std::exception& error) {
                return QString::fromUtf8(error.what());
            }
        }),
        this, [self, language](const std::optional<QString>& failure) {
            if (!self) return;
            if (failure) {
                // Newer than any status query still on its way.
                ++self->m_statusQuery;
                // Written directly instead of through setLocalStatus, so that the single signal
                // below announces the text and the cleared flag together.
                self->m_localStatus = *failure;
            }
            self->m_downloading = false;
            Q_EMIT self->localStatusChanged();
            // Uses the language that was downloaded, which may no longer be the selected one.
            if (self->m_services.prepareLivePreview) self->m_services.prepareLivePreview(language);
            self->refreshLocalStatus();
        });
}

// The permission request runs on a worker because it may block. Its answer is ignored: preview and
// status are refreshed either way.
void GeneralTab::captionsTurnedOn() {
    QPointer<GeneralTab> self(this);
    auto ask = m_services.requestSpeechAuthorization;
    Async::then(QtConcurrent::run([ask] { return ask ? ask() : false; }), this, [self](bool) {
        if (!self) return;
        if (self->m_services.prepareLivePreview)
            self->m_services.prepareLivePreview(self->m_settings.language());
        self->refreshLocalStatus();
    });
}

void GeneralTab::setLaunchAtLogin(bool on) {
    // A refused change is followed by one request for the state the service reports instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_launchAtLogin = on;
        if (!m_services.loginItem || m_services.loginItem->setEnabled(on)) break;
        const bool actual = m_services.loginItem->isEnabled();
        // Refused, yet already in the wanted state: nothing is left to ask for.
        if (actual == on) break;
        on = actual;
    }
    // The service has the last word. Asking for on and being refused leads to one request for off,
    // and the flag ends up as whatever is then reported.
    m_launchAtLogin = m_services.loginItem ? m_services.loginItem->isEnabled() : false;
}

} // namespace talvoren
