/*
 * Checks the text handling around one chat call: removing thinking blocks, reading a wait time out
 * of an error message, building the request body and reading one line of a streamed answer. The
 * filter test is the largest. It feeds a text in small pieces and, after each piece, compares what
 * the filter shows with a slow reference that rereads the whole text so far. The other tests are
 * tables of input and expected result, and none of them makes a network call.
 */
#include "cleanup/Chat.h"

#include "settings/Provider.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <random>

namespace talvoren {
namespace {

// Closed blocks go together with the whitespace this leaves at the ends. An opening tag that is
// never closed stays as ordinary text and is only trimmed; hiding it is left to the streaming
// filter.
TEST(ChatText, StripThinking) {
    EXPECT_EQ(Cleanup::stripThinking("  <think>plan\nmore</think>\n\nHello"), "Hello");
    EXPECT_EQ(Cleanup::stripThinking("<think>a</think>x<think>b</think>y"), "xy");
    EXPECT_EQ(Cleanup::stripThinking(" <think>never closed "), "<think>never closed");
    EXPECT_EQ(Cleanup::stripThinking("<think>only</think>"), "");
}

// The shown text, read afresh from the whole answer: what the filter keeps up piece by piece must
// be the same once the answer has ended.
QString visibleOfWhole(const QString& raw) {
    const QString stripped = Cleanup::stripThinking(raw);
    // Closed blocks are gone by now, so a tag found here never closed, or came together when a
    // block between its two halves was cut out. Everything from it on is hidden: "a", an open tag
    // and more text show just "a".
    const qsizetype open = stripped.indexOf(QLatin1String("<think>"));
    return open < 0 ? stripped : stripped.left(open).trimmed();
}

// The text shown while the answer still streams: what the whole text so far shows and no
// continuation can change, read as what it shows under every continuation that could: a tag
// completed, a block ended, and after a block the rest of a tag begun before it.
QString settledOfWhole(const QString& raw) {
    const QString tag = QStringLiteral("<think>");
    // The empty future keeps the text as it stands; the second one adds plain text that completes
    // no tag.
    QStringList futures{QString(), QStringLiteral(" z")};
    for (int k = 1; k < tag.size(); ++k) {
        // k is how much of the tag may already have arrived. After "a<thi" the future with k = 4
        // adds "nk>x", which opens a block and leaves only "a" visible, so "<thi" does not count
        // as settled yet.
        futures << tag.mid(k) + "x" << tag.mid(k) + "x</think>y" << "<think>x</think>" + tag.mid(k) + "z"
                << "</think>" + tag.mid(k) + "z";
        // Two tags can be half begun at once. For "<th<thi", k = 4 completes and closes the inner
        // one, then l = 3 adds "ink>" to the "<th" before it, so not even that outer part is
        // settled.
        for (int l = 1; l < tag.size(); ++l)
            futures << tag.mid(k) + "x</think>" + tag.mid(l) + "z";
    }
    // Starts from what shows if nothing more arrives. Each future can only shorten it, to the
    // beginning that both have in common.
    QString common = visibleOfWhole(raw);
    for (const QString& future : futures) {
        const QString shown = visibleOfWhole(raw + future);
        qsizetype same = 0;
        while (same < common.size() && same < shown.size() && common.at(same) == shown.at(same))
            ++same;
        common.truncate(same);
    }
    // Cutting to a common beginning may leave whitespace at the end, which would still be trimmed
    // if no text followed.
    while (!common.isEmpty() && common.back().isSpace())
        common.chop(1);
    return common;
}

TEST(ChatText, ThinkingFilterShowsWhatTheWholeTextWouldAndOnlyGrows) {
    const QStringList cases{
        "Sure. <think>hmm</think> Done.",
        "  <think>plan\nmore</think>\n\nHello ",
        "a <think>never closed",
        "<thi", "<thinking> is text", "x</think>y", "<<think>a</think>>b", "a<thi<think>x</think>nk>b after",
        "a <think>x</think> <think>y</think>  b  ", "<think></think><think>", "\u00a0 text \t\n",
    };
    // Ordinary answers, and random ones from the pieces of tags, each cut into random pieces.
    QStringList texts = cases;
    // The fixed seed gives the same texts and the same cuts on every run, so a failure can be
    // repeated.
    std::mt19937 random(20261224);
    const QStringList parts{"<", "think", ">", "</", "t", "hink>", " ", "\n", "a", "b", "<think>", "</think>"};
    for (int n = 0; n < 2000; ++n) {
        QString text;
        // Counts down from 0 to 11 through zero, so a text has 1 to 12 parts and is never empty.
        for (int k = int(random() % 12); k >= 0; --k)
            text += parts[int(random() % parts.size())];
        texts << text;
    }
    for (const QString& text : texts) {
        Cleanup::ThinkingFilter filter;
        QString shown;
        for (qsizetype at = 0; at < text.size();) {
            // Pieces of 1 to 4 characters are shorter than the seven of the opening tag, so a tag
            // always arrives over at least two calls.
            const qsizetype size = 1 + qsizetype(random() % 4);
            filter.append(QStringView(text).mid(at, size));
            at += size;
            const QString now = filter.visible().toString();
            ASSERT_EQ(now, settledOfWhole(text.left(at))) << text.left(at).toStdString();
            ASSERT_TRUE(now.startsWith(shown)) << "took back what it showed: " << text.left(at).toStdString();
            shown = now;
        }
        // Until now a tail such as "<thi" had to be held back. Ending the answer settles it as
        // plain text, so the last comparison is with the unrestricted reading.
        filter.finish();
        ASSERT_EQ(filter.visible().toString(), visibleOfWhole(text)) << text.toStdString();
    }
}

// Units add up, so 1h30m is 5400 seconds, and 3h comes back as 7200, the longest wait given. A
// wait of zero counts as none, and the phrase must match in lower case.
TEST(ChatText, RetryAfter) {
    const struct {
        const char* message;
        std::optional<double> seconds;
    } cases[] = {
        {"Rate limit reached. Please try again in 250ms.", 0.25},
        {"Please try again in 3h.", 7200},
        {"Please try again in 2m.", 120},
        {"Please try again in 1h30m.", 5400},
        {"Please try again in 1m30.5s. Need more tokens?", 90.5},
        {"Please try again in 0s.", std::nullopt},
        {"Please Try again in 20s.", std::nullopt},
        {"Too many requests", std::nullopt},
        {"try again in 12.5s", 12.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto got = Cleanup::retryAfter(c.message);
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds);
        }
    }
}

// The extra fields depend on both the provider and the model: the same Qwen model gets one on Groq
// and none elsewhere.
TEST(ChatPayload, GroqReasoningSwitchesByModelFamily) {
    ProviderEndpoint groq{defaultBaseURL(Provider::groq), "k", "", "", "", "", "groq"};
    ProviderEndpoint other{"https://api.example.com/v1", "k", "", "", "", "", "custom"};
    const struct {
        const char* model;
        bool onGroq;
        QStringList extraKeys;
    } cases[] = {
        {"openai/gpt-oss-20b", true, {"include_reasoning", "reasoning_effort"}},
        {"Qwen/Qwen3-32B", true, {"reasoning_format"}},
        {"deepseek-r1", true, {"reasoning_format"}},
        {"llama-3.3-70b-versatile", true, {}},
        {"Qwen/Qwen3-32B", false, {}},
        {"openai/gpt-oss-120b", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.onGroq ? " on groq" : " elsewhere"));
        ProviderEndpoint e = c.onGroq ? groq : other;
        e.cleanupModel = c.model;
        const QJsonObject body = Cleanup::payload("sys", "user", e, 0.2);
        EXPECT_EQ(body.value("model").toString(), c.model) << "sent unchanged";
        EXPECT_EQ(body.value("temperature").toDouble(), 0.2);
        const QJsonArray messages = body.value("messages").toArray();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].toObject().value("role"), "system");
        EXPECT_EQ(messages[0].toObject().value("content"), "sys");
        EXPECT_EQ(messages[1].toObject().value("role"), "user");
        EXPECT_EQ(messages[1].toObject().value("content"), "user");
        // What remains after the three common keys must match exactly, so an unexpected field
        // fails too. QJsonObject returns its keys sorted, hence the alphabetical order in the
        // table.
        QStringList extra = body.keys();
        extra.removeAll("model");
        extra.removeAll("temperature");
        extra.removeAll("messages");
        EXPECT_EQ(extra, c.extraKeys);
        if (body.contains("reasoning_effort")) {
            EXPECT_EQ(body.value("reasoning_effort"), "low");
            EXPECT_EQ(body.value("include_reasoning"), false);
        }
        if (body.contains("reasoning_format")) {
            EXPECT_EQ(body.value("reasoning_format"), "hidden");
        }
    }
}

// An empty string and no value mean different things: empty content is still a piece, while null
// or absent content, comments, other fields and the end marker give none. The space after the
// colon is optional, and control and direction characters are dropped from the text.
TEST(ChatStreamLines, SseDelta) {
    const struct {
        const char* line;
        std::optional<QString> piece;
    } cases[] = {
        {R"(data: {"choices":[{"delta":{"content":"Hel"}}]})", QString("Hel")},
        {R"(data:{"choices":[{"delta":{"content":"lo"}}]})", QString("lo")},
        {R"(data: {"choices":[{"delta":{"content":"\u202eevil\u001b"}}]})", QString("evil")},
        {"data:\t{\"choices\":[{\"delta\":{\"content\":\"\"}}]}  ", QString("")},
        {"data: [DONE]", std::nullopt},
        {R"(data: {"choices":[]})", std::nullopt},
        {R"(data: {"choices":[{"delta":{"content":null}}]})", std::nullopt},
        {R"(data: {"choices":[{"delta":{}}]})", std::nullopt},
        {": keep-alive", std::nullopt},
        {"event: message", std::nullopt},
        {"Data: {}", std::nullopt},
        {"data: not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Cleanup::sseDelta(QString::fromUtf8(c.line)), c.piece);
    }
}

} // namespace
} // namespace talvoren
