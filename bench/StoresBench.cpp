/*
 * Times the app's stores on real files, each benchmark in its own temporary folder that goes when
 * it returns. The history benchmarks fill a store to its limit, then time either one more add or a
 * fresh load from the folder. The others time a summary over a log of repeated trace lines and a
 * single setting written to a file that already holds forty. Setup stays ahead of each timed loop,
 * so only the repeated operation counts.
 */
#include "platform/linux/IniPreferences.h"
#include "settings/Diagnostics.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace talvoren {
namespace {

// An in-memory domain is enough here: only the history file's cost is measured.
class NullPreferences final : public Preferences {
public:
    // Reads find nothing even after a write that reported success, so usage counts kept through
    // this object do not carry over.
    QVariant value(const QString&) const override { return {}; }
    bool contains(const QString&) const override { return false; }
    bool setValue(const QString&, const QVariant&) override { return true; }
    bool remove(const QString&) override { return true; }
    QStringList allKeys() const override { return {}; }
};

HistoryItem sampleItem(int n) {
    HistoryItem item;
    // A fixed start plus n seconds gives each item its own date and makes runs repeatable: item
    // 500 is dated 500 s after item 0.
    item.date = QDateTime::fromSecsSinceEpoch(1'740'000'000 + n, Qt::UTC);
    item.appName = QStringLiteral("Mail");
    item.bundleID = QStringLiteral("org.example.mail");
    item.raw =
        QStringLiteral("so um I think we should move the meeting to Thursday if that works for everyone");
    item.text = QStringLiteral("I think we should move the meeting to Thursday, if that works for everyone.");
    item.cleanup = QStringLiteral("api");
    item.transcriber = QStringLiteral("whisper-large-v3");
    item.latencyMs = 640;
    return item;
}

// Each dictation rewrites the whole history; at the cap that is 500 items.
void BM_HistoryAddAtCap(benchmark::State& state) {
    QTemporaryDir dir;
    NullPreferences prefs;
    UsageStats usage(
        prefs, [] { return QDateTime::currentDateTime(); }, nullptr);
    HistoryStore store(dir.path());
    // Declared after the store and the usage it refers to, so it is destroyed before both. It is
    // also in place before the first add.
    UsageCounter counting(store, [&]() -> UsageStats& { return usage; }, [](const QString&) {});
    for (int n = 0; n < HistoryStore::limit; ++n)
        store.add(sampleItem(n));
    // Numbering goes on from the fill, so each timed item is one second newer than the last and
    // none repeats.
    int n = HistoryStore::limit;
    for (auto _ : state)
        store.add(sampleItem(n++));
}
BENCHMARK(BM_HistoryAddAtCap)->Unit(benchmark::kMillisecond);

void BM_HistoryLoadFull(benchmark::State& state) {
    QTemporaryDir dir;
    NullPreferences prefs;
    UsageStats usage(
        prefs, [] { return QDateTime::currentDateTime(); }, nullptr);
    {
        // The inner scope destroys the counter and the filling store before timing starts, leaving
        // the loop only what is in the folder.
        HistoryStore store(dir.path());
        UsageCounter counting(store, [&]() -> UsageStats& { return usage; }, [](const QString&) {});
        for (int n = 0; n < HistoryStore::limit; ++n)
            store.add(sampleItem(n));
    }
    for (auto _ : state) {
        // Construction and destruction both fall inside the timed iteration.
        HistoryStore store(dir.path());
        benchmark::DoNotOptimize(store.items().size());
    }
}
BENCHMARK(BM_HistoryLoadFull)->Unit(benchmark::kMillisecond);

// The settings window's summary reads the last 200 of a full 2 MiB log.
void BM_TraceSummaryOfFullLog(benchmark::State& state) {
    QTemporaryDir dir;
    DictationTrace trace;
    trace.date = QDateTime::fromSecsSinceEpoch(1'740'000'000, Qt::UTC);
    trace.app = QStringLiteral("Mail");
    trace.mode = QStringLiteral("dictation");
    trace.transcriber = QStringLiteral("whisper-large-v3");
    trace.cleanup = QStringLiteral("api");
    trace.outcome = QStringLiteral("typed");
    trace.totalMs = 900;
    // Compact JSON has no line breaks of its own, so each record takes exactly one line of the
    // log.
    const QByteArray line = QJsonDocument(trace.toJson()).toJson(QJsonDocument::Compact) + '\n';
    QFile file(dir.filePath(QStringLiteral("dictations.jsonl")));
    if (!file.open(QIODevice::WriteOnly)) return;
    // Whole lines are added until the size reaches the threshold, so the log passes it by less
    // than one line.
    while (file.size() < Diagnostics::rotateAbove)
        file.write(line);
    // Closing flushes buffered lines, so the summary, which opens the log by its folder, sees them
    // all.
    file.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(Diagnostics::summary(dir.path()));
}
BENCHMARK(BM_TraceSummaryOfFullLog)->Unit(benchmark::kMillisecond);

// One change of a setting, as the settings window makes on the main thread: the whole file is
// made again and put in place. Run with XDG_RUNTIME_DIR set as a desktop session has it.
void BM_SettingsWrite(benchmark::State& state) {
    QTemporaryDir dir;
    IniPreferences prefs(dir.filePath(QStringLiteral("Talvoren.conf")));
    for (int n = 0; n < 40; ++n)
        prefs.setValue(QStringLiteral("key%1").arg(n), QStringLiteral("a value of some length %1").arg(n));
    int n = 0;
    // The first pass adds a forty-first key and later ones replace it. Counting up means no write
    // repeats the stored value.
    for (auto _ : state)
        prefs.setValue(QStringLiteral("changing"), ++n);
}
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace talvoren

BENCHMARK_MAIN();
