/*
 * Gathers the figures of the statistics window from two sources. Words, time saved, speed, streak
 * and the daily bars come from the usage counters, while dictations, apps and the cleaning, list,
 * device and latency figures come from the past week's history items. A second builder returns
 * fixed sample figures and takes only its dates from the clock.
 */
#include "home/StatsSummary.h"

#include "cleanup/ListFormat.h"
#include "home/HomeRules.h"
#include "settings/UsageStats.h"

#include <algorithm>

namespace talvoren {

// Takes the list by value, so sorting leaves the caller's order alone. {100, 200, 300, 400} gives
// index 2, so 300.
qint64 StatsSummary::upperMedian(QList<qint64> values) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

StatsSummary StatsSummary::current(const QList<HistoryItem>& history, const UsageStats& usage,
                                   const QDateTime& now) {
    StatsSummary s;
    const UsageStats::Totals week = usage.totals(7);
    const UsageStats::Totals all = usage.allTime();
    s.weekWords = week.words;
    s.allTimeWords = all.words;
    s.weekMinutesSaved = HomeRules::weekMinutesSaved(usage);
    s.allTimeMinutesSaved = HomeRules::minutesSaved(all.words, all.seconds);
    // Needs more than 30 seconds of speech, and 0 stands for not measured. 300 words in 120
    // seconds give 150.
    s.speakingWPM = week.seconds > 30 ? static_cast<qint64>(double(week.words) / (week.seconds / 60.0)) : 0;
    s.streak = usage.streak();

    const QDate today = now.toLocalTime().date();
    for (int offset = -13; offset <= 0; ++offset) {
        const QDate day = today.addDays(offset);
        if (!day.isValid()) continue;
        const QDateTime start = day.startOfDay();
        s.days << Day{start, usage.words(start)};
    }

    // The cut is this same clock time seven days ago, not a midnight. Ask items count in none of
    // the figures below.
    const QDateTime weekAgo = now.toLocalTime().addDays(-7);
    QList<HistoryItem> recent;
    for (const HistoryItem& item : history)
        if (item.date >= weekAgo && item.mode != DictationMode::ask) recent << item;
    s.weekDictations = recent.size();

    for (const HistoryItem& item : recent) {
        const QString name = item.appName.isEmpty() ? QStringLiteral("Other") : item.appName;
        auto it = std::find_if(s.apps.begin(), s.apps.end(), [&](const App& a) { return a.name == name; });
        if (it == s.apps.end()) {
            s.apps << App{name, 0, 0};
            // Appending may move the list's storage, so the iterator has to be taken again.
            it = s.apps.end() - 1;
        }
        it->dictations += 1;
        it->words += item.wordCount();
    }
    // Sorting comes before the cut to five. Equal word counts keep the order of first appearance,
    // which puts the app used last ahead.
    std::stable_sort(s.apps.begin(), s.apps.end(),
                     [](const App& a, const App& b) { return a.words > b.words; });
    if (s.apps.size() > 5) s.apps.resize(5);

    // Guards the division below; without recent items these figures stay 0.
    if (!recent.isEmpty()) {
        qint64 onDevice = 0;
        QList<qint64> latencies;
        for (const HistoryItem& item : recent) {
            // A text that grew in cleaning adds 0 instead of cancelling words removed elsewhere:
            // 12 words to 10 adds 2, 5 to 6 adds nothing.
            s.wordsCleaned += std::max<qint64>(0, wordCount(item.raw) - item.wordCount());
            if (ListFormat::detect(item.text).kind.has_value()) ++s.lists;
            if (item.stayedOnDevice()) ++onDevice;
            // Items without a measured latency stay out of the median instead of pulling it
            // towards 0.
            if (item.latencyMs) latencies << *item.latencyMs;
        }
        s.onDevicePercent = HomeRules::roundHalfAway(double(onDevice) / double(s.weekDictations) * 100.0);
        s.medianLatencyMs = upperMedian(latencies);
    }
    return s;
}

StatsSummary StatsSummary::demo(const QDateTime& now) {
    StatsSummary s;
    s.weekWords = 8420;
    s.weekMinutesSaved = 162;
    s.weekDictations = 214;
    s.allTimeWords = 61300;
    s.allTimeMinutesSaved = 1190;
    s.speakingWPM = 148;
    s.streak = 9;
    const qint64 words[14] = {320, 540, 0, 880, 1020, 760, 410, 690, 1240, 980, 0, 1110, 1350, 920};
    const QDate today = now.toLocalTime().date();
    for (int offset = -13; offset <= 0; ++offset)
        s.days << Day{today.addDays(offset).startOfDay(), words[offset + 13]};
    s.apps = {{QStringLiteral("Slack"), 88, 2900},
              {QStringLiteral("Cursor"), 41, 2310},
              {QStringLiteral("Gmail"), 23, 1640},
              {QStringLiteral("Notion"), 19, 980},
              {QStringLiteral("WhatsApp"), 43, 590}};
    s.wordsCleaned = 1284;
    s.lists = 17;
    s.onDevicePercent = 22;
    s.medianLatencyMs = 410;
    return s;
}

} // namespace talvoren
