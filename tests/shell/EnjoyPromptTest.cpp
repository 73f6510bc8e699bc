#include "shell/EnjoyPrompt.h"

#include "support/MemoryPreferences.h"

#include <gtest/gtest.h>

using namespace talvoren;

namespace {

TEST(EnjoyPrompt, dueOnlyAfterTwoWeeksAndFiftyDictationsOnce) {
    EXPECT_TRUE(EnjoyPrompt::isDue(false, 1209600, 50));
    EXPECT_FALSE(EnjoyPrompt::isDue(false, 1209599, 50));
    EXPECT_FALSE(EnjoyPrompt::isDue(false, 1209600, 49));
    EXPECT_FALSE(EnjoyPrompt::isDue(true, 9999999, 500));
}

TEST(EnjoyPrompt, testimonialRecord) {
    EXPECT_FALSE(EnjoyPrompt::record({"   \n", "Priya", true}, "id", "1.0"));
    const QJsonObject body =
        *EnjoyPrompt::record({" Saves me an hour. ", " Priya, designer ", true}, "abc", "1.2.0");
    EXPECT_EQ(body.value("message").toString(),
              "[testimonial · may quote] Saves me an hour. — Priya, designer");
    EXPECT_EQ(body.value("id").toString(), "abc");
    EXPECT_EQ(body.value("version").toString(), "1.2.0");
    EXPECT_EQ(body.size(), 3);
    EXPECT_EQ(EnjoyPrompt::record({"Great", "", false}, "abc", "1")->value("message").toString(),
              "[testimonial · private] Great");
}

TEST(EnjoyPrompt, askedOnceWhateverTheAnswer) {
    struct Case {
        const char* name;
        EnjoyPrompt::Answer answer;
        std::optional<EnjoyPrompt::Quote> quote;
        QStringList log;
    };
    const QList<Case> cases{
        {"not now", EnjoyPrompt::Answer::notNow, std::nullopt, {"ask"}},
        {"something's wrong", EnjoyPrompt::Answer::wrong, std::nullopt, {"ask", "feedback"}},
        {"love it, sends",
         EnjoyPrompt::Answer::love,
         EnjoyPrompt::Quote{"Love it", "", false},
         {"ask", "quote", "send"}},
        {"love it, cancels", EnjoyPrompt::Answer::love, std::nullopt, {"ask", "quote"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        talvoren::testing::MemoryPreferences defaults;
        QStringList log;
        QString informative;
        EnjoyPrompt::Host host;
        host.secondsSinceInstall = [] { return qint64(20 * 86400 + 3 * 3600); };
        host.dictations = [] { return 64; };
        host.ask = [&](const QString& text) {
            log << "ask";
            informative = text;
            return c.answer;
        };
        host.askForQuote = [&] {
            log << "quote";
            return c.quote;
        };
        host.send = [&](const QJsonObject&) { log << "send"; };
        host.openFeedback = [&] { log << "feedback"; };
        EnjoyPrompt::maybeAsk(defaults, host);
        EnjoyPrompt::maybeAsk(defaults, host);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(defaults.boolValue("enjoy.asked"), true);
        EXPECT_TRUE(informative.startsWith("You've dictated 64 times in 20 days."));
    }
    talvoren::testing::MemoryPreferences early;
    EnjoyPrompt::Host host;
    host.secondsSinceInstall = [] { return qint64(1209599); };
    host.dictations = [] { return 80; };
    host.ask = [](const QString&) {
        ADD_FAILURE() << "asked too early";
        return EnjoyPrompt::Answer::notNow;
    };
    EnjoyPrompt::maybeAsk(early, host);
    EXPECT_FALSE(early.contains("enjoy.asked"));
}

} // namespace
