#pragma once

#include "platform/FileManager.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace talvoren {

// One finished or failed take, as the dictation core measured it.
struct DictationTrace {
    QDateTime date;
    QString app;
    QString mode;
    double audioSeconds = 0;
    int chunks = 0;
    QString transcriber;
    QString cleanup;
    int transcribeMs = 0;
    int polishMs = 0;
    int insertMs = 0;
    int totalMs = 0;
    int words = 0;
    QString outcome;
    std::optional<QString> error; // the key is left out when there is none

    QJsonObject toJson() const;
    // Needs every key but "error", each of the right JSON type.
    static std::optional<DictationTrace> fromJson(const QJsonObject& json);

    friend bool operator==(const DictationTrace&, const DictationTrace&) = default;
};

// The local trace log: "dictations.jsonl", one trace per line, oldest first, rotated to
// "dictations.old.jsonl" once past 2 MiB. Nothing here reports errors: a failed write loses
// that trace, unreadable lines are skipped.
//
// Each operation takes the log folder; the overloads without one use the user's log folder.
namespace Diagnostics {

inline constexpr qint64 rotateAbove = 2'097'152;
// What the reader takes of the current log: the log is rotated at 2 MB, and no append takes it
// to this, so a file this large was not written by this app.
inline constexpr qint64 maxFileBytes = 16 * rotateAbove;

QString directory();

// Queues the trace for appending and returns at once. Appends and rotations run one at a
// time on one worker thread, in call order, whatever thread they were recorded from.
void record(const QString& directory, const DictationTrace& trace);
void record(const DictationTrace& trace);
// Queues a line that gives a trace already recorded a new outcome, as record() queues traces:
// a paste is judged after its trace is on disk. recent() reads the trace with the newest
// outcome given to it; the line is no trace, so readers that know nothing of it skip it.
void amend(const QString& directory, const DictationTrace& recorded, const QString& outcome);
void amend(const DictationTrace& recorded, const QString& outcome);
// Blocks until every trace queued so far is written.
void waitForWrites();

// The readable traces among the last `count` lines of the current log, newest first, each with
// the outcome last given to it there. Synchronous; a line still being appended simply does not
// decode and is skipped.
QList<DictationTrace> recent(const QString& directory, int count);
QList<DictationTrace> recent(int count);

// Three lines on the last 200 traces, for the settings window and the feedback form.
QString summary(const QString& directory);
QString summary();

// Shows the log file in the file manager, or the (created) folder when there is no log yet.
void revealLog(const QString& directory, FileManager& fileManager);
void revealLog();

} // namespace Diagnostics

} // namespace talvoren
