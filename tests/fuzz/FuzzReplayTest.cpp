// What fuzzing found stays found: every input kept for a target (its corpus and the reproducers
// of faults since mended) is read again by that target, each within the time and memory the
// fuzzer allows one input, so a reader that regresses, or grows slow or large again, fails here.
#include "FuzzTarget.h"

#include "support/InChild.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace talvoren {
namespace {

// The bounds scripts/fuzz gives libFuzzer for one input, for code as the fuzzing build runs it:
// under AddressSanitizer, about five times slower and with an eighth more memory for its shadow.
// A build without it does the same work within a fifth of the time and eight ninths of the memory.
// The time is the processor's, which a busy machine does not stretch.
struct Bounds {
    std::chrono::milliseconds deadline{TALVOREN_FUZZ_TIMEOUT_SECONDS * 1000 * testing::buildSlowdown() / 5};
    qint64 residentMB =
        testing::buildSlowdown() > 1 ? TALVOREN_FUZZ_RSS_LIMIT_MB : TALVOREN_FUZZ_RSS_LIMIT_MB * 8 / 9;
};

// A line of /proc/self/status in kB ("VmHWM:", "VmRSS:"); -1 when it cannot be read.
qint64 statusKB(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Lowers the process's peak resident memory to what it holds now, so the next peak is one
// input's; false where the kernel does not offer it.
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The processor time of the whole process so far: what an input's work costs, which a busy
// machine does not stretch as it stretches the time on the clock.
std::chrono::microseconds processorTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

// What one input took.
struct Cost {
    std::chrono::milliseconds took{0};
    qint64 peakMB = 0;
};

// Which bound one input broke, said as the fuzzer's finding would be; none within both.
std::optional<std::string> pastBounds(fuzz::Entry entry, const QByteArray& input, const Bounds& bounds,
                                      Cost* cost = nullptr) {
    const bool peakIsOwn = resetPeak();
    const auto began = processorTime();
    const int status =
        entry(reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(processorTime() - began);
    const qint64 peakMB = statusKB(peakIsOwn ? "VmHWM:" : "VmRSS:") / 1024;
    if (cost) *cost = {took, peakMB};
    if (status != 0) return "returned " + std::to_string(status);
    if (took > bounds.deadline)
        return "slow: " + std::to_string(took.count()) + " ms, past the " +
               std::to_string(bounds.deadline.count()) + " ms the fuzzer allows";
    if (peakMB > bounds.residentMB)
        return "large: " + std::to_string(peakMB) + " MB resident, past the " +
               std::to_string(bounds.residentMB) + " MB the fuzzer allows";
    return std::nullopt;
}

// Every file in the folder and the folders within it, those whose names start with a dot too, in
// the order of their paths.
QStringList filesIn(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The kinds of kept input, each a folder of one folder per target.
const QStringList kinds{QStringLiteral("corpus"), QStringLiteral("reproducers")};

QStringList kept(const QString& root, const QString& kind, const QString& target) {
    return filesIn(QStringLiteral("%1/%2/%3").arg(root, kind, target));
}

// What lies in a kind's folder under `root` that no target reads: a folder that names no target
// (a misspelt one), and a file outside every target's folder.
QStringList readByNone(const QString& root, const std::set<std::string>& names) {
    QStringList stray;
    for (const QString& kind : kinds) {
        const QDir dir(root + QLatin1Char('/') + kind);
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            if (!entry.isDir() || !names.count(entry.fileName().toStdString()))
                stray << kind + QLatin1Char('/') + entry.fileName();
    }
    return stray;
}

TEST(FuzzReplay, EveryTargetReadsEachKeptInputAgainWithinTheFuzzersBounds) {
    ASSERT_FALSE(fuzz::targets().empty());
    ASSERT_TRUE(resetPeak()) << "the kernel cannot lower the peak resident memory to measure one input";
    std::set<std::string> names;
    const Bounds bounds;
    Cost slowest, largest;
    QString slowestPath, largestPath;
    const QString root = QStringLiteral(TALVOREN_FUZZ_DIR);
    for (const fuzz::Target& target : fuzz::targets()) {
        EXPECT_TRUE(names.insert(target.name).second) << "two targets named " << target.name;
        const QStringList corpus = kept(root, QStringLiteral("corpus"), QString::fromLatin1(target.name));
        // A target without seeds would start from nothing and replay nothing.
        EXPECT_FALSE(corpus.isEmpty()) << target.name << " has no corpus in fuzz/corpus";
        for (const QString& path :
             corpus + kept(root, QStringLiteral("reproducers"), QString::fromLatin1(target.name))) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray input = file.readAll();
            // Named first, so that an input that crashes the binary says which it was.
            std::fprintf(stderr, "fuzz replay: %s\n", qPrintable(path));
            Cost cost;
            const auto broken = pastBounds(target.entry, input, bounds, &cost);
            EXPECT_EQ(broken, std::nullopt) << path.toStdString();
            if (cost.took >= slowest.took) std::tie(slowest, slowestPath) = std::pair(cost, path);
            if (cost.peakMB >= largest.peakMB) std::tie(largest, largestPath) = std::pair(cost, path);
        }
    }
    std::fprintf(
        stderr,
        "fuzz replay: within %lld ms and %lld MB an input; slowest %lld ms (%s), largest %lld MB (%s)\n",
        (long long)bounds.deadline.count(), (long long)bounds.residentMB, (long long)slowest.took.count(),
        qPrintable(slowestPath), (long long)largest.peakMB, qPrintable(largestPath));
    // An input kept where no target looks would guard nothing.
    EXPECT_EQ(readByNone(root, names), QStringList())
        << "in " << TALVOREN_FUZZ_DIR << ", which no target reads";
}

// Probes for the bounds themselves: one input that outlasts the deadline, one that outgrows the
// memory, one that does neither.
int slowInput(const std::uint8_t* data, std::size_t size) {
    const auto until = processorTime() + std::chrono::milliseconds(size == 1 ? data[0] * 4 : 0);
    volatile unsigned spin = 0;
    while (processorTime() < until)
        spin = spin + 1;
    return 0;
}

int largeInput(const std::uint8_t* data, std::size_t size) {
    if (size != 1) return 0;
    std::vector<char> held(std::size_t(data[0]) * 4 * 1024 * 1024);
    // Touched, so that it is resident and not only promised.
    for (std::size_t i = 0; i < held.size(); i += 4096)
        held[i] = char(i);
    volatile char last = held.empty() ? 0 : held.back();
    (void)last;
    return 0;
}

TEST(FuzzReplay, AnInputPastTheFuzzersBoundsFailsTheReplay) {
    ASSERT_TRUE(resetPeak());
    // A deadline of 100 ms; room for what the process already holds, and 64 MB more for one input.
    const Bounds quick{std::chrono::milliseconds(100), Bounds{}.residentMB};
    const Bounds small{Bounds{}.deadline, statusKB("VmRSS:") / 1024 + 64};
    const auto byte = [](int value) { return QByteArray(1, char(value)); };
    const struct {
        const char* name;
        const Bounds& bounds;
        fuzz::Entry entry;
        QByteArray input;
        const char* broken; // how the finding begins; none within the bounds
    } cases[] = {
        {"at once", quick, slowInput, byte(0), nullptr},
        {"four times the deadline", quick, slowInput, byte(100), "slow: "},
        {"a few MB", small, largeInput, byte(2), nullptr},
        {"four times the memory allowed", small, largeInput, byte(64), "large: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto broken = pastBounds(c.entry, c.input, c.bounds);
        if (!c.broken) {
            EXPECT_EQ(broken, std::nullopt);
        } else {
            ASSERT_TRUE(broken.has_value());
            EXPECT_EQ(broken->rfind(c.broken, 0), 0u) << *broken;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// An input whose reading is undefined behaviour: a sum that overflows once the bytes are large.
int overflowingInput(const std::uint8_t* data, std::size_t size) {
    int sum = std::numeric_limits<int>::max() - 200;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i];
    return sum == 0 ? 1 : 0;
}

// The sanitizer build (scripts/test --sanitize) stops at undefined behaviour as at a memory fault:
// a kept reproducer of either fails the replay there, in a child here so that it ends the child.
TEST(FuzzReplay, UndefinedBehaviourInAnInputFailsTheReplayUnderTheSanitizers) {
    const struct {
        const char* name;
        QByteArray input;
        bool fails;
    } cases[] = {
        {"a sum within the range", QByteArray(2, char(50)), false},
        {"a sum past the range", QByteArray(4, char(100)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ChildRun run =
            testing::inChild([&] { return pastBounds(overflowingInput, c.input, Bounds{}) ? 1 : 0; });
        if (c.fails)
            EXPECT_NE(run.code, 0) << "undefined behaviour passed the replay";
        else
            EXPECT_EQ(run.code, 0);
    }
}
#endif

TEST(FuzzReplay, EveryKeptInputIsReadByItsTargetAndOneNoTargetReadsFailsTheReplay) {
    QTemporaryDir folder;
    const auto keep = [&](const QString& path) {
        QDir().mkpath(QFileInfo(folder.filePath(path)).absolutePath());
        QFile file(folder.filePath(path));
        return file.open(QIODevice::WriteOnly);
    };
    for (const char* path :
         {"corpus/link/seed", "corpus/link/.crash-1", "corpus/link/..two-dots", "corpus/link/found/2026/deep",
          "corpus/link/.hidden/inside", "reproducers/link/crash", "corpus/markdown/seed",
          "corpus/lnik/misspelt", "reproducers/loose", "corpus/.DS_Store"})
        ASSERT_TRUE(keep(QString::fromLatin1(path))) << path;
    QDir().mkpath(folder.filePath(QStringLiteral("corpus/link/empty")));
    QDir().mkpath(folder.filePath(QStringLiteral("reproducers/no_such_target")));
    const QString root = folder.path();
    // Whatever the name, however deep.
    EXPECT_EQ(
        kept(root, QStringLiteral("corpus"), QStringLiteral("link")),
        (QStringList{folder.filePath("corpus/link/..two-dots"), folder.filePath("corpus/link/.crash-1"),
                     folder.filePath("corpus/link/.hidden/inside"),
                     folder.filePath("corpus/link/found/2026/deep"), folder.filePath("corpus/link/seed")}));
    EXPECT_EQ(kept(root, QStringLiteral("reproducers"), QStringLiteral("link")),
              QStringList{folder.filePath("reproducers/link/crash")});
    EXPECT_EQ(
        readByNone(root, {"link", "markdown"}),
        (QStringList{QStringLiteral("corpus/.DS_Store"), QStringLiteral("corpus/lnik"),
                     QStringLiteral("reproducers/loose"), QStringLiteral("reproducers/no_such_target")}));
}

} // namespace
} // namespace talvoren
