#pragma once

#include "settings/FocusContext.h"
#include "settings/SharedTypes.h"
#include "speech/AudioRecorder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace talvoren {

// Keeps the one take whose processing failed after the user spoke, so it can be retried:
// "last.wav" (the audio) and "last.json" (where it was meant to go, the mode, when). A newer
// failure replaces it; one seven days old or more is no longer offered. A save that fails
// leaves the stored take as it was; a mismatched pair loads as nothing, and a damaged one is set
// aside ("last.unreadable.wav") and told, never replaced by the next failure.
//
// Synchronous file operations on the caller's thread. Each takes the store's folder; the
// overloads without one use the user's data folder and the current time.
namespace FailedStore {

inline constexpr qint64 maxAgeSeconds = 604'800;

struct Meta {
    QString appName;
    QString bundleID;
    DictationMode mode = DictationMode::dictation;
    QDateTime date; // stored as seconds since 1 January 2001, with fraction
    // SHA-256 of the "last.wav" bytes saved with this record; ties the two files together.
    QString audioSHA256;

    QJsonObject toJson() const;
    static std::optional<Meta> fromJson(const QJsonObject& json);
};

struct Take {
    Samples samples;
    FocusContext context; // names only; every other field empty
    DictationMode mode = DictationMode::dictation;
};

QString directory();

// False when the take could not be stored whole; the one stored before is then left as it was.
bool save(const QString& directory, const Samples& samples, const FocusContext& context, DictationMode mode,
          const QDateTime& now);
bool save(const Samples& samples, const FocusContext& context, DictationMode mode);

// A take being processed, kept as "held.wav" and "held.json" until it has ended. One still there
// at load was cut off with its process: it becomes the failed take, replacing an older one.
void hold(const QString& directory, const Samples& samples, const FocusContext& context, DictationMode mode,
          const QDateTime& now);
void hold(const Samples& samples, const FocusContext& context, DictationMode mode);
void release(const QString& directory);
void release();

std::optional<Take> load(const QString& directory, const QDateTime& now);
std::optional<Take> load();

void clear(const QString& directory);
void clear();

} // namespace FailedStore

} // namespace talvoren
