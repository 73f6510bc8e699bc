#pragma once

#include "meetings/Meeting.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

namespace talvoren {

class MeetingStore;

// Four made-up, finished meetings ("demo-hiring", "demo-standup", "demo-acme", "demo-pricing")
// so the meeting features can be tried before the first call. Every meeting whose id begins
// with "demo-" counts as a sample.
namespace DemoMeetings {

inline const QString idPrefix = QStringLiteral("demo-");

// Notes newly written for a transcript and the label of the model that wrote them; none when no
// model could write them.
struct WrittenNotes {
    QString notes;
    QString writtenBy;
};
using NotesWriter = std::function<std::optional<WrittenNotes>(const QString& transcript)>;

// The four meetings dated relative to `now`: day −n is the local calendar day n days before
// today (calendar days, so a daylight-saving change shifts nothing), from its start plus the
// meeting's seconds.
QList<Meeting> all(const QDateTime& now);

// Saves the four into `store` one after the other, then reloads it; returns those that reached
// the disk, as saved, and puts those that did not into `unsaved`. With a writer each meeting
// first asks it for new notes and keeps the built-in ones when it gives none. Main thread; the
// writer may block.
QList<Meeting> seed(MeetingStore& store, const NotesWriter& rewriteNotes = {},
                    const QDateTime& now = QDateTime::currentDateTime(), QList<Meeting>* unsaved = nullptr);

// The sentence telling the user that `unsaved` did not reach the disk; empty when none.
QString unsavedMessage(const QList<Meeting>& unsaved);

// Deletes every sample meeting of the store; returns how many.
int remove(MeetingStore& store);

bool isSample(const QString& id);

} // namespace DemoMeetings

} // namespace talvoren
