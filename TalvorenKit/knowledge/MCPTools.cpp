/*
 * Describes the tools offered to a client, checks the arguments of a call against those same
 * descriptors, runs the call and words its answer as plain text. A call goes through the schema
 * check first, then to the branch for its name, which takes its data from the callbacks in
 * m_sources and gives back a text with an error flag. The descriptors are therefore both what the
 * client reads and what the check enforces, so the two cannot drift apart. Apart from the
 * descriptors, built once, nothing is kept here between calls. A separate step tells from a raw
 * message how much of the first read of the meetings it may have to wait for.
 */
#include "knowledge/MCPServer.h"

#include "knowledge/Knowledge.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <optional>

namespace talvoren {

namespace {

// An empty description is left out of the object rather than sent as an empty string.
QJsonObject prop(const QString& type, const QString& description = {}) {
    QJsonObject object{{QStringLiteral("type"), type}};
    if (!description.isEmpty()) object.insert(QStringLiteral("description"), description);
    return object;
}

// `readOnly` picks the hints a client sees; propose_action is the one tool that passes false,
// because it queues something. `required` is written even when empty, so wrongArgument can walk it
// without a special case.
QJsonObject tool(const QString& name, const QString& description, const QJsonObject& properties,
                 const QStringList& required, bool readOnly = true) {
    const QJsonObject annotations = readOnly ? QJsonObject{{QStringLiteral("readOnlyHint"), true},
                                                           {QStringLiteral("openWorldHint"), false}}
                                             : QJsonObject{{QStringLiteral("readOnlyHint"), false},
                                                           {QStringLiteral("destructiveHint"), false},
                                                           {QStringLiteral("idempotentHint"), false},
                                                           {QStringLiteral("openWorldHint"), false}};
    return {{QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("inputSchema"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                         {QStringLiteral("properties"), properties},
                         {QStringLiteral("required"), QJsonArray::fromStringList(required)}}},
            {QStringLiteral("annotations"), annotations}};
}

// A missing argument, or one that is not a string, reads as an empty string.
QString text(const QJsonObject& arguments, const char* key) {
    return arguments.value(QLatin1String(key)).toString();
}

// The "limit" argument, which the schema check has found to be a whole number of 1 or more, at
// most 50.
int limitOf(const QJsonObject& arguments, int fallback) {
    // Clamping comes before the cast, since a double too large for an int has no defined
    // conversion. With a fallback of 5: no limit gives 5, 7 gives 7, and 200 is quietly cut to 50
    // rather than refused. The fallback itself is not clamped.
    const QJsonValue value = arguments.value(QStringLiteral("limit"));
    if (value.isUndefined()) return fallback;
    return int(std::clamp(value.toDouble(), 1.0, 50.0));
}

} // namespace

namespace {

// The descriptors never change while the program runs: built once, for each answer to whether
// the dictations are shared.
QJsonArray toolList(bool withDictations) {
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    // The types, choices and required names here are enforced by wrongArgument, so a change here
    // changes which calls are accepted. The defaults told in the descriptions are only words: they
    // must be kept equal to the fallbacks that call passes to limitOf (5 for search_meetings, 10
    // for list_meetings). A tool added here also needs its branch in call, or it is answered as
    // unknown.
    QJsonArray list{
        tool(s("search_meetings"),
             s("Search the user's meeting notes by keywords (people, topics, projects). Returns matching "
               "meetings "
               "with their notes."),
             {{s("query"), prop(s("string"), s("Keywords to search for"))},
              {s("limit"), prop(s("integer"), s("Max results (default 5)"))}},
             {s("query")}),
        tool(s("list_meetings"), s("List the user's most recent meetings (title, date, length, id)."),
             {{s("limit"), prop(s("integer"), s("How many (default 10)"))}}, {}),
        tool(
            s("get_meeting"),
            s("Full notes and transcript of one meeting, by id from list_meetings or search_meetings."),
            {{s("id"), prop(s("string"))},
             {s("include_transcript"), prop(s("boolean"), s("Include the full transcript (default false)"))}},
            {s("id")}),
        tool(s("list_commitments"),
             s("The user's open commitments: every action item from every meeting, grouped Overdue / Due "
               "this week / "
               "Later / No date, with owner, due date, source meeting and the commitment_id that "
               "propose_action "
               "needs."),
             {{s("owner"),
               QJsonObject{
                   {s("type"), s("string")},
                   {s("enum"), QJsonArray{s("mine"), s("everyone")}},
                   {s("description"),
                    s("\"mine\" (default): items the user owns or nobody owns. \"everyone\": all items.")}}},
              {s("include_done"), prop(s("boolean"), s("Also list finished items (default false)"))}},
             {}),
        tool(s("propose_action"),
             s("Queue a drafted action for one commitment: a follow-up email, a reminder or a note. The user "
               "reviews "
               "and approves it in Talvoren; nothing is sent or created until they do. Base drafts only on "
               "the "
               "meeting notes (get_meeting) and facts you verified."),
             {{s("commitment_id"), prop(s("string"), s("From list_commitments"))},
              {s("kind"), QJsonObject{{s("type"), s("string")},
                                      {s("enum"), QJsonArray{s("email"), s("reminder"), s("note")}}}},
              {s("title"), prop(s("string"), s("Email subject, reminder title or note heading"))},
              {s("body"), prop(s("string"), s("Email body, reminder notes or note text"))},
              {s("to"), prop(s("string"), s("Email recipient(s), if known from the notes"))},
              {s("due"), prop(s("string"), s("Reminder due date, YYYY-MM-DD"))}},
             {s("commitment_id"), s("kind"), s("title")}, false),
    };
    // Appended last and only when shared. A client that is not given this entry gets the
    // unknown-tool answer if it names the tool anyway.
    if (withDictations)
        list.append(
            tool(s("search_dictations"),
                 s("Search text the user recently dictated with Talvoren (messages, emails, prompts), newest "
                   "first."),
                 {{s("query"), prop(s("string"), s("Keywords; empty for the most recent"))},
                  {s("limit"), prop(s("integer"))}},
                 {}));
    return list;
}

} // namespace

// The sharing setting is asked at each call, so a change of it shows in the next list; just the
// two possible lists are kept. Initialising a function's static is thread-safe, so workers may
// arrive here first at the same time. Without a shareHistory callback the dictations count as not
// shared.
QJsonArray MCPServer::tools() const {
    static const QJsonArray shared = toolList(true);
    static const QJsonArray own = toolList(false);
    return m_sources.shareHistory && m_sources.shareHistory() ? shared : own;
}

// The same choice as in tools(), already serialised. The reference stays valid after the setting
// changes, because it points at one of two statics that are never altered.
const QByteArray& MCPServer::toolsText() const {
    static const QByteArray shared = QJsonDocument(toolList(true)).toJson(QJsonDocument::Compact);
    static const QByteArray own = QJsonDocument(toolList(false)).toJson(QJsonDocument::Compact);
    return m_sources.shareHistory && m_sources.shareHistory() ? shared : own;
}

// Worded with its article, to fit after "got" in invalidArgument. The default covers null and also
// an undefined value.
QString MCPServer::typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("null");
    }
}

namespace {

// JSON has one number type, so a whole number is told by its value: 5 and 5.0 pass, 5.5 does not.
// The finite test is needed because infinity equals its own floor.
bool isWhole(const QJsonValue& value) {
    return value.isDouble() && std::isfinite(value.toDouble()) &&
           value.toDouble() == std::floor(value.toDouble());
}

// A type not named here passes unchecked, so a descriptor that uses a new one, such as an array,
// needs its own line here.
bool hasType(const QJsonValue& value, const QString& type) {
    if (type == QLatin1String("string")) return value.isString();
    if (type == QLatin1String("boolean")) return value.isBool();
    if (type == QLatin1String("integer")) return isWhole(value);
    return true;
}

QString quoted(const QString& text) {
    return QStringLiteral("\u201c") + text + QStringLiteral("\u201d");
}

// The first argument that does not fit the tool's schema (a required one missing, one of another
// type, a text outside its choices, a negative count), said so that a model can correct the call;
// none when every argument fits. Optional arguments left out keep their defaults, and arguments
// the schema does not name are let be.
std::optional<QString> wrongArgument(const QJsonArray& tools, const QString& name,
                                     const QJsonObject& arguments) {
    // A name that is not in the list falls out of the loop and yields no complaint; call then
    // answers that the tool is unknown.
    for (const QJsonValue& tool : tools) {
        if (tool[QLatin1String("name")].toString() != name) continue;
        const QJsonObject schema = tool[QLatin1String("inputSchema")].toObject();
        // This looks at presence alone. A required argument given as null gets past it and is
        // refused by the type check below.
        for (const QJsonValue& required : schema[QLatin1String("required")].toArray())
            if (!arguments.contains(required.toString()))
                return QStringLiteral("Missing argument %1.").arg(quoted(required.toString()));
        const QJsonObject properties = schema[QLatin1String("properties")].toObject();
        // QJsonObject keeps its keys sorted, so with several wrong arguments the alphabetically
        // first is reported: `limit` before `query`.
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            const QJsonValue value = arguments.value(it.key());
            // Undefined means left out. An explicit null is a value, and fails the type check
            // instead of standing for the default.
            if (value.isUndefined()) continue;
            const QString type = it.value()[QLatin1String("type")].toString();
            // A wrong type is answered with the type that came: a limit of "5" gives "expected an
            // integer, got a string". A limit of 2.5 ends here too, as "got a number".
            if (!hasType(value, type))
                return MCPServer::invalidArgument(
                    it.key(),
                    (type == QLatin1String("integer") ? QStringLiteral("an ") : QStringLiteral("a ")) + type,
                    value);
            // A count of nothing asks for nothing a tool could give.
            if (type == QLatin1String("integer") && value.toDouble() < 1)
                return MCPServer::invalidArgument(it.key(), QStringLiteral("1 or more"), value, true);
            // Properties without choices are finished here; the loop below also gathers the names
            // for the message, so it runs to the end even after a match.
            const QJsonArray choices = it.value()[QLatin1String("enum")].toArray();
            if (choices.isEmpty()) continue;
            QStringList names;
            bool listed = false;
            for (const QJsonValue& choice : choices) {
                names << quoted(choice.toString());
                // As the schema's "enum" says: exactly one of them, so that what passes here is
                // what the tool reads.
                listed = listed || (value.isString() && choice.toString() == value.toString());
            }
            // A kind of "Email" fails, as case counts: the answer lists “email”, “reminder”,
            // “note” and then repeats “Email” as what was given.
            if (!listed)
                return MCPServer::invalidArgument(
                    it.key(), QStringLiteral("one of ") + names.join(QStringLiteral(", ")), value, true);
        }
    }
    return std::nullopt;
}

} // namespace

// `byValue` is for a value of the right type but out of range or not among the choices: repeating
// it helps more than naming its type. It changes the wording for strings and numbers; others are
// still told by type.
QString MCPServer::invalidArgument(const QString& name, const QString& expected, const QJsonValue& given,
                                   bool byValue) {
    QString got = typeName(given);
    if (byValue && given.isString()) got = quoted(echoed(given.toString()));
    // 17 significant digits tell any two doubles apart, and whole numbers of ordinary size stay
    // plain: a limit of 0 ends in "expected 1 or more, got 0."
    if (byValue && given.isDouble()) got = QString::number(given.toDouble(), 'g', 17);
    // The three texts go into one arg() call, which fills the places in a single pass. Chained
    // calls would also replace a "%2" or "%3" occurring inside a text the client sent.
    return QStringLiteral("Invalid argument %1: expected %2, got %3.").arg(quoted(name), expected, got);
}

// Looks for tool names anywhere in the unparsed message, so it is an estimate that can err towards
// waiting: a name merely quoted in an argument counts as well. In a batch the greatest need wins,
// since the words are tested before the list. Without a storeRead callback there is nothing to
// wait for.
MCPServer::StoreWait MCPServer::storeWait(QByteArrayView body) const {
    if (!m_sources.storeRead || m_sources.storeRead(true)) return StoreWait::nothing;
    // The search over kept terms needs the words; the lists, and a search over them, every meeting.
    if (m_sources.searchMeetings && body.contains("search_meetings")) return StoreWait::words;
    // Asked after the words, because a finished list does not help a search over kept terms. With
    // the list read and the words not, list_meetings waits for nothing while such a search still
    // waits for words.
    if (m_sources.storeRead(false)) return StoreWait::nothing;
    for (const char* tool : {"search_meetings", "list_meetings", "list_commitments", "propose_action"})
        if (body.contains(tool)) return StoreWait::list;
    return StoreWait::nothing;
}

// The check comes first so that the handlers can rely on it: required arguments are there, types
// are right and a limit is at least 1. A failed check is an ordinary result with its error flag
// set, not an exception.
MCPServer::ToolResult MCPServer::call(const QString& name, const QJsonObject& arguments) {
    if (const auto wrong = wrongArgument(tools(), name, arguments)) return {*wrong, true};
    // Every call that needs them reads the meetings again: the app may have finished one since
    // the last call. A call for one meeting, or a search over kept terms, asks only for that.
    const auto meetings = [this] { return m_sources.meetings ? m_sources.meetings() : QList<Meeting>{}; };
    // The list stays empty when the search callback is set, because searchMeetings then never
    // looks at it; this spares reading every meeting.
    if (name == QLatin1String("search_meetings"))
        return searchMeetings(arguments, m_sources.searchMeetings ? QList<Meeting>{} : meetings(),
                              limitOf(arguments, 5));
    if (name == QLatin1String("list_meetings")) return listMeetings(meetings(), limitOf(arguments, 10));
    if (name == QLatin1String("get_meeting"))
        return getMeeting(arguments, m_sources.meeting ? QList<Meeting>{} : meetings());
    // Without its callback, this tool falls through to the unknown-tool answer at the end, as does
    // propose_action.
    if (name == QLatin1String("list_commitments") && m_sources.listCommitments)
        return m_sources.listCommitments(arguments, meetings());
    if (name == QLatin1String("propose_action") && m_sources.proposeAction)
        return m_sources.proposeAction(arguments, meetings(), clientName());
    // Sharing is asked again here because wrongArgument lets an unlisted name pass; this condition
    // is what keeps dictations unanswered while they are not shared.
    if (name == QLatin1String("search_dictations") && m_sources.shareHistory && m_sources.shareHistory())
        return searchDictations(arguments, limitOf(arguments, 10));
    return {QStringLiteral("Unknown tool ") + echoed(name) + QLatin1Char('.'), true};
}

QString MCPServer::describe(const Meeting& meeting, bool notes) const {
    // Minutes are cut, not rounded: a duration of 3599 gives 59 min, and a negative one gives 0.
    // The id ends the line so that a model can hand it to get_meeting.
    const QString head = meeting.title + QStringLiteral(" \u2014 ") +
                         Knowledge::abbreviatedDateTime(meeting.date, m_sources.locale) +
                         QStringLiteral(", ") +
                         QString::number(qint64(std::max(0.0, meeting.duration) / 60)) +
                         QStringLiteral(" min, id: ") + meeting.id;
    if (!notes) return QStringLiteral("\u2022 ") + head;
    // A meeting that is not ready shows its status in parentheses where its notes would be, so the
    // reader can tell unfinished notes from empty ones.
    if (meeting.status == Meeting::Status::ready)
        return QStringLiteral("## ") + head + QLatin1Char('\n') + meeting.notes;
    return QStringLiteral("## ") + head + QStringLiteral("\n(") + Meeting::statusRaw(meeting.status) +
           QLatin1Char(')');
}

MCPServer::ToolResult MCPServer::searchMeetings(const QJsonObject& arguments, const QList<Meeting>& meetings,
                                                int limit) const {
    const QString query = text(arguments, "query");
    // Unlike the other callbacks used here, `now` is called without a test for its presence, so it
    // must be set before any search.
    const QDateTime now = m_sources.now().toUTC();
    // `meetings` is read only in the second case; in the first, call has passed it empty.
    const QList<Knowledge::Hit> hits = m_sources.searchMeetings
                                           ? m_sources.searchMeetings(query, limit, now)
                                           : Knowledge::search(query, meetings, limit, now);
    // Finding nothing is a proper answer, not an error, so the flag is false.
    if (hits.isEmpty())
        return {QStringLiteral("No meetings match \u201c") + echoed(query) + QStringLiteral("\u201d."),
                false};
    QStringList blocks;
    for (const Knowledge::Hit& hit : hits)
        blocks << describe(hit.meeting, true);
    // Notes run over many lines and may hold blank ones, so a rule is put between meetings to show
    // where one ends.
    return {blocks.join(QStringLiteral("\n\n---\n\n")), false};
}

MCPServer::ToolResult MCPServer::listMeetings(const QList<Meeting>& meetings, int limit) const {
    if (meetings.isEmpty()) return {QStringLiteral("No meetings yet."), false};
    QStringList lines;
    // Nothing is sorted here: the callback must give the newest first for the tool's promise of
    // the most recent meetings to hold. A list shorter than the limit is shown whole.
    for (const Meeting& meeting : meetings.mid(0, limit))
        lines << describe(meeting, false);
    return {lines.join(QLatin1Char('\n')), false};
}

MCPServer::ToolResult MCPServer::getMeeting(const QJsonObject& arguments,
                                            const QList<Meeting>& meetings) const {
    const QJsonValue id = arguments.value(QStringLiteral("id"));
    // Unlike an empty search, an unknown id is flagged as an error, since the caller asked for one
    // particular meeting.
    const ToolResult missing{QStringLiteral("No meeting with that id."), true};
    if (!id.isString()) return missing;
    std::optional<Meeting> found;
    // With a callback for single meetings, that alone is asked; otherwise the list passed in is
    // scanned for the first meeting with exactly this id.
    if (m_sources.meeting) {
        found = m_sources.meeting(id.toString());
    } else if (const auto it =
                   std::find_if(meetings.begin(), meetings.end(),
                                [&](const Meeting& meeting) { return meeting.id == id.toString(); });
               it != meetings.end()) {
        found = *it;
    }
    if (!found) return missing;
    QString out = describe(*found, true);
    // Left out, the argument counts as false. An empty transcript adds no heading, so a model that
    // asked for one sees just the notes.
    if (arguments.value(QStringLiteral("include_transcript")).toBool(false) && !found->transcript.isEmpty())
        out += QStringLiteral("\n\nTranscript:\n") + found->transcript;
    return {out, false};
}

MCPServer::ToolResult MCPServer::searchDictations(const QJsonObject& arguments, int limit) const {
    const QList<HistoryItem> items = m_sources.history ? m_sources.history() : QList<HistoryItem>{};
    // `query` is not required for this tool, so the text may well be empty here. Without a history
    // callback there are no items, and the answer is "Nothing found."
    const QList<HistoryItem> hits = Knowledge::search(text(arguments, "query"), items, limit);
    if (hits.isEmpty()) return {QStringLiteral("Nothing found."), false};
    QStringList lines;
    for (const HistoryItem& item : hits)
        lines << QLatin1Char('[') + Knowledge::abbreviatedDateTime(item.date, m_sources.locale) +
                     QStringLiteral(" \u00b7 ") + item.appName + QStringLiteral("] ") + item.text;
    return {lines.join(QLatin1Char('\n')), false};
}

} // namespace talvoren
