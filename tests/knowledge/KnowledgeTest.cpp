/*
 * Tests how Knowledge finds meetings and dictations and answers questions from them. The first
 * tests call the plain functions for terms, search, excerpts and labels with fixed input and a
 * fixed current time. The KnowledgeAnswers tests go the whole way: a reply is registered on a
 * local HTTP server, ask or converse searches the meetings and sends a prompt, and the test reads
 * back both the recorded request and the answer with its sources. The reply has to be registered
 * before the question is asked.
 */
#include "knowledge/Knowledge.h"

#include "cleanup/Cleanup.h"
#include "support/FakeHttpServer.h"
#include "support/FakeOnDeviceModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Meeting ages are counted back from this moment, and the ranking tests pass the same moment to
// search, so the recency factors come out exact.
const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc());

// A negative daysAgo gives a meeting in the future. The status defaults to ready, the one search
// accepts; the tests pass others to see them left out.
Meeting meeting(const QString& id, const QString& title, int daysAgo, const QString& notes = {},
                const QString& transcript = {}, Meeting::Status status = Meeting::Status::ready) {
    Meeting m;
    m.id = id;
    m.title = title;
    m.date = now.addDays(-daysAgo);
    m.notes = notes;
    m.transcript = transcript;
    m.status = status;
    return m;
}

HistoryItem dictation(const QString& text, int minutesAgo) {
    HistoryItem item;
    item.text = text;
    item.date = now.addSecs(-60 * minutesAgo);
    item.appName = QStringLiteral("Mail");
    return item;
}

// Keeps the order of the hits, so one comparison checks both which meetings were found and how
// they rank.
QStringList ids(const QList<Knowledge::Hit>& hits) {
    QStringList out;
    for (const auto& hit : hits)
        out << hit.meeting.id;
    return out;
}

// Repeated words stay in the list. Length is judged by letters, not code units: an e with a
// combining accent is two units, yet is dropped as a single letter at the end of the long case.
TEST(KnowledgeTerms, SplitsLowerCasesAndDropsStopWordsAndSingleLetters) {
    const struct {
        const char* text;
        QStringList terms;
    } cases[] = {
        {"What did I say", {QStringLiteral("say")}},
        {"don't", {QStringLiteral("don")}},
        {"Q3-plan budget budget",
         {QStringLiteral("q3"), QStringLiteral("plan"), QStringLiteral("budget"), QStringLiteral("budget")}},
        {"ÉCOLE café/naïve", {QStringLiteral("école"), QStringLiteral("café"), QStringLiteral("naïve")}},
        {"the a an and x y", {}},
        {"e\u0301t\u00e9", {QStringLiteral("e\u0301t\u00e9")}}, // a combining accent stays in its word
        // Lines of plain ASCII beside lines that are not, and line ends of both kinds.
        {"[00:01] Dana: we ship\r\n[00:02] Ana: caf\u00e9 r\u00e9sum\u00e9\nok go2\r\nfinal e\u0301",
         {QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("dana"), QStringLiteral("ship"),
          QStringLiteral("00"), QStringLiteral("02"), QStringLiteral("ana"), QStringLiteral("caf\u00e9"),
          QStringLiteral("r\u00e9sum\u00e9"), QStringLiteral("ok"), QStringLiteral("go2"),
          QStringLiteral("final")}},
        {"x\n\u0301y\nab", {QStringLiteral("ab")}}, // an accent after a line feed starts no word
    };
    for (const auto& c : cases)
        EXPECT_EQ(Knowledge::terms(QString::fromUtf8(c.text)), c.terms) << c.text;
}

TEST(KnowledgeSearch, RanksByWeightedCountsAndRecency) {
    // One occurrence weighs 4 in the title, 2 in the notes and 0.5 in the transcript. The recency
    // factors 2, 1.5 and 1.25 at 0, 14 and 42 days fit 1 + 1 / (1 + days / 14). The last meeting
    // shows that only whole words match: "budgets" is not "budget".
    const QList<Meeting> meetings{
        meeting("t", "Budget review", 0),                        // 4 × 2
        meeting("n", "Weekly", 0, "budget and budget"),          // 2 × 2 × 2
        meeting("s", "Sync", 14, {}, "[00:01] You: the budget"), // 0.5 × 1.5
        meeting("old", "Budget", 42),                            // 4 × 1.25
        meeting("p", "Budget plan", 0, {}, {}, Meeting::Status::processing),
        meeting("f", "Budget", 0, {}, {}, Meeting::Status::failed),
        meeting("none", "Other", 0, "budgets"),
    };
    // The repeated query word counts once, or the title match would score 16 instead of 8. The
    // first two hits tie at 8 and keep the order of the list.
    const auto hits = Knowledge::search(QStringLiteral("budget budget"), meetings, 10, now);
    EXPECT_EQ(ids(hits), (QStringList{"t", "n", "old", "s"}));
    EXPECT_DOUBLE_EQ(hits[0].score, 8.0);
    EXPECT_DOUBLE_EQ(hits[1].score, 8.0);
    EXPECT_DOUBLE_EQ(hits[2].score, 5.0);
    EXPECT_DOUBLE_EQ(hits[3].score, 0.75);

    // 0.5 for one word in the transcript, times 2 for today.
    EXPECT_DOUBLE_EQ(Knowledge::search("budget", {meeting("x", "x", 0, {}, "budget")}, 1, now)[0].score, 1.0);
    // A meeting dated in the future counts as today.
    EXPECT_DOUBLE_EQ(Knowledge::search("budget", {meeting("x", "x", -3, {}, "budget")}, 1, now)[0].score,
                     1.0);
    // The order of the words does not matter, and the hyphen in the title separates two terms.
    EXPECT_EQ(ids(Knowledge::search("plan q3", {meeting("q", "Q3-plan", 1)}, 5, now)), QStringList{"q"});
    EXPECT_TRUE(Knowledge::search("budget", meetings, 0, now).isEmpty());
    EXPECT_EQ(Knowledge::search("budget", meetings, 2, now).size(), 2);
}

// Every word of this query is dropped as a stop word. The ready meetings then come in list order,
// not by date: the one from five days ago stays first, and today's is cut by the limit of 2.
TEST(KnowledgeSearch, QueryWithoutTermsGivesTheFirstReadyMeetingsUnscored) {
    const QList<Meeting> meetings{meeting("p", "A", 0, {}, {}, Meeting::Status::processing),
                                  meeting("a", "B", 5), meeting("b", "C", 1), meeting("c", "D", 0)};
    const auto hits = Knowledge::search(QStringLiteral("what did we do"), meetings, 2, now);
    ASSERT_EQ(ids(hits), (QStringList{"a", "b"}));
    EXPECT_EQ(hits[0].score, 0);
}

// The two-word match wins although it is older than "budget too"; among equal counts the newer
// goes first. A query without terms returns items up to the limit, as it does for meetings.
TEST(KnowledgeSearch, DictationsByCountThenNewerFirst) {
    const QList<HistoryItem> items{dictation("budget once", 50), dictation("budget budget", 40),
                                   dictation("budget too", 10), dictation("nothing here", 5)};
    const auto hits = Knowledge::search(QStringLiteral("budget"), items, 10);
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits[0].text, "budget budget");
    EXPECT_EQ(hits[1].text, "budget too");
    EXPECT_EQ(hits[2].text, "budget once");
    EXPECT_EQ(Knowledge::search(QStringLiteral("what"), items, 2).size(), 2);
    EXPECT_TRUE(Knowledge::search(QStringLiteral("budget"), items, 0).isEmpty());
}

TEST(KnowledgeExcerpt, KeepsMatchingLinesWithOneLineOfContext) {
    const QString ten = QStringLiteral("budget\n2\n3\n4\nbudget\n6\n7\n8\n9\n10");
    // The limit counts characters of the joined result and may cut inside a line: 6 leaves
    // "one\nbu". It does not count UTF-8 bytes, or the accented word, 4 characters in 5 bytes,
    // would lose its end. Carriage returns are kept and do not hinder a match.
    const struct {
        QString text;
        const char* query;
        int max;
        QString expected;
    } cases[] = {
        {"one\nbudget\nthree", "budget", 100, "one\nbudget\nthree"},
        {"budget\ntwo\nthree", "budget", 100, "budget\ntwo"},
        {ten, "budget", 100, "budget\n2\n4\nbudget\n6"},
        {"one\nbudget\nthree", "budget", 6, "one\nbu"},
        {"one\nbudget\nthree", "what", 100, ""},
        {"nothing", "budget", 100, ""},
        {"caf\u00e9 budget", "budget", 4, "caf\u00e9"},
        {"line\r\nbudget\r", "budget", 100, "line\r\nbudget\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Knowledge::excerpt(c.text, QString::fromUtf8(c.query), c.max), c.expected)
            << c.text.toStdString();
}

TEST(KnowledgeLabel, TitleAndAbbreviatedDate) {
    Meeting m = meeting("x", "Pricing sync", 0);
    // Replaces the date relative to now with a fixed one; with the locale passed in as well, the
    // label does not depend on the machine's language.
    m.date = QDateTime(QDate(2026, 10, 3), QTime(12, 0));
    EXPECT_EQ(Knowledge::label(m, QLocale(QLocale::English, QLocale::UnitedStates)),
              "Pricing sync (Oct 3, 2026)");
}

// The grounded answers against a provider on 127.0.0.1.
class KnowledgeAnswers : public ::testing::Test {
protected:
    // The choose callback below reads this member and asking holds a pointer to onDevice, so both
    // have to live as long as asking is used.
    FakeHttpServer server;
    testing::FakeOnDeviceModel onDevice;
    Knowledge::Asking asking;

    KnowledgeAnswers() {
        // Runs when a question is asked, not here, so a test can still replace it to take the
        // provider away.
        asking.choose = [this] {
            return Assistant::Choice{
                true, {server.url("/v1"), "sk", "", "fast-model", "smart-model", "", "openai"}};
        };
        asking.onDevice = &onDevice;
        // One day before the file's own now: the date in the instructions has to come from here.
        asking.now = QDateTime(QDate(2026, 12, 15), QTime(9, 0));
        asking.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        // The last model is state shared beyond this fixture, so it is cleared lest a test see
        // what an earlier one left.
        Cleanup::setLastModel(std::nullopt);
    }

    // Answers in the chat completions form with a single choice. Calling it again replaces the
    // reply, which the table of citations below relies on; one registration serves several
    // requests.
    void answerWith(const QString& content) {
        server.reply(
            "POST", "/v1/chat/completions",
            Response::json(QJsonObject{
                {"model", "smart-model"},
                {"choices", QJsonArray{QJsonObject{
                                {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}}));
    }
    // Returns the system message and the user message of a recorded request, in that order. A
    // missing message gives an empty string, since reading a QJsonArray out of range yields an
    // undefined value.
    std::pair<QString, QString> sent(qsizetype index = 0) const {
        const QJsonArray messages = server.request(index).json().value("messages").toArray();
        return {messages.at(0).toObject().value("content").toString(),
                messages.at(1).toObject().value("content").toString()};
    }
    // All these meetings share one fixed date, so their labels in prompts and citations end in
    // "(Oct 3, 2026)".
    static Meeting dated(const QString& id, const QString& title, const QString& notes,
                         const QString& transcript = {}) {
        Meeting m = meeting(id, title, 0, notes, transcript);
        m.date = QDateTime(QDate(2026, 10, 3), QTime(12, 0));
        return m;
    }
};

// The model's thinking is stripped from the text. Both meetings match and are sent, but only the
// one named by its label becomes a source.
TEST_F(KnowledgeAnswers, AskSendsTheContextAndCitedMeetingsBecomeSources) {
    answerWith(QStringLiteral("<think>hm</think>Ship on Friday [Pricing sync (Oct 3, 2026)]."));
    const QList<Meeting> meetings{
        dated("a", "Pricing sync", "- Ship pricing Friday", "[00:01] You: pricing is set\nok"),
        dated("b", "Roadmap: Q3 planning", "- pricing later")};
    const auto answer = Knowledge::ask(QStringLiteral("When is pricing shipping?"), meetings, asking);
    EXPECT_EQ(answer.text, "Ship on Friday [Pricing sync (Oct 3, 2026)].");
    ASSERT_EQ(answer.sources.size(), 1);
    EXPECT_EQ(answer.sources[0].id, "a");
    // Only converse names the model that answered; ask leaves it empty.
    EXPECT_FALSE(answer.model);

    const auto [system, prompt] = sent();
    EXPECT_EQ(system, Knowledge::instructions(false, QDate(2026, 12, 15), asking.locale));
    EXPECT_TRUE(system.startsWith("You answer questions about the user's own meetings using only"));
    EXPECT_TRUE(system.endsWith("\nToday is Tuesday, December 15, 2026."));
    // The notes go in as they are, the transcript only as an excerpt: the line with "pricing" and
    // the one after it. The second meeting has no transcript, so it gets no heading for excerpts.
    EXPECT_EQ(prompt, "Meetings:\n"
                      "### Pricing sync (Oct 3, 2026)\n- Ship pricing Friday\n"
                      "Transcript excerpts:\n[00:01] You: pricing is set\nok\n\n"
                      "### Roadmap: Q3 planning (Oct 3, 2026)\n- pricing later\n\n"
                      "\nQuestion: When is pricing shipping?");
    EXPECT_EQ(server.request(0).json().value("model").toString(), "smart-model");
    EXPECT_DOUBLE_EQ(server.request(0).json().value("temperature").toDouble(), 0.2);
}

// A title may be cited without brackets, or by its part before the colon, as "Roadmap" is. "Sync"
// alone is not accepted for "Sync: pricing"; with no citation recognized, ask falls back to all
// four meetings and converse to the first three. A reply saying that nothing was found gets no
// sources, even when it goes on to name a meeting.
TEST_F(KnowledgeAnswers, SourcesByCitationNotFoundAndFallbacks) {
    const QList<Meeting> meetings{dated("a", "Roadmap: Q3 planning", "roadmap"),
                                  dated("b", "Sync: pricing", "roadmap"), dated("c", "Launch", "roadmap"),
                                  dated("d", "Retro", "roadmap")};
    const struct {
        const char* reply;
        QStringList askSources;
        QStringList converseSources;
    } cases[] = {
        {"See [Roadmap (Oct 3)].", {"a"}, {"a"}},
        {"See [Sync (Oct 3)].", {"a", "b", "c", "d"}, {"a", "b", "c"}},
        {"Per Sync: pricing and Launch.", {"b", "c"}, {"b", "c"}},
        {"I couldn\u2019t find that in the notes. Launch", {}, {}},
        {"I COULD NOT FIND it", {}, {}},
        {"That's not in the provided notes.", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The same reply serves both calls that follow, so any difference in sources comes from
        // ask and converse themselves.
        answerWith(QString::fromUtf8(c.reply));
        QStringList asked, conversed;
        for (const auto& m : Knowledge::ask("roadmap", meetings, asking).sources)
            asked << m.id;
        const auto answer = Knowledge::converse({}, "roadmap", meetings, {}, asking);
        for (const auto& m : answer.sources)
            conversed << m.id;
        EXPECT_EQ(asked, c.askSources);
        EXPECT_EQ(conversed, c.converseSources);
        // The credit joins the model's name with the host of the provider's address.
        EXPECT_EQ(answer.model, "smart-model \u00b7 127.0.0.1");
    }
}

TEST_F(KnowledgeAnswers, ConverseCarriesTheLastTurnAndShowsSixTurns) {
    answerWith(QStringLiteral("Dana owns it."));
    const QList<Meeting> meetings{dated("a", "Pricing sync", "pricing"), dated("b", "Hiring", "candidates"),
                                  dated("c", "Other", "nothing")};
    QList<Knowledge::Turn> history;
    // Eight turns, two more than the prompt shows, so the conversation has to begin at question 3.
    for (int i = 1; i <= 8; ++i) {
        Knowledge::Turn turn;
        turn.question = QStringLiteral("question %1").arg(i);
        turn.answer = QStringLiteral("answer %1").arg(i);
        history << turn;
    }
    // The new question names no subject; "hiring" can only come from this one.
    history.last().question = QStringLiteral("what about hiring");
    // The pricing meeting matches neither question. It reaches the prompt only as a source of the
    // last answer, and stands behind the meeting the search found.
    history.last().sources = {meetings[0]};
    const auto answer =
        Knowledge::converse(history, QStringLiteral("and who owns that"), meetings, {}, asking);
    EXPECT_EQ(answer.text, "Dana owns it.");
    const auto [system, prompt] = sent();
    EXPECT_TRUE(system.startsWith("You are a chat assistant answering questions"));
    // The search used this question with the last one: hiring is found, pricing carried over.
    EXPECT_TRUE(prompt.startsWith("Meetings:\n### Hiring (Oct 3, 2026)\ncandidates\n\n### Pricing sync"));
    EXPECT_FALSE(prompt.contains("question 2\n"));
    EXPECT_TRUE(prompt.contains("\nConversation so far:\nUser: question 3\nAssistant: answer 3\n\n"));
    // The prompt ends with an open "Assistant:" for the model to continue.
    EXPECT_TRUE(prompt.endsWith(
        "User: what about hiring\nAssistant: answer 8\n\nUser: and who owns that\nAssistant:"));
}

TEST_F(KnowledgeAnswers, NothingReadyAnswersWithoutAModelAndNoModelThrows) {
    // Its title matches the question, but it is still processing. With no ready meeting the fixed
    // sentence is returned and no request leaves for the server.
    const QList<Meeting> none{meeting("p", "Pricing", 0, "x", {}, Meeting::Status::processing)};
    const auto answer = Knowledge::ask("pricing", none, asking);
    EXPECT_EQ(answer.text, "You don't have any processed meeting notes yet.");
    EXPECT_TRUE(answer.sources.isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    // Both ways to a model have to be closed before the error comes: without a provider the
    // on-device model would be asked, as the next test shows.
    asking.choose = [] { return Assistant::Choice{false, {}}; };
    onDevice.state = OnDeviceLanguageModel::Availability::unsupportedSystem;
    EXPECT_THROW(Knowledge::ask("pricing", {dated("a", "Pricing", "x")}, asking), KnowledgeError);
    try {
        Knowledge::converse({}, "pricing", {dated("a", "Pricing", "x")}, {}, asking);
    } catch (const KnowledgeError& error) {
        EXPECT_EQ(error.message(), "Asking needs a language model: add a Groq key in Settings.");
    }
}

TEST_F(KnowledgeAnswers, AnOnDeviceAnswerIsCreditedAsSuch) {
    // No provider and no registered reply, so the text can only come from the on-device model.
    asking.choose = [] { return Assistant::Choice{false, {}}; };
    onDevice.answer = [](const QString&, const QString&, const CancellationToken&) {
        return QStringLiteral("From [Pricing].");
    };
    const auto answer = Knowledge::converse({}, "pricing", {dated("a", "Pricing", "x")}, {}, asking);
    EXPECT_EQ(answer.model, "On-device model");
    EXPECT_EQ(answer.text, "From [Pricing].");
}

// A 401 from the provider leaves ask as an exception; it is not turned into an answer text.
TEST_F(KnowledgeAnswers, ARejectedKeyIsThrownUnchanged) {
    server.reply("POST", "/v1/chat/completions",
                 Response::json(QJsonObject{{"error", QJsonObject{{"message", "Invalid API key"}}}}, 401));
    EXPECT_ANY_THROW(Knowledge::ask("pricing", {dated("a", "Pricing", "x")}, asking));
}

} // namespace
} // namespace talvoren
