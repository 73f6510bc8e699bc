/*
 * Supplies the fixed long text that the cleanup benchmarks share as input, so that their timings
 * refer to the same words. The model-route benchmarks also use it as the model's answer to itself,
 * which means an edit here changes both sides of that exchange. Results taken before and after a
 * change to the text cannot be compared directly. The function is inline so that several source
 * files can include the header without clashing definitions.
 */
#pragma once

#include <QString>

namespace talvoren::bench {

// A long dictation as a recogniser delivers it: punctuated, with the spoken forms the local passes
// rewrite (code terms, file names, numbers, e-mail addresses, a greeting and a sign-off) spread
// through ordinary prose. About 1,000 words.
inline QString longDictation() {
    // Adjacent literals are joined with nothing between them, so each piece ends in a space inside
    // its quotes; without it "the end of the " and "month, but" would fuse into "themonth". The
    // result is one running paragraph with no line breaks, the greeting and sign-off included. The
    // benchmarks' word counters split at spaces, so a fused pair would also count as one word.
    // QStringLiteral lays the text out at compile time, so a call does not convert or copy these
    // characters. Keep the spoken forms, such as "readme dot md" and "recruiting at example dot
    // com", unwritten when editing: they give the passes something to rewrite.
    return QStringLiteral(
        "Hi Priya, thanks for sending the notes from yesterday. I went through all of them this morning and I "
        "think we are mostly on the same page, but there are a few things I want to go over before we share the "
        "plan with the wider team on Thursday. Um, the first thing is the release date. We said the end of the "
        "month, but after talking to Rahul I think we need two to three weeks more, mainly because the payment "
        "service still fails about twenty percent of the time in the staging environment. That is not something "
        "we can ship with, and I would rather move the date now than explain a broken checkout to customers "
        "later. So let's plan for the middle of next month and keep the end of the month as a stretch goal if "
        "the fixes land early. The second thing is the settings screen. Anil renamed the field to camel case "
        "user id please in the form code, and the old snake case user name column is still used by the export "
        "job, so we need one place that maps the two. I looked at config dot json and the dot env file on the "
        "build server, and the values there are different from what we have in the repository, which explains "
        "why the nightly build kept picking up the wrong database. I fixed the file and wrote a short note in "
        "the readme dot md so that the next person does not spend an afternoon on it like I did. Next, the "
        "design review. I liked most of what Meera showed us, especially the new empty states and the way the "
        "onboarding now explains what the app actually does in three short screens instead of seven. The only "
        "part I am not sure about is the colour of the warning banner, which looks a lot like the success "
        "banner on a dim screen. Could you ask her whether we can try a stronger orange, or add an icon, so "
        "that people who cannot tell the two colours apart still see the difference? Accessibility came up "
        "twice in the customer calls last week, so I would like us to take it seriously this time. On the "
        "budget side, the numbers look fine for now. We spent a bit more on cloud hosting than planned, "
        "largely because of the load tests, but we are still under the quarterly limit and the finance team "
        "has not raised anything. If the load tests keep running at the current rate we will go over in about "
        "six weeks, so I will turn the nightly run into a weekly one unless someone has a good reason to keep "
        "it daily. Please let me know by Friday if that would break anything you rely on. About hiring, we "
        "have twelve people in the pipeline for the two backend roles and five for the designer role. I have "
        "done first calls with most of them and I would like you to meet the three strongest backend "
        "candidates next week. I will send you their profiles tonight, and you can reach the recruiter at "
        "recruiting at example dot com if you want to change any of the slots. The interviews are at ten in "
        "the morning on Tuesday and Wednesday, and I blocked an hour after each one so that we can write our "
        "notes while they are fresh. One more thing on the process side. The weekly status meeting has grown "
        "to almost an hour, and most of it is people reading out updates that are already written in the "
        "tracker. I would like to try a different format for a month: everyone writes their update in the "
        "tracker by Monday evening, we all read them before the meeting, and the meeting itself is only for "
        "questions, decisions and anything that is blocked. If it works, we save about forty minutes per "
        "person per week, which adds up quickly across the whole team. If it does not, we go back to the old "
        "format and nobody has lost much. For the customer workshop in March, we still need "
        "a venue. The hotel we used last year is fully booked, and the two other places I contacted are either "
        "too small or too far from the station. Do you know anyone at the university who could help us get a "
        "room there? It would be cheaper, easier to reach, and the students who helped at the last event "
        "would probably be happy to come again. If that does not work out I will book the conference centre, "
        "even though it costs more, because we cannot move the date again after the invitations went out. "
        "Finally, a small request. When you write to the partners about the delay, please keep the message "
        "short and focus on what they can expect and when, rather than on everything that went wrong. They "
        "mostly want to know whether their own launch plans are affected, and for almost all of them the "
        "answer is no. Only two partners use the payment flow directly, and I will call both of them myself "
        "before your message goes out, so that they hear it from us first and not from a general update. I "
        "know this is a long message, so to sum up: we move the release by two to three weeks, we fix the "
        "settings mapping and the build configuration, we try a shorter status meeting for a month, and we "
        "look for a cheaper venue for the workshop. None of this is dramatic, but I wanted us to agree on it "
        "before Thursday so that we can present one clear plan. Let me know what you think, and if anything "
        "here is wrong or missing, just reply to this message or call me in the afternoon. I will be in the "
        "office from nine until about five, and after that I am on my phone. Thanks again for pulling the "
        "notes together so quickly, it made this much easier to think through. Best regards, Alex");
}

} // namespace talvoren::bench
