#include "settings/HistoryStore.h"

#include "settings/JsonFields.h"

#include "platform/DamageNotices.h"
#include "platform/Folders.h"
#include "settings/IsoDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

#include <cmath>

namespace talvoren {

namespace {

const QStringList onDeviceCleanups{QStringLiteral("apple"), QStringLiteral("rules"), QStringLiteral("fast"),
                                   QStringLiteral("snippet"), QStringLiteral("off")};

// Absent and null both mean "no value"; a value of the wrong type makes the record unreadable.
template <typename T, typename Convert>
bool optionalField(const QJsonObject& json, const char* key, std::optional<T>& out, Convert convert) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    out = convert(v);
    return out.has_value();
}

} // namespace

int wordCount(const QString& text) {
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

int HistoryItem::wordCount() const {
    return talvoren::wordCount(text);
}

bool HistoryItem::stayedOnDevice() const {
    return transcriber.value_or(QString()).startsWith(QLatin1String("apple-speech")) &&
           onDeviceCleanups.contains(cleanup);
}

QJsonObject HistoryItem::toJson() const {
    QJsonObject json{{QStringLiteral("id"), uuidText(id)},  {QStringLiteral("date"), isoDateText(date)},
                     {QStringLiteral("appName"), appName},  {QStringLiteral("bundleID"), bundleID},
                     {QStringLiteral("raw"), raw},          {QStringLiteral("text"), text},
                     {QStringLiteral("tone"), toRaw(tone)}, {QStringLiteral("duration"), duration},
                     {QStringLiteral("cleanup"), cleanup}};
    if (mode) json.insert(QStringLiteral("mode"), toRaw(*mode));
    if (transcriber) json.insert(QStringLiteral("transcriber"), *transcriber);
    if (latencyMs) json.insert(QStringLiteral("latencyMs"), *latencyMs);
    if (languageNote) json.insert(QStringLiteral("languageNote"), *languageNote);
    return json;
}

std::optional<HistoryItem> HistoryItem::fromJson(const QJsonObject& json) {
    const auto idText = JsonFields::string(json, "id");
    const auto dateText = JsonFields::string(json, "date");
    const auto appName = JsonFields::string(json, "appName");
    const auto bundleID = JsonFields::string(json, "bundleID");
    const auto raw = JsonFields::string(json, "raw");
    const auto text = JsonFields::string(json, "text");
    const auto toneText = JsonFields::string(json, "tone");
    const auto cleanup = JsonFields::string(json, "cleanup");
    const QJsonValue duration = json.value(QLatin1String("duration"));
    if (!idText || !dateText || !appName || !bundleID || !raw || !text || !toneText || !cleanup ||
        !duration.isDouble())
        return std::nullopt;

    HistoryItem item;
    const auto id = uuidFromText(*idText);
    const auto date = isoDateFromText(*dateText);
    const auto tone = fromRaw<Tone>(*toneText);
    if (!id || !date || !tone) return std::nullopt;
    item.id = *id;
    item.date = *date;
    item.appName = *appName;
    item.bundleID = *bundleID;
    item.raw = *raw;
    item.text = *text;
    item.tone = *tone;
    item.duration = duration.toDouble();
    item.cleanup = *cleanup;

    const auto asString = [](const QJsonValue& v) -> std::optional<QString> {
        if (!v.isString()) return std::nullopt;
        return v.toString();
    };
    const auto asMode = [](const QJsonValue& v) -> std::optional<DictationMode> {
        if (!v.isString()) return std::nullopt;
        return fromRaw<DictationMode>(v.toString());
    };
    const auto asInteger = [](const QJsonValue& v) -> std::optional<qint64> {
        if (!v.isDouble()) return std::nullopt;
        return JsonFields::whole(v.toDouble());
    };
    if (!optionalField(json, "mode", item.mode, asMode) ||
        !optionalField(json, "transcriber", item.transcriber, asString) ||
        !optionalField(json, "latencyMs", item.latencyMs, asInteger) ||
        !optionalField(json, "languageNote", item.languageNote, asString))
        return std::nullopt;
    return item;
}

HistoryStore::HistoryStore(const QString& folder, QObject* parent)
    : QObject(parent), m_fileURL(folder + QStringLiteral("/history.json")) {
    // Dictated words: the folder is the user's alone, and so is a file an earlier version left open.
    Folders::ensurePrivateDir(folder);
    Folders::makeFilePrivate(m_fileURL);
    load();
}

HistoryStore& HistoryStore::shared() {
    static HistoryStore* instance = new HistoryStore(Folders::appData());
    return *instance;
}

std::optional<QList<HistoryItem>> HistoryStore::read(const QString& fileURL) {
    const Folders::SmallFile file = Folders::readSmallFile(fileURL, maxFileBytes);
    if (file.status != Folders::SmallFile::Status::ok) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<HistoryItem> items;
    for (const QJsonValue& value : doc.array()) {
        const auto item = value.isObject() ? HistoryItem::fromJson(value.toObject()) : std::nullopt;
        if (!item) return std::nullopt;
        items << *item;
    }
    return items;
}

void HistoryStore::load() {
    if (!QFile::exists(m_fileURL)) return;
    // Anything but a clean read marks the file as holding dictations we could not show: it is set
    // aside at once, never overwritten, and the user is told where it now is.
    const auto items = read(m_fileURL);
    if (!items) {
        bool moved = false;
        m_unreadableNotice = DamageNotices::setAside(
            m_fileURL, QStringLiteral("Your dictation history couldn't be read, so the list starts empty."),
            &moved);
        m_unreadable = !moved;
        return;
    }
    m_items = *items;
    // A longer file (an older version's, or one written by hand) is cut in memory only; the file
    // keeps the rest until the next change rewrites it.
    if (m_items.size() > limit) m_items.resize(limit);
}

void HistoryStore::setItems(const QList<HistoryItem>& items) {
    m_items = items;
    Q_EMIT itemsChanged();
    write(m_items);
}

bool HistoryStore::remove(const std::optional<QSet<QUuid>>& ids, QString* error) {
    QList<HistoryItem> kept;
    if (ids) {
        for (const HistoryItem& item : m_items)
            if (!ids->contains(item.id)) kept << item;
    }
    if (!write(kept, error)) return false;
    m_items = kept;
    Q_EMIT itemsChanged();
    return true;
}

std::optional<HistoryItem> HistoryStore::last() const {
    if (m_items.isEmpty()) return std::nullopt;
    return m_items.first();
}

void HistoryStore::add(const HistoryItem& item) {
    // Without a date the item would be written as one the next launch cannot read, and the whole
    // list would then be set aside as unreadable.
    if (!item.date.isValid()) return;
    Q_EMIT adding(item, int(m_items.size()));
    m_items.prepend(item);
    while (m_items.size() > limit)
        m_items.removeLast();
    Q_EMIT itemsChanged();
    write(m_items);
}

bool HistoryStore::setAsideUnreadable() {
    if (!Folders::setAsideUnreadable(m_fileURL)) return false;
    m_unreadable = false;
    return true;
}

bool HistoryStore::write(const QList<HistoryItem>& items, QString* error) {
    // Never replace dictations we failed to read; if they could not be moved aside, keep this
    // change in memory only and try again at the next write.
    if (m_unreadable && !setAsideUnreadable()) {
        if (error) *error = QStringLiteral("Couldn't move the unreadable %1 aside.").arg(m_fileURL);
        return false;
    }

    QJsonArray array;
    for (const HistoryItem& item : items)
        array.append(item.toJson());
    if (!Folders::writePrivateFile(m_fileURL, QJsonDocument(array).toJson(QJsonDocument::Compact),
                                   maxFileBytes, error))
        return false;
    // The list is the user's own again.
    m_unreadableNotice.clear();
    return true;
}

} // namespace talvoren

// Its signals built here, not in the library's shared moc file: the MCP server links this store
// without the rest of the app.
#include "moc_HistoryStore.cpp"
