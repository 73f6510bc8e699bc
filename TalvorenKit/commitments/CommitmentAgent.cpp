/*
 * Turns one commitment into one proposal by asking a cloud chat model to call a tool. propose
 * drives it: instructions, prompt and tools build the request, complete sends it, toolCall
 * extracts the model's choice and proposal maps it to an email, reminder or research draft. A
 * research draft then passes through brief, which searches the web and asks the model a second
 * time. When no usable call comes back, the reply's plain text becomes a note. Failures leave as
 * exceptions, and the builders and parsers in between work only on their arguments.
 */
#include "commitments/CommitmentAgent.h"

#include "cleanup/Chat.h"
#include "cleanup/Cleanup.h"
#include "settings/DateStyle.h"
#include "settings/ModelCredit.h"
#include "settings/ModelResolver.h"
#include "speech/OpenAICompatible.h"

#include <QJsonDocument>

namespace talvoren::CommitmentAgent {

namespace {

// Set on each tool-calling request separately, so the retry with a replacement model in propose
// starts with its own 90 seconds. The chat call in brief does not use it.
constexpr std::chrono::milliseconds agentTimeout{90000};

// Builds one function entry of the request's tool list. Parameters are all typed as strings, which
// fits the text map that arguments produces, so dates and the like are parsed later in proposal.
// Names missing from `required` may be left out by the model, and proposal has to cope with that.
QJsonObject tool(const QString& name, const QString& description,
                 const QList<std::pair<QString, QString>>& parameters, const QStringList& required) {
    QJsonObject properties;
    for (const auto& [parameter, text] : parameters)
        properties.insert(parameter, QJsonObject{{"type", "string"}, {"description", text}});
    return QJsonObject{
        {"type", "function"},
        {"function",
         QJsonObject{{"name", name},
                     {"description", description},
                     {"parameters", QJsonObject{{"type", "object"},
                                                {"properties", properties},
                                                {"required", QJsonArray::fromStringList(required)}}}}},
    };
}

// Sends one chat request and returns the message object of the first choice. A reply without a
// non-empty choices array, or whose first choice holds no message object, throws badResponse, so
// callers can read fields from the result without checking its shape again.
QJsonObject complete(const QJsonArray& messages, const QJsonArray& toolList, const ProviderEndpoint& endpoint,
                     const CancellationToken& cancel) {
    HttpRequest request = OpenAICompatible::request(endpoint, QStringLiteral("/chat/completions"));
    request.setHeader("Content-Type", "application/json");
    request.timeout = agentTimeout;
    request.cancel = cancel;
    // With tool_choice "auto" the model may answer in prose instead of calling a tool. That is why
    // toolCall also looks into the text and propose can fall back to a note.
    request.body = QJsonDocument(QJsonObject{
                                     {"model", endpoint.cleanupModel},
                                     {"temperature", 0.2},
                                     {"messages", messages},
                                     {"tools", toolList},
                                     {"tool_choice", "auto"},
                                 })
                       .toJson(QJsonDocument::Compact);
    const QJsonObject reply = OpenAICompatible::send(request);
    const QJsonValue choices = reply.value(QStringLiteral("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        throw APIError::badResponse();
    const QJsonValue message = choices.toArray().first().toObject().value(QStringLiteral("message"));
    if (!message.isObject()) throw APIError::badResponse();
    // Recorded after the checks, so a request that failed or came back malformed does not change
    // the last model.
    Cleanup::setLastModel(endpoint.cleanupModel);
    return message.toObject();
}

// A missing argument and one made of spaces both come back as an empty string, so callers need a
// single isEmpty test for either.
QString argument(const ToolCall& call, const char* name) {
    return call.arguments.value(QString::fromLatin1(name)).trimmed();
}

} // namespace

// Availability is decided once, when this is called. A key added or removed afterwards does not
// change `available` in the returned value, so build a new one for each proposal.
Web Web::tavily() {
    Web web;
    web.available = !Tavily::apiKey().isEmpty();
    web.search = [](const QString& query, int maxResults, const CancellationToken& cancel) {
        return Tavily::search(query, maxResults, cancel);
    };
    return web;
}

// Pass the same `research` value here and to tools, as propose does; otherwise the text would
// offer a tool the request lacks, or leave out one it has. The date at the end gives the model a
// base for relative deadlines and for the YYYY-MM-DD date that add_reminder asks for.
QString instructions(bool research, const QDate& today) {
    QString text =
        QStringLiteral("You help the user keep a commitment they made in a meeting. Choose the single most "
                       "useful next step and "
                       "call exactly one tool:\n- draft_email when the commitment is owed to someone (send, "
                       "share, reply, follow "
                       "up, confirm).\n- add_reminder when the user just has to do it at a certain time.");
    if (research)
        text += QStringLiteral("\n- research when finishing it needs facts that are not in the notes.");
    text +=
        QStringLiteral("\n\"You\" in the notes and transcript is the user. Use only facts from the meetings "
                       "below; never invent names, numbers, prices or dates.\nToday is ");
    return text + DateStyle::complete(today) + QLatin1Char('.');
}

// Writes the commitment first, then the meeting it comes from, then the meetings where it came up
// again. Each text is cut to a fixed number of characters, which bounds what one meeting can add
// to the request. A meeting that is no longer in the list is skipped, and the prompt still carries
// the task, owner and due lines.
QString prompt(const Commitments::Item& item, const QList<Meeting>& meetings, const Excerpt& excerpt) {
    QString text = QStringLiteral("Commitment: ") + item.task + QLatin1Char('\n');
    text += QStringLiteral("Owner: ") + (item.owner.isEmpty() ? QStringLiteral("nobody named") : item.owner) +
            QLatin1Char('\n');
    if (item.dueDate) {
        // The parsed date leads and the original words follow in brackets, so a due text of "by
        // Friday" stays visible beside the day it was resolved to. Without a parsed date, the
        // words stand alone.
        text += QStringLiteral("Due: ") + DateStyle::complete(item.dueDate->toLocalTime().date());
        if (!item.due.isEmpty()) text += QStringLiteral(" (\"") + item.due + QStringLiteral("\")");
        text += QLatin1Char('\n');
    } else if (!item.due.isEmpty()) {
        text += QStringLiteral("Due: ") + item.due + QLatin1Char('\n');
    }
    const auto heading = [](const Meeting& m, const char* where) {
        return QStringLiteral("\n### ") + m.title + QStringLiteral(" (") +
               DateStyle::abbreviated(m.date.toLocalTime().date()) + QStringLiteral(")") +
               QString::fromUtf8(where) + QLatin1Char('\n');
    };
    // The source meeting is found by id and the loop ends at the first match. Its notes get 3000
    // characters, against 1200 for a repeat mention below.
    for (const Meeting& m : meetings) {
        if (m.id != item.meetingID) continue;
        text += heading(m, ", where it was agreed") + m.notes.text().left(3000) + QLatin1Char('\n');
        // The excerpt function may be unset, and calling an empty std::function throws. An empty
        // result also drops the heading, so the model never sees a transcript section with nothing
        // in it.
        const QString lines = excerpt ? excerpt(m.transcript, item.task, 1500) : QString();
        if (!lines.isEmpty())
            text += QStringLiteral("Transcript lines about it:\n") + lines + QLatin1Char('\n');
        break;
    }
    // These entries are titles, not ids. If several meetings share a title, the first one in the
    // list is used, once per entry.
    for (const QString& title : item.alsoIn) {
        for (const Meeting& m : meetings) {
            if (m.title != title) continue;
            text += heading(m, ", where it came up again") + m.notes.text().left(1200) + QLatin1Char('\n');
            break;
        }
    }
    return text;
}

// The tool and parameter names are a contract with proposal, which compares and looks up the same
// strings; rename them in both places. Optional parameters have a fallback there: a missing
// subject is not expected but becomes the task, and a missing due_date becomes the commitment's
// own date.
QJsonArray tools(bool research) {
    QJsonArray list{
        tool("draft_email",
             QStringLiteral(
                 "Draft a follow-up email from the user that moves this commitment forward: deliver what "
                 "was promised, confirm a date, or ask for what's missing."),
             {{"to", "Recipient name or email address as written in the notes; empty if unknown"},
              {"subject", "Short subject line"},
              {"body", QStringLiteral(
                           "The email: greeting, 2\u20135 short sentences using only facts from the notes, "
                           "sign-off without a name")}},
             {"subject", "body"}),
        tool("add_reminder",
             "Add a reminder when the user simply has to do the task at a certain time (prepare, book, "
             "review, "
             "build).",
             {{"title", "What to do, starting with a verb"},
              {"due_date", "YYYY-MM-DD: the commitment's due date if it has one, else empty"},
              {"notes", "One or two lines of context from the meeting"}},
             {"title"}),
    };
    // Offered only when a web search is available, because brief throws without one.
    if (research)
        list.append(tool(
            "research",
            "Search the web when finishing the commitment needs facts that are not in the notes: prices, "
            "comparisons, specifications, how-tos.",
            {{"query", "A focused web search query"},
             {"why", "What the user needs to find out, in one sentence"}},
            {"query"}));
    return list;
}

// Prefers the structured tool_calls field and uses its first entry, ignoring further calls. If
// that field is absent, empty or malformed, the message text is searched instead, which covers
// models that write the call out as JSON. Returns nullopt when neither holds a call.
std::optional<ToolCall> toolCall(const QJsonObject& message) {
    const QJsonValue calls = message.value(QStringLiteral("tool_calls"));
    if (calls.isArray() && !calls.toArray().isEmpty() && calls.toArray().first().isObject()) {
        // One entry that is not an object discards the whole list, even if the first entry is well
        // formed; the text is then tried.
        bool allObjects = true;
        for (const QJsonValue& v : calls.toArray())
            allObjects = allObjects && v.isObject();
        if (allObjects) {
            const QJsonValue function = calls.toArray().first().toObject().value(QStringLiteral("function"));
            if (function.isObject() && function.toObject().value(QStringLiteral("name")).isString())
                return ToolCall{function.toObject().value(QStringLiteral("name")).toString(),
                                arguments(function.toObject().value(QStringLiteral("arguments")))};
            // A malformed first call: the reply's text may still hold the call.
        }
    }
    const QJsonValue content = message.value(QStringLiteral("content"));
    // Reasoning text is stripped first, since a brace inside it would move the start of the slice
    // that toolCallInText cuts out.
    if (content.isString()) return toolCallInText(Cleanup::stripThinking(content.toString()));
    return std::nullopt;
}

// Cuts from the first opening bracket to the last closing one, so prose or a code fence around the
// JSON does no harm. For example, `Sure: {"name":"research"} ok` is reduced to the object.
// Brackets in the surrounding prose widen the slice, the parse fails and the result is nullopt.
std::optional<ToolCall> toolCallInText(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    qsizetype open = -1, close = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('{') || text[i] == QLatin1Char('[')) {
            open = i;
            break;
        }
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (text[i] == QLatin1Char('}') || text[i] == QLatin1Char(']')) {
            close = i;
            break;
        }
    // Also covers text where the last closing bracket stands before the first opening one, which
    // would give a negative length.
    if (open < 0 || close <= open) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    QJsonObject object;
    // A list of calls is accepted when all its elements are objects, and the first is used, the
    // same choice toolCall makes for the structured field.
    if (doc.isArray()) {
        const QJsonArray array = doc.array();
        if (array.isEmpty()) return std::nullopt;
        for (const QJsonValue& v : array)
            if (!v.isObject()) return std::nullopt;
        object = array.first().toObject();
    } else if (doc.isObject()) {
        object = doc.object();
    } else {
        return std::nullopt;
    }
    // Unwraps the nested form {"function": {"name": ..., "arguments": ...}}, so the lookups below
    // handle nested and flat calls alike.
    if (object.value(QStringLiteral("function")).isObject())
        object = object.value(QStringLiteral("function")).toObject();
    QString name;
    if (object.value(QStringLiteral("name")).isString())
        name = object.value(QStringLiteral("name")).toString();
    else if (object.value(QStringLiteral("tool")).isString())
        name = object.value(QStringLiteral("tool")).toString();
    else
        return std::nullopt;
    // "arguments" wins whenever the key exists, even if its value is null. With neither key the
    // value is undefined and the call gets an empty map, leaving proposal to decide whether that
    // is enough.
    const QJsonValue args = object.contains(QStringLiteral("arguments"))
                                ? object.value(QStringLiteral("arguments"))
                                : object.value(QStringLiteral("parameters"));
    return ToolCall{name, arguments(args)};
}

// Flattens call arguments to text. They may arrive as an object or as a string that itself
// contains JSON; anything else, including a string that does not parse, yields an empty map rather
// than an error. Nulls are dropped, so they read as missing, and nested arrays and objects are
// kept as compact JSON.
QMap<QString, QString> arguments(const QJsonValue& value) {
    QJsonObject object;
    if (value.isObject()) {
        object = value.toObject();
    } else if (value.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isObject()) object = doc.object();
    }
    QMap<QString, QString> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isNull() || v.isUndefined()) continue;
        if (v.isString())
            out.insert(it.key(), v.toString());
        else if (v.isDouble())
            out.insert(it.key(), QString::number(v.toDouble(), 'g', 17));
        else if (v.isBool())
            out.insert(it.key(), v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (v.isArray())
            out.insert(it.key(),
                       QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)));
        else
            out.insert(it.key(),
                       QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)));
    }
    return out;
}

// Maps a call to a proposal for the user. An email without a body or research without a query
// returns nullopt, as does an unknown tool name, and propose then tries the reply's text. A
// reminder always succeeds, because its title and date can come from the commitment.
std::optional<ActionProposal> proposal(const ToolCall& call, const Commitments::Item& item,
                                       const QString& by) {
    using Kind = ActionProposal::Kind;
    if (call.name == u"draft_email") {
        const QString body = argument(call, "body");
        if (body.isEmpty()) return std::nullopt;
        const QString subject = argument(call, "subject");
        return ActionProposal::make(Kind::email, item.id, item.task, subject.isEmpty() ? item.task : subject,
                                    body, argument(call, "to"), by);
    }
    if (call.name == u"add_reminder") {
        const QString title = argument(call, "title");
        ActionProposal p =
            ActionProposal::make(Kind::reminder, item.id, item.task, title.isEmpty() ? item.task : title,
                                 argument(call, "notes"), QString(), by);
        const QString due = argument(call, "due_date");
        // A valid date from the model wins. An empty one, or one isoDay refuses such as "next
        // Friday", gives way to the commitment's date, and the reminder stays undated if that is
        // unset too.
        p.due = due.isEmpty() ? item.dueDate : Commitments::isoDay(due);
        if (!p.due) p.due = item.dueDate;
        return p;
    }
    if (call.name == u"research") {
        const QString query = argument(call, "query");
        if (query.isEmpty()) return std::nullopt;
        return ActionProposal::make(Kind::research, item.id, item.task, query, argument(call, "why"),
                                    QString(), by);
    }
    return std::nullopt;
}

// Expects a proposal built from a research call, where the title is the search query and the body
// is the reason. A search that finds nothing still goes to the model, which is told to say when
// the sources don't answer the question.
ActionProposal brief(const ActionProposal& proposal, const Commitments::Item& item,
                     const ProviderEndpoint& smart, const Web& web, const CancellationToken& cancel) {
    if (!web.available || !web.search) throw TavilyError::noKey();
    const Tavily::Response found = web.search(proposal.title, 5, cancel);
    // Caps the list at five even if the search returns more, so the prompt and the stored sources
    // hold the same entries.
    const QList<Tavily::Result> results = found.results.mid(0, 5);
    QString sources;
    // Numbering starts at 1, so a citation [2] in the brief means the second stored source. The
    // three texts go into a single arg call because it replaces them in one pass; in chained
    // calls, a "%3" inside a page title would be taken for a placeholder.
    for (qsizetype i = 0; i < results.size(); ++i)
        sources += QStringLiteral("[%1] %2 (%3)\n%4\n\n")
                       .arg(i + 1)
                       .arg(results[i].title, results[i].url, results[i].content);
    QString prompt =
        QStringLiteral("Commitment: ") + item.task + QStringLiteral("\nQuestion: ") + proposal.title;
    if (!proposal.body.isEmpty()) prompt += QStringLiteral("\nWhy: ") + proposal.body;
    prompt += QLatin1Char('\n');
    if (found.answer) prompt += QStringLiteral("Search summary: ") + *found.answer + QLatin1Char('\n');
    prompt += QStringLiteral("\nSources:\n") + sources;
    static const QString instructions = QStringLiteral(
        "Write a short research brief that helps the user finish their commitment: 3\u20136 bullet points "
        "starting "
        "with \"- \", facts only from the sources, each bullet ending with its source number like [2]. Then "
        "one "
        "line starting with \"Next step:\". If the sources don't answer the question, say so in one line. No "
        "preamble.");
    const QString answer = Cleanup::chat(instructions, prompt, smart, 0.2, cancel);
    // Starting from a copy keeps the link to the commitment and the title; the body changes from
    // the reason to the finished brief.
    ActionProposal out = proposal;
    out.body = Cleanup::stripThinking(answer);
    out.sources.clear();
    for (const Tavily::Result& r : results)
        out.sources << r.url;
    out.proposedBy = proposal.proposedBy + QStringLiteral(" + Tavily");
    return out;
}

// Checks for a cloud model before any request is made. Errors from the model call or the web
// search go to the caller, so a failed brief does not turn into a note.
ActionProposal propose(const Commitments::Item& item, const QList<Meeting>& meetings, const Context& context,
                       const CancellationToken& cancel) {
    if (!context.choice.canUseCloud) throw CommitmentAgentError::needsCloud();
    const bool research = context.web.available;
    ProviderEndpoint endpoint = context.choice.endpoint.smart();
    const QJsonArray messages{
        QJsonObject{{"role", "system"}, {"content", instructions(research, context.today)}},
        QJsonObject{{"role", "user"}, {"content", prompt(item, meetings, context.excerpt)}},
    };
    QJsonObject message;
    try {
        message = complete(messages, tools(research), endpoint, cancel);
    } catch (const std::exception& error) {
        // Only a missing model is worth a second try. Other errors, and a search that finds no
        // different model, rethrow the original exception. The retry runs inside this handler, so
        // its own failure goes straight to the caller and there is no third attempt.
        if (!ModelResolver::isModelMissing(error)) throw;
        const auto replacement =
            ModelResolver::best(ModelResolver::Kind::chat, endpoint, OpenAICompatible::models, cancel);
        if (!replacement || *replacement == endpoint.cleanupModel) throw;
        // Runs before the assignment below, while the endpoint still holds the old name that the
        // callback is given.
        if (const auto resolved = ModelResolver::onResolved())
            resolved(ModelResolver::Kind::chat, endpoint.cleanupModel, *replacement, endpoint.provider);
        endpoint.cleanupModel = *replacement;
        message = complete(messages, tools(research), endpoint, cancel);
    }
    // Built after the possible retry, so the credit names the model that actually answered.
    const QString by = endpoint.cleanupModel + ModelCredit::separator + ModelCredit::host(endpoint.baseURL);
    if (const auto call = toolCall(message)) {
        if (auto p = proposal(*call, item, by)) {
            if (p->kind == ActionProposal::Kind::research)
                return brief(*p, item, endpoint, context.web, cancel);
            return *p;
        }
    }
    const QJsonValue content = message.value(QStringLiteral("content"));
    const QString text = Cleanup::stripThinking(content.isString() ? content.toString() : QString());
    // A reply with neither a usable call nor any text left after stripping has nothing to show, so
    // it counts as a bad response.
    if (text.isEmpty()) throw APIError::badResponse();
    return ActionProposal::make(ActionProposal::Kind::note, item.id, item.task,
                                QStringLiteral("Next step: ") + item.task, text, QString(), by);
}

} // namespace talvoren::CommitmentAgent
