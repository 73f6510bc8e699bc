#include "web/ShareSync.h"

#include "platform/Async.h"
#include "settings/AppSettings.h"
#include "settings/Keychain.h"
#include "web/SyncLists.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QtConcurrent>

namespace talvoren {

namespace {

const QString account = QStringLiteral("sync-code");
const QString eraseAccount = QStringLiteral("sync-erase");

// A sealed document of word lists and snippets; far more than any user's.
constexpr qint64 maxDocumentBytes = 8 * 1024 * 1024;
// Answers to a store or a deletion carry nothing the client reads.
constexpr qint64 maxAcknowledgementBytes = 64 * 1024;

QUrl withId(const QString& endpoint, const QString& id) {
    QUrl url(endpoint);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("id"), id);
    url.setQuery(query);
    return url;
}

// What a round carries from the worker back to the main thread.
struct Fetched {
    std::optional<SyncCrypto::Keys> keys;
    std::optional<SyncCrypto::Payload> remote;
    std::optional<QString> error;
};

QString describe(const std::exception& error) {
    if (const auto* sync = dynamic_cast<const ShareSync::SyncError*>(&error)) return sync->message();
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) return http->message();
    return QString::fromUtf8(error.what());
}

// Sends the request; a peer that answers but not in HTTP fails the round with `notHttp`, while
// transport errors are raised as they come.
HttpResponse performOr(HttpClient& http, const HttpRequest& request, const QString& notHttp) {
    try {
        return http.perform(request);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::badResponse) throw ShareSync::SyncError(notHttp);
        throw;
    }
}

} // namespace

ShareSync::ShareSync(AppSettings& settings, SecretStore& secrets, HttpClient& http, const QString& endpoint,
                     QObject* parent)
    : QObject(parent), m_settings(settings), m_secrets(secrets),
      m_secret(secrets, account, this, [this](const QString& why) { keyringRefused(why); }),
      m_eraseSecret(secrets, eraseAccount, this, [this](const QString& why) { keyringRefused(why); }),
      m_http(http), m_endpoint(endpoint) {
    readStored(false);
    // The keyring was unlocked, or the user asked again elsewhere (the key row's Try again).
    Keychain::whenRetried(m_secrets, this, [this] { readAgain(); });
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(3000);
    connect(&m_debounce, &QTimer::timeout, this, &ShareSync::syncNow);
    m_timer.setInterval(300'000);
    connect(&m_timer, &QTimer::timeout, this, &ShareSync::syncNow);
}

void ShareSync::readStored(bool late) {
    // A keyring that asks is read in the background; the code counts once it has answered.
    const bool code = Keychain::readsLater(m_secrets, account);
    if (!Keychain::readsLater(m_secrets, eraseAccount) && !code) {
        takeStored();
        if (late && !m_code.isEmpty()) syncNow();
        return;
    }
    m_reading = true;
    // Both answers, whichever comes first.
    Keychain::readLater(m_secrets, account, this, [this, late](const Keychain::ReadResult&) {
        Keychain::readLater(m_secrets, eraseAccount, this, [this, late](const Keychain::ReadResult&) {
            m_reading = false;
            takeStored();
            Q_EMIT changed();
            if (late && !m_code.isEmpty()) syncNow();
        });
    });
}

void ShareSync::takeStored() {
    m_unread = m_secret.refusal();
    if (!m_unread) m_unread = m_eraseSecret.refusal();
    // What the keyring would not give is not known to be empty: nothing is taken, so nothing writes
    // over it.
    if (m_unread || !m_code.isEmpty() || !m_pendingErase.isEmpty() || m_busy || m_erasing) return;
    m_code = m_secret.get();
    m_pendingErase = m_eraseSecret.get().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Stopped between keeping the deletion and removing the code: the user chose to turn off.
    if (m_pendingErase.contains(m_code)) {
        m_secret.set(QString());
        m_code.clear();
    }
}

QString ShareSync::couldNotRead(SecretStore::WriteResult why) {
    if (why == SecretStore::WriteResult::failed)
        return QStringLiteral("Your sync code couldn't be read: the keyring refused to give it. Until it is "
                              "read, sync stays as it was: unlock the keyring and choose Try again.");
    return QStringLiteral("Your sync code couldn't be read: the keyring stayed locked (its prompt was "
                          "dismissed). Until it is read, sync stays as it was: choose Try again and unlock "
                          "the keyring.");
}

std::optional<QString> ShareSync::codeProblem() const {
    if (!m_unread) return std::nullopt;
    return couldNotRead(*m_unread);
}

void ShareSync::readAgain() {
    if (m_reading || !m_unread) return;
    Keychain::retryReads(m_secrets);
    m_unread.reset();
    readStored(true);
    Q_EMIT changed();
}

ShareSync::~ShareSync() {
    m_roundCancel.cancel();
    m_eraseCancel.cancel();
    m_roundWork.waitForAll();
    m_farewell.waitForFinished();
}

ShareSync& ShareSync::shared() {
    static ShareSync* instance =
        new ShareSync(AppSettings::shared(), Keychain::systemStore(), WebService::http(), endpoint());
    return *instance;
}

QString ShareSync::endpoint() {
    static const QString url =
        WebService::overridable("TALVOREN_SYNC_URL", WebService::site() + QStringLiteral("/api/sync"));
    return url;
}

std::optional<SyncCrypto::Payload> ShareSync::fetch(HttpClient& http, const QString& endpoint,
                                                    const SyncCrypto::Keys& keys,
                                                    const CancellationToken& cancel) {
    HttpRequest request;
    request.url = withId(endpoint, keys.id);
    request.cancel = cancel;
    request.maxReplyBytes = maxDocumentBytes;
    const HttpResponse response = performOr(http, request, couldNotReach());
    if (response.status == 404) return std::nullopt;
    if (response.status != 200) throw SyncError(couldNotReach());
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!document.isObject() || !data.isString()) throw SyncError(couldNotReach());
    auto payload = SyncCrypto::open(keys.key, data.toString());
    if (!payload) throw SyncError(couldNotUnlock());
    return payload;
}

void ShareSync::upload(HttpClient& http, const QString& endpoint, const SyncCrypto::Keys& keys,
                       const SyncCrypto::Payload& payload, const CancellationToken& cancel) {
    const auto sealed = SyncCrypto::seal(keys.key, payload);
    if (!sealed) throw SyncError(couldNotEncrypt());
    HttpRequest request;
    request.url = QUrl(endpoint);
    request.method = "PUT";
    request.setHeader("Content-Type", "application/json");
    request.timeout = std::chrono::seconds(60);
    request.cancel = cancel;
    request.maxReplyBytes = maxAcknowledgementBytes;
    request.body =
        QJsonDocument(QJsonObject{{QStringLiteral("id"), keys.id}, {QStringLiteral("data"), *sealed}})
            .toJson(QJsonDocument::Compact);
    // Every device reads the document back no larger than this; a larger one would stop them all.
    if (qint64(request.body.size()) >= maxDocumentBytes)
        throw SyncError(QStringLiteral("Your words, snippets and tone rules are more than Talvoren sync can "
                                       "carry, so they weren't saved."));
    if (performOr(http, request, couldNotSave()).status != 200) throw SyncError(couldNotSave());
}

SyncCrypto::Payload ShareSync::local() const {
    SyncCrypto::Payload out;
    out.dictionary = m_settings.dictionary();
    for (const Snippet& s : m_settings.snippets())
        out.snippets.append({s.trigger, s.expansion});
    for (const AppToneRule& r : m_settings.toneRules())
        out.styles.append({r.bundleID, r.appName, toRaw(r.tone)});
    return out;
}

void ShareSync::start() {
    for (auto signal :
         {&AppSettings::dictionaryChanged, &AppSettings::snippetsChanged, &AppSettings::toneRulesChanged})
        connect(&m_settings, signal, this, [this] { m_debounce.start(); });
    m_timer.start();
    QTimer::singleShot(5000, this, &ShareSync::syncNow);
}

void ShareSync::syncNow() {
    // Every trigger first takes up a deletion still to be done; the round follows once it ended.
    if (!m_pendingErase.isEmpty() && !m_erasing && !m_busy && !m_applying) {
        erase();
        return;
    }
    startRound();
}

void ShareSync::startRound() {
    // While the synced copy is being deleted no round may store it again.
    if (m_applying || m_busy || m_erasing || m_code.isEmpty()) return;
    m_busy = true;
    Q_EMIT changed();
    const quint64 generation = m_generation;
    const CancellationToken cancel = m_roundCancel;
    const QString code = m_code;
    const std::optional<SyncCrypto::Keys> keys = m_keys;
    HttpClient& http = m_http;
    const QString endpoint = m_endpoint;

    QFuture<Fetched> fetching = QtConcurrent::run([=, &http]() {
        Fetched out;
        out.keys = keys ? keys : SyncCrypto::keys(code);
        if (!out.keys) return out;
        try {
            out.remote = fetch(http, endpoint, *out.keys, cancel);
        } catch (const std::exception& error) {
            out.error = describe(error);
        }
        return out;
    });
    m_roundWork.add(fetching);
    Async::then(std::move(fetching), this, [this, generation, &http, endpoint, cancel](Fetched fetched) {
        if (generation == m_generation && fetched.keys) m_keys = fetched.keys;
        if (!fetched.keys || fetched.error || generation != m_generation || m_erasing) {
            // Without keys, or turned off or erasing meanwhile: nothing is applied and nothing
            // uploaded.
            finish(generation, fetched.keys ? fetched.error : std::nullopt);
            return;
        }
        const SyncCrypto::Payload snapshot = local();
        const SyncCrypto::Payload merged =
            fetched.remote ? SyncCrypto::merge(snapshot, *fetched.remote) : snapshot;
        apply(merged, snapshot);
        if (fetched.remote && SyncCrypto::same(merged, *fetched.remote)) {
            finish(generation, std::nullopt);
            return;
        }
        const SyncCrypto::Keys roundKeys = *fetched.keys;
        QFuture<std::optional<QString>> uploading = QtConcurrent::run([=, &http]() -> std::optional<QString> {
            try {
                upload(http, endpoint, roundKeys, merged, cancel);
            } catch (const std::exception& error) {
                return describe(error);
            }
            return std::nullopt;
        });
        m_roundWork.add(uploading);
        Async::then(std::move(uploading), this,
                    [this, generation](std::optional<QString> error) { finish(generation, error); });
    });
}

void ShareSync::finish(quint64 generation, const std::optional<QString>& error) {
    m_busy = false;
    // A round of a code that was turned off or is being erased since records nothing.
    if (generation == m_generation && !m_erasing) {
        if (error) {
            m_lastError = error;
        } else if (!m_code.isEmpty() && m_keys) {
            m_lastSynced = QDateTime::currentDateTimeUtc();
            m_lastError.reset();
        }
    }
    Q_EMIT changed();
    Q_EMIT roundEnded();
    if (m_eraseWaiting) {
        m_eraseWaiting = false;
        erase();
    }
}

void ShareSync::apply(const SyncCrypto::Payload& merged, const SyncCrypto::Payload& snapshot) {
    m_applying = true;
    // Only what the stored document brought is added, to the lists as they are now: entries the
    // user added or removed during the round stay that way.
    const auto word = [](const QString& w) { return w.toLower(); };
    QStringList dictionary = m_settings.dictionary();
    SyncLists::addMissing(dictionary, SyncLists::keys(snapshot.dictionary, word), merged.dictionary, word,
                          word, [](const QString& w) { return std::optional(w); });
    if (dictionary != m_settings.dictionary()) m_settings.setDictionary(dictionary);

    const auto trigger = [](const auto& s) { return s.trigger.toLower(); };
    QList<Snippet> snippets = m_settings.snippets();
    SyncLists::addMissing(
        snippets, SyncLists::keys(snapshot.snippets, trigger), merged.snippets, trigger, trigger,
        [](const SyncCrypto::SyncSnippet& s) { return std::optional(Snippet(s.trigger, s.text)); });
    if (snippets != m_settings.snippets()) m_settings.setSnippets(snippets);

    // Only entries that name an app and a known tone become rules; the others stay in the document.
    const auto app = [](const SyncCrypto::Style& s) { return s.app.toLower(); };
    QList<AppToneRule> rules = m_settings.toneRules();
    SyncLists::addMissing(
        rules, SyncLists::keys(snapshot.styles, app), merged.styles,
        [](const AppToneRule& r) { return r.bundleID.toLower(); }, app,
        [](const SyncCrypto::Style& s) -> std::optional<AppToneRule> {
            const auto tone = fromRaw<Tone>(s.tone);
            if (!s.app.contains(QLatin1Char('.')) || s.app.toLower().endsWith(QStringLiteral(".exe")) ||
                !tone)
                return std::nullopt;
            return AppToneRule(s.app, s.name, *tone);
        });
    if (rules != m_settings.toneRules()) m_settings.setToneRules(rules);
    m_applying = false;
}

std::optional<QString> ShareSync::turnOn(const std::optional<QString>& typed) {
    // A code stored and not yet read would be lost under a new one, and with it the synced copy.
    if (m_reading) return QStringLiteral("Waiting for the keyring…");
    if (m_unread) return couldNotRead(*m_unread);
    const auto code = SyncCrypto::normalize(typed.value_or(SyncCrypto::newCode()));
    if (!code) return badCode();
    // Chosen again: its synced copy is wanted after all.
    if (m_pendingErase.contains(*code)) {
        QStringList pending = m_pendingErase;
        pending.removeAll(*code);
        setPendingErase(pending);
    }
    m_secret.set(*code);
    m_code = *code;
    m_keys.reset();
    m_lastError.reset();
    ++m_generation;
    Q_EMIT changed();
    syncNow();
    return std::nullopt;
}

void ShareSync::turnOff(bool erase) {
    if (erase) {
        turnOffAndErase();
        return;
    }
    m_roundCancel.cancel();
    m_roundCancel = CancellationToken();
    m_secret.set(QString());
    m_code.clear();
    m_keys.reset();
    m_lastSynced.reset();
    m_lastError.reset();
    ++m_generation;
    Q_EMIT changed();
}

void ShareSync::turnOffAndErase() {
    if (m_code.isEmpty()) return;
    // Kept before the code goes, so that no moment exists in which neither is stored.
    if (!m_pendingErase.contains(m_code)) setPendingErase(m_pendingErase + QStringList{m_code});
    turnOff(false);
    // A round in flight was stopped; the copy is deleted only once it has ended, so no upload
    // can land after the deletion.
    if (m_busy)
        m_eraseWaiting = true;
    else if (!m_erasing)
        erase();
}

void ShareSync::keyringRefused(const QString& why) {
    m_lastError = why;
    Q_EMIT changed();
}

void ShareSync::setPendingErase(const QStringList& codes) {
    m_pendingErase = codes;
    m_eraseSecret.set(codes.join(QLatin1Char(',')));
}

void ShareSync::erase() {
    if (m_pendingErase.isEmpty() || m_erasing) return;
    m_erasing = true;
    Q_EMIT changed();
    const QString code = m_pendingErase.first();
    HttpClient& http = m_http;
    const QString endpoint = m_endpoint;
    const CancellationToken cancel = m_eraseCancel;
    QFuture<std::optional<QString>> deletion =
        QtConcurrent::run([code, endpoint, cancel, &http]() -> std::optional<QString> {
            // A code no key comes from has no copy to delete.
            const auto keys = SyncCrypto::keys(code);
            if (!keys) return std::nullopt;
            HttpRequest request;
            request.url = withId(endpoint, keys->id);
            request.method = "DELETE";
            request.timeout = std::chrono::seconds(60);
            request.maxReplyBytes = maxAcknowledgementBytes;
            request.cancel = cancel;
            try {
                const HttpResponse response = http.perform(request);
                // Nothing stored under the id is as good as deleted.
                if ((response.status >= 200 && response.status < 300) || response.status == 404)
                    return std::nullopt;
                return QStringLiteral("the service answered %1.").arg(response.status);
            } catch (const HttpError& e) {
                return e.message();
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        });
    m_farewell = QFuture<void>(deletion);
    Async::then(std::move(deletion), this, [this, code](std::optional<QString> failure) {
        m_erasing = false;
        if (failure) {
            // Kept for the next trigger; a code in use still syncs meanwhile.
            m_lastError = couldNotErase().arg(*failure);
            Q_EMIT changed();
            startRound();
            return;
        }
        QStringList pending = m_pendingErase;
        pending.removeAll(code);
        setPendingErase(pending);
        if (m_code.isEmpty()) m_lastError.reset();
        Q_EMIT changed();
        if (!m_pendingErase.isEmpty())
            erase();
        else
            startRound();
    });
}

} // namespace talvoren
