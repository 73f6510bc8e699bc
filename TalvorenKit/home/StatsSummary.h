#pragma once

#include "settings/HistoryStore.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace talvoren {

class UsageStats;

// The figures of the statistics window, computed from the history and the usage counters.
struct StatsSummary {
    struct Day {
        QDateTime date; // local midnight
        qint64 words = 0;
        friend bool operator==(const Day&, const Day&) = default;
    };
    struct App {
        QString name;
        qint64 dictations = 0;
        qint64 words = 0;
        friend bool operator==(const App&, const App&) = default;
    };

    qint64 weekWords = 0;
    qint64 weekMinutesSaved = 0;
    qint64 weekDictations = 0;
    qint64 allTimeWords = 0;
    qint64 allTimeMinutesSaved = 0;
    qint64 speakingWPM = 0;
    qint64 streak = 0;
    QList<Day> days; // 14, oldest first, today last
    QList<App> apps; // at most 5, most words first
    qint64 wordsCleaned = 0;
    qint64 lists = 0;
    qint64 onDevicePercent = 0;
    qint64 medianLatencyMs = 0;

    // `history` newest first, as the history store holds it.
    static StatsSummary current(const QList<HistoryItem>& history, const UsageStats& usage,
                                const QDateTime& now);
    // The fixed sample the command line renders.
    static StatsSummary demo(const QDateTime& now = QDateTime::currentDateTime());

    // The upper middle of the sorted values (index count ÷ 2); 0 for none.
    static qint64 upperMedian(QList<qint64> values);
};

} // namespace talvoren
