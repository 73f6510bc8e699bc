#pragma once

#include "platform/Preferences.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <functional>

namespace talvoren {

struct HistoryItem;

// Words dictated and seconds of speech per local calendar day, kept in the preference
// "usage.days" apart from the capped history, so old dictations keep counting.
//
// Main thread only. Additions stay in memory until save().
class UsageStats {
public:
    struct Totals {
        qint64 words = 0;
        double seconds = 0;
        friend bool operator==(const Totals&, const Totals&) = default;
    };
    using Clock = std::function<QDateTime()>;
    using HistorySource = std::function<QList<HistoryItem>()>;

    static constexpr int pruneAbove = 400; // days stored before a save prunes
    static constexpr int keepDays = 370;   // days kept before today when pruning

    // `prefs` is borrowed. `history` is asked for its items only when no counters are stored,
    // to rebuild them from the dictations still listed.
    UsageStats(Preferences& prefs, Clock now, const HistorySource& history);

    // Over the user's preferences and the shared history; created on first use.
    static UsageStats& shared();

    // "yyyy-MM-dd" of the local calendar day: Western digits and Gregorian years whatever the
    // user's region, so that ordering keys as text orders the days.
    static QString dayKey(const QDate& day);

    void add(qint64 words, double seconds, const QDateTime& on);
    void save();

    // Days with words, counted back from today, or from yesterday while today has none yet.
    int streak() const;
    // Today and the `lastDays` - 1 days before it.
    Totals totals(int lastDays) const;
    Totals allTime() const;
    qint64 words(const QDateTime& on) const;

private:
    using Pair = std::array<double, 2>; // words, seconds

    Preferences& m_prefs;
    Clock m_now;
    QMap<QString, Pair> m_days;
};

} // namespace talvoren
