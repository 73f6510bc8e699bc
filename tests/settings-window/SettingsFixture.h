#pragma once

#include "platform/LoginItem.h"
#include "settings-window/GeneralTab.h"
#include "settings/AppSettings.h"
#include "support/FakeSystemPermissions.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>

namespace talvoren::testing {

// A login item whose answers the test sets; records what it was asked.
class FakeLoginItem final : public LoginItem {
public:
    bool enabled = false;
    bool refuse = false;
    QList<bool> requests;

    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool on) override {
        requests << on;
        if (refuse) return false;
        enabled = on;
        return true;
    }
};

// A scripted answer the test may swap while the tab's workers are calling it.
template <typename Signature> class Swappable {
public:
    template <typename F> Swappable(F f) : m_function(std::move(f)) {}
    template <typename F> Swappable& operator=(F f) {
        const std::lock_guard lock(m_mutex);
        m_function = std::move(f);
        return *this;
    }
    std::function<Signature> get() const {
        const std::lock_guard lock(m_mutex);
        return m_function;
    }

private:
    mutable std::mutex m_mutex;
    std::function<Signature> m_function;
};

// One user's stores, the settings object over them and the General tab's other services, each
// one that cannot run here replaced by a scripted answer.
struct SettingsFixture {
    MemoryPreferences prefs;
    MemoryPreferences scratch;
    MemorySecretStore secrets;
    FakeSystemPermissions permissions;
    FakeLoginItem login;
    std::unique_ptr<AppSettings> settings;
    std::vector<AudioDevice> devices;
    QSet<QString> loopbacks; // UIDs of devices that carry other programs' sound
    std::optional<QString> automatic;
    QStringList chosenApps;
    QList<QUrl> opened;
    QStringList confirmedHosts;
    bool confirmAnswer = false;
    Swappable<QString(const QString&)> localStatus = [](const QString&) { return QStringLiteral("Ready"); };
    Swappable<void(const QString&)> download = [](const QString&) {};

    SettingsFixture() { reopen(); }
    // The tab's workers call back into this fixture: none may outlive it.
    ~SettingsFixture() { QThreadPool::globalInstance()->waitForDone(); }

    // The settings as the next launch loads them.
    void reopen() {
        settings.reset();
        settings = std::make_unique<AppSettings>(prefs, scratch, secrets, LocaleInfo{});
    }

    GeneralTabServices services() {
        GeneralTabServices s;
        s.settings = settings.get();
        s.permissions = &permissions;
        s.loginItem = &login;
        s.openURL = [this](const QUrl& url) { opened << url; };
        s.chooseApps = [this](QWidget*) { return chosenApps; };
        s.confirmPlainHttp = [this](QWidget*, const QString& host) {
            confirmedHosts << host;
            return confirmAnswer;
        };
        s.localStatus = [this](const QString& language) { return localStatus.get()(language); };
        s.downloadModel = [this](const QString& language) { download.get()(language); };
        s.prepareLivePreview = [](const QString&) {};
        s.requestSpeechAuthorization = [] { return true; };
        s.inputs = [this] { return devices; };
        s.automaticInput = [this](bool) -> std::optional<AudioDevice> {
            if (!automatic) return std::nullopt;
            return AudioDevice{0, QStringLiteral("auto"), *automatic};
        };
        s.kind = [this](const AudioDevice& d) {
            return loopbacks.contains(d.uid) ? AudioDevices::Kind::loopback : AudioDevices::Kind::external;
        };
        s.appleModelStatus = [] { return QStringLiteral("Unavailable"); };
        s.appName = [](const QString& id) -> std::optional<QString> {
            if (id == QLatin1String("org.mozilla.firefox")) return QStringLiteral("Firefox");
            return std::nullopt;
        };
        return s;
    }
};

// Lets every piece of work on the thread pool end and delivers what it sent to the main thread.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

template <typename T> T* child(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

// The first button under `root` showing this text.
inline QAbstractButton* buttonTitled(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Whether a widget would be on screen with its window shown: it and every parent up to `root`
// are not hidden.
inline bool shown(const QWidget* widget, const QWidget* root) {
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget())
        if (w->isHidden()) return false;
    return widget != nullptr;
}

} // namespace talvoren::testing
