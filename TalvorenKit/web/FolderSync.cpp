#include "web/FolderSync.h"

#include "platform/Async.h"
#include "platform/Folders.h"
#include "settings/AppSettings.h"
#include "settings/IsoDate.h"
#include "settings/SafeText.h"
#include "web/SyncLists.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace talvoren {

namespace {

std::optional<QDateTime> parseIsoSeconds(const QString& text) {
    // Only the UTC form this file is written in.
    if (!text.endsWith(QLatin1Char('Z'))) return std::nullopt;
    return isoDateFromText(text);
}

struct Found {
    FolderSync::Remote remote;
    std::optional<QString> error;
    // The folder as this round found it; the round writes into that one.
    std::shared_ptr<const Folders::PinnedFolder> folder;
};

} // namespace

QJsonObject FolderSync::Payload::toJson() const {
    QJsonArray snippetArray, ruleArray;
    for (const Snippet& s : snippets)
        snippetArray.append(s.toJson());
    for (const AppToneRule& r : toneRules)
        ruleArray.append(r.toJson());
    return QJsonObject{{QStringLiteral("version"), version},
                       {QStringLiteral("updated"), isoDateText(updated)},
                       {QStringLiteral("dictionary"), QJsonArray::fromStringList(dictionary)},
                       {QStringLiteral("snippets"), snippetArray},
                       {QStringLiteral("toneRules"), ruleArray}};
}

std::optional<FolderSync::Payload> FolderSync::Payload::fromJson(const QJsonObject& json) {
    const QJsonValue version = json.value(QStringLiteral("version"));
    const QJsonValue updated = json.value(QStringLiteral("updated"));
    const QJsonValue dictionary = json.value(QStringLiteral("dictionary"));
    const QJsonValue snippets = json.value(QStringLiteral("snippets"));
    const QJsonValue rules = json.value(QStringLiteral("toneRules"));
    if (!version.isDouble() || !updated.isString() || !dictionary.isArray() || !snippets.isArray() ||
        !rules.isArray())
        return std::nullopt;
    Payload out;
    out.version = version.toInt();
    const auto date = parseIsoSeconds(updated.toString());
    if (!date) return std::nullopt;
    out.updated = *date;
    // Anyone who can write the folder writes these words: they are cleaned, and entries too long
    // to be words or snippets are left out.
    for (const QJsonValue& word : dictionary.toArray()) {
        if (!word.isString()) return std::nullopt;
        if (const auto cleaned = SafeText::word(word.toString())) out.dictionary << *cleaned;
    }
    for (const QJsonValue& item : snippets.toArray()) {
        auto snippet = item.isObject() ? Snippet::fromJson(item.toObject()) : std::nullopt;
        if (!snippet) return std::nullopt;
        const auto cleaned = SafeText::snippet(snippet->trigger, snippet->expansion);
        if (!cleaned) continue;
        std::tie(snippet->trigger, snippet->expansion) = *cleaned;
        out.snippets.append(*snippet);
    }
    for (const QJsonValue& item : rules.toArray()) {
        auto rule = item.isObject() ? AppToneRule::fromJson(item.toObject()) : std::nullopt;
        if (!rule) return std::nullopt;
        rule->appName = SafeText::name(rule->appName, SafeText::maxWordCharacters);
        out.toneRules.append(*rule);
    }
    return out;
}

FolderSync::FolderSync(AppSettings& settings, QObject* parent) : QObject(parent), m_settings(settings) {
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(2000);
    connect(&m_debounce, &QTimer::timeout, this, &FolderSync::syncNow);
    m_timer.setInterval(120'000);
    connect(&m_timer, &QTimer::timeout, this, &FolderSync::syncNow);
}

FolderSync& FolderSync::shared() {
    static FolderSync* instance = new FolderSync(AppSettings::shared());
    return *instance;
}

namespace {
QString lowerWord(const QString& w) {
    return w.toLower();
}
QString lowerTrigger(const Snippet& s) {
    return s.trigger.toLower();
}
// Bundle identifiers compare exactly here, with case.
QString bundle(const AppToneRule& r) {
    return r.bundleID;
}
} // namespace

FolderSync::Payload FolderSync::merge(const Payload& local, const std::optional<Payload>& remote) {
    Payload out = local;
    if (!remote) return out;
    SyncLists::addMissing(out.dictionary, remote->dictionary, lowerWord, SyncLists::wordLimit,
                          SyncLists::textBytes);
    SyncLists::addMissing(out.snippets, remote->snippets, lowerTrigger, SyncLists::snippetLimit,
                          [](const Snippet& s) { return SyncLists::textBytes(s.trigger + s.expansion); });
    SyncLists::addMissing(out.toneRules, remote->toneRules, bundle, SyncLists::ruleLimit,
                          [](const AppToneRule& r) { return SyncLists::textBytes(r.bundleID + r.appName); });
    return out;
}

bool FolderSync::sameContent(const Payload& a, const Payload& b) {
    const auto snippet = [](const Snippet& s) { return s.trigger.toLower() + QChar(0x0001) + s.expansion; };
    const auto rule = [](const AppToneRule& r) { return r.bundleID + toRaw(r.tone); };
    return SyncLists::keys(a.dictionary, lowerWord) == SyncLists::keys(b.dictionary, lowerWord) &&
           SyncLists::keys(a.snippets, snippet) == SyncLists::keys(b.snippets, snippet) &&
           SyncLists::keys(a.toneRules, rule) == SyncLists::keys(b.toneRules, rule);
}

void FolderSync::write(Payload payload, const QString& path, const QDateTime& now) {
    payload.updated = now;
    // The lists are the user's own words: readable by the user only.
    QString why;
    // Only our own file's leftovers, once a run: the folder is the user's and may be large.
    static std::mutex sweeping;
    static QSet<QString> swept;
    const QFileInfo info(path);
    {
        // By the folder's own path: a pinned folder is written through a descriptor's name, which
        // a later folder may be given too.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        std::lock_guard lock(sweeping);
        if (!swept.contains(folder)) {
            swept.insert(folder);
            Folders::removeLeftoverWrites(info.absolutePath(), {info.fileName()});
        }
    }
    const QByteArray bytes = QJsonDocument(payload.toJson()).toJson(QJsonDocument::Indented);
    // Every device refuses a larger file: one written anyway would stop the sync for all of them.
    if (qint64(bytes.size()) >= maxFileSize)
        throw std::runtime_error(QStringLiteral("Your words, snippets and tone rules are more than “%1” can "
                                                "carry (%2 MB), so it was left as it is.")
                                     .arg(QString::fromLatin1(fileName))
                                     .arg(maxFileSize / (1024 * 1024))
                                     .toStdString());
    if (!Folders::replaceOwnFile(path, bytes, &why)) throw std::runtime_error(why.toStdString());
}

QString FolderSync::resolved(const QString& chosen) {
    // A folder still to be made: the part of its path that is there, resolved, and the rest.
    QString rest;
    QString at = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    for (;;) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty()) return QDir::cleanPath(real + rest);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at) return QDir::cleanPath(at + rest);
        rest = QLatin1Char('/') + QFileInfo(at).fileName() + rest;
        at = parent;
    }
}

FolderSync::Remote FolderSync::read(const QString& path) {
    Remote out;
    // Others write this folder: a link planted there is never read through, and as the file
    // cannot be understood it is never written over either.
    const Folders::SmallFile file = Folders::readSmallFile(path, maxFileSize, Folders::Links::refuse);
    switch (file.status) {
    case Folders::SmallFile::Status::missing:
        return out;
    case Folders::SmallFile::Status::ok:
        break;
    default:
        out.state = Remote::State::unreadable;
        out.error = file.message;
        return out;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.data, &error);
    out.payload = document.isObject() ? Payload::fromJson(document.object()) : std::nullopt;
    if (!out.payload) {
        out.state = Remote::State::unreadable;
        out.error = QStringLiteral("“%1” isn't a Talvoren shared file, so it was left as it is.")
                        .arg(QString::fromLatin1(fileName));
        return out;
    }
    out.state = Remote::State::readable;
    return out;
}

void FolderSync::start() {
    for (auto signal :
         {&AppSettings::dictionaryChanged, &AppSettings::snippetsChanged, &AppSettings::toneRulesChanged})
        connect(&m_settings, signal, this, [this] {
            if (!m_applying) m_debounce.start();
        });
    // After the new value is in place, on the next turn of the event loop.
    connect(&m_settings, &AppSettings::syncFolderChanged, this,
            [this] { QTimer::singleShot(0, this, &FolderSync::syncNow); });
    m_timer.start();
    QTimer::singleShot(3000, this, &FolderSync::syncNow);
}

void FolderSync::syncNow() {
    if (m_applying || m_settings.syncFolder().isEmpty()) return;
    if (m_busy) {
        // The folder or the lists changed during a round: one more round once it ends.
        m_again = true;
        return;
    }
    m_busy = true;
    const QString folder = m_settings.syncFolder();
    Payload snapshot;
    snapshot.updated = QDateTime::currentDateTimeUtc();
    snapshot.dictionary = m_settings.dictionary();
    snapshot.snippets = m_settings.snippets();
    snapshot.toneRules = m_settings.toneRules();

    Async::then(QtConcurrent::run([folder]() {
                    Found out;
                    // The folder was resolved when it was chosen: a link swapped in since, for it or
                    // any folder on its path, would take the user's words somewhere else. It is
                    // opened (made, when missing) once, and the round reads and writes in the folder
                    // it opened.
                    out.folder = std::make_shared<const Folders::PinnedFolder>(folder, true);
                    if (out.folder->linked()) {
                        out.error = QStringLiteral("The folder “%1” was replaced by a link, so nothing was "
                                                   "synced. Choose the folder again.")
                                        .arg(folder);
                        return out;
                    }
                    if (!out.folder->isValid()) {
                        out.error = QStringLiteral("The folder “%1” couldn't be created.").arg(folder);
                        return out;
                    }
                    out.remote = read(out.folder->path(QString::fromLatin1(fileName)));
                    out.remote.error = out.folder->named(out.remote.error);
                    return out;
                }),
                this, [this, snapshot](Found found) {
                    if (found.error) return finish(found.error);
                    // Another machine's entries are never overwritten by a file we could not understand.
                    if (found.remote.state == Remote::State::unreadable) return finish(found.remote.error);
                    const Payload merged = merge(snapshot, found.remote.payload);
                    apply(merged, snapshot);
                    if (found.remote.payload && sameContent(merged, *found.remote.payload))
                        return finish(std::nullopt);
                    Async::then(
                        QtConcurrent::run([merged, pinned = found.folder]() -> std::optional<QString> {
                            try {
                                write(merged, pinned->path(QString::fromLatin1(fileName)),
                                      QDateTime::currentDateTimeUtc());
                            } catch (const std::exception& error) {
                                return pinned->named(QString::fromUtf8(error.what()));
                            }
                            return std::nullopt;
                        }),
                        this, [this](std::optional<QString> error) { finish(error); });
                });
}

void FolderSync::apply(const Payload& merged, const Payload& snapshot) {
    m_applying = true;
    // Only what the file brought is added, to the lists as they are now: entries the user added
    // or removed during the round stay that way.
    const auto same = [](const auto& item) { return std::optional(item); };
    QStringList dictionary = m_settings.dictionary();
    SyncLists::addMissing(dictionary, SyncLists::keys(snapshot.dictionary, lowerWord), merged.dictionary,
                          lowerWord, lowerWord, same);
    if (dictionary != m_settings.dictionary()) m_settings.setDictionary(dictionary);
    QList<Snippet> snippets = m_settings.snippets();
    SyncLists::addMissing(snippets, SyncLists::keys(snapshot.snippets, lowerTrigger), merged.snippets,
                          lowerTrigger, lowerTrigger, same);
    if (snippets != m_settings.snippets()) m_settings.setSnippets(snippets);
    QList<AppToneRule> rules = m_settings.toneRules();
    SyncLists::addMissing(rules, SyncLists::keys(snapshot.toneRules, bundle), merged.toneRules, bundle,
                          bundle, same);
    if (rules != m_settings.toneRules()) m_settings.setToneRules(rules);
    m_applying = false;
}

void FolderSync::finish(const std::optional<QString>& error) {
    m_busy = false;
    if (error) {
        m_lastError = error;
    } else {
        m_lastSynced = QDateTime::currentDateTimeUtc();
        m_lastError.reset();
    }
    Q_EMIT changed();
    Q_EMIT roundEnded();
    if (m_again) {
        m_again = false;
        syncNow();
    }
}

} // namespace talvoren
