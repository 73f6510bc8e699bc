/*
 * Turns a meeting's text into other text in three ways: a line-by-line clean copy, a piece of
 * writing made by a model, and a copy with one speaker renamed. The clean copy goes out in
 * batches, a model's answer is taken only if its lines still pair up with the input, and every
 * line then passes through the local polish. A writing tool joins its own prompt with the
 * meeting's notes and transcript and lets errors reach the caller. Renaming uses no model. Results
 * are returned and the meeting passed in is left unchanged.
 */
#include "meetings/MeetingTools.h"

#include "cleanup/Chat.h"
#include "cleanup/CleanupPrompt.h"
#include "cleanup/CleanupRules.h"
#include "cleanup/CodeTerms.h"
#include "cleanup/TextHelpers.h"
#include "cleanup/TextPolish.h"
#include "platform/OnDeviceLanguageModel.h"
#include "settings/DateStyle.h"
#include "settings/Graphemes.h"
#include "speech/Indic.h"

#include <QLocale>
#include <QRegularExpression>

namespace talvoren::MeetingTools {

namespace {

// Asked again for each batch, so a model that becomes unavailable halfway through a transcript
// leaves the later batches to the local rules.
bool onDeviceReady(OnDeviceLanguageModel& model) {
    return model.availability() == OnDeviceLanguageModel::Availability::available;
}

// Copies the stretch before each match, then the name. Matches are looked for in the original text
// only, so a name that contains the old label, such as "Speaker 1 Ann" for "Speaker 1", is not
// replaced a second time.
QString replaceWord(const QString& text, const QRegularExpression& pattern, const QString& name) {
    // Matches are replaced by the name as it is: "$" or "\" in a name are never references.
    QString out;
    qsizetype last = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += name;
        last = match.capturedEnd();
    }
    // The text after the last match. With no match `last` is still 0, so this copies the whole
    // text.
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

const QList<Action>& allActions() {
    static const QList<Action> all{Action::followUp, Action::slack, Action::actionItems, Action::perPerson};
    return all;
}

// Kept apart from label(), so the wording on screen can change without changing this identifier.
QString raw(Action action) {
    switch (action) {
    case Action::followUp:
        return QStringLiteral("followUp");
    case Action::slack:
        return QStringLiteral("slack");
    case Action::actionItems:
        return QStringLiteral("actionItems");
    case Action::perPerson:
        return QStringLiteral("perPerson");
    }
    return {};
}

QString label(Action action) {
    switch (action) {
    case Action::followUp:
        return QStringLiteral("Follow-up email");
    case Action::slack:
        return QStringLiteral("Slack summary");
    case Action::actionItems:
        return QStringLiteral("Action items");
    case Action::perPerson:
        return QStringLiteral("Who said what");
    }
    return {};
}

QString prompt(Action action) {
    switch (action) {
    case Action::followUp:
        return QStringLiteral("Write a short, friendly follow-up email from the user (\"You\") to the other "
                              "participants: thank them, "
                              "recap the decisions, list action items with owners and dates, and mention any "
                              "open questions. Greeting "
                              "line, short paragraphs, sign-off without a name.");
    case Action::slack:
        return QStringLiteral("Write a Slack message summarising the meeting for people who weren't there: "
                              "one opening line, then 3–6 "
                              "short bullets (decisions first, then action items with owners). No headings.");
    case Action::actionItems:
        return QStringLiteral("List every action item as a checklist: \"- [ ] task — owner, due date\". Only "
                              "items that were actually "
                              "agreed. If there are none, say so.");
    case Action::perPerson:
        return QStringLiteral("For each person who spoke, give their name in bold, then 2–4 bullets with "
                              "what they said, asked for or "
                              "committed to. Keep each person's own positions; don't merge them.");
    }
    return {};
}

// The colon is searched for only after the bracket, which skips the one inside the time: "[12:05]
// Ann: at 3:30" gives "[12:05] Ann:". Callers take an empty result to mean that the line has no
// speaker.
QString speakerPrefix(const QString& line) {
    const qsizetype bracket = line.indexOf(QLatin1Char(']'));
    if (bracket < 0) return {};
    const qsizetype colon = line.indexOf(QLatin1Char(':'), bracket + 1);
    if (colon < 0) return {};
    return line.left(colon + 1);
}

// The prefix is cut off first and put back at the end, so no pass can alter the time or the
// speaker. A line without a prefix is returned untouched. Each pass works on the output of the one
// before it, so moving one changes what the later ones see.
QString polishLine(const QString& line, const MeetingSettings& settings) {
    const QString prefix = speakerPrefix(line);
    if (prefix.isEmpty()) return line;
    // Matches a fragment of one to four letters, a hyphen and a space when the next word begins
    // with the same letters. The lookahead leaves that word in place: "wh- what" becomes "what".
    // "re-read" stays, as no space follows its hyphen.
    static const QRegularExpression stutter(QStringLiteral("\\b([A-Za-z]{1,4})-\\s+(?=\\1)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    QString words = TextHelpers::trimBlanks(line.mid(prefix.size()));
    words = Cleanup::rules(words, Tone::formal, false);
    words = CodeTerms::apply(words);
    words.remove(stutter);
    words = TextPolish::removeRepeats(words);
    words = TextPolish::filterProfanity(words, settings.profanity);
    words = TextPolish::snapToDictionary(words, settings.dictionary);
    words = TextPolish::grammarBasics(words, Tone::formal);
    words = TextPolish::tidy(words);
    words = Indic::punctuate(words, std::nullopt);
    return prefix + QLatin1Char(' ') + words;
}

// The list starts with one empty batch, so last() is valid from the first line on. Sizes are
// counted in the pieces Graphemes::split() returns, and the newlines added when a batch is joined
// are not counted.
QList<QStringList> batches(const QStringList& lines) {
    QList<QStringList> result{QStringList()};
    qsizetype count = 0;
    for (const QString& line : lines) {
        const qsizetype n = Graphemes::split(line).size();
        // With 2,400 counted, a line of 100 still fits and one of 101 opens a new batch. The
        // emptiness test lets an overlong line go into a fresh batch instead of leaving an empty
        // one before it.
        if (count + n >= 2501 && !result.last().isEmpty()) {
            result.append(QStringList());
            count = 0;
        }
        result.last() << line;
        count += n;
    }
    return result;
}

// A blank output language keeps the words in the language they were spoken in; otherwise the lines
// are translated and the script rule for that language is added. The demands for an unchanged
// prefix and an equal number of lines are what cleanTranscript() checks, so loosening them here
// would get more answers rejected there.
QString cleanInstructions(const MeetingSettings& settings) {
    const QString language = TextHelpers::trimBlanks(settings.outputLanguage);
    const QString rule =
        language.isEmpty()
            ? QStringLiteral(
                  "Keep the meaning, the speaker's own words and any Hindi or other non-English words.")
            : QStringLiteral("Write every line in ") + language +
                  QStringLiteral(
                      ", translating anything said in another language faithfully (keep who is speaking, "
                      "the tense and the meaning; numbers as digits).") +
                  Cleanup::scriptRule(language);
    return QStringLiteral("You clean up a meeting transcript. Each input line looks like \"[mm:ss] Speaker: "
                          "words\".\nFor every "
                          "line, keep the \"[mm:ss] Speaker:\" prefix exactly, and rewrite only the words: "
                          "remove filler words "
                          "(um, uh, like, you know), stutters and accidental repeats, apply "
                          "self-corrections, and fix grammar "
                          "and punctuation so it reads clearly. ") +
           rule +
           QStringLiteral(
               "\nOutput exactly the same number of lines, in the same order, one output line per input "
               "line, and nothing else.");
}

QString cleanTranscript(const QString& transcript, const MeetingSettings& settings,
                        OnDeviceLanguageModel& onDevice) {
    const QString instructions = cleanInstructions(settings);
    QStringList output;
    for (const QStringList& batch : batches(transcript.split(QLatin1Char('\n')))) {
        // The original lines are the default. Having no model, an exception or a mismatched answer
        // all leave them in place, and only this batch is affected.
        QStringList accepted = batch;
        std::optional<QString> answer;
        try {
            // The on-device model is asked only when the cloud may not be used. It does not stand
            // in for a cloud call that throws.
            if (settings.canUseCloud)
                answer = Cleanup::chat(instructions, batch.join(QLatin1Char('\n')), settings.endpoint, 0.1);
            else if (onDeviceReady(onDevice))
                answer = onDevice.respond(instructions, batch.join(QLatin1Char('\n')), {});
        } catch (const std::exception&) {
        }
        if (answer) {
            QStringList lines;
            // Blank lines between the answer's lines are dropped before counting, so extra spacing
            // alone does not get an answer rejected.
            for (const QString& line : Cleanup::stripThinking(*answer).split(QLatin1Char('\n')))
                if (!TextHelpers::trimBlanks(line).isEmpty()) lines << line;
            // The counts are compared first, which also keeps batch[i] in range below. Equal
            // prefixes then show that no line was moved, merged or given to another speaker: 39
            // lines for a batch of 40, or one changed time, rejects the whole answer.
            bool same = lines.size() == batch.size();
            for (qsizetype i = 0; same && i < lines.size(); ++i)
                same = speakerPrefix(lines[i]) == speakerPrefix(batch[i]);
            if (same) accepted = lines;
        }
        // A model's lines get the local polish too, so the profanity setting and the dictionary
        // apply whichever source was used.
        for (const QString& line : accepted)
            output << polishLine(line, settings);
    }
    return output.join(QLatin1Char('\n'));
}

QString cleanTranscript(const QString& transcript, const MeetingSettings& settings) {
    return cleanTranscript(transcript, settings, OnDeviceLanguageModels::system());
}

// The notes go in whole, but only the first 14,000 UTF-16 units of the transcript do, so what was
// said later reaches the model only through the notes.
QString toolPrompt(const Meeting& meeting) {
    const QString when = DateStyle::abbreviatedWithTime(meeting.date);
    return QStringLiteral("Meeting: ") + meeting.title + QStringLiteral(" (") + when +
           QStringLiteral(")\n\nNotes:\n") + meeting.notes + QStringLiteral("\n\nTranscript:\n") +
           meeting.transcript.text().left(14000);
}

// Unlike the clean copy, this has no local fallback: a model's exception passes through, and with
// no model at hand KnowledgeError is thrown. The cloud call also uses endpoint.smart() where the
// clean copy uses the plain endpoint.
QString run(Action action, const Meeting& meeting, const MeetingSettings& settings,
            OnDeviceLanguageModel& onDevice) {
    const QString instructions =
        prompt(action) +
        QStringLiteral("\nUse only what's in the notes and transcript. Never invent names, numbers, dates or "
                       "commitments. Output only the result.");
    QString answer;
    if (settings.canUseCloud)
        answer = Cleanup::chat(instructions, toolPrompt(meeting), settings.endpoint.smart(), 0.2);
    else if (onDeviceReady(onDevice))
        answer = onDevice.respond(instructions, toolPrompt(meeting), {});
    else
        throw KnowledgeError();
    return Cleanup::stripThinking(answer);
}

QString run(Action action, const Meeting& meeting, const MeetingSettings& settings) {
    return run(action, meeting, settings, OnDeviceLanguageModels::system());
}

// The new name is compared after trimming, so renaming "You" to " You " counts as no change.
bool canRename(const QString& from, const QString& to) {
    const QString name = TextHelpers::trimBlanks(to);
    // A blank label would match at every word boundary.
    return !TextHelpers::trimBlanks(from).isEmpty() && !name.isEmpty() && name != from;
}

Meeting rename(const Meeting& meeting, const QString& from, const QString& to) {
    if (!canRename(from, to)) return meeting;
    const QString name = TextHelpers::trimBlanks(to);
    // Escaping makes characters such as "." or "(" in a label literal. The word boundaries keep
    // "Speaker 1" from matching inside "Speaker 12", and the Unicode option makes them treat
    // accented and non-Latin letters as parts of words.
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(from) +
                                         QStringLiteral("\\b"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    Meeting copy = meeting;
    copy.transcript = replaceWord(copy.transcript, pattern, name);
    if (copy.cleanTranscript) copy.cleanTranscript = replaceWord(*copy.cleanTranscript, pattern, name);
    // Renaming "You" changes the transcripts but not the notes, where the outlines also use "You"
    // as the owner of a task.
    if (from != QLatin1String("You")) copy.notes = replaceWord(copy.notes, pattern, name);
    // Moves the voice entry to the new name so that it still belongs to the renamed speaker.
    // Without the contains() test, take() would return an empty value for an unknown label and
    // that would be stored under the name.
    if (copy.voices && copy.voices->contains(from)) copy.voices->insert(name, copy.voices->take(from));
    return copy;
}

} // namespace talvoren::MeetingTools
