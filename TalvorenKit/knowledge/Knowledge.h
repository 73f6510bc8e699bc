#pragma once

#include "cleanup/Assistant.h"
#include "meetings/Meeting.h"
#include "meetings/MeetingTools.h"
#include "platform/Cancellation.h"
#include "platform/OnDeviceLanguageModel.h"
#include "settings/DateStyle.h"
#include "settings/HistoryStore.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace talvoren {

// Keyword search over meetings and dictations, and answers grounded in the meeting notes.
// Everything here is re-entrant and keeps no state between calls: the caller passes value
// copies of the lists it searches.
namespace Knowledge {

struct Hit {
    Meeting meeting;
    double score = 0;
};

// Lower-cased words of at least two characters, without stop words, in text order with repeats.
QStringList terms(const QString& text);
// The same of a text already lower-cased (as QString::toLower makes it), each as a view that
// lasts only through the call.
void forEachTerm(const QString& lowered, const std::function<void(QStringView)>& each);

// The best `limit` ready meetings, best first; equal scores keep the given order.
QList<Hit> search(const QString& query, const QList<Meeting>& meetings, int limit,
                  const QDateTime& now = QDateTime::currentDateTimeUtc());
// The same ranking from each meeting's score before recency, `base` of its index (4 for each query
// term in the title, 2 in the notes, 0.5 in the transcript): for callers that keep the terms
// of their meetings. Without query terms, the first `limit` ready meetings.
QList<Hit> rank(const QList<Meeting>& meetings, int limit, const QDateTime& now, bool anyTerms,
                const std::function<double(qsizetype index)>& base);
// The best `limit` dictations, best first; equal scores put the newer first.
QList<HistoryItem> search(const QString& query, const QList<HistoryItem>& items, int limit);

// The lines holding a query term with one line of context on each side, cut to `maxChars`
// characters; "" when nothing matches.
QString excerpt(const QString& text, const QString& query, int maxChars);

// "Title (Oct 3, 2026)": the name answers cite and source chips show.
QString label(const Meeting& meeting, const QLocale& locale = DateStyle::userLocale());
// "Oct 3, 2026 at 9:30 AM": the abbreviated date and the short time, in local time.
QString abbreviatedDateTime(const QDateTime& date, const QLocale& locale = DateStyle::userLocale());

// One exchange of the meetings chat, kept by the chat in memory only.
struct Turn {
    QUuid id = QUuid::createUuid();
    QString question;
    QString answer;
    QList<Meeting> sources;
    bool failed = false;
    std::optional<QString> model;
    std::optional<double> seconds;

    friend bool operator==(const Turn&, const Turn&) = default;
};

struct Answer {
    QString text;
    QList<Meeting> sources;
    std::optional<QString> model;
};

// What one call needs besides the question: which model may answer, today's date and locale.
struct Asking {
    Assistant::Chooser choose = Assistant::sharedSettings();
    OnDeviceLanguageModel* onDevice = nullptr; // none: the system's
    QDateTime now = QDateTime::currentDateTime();
    QLocale locale = DateStyle::userLocale();
    CancellationToken cancel;
};

// One question, one answer. Blocking: run it off the main thread. Throws KnowledgeError
// or the model call's error unchanged.
Answer ask(const QString& question, const QList<Meeting>& meetings, const Asking& asking = {});

// One turn of a conversation; `onPartial` (main thread) gets the streamed answer so far when a
// cloud model answers. Blocking, throws like ask().
Answer converse(const QList<Turn>& history, const QString& question, const QList<Meeting>& meetings,
                const std::function<void(const QString&)>& onPartial = {}, const Asking& asking = {});

// The model's instructions and prompt, for the tests of what is sent.
QString instructions(bool conversation, const QDate& today, const QLocale& locale = DateStyle::userLocale());

} // namespace Knowledge

} // namespace talvoren
