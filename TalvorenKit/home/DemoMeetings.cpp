/*
 * Supplies four ready-made sample meetings, puts them into a meeting store and takes them out
 * again. all() builds them with dates counted back from a given moment, and seed() optionally has
 * their notes rewritten, saves them one by one and reloads the store. Meetings that could not be
 * saved are handed back through seed()'s last argument, in the form unsavedMessage() turns into
 * text for the user. Nothing but the id marks a meeting as a sample, so remove() depends on the
 * ids in all() starting with idPrefix.
 */
#include "home/DemoMeetings.h"

#include "meetings/MeetingStore.h"

#include <QStringList>

namespace talvoren::DemoMeetings {

namespace {

// Each array element becomes one line of the text. Neighbouring literals without a comma between
// them are joined by the compiler into one element, so in the lists below a comma ends a line and
// a mere break in the source does not. A forgotten comma would run two transcript lines or two
// list items together.
QString lines(std::initializer_list<const char*> parts) {
    QStringList out;
    for (const char* p : parts)
        out << QString::fromUtf8(p);
    return out.join(QLatin1Char('\n'));
}

// Gives a time on the local day that lies `daysBack` days before `now`. The hour of `now` plays no
// part: with 1 and 57600, any moment on 10 June gives 9 June at 16:00, if the clocks do not change
// that day.
QDateTime dayAt(const QDateTime& now, int daysBack, int seconds) {
    // Converted to local time before the date is taken. 23:30 UTC is already the next day in a
    // zone two hours ahead, and counting from the UTC date would put the samples a day too early
    // there.
    const QDate day = now.toLocalTime().date().addDays(-daysBack);
    return day.startOfDay().addSecs(seconds);
}

// The transcript comes before the notes, and both are plain strings, so swapping them would still
// compile.
Meeting make(const char* id, const char* title, const QDateTime& date, double duration, const char* app,
             QString transcript, QString notes) {
    Meeting m;
    m.id = QString::fromUtf8(id);
    m.title = QString::fromUtf8(title);
    m.date = date;
    m.duration = duration;
    // Set to ready because the sample arrives with its transcript and notes complete. writtenBy
    // keeps its default here; seed() fills it in only when the notes are rewritten.
    m.status = Meeting::Status::ready;
    m.appName = QString::fromUtf8(app);
    m.transcript = std::move(transcript);
    m.notes = std::move(notes);
    return m;
}

} // namespace

// Looks at the id alone, so a sample whose title or notes were changed is still recognised.
bool isSample(const QString& id) {
    return id.startsWith(idPrefix);
}

// The list runs from newest to oldest: 1, 3, 6 and 9 days back. The meetings refer to one another,
// so their order in time matters as much as their words. Each transcript line has the form
// "[mm:ss] speaker: words", and the notes are Markdown with "##" headings and "- [ ]" for open
// tasks.
QList<Meeting> all(const QDateTime& now) {
    QList<Meeting> out;
    // The notes say only what the transcript bears out, and an edit to one needs the same edit in
    // the other. Action items read "task — owner, due". The last one here has no due part, because
    // nobody names a day for the note in the conversation.
    out << make(
        "demo-hiring", "Backend hiring: final loop debrief", dayAt(now, 1, 57600), 1680, "Google Meet",
        lines(
            {"[00:02] You: Nandini's loop. Vikram, how was the system design round?",
             "[00:10] Vikram: Strongest we've seen. She designed the sync service better than what we "
             "shipped.",
             "[00:48] Kavya: Culture round was great too. She asked sharp questions about how we handle user "
             "privacy.",
             "[01:20] You: Then let's make an offer. Same band as we discussed, plus the standard equity.",
             "[01:41] Vikram: Agreed. I'll write up my feedback today so it's on file.",
             "[02:05] You: I'll send Nandini the offer by Monday.",
             "[02:30] Kavya: I'll schedule her two reference calls this week.",
             "[03:02] You: The other candidate, Rohan, is a no for now. Kavya, can you send him a kind note?",
             "[03:10] Kavya: Will do."}),
        lines({"## Summary",
               "The team agreed to make Nandini an offer for the backend role after a strong system design "
               "and culture loop. Rohan is a no for now.",
               "## Decisions", "- Make Nandini an offer in the agreed band, with standard equity.",
               "- Rohan is not moving forward for now.", "## Who said what",
               "- **Vikram**: Nandini's system design was the strongest so far; will file written feedback.",
               "- **Kavya**: Strong culture round; will run reference calls and close the loop with Rohan.",
               "- **You**: Decided to make the offer and will send it.", "## Action items",
               "- [ ] Send Nandini the offer — You, by Monday",
               "- [ ] Write up interview feedback — Vikram, today",
               "- [ ] Schedule Nandini's two reference calls — Kavya, this week",
               "- [ ] Send Rohan a kind rejection note — Kavya"}));
    // Picks up threads from the two older meetings below. The free Pro period for beta users
    // answers the open question of the pricing sync, and the quote still owed is the one promised
    // in the customer call. Changing a promise or a result here means checking those two as well.
    out << make(
        "demo-standup", "Weekly product standup", dayAt(now, 3, 36000), 1440, "Zoom",
        lines({"[00:05] You: Quick round. Ishani?",
               "[00:09] Ishani: Pricing page went live on Friday, and the student discount page too. Signups "
               "from students are already up.",
               "[00:40] Vikram: Annual plan is in Stripe, tested end to end. I scoped SSO for Acme: SAML "
               "with Okta is about three weeks.",
               "[01:15] You: Three weeks. Then SSO goes on the roadmap for mid-November and I'll tell Acme "
               "that. I still owe them the quote, it slipped.",
               "[01:38] Kavya: The Windows installer is crashing on first launch for some beta users. About "
               "forty reports this week.",
               "[01:55] Vikram: I'll take that. Fix out by Friday.",
               "[02:20] You: Launch date, are we still on for next Tuesday?",
               "[02:31] Ishani: I'd push a week. The onboarding video isn't recorded and the installer bug "
               "is live.",
               "[02:50] You: Okay, we move launch to November 4th. Kavya, can you record the onboarding "
               "video by Thursday?",
               "[02:58] Kavya: Yes, Thursday.",
               "[03:20] You: And beta users keep free Pro for three months after launch. That settles last "
               "week's question."}),
        lines(
            {"## Summary",
             "The pricing page and Stripe annual plan shipped. Launch moves to November 4 because the "
             "onboarding video isn't done and a Windows installer crash is affecting beta users. SSO for "
             "Acme is scoped at about three weeks.",
             "## Decisions", "- Launch moves to November 4.", "- SSO goes on the roadmap for mid-November.",
             "- Beta users keep free Pro for three months after launch.", "## Who said what",
             "- **Ishani**: Pricing and student pages are live; argued for delaying launch a week.",
             "- **Vikram**: Stripe annual plan done; SAML SSO is about three weeks; owns the installer fix.",
             "- **Kavya**: Reported ~40 Windows installer crashes; owns the onboarding video.",
             "- **You**: Moved launch; still owes Acme the quote and an SSO date.", "## Action items",
             "- [ ] Fix the Windows installer crash on first launch — Vikram, by Friday",
             "- [ ] Record the onboarding video — Kavya, by Thursday",
             "- [ ] Send Acme the quote and tell them SSO is planned for mid-November — You"}));
    // These notes have "Key points" where the other three samples have "Decisions". The work on
    // SSO that is promised here gets its estimate, about three weeks, in the standup three days
    // later, so this meeting has to stay the older of the two.
    out << make(
        "demo-acme", "Acme customer call: SSO and invoicing", dayAt(now, 6, 64800), 2460, "Google Meet",
        lines(
            {"[00:03] You: Thanks for making time, Marisol. You mentioned the sales team wants to roll this "
             "out?",
             "[00:18] Marisol: Forty seats to start. But two blockers: we need SSO, SAML through Okta, and "
             "we can't pay by card.",
             "[01:02] You: Invoicing we can do. SSO isn't built yet. How hard a requirement is it?",
             "[01:20] Marisol: Security won't sign off without it. If it's on a roadmap with a date, that "
             "might be enough for now.",
             "[02:44] You: Understood. I'll send you a quote for forty seats with annual invoicing by "
             "Wednesday.",
             "[03:10] Marisol: Great. Our budget closes at the end of the month, so the sooner the better.",
             "[03:35] You: Vikram on our side will scope SAML SSO, and I'll come back with a realistic date.",
             "[04:12] Marisol: I'll send over our security questionnaire today.",
             "[05:30] Marisol: One more thing, do you have a data processing agreement? Legal will ask.",
             "[05:41] You: We do, I'll attach it to the quote."}),
        lines(
            {"## Summary",
             "Acme wants 40 seats for its sales team but needs SAML SSO (Okta) and invoice billing. Their "
             "budget closes at the end of the month, so the quote is time-sensitive.",
             "## Key points", "- 40 seats to start; paid by annual invoice, not card.",
             "- Security requires SAML SSO through Okta; a dated roadmap commitment may be enough for now.",
             "- Legal will need a data processing agreement.", "## Who said what",
             "- **Marisol**: Needs SSO and invoicing; budget closes at month end; will send the security "
             "questionnaire.",
             "- **You**: Committed to a quote with the DPA attached and an SSO date after Vikram scopes it.",
             "## Action items",
             "- [ ] Send Acme a quote for 40 seats with annual invoicing, DPA attached — You, by Wednesday",
             "- [ ] Scope SAML SSO with Okta and estimate the work — Vikram",
             "- [ ] Send the security questionnaire — Marisol, today", "## Open questions",
             "- Is a roadmap date for SSO enough for Acme's security team to approve?"}));
    // The oldest sample, where the later threads start: the annual plan and the pricing page
    // promised here are reported as done in the standup six days later. The prices have to agree
    // in both texts: $72 a year is $6 a month, against $96 for twelve months at $8.
    out << make(
        "demo-pricing", "Pricing sync: Pro plan", dayAt(now, 9, 39600), 1920, "Zoom",
        lines({"[00:04] You: Okay, let's lock pricing today. We've gone back and forth for two weeks.",
               "[00:21] Ishani: The survey says people anchor on competitors at twelve dollars. I'd go eight "
               "a month for Pro.",
               "[01:10] Vikram: Eight works. Annual should feel like a real discount, so seventy two a year, "
               "that's six a month.",
               "[01:42] You: Agreed, eight monthly and seventy two annual. What about the free tier?",
               "[02:05] Ishani: Keep it, but cap it at two thousand words a week. Unlimited free kills the "
               "upgrade.",
               "[02:51] You: Fine, two thousand words a week. Students get Pro free with a school email.",
               "[04:30] Vikram: Stripe doesn't have the annual plan yet. I can wire it up by next Wednesday.",
               "[05:02] You: Ishani, can you get the new pricing page live by Friday?",
               "[05:09] Ishani: Yes, Friday.",
               "[06:40] You: And I'll write the launch email. I'll have a draft to you both by Monday.",
               "[07:15] Ishani: Open question: do existing beta users keep free Pro, and for how long?",
               "[07:31] You: Let's decide that next week. Good meeting."}),
        lines(
            {"## Summary",
             "The team settled Pro pricing at $8 a month or $72 a year, kept a capped free tier and made Pro "
             "free for students. Stripe, the pricing page and the launch email each have an owner.",
             "## Decisions", "- Pro costs $8/month or $72/year ($6/month).",
             "- Free tier stays, capped at 2,000 words a week.",
             "- Students get Pro free with a school email.", "## Who said what",
             "- **Ishani**: Survey anchors on $12 competitors; argued for $8 and for capping the free tier.",
             "- **Vikram**: Proposed $72 annual; Stripe needs the annual plan added.",
             "- **You**: Confirmed the prices and the student offer; owns the launch email.",
             "## Action items", "- [ ] Get the new pricing page live — Ishani, by Friday",
             "- [ ] Add the annual plan in Stripe — Vikram, by next Wednesday",
             "- [ ] Send the launch email draft to Ishani and Vikram — You, by Monday", "## Open questions",
             "- Do existing beta users keep free Pro, and for how long?"}));
    return out;
}

// Returns the meetings that were saved, with the notes they were saved with. A failed save does
// not end the run: the remaining samples are still tried, and the failed one is appended to
// `unsaved` if the caller passed a list. That list is not cleared first.
QList<Meeting> seed(MeetingStore& store, const NotesWriter& rewriteNotes, const QDateTime& now,
                    QList<Meeting>* unsaved) {
    QList<Meeting> saved;
    // Taken by value, since the notes may be replaced before saving.
    for (Meeting meeting : all(now)) {
        // An empty function means no rewriting. The writer is called once for each sample, before
        // its save, and gets only the transcript.
        if (rewriteNotes) {
            // When the writer gives nothing back, the notes from all() stay and the sample is
            // saved all the same. Notes and writtenBy change together, so the built-in notes are
            // never credited to a writer.
            if (const auto written = rewriteNotes(meeting.transcript)) {
                meeting.notes = written->notes;
                meeting.writtenBy = written->writtenBy;
            }
        }
        if (store.save(meeting))
            saved << meeting;
        else if (unsaved)
            *unsaved << meeting;
    }
    // Once after the loop rather than after each save, and also when no save succeeded.
    store.reload();
    return saved;
}

// An empty list gives an empty string, so a caller can tell from the text whether there is
// anything to show. With two failures it begins "Couldn't save 2 of the sample meetings", followed
// by both titles in brackets, separated by a comma.
QString unsavedMessage(const QList<Meeting>& unsaved) {
    if (unsaved.isEmpty()) return {};
    QStringList titles;
    for (const Meeting& meeting : unsaved)
        titles << meeting.title;
    // The titles go in last. Put in first, a title containing "%2" would have that part taken for
    // a place to fill by the next arg().
    return QStringLiteral("Couldn't save %1 of the sample meetings (%2). Check that the disk has room.")
        .arg(unsaved.size())
        .arg(titles.join(QStringLiteral(", ")));
}

// Returns how many samples were found and passed to the store's remove(), 0 when there are none.
// Other meetings are skipped, and whatever remove() reports is not looked at, so the number says
// what was asked for.
int remove(MeetingStore& store) {
    int removed = 0;
    for (const Meeting& meeting : store.meetings()) {
        if (!isSample(meeting.id)) continue;
        store.remove(meeting);
        ++removed;
    }
    return removed;
}

} // namespace talvoren::DemoMeetings
