#pragma once

#include "meetings/Meeting.h"
#include "settings/HistoryStore.h"
#include "settings/UsageStats.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace talvoren {

// The pure rules of the home window's pages, apart from their views.
namespace HomeRules {

// User-perceived characters of a text.
qsizetype characterCount(const QString& text);

// "Good morning" (5–11), "Good afternoon" (12–16), else "Good evening".
QString greeting(int hour);

// Words of the history items later than seven days of 86,400 s before `now`, split at the
// space character only.
qint64 weekWords(const QList<HistoryItem>& items, const QDateTime& now);
// Minutes saved: words ÷ 40 (typing them) − speaking seconds ÷ 60, never below 0.
qint64 minutesSaved(qint64 words, double seconds);
// The week's minutes saved that Your Week, the weekly recap and the tray menu show: over the usage
// counters' last seven days.
qint64 weekMinutesSaved(const UsageStats& usage);
// The dashboard's two figures of the week, both of the same history items (those weekWords
// counts): their words, and the minutes they saved by the rule above with their speaking time.
// A cleared history reads 0 and 0.
struct DashboardWeek {
    qint64 words = 0;
    qint64 minutesSaved = 0;
};
DashboardWeek dashboardWeek(const QList<HistoryItem>& items, const QDateTime& now);
// Halves away from zero.
qint64 roundHalfAway(double value);
// "45 min", "1 h 5 min".
QString timeSavedText(qint64 minutes);

// `utf8` (valid UTF-8) case-folded as a case-ignoring comparison folds it, into `out`.
void foldUtf8(QByteArrayView utf8, QByteArray& out);
// Whether `utf8` holds `folded` (a case-folded search text in UTF-8), case ignored; `scratch`
// holds the folded text after.
bool holdsFolded(QByteArrayView utf8, QByteArrayView folded, QByteArray& scratch);
// Whether `bytes` holds `part` byte for byte. Several times faster than memmem for the short
// parts a search field holds, which is what a keystroke over thousands of notes waits on.
bool holdsBytes(QByteArrayView bytes, QByteArrayView part);
// As holdsBytes, with A to Z in `bytes` read as a to z and every other byte as it is: notes that
// folding changes only there are searched as stored for a case-folded `part`, with no folded copy
// of them kept.
bool holdsAsciiFolded(QByteArrayView bytes, QByteArrayView part);

// Search: the meetings whose title, notes or transcript contain the trimmed text (case
// ignored), and the first 30 dictations whose text or raw text do.
QString trimmedQuery(const QString& query);
QList<Meeting> matchingMeetings(const QList<Meeting>& meetings, const QString& trimmed);
QList<HistoryItem> matchingDictations(const QList<HistoryItem>& items, const QString& trimmed);
// An excerpt of `text` around the first occurrence of `trimmed`, case and diacritics ignored:
// 60 characters before and 90 after, line breaks as spaces, "…" where cut; the first 140
// characters unchanged when there is none.
QString snippet(const QString& text, const QString& trimmed);

// What the dashboard's search shows for a trimmed text: how many meetings match, the first 12 of
// them and the first 30 matching dictations, each with its snippet (a meeting's from its notes
// when the title or notes match, else from its transcript).
struct DashboardFinds {
    QString trimmed;
    qsizetype meetingCount = 0;
    QList<Meeting> meetings;
    QStringList meetingSnippets;
    QList<HistoryItem> dictations;
    QStringList dictationSnippets;
};
inline constexpr qsizetype maxMeetingsShown = 12;
inline constexpr qsizetype maxDictationsShown = 30;
// The search, finding the meetings matchingMeetings finds. Pure, so it runs on any thread.
DashboardFinds dashboardSearch(const QList<Meeting>& meetings, const QList<HistoryItem>& items,
                               const QString& trimmed);
// Whether the meeting's title, notes or transcript holds `trimmed` as the search above finds it,
// given `folded`, the trimmed text case-folded in UTF-8.
bool meetingHolds(const Meeting& meeting, const QString& trimmed, const QByteArray& folded,
                  QByteArray& scratch);
// Whether the dictation's text or raw text holds `trimmed`, case ignored.
bool dictationHolds(const HistoryItem& item, const QString& trimmed);
// Fills in the snippets of what `finds` holds.
void addSnippets(DashboardFinds& finds);

// Meetings page: the meetings whose title or notes contain the query as typed.
QList<Meeting> filtered(const QList<Meeting>& meetings, const QString& query);
// The meeting named by the selection, else the newest; none for an empty store.
std::optional<Meeting> selected(const QList<Meeting>& meetings, const std::optional<QString>& selection);
// A card is outlined when it shows the selected meeting and neither the chat nor the
// commitments list is open.
bool isOutlined(const Meeting& card, const std::optional<Meeting>& selected,
                const std::optional<QString>& selection);

// The status chip of a meeting card.
enum class ChipColour { red, orange, talv };
struct Badge {
    QString text;
    ChipColour colour;
    friend bool operator==(const Badge&, const Badge&) = default;
};
Badge badge(Meeting::Status status, double duration);

// Avatars: "Y" for "You", "S2" for "Speaker 2", else the first character.
QString initials(const QString& name);
// Hue 0–359 of a name other than "You", the same in every run.
int avatarHue(const QString& name);
QColor avatarColour(const QString& name, const QColor& talv);

} // namespace HomeRules

// A meeting card's speakers and one-line preview, worked out again only when the meeting's
// change stamp differs. Main thread only; records live for the process.
namespace CardCache {

struct Entry {
    quint64 key = 0;
    QStringList speakers;
    QString preview;
};

// The stamp: transcript characters × 31 + notes characters + the title's hash, wrapping.
quint64 stamp(const Meeting& meeting);
// The first notes line longer than 20 characters once "#", "-", "*" and white space are trimmed
// from its ends; else "<minutes> min" for a meeting with a duration; else "".
QString preview(const Meeting& meeting);
// (speakers, preview) of a meeting.
std::pair<QStringList, QString> get(const Meeting& meeting);
// How many previews were built since the start, for tests of the cache.
int builds();

} // namespace CardCache

} // namespace talvoren
