/*
 * Keeps an averaged voice print for each named person, matches the voices of a meeting against
 * them, and stores the book as JSON. VoiceBook does the averaging, matching and conversion without
 * any locking. VoiceStore holds one book behind a mutex, loads it on construction and emits its
 * signal after the lock is released. Saving encodes a copy of the book, so the disk work doesn't
 * hold up other threads.
 */
#include "meetings/VoiceBook.h"

#include "cleanup/TextHelpers.h"
#include "meetings/MeetingStore.h"
#include "platform/Folders.h"
#include "settings/JsonFields.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvoren {

namespace {

// voices.json counts time from 2001-01-01T00:00:00Z.
constexpr qint64 referenceEpochMs = 978307200000LL;

double toReference(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

// Root mean square difference over the shared length, which keeps the scale the same for prints of
// any length: {0, 0} against {3, 4} gives about 3.54. An empty print is infinitely far away and so
// never matches.
float printDistance(const VoicePrint& a, const VoicePrint& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return std::numeric_limits<float>::infinity();
    float sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / float(n));
}

} // namespace

void VoiceBook::learn(const QString& name, const VoicePrint& print, const QDateTime& at) {
    const QString trimmed = TextHelpers::trimBlanks(name);
    if (trimmed.isEmpty()) return;
    const QString lower = trimmed.toLower();
    // The blank after "speaker" matters: "Speaker 2" is refused, while a name that merely begins
    // with those letters is learned.
    if (lower == QLatin1String("you") || lower == QLatin1String("them") ||
        lower.startsWith(QLatin1String("speaker ")))
        return;
    if (print.empty()) return;
    for (Person& person : people) {
        if (person.name.toLower() != lower) continue;
        // The cap keeps old prints from freezing: a new one always counts for at least a tenth. A
        // stored 2.0 and a new 6.0 give 3.0 after 3 meetings, but 2.4 after 50.
        const float w = float(std::min<qint64>(person.meetings, 9));
        // A shorter new print also shortens the stored one.
        VoicePrint merged(std::min(person.print.size(), print.size()));
        for (size_t i = 0; i < merged.size(); ++i)
            merged[i] = (person.print[i] * w + print[i]) / (w + 1);
        person.print = merged;
        person.meetings += 1;
        person.updated = at;
        // Matching ignores case, so the latest spelling replaces the earlier one.
        person.name = trimmed;
        return;
    }
    people << Person{trimmed, print, 1, at};
}

// First each label proposes at most its one best person, then the proposals are settled so that no
// person is given to two labels.
QMap<QString, QString> VoiceBook::recognise(const VoicePrints& voices) const {
    struct Proposal {
        QString label;
        QString name;
        float distance;
    };
    QList<Proposal> proposals;
    for (auto it = voices.cbegin(); it != voices.cend(); ++it) {
        QList<std::pair<QString, float>> candidates;
        for (const Person& person : people)
            candidates.append({person.name, printDistance(person.print, it.value())});
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        if (candidates.isEmpty()) continue;
        const auto& best = candidates.first();
        // The negated form also turns away a distance that is not a number, which a plain `>`
        // would let through.
        if (!(best.second <= 2.8f)) continue;
        // The runner-up must be at least 0.9 farther away: 1.5 against 2.2 is too close to call,
        // 1.5 against 2.5 is accepted. With one person in the book only the limit above applies.
        if (candidates.size() > 1 && candidates[1].second - best.second < 0.9f) continue;
        proposals << Proposal{it.key(), best.first, best.second};
    }
    // Closest first, so when two labels propose the same person the better match wins. The other
    // label stays unnamed and gets no second choice.
    std::stable_sort(proposals.begin(), proposals.end(),
                     [](const Proposal& a, const Proposal& b) { return a.distance < b.distance; });
    QMap<QString, QString> result;
    QSet<QString> given;
    for (const Proposal& p : proposals) {
        if (result.contains(p.label) || given.contains(p.name)) continue;
        result.insert(p.label, p.name);
        given.insert(p.name);
    }
    return result;
}

std::optional<QByteArray> VoiceBook::encode() const {
    // Written by hand so that each person's keys keep their documented order.
    const auto number = [](double v) { return QByteArray::number(v, 'g', QLocale::FloatingPointShortest); };
    // The shortest text that reads back to the same single-precision value.
    const auto single = [](float v) {
        // Nine significant digits are enough for any single-precision value, so only shorter forms
        // need trying: 0.1f is written as 0.1, not 0.100000001.
        for (int digits = 1; digits < 9; ++digits) {
            const QByteArray text = QByteArray::number(double(v), 'g', digits);
            if (text.toFloat() == v) return text;
        }
        return QByteArray::number(double(v), 'g', 9);
    };
    QByteArray out = "{\"people\":[";
    for (qsizetype i = 0; i < people.size(); ++i) {
        const Person& person = people[i];
        if (i > 0) out += ',';
        // Wrapping the name in an array lets Qt do the escaping; the outer brackets are then cut
        // off, turning ["Ann"] into "Ann".
        const QByteArray name = QJsonDocument(QJsonArray{person.name}).toJson(QJsonDocument::Compact);
        out += "{\"name\":" + name.mid(1, name.size() - 2) + ",\"print\":[";
        for (size_t k = 0; k < person.print.size(); ++k) {
            // JSON has no form for infinity or NaN, so one such value refuses the whole book.
            if (!std::isfinite(person.print[k])) return std::nullopt;
            if (k > 0) out += ',';
            out += single(person.print[k]);
        }
        const double updated = toReference(person.updated);
        if (!std::isfinite(updated)) return std::nullopt;
        out +=
            "],\"meetings\":" + QByteArray::number(person.meetings) + ",\"updated\":" + number(updated) + '}';
    }
    return out + "]}";
}

// All or nothing: one malformed person refuses the book. Skipping that person instead would let
// the next save erase the entry from the file.
std::optional<VoiceBook> VoiceBook::fromJson(const QJsonObject& json) {
    const QJsonValue people = json.value(QLatin1String("people"));
    if (!people.isArray()) return std::nullopt;
    VoiceBook book;
    for (const QJsonValue& item : people.toArray()) {
        if (!item.isObject()) return std::nullopt;
        const QJsonObject p = item.toObject();
        const QJsonValue name = p.value(QLatin1String("name")), print = p.value(QLatin1String("print")),
                         meetings = p.value(QLatin1String("meetings")),
                         updated = p.value(QLatin1String("updated"));
        if (!name.isString() || !print.isArray() || !meetings.isDouble() || !updated.isDouble())
            return std::nullopt;
        const std::optional<qint64> count = JsonFields::count(meetings.toDouble());
        const std::optional<QDateTime> when = JsonFields::referenceDate(updated.toDouble());
        if (!count || !when) return std::nullopt;
        Person person{name.toString(), {}, *count, *when};
        for (const QJsonValue& v : print.toArray()) {
            const std::optional<float> value = v.isDouble() ? JsonFields::single(v.toDouble()) : std::nullopt;
            if (!value) return std::nullopt;
            person.print.push_back(*value);
        }
        book.people << person;
    }
    return book;
}

VoiceStore::VoiceStore(const QString& path, QObject* parent) : QObject(parent), m_path(path) {
    const Folders::SmallFile file = Folders::readSmallFile(m_path, maxFileBytes);
    // A missing file simply means an empty book, with nothing to move aside.
    if (file.status == Folders::SmallFile::Status::missing) return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.data);
    std::optional<VoiceBook> book;
    if (doc.isObject()) book = VoiceBook::fromJson(doc.object());
    if (book) {
        m_book = *book;
        return;
    }
    // An unreadable book is left as it is; the next save moves it aside for the user to recover.
    m_setAside = true;
}

VoiceStore& VoiceStore::shared() {
    // Created once, even when several threads ask first, and never deleted, so it stays usable
    // while the process exits.
    static auto* store = new VoiceStore(Folders::appData() + QStringLiteral("/voices.json"));
    return *store;
}

VoiceBook VoiceStore::book() const {
    std::lock_guard lock(m_mutex);
    return m_book;
}

void VoiceStore::setBook(const VoiceBook& book) {
    {
        std::lock_guard lock(m_mutex);
        m_book = book;
    }
    // Emitted outside the lock: a directly connected slot that calls book() would otherwise block
    // on the mutex its own thread holds.
    Q_EMIT bookChanged();
}

void VoiceStore::learnInBook(const QString& name, const VoicePrint& print, const QDateTime& at) {
    {
        std::lock_guard lock(m_mutex);
        m_book.learn(name, print, at);
    }
    // Also emitted when the book ignored the print, so a listener can't take it as proof of a
    // change.
    Q_EMIT bookChanged();
}

void VoiceStore::learn(const QString& name, const std::optional<VoicePrint>& print, bool rememberVoices) {
    if (!print || !rememberVoices) return;
    learnInBook(name, *print, QDateTime::currentDateTimeUtc());
    save();
}

bool VoiceStore::save() {
    // Encoding comes before any disk work, so a book that can't be written leaves the file and the
    // flag untouched.
    const std::optional<QByteArray> bytes = book().encode();
    if (!bytes) return false;
    Folders::ensurePrivateDir(QFileInfo(m_path).absolutePath());
    if (m_setAside.exchange(false)) {
        const QString aside = m_path + QStringLiteral(".unreadable-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // A failed rename matters only if the file is still there. The flag is then set again and
        // nothing is written, so the unreadable book isn't overwritten and the next save retries
        // the move.
        if (!QFile::rename(m_path, aside) && QFileInfo::exists(m_path)) {
            m_setAside = true;
            return false;
        }
    }
    return Folders::writePrivateFile(m_path, *bytes, maxFileBytes);
}

} // namespace talvoren
