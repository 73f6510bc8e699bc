/*
 * Answers questions about the user's meetings, either one at a time (ask) or within a running chat
 * (converse). Both take the same path: pick source meetings, lay them out as prompt text, call a
 * model, then work out from the reply which meetings it drew on. With no meeting to draw on, a
 * fixed sentence comes back and no model is called. The rules in the prompt and the reading of the
 * reply depend on each other: the bracketed citations and the "couldn't find" wording asked for
 * here are what the reply is searched for.
 */
#include "knowledge/Knowledge.h"

#include "cleanup/AppleModel.h"
#include "cleanup/Chat.h"
#include "cleanup/Cleanup.h"
#include "settings/ModelCredit.h"

#include <QRegularExpression>
#include <QSet>

namespace talvoren::Knowledge {

namespace {

const QString nothingYet = QStringLiteral("You don't have any processed meeting notes yet.");

// The last rule is left open on purpose: instructions() joins these lines and puts the date and a
// full stop straight after "Today is ". A new rule must go before it.
QStringList sharedRules() {
    return {
        QStringLiteral(
            "Be direct and brief: one to four sentences, or a short list when there are several items "
            "(decisions, owners, dates)."),
        QStringLiteral(
            "After each fact, name the meeting it came from in brackets, like [Pricing sync (Oct 3, "
            "2026)]."),
        QStringLiteral(
            "\"You\" in the notes and transcripts is the user, so \"my action items\" means only the "
            "items owned by You (or with no owner)."),
        QStringLiteral(
            "If the answer isn't in the provided meetings, say you couldn't find it in the notes. Never "
            "guess or add outside knowledge."),
        QStringLiteral("Today is "),
    };
}

// Search hits come first, then the carried meetings not already among them. The order matters,
// since callers cut the list from the front.
QList<Meeting> sourceMeetings(const QString& query, const QList<Meeting>& meetings,
                              const QList<Meeting>& carried, const QDateTime& now) {
    QList<Meeting> sources;
    QSet<QString> ids;
    for (const Hit& hit : search(query, meetings, 4, now.toUTC())) {
        sources << hit.meeting;
        ids.insert(hit.meeting.id);
    }
    for (const Meeting& meeting : carried)
        if (!ids.contains(meeting.id)) {
            sources << meeting;
            ids.insert(meeting.id);
        }
    // When neither gave anything, the first three ready meetings in list order stand in, so a
    // question that matches no words still has notes to work from. If only the second of five is
    // not ready, the first, third and fourth are taken.
    if (sources.isEmpty())
        for (const Meeting& meeting : meetings) {
            if (meeting.status != Meeting::Status::ready) continue;
            sources << meeting;
            if (sources.size() == 3) break;
        }
    return sources;
}

// Uses at most the first count sources. Notes are cut at 3000 characters each, and the transcript
// heading is left out when the query yields no excerpt.
QString context(const QList<Meeting>& sources, qsizetype count, const QString& query, const QLocale& locale) {
    QString text;
    for (const Meeting& meeting : sources.mid(0, count)) {
        text += QStringLiteral("### ") + label(meeting, locale) + QLatin1Char('\n');
        text += meeting.notes.text().left(3000) + QLatin1Char('\n');
        const QString cut = excerpt(meeting.transcript, query, 1800);
        if (!cut.isEmpty()) text += QStringLiteral("Transcript excerpts:\n") + cut + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    return text;
}

// A meeting counts as cited when its full title appears anywhere in the text, or when the part
// before its first colon follows an opening bracket. "Pricing sync: Q4 plan" is found in "[Pricing
// sync (Oct 3, 2026)]".
bool isCited(const Meeting& meeting, const QString& text) {
    if (text.contains(meeting.title)) return true;
    const qsizetype colon = meeting.title.indexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    QString head = meeting.title.left(colon);
    while (!head.isEmpty() && (head.front() == u' ' || head.front() == u'\t'))
        head.remove(0, 1);
    while (!head.isEmpty() && (head.back() == u' ' || head.back() == u'\t'))
        head.chop(1);
    // Short heads prove too little: "Sync: team" gives four characters, so only its full title
    // counts. The closing bracket isn't looked for, as a date may follow.
    return head.size() >= 6 && head != meeting.title && text.contains(QLatin1Char('[') + head);
}

struct Reply {
    QString text;
    std::optional<QString> model;
};

// The cloud is tried first, then the on-device model; with neither, KnowledgeError is thrown. Only
// the cloud path streams: an on-device reply comes back whole, without a call to onPartial.
Reply callModel(const QString& instructions, const QString& prompt,
                const std::function<void(const QString&)>& onPartial, const Asking& asking) {
    const Assistant::Choice choice = asking.choose();
    OnDeviceLanguageModel& onDevice = asking.onDevice ? *asking.onDevice : OnDeviceLanguageModels::system();
    if (choice.canUseCloud) {
        const ProviderEndpoint endpoint = choice.endpoint.smart();
        const QString reply =
            onPartial ? Cleanup::chatStream(instructions, prompt, endpoint, 0.2, onPartial, asking.cancel)
                      : Cleanup::chat(instructions, prompt, endpoint, 0.2, asking.cancel);
        const QString model = Cleanup::lastModel().value_or(endpoint.cleanupModel);
        return {reply, model + ModelCredit::separator + ModelCredit::host(endpoint.baseURL)};
    }
    if (AppleModel::isAvailable(onDevice))
        return {AppleModel::respond(instructions, prompt, asking.cancel, onDevice), ModelCredit::onDevice};
    throw KnowledgeError();
}

Answer read(const Reply& reply, const QList<Meeting>& sources, bool conversation) {
    Answer answer;
    answer.text = Cleanup::stripThinking(reply.text);
    // Takes both the straight and the curly apostrophe, as models write either.
    static const QRegularExpression notFound(
        QStringLiteral("couldn['\u2019]t find|could not find|not in the (?:provided )?notes"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!notFound.match(answer.text).hasMatch()) {
        for (const Meeting& meeting : sources)
            if (isCited(meeting, answer.text)) answer.sources << meeting;
        // A reply that names no meeting still gets sources: the first three in a conversation, all
        // of them for a single question.
        if (answer.sources.isEmpty()) answer.sources = conversation ? sources.mid(0, 3) : sources;
    }
    if (conversation) answer.model = reply.model;
    return answer;
}

} // namespace

QString instructions(bool conversation, const QDate& today, const QLocale& locale) {
    QStringList lines = sharedRules();
    lines.prepend(
        conversation
            ? QStringLiteral("You are a chat assistant answering questions about the user's own meetings, "
                             "using only the notes and transcript excerpts provided. You are in an ongoing "
                             "conversation; use the earlier turns to resolve references like \"that\", "
                             "\"they\" or \"it\" in the latest question.")
            : QStringLiteral("You answer questions about the user's own meetings using only the notes and "
                             "transcript excerpts provided."));
    return lines.join(QLatin1Char('\n')) + DateStyle::complete(today, locale) + QLatin1Char('.');
}

Answer ask(const QString& question, const QList<Meeting>& meetings, const Asking& asking) {
    const QList<Meeting> sources = sourceMeetings(question, meetings, {}, asking.now);
    if (sources.isEmpty()) return {nothingYet, {}, std::nullopt};
    const QString prompt = QStringLiteral("Meetings:\n") +
                           context(sources, sources.size(), question, asking.locale) +
                           QStringLiteral("\nQuestion: ") + question;
    const Reply reply = callModel(instructions(false, asking.now.date(), asking.locale), prompt, {}, asking);
    return read(reply, sources, false);
}

Answer converse(const QList<Turn>& history, const QString& question, const QList<Meeting>& meetings,
                const std::function<void(const QString&)>& onPartial, const Asking& asking) {
    // The previous question joins the search, so a follow-up like "who owns that?" still has words
    // to match.
    const QString query =
        history.isEmpty() ? question : question + QLatin1Char(' ') + history.last().question;
    const QList<Meeting> sources = sourceMeetings(
        query, meetings, history.isEmpty() ? QList<Meeting>{} : history.last().sources, asking.now);
    if (sources.isEmpty()) return {nothingYet, {}, std::nullopt};
    QString conversation;
    // Only the last six turns are sent: of eight, the first two are dropped.
    for (const Turn& turn : history.mid(std::max<qsizetype>(0, history.size() - 6)))
        conversation += QStringLiteral("User: ") + turn.question + QStringLiteral("\nAssistant: ") +
                        turn.answer + QStringLiteral("\n\n");
    const QString prompt = QStringLiteral("Meetings:\n") + context(sources, 5, query, asking.locale) +
                           QStringLiteral("\nConversation so far:\n") + conversation +
                           QStringLiteral("User: ") + question + QStringLiteral("\nAssistant:");
    const Reply reply =
        callModel(instructions(true, asking.now.date(), asking.locale), prompt, onPartial, asking);
    return read(reply, sources, true);
}

} // namespace talvoren::Knowledge
