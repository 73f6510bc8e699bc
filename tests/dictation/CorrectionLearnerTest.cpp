/*
 * Checks which words are learned when the user corrects a dictation in the field it went into.
 * Most tests hand the comparison its three texts directly: what was inserted, the text before it,
 * called the anchor, and what the field holds now. The last one runs a whole learner on a fake
 * field: track starts the watch, the test edits the field, and the check reads it and reports
 * words through onLearn.
 */
#include "dictation/CorrectionLearner.h"

#include "support/FakeAccessibility.h"
#include "support/ProbeWindow.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeElement;

// Both sides are sorted before they are compared, so the order in which words are learned does not
// matter.
QStringList sorted(QStringList words) {
    words.sort();
    return words;
}

TEST(CorrectionLearnerTest, LearnsTheWordsTheUserFixed) {
    const QString anchor = QStringLiteral("Status: ");
    struct Case {
        const char* name;
        QString inserted;
        QString edited;
        QStringList learned;
    };
    // A changed capital is enough for "Kubernetes" but not for the common word "Next", nor for the
    // dictation's first word unless the capital is inside it, as in "iPhone". Another spelling
    // must be close: "cubernetes" and "kubernetes" differ in one letter of ten. The added "whole"
    // is not learned and does not keep "Acme" from being matched with "acme".
    const Case cases[] = {
        {"a brand's capital", "we deploy on kubernetes", "we deploy on Kubernetes", {"Kubernetes"}},
        {"a close, distinctive spelling",
         "the cubernetes cluster is down",
         "the kubernetes cluster is down",
         {"kubernetes"}},
        {"too far apart to be a spelling fix", "put it over there now", "put it over their now", {}},
        {"mixed case counts even first", "iphone battery is low", "iPhone battery is low", {"iPhone"}},
        {"sentence case of the first word teaches nothing", "kubernetes is up", "Kubernetes is up", {}},
        {"digits are never learned", "the report of 2023 is out", "the report of 2024 is out", {}},
        {"a common word never becomes a name", "see you next week", "see you Next week", {}},
        {"most of the dictation deleted", "we ship the new billing page friday", "we ship", {}},
        {"a word added and one fixed", "call with the acme team", "call with the whole Acme team", {"Acme"}},
        {"text after the dictation is ignored",
         "ask kubernetes",
         "ask Kubernetes. Later notes mention Zed",
         {"Kubernetes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier line and the anchor were not dictated, so the comparison has to start behind
        // them; the dictation's first word is then not the field's first.
        const QString current = QStringLiteral("Earlier line\n") + anchor + c.edited;
        EXPECT_EQ(sorted(CorrectionLearner::learnedWords(c.inserted, anchor, current)), sorted(c.learned));
    }
}

TEST(CorrectionLearnerTest, FindsTheDictationByItsAnchorOrNotAtAll) {
    const QString inserted = QStringLiteral("we deploy on kubernetes");
    // An empty anchor is valid: the dictation is then looked for from the start of the field.
    EXPECT_EQ(CorrectionLearner::learnedWords(inserted, QString(), QStringLiteral("we deploy on Kubernetes")),
              QStringList{QStringLiteral("Kubernetes")});
    // The anchor's last occurrence counts.
    EXPECT_EQ(CorrectionLearner::learnedWords(inserted, QStringLiteral("Re: "),
                                              QStringLiteral("Re: old text. Re: we deploy on Kubernetes")),
              QStringList{QStringLiteral("Kubernetes")});
    // The field does hold the corrected words, but an anchor that is gone teaches nothing; there
    // is no falling back to the whole text.
    EXPECT_TRUE(CorrectionLearner::learnedWords(inserted, QStringLiteral("Gone: "),
                                                QStringLiteral("we deploy on Kubernetes"))
                    .isEmpty());
    EXPECT_TRUE(
        CorrectionLearner::learnedWords(inserted, QStringLiteral("Re: "), QStringLiteral("Re: ")).isEmpty());
}

// Apostrophes, hyphens and stops belong to a word only inside it: "node.js" stays whole, while
// 'quoted' loses its quotes and "ok-" its hyphen.
TEST(CorrectionLearnerTest, SplitsWordsAtEverythingButLettersDigitsApostrophesHyphensAndStops) {
    EXPECT_EQ(CorrectionLearner::tokens(QStringLiteral("it's node.js—'quoted' e-mail... ok-")),
              (QStringList{"it's", "node.js", "quoted", "e-mail", "ok"}));
    EXPECT_EQ(CorrectionLearner::commonWords().size(), 112);
}

// A field read through the accessibility interface; the learner is driven by its timer.
TEST(CorrectionLearnerTest, ReadsTheFieldOnceWhenItsTimeComesOrTheNextInsertionArrives) {
    auto element = std::make_shared<FakeElement>();
    FocusContext context;
    context.element = element;
    context.textBefore = QStringLiteral("Status: ");

    CorrectionLearner learner(20);
    QStringList learned;
    learner.onLearn = [&](const QString& word) { learned << word; };

    // The spaces around the dictation are not in the field as edited below, and must not keep the
    // two from matching.
    learner.track(QStringLiteral(" we deploy on kubernetes "), context);
    ASSERT_TRUE(learner.isWatching());
    element->textValue = QStringLiteral("Status: we deploy on Kubernetes");
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return !learner.isWatching(); }, 5000));
    EXPECT_EQ(learned, QStringList{QStringLiteral("Kubernetes")});

    // A second dictation judges the first at once.
    element->textValue = QStringLiteral("Status: ship it to acme");
    learner.track(QStringLiteral("ship it to acme"), context);
    element->textValue = QStringLiteral("Status: ship it to Acme");
    // Clearing the reads leaves only those of the next track to be counted: one to judge the old
    // dictation, none for the new one.
    element->reads.clear();
    learner.track(QStringLiteral("more"), context);
    EXPECT_EQ(learned.last(), QStringLiteral("Acme"));
    EXPECT_EQ(element->reads.count(QStringLiteral("value")), 1);

    // No text before the caret was read for the take: nothing is watched.
    learner.check();
    // The check above ended the watch on "more", so a watch seen below could only come from this
    // context, whose textBefore is left unset.
    FocusContext unread;
    unread.element = element;
    learner.track(QStringLiteral("anything"), unread);
    EXPECT_FALSE(learner.isWatching());

    // A field past 50,000 units is not compared.
    learner.track(QStringLiteral("we deploy on kubernetes"), context);
    // The text is 31 units long, 50,031 with the spaces. The same correction was learned further
    // up, so only the length can hold it back here.
    element->textValue = QStringLiteral("Status: we deploy on Kubernetes") + QString(50000, QLatin1Char(' '));
    learned.clear();
    learner.check();
    EXPECT_TRUE(learned.isEmpty());
}

} // namespace
} // namespace talvoren
