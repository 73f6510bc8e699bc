/*
 * Watches the calendar for meetings worth taking notes on and shows a brief shortly before one
 * starts. A timer drives tick(), which reads the coming events, keeps the next one for listeners
 * and opens a card at most once per event. The brief is put together from past meetings that share
 * the title or people, and from the commitments still open in them. Everything outside is reached
 * through the context's store and functions, which shared() wires to the running application. Both
 * the setting and full calendar access are needed before tick() keeps or shows an event.
 */
#include "meetings/MeetingCalendar.h"

#include "cleanup/TextHelpers.h"
#include "commitments/Commitments.h"
#include "meetings/BriefCard.h"
#include "meetings/FloatingCard.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingStore.h"
#include "platform/AppNotifications.h"
#include "settings/AppSettings.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace talvoren {

namespace {

// The rest of the word is lowered too, so "SAM" becomes "Sam".
QString capitalised(const QString& word) {
    if (word.isEmpty()) return word;
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// Prefers the given name, unless it is blank or is itself an address. Otherwise the part before
// "@" is used, with dots read as spaces: "first.last" becomes "First Last". An address with no
// pieces gives no name.
std::optional<QString> attendeeName(const CalendarParticipant& participant) {
    const QString name = participant.name ? TextHelpers::trimBlanks(*participant.name) : QString();
    if (!name.isEmpty() && !name.contains(QLatin1Char('@'))) return name;
    QString address = participant.address;
    address.remove(QStringLiteral("mailto:"));
    const QStringList pieces = address.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    QStringList words;
    for (const QString& word :
         QString(pieces.first()).replace(QLatin1Char('.'), QLatin1Char(' ')).split(QLatin1Char(' ')))
        words << capitalised(word);
    return words.join(QLatin1Char(' '));
}

} // namespace

// The store and the functions for the setting and for taking notes are checked before use. The
// clock, isRecording, meetings and commitments are called unchecked, so a context must provide
// them.
MeetingCalendar::MeetingCalendar(Context context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {
    m_timer.setInterval(30'000);
    // The class has its own connect(), which hides the inherited one, so the QObject version must
    // be spelled out.
    QObject::connect(&m_timer, &QTimer::timeout, this, &MeetingCalendar::tick);
}

MeetingCalendar::~MeetingCalendar() {
    // The card is a window without a parent, so nothing else deletes it along with the calendar.
    if (m_panel) delete m_panel.data();
}

MeetingCalendar& MeetingCalendar::shared() {
    // The object is made once on the heap and never deleted, which keeps the raw pointer in the
    // handlers below valid.
    static MeetingCalendar* calendar = [] {
        Context context;
        context.store = &CalendarStores::system();
        context.calendarMeetings = [] { return AppSettings::shared().calendarMeetings(); };
        context.setCalendarMeetings = [](bool on) { AppSettings::shared().setCalendarMeetings(on); };
        context.meetings = [] { return MeetingStore::shared().meetings(); };
        context.isRecording = [] { return MeetingController::shared().isRecording(); };
        context.commitments = [](const QList<Meeting>& meetings) {
            return currentCommitments(meetings, Commitments::fileLocation());
        };
        // The same road as every start: the app announces it and brings its window forward.
        context.takeNotes = [](const CalendarMeeting& event) {
            // The event is stored before the signal goes out, so that a receiver called directly
            // already finds it.
            MeetingController::shared().pendingEvent = event;
            Q_EMIT AppNotifications::shared().toggleMeeting();
        };
        // Taken out before the context is moved from.
        CalendarStore* store = context.store;
        auto* made = new MeetingCalendar(std::move(context));
        // An answer the service gave too late for the main thread: the access it tells and the
        // next meeting are read again.
        store->setChangeHandler([made] {
            // The queued call runs tick() on the calendar's own thread, whichever thread reports
            // the change. nextChanged is sent even if the next meeting stayed the same, because
            // the access may have changed.
            QMetaObject::invokeMethod(
                made,
                [made] {
                    made->tick();
                    Q_EMIT made->nextChanged();
                },
                Qt::QueuedConnection);
        });
        // At once, not at the next tick.
        QObject::connect(&MeetingController::shared(), &MeetingController::startFinished, made,
                         [made](const QString&, bool recording) {
                             if (recording) made->hide();
                         });
        return made;
    }();
    return *calendar;
}

void MeetingCalendar::start() {
    m_timer.start();
    tick();
}

bool MeetingCalendar::connect() {
    // The setting is turned on only once access is granted, so a refusal leaves it as it was.
    if (!m_context.store || !m_context.store->requestFullAccess()) return false;
    if (m_context.setCalendarMeetings) m_context.setCalendarMeetings(true);
    tick();
    return true;
}

CalendarAuthorization MeetingCalendar::authorization() const {
    return m_context.store ? m_context.store->authorization() : CalendarAuthorization::notDetermined;
}

const QStringList& MeetingCalendar::callLinkHosts() {
    static const QStringList hosts{"zoom.us",   "meet.google.com", "teams.microsoft.com", "teams.live.com",
                                   "webex.com", "whereby.com",     "meet.jit.si"};
    return hosts;
}

// Needs both a start and an end. The user, rooms and equipment are left out of the attendees, so
// an event with nobody else in it counts as having none.
std::optional<CalendarMeeting> MeetingCalendar::meeting(const CalendarEvent& event) {
    if (!event.start || !event.end) return std::nullopt;
    CalendarMeeting out;
    for (const CalendarParticipant& participant : event.attendees.value_or(QList<CalendarParticipant>{})) {
        if (participant.isCurrentUser || participant.type == CalendarParticipant::Type::room ||
            participant.type == CalendarParticipant::Type::resource)
            continue;
        if (auto name = attendeeName(participant)) out.attendees << *name;
    }
    QStringList parts;
    for (const auto& part : {event.location, event.notes, event.url})
        if (part) parts << *part;
    // Hosts are matched as plain text anywhere in the location, notes or address, in any case. A
    // subdomain therefore matches too, as does a link in the middle of a sentence.
    const QString links = parts.join(QLatin1Char(' ')).toLower();
    out.hasCallLink = std::any_of(callLinkHosts().begin(), callLinkHosts().end(),
                                  [&](const QString& host) { return links.contains(host); });
    out.title = event.title.value_or(QString()).trimmed();
    if (out.title.isEmpty()) out.title = QStringLiteral("Meeting");
    out.start = *event.start;
    out.end = *event.end;
    // The start time is part of the id, so each repeat of a recurring event differs, and an event
    // moved to another time can be briefed again.
    out.id = event.identifier + QLatin1Char('-') + QString::number(event.start->toSecsSinceEpoch());
    return out;
}

QList<CalendarMeeting> MeetingCalendar::upcoming(double minutes) const {
    // A null store reports notDetermined, so this check also guards the use of the store below.
    if (authorization() != CalendarAuthorization::fullAccess) return {};
    const QDateTime now = m_context.now();
    // The range reaches back before now to take in meetings already under way; those that have
    // ended are dropped in the loop.
    const QList<CalendarEvent> events =
        m_context.store->events(now.addSecs(-qint64(lookback)), now.addMSecs(qint64(minutes * 60'000)));
    QList<CalendarMeeting> out;
    for (const CalendarEvent& event : events) {
        if (event.allDay || event.cancelled || !event.end || *event.end <= now) continue;
        const auto item = meeting(event);
        // An event with neither a call link nor other people is taken for a private entry and
        // skipped.
        if (item && (item->hasCallLink || !item->attendees.isEmpty())) out << *item;
    }
    // Callers take the first match, so the order matters; events starting together keep the
    // store's order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return out;
}

std::optional<CalendarMeeting> MeetingCalendar::happeningNow() const {
    if (!m_context.calendarMeetings || !m_context.calendarMeetings()) return std::nullopt;
    const QDateTime now = m_context.now();
    // An event from 14:00 to 14:30 counts from 13:55 until just before 14:30. Looking 10 minutes
    // ahead covers the 5 minutes allowed before the start.
    for (const CalendarMeeting& event : upcoming(10))
        if (event.start.addSecs(-300) <= now && event.end > now) return event;
    return std::nullopt;
}

void MeetingCalendar::tick() {
    const bool on = m_context.calendarMeetings && m_context.calendarMeetings();
    if (!on || authorization() != CalendarAuthorization::fullAccess) {
        // The signal goes out only if there was a meeting to clear, not on every tick while the
        // feature is off.
        const bool changed = m_next.has_value();
        m_next.reset();
        if (changed) Q_EMIT nextChanged();
        return;
    }
    const QList<CalendarMeeting> list = upcoming(lookahead);
    const std::optional<CalendarMeeting> first = list.isEmpty() ? std::nullopt : std::optional(list.first());
    // Updated before the recording check, so the next meeting stays current while notes are being
    // taken.
    if (first != m_next) {
        m_next = first;
        Q_EMIT nextChanged();
    }
    // Notes have started (from a call offer, say): a brief's "Take notes" has nothing left to do.
    if (m_context.isRecording()) {
        // Nothing is marked as briefed here, so an event still inside its window can get its brief
        // once the recording ends.
        hide();
        return;
    }
    const QDateTime now = m_context.now();
    for (const CalendarMeeting& event : list) {
        const double fromNow = double(now.msecsTo(event.start)) / 1000.0;
        // The window runs from 150 s before the start to just under 300 s after it. At a tick
        // every 30 s, several fall before the start.
        if (fromNow > 150 || fromNow <= -300) continue;
        if (m_briefed.contains(event.id)) return;
        // Marked before showing, so later ticks do not bring back a card the user has dismissed.
        m_briefed.insert(event.id);
        show(event);
        return;
    }
}

double MeetingCalendar::autoHideSeconds(const QDateTime& start, const QDateTime& now) {
    // A card shown 150 s ahead stays 150 + 180 = 330 s. One shown 200 s after the start would get
    // -20 s, so the floor of 60 s applies.
    return std::max(double(now.msecsTo(start)) / 1000.0 + 180.0, 60.0);
}

MeetingBrief MeetingCalendar::brief(const CalendarMeeting& event) const {
    const QList<Meeting> meetings = m_context.meetings();
    // The meetings are read once, so the commitments and the history come from the same list.
    return brief(event, meetings, m_context.commitments(meetings));
}

MeetingBrief MeetingCalendar::brief(const CalendarMeeting& event, const QList<Meeting>& meetings,
                                    const QList<MeetingBrief::Commitment>& open) {
    QStringList firstNames;
    for (const QString& attendee : event.attendees) {
        const QStringList pieces = attendee.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.isEmpty()) continue;
        const QString first = pieces.first().toLower();
        // A single letter, such as an initial, would match too many people.
        if (first.size() >= 2) firstNames << first;
    }
    const QString titleKey = event.title.toLower();
    // Only finished meetings count. A shared title is enough; otherwise one shared first name is,
    // among the recorded attendees or the transcript's speakers.
    auto related = [&](const Meeting& meeting) {
        if (meeting.status != Meeting::Status::ready) return false;
        if (!titleKey.isEmpty() && titleKey != QLatin1String("meeting") &&
            meeting.calendarTitle.value_or(meeting.title).toLower() == titleKey)
            return true;
        QStringList people = meeting.attendees.value_or(QStringList{});
        people << meeting.speakers();
        for (const QString& first : firstNames)
            for (const QString& person : people) {
                const QString lower = person.toLower();
                // The trailing space keeps to whole words: "sam" matches "Sam" and "Sam Lee" but
                // not "Samuel".
                if (lower == first || lower.startsWith(first + QLatin1Char(' '))) return true;
            }
        return false;
    };
    QList<Meeting> candidates;
    for (const Meeting& meeting : meetings)
        if (meeting.date < event.start && related(meeting)) candidates << meeting;
    // Newest first, because the first candidate becomes the last meeting and the first five supply
    // the commitments.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.date > b.date; });

    MeetingBrief out;
    if (!candidates.isEmpty()) {
        const Meeting& last = candidates.first();
        out.lastMeeting = MeetingBrief::Last{last.id, last.title, last.date, summary(last.notes)};
    }
    QSet<QString> ids;
    for (qsizetype i = 0; i < candidates.size() && i < 5; ++i)
        ids.insert(candidates[i].id);
    for (const MeetingBrief::Commitment& item : open) {
        // The cap counts accepted items only, so skipped ones do not use up places. The order is
        // that of `open`.
        if (out.open.size() >= 5) break;
        if (!ids.contains(item.meetingID) || item.doneNote) continue;
        QString task = clean(item.task);
        // Only a "You" after a space is lowered, so one that opens the task keeps its capital:
        // "Send You the list" becomes "Send you the list".
        task.replace(QStringLiteral(" You "), QStringLiteral(" you "))
            .replace(QStringLiteral(" You."), QStringLiteral(" you."));
        QString owner = clean(item.owner);
        // A commitment without an owner is shown as the user's own.
        if (owner.isEmpty()) owner = QStringLiteral("You");
        out.open << MeetingBrief::Open{task, owner, clean(item.due)};
    }
    return out;
}

QList<MeetingBrief::Commitment> MeetingCalendar::currentCommitments(const QList<Meeting>& meetings,
                                                                    const QString& file) {
    QList<MeetingBrief::Commitment> out;
    // Finished items are passed on with their done note, and brief() drops them.
    for (const Commitments::Item& item : Commitments::current(meetings, file).items)
        out << MeetingBrief::Commitment{item.task, item.owner, item.due, item.meetingID, item.doneNote};
    return out;
}

// Takes the text under the summary heading up to the next "## " heading, and keeps its first two
// sentences. Without a summary heading it starts at the top, so notes that open with another "## "
// heading give an empty result.
QString MeetingCalendar::summary(const QString& notes) {
    const QStringList lines = notes.split(QLatin1Char('\n'));
    qsizetype start = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].toLower().startsWith(QLatin1String("## summary"))) {
            start = i + 1;
            break;
        }
    qsizetype end = lines.size();
    for (qsizetype i = start; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("## "))) {
            end = i;
            break;
        }
    const QString text = TextHelpers::trimBlanks(lines.mid(start, end - start).join(QLatin1Char(' ')));
    QStringList sentences;
    for (const QString& piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (sentences.size() == 2) break;
        sentences << TextHelpers::trimBlanks(piece);
    }
    if (sentences.isEmpty()) return {};
    // Splitting removed the full stops, so they are put back: "One. Two. Three." gives "One. Two."
    return sentences.join(QStringLiteral(". ")) + QLatin1Char('.');
}

// Emphasis marks go first, since they would hide a label at the start. "**Owner:** Sam -" becomes
// "Owner: Sam -", then " Sam -", and the last step trims blanks, dashes, commas and colons from
// both ends to leave "Sam".
QString MeetingCalendar::clean(const QString& text) {
    QString out = text;
    out.remove(QStringLiteral("**")).remove(QStringLiteral("__"));
    for (const QString& label : {QStringLiteral("Owner:"), QStringLiteral("Owner -"), QStringLiteral("Due:"),
                                 QStringLiteral("Task:")})
        if (out.toLower().startsWith(label.toLower())) out = out.mid(label.size());
    static const QRegularExpression ends(QStringLiteral("^[\\s—–\\-,:]+|[\\s—–\\-,:]+$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return out.remove(ends);
}

void MeetingCalendar::show(const CalendarMeeting& event) {
    // One card is reused for every brief; setContent() deletes the content of the one before.
    if (!m_panel) m_panel = new FloatingCard(QStringLiteral("Talvoren meeting brief"));
    const MeetingBrief made = brief(event);
    // The card's callbacks hold a guarded pointer, so they do nothing once the calendar is gone.
    QPointer<MeetingCalendar> self(this);
    auto start = [self, event] {
        if (!self) return;
        self->hide();
        if (self->m_context.takeNotes) self->m_context.takeNotes(event);
    };
    auto dismiss = [self] {
        if (self) self->hide();
    };
    m_panel->setContent(new BriefCard(event, made, start, dismiss, false, m_context.now()));
    m_panel->present(16, 12, 250, QStringLiteral("Meeting brief: ") + event.title);
    // An earlier card's auto-hide also hides a later card that is showing when it fires.
    QTimer::singleShot(int(autoHideSeconds(event.start, m_context.now()) * 1000), this, [this] { hide(); });
}

void MeetingCalendar::hide() {
    if (m_panel) m_panel->dismiss(200);
}

} // namespace talvoren
