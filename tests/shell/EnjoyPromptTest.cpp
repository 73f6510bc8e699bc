/*
 * Checks when a user is asked whether they enjoy the app, what follows from the answer, and what a
 * testimonial looks like when sent. The flow is driven through a host of lambdas that log the
 * calls made to them, with the stored "enjoy.asked" mark in in-memory preferences. The last test
 * builds the real message boxes and presses Return in the form.
 */
#include "shell/EnjoyPrompt.h"

#include "support/MemoryPreferences.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace talvoren;

namespace {

TEST(EnjoyPrompt, dueOnlyAfterTwoWeeksAndFiftyDictationsOnce) {
    // Both limits are inclusive and both must be met: 1209600 seconds is 14 days of 86400, and one
    // second or one dictation less is too early. A first argument of true rules the question out
    // whatever the numbers.
    EXPECT_TRUE(EnjoyPrompt::isDue(false, 1209600, 50));
    EXPECT_FALSE(EnjoyPrompt::isDue(false, 1209599, 50));
    EXPECT_FALSE(EnjoyPrompt::isDue(false, 1209600, 49));
    EXPECT_FALSE(EnjoyPrompt::isDue(true, 9999999, 500));
}

TEST(EnjoyPrompt, testimonialRecord) {
    // A quote of nothing but white space gives no record, even with a name and permission to
    // quote.
    EXPECT_FALSE(EnjoyPrompt::record({"   \n", "Priya", true}, "id", "1.0"));
    // Quote and name are trimmed, and the name follows a dash. The flag picks "may quote" or
    // "private"; an empty name leaves the dash out too.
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
        // What the quote form hands back; std::nullopt stands for a cancelled form, and is not
        // used where the form never opens.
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
        // 20 days and 3 hours must read as "20 days" in the question: part days are rounded down.
        host.secondsSinceInstall = [] { return qint64(20 * 86400 + 3 * 3600); };
        host.dictations = [] { return 64; };
        // The answer comes after maybeAsk() returned, as the user's click does.
        std::function<void(EnjoyPrompt::Answer)> answer;
        host.ask = [&](const QString& text, std::function<void(EnjoyPrompt::Answer)> answered) {
            log << "ask";
            informative = text;
            answer = std::move(answered);
        };
        host.askForQuote = [&](std::function<void(std::optional<EnjoyPrompt::Quote>)> written) {
            log << "quote";
            written(c.quote);
        };
        host.send = [&](const QJsonObject&) { log << "send"; };
        host.openFeedback = [&] { log << "feedback"; };
        {
            // This host is destroyed before the answer arrives, so the callback given to ask must
            // keep its own copy of what it needs and not refer to the caller's host.
            EnjoyPrompt::Host passing = host;
            EnjoyPrompt::maybeAsk(defaults, passing);
        }
        // The first question is still unanswered here, yet a second call must not ask again. The
        // mark therefore has to be stored when the question is put, not when it is answered.
        EnjoyPrompt::maybeAsk(defaults, host);
        EXPECT_EQ(log, QStringList{"ask"});
        ASSERT_TRUE(answer);
        answer(c.answer);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(defaults.boolValue("enjoy.asked"), true);
        EXPECT_TRUE(informative.startsWith("You've dictated 64 times in 20 days."));
    }
    // One second short of two weeks, with enough dictations: nothing is asked and no mark is
    // stored, so a later call can still ask.
    talvoren::testing::MemoryPreferences early;
    EnjoyPrompt::Host host;
    host.secondsSinceInstall = [] { return qint64(1209599); };
    host.dictations = [] { return 80; };
    host.ask = [](const QString&, std::function<void(EnjoyPrompt::Answer)>) {
        ADD_FAILURE() << "asked too early";
    };
    EnjoyPrompt::maybeAsk(early, host);
    EXPECT_FALSE(early.contains("enjoy.asked"));
}

// Return, pressed in either window by a user who meant it for something else, opens nothing,
// sends nothing and throws nothing away: the question answers "Not Now" (as Escape does), and the
// form's Return in the name field does not close it.
TEST(EnjoyPrompt, returnNeverActs) {
    const std::unique_ptr<QMessageBox> question(EnjoyPrompt::question("You've dictated 64 times."));
    question->show();
    ASSERT_TRUE(question->defaultButton());
    EXPECT_EQ(question->defaultButton()->text(), "Not Now");
    EXPECT_EQ(question->escapeButton(), question->defaultButton());
    // Checking isDefault() alone would not do: in a dialog, an autoDefault button becomes the
    // default once it has the focus, and Return would then press it.
    for (QAbstractButton* button : question->buttons()) {
        auto* push = qobject_cast<QPushButton*>(button);
        if (push && push != question->defaultButton()) {
            EXPECT_FALSE(push->isDefault() || push->autoDefault()) << push->text().toStdString();
        }
    }

    const std::unique_ptr<QMessageBox> form(EnjoyPrompt::quoteForm());
    QSignalSpy clicked(form.get(), &QMessageBox::buttonClicked);
    // The form is shown and its events handled before the buttons are checked, because a QDialog
    // may choose a default button itself while being shown.
    form->show();
    QCoreApplication::processEvents();
    for (QAbstractButton* button : form->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            EXPECT_FALSE(push->isDefault()) << push->text().toStdString() << " is drawn as the default";
        }
    }
    auto* quote = form->findChild<QPlainTextEdit*>("quote");
    auto* name = form->findChild<QLineEdit*>("name");
    ASSERT_TRUE(quote && name);
    quote->setPlainText("It types my Hinglish perfectly.");
    name->setFocus();
    QTest::keyClicks(name, "Priya");
    // A line edit lets Return go on to the dialog, which would click a default button if it had
    // one. The spy must therefore count no click, and the form must stay open with its text kept.
    QTest::keyClick(name, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(quote->toPlainText(), "It types my Hinglish perfectly.");
    ASSERT_TRUE(EnjoyPrompt::sendButton(*form));
    EXPECT_EQ(EnjoyPrompt::sendButton(*form)->text(), "Send");
}

} // namespace
