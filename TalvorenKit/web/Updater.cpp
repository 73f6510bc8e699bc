/*
 * Finds newer releases in a feed and offers them to the user. start() arms the timers, and each
 * tick runs check(), which calls fetchFeed() on a pool thread and handles the result in a
 * continuation tied to this object. A newer release becomes m_available and goes to offer(), which
 * keeps it in m_offered until the user answers; a yes hands it to install(). Windows, the browser
 * and the restart go through the Prompts functions, which appPrompts() fills in for the app.
 */
#include "web/Updater.h"

#include "Version.h"
#include "platform/Async.h"
#include "platform/Folders.h"
#include "platform/Questions.h"
#include "ui/Fronting.h"
#include "web/WebService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtConcurrent>

namespace talvoren {

namespace {

// Holds the version last offered, so a background check brings up the same version once and then
// keeps quiet about it.
const QString announcedKey = QStringLiteral("update.announced");

// The maker's release key; its private half never leaves the release machine.
constexpr char builtInReleaseKey[] = "oKdtIvsSsTQlV8R+7QyfQlflHjK9QZ+z+g1B2q+Ufns=";

bool isVersion(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return form.match(text).hasMatch();
}

Updater::Prompts appPrompts() {
    Updater::Prompts prompts;
    prompts.alert = [](const QString& title, const QString& text) {
        // The outcome of a check or an install comes a while after the click: a user who went on
        // in another program meanwhile keeps the keyboard there.
        if (Questions::keyboardIsElsewhere()) {
            auto* box = new QMessageBox(QMessageBox::NoIcon, title, title, QMessageBox::Ok);
            box->setInformativeText(text);
            Questions::keepTitleWhole(*box, title);
            Questions::askUnasked(box, {});
            return;
        }
        QMessageBox box(QMessageBox::NoIcon, title, title, QMessageBox::Ok);
        box.setInformativeText(text);
        box.exec();
    };
    prompts.offer = [](const QString& title, const QString& text, bool asked,
                       std::function<void(bool)> answer) {
        // One box serves every offer while it exists; the QPointer turns null when the box is
        // deleted, and the next offer builds a new one. The answer is bound when the box is built,
        // so a later call that finds it open updates the texts and drops its own `answer`.
        static QPointer<QMessageBox> open;
        if (!open) {
            auto* box = new QMessageBox(QMessageBox::NoIcon, title, title);
            box->setWindowModality(Qt::NonModal);
            QPushButton* install =
                box->addButton(QObject::tr("Install and Relaunch"), QMessageBox::AcceptRole);
            // Return and Escape keep the running copy: only a deliberate choice installs.
            install->setAutoDefault(false);
            QPushButton* later = box->addButton(QObject::tr("Later"), QMessageBox::RejectRole);
            box->setDefaultButton(later);
            box->setEscapeButton(later);
            Questions::whenAnswered(box, [answer, install](QAbstractButton* chosen) {
                if (answer) answer(chosen && chosen == install);
            });
            open = box;
        }
        open->setWindowTitle(title);
        open->setText(title);
        open->setInformativeText(text);
        Questions::keepTitleWhole(*open, title);
        if (!asked || Questions::keyboardIsElsewhere()) {
            Questions::showUnasked(*open);
            return;
        }
        open->show();
        Fronting::bringToFront(open);
    };
    prompts.openPage = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    prompts.relaunch = [](const QString& program, const QStringList& arguments) {
        QProcess::startDetached(program, arguments);
        QCoreApplication::quit();
    };
    return prompts;
}

} // namespace

// Accepts or refuses the entry as a whole: one bad field, even a single note that isn't a string,
// gives nullopt instead of a partly filled release. For `sha256` and the minimum only the JSON
// type is looked at here, not the text.
std::optional<Updater::Release> Updater::Release::fromJson(const QJsonObject& json) {
    const QJsonValue version = json.value(QStringLiteral("version"));
    const QJsonValue url = json.value(QStringLiteral("url"));
    const QJsonValue sha = json.value(QStringLiteral("sha256"));
    const QJsonValue notes = json.value(QStringLiteral("notes"));
    const QJsonValue minimum = json.value(QStringLiteral("minimumSystemVersion"));
    if (!version.isString() || !url.isString() || !sha.isString() || !notes.isArray()) return std::nullopt;
    if (!minimum.isUndefined() && !minimum.isNull() && !minimum.isString()) return std::nullopt;
    Release out;
    out.version = version.toString();
    if (!isVersion(out.version)) return std::nullopt;
    out.url = QUrl(url.toString(), QUrl::StrictMode);
    // A URL without a scheme parses as valid but relative, so validity alone would let
    // "files/a.tar.gz" through.
    if (!out.url.isValid() || out.url.isRelative()) return std::nullopt;
    out.sha256 = sha.toString();
    for (const QJsonValue& line : notes.toArray()) {
        if (!line.isString()) return std::nullopt;
        out.notes << line.toString();
    }
    if (minimum.isString()) out.minimumSystemVersion = minimum.toString();
    return out;
}

// The text has to exist before the base class is built, so a lambda called on the spot makes it
// from the parameter `kind`; m_kind isn't set yet. `detail` goes inside the sentence for
// signature, is the whole message for tool and version, and is ignored for download and checksum.
Updater::UpdateError::UpdateError(Kind kind, const QString& detail)
    : std::runtime_error([&] {
          switch (kind) {
          case Kind::signature:
              return QStringLiteral(
                         "The new version isn't signed by Talvoren's developer, so it wasn't installed. (%1)")
                  .arg(detail)
                  .toStdString();
          case Kind::tool:
              return detail.toStdString();
          case Kind::download:
              return std::string("The download failed. Please try again later.");
          case Kind::checksum:
              return std::string("The download didn't match the published checksum, so it wasn't installed.");
          case Kind::version:
              return detail.toStdString();
          }
          return std::string();
      }()),
      m_kind(kind) {}

Updater::Updater(Preferences& prefs, HttpClient& http, const QString& feedURL, const QByteArray& releaseKey,
                 const Paths& paths, Prompts prompts, QObject* parent)
    : QObject(parent), m_prefs(prefs), m_http(http), m_feedURL(feedURL), m_releaseKey(releaseKey),
      m_paths(paths), m_prompts(std::move(prompts)), m_systemVersion(systemVersion()) {
    m_timer.setInterval(21'600'000);
    connect(&m_timer, &QTimer::timeout, this, [this] { check(false); });
}

Updater::~Updater() {
    // Cancelling comes first: a request carries this token, so a fetch under way can end early,
    // where waiting alone could last as long as its timeout.
    m_cancel.cancel();
    m_work.waitForAll();
}

Updater& Updater::shared() {
    static const std::unique_ptr<Preferences> prefs = PreferencesDomains::standard();
    static Updater* instance = new Updater(
        *prefs, WebService::http(), feedURL(), releaseKey(),
        Paths{installFolder(), QCoreApplication::applicationDirPath(), Folders::privateTemp()}, appPrompts());
    return *instance;
}

QString Updater::currentVersion() {
    const QString version = QStringLiteral(TALVOREN_VERSION);
    return version.isEmpty() ? QStringLiteral("0") : version;
}

// Compares number by number from the left, with missing places as 0: "0.10.0" beats "0.9.9" since
// 10 > 9, and "1.2" equals "1.2.0", which gives false both ways round. Pieces that aren't numbers
// or overflow qint64 count as 0, so "1.x" compares as "1.0".
bool Updater::isNewer(const QString& a, const QString& b) {
    const auto numbers = [](const QString& text) {
        QList<qint64> out;
        for (const QString& piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 n = piece.toLongLong(&ok);
            // A piece with a blank anywhere is no number as a whole.
            const bool blank = std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.isSpace(); });
            out << (ok && !blank ? n : 0);
        }
        return out;
    };
    const QList<qint64> x = numbers(a), y = numbers(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q;
    }
    return false;
}

QString Updater::feedURL() {
    static const QString url =
        WebService::overridable("TALVOREN_UPDATE_FEED", WebService::site() + QStringLiteral("/updates.json"));
    return url;
}

QByteArray Updater::releaseKey() {
    const QByteArray text = qEnvironmentVariableIsSet("TALVOREN_RELEASE_KEY")
                                ? qgetenv("TALVOREN_RELEASE_KEY")
                                : QByteArray(builtInReleaseKey);
    return QByteArray::fromBase64(text.trimmed());
}

// Takes the leading numbers of the kernel's release: "6.8.0-45-generic" gives "6.8.0". Without a
// leading digit the result is empty, which isNewer() treats as zeros, so any minimum above 0 is
// then unmet.
QString Updater::systemVersion() {
    static const QRegularExpression numbers(QStringLiteral("^[0-9]+(\\.[0-9]+)*"));
    return numbers.match(QSysInfo::kernelVersion()).captured(0);
}

QString Updater::installFolder() {
    return QDir::homePath() + QStringLiteral("/.local/opt/Talvoren");
}

// Runs beside the main thread with no lock on this object, so it may read only members that stay
// unchanged after construction. Keep to that when adding to it.
Updater::Release Updater::fetchFeed() const {
    HttpRequest request;
    request.url = QUrl(m_feedURL);
    request.timeout = std::chrono::seconds(15);
    request.cancel = m_cancel;
    // A feed is a few lines of JSON.
    request.maxReplyBytes = 1024 * 1024;
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("User-Agent", "Talvoren/" + currentVersion().toUtf8());
    const HttpResponse response = m_http.perform(request);
    if (response.status != 200)
        throw std::runtime_error("The release feed answered with status " + std::to_string(response.status) +
                                 ".");
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const auto release = document.isObject() ? Release::fromJson(document.object()) : std::nullopt;
    if (!release) throw std::runtime_error("The release feed couldn't be read.");
    return *release;
}

void Updater::start() {
    // The first check comes 20 seconds after start(). The repeating timer counts from start() too,
    // so its first tick comes after 6 hours (21,600,000 ms).
    QTimer::singleShot(20'000, this, [this] { check(false); });
    m_timer.start();
}

void Updater::check(bool userInitiated) {
    QFuture<std::optional<Release>> checking = QtConcurrent::run([this]() -> std::optional<Release> {
        try {
            return fetchFeed();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    // Registered before the future is moved away below, so the destructor can wait for it.
    m_work.add(checking);
    Async::then(std::move(checking), this,
                [this, userInitiated](std::optional<Release> release) {
                    // A failed check leaves m_available as it was, so a release found earlier
                    // isn't forgotten.
                    if (!release) {
                        if (userInitiated)
                            m_prompts.alert(tr("Couldn't check for updates"),
                                            tr("Check your internet connection and try again."));
                        Q_EMIT checkEnded();
                        return;
                    }
                    // With a minimum of "6.1", a system at "5.15.0" is too old (6 > 5), while
                    // "6.1.0" passes, as equal versions aren't newer.
                    const bool tooOld = release->minimumSystemVersion &&
                                        isNewer(*release->minimumSystemVersion, m_systemVersion);
                    if (!isNewer(release->version, currentVersion()) || tooOld) {
                        m_available.reset();
                        if (onChange) onChange();
                        if (userInitiated)
                            m_prompts.alert(
                                tr("You're up to date"),
                                QStringLiteral("Talvoren %1 is the newest version.").arg(currentVersion()));
                        Q_EMIT checkEnded();
                        return;
                    }
                    m_available = release;
                    if (onChange) onChange();
                    // A background check raises no prompt for a version already announced, but
                    // m_available is set by then, so the UI still knows of it. A check by hand
                    // goes on to the offer regardless.
                    if (!userInitiated && m_prefs.stringValue(announcedKey) == release->version) {
                        Q_EMIT checkEnded();
                        return;
                    }
                    // Recorded when offered, not when accepted, so "Later" also ends background
                    // offers of this version.
                    m_prefs.setString(announcedKey, release->version);
                    Q_EMIT checkEnded();
                    offer(*release, userInitiated);
                });
}

void Updater::offer(const Release& release, bool asked) {
    QStringList lines;
    for (const QString& note : release.notes.mid(0, 6))
        lines << QStringLiteral("• ") + note;
    const QString text =
        QStringLiteral("You have %1.\n\n").arg(currentVersion()) + lines.join(QLatin1Char('\n'));
    const QString title = QStringLiteral("Talvoren %1 is available").arg(release.version);
    // One offer at a time, always of the newest release found: a check while it waits puts its
    // release in the open one, which then installs that.
    const bool open = m_offered.has_value();
    // Set before the prompt is called, because an answer given during that call would otherwise
    // find m_offered empty and be ignored.
    m_offered = release;
    if (open) {
        m_prompts.offer(title, text, asked, {});
        return;
    }
    QPointer<Updater> self(this);
    // The lambda holds no release but reads m_offered when the answer comes: opened for 0.35.0 and
    // refreshed with 0.36.0, it installs 0.36.0. The exchange empties m_offered on a refusal too,
    // so the next offer counts as a new one. The QPointer covers an updater destroyed while the
    // offer waits.
    m_prompts.offer(title, text, asked, [self](bool accepted) {
        if (!self || !self->m_offered) return;
        const Release chosen = *std::exchange(self->m_offered, std::nullopt);
        if (accepted) self->install(chosen);
    });
}

// The flag changes before onChange runs, so a listener reading installing() gets the new value.
void Updater::setInstalling(bool value) {
    m_installing = value;
    if (onChange) onChange();
}

} // namespace talvoren
