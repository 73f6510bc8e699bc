/*
 * Ties each meeting kind to its stored value, menu label, prompt word, title keywords and notes
 * outline. One constant table feeds the list of kinds, both raw conversions and the labels, and
 * kindWord() is derived from the label. The keyword rules in guess() and the outlines in shape()
 * are kept apart from that table, so a new kind has to be added in those places as well. Nothing
 * here changes after it is built, so the functions can be called in any order.
 */
#include "meetings/MeetingTemplate.h"

#include <array>
#include <utility>

namespace talvoren::MeetingTemplates {

namespace {

// The pointers refer to string literals, which live as long as the program, so a row owns nothing
// and the table can be constexpr. toRaw() and fromRaw() read `raw` as Latin-1 and label() reads
// its text as UTF-8, so a raw value must stay within Latin-1.
struct Row {
    MeetingTemplate kind;
    const char* raw;
    const char* label;
};

// Row order is the order allCases() returns, and the first row is the fallback of row(), so
// general has to stay on top. Changing a raw value would make fromRaw() return nothing for records
// already saved with the old one.
constexpr std::array rows{
    Row{MeetingTemplate::general, "general", "General"},
    Row{MeetingTemplate::sales, "sales", "Sales call"},
    Row{MeetingTemplate::interview, "interview", "Interview"},
    Row{MeetingTemplate::oneOnOne, "oneOnOne", "1-on-1"},
    Row{MeetingTemplate::standup, "standup", "Standup"},
    Row{MeetingTemplate::lecture, "lecture", "Lecture"},
};

// A linear search by kind. A value with no row, such as one cast from an integer, gets the general
// row, so the returned reference is valid for any input.
const Row& row(MeetingTemplate t) {
    for (const Row& r : rows)
        if (r.kind == t) return r;
    return rows[0];
}

} // namespace

// The list is filled from the table on the first call and kept for the rest of the run, so callers
// may hold the reference. C++ makes this first initialisation happen once even when several
// threads arrive together.
const QList<MeetingTemplate>& allCases() {
    static const QList<MeetingTemplate> all = [] {
        QList<MeetingTemplate> list;
        for (const Row& r : rows)
            list << r.kind;
        return list;
    }();
    return all;
}

QString toRaw(MeetingTemplate t) {
    return QString::fromLatin1(row(t).raw);
}

// The match is exact and case-sensitive: "sales" gives the sales kind, while "Sales" or an unknown
// value gives none and leaves the fallback to the caller.
std::optional<MeetingTemplate> fromRaw(const QString& raw) {
    for (const Row& r : rows)
        if (raw == QLatin1String(r.raw)) return r.kind;
    return std::nullopt;
}

QString label(MeetingTemplate t) {
    return QString::fromUtf8(row(t).label);
}

// Lower-casing the label gives words such as "sales call" or "1-on-1". General is handled first
// because its label would give "general", which does not name a meeting.
QString kindWord(MeetingTemplate t) {
    if (t == MeetingTemplate::general) return QStringLiteral("meeting");
    return label(t).toLower();
}

// Rules are tried from top to bottom and the first keyword found wins, so their order settles
// mixed titles: "Candidate demo" is an interview because "candidate" is tested before "demo". A
// keyword also counts inside a longer word, as in "Interviews". The title is lower-cased before
// the search, so every keyword has to be written in lower case or it could never match.
std::optional<MeetingTemplate> guess(const QString& title) {
    static const std::array<std::pair<MeetingTemplate, QStringList>, 5> rules{{
        {MeetingTemplate::interview, {"interview", "screening", "hiring loop", "candidate"}},
        {MeetingTemplate::standup, {"standup", "stand-up", "stand up", "daily sync", "scrum"}},
        {MeetingTemplate::oneOnOne, {"1:1", "1-1", "1-on-1", "one on one", "one-on-one", "1on1"}},
        {MeetingTemplate::lecture, {"lecture", "class", "lesson", "seminar", "webinar", "course"}},
        {MeetingTemplate::sales,
         {"demo", "sales", "discovery", "prospect", "pitch", "client call", "customer call"}},
    }};
    const QString lower = title.toLower();
    for (const auto& [kind, keywords] : rules)
        for (const QString& keyword : keywords)
            if (lower.contains(keyword)) return kind;
    return std::nullopt;
}

// Each outline is one string with "\n" between its lines. Text in angle brackets and "…" mark what
// is to be filled in, and "- [ ]" is a Markdown checkbox. The switch has no default, which lets a
// compiler warn when a new kind is left without an outline.
QString shape(MeetingTemplate t) {
    switch (t) {
    case MeetingTemplate::general:
        return QStringLiteral("## Summary\n2–4 sentences.\n## Key points\n- …\n## Decisions\n- …\n## Who "
                              "said what\n- **<speaker>**: "
                              "<their main points and positions, one or two lines>\n## Action items\n- [ ] "
                              "<task> — <owner: You / a "
                              "name / Speaker N / Them>, <due date if mentioned>\n## Open questions\n- …");
    case MeetingTemplate::sales:
        return QStringLiteral("## Summary\n2–3 sentences: who the customer is and where the deal stands.\n## "
                              "Customer and context\n- "
                              "Company, the people on the call and their roles, what they do today.\n## "
                              "Needs and pain points\n- …\n## "
                              "Objections and concerns\n- <concern> — <how it was answered, or \"open\">\n## "
                              "Budget and timeline\n- "
                              "Only what was actually said; \"not discussed\" otherwise.\n## Competitors and "
                              "alternatives mentioned\n- "
                              "…\n## Next steps\n- [ ] <task> — <owner>, <due date if mentioned>\n## Deal "
                              "health\nOne line: Promising "
                              "/ Unsure / Unlikely, and why, based only on what was said.");
    case MeetingTemplate::interview:
        return QStringLiteral("## Summary\n2–3 sentences: the role, the candidate, how it went.\n## "
                              "Background\n- Experience, current "
                              "role, relevant projects the candidate described.\n## Strengths\n- Specific, "
                              "with what the candidate said "
                              "that shows it.\n## Concerns\n- Specific gaps or red flags, with what was "
                              "said.\n## Notable answers\n- "
                              "**<question asked>**: <gist of the candidate's answer>\n## Questions the "
                              "candidate asked\n- …\n## "
                              "Recommendation\nOne of Strong yes / Yes / No / Strong no, with a one-line "
                              "reason. If the transcript isn't "
                              "enough to judge, say \"Not enough to judge\".\n## Next steps\n- [ ] <task> — "
                              "<owner>, <due date if "
                              "mentioned>");
    case MeetingTemplate::oneOnOne:
        return QStringLiteral("## Summary\n2–3 sentences.\n## Wins\n- …\n## Challenges and blockers\n- …\n## "
                              "Feedback\n- **Given:** "
                              "…\n- **Received:** …\n## Growth and goals\n- …\n## Action items\n- [ ] <task> "
                              "— <owner>, <due date if "
                              "mentioned>\n## Follow up next time\n- …");
    case MeetingTemplate::standup:
        return QStringLiteral(
            "## Summary\n1–2 sentences.\n## By person\n- **<name>** — Done: … · Doing: … · Blocked: … (write "
            "\"none\" when they said nothing blocks them)\n## Blockers\n- <blocker> — <who can help, if "
            "said>\n## "
            "Action items\n- [ ] <task> — <owner>, <due date if mentioned>");
    case MeetingTemplate::lecture:
        return QStringLiteral(
            "## Summary\n3–5 sentences: the topic and the main ideas.\n## Key concepts\n- **<term>**: <the "
            "explanation the speaker gave>\n## Detailed notes\nStructured with ### sub-headings and bullets, "
            "following "
            "the order of the lecture.\n## Examples and formulas\n- …\n## Likely exam questions\n- 3–6 "
            "questions a "
            "student could be asked on this material.\n## To review\n- Points the speaker stressed, said "
            "would be on "
            "the test, or went past quickly.");
    }
    // Reached only by a value that is none of the enumerators. The result is then empty, unlike in
    // row(), which falls back to general.
    return {};
}

} // namespace talvoren::MeetingTemplates
