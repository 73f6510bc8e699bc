#pragma once

#include "platform/Async.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>
#include <stdexcept>

namespace talvoren {

// The self-updater: finds a newer release in the release feed, offers it, and installs it after
// proving it is the one the feed names (SHA-256) and that the maker signed it (Ed25519 with the
// release key built into the program). A release is a .tar.gz of the installed folder, whose one
// top entry is "Talvoren/", with a detached signature at the archive's URL plus ".sig".
//
// Main thread; downloads and checks run off it.
class Updater : public QObject {
    Q_OBJECT

public:
    struct Release {
        QString version; // dotted numbers only
        QUrl url;
        QString sha256;
        QStringList notes;
        std::optional<QString> minimumSystemVersion;

        // None for a missing or mistyped key, a URL that isn't absolute, or a version that isn't
        // dotted numbers (it later names files).
        static std::optional<Release> fromJson(const QJsonObject& json);
    };

    class UpdateError : public std::runtime_error {
    public:
        enum class Kind { signature, tool, download, checksum, version };
        UpdateError(Kind kind, const QString& detail = {});
        Kind kind() const { return m_kind; }
        QString message() const { return QString::fromUtf8(what()); }

    private:
        Kind m_kind;
    };

    // What the updater asks of the windowing side; the app shows windows, tests record.
    struct Prompts {
        // The outcome of something the user did (a check by hand, an install): modal.
        std::function<void(const QString& title, const QString& text)> alert;
        // Shows the offer, or, while one is open, puts this one in its place (`answer` is then
        // empty: the open one's answer stands). `asked`: the user checked by hand, so the offer
        // comes to the front; otherwise it shows beside the user's program without taking the
        // keyboard. `answer` runs once, true when the user chose "Install and Relaunch".
        std::function<void(const QString& title, const QString& text, bool asked,
                           std::function<void(bool install)> answer)>
            offer;
        std::function<void(const QUrl&)> openPage;
        // Starts the installed program again with these arguments and quits this one.
        std::function<void(const QString& program, const QStringList& arguments)> relaunch;
    };

    // How large a release may be: the archive as downloaded, and all that unpacking it writes.
    // The release is a few tens of megabytes; past these it is refused, never read or written on.
    struct Limits {
        qint64 archiveBytes = qint64(512) * 1024 * 1024;
        qint64 unpackedBytes = qint64(2) * 1024 * 1024 * 1024;
    };

    struct Paths {
        QString installFolder; // the per-user install, ~/.local/opt/Talvoren
        QString runningFolder; // the folder of the running executable
        QString stagingRoot;   // private folder for downloads and dry runs
    };

    Updater(Preferences& prefs, HttpClient& http, const QString& feedURL, const QByteArray& releaseKey,
            const Paths& paths, Prompts prompts, QObject* parent = nullptr);
    // Stops a check or a download still on its way, which use this object off the main thread, and
    // waits for it.
    ~Updater() override;
    static Updater& shared();

    static QString currentVersion();
    static bool isNewer(const QString& a, const QString& b);
    // TALVOREN_UPDATE_FEED, else the service's "/updates.json".
    static QString feedURL();
    // The release public key (32 raw bytes): the built-in one, unless TALVOREN_RELEASE_KEY names
    // another in base64 (test runs).
    static QByteArray releaseKey();
    // The running system's version, dotted numbers (the kernel's).
    static QString systemVersion();
    static QString installFolder();

    std::optional<Release> available() const { return m_available; }
    bool installing() const { return m_installing; }
    std::function<void()> onChange;
    // Only for tests: the system version the minimum is compared with.
    void setSystemVersion(const QString& version) { m_systemVersion = version; }
    // Only for tests: smaller limits than a release's.
    void setLimits(const Limits& limits) { m_limits = limits; }

    void start();
    // One check; `userInitiated` shows the outcome either way. Emits checkEnded when done.
    void check(bool userInitiated);
    // Offers `release`; an offer that is open shows it from now on, and installs it when accepted.
    void offer(const Release& release, bool asked = true);
    // Emits installEnded unless it relaunched.
    void install(const Release& release);

    // Blocking, not on the main thread. The feed's release, or throws.
    Release fetchFeed() const;
    // Blocking: downloads the archive and its signature into a new private folder under `parent`,
    // checks both and unpacks it there. Returns the unpacked "Talvoren" folder, whose VERSION is
    // the feed's; the folder holding it is removed by the caller. Throws UpdateError, HttpError or
    // std::runtime_error.
    QString downloadAndVerify(const Release& release, const QString& parent) const;
    // Blocking: the developer dry run's one line; installs and changes nothing.
    QString dryRun() const;

Q_SIGNALS:
    void checkEnded();
    void installEnded();

private:
    void setInstalling(bool value);
    bool isPerUserInstall() const;

    Preferences& m_prefs;
    HttpClient& m_http;
    QString m_feedURL;
    QByteArray m_releaseKey;
    Paths m_paths;
    Prompts m_prompts;
    QString m_systemVersion;
    Limits m_limits;
    std::optional<Release> m_available;
    bool m_installing = false;
    // The release the open offer shows, which its "Install and Relaunch" installs.
    std::optional<Release> m_offered;
    QTimer m_timer;
    Async::Outstanding m_work;
    // Cancelled when the object goes.
    CancellationToken m_cancel;
};

} // namespace talvoren
