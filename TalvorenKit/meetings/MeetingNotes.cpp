/*
 * Has a language model write up a transcript and turns its answer into title and notes.
 * instructions() joins the template's shape, the rules for a lecture or a meeting, and the
 * language and regional wishes into one prompt. write() sends it with the transcript, then cleans
 * the answer in steps: thinking text goes first, regional formats are applied, and
 * dropEmptySections() removes sections that only say nothing was said. The title is split off
 * last, from the first line of what remains.
 */
#include "meetings/MeetingNotes.h"

#include "cleanup/Chat.h"
#include "cleanup/Regional.h"
#include "settings/ModelCredit.h"

#include "cleanup/TextHelpers.h"

#include <QRegularExpression>

namespace talvoren::MeetingNotes {

namespace {

// The same conventions are asked of the model here and applied to its answer by Regional::apply()
// in write(), so a change to one should be checked against the other.
QString regionalLine(RegionalFormat format) {
    switch (format) {
    case RegionalFormat::india:
        return QStringLiteral("Regional conventions (India): rupee amounts as ₹ with Indian digit grouping "
                              "(₹1,50,000), keep lakh and "
                              "crore, numeric dates as DD/MM/YYYY (keep spoken dates like \"15th August\" as "
                              "words), and \"at the "
                              "rate\" inside an email address means @.");
    case RegionalFormat::us:
        return QStringLiteral(
            "Regional conventions (US): $ for dollars, dates as MM/DD/YYYY, American spelling.");
    case RegionalFormat::uk:
        return QStringLiteral(
            "Regional conventions (UK): £ for pounds, dates as DD/MM/YYYY, British spelling.");
    case RegionalFormat::none:
        break;
    }
    return {};
}

} // namespace

// The rules against placeholder lines and invented facts are requests only; for the placeholders,
// write() also filters the answer.
QString instructions(const MeetingSettings& settings, MeetingTemplate kind) {
    QString text = QStringLiteral("You write ") + MeetingTemplates::kindWord(kind);
    text += QStringLiteral(
        " notes from a transcript. \"You\" is the user. Everyone else is \"Them\", or labelled by name or as "
        "\"Speaker 1\", \"Speaker 2\"… when their voices could be told apart.\nOutput Markdown in exactly "
        "this shape. "
        "Leave out any section the transcript has nothing for: never write \"None\", \"Not mentioned\", \"No "
        "… "
        "captured\" or other placeholder lines (except where the shape below says to).\n# <short, specific "
        "title>\n");
    text += MeetingTemplates::shape(kind);
    text += QLatin1Char('\n');
    // A lecture has one teacher and a listening user, so it gets rules on fidelity to what was
    // taught in place of those on speakers and action items.
    if (kind == MeetingTemplate::lecture)
        text += QStringLiteral("This is a lecture or class. \"You\" is the student listening; the speaker is "
                               "the teacher. Capture what "
                               "was taught, faithfully and in the teacher's terms. Never add facts, formulas "
                               "or examples that weren't in "
                               "the transcript.");
    else
        text += QStringLiteral("Be factual: never invent names, numbers or commitments that aren't in the "
                               "transcript. The people are the "
                               "speaker labels and names actually mentioned; a word that only sounds like a "
                               "name is not a person. Give "
                               "each action item to whoever the transcript says will do it (\"I'll send it\" "
                               "means the speaker). List "
                               "only tasks someone actually took on or was asked to do; never make up "
                               "follow-ups. Give \"You\" a task "
                               "only if the user said they'd do it or was asked to; if \"You\" never speaks "
                               "in the transcript, give "
                               "\"You\" nothing.");
    if (!settings.outputLanguage.isEmpty())
        text += QStringLiteral("\nWrite the notes in ") + settings.outputLanguage + QLatin1Char('.');
    if (settings.regionalFormat != RegionalFormat::none)
        text += QLatin1Char('\n') + regionalLine(settings.regionalFormat);
    return text;
}

// An error from the model call passes through to the caller, and nothing is kept here from a
// failed attempt.
Written write(const QString& transcript, const MeetingSettings& settings, MeetingTemplate kind) {
    // Used for a part of the transcript, while instructions() describes the finished notes. Both
    // must ask for the same kind of content, or the parts would lack what the final shape needs.
    const QString chunkInstructions =
        kind == MeetingTemplate::lecture
            ? QStringLiteral(
                  "Extract the concepts, explanations, examples and formulas taught in this part of a "
                  "lecture transcript. Be faithful and concise.")
            : QStringLiteral(
                  "Extract the key points, decisions, action items (with owners) and open questions from "
                  "this part of a meeting transcript. Be factual and concise.");
    const QString answer = Assistant::completeLong(instructions(settings, kind), transcript,
                                                   chunkInstructions, settings.chooser());
    // Thinking text must go before the title is looked for, because only the very first line is
    // tested for "# ".
    QString text = Cleanup::stripThinking(answer);
    text = Regional::apply(text, settings.regionalFormat);
    text = dropEmptySections(text);

    Written written;
    // Splitting gives at least one element even for empty text, so first() below is valid.
    QStringList lines = text.split(QLatin1Char('\n'));
    // "# Budget review" as first line gives the title "Budget review" and leaves the notes without
    // it. A "## " line does not match, since its second character is no blank; the whole text then
    // becomes the notes, with no title.
    if (lines.first().startsWith(QLatin1String("# "))) {
        written.title = TextHelpers::trimBlanks(lines.first().mid(2));
        lines.removeFirst();
        written.notes = lines.join(QLatin1Char('\n')).trimmed();
    } else {
        written.notes = text;
    }
    written.writtenBy = ModelCredit::current(settings.canUseCloud, settings.endpoint);
    return written;
}

QString dropEmptySections(const QString& notes) {
    // Matches lines such as "- None", "N/A" or "No risks were raised.", and also "not discussed"
    // anywhere in a line. The leading class skips list marks and emphasis, so "**None**" matches
    // too.
    static const QRegularExpression placeholder(
        QStringLiteral(
            "^[-*_\\s]*(none|n/?a|nothing)\\b|^[-*_\\s]*no\\b.{0,60}\\b(mentioned|raised|captured|recorded|"
            "described|discussed|given|provided|noted|identified|stated)\\b|\\bnot (mentioned|discussed|"
            "captured|stated|provided)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList output;
    QStringList section;
    // Decides on the section gathered so far and empties it. The first element is the heading, or
    // the opening line when the text starts without one.
    const auto flush = [&] {
        if (section.isEmpty()) return;
        QStringList body;
        for (qsizetype i = 1; i < section.size(); ++i) {
            const QString line = TextHelpers::trimBlanks(section[i]);
            if (!line.isEmpty()) body << line;
        }
        // A section with no body at all is kept: only one that has lines, all of them
        // placeholders, is dropped.
        bool placeholderOnly = !body.isEmpty();
        // One real line saves the whole section. Lines of 120 characters or more count as real,
        // since a long sentence that happens to contain "not mentioned" probably says more than
        // that.
        for (const QString& line : body)
            if (line.size() >= 120 || !placeholder.match(line).hasMatch()) placeholderOnly = false;
        // Only "## " sections can go. "## Decisions" followed by "- None" vanishes, while the same
        // line under the "# " title stays, and so does text before the first heading.
        if (!(placeholderOnly && section.first().startsWith(QLatin1String("## ")))) output << section;
        section.clear();
    };
    for (const QString& line : notes.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("## ")) || line.startsWith(QLatin1String("# "))) flush();
        section << line;
    }
    // No heading follows the last section, so it has to be judged here or it would be lost.
    flush();
    static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
    return output.join(QLatin1Char('\n')).replace(manyBreaks, QStringLiteral("\n\n"));
}

} // namespace talvoren::MeetingNotes
