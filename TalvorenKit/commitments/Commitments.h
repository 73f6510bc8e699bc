#pragma once

#include "cleanup/Assistant.h"
#include "meetings/Meeting.h"
#include "platform/Cancellation.h"
#include "platform/OnDeviceLanguageModel.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace talvoren {

class Preferences;

// The user's commitments: the action items of finished meetings, parsed from their notes,
// organised across meetings by a language model and kept in "commitments.json" beside the
// meetings folder. The list is derived, never edited; only the user's ticks are stored apart.
namespace Commitments {

struct Item {
    QString id;
    QString task;
    QString owner;
    QString due;
    std::optional<QDateTime> dueDate;
    QString meetingID;
    QString meetingTitle;
    QDateTime meetingDate;
    std::optional<QString> doneNote;
    QStringList alsoIn;
    std::optional<QStringList> sourceIDs;

    friend bool operator==(const Item&, const Item&) = default;

    QJsonObject toJson() const;
    static std::optional<Item> fromJson(const QJsonObject& json);
};

enum class Bucket { overdue = 0, thisWeek = 1, later = 2, noDate = 3, done = 4 };
QString title(Bucket bucket);
std::optional<Bucket> bucketFromRaw(int raw);
QList<Bucket> allBuckets();

// The content of "commitments.json".
struct Saved {
    QString key;
    QList<Item> items;
    QString model;

    friend bool operator==(const Saved&, const Saved&) = default;

    QJsonObject toJson() const;
    static std::optional<Saved> fromJson(const QJsonObject& json);
};

// The commitments to show and the credit of the model that organised them (none when parsed only).
struct Current {
    QList<Item> items;
    std::optional<QString> model;
};

// "commitments.json" beside the app's meetings folder.
QString fileLocation();

// The saved organised list while its key matches the meetings, else the parsed notes with no
// model. Never asks a model, never writes.
Current current(const QList<Meeting>& meetings, const QString& file = fileLocation());
// Writes the file whole and atomically (0600 in a private folder); false when it could not.
bool save(const Saved& saved, const QString& file = fileLocation());

// SHA-256 (hex) over the ids and notes of the ready meetings, sorted by id.
QString cacheKey(const QList<Meeting>& meetings);

Bucket bucket(const Item& item, bool ticked, const QDateTime& today);
// Whether the user ticked the item: its own id, or the id of any item merged into it.
bool isTicked(const Item& item, const QSet<QString>& ticked);
// The ticks after the user ticks or unticks the item: ticking marks it and every item merged into
// it, so the tick holds however the items are merged next; unticking clears them all.
QSet<QString> toggled(const Item& item, QSet<QString> ticked);

// The ids the user ticked done: preference "commitmentsTicked", a sorted array of texts.
inline constexpr const char* tickedKey = "commitmentsTicked";
QSet<QString> ticked(const Preferences& preferences);
void setTicked(Preferences& preferences, const QSet<QString>& ids);

// "yyyy-MM-dd" (surrounding white space allowed) to local midnight of that day.
std::optional<QDateTime> isoDay(const QString& text);
// The local day as "yyyy-MM-dd".
QString isoString(const QDateTime& date);
// "yyyy-MM-dd, EEEE" with the English weekday.
QString day(const QDateTime& date);

// Action items of the ready meetings, newest meeting first.
QList<Item> parse(const QList<Meeting>& meetings);
// Action items of one meeting's notes, in line order.
QList<Item> parse(const Meeting& meeting);
// The due phrase as a local day counted from the meeting's day; none when it names no day.
std::optional<QDateTime> resolveDue(const QString& phrase, const QDateTime& from);

// The instructions of the organiser up to "Today is " (the date and "." follow).
const QString& organizerInstructions();
// The organiser's request: instructions (with `now`) and prompt for the numbered items.
std::pair<QString, QString> organizerRequest(const QList<Item>& items, const QList<Meeting>& meetings,
                                             const QDateTime& now);
// Merges the items by the groups of the model's answer; none when it names no free item.
std::optional<QList<Item>> apply(const QString& answer, const QList<Item>& items);

// The organised items and the credit of the model that organised them.
struct Organized {
    QList<Item> items;
    QString model;
};
// Asks the model once and merges: the cloud smart model when the choice allows the cloud, else
// the on-device model when there is one, else KnowledgeError. Returns at once, without a model,
// for no items. Blocks: run it off the main thread. Throws KnowledgeError, APIError::badResponse
// for an answer that cannot be used, and the model call's own errors.
Organized organize(const QList<Item>& items, const QList<Meeting>& meetings, const Assistant::Choice& choice,
                   const CancellationToken& cancel = {},
                   OnDeviceLanguageModel& onDevice = OnDeviceLanguageModels::system());

// The plain-text listing an outside agent reads.
QString agentText(const QList<Item>& items, const std::optional<QString>& model, const QSet<QString>& ticked,
                  bool everyone, bool includeDone, const QDateTime& today);

} // namespace Commitments

} // namespace talvoren
