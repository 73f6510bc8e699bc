/*
 * Keeps a map from day text to a pair of words and seconds, loaded from one JSON preference or,
 * when that yields nothing, rebuilt from the history. add() changes only the map; save() prunes it
 * if it has grown too long and writes it back whole. The queries build their keys with the same
 * dayKey() and localDay(), so a day is found under the key it was stored with. The clock passed in
 * decides what today is for pruning, streak() and totals().
 */
#include "settings/UsageStats.h"

#include "settings/HistoryStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace talvoren {

namespace {
const QString key = QStringLiteral("usage.days");

// The time zone in force at the call decides the day: 23:30 UTC belongs to the next day at UTC+2.
QDate localDay(const QDateTime& date) {
    return date.toLocalTime().date();
}
} // namespace

QString UsageStats::dayKey(const QDate& day) {
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

UsageStats::UsageStats(Preferences& prefs, Clock now, const HistorySource& history)
    : m_prefs(prefs), m_now(std::move(now)) {
    const auto stored = m_prefs.jsonValue(key);
    if (stored && stored->isObject()) {
        const QJsonObject object = stored->toObject();
        QMap<QString, Pair> days;
        // One malformed entry rejects the whole stored object. The map then stays empty, and the
        // history is used as if nothing had been stored.
        bool valid = true;
        for (auto it = object.begin(); it != object.end() && valid; ++it) {
            const QJsonValue v = it.value();
            if (!v.isArray()) {
                valid = false;
                break;
            }
            // Missing elements of a short list count as 0 rather than being read out of bounds.
            Pair pair{0, 0};
            const QJsonArray list = v.toArray();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!list.at(i).isDouble()) {
                    valid = false;
                    break;
                }
                // Elements after the second must be numbers too, but are not kept.
                if (i < 2) pair[static_cast<size_t>(i)] = list.at(i).toDouble();
            }
            days.insert(it.key(), pair);
        }
        if (valid) m_days = days;
    }
    if (!m_days.isEmpty() || !history) return;

    const QList<HistoryItem> items = history();
    for (const HistoryItem& item : items)
        add(item.wordCount(), item.duration, item.date);
    if (!items.isEmpty()) save();
}

UsageStats& UsageStats::shared() {
    static const std::unique_ptr<Preferences> prefs = PreferencesDomains::standard();
    static UsageStats* instance = new UsageStats(
        *prefs, [] { return QDateTime::currentDateTime(); }, [] { return HistoryStore::shared().items(); });
    return *instance;
}

void UsageStats::add(qint64 words, double seconds, const QDateTime& on) {
    // A day not seen before is inserted with both figures at zero.
    Pair& pair = m_days[dayKey(localDay(on))];
    pair[0] += static_cast<double>(words);
    pair[1] += seconds;
}

void UsageStats::save() {
    if (m_days.size() > pruneAbove) {
        const QDate cutoff = localDay(m_now()).addDays(-keepDays);
        if (cutoff.isValid()) {
            const QString first = dayKey(cutoff);
            // Keys sort by date, so this drops every day before the cutoff and keeps the cutoff
            // itself: 401 consecutive days ending today shrink to 371.
            m_days.erase(m_days.begin(), m_days.lowerBound(first));
        }
    }
    QJsonObject object;
    for (auto it = m_days.cbegin(); it != m_days.cend(); ++it)
        object.insert(it.key(), QJsonArray{it.value()[0], it.value()[1]});
    m_prefs.setJson(key, object);
}

int UsageStats::streak() const {
    QDate day = localDay(m_now());
    const auto today = m_days.constFind(dayKey(day));
    // A day that has no words yet does not end the streak: with none today but some on the two
    // days before, the count is 2.
    if (today == m_days.cend() || today.value()[0] == 0) day = day.addDays(-1);
    int count = 0;
    while (day.isValid()) {
        const auto entry = m_days.constFind(dayKey(day));
        if (entry == m_days.cend() || !(entry.value()[0] > 0)) break;
        ++count;
        day = day.addDays(-1);
    }
    return count;
}

UsageStats::Totals UsageStats::totals(int lastDays) const {
    Totals out;
    // With 7 the offsets run from 0 to 6; zero or less gives empty totals.
    for (int offset = 0; offset < lastDays; ++offset) {
        const QDate day = localDay(m_now()).addDays(-offset);
        if (!day.isValid()) continue;
        const auto entry = m_days.constFind(dayKey(day));
        if (entry == m_days.cend()) continue;
        // The fraction is cut off for each day, before summing: two days stored as 1.5 words add
        // up to 2.
        out.words += static_cast<qint64>(entry.value()[0]);
        out.seconds += entry.value()[1];
    }
    return out;
}

UsageStats::Totals UsageStats::allTime() const {
    Totals out;
    for (const Pair& pair : m_days) {
        out.words += static_cast<qint64>(pair[0]);
        out.seconds += pair[1];
    }
    return out;
}

qint64 UsageStats::words(const QDateTime& on) const {
    const auto entry = m_days.constFind(dayKey(localDay(on)));
    return entry == m_days.cend() ? 0 : static_cast<qint64>(entry.value()[0]);
}

} // namespace talvoren
