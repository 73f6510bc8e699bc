/*
 * Checks how dictation traces are logged to a JSON Lines file and read back as lists and
 * summaries. Tests either send traces through the logger or write raw bytes straight to the log to
 * set up damaged, oversized or mistyped content. They then compare what the reader returns, the
 * bytes on disk or the file modes with traces built by one deterministic helper. After logging, a
 * test has to wait for pending writes before it looks at the file, because the logger's writes may
 * still be outstanding when the call returns.
 */
#include "settings/Diagnostics.h"
#include "support/FileMode.h"
#include "support/RecordingFileManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace talvoren {
namespace {

// A fixed UTC instant in whole seconds keeps expected dates independent of clock and time zone:
// trace(1) is written as 2025-03-01T09:30:06Z.
const QDateTime t0 = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 5), Qt::UTC);

// The number n sets both the date offset in seconds and the word count, so traces with different n
// never compare equal and later ones have later dates. The step times derive from the total by
// integer division: 1000 ms gives 500 for transcribing and 250 for polishing. Passing an error
// also switches the outcome to "failed".
DictationTrace trace(int n, int totalMs = 1000, std::optional<QString> error = std::nullopt) {
    DictationTrace t;
    t.date = t0.addSecs(n);
    t.app = QStringLiteral("Notes");
    t.mode = QStringLiteral("dictation");
    t.audioSeconds = 2.5;
    t.chunks = 1;
    t.transcriber = QStringLiteral("whisper-large-v3");
    t.cleanup = QStringLiteral("api");
    t.transcribeMs = totalMs / 2;
    t.polishMs = totalMs / 4;
    t.insertMs = 20;
    t.totalMs = totalMs;
    t.words = n;
    t.outcome = error ? QStringLiteral("failed") : QStringLiteral("typed");
    t.error = std::move(error);
    return t;
}

// Compact JSON has no line breaks of its own, so the appended newline makes each trace exactly one
// log line. Tests compare these bytes directly with the file, which ties them to the logger's
// exact format.
QByteArray line(const DictationTrace& t) {
    return QJsonDocument(t.toJson()).toJson(QJsonDocument::Compact) + '\n';
}

class DiagnosticsTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // A file that can't be opened reads as empty, so a missing file and an empty one look the same
    // to the caller.
    QByteArray read(const char* name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the whole content, since WriteOnly truncates. ASSERT_TRUE returns only from this
    // helper, so after a failed open the calling test still runs on, though it is marked as
    // failed.
    void write(const char* name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Waiting here lets the caller read the file on its next line. Tests that call
    // Diagnostics::record directly must wait themselves.
    void record(const DictationTrace& t) {
        Diagnostics::record(dir.path(), t);
        Diagnostics::waitForWrites();
    }

    // GoogleTest builds a new fixture for each test, so every test starts with its own empty
    // folder, removed when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(DiagnosticsTest, FirstRecordCreatesTheFolderAndOneLine) {
    // Neither this folder nor its parents exist yet, so the first record has to create the whole
    // chain.
    const QString folder = dir.filePath(QStringLiteral("state/Talvoren/logs"));
    Diagnostics::record(folder, trace(1));
    Diagnostics::waitForWrites();
    QFile f(folder + QStringLiteral("/dictations.jsonl"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.count('\n'), 1);
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_EQ(Diagnostics::recent(folder, 10), QList<DictationTrace>{trace(1)});
    EXPECT_EQ(testing::modeOf(folder), mode_t(0700));
    EXPECT_EQ(testing::modeOf(folder + QStringLiteral("/dictations.jsonl")), mode_t(0600));
}

TEST_F(DiagnosticsTest, LogsAnEarlierVersionLeftOpenAreTightened) {
    write("dictations.jsonl", line(trace(1)));
    write("dictations.old.jsonl", line(trace(0)));
    // Explicit modes give a known loose starting point, whatever the umask did when the files were
    // created.
    for (const char* name : {"dictations.jsonl", "dictations.old.jsonl"})
        ::chmod(QFile::encodeName(path(name)).constData(), 0644);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    record(trace(2));
    EXPECT_EQ(testing::modeOf(dir.path()), mode_t(0700));
    for (const char* name : {"dictations.jsonl", "dictations.old.jsonl"})
        EXPECT_EQ(testing::modeOf(path(name)), mode_t(0600)) << name;
    // Three traces are on disk but only two come back: trace(0) sits in the old file, which recent
    // doesn't read.
    EXPECT_EQ(Diagnostics::recent(dir.path(), 10).size(), 2);
}

TEST_F(DiagnosticsTest, ATraceWithoutADateIsRefused) {
    record(trace(1));
    DictationTrace undated = trace(2);
    undated.date = QDateTime();
    record(undated);
    EXPECT_EQ(read("dictations.jsonl"), line(trace(1)));
}

TEST_F(DiagnosticsTest, TheErrorKeyIsPresentOnlyWithAnError) {
    record(trace(1));
    record(trace(2, 1000, QStringLiteral("The network connection was lost.")));
    // Each line ends in a newline, so split yields an extra empty element at the end; only the
    // first two hold traces.
    const QList<QByteArray> lines = read("dictations.jsonl").split('\n');
    EXPECT_FALSE(QJsonDocument::fromJson(lines.at(0)).object().contains("error"));
    EXPECT_EQ(QJsonDocument::fromJson(lines.at(1)).object().value("error").toString(),
              "The network connection was lost.");
    EXPECT_EQ(QJsonDocument::fromJson(lines.at(0)).object().value("date").toString(), "2025-03-01T09:30:06Z");
    // Thirteen is the key count without "error"; a new field in the trace's JSON has to be counted
    // here.
    EXPECT_EQ(QJsonDocument::fromJson(lines.at(0)).object().size(), 13);
}

TEST_F(DiagnosticsTest, RotatesOnlyPastTwoMebibytes) {
    for (const qint64 size : {Diagnostics::rotateAbove, Diagnostics::rotateAbove + 1}) {
        SCOPED_TRACE(size);
        // The second round must not see the files of the first, so the folder is emptied and made
        // again.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        write("dictations.old.jsonl", "older generation\n");
        // One real line, then a line of spaces padded to reach the size exactly. The final newline
        // matters: the next record then follows directly, and the byte comparison below holds.
        const QByteArray filler = line(trace(1)) + QByteArray(size - line(trace(1)).size() - 1, ' ') + '\n';
        ASSERT_EQ(filler.size(), size);
        write("dictations.jsonl", filler);

        record(trace(2));
        // A file exactly at the limit still takes the new line. One byte more and it replaces the
        // old generation, and the new trace starts a fresh file.
        if (size == Diagnostics::rotateAbove) {
            EXPECT_EQ(read("dictations.jsonl"), filler + line(trace(2)));
            EXPECT_EQ(read("dictations.old.jsonl"), "older generation\n");
            EXPECT_EQ(Diagnostics::recent(dir.path(), 10), (QList<DictationTrace>{trace(2), trace(1)}));
        } else {
            EXPECT_EQ(read("dictations.old.jsonl"), filler);
            EXPECT_EQ(read("dictations.jsonl"), line(trace(2)));
            EXPECT_EQ(Diagnostics::recent(dir.path(), 10), QList<DictationTrace>{trace(2)});
        }
    }
}

TEST_F(DiagnosticsTest, RecordsFromManyThreadsAreWrittenWholeAndInOrderPerThread) {
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run.
        threads << QThread::create([this, t] {
            for (int n = 0; n < 25; ++n)
                Diagnostics::record(dir.path(), trace(t * 100 + n));
        });
        threads.last()->start();
    }
    // All threads must finish before the wait for writes, or some records might not have been
    // handed over yet.
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    Diagnostics::waitForWrites();
    const QList<DictationTrace> traces = Diagnostics::recent(dir.path(), 1000);
    ASSERT_EQ(traces.size(), 100);
    QMap<int, int> lastSeen; // per thread, newest first means descending
    for (const DictationTrace& t : traces) {
        // The word count encodes the writer: 317 is record 17 of thread 3.
        const int thread = t.words / 100;
        if (lastSeen.contains(thread)) {
            EXPECT_LT(t.words, lastSeen[thread]);
        }
        lastSeen[thread] = t.words;
    }
}

TEST_F(DiagnosticsTest, RecentSkipsDamagedLinesButCountsThem) {
    QByteArray bytes;
    for (int n = 1; n <= 9; ++n)
        bytes += line(trace(n));
    bytes += "{\"date\":\"2025-03-01T09:30:05Z\",\"app\":\n"; // damaged last line
    write("dictations.jsonl", bytes);
    // The limit counts lines, not good traces: the last five are 6 to 9 plus the damaged one, so
    // four come back.
    const QList<DictationTrace> traces = Diagnostics::recent(dir.path(), 5);
    EXPECT_EQ(traces, (QList<DictationTrace>{trace(9), trace(8), trace(7), trace(6)}));
    EXPECT_TRUE(Diagnostics::recent(dir.path(), 0).isEmpty());
    EXPECT_TRUE(Diagnostics::recent(dir.path(), -3).isEmpty());
}

TEST_F(DiagnosticsTest, LinesOfTheWrongShapeAreSkipped) {
    QJsonObject textChunks = trace(1).toJson();
    textChunks.insert("chunks", "1");
    QJsonObject fractionalWords = trace(1).toJson();
    fractionalWords.insert("words", 1.5);
    QJsonObject noOutcome = trace(1).toJson();
    noOutcome.remove("outcome");
    QJsonObject numericError = trace(1).toJson();
    numericError.insert("error", 3);
    // Each variant is valid JSON with a single fault in type or presence. It goes after a good
    // line, so the reader must pass over it to reach trace(2).
    for (const QJsonObject& bad : {textChunks, fractionalWords, noOutcome, numericError}) {
        write("dictations.jsonl", line(trace(2)) + QJsonDocument(bad).toJson(QJsonDocument::Compact) + '\n');
        EXPECT_EQ(Diagnostics::recent(dir.path(), 10), QList<DictationTrace>{trace(2)});
    }
}

TEST_F(DiagnosticsTest, ATornLastLineDoesNotEmptyTheSummary) {
    DictationTrace accented = trace(4);
    accented.app = QStringLiteral("Café");
    const QByteArray whole = line(accented);
    // Cut inside the two bytes of "é": the file as a whole is no longer valid UTF-8.
    const QByteArray torn = whole.left(whole.indexOf("\xc3\xa9") + 1);
    write("dictations.jsonl", line(trace(1)) + line(trace(2)) + line(trace(3)) + torn);
    EXPECT_TRUE(Diagnostics::summary(dir.path()).startsWith("Last 3 dictations · 0 failed\n"));

    // The next trace starts a line of its own instead of being glued to the torn one.
    record(trace(5));
    // The last two lines are the torn one and trace(5). Had they been glued together, trace(5)
    // would be lost and trace(3) returned instead.
    EXPECT_EQ(Diagnostics::recent(dir.path(), 2), QList<DictationTrace>{trace(5)});
}

TEST_F(DiagnosticsTest, Summary) {
    struct Case {
        const char* name;
        QList<DictationTrace> traces;
        QString expected;
    };
    // Failed traces count in the first line but not in the times. In the second case 9000 is left
    // out, and of 400 and 800 the upper value is the median; transcribe and polish are its half
    // and quarter, 400 and 200.
    const Case cases[] = {
        {"nothing", {}, "No dictations recorded yet."},
        {"one failure among three, upper middle value",
         {trace(1, 400), trace(2, 9000, QStringLiteral("timed out")), trace(3, 800)},
         "Last 3 dictations · 1 failed\n"
         "Median: transcribe 400 ms · polish 200 ms · total 800 ms\n"
         "Slowest total: 800 ms"},
        {"odd count",
         {trace(1, 1200), trace(2, 400), trace(3, 2000)},
         "Last 3 dictations · 0 failed\n"
         "Median: transcribe 600 ms · polish 300 ms · total 1200 ms\n"
         "Slowest total: 2000 ms"},
        {"every one failed",
         {trace(1, 400, QStringLiteral("a")), trace(2, 800, QStringLiteral("b"))},
         "Last 2 dictations · 2 failed\n"
         "Median: transcribe 0 ms · polish 0 ms · total 0 ms\n"
         "Slowest total: 0 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        for (const DictationTrace& t : c.traces)
            bytes += line(t);
        write("dictations.jsonl", bytes);
        EXPECT_EQ(Diagnostics::summary(dir.path()), c.expected);
    }
}

// A paste is judged after its trace is written: the verdict is a line of its own, which the
// reader folds into the trace it names, newest verdict last. Only that trace takes it, and a
// reader that knows nothing of such lines skips them, as it skips any line that is no trace.
TEST_F(DiagnosticsTest, ALaterVerdictGivesItsTraceTheNewOutcome) {
    // Shares its date with trace(1) but not its app, so a verdict matched by date alone would hit
    // the wrong trace.
    DictationTrace otherApp = trace(2);
    otherApp.date = trace(1).date;
    otherApp.app = QStringLiteral("Terminal");
    const auto withOutcome = [](DictationTrace t, const char* outcome) {
        t.outcome = QLatin1String(outcome);
        return t;
    };
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
        QList<DictationTrace> read;
    };
    const Case cases[] = {
        {"one verdict",
         [](const QString& d) {
             Diagnostics::record(d, trace(1));
             Diagnostics::record(d, trace(2));
             Diagnostics::amend(d, trace(1), QStringLiteral("clipboard"));
         },
         {trace(2), withOutcome(trace(1), "clipboard")}},
        {"the newest of two",
         [](const QString& d) {
             Diagnostics::record(d, trace(1));
             Diagnostics::amend(d, trace(1), QStringLiteral("clipboard"));
             Diagnostics::amend(d, trace(1), QStringLiteral("late"));
         },
         {withOutcome(trace(1), "late")}},
        {"only the trace it names, not another of the same second",
         [otherApp](const QString& d) {
             Diagnostics::record(d, trace(1));
             Diagnostics::record(d, otherApp);
             Diagnostics::record(d, trace(1, 2000));
             Diagnostics::amend(d, otherApp, QStringLiteral("late"));
         },
         {trace(1, 2000), withOutcome(otherApp, "late"), trace(1)}},
        {"a verdict whose trace was rotated away",
         [](const QString& d) { Diagnostics::amend(d, trace(1), QStringLiteral("late")); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a log; the wait in the previous round ensures no late write
        // brings old lines back.
        QFile::remove(path("dictations.jsonl"));
        c.write(dir.path());
        Diagnostics::waitForWrites();
        EXPECT_EQ(Diagnostics::recent(dir.path(), 10), c.read);
        for (const QByteArray& text : read("dictations.jsonl").split('\n')) {
            const QJsonObject json = QJsonDocument::fromJson(text).object();
            if (json.contains("amends")) {
                EXPECT_FALSE(DictationTrace::fromJson(json)) << text.toStdString();
            }
        }
    }
    // Verdicts are no dictations of their own.
    EXPECT_TRUE(Diagnostics::summary(dir.path()).startsWith("No dictations recorded yet."));
    // The log still holds only what the last case left, so this trace comes after any verdict
    // there and gets its own below. "late" doesn't count as failed.
    record(trace(1));
    Diagnostics::amend(dir.path(), trace(1), QStringLiteral("late"));
    Diagnostics::waitForWrites();
    EXPECT_TRUE(Diagnostics::summary(dir.path()).startsWith("Last 1 dictations · 0 failed\n"));
}

TEST_F(DiagnosticsTest, SummaryReadsOnlyTheLast200Lines) {
    QByteArray bytes;
    // Only the first 50 of 250 traces failed, exactly those outside the last 200 lines, so a
    // single line too many would show up as a failure.
    for (int n = 0; n < 250; ++n)
        bytes += line(trace(n, 1000, n < 50 ? std::optional<QString>("x") : std::nullopt));
    write("dictations.jsonl", bytes);
    EXPECT_TRUE(Diagnostics::summary(dir.path()).startsWith("Last 200 dictations · 0 failed\n"));
}

TEST_F(DiagnosticsTest, RevealShowsTheFileOrTheNewlyCreatedFolder) {
    testing::RecordingFileManager files;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    // With no log yet, the folder is created and shown itself; once a trace is written, the second
    // call points to the file.
    Diagnostics::revealLog(folder, files);
    EXPECT_TRUE(QDir(folder).exists());
    Diagnostics::record(folder, trace(1));
    Diagnostics::waitForWrites();
    Diagnostics::revealLog(folder, files);
    EXPECT_EQ(files.requests,
              (QStringList{"folder:" + folder, "item:" + folder + QStringLiteral("/dictations.jsonl")}));
}

} // namespace
} // namespace talvoren
