/*
 * Stores the list of commitments, sorts its items into due-date buckets and keeps track of which
 * are ticked. current reads the saved file and trusts it only while its key matches cacheKey for
 * the present meetings; otherwise it parses the meetings afresh. Ticks live apart from the items,
 * in the preferences, as a set of ids: read it with ticked, change it with toggled and write it
 * back with setTicked. Days are taken in local time throughout.
 */
#include "commitments/Commitments.h"

#include "meetings/MeetingStore.h"
#include "platform/Folders.h"
#include "platform/Preferences.h"
#include "settings/IsoDate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace talvoren::Commitments {

namespace {

// Thousands of commitments take a few megabytes.
constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

// One element that is not a string rejects the whole array, so a damaged list is never read as a
// shorter one.
std::optional<QStringList> stringArray(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString()) return std::nullopt;
        out << v.toString();
    }
    return out;
}

std::optional<QDateTime> dateField(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return isoDateFromText(v.toString());
}

} // namespace

// Unset optional fields are left out, and fromJson reads a missing key as unset. An empty but set
// doneNote is still written, which matters because bucket counts its mere presence as done.
QJsonObject Item::toJson() const {
    QJsonObject json{
        {QStringLiteral("id"), id},
        {QStringLiteral("task"), task},
        {QStringLiteral("owner"), owner},
        {QStringLiteral("due"), due},
        {QStringLiteral("meetingID"), meetingID},
        {QStringLiteral("meetingTitle"), meetingTitle},
        {QStringLiteral("meetingDate"), isoDateText(meetingDate)},
        {QStringLiteral("alsoIn"), QJsonArray::fromStringList(alsoIn)},
    };
    if (dueDate) json.insert(QStringLiteral("dueDate"), isoDateText(*dueDate));
    if (doneNote) json.insert(QStringLiteral("doneNote"), *doneNote);
    if (sourceIDs) json.insert(QStringLiteral("sourceIDs"), QJsonArray::fromStringList(*sourceIDs));
    return json;
}

// Strict reader: a missing or mistyped required field refuses the item. Optional fields may be
// absent or null, but a present value of the wrong type refuses the item too, instead of silently
// losing a due date.
std::optional<Item> Item::fromJson(const QJsonObject& json) {
    Item item;
    const auto text = [&](const char* key, QString& into) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (!v.isString()) return false;
        into = v.toString();
        return true;
    };
    if (!text("id", item.id) || !text("task", item.task) || !text("owner", item.owner) ||
        !text("due", item.due) || !text("meetingID", item.meetingID) ||
        !text("meetingTitle", item.meetingTitle))
        return std::nullopt;
    const auto meetingDate = dateField(json, "meetingDate");
    const auto alsoIn = stringArray(json.value(QStringLiteral("alsoIn")));
    if (!meetingDate || !alsoIn) return std::nullopt;
    item.meetingDate = *meetingDate;
    item.alsoIn = *alsoIn;
    const auto present = [&](const char* key) {
        const QJsonValue v = json.value(QLatin1String(key));
        return !v.isUndefined() && !v.isNull();
    };
    if (present("dueDate")) {
        item.dueDate = dateField(json, "dueDate");
        if (!item.dueDate) return std::nullopt;
    }
    if (present("doneNote")) {
        QString note;
        if (!text("doneNote", note)) return std::nullopt;
        item.doneNote = note;
    }
    if (present("sourceIDs")) {
        item.sourceIDs = stringArray(json.value(QStringLiteral("sourceIDs")));
        if (!item.sourceIDs) return std::nullopt;
    }
    return item;
}

QString title(Bucket bucket) {
    switch (bucket) {
    case Bucket::overdue:
        return QStringLiteral("Overdue");
    case Bucket::thisWeek:
        return QStringLiteral("Due this week");
    case Bucket::later:
        return QStringLiteral("Later");
    case Bucket::noDate:
        return QStringLiteral("No date");
    case Bucket::done:
        return QStringLiteral("Done");
    }
    return {};
}

// Guards the cast for numbers from outside. The upper limit has to grow with the enum, along with
// title and allBuckets.
std::optional<Bucket> bucketFromRaw(int raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<Bucket>(raw);
}

QList<Bucket> allBuckets() {
    return {Bucket::overdue, Bucket::thisWeek, Bucket::later, Bucket::noDate, Bucket::done};
}

QJsonObject Saved::toJson() const {
    QJsonArray array;
    for (const Item& item : items)
        array.append(item.toJson());
    return {{QStringLiteral("key"), key}, {QStringLiteral("items"), array}, {QStringLiteral("model"), model}};
}

// A single unreadable item rejects the whole file. current then rebuilds the list, so no
// commitment goes missing unnoticed.
std::optional<Saved> Saved::fromJson(const QJsonObject& json) {
    const QJsonValue key = json.value(QStringLiteral("key"));
    const QJsonValue items = json.value(QStringLiteral("items"));
    const QJsonValue model = json.value(QStringLiteral("model"));
    if (!key.isString() || !items.isArray() || !model.isString()) return std::nullopt;
    Saved saved{key.toString(), {}, model.toString()};
    for (const QJsonValue& v : items.toArray()) {
        if (!v.isObject()) return std::nullopt;
        auto item = Item::fromJson(v.toObject());
        if (!item) return std::nullopt;
        saved.items << *item;
    }
    return saved;
}

// Puts the file beside the meeting folder, in its parent, not inside it.
QString fileLocation() {
    return QFileInfo(MeetingStore::shared().root()).path() + QStringLiteral("/commitments.json");
}

Current current(const QList<Meeting>& meetings, const QString& file) {
    // Rebuilt from the meetings whenever it cannot be read, so a refused file costs nothing.
    const Folders::SmallFile read = Folders::readSmallFile(file, maxFileBytes);
    if (read.status == Folders::SmallFile::Status::ok) {
        const QJsonDocument doc = QJsonDocument::fromJson(read.data);
        if (doc.isObject()) {
            const auto saved = Saved::fromJson(doc.object());
            // A different key means the notes or the set of ready meetings changed since the save.
            // The fallback below returns no model, which lets the caller tell a fresh parse from a
            // saved list.
            if (saved && saved->key == cacheKey(meetings)) return {saved->items, saved->model};
        }
    }
    return {parse(meetings), std::nullopt};
}

bool save(const Saved& saved, const QString& file) {
    return Folders::writePrivateFile(file, QJsonDocument(saved.toJson()).toJson(QJsonDocument::Compact),
                                     maxFileBytes);
}

// Fingerprint of the ready meetings, made from their ids and notes. Sorting by id makes it
// independent of the order of the list.
QString cacheKey(const QList<Meeting>& meetings) {
    QList<const Meeting*> ready;
    for (const Meeting& m : meetings)
        if (m.status == Meeting::Status::ready) ready << &m;
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Meeting* a, const Meeting* b) { return a->id < b->id; });
    QString text;
    for (const Meeting* m : ready)
        text += m->id + QChar(0x0001) + m->notes + QChar(0x0002);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The order of the tests matters: a done item stays in done however late it is, and the date
// comparisons need a date to be set.
Bucket bucket(const Item& item, bool ticked, const QDateTime& today) {
    if (ticked || item.doneNote) return Bucket::done;
    if (!item.dueDate) return Bucket::noDate;
    // Counting from local midnight keeps something due today out of overdue. The week is the next
    // seven days, not a calendar week: on 2 June, 8 June is this week and 9 June at midnight is
    // later.
    const QDateTime start = today.toLocalTime().date().startOfDay();
    if (*item.dueDate < start) return Bucket::overdue;
    if (*item.dueDate < start.addSecs(604800)) return Bucket::thisWeek;
    return Bucket::later;
}

// An item counts as ticked if its own id or any of its source ids is in the set.
bool isTicked(const Item& item, const QSet<QString>& ticked) {
    if (ticked.contains(item.id)) return true;
    if (item.sourceIDs)
        for (const QString& id : *item.sourceIDs)
            if (ticked.contains(id)) return true;
    return false;
}

// Changes the item's id and its source ids together. If item A has sources B and C and only B is
// ticked, the item counts as ticked, so all three are removed; removing A alone would leave it
// ticked through B.
QSet<QString> toggled(const Item& item, QSet<QString> ticked) {
    const bool tick = !isTicked(item, ticked);
    QStringList ids{item.id};
    if (item.sourceIDs) ids << *item.sourceIDs;
    for (const QString& id : ids)
        if (tick)
            ticked.insert(id);
        else
            ticked.remove(id);
    return ticked;
}

QSet<QString> ticked(const Preferences& preferences) {
    const auto list = preferences.stringListValue(QString::fromLatin1(tickedKey));
    if (!list) return {};
    return QSet<QString>(list->begin(), list->end());
}

void setTicked(Preferences& preferences, const QSet<QString>& ids) {
    // An INI file can only write an empty list as "@Invalid()": no entry stands for none ticked.
    if (ids.isEmpty()) {
        preferences.remove(QString::fromLatin1(tickedKey));
        return;
    }
    // A QSet has no fixed order, so sorting makes equal sets write the same entry.
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    preferences.setStringList(QString::fromLatin1(tickedKey), sorted);
}

// Accepts exactly YYYY-MM-DD, with spaces around it allowed, and returns the start of that day in
// local time. The pattern checks only the shape; 2025-02-30 passes it and is refused by the
// calendar check.
std::optional<QDateTime> isoDay(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    return date.startOfDay();
}

// Converts to local time before taking the day, so 23:30 UTC on 7 March reads as 2025-03-08 two
// hours east of UTC.
QString isoString(const QDateTime& date) {
    return date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The C locale keeps the weekday in English whatever the system language, as in "2025-03-07,
// Friday".
QString day(const QDateTime& date) {
    const QDate local = date.toLocalTime().date();
    return local.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(", ") +
           QLocale::c().dayName(local.dayOfWeek(), QLocale::LongFormat);
}

} // namespace talvoren::Commitments
