/*
 * Keeps a log of dictation traces, one JSON object per line, and reads it back for a summary.
 * record() and amend() build the line on the calling thread and queue it; a single worker appends
 * it and rotates the file when it grows too large. A later outcome is not edited in place but
 * added as an amending line, which recent() joins to its trace by date text, app and total.
 * Reading happens on the caller's thread and covers only the current file, so waitForWrites() must
 * come first if lines just queued have to be seen.
 */
#include "settings/Diagnostics.h"

#include "settings/JsonFields.h"

#include "platform/Folders.h"
#include "settings/IsoDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvoren {

namespace {

const QString currentName = QStringLiteral("dictations.jsonl");
const QString oldName = QStringLiteral("dictations.old.jsonl");

// The log's serial queue: one worker thread, jobs in the order they were queued.
QThreadPool& queue() {
    static QThreadPool pool;
    // A static initializer runs once even with several threads calling, so the limit is set before
    // the first job starts. With more than one worker, an amending line could land before its
    // trace, and recent() would then miss it.
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("Talvoren.diagnostics"));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// Runs on the worker, with the newline already at the end of line. No result is reported: a trace
// that can't be written is dropped.
void append(const QString& directory, const QByteArray& line) {
    // Traces name the apps dictated into: the folder and both files are the user's alone, also
    // when an earlier version created them open to others.
    if (!Folders::ensurePrivateDir(directory)) return;
    const QString current = directory + QLatin1Char('/') + currentName;
    const QString old = directory + QLatin1Char('/') + oldName;
    Folders::makeFilePrivate(current);
    Folders::makeFilePrivate(old);
    // A trace the reader could never take back is lost, as a failed write loses it.
    if (line.size() + 1 >= Diagnostics::maxFileBytes) return;
    // Measured before the append, so the file may end one line past the limit, never past what
    // the reader takes: a line that would get there starts a new log.
    const qint64 size = QFileInfo(current).size();
    // The extra 1 leaves room for the newline that may be put in front below. QFile::rename
    // doesn't overwrite, so the old log has to be removed first; one earlier log is kept.
    if (size > Diagnostics::rotateAbove || size + line.size() + 1 >= Diagnostics::maxFileBytes) {
        QFile::remove(old);
        QFile::rename(current, old);
    }
    QFile file(current);
    // ReadWrite creates a missing file without truncating an existing one, and allows the last
    // byte to be checked. The permissions apply on creation, so a new log is never open to others,
    // even briefly.
    if (!file.open(QIODevice::ReadWrite, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return;
    QByteArray bytes = line;
    // A line torn by a crash mid-append would swallow the next trace too; start a fresh line.
    if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n") bytes.prepend('\n');
    file.seek(file.size());
    file.write(bytes);
}

// What ties an amending line to its trace: the trace's own date text, app and total.
QString traceKey(const QString& dateText, const QString& app, qint64 totalMs) {
    // The separators keep the parts from running together: app "App1" with total 23 and app
    // "App12" with total 3 would otherwise both end in "App123".
    return dateText + QLatin1Char('\n') + app + QLatin1Char('\n') + QString::number(totalMs);
}

void queueLine(const QString& folder, const QJsonObject& json) {
    // Compact output has no line breaks, and those inside strings are escaped, so a newline byte
    // always marks the end of a record.
    QByteArray line = QJsonDocument(json).toJson(QJsonDocument::Compact);
    line.append('\n');
    // The job holds its own copies of folder and line, so it doesn't depend on the caller's
    // objects still existing.
    queue().start([folder, line] { append(folder, line); });
}

// Sorts its own copy. With an even count it takes the upper of the two middle values: 10, 20, 30,
// 40 gives index 2, so 30. An empty list gives 0.
int median(QList<int> values) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

QJsonObject DictationTrace::toJson() const {
    QJsonObject json{{QStringLiteral("date"), isoDateText(date)},
                     {QStringLiteral("app"), app},
                     {QStringLiteral("mode"), mode},
                     {QStringLiteral("audioSeconds"), audioSeconds},
                     {QStringLiteral("chunks"), chunks},
                     {QStringLiteral("transcriber"), transcriber},
                     {QStringLiteral("cleanup"), cleanup},
                     {QStringLiteral("transcribeMs"), transcribeMs},
                     {QStringLiteral("polishMs"), polishMs},
                     {QStringLiteral("insertMs"), insertMs},
                     {QStringLiteral("totalMs"), totalMs},
                     {QStringLiteral("words"), words},
                     {QStringLiteral("outcome"), outcome}};
    // The key is left out when there was no error, which fromJson() reads back as an empty
    // optional.
    if (error) json.insert(QStringLiteral("error"), *error);
    return json;
}

// All fields except error are required: one that is missing or of the wrong type rejects the whole
// trace rather than filling in a default.
std::optional<DictationTrace> DictationTrace::fromJson(const QJsonObject& json) {
    const auto dateText = JsonFields::string(json, "date");
    const auto app = JsonFields::string(json, "app");
    const auto mode = JsonFields::string(json, "mode");
    // Kept as a raw value because isDouble() accepts any JSON number, whole ones such as 3
    // included.
    const QJsonValue audioSeconds = json.value(QLatin1String("audioSeconds"));
    const auto chunks = JsonFields::integer(json, "chunks");
    const auto transcriber = JsonFields::string(json, "transcriber");
    const auto cleanup = JsonFields::string(json, "cleanup");
    const auto transcribeMs = JsonFields::integer(json, "transcribeMs");
    const auto polishMs = JsonFields::integer(json, "polishMs");
    const auto insertMs = JsonFields::integer(json, "insertMs");
    const auto totalMs = JsonFields::integer(json, "totalMs");
    const auto words = JsonFields::integer(json, "words");
    const auto outcome = JsonFields::string(json, "outcome");
    const auto date = dateText ? isoDateFromText(*dateText) : std::nullopt;
    if (!date || !app || !mode || !audioSeconds.isDouble() || !chunks || !transcriber || !cleanup ||
        !transcribeMs || !polishMs || !insertMs || !totalMs || !words || !outcome)
        return std::nullopt;

    DictationTrace trace;
    // Missing and null both mean no error; any other type, such as a number, rejects the trace.
    const QJsonValue error = json.value(QLatin1String("error"));
    if (error.isString())
        trace.error = error.toString();
    else if (!error.isUndefined() && !error.isNull())
        return std::nullopt;
    trace.date = *date;
    trace.app = *app;
    trace.mode = *mode;
    trace.audioSeconds = audioSeconds.toDouble();
    trace.chunks = *chunks;
    trace.transcriber = *transcriber;
    trace.cleanup = *cleanup;
    trace.transcribeMs = *transcribeMs;
    trace.polishMs = *polishMs;
    trace.insertMs = *insertMs;
    trace.totalMs = *totalMs;
    trace.words = *words;
    trace.outcome = *outcome;
    return trace;
}

namespace Diagnostics {

QString directory() {
    // Looked up on the first call and then kept for the life of the process.
    static const QString folder = Folders::logs();
    return folder;
}

void record(const QString& folder, const DictationTrace& trace) {
    // A trace without a date could never be read back.
    if (!trace.date.isValid()) return;
    queueLine(folder, trace.toJson());
}

void record(const DictationTrace& trace) {
    record(directory(), trace);
}

// Pass the trace with the date, app and totalMs it was recorded with, since these form the key
// that recent() matches. Its own outcome is not used.
void amend(const QString& folder, const DictationTrace& recorded, const QString& outcome) {
    if (!recorded.date.isValid()) return;
    // Without the keys every trace has, no reader takes this line for a trace of its own.
    queueLine(folder, QJsonObject{{QStringLiteral("amends"), isoDateText(recorded.date)},
                                  {QStringLiteral("app"), recorded.app},
                                  {QStringLiteral("totalMs"), recorded.totalMs},
                                  {QStringLiteral("outcome"), outcome}});
}

void amend(const DictationTrace& recorded, const QString& outcome) {
    amend(directory(), recorded, outcome);
}

void waitForWrites() {
    // Blocks the caller until the queue has run empty.
    queue().waitForDone();
}

// Returns traces newest first, or an empty list if the log can't be read.
QList<DictationTrace> recent(const QString& folder, int count) {
    if (count <= 0) return {};
    const Folders::SmallFile file =
        Folders::readSmallFile(folder + QLatin1Char('/') + currentName, maxFileBytes);
    if (file.status != Folders::SmallFile::Status::ok) return {};
    const QList<QByteArray> lines = file.data.split('\n');

    // Lines are judged one by one, so a torn or damaged line costs only itself. An amending line
    // comes after its trace: met first from the end, the newest one wins.
    QList<DictationTrace> out;
    QHash<QString, QString> amended;
    // Counts lines, not traces, so amending and damaged lines use up the limit too. With count 3
    // and a log of T1, T2, an amendment of T2, and T3, the loop visits T3, the amendment and T2,
    // and returns two traces.
    int visited = 0;
    for (auto it = lines.crbegin(); it != lines.crend() && visited < count; ++it) {
        // The newline that ends the file leaves an empty last piece, which must not count as a
        // visited line.
        if (it->isEmpty()) continue;
        ++visited;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        utf8.decode(*it);
        if (utf8.hasError()) continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*it, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) continue;
        const QJsonObject json = doc.object();
        const auto amends = JsonFields::string(json, "amends");
        if (amends) {
            const auto app = JsonFields::string(json, "app");
            const auto totalMs = JsonFields::integer(json, "totalMs");
            const auto outcome = JsonFields::string(json, "outcome");
            if (!app || !totalMs || !outcome) continue;
            const QString key = traceKey(*amends, *app, *totalMs);
            // An outcome already present came from a newer line, so it is kept.
            if (!amended.contains(key)) amended.insert(key, *outcome);
            continue;
        }
        auto trace = DictationTrace::fromJson(json);
        if (!trace) continue;
        // Uses the date text as it stands in the line rather than the parsed date, so a match
        // can't fail on a detail lost in parsing.
        const QString key =
            traceKey(json.value(QLatin1String("date")).toString(), trace->app, trace->totalMs);
        if (const auto found = amended.constFind(key); found != amended.cend()) trace->outcome = *found;
        out << *trace;
    }
    return out;
}

QList<DictationTrace> recent(int count) {
    return recent(directory(), count);
}

QString summary(const QString& folder) {
    const QList<DictationTrace> traces = recent(folder, 200);
    if (traces.isEmpty()) return QStringLiteral("No dictations recorded yet.");
    QList<int> transcribe, polish, total;
    for (const DictationTrace& t : traces) {
        // Failed dictations stay out of the timings but count in the totals: 10 traces with 2
        // errors give 8 timings, and 10 - 8 = 2 failed.
        if (t.error) continue;
        transcribe << t.transcribeMs;
        polish << t.polishMs;
        total << t.totalMs;
    }
    const qsizetype failed = traces.size() - total.size();
    // If every trace failed, max_element would return the end iterator, which must not be
    // dereferenced.
    const int slowest = total.isEmpty() ? 0 : *std::max_element(total.cbegin(), total.cend());
    return QStringLiteral("Last %1 dictations · %2 failed\n"
                          "Median: transcribe %3 ms · polish %4 ms · total %5 ms\n"
                          "Slowest total: %6 ms")
        .arg(traces.size())
        .arg(failed)
        .arg(median(transcribe))
        .arg(median(polish))
        .arg(median(total))
        .arg(slowest);
}

QString summary() {
    return summary(directory());
}

void revealLog(const QString& folder, FileManager& fileManager) {
    // Creates the folder first, so there is something to open even before the first trace is
    // written.
    Folders::makePath(folder);
    const QString current = folder + QLatin1Char('/') + currentName;
    if (QFile::exists(current))
        fileManager.showItem(current);
    else
        fileManager.openFolder(folder);
}

void revealLog() {
    revealLog(directory(), FileManagers::system());
}

} // namespace Diagnostics

} // namespace talvoren
