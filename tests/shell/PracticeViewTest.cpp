#include "shell/PracticeView.h"
#include "shell/ViewRender.h"

#include "meetings-window/MeetingsView.h"
#include "settings/TrayPresence.h"

#include "../meetings-window/MeetingsWindowFixture.h"

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(PracticeViewTest, ChecksOfTheThreeExercises) {
    struct Case {
        int exercise;
        QString text;
        bool passes;
    };
    const QList<Case> cases{
        {0, "Send me the deck.", false},
        {0, "Can you send me the deck?", true},
        {0, "Can you send me the deck? \n", true},
        {0, "Can you send me the deck?\u201D", false},
        {0, "Can you\nsend me deck!", false},
        {0, "", false},
        {1, "Let's meet on WEDNESDAY.", true},
        {1, "Let's meet on Tuesday, Wednesday.", false},
        {1, "Um, let's meet Wednesday.", false},
        {1, "Meet at the museum Wednesday.", false},
        {2, "My packing list:\n1. Charger\n2. Passport\n3. Sunscreen", true},
        {2, "first my charger, second my passport", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PracticeView::exercises()[size_t(c.exercise)].check(c.text), c.passes)
            << c.exercise << ": " << c.text.toStdString();
}

TEST(PracticeViewTest, NextWaitsForAPassingTextAndSkipAlwaysGoesOn) {
    PracticeView view(QStringLiteral("Right Ctrl"));
    QPushButton* nextButton = nullptr;
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text() == "Next") nextButton = b;
    ASSERT_NE(nextButton, nullptr);
    // The box, where the focus is, says what the step asks to be said: the line that shows it is
    // no Tab stop.
    const auto asked = [&view] {
        auto* box = view.findChild<QPlainTextEdit*>();
        return box ? QAccessible::queryAccessibleInterface(box)->text(QAccessible::Description) : QString();
    };
    const auto shows = [&view](const QString& text) {
        const QList<QLabel*> labels = view.findChildren<QLabel*>();
        return !text.isEmpty() &&
               std::any_of(labels.cbegin(), labels.cend(), [&](QLabel* l) { return l->text() == text; });
    };
    const QString first = asked();
    EXPECT_TRUE(shows(first)) << first.toStdString();
    EXPECT_FALSE(nextButton->isEnabled());
    view.setText(QStringLiteral("Hey, can you send me the deck?"));
    EXPECT_TRUE(nextButton->isEnabled());
    nextButton->click();
    EXPECT_EQ(view.step(), 1);
    EXPECT_TRUE(shows(asked())) << asked().toStdString();
    EXPECT_NE(asked(), first);
    EXPECT_EQ(view.text(), "");
    view.advance();
    view.advance();
    EXPECT_EQ(view.step(), 3);
}

TEST(PracticeViewTest, RendersInLightAndDark) {
    testing::renderLightAndDark("practice-step1", [] {
        auto view = std::make_unique<PracticeView>(QStringLiteral("Right Ctrl"));
        view->setText(QStringLiteral("Hey, can you send me the deck before tomorrow's call?"));
        return view;
    });
    testing::renderLightAndDark("practice-notquite", [] {
        auto view = std::make_unique<PracticeView>(QStringLiteral("Right Ctrl"));
        view->advance();
        view->setText(QStringLiteral("Um, let's meet on Tuesday"));
        return view;
    });
    const auto [light, dark] = testing::renderLightAndDark("practice-done", [] {
        auto view = std::make_unique<PracticeView>(QStringLiteral("Right Ctrl"));
        view->advance();
        view->advance();
        view->advance();
        return view;
    });
    EXPECT_EQ(light.deviceIndependentSize().width(), 480);
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark) + 60);
}

// Every text a view shows, as a reader reviewing the window reads it.
QStringList textsOf(const QWidget& view) {
    QStringList out;
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (!label->text().isEmpty()) out << label->text();
    return out;
}

// On a desktop that shows no tray icons, no text sends the user to the tray: each names the Menu
// button of the window, where the app's menu is there, and names the tray again once one shows.
class TrayTexts : public testing::MeetingsWindowFixture {};

TEST_F(TrayTexts, WithoutATrayNoViewSendsTheUserToIt) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        QString place; // how the view says where the menu is
    } views[] = {
        {"practice", [] { return std::make_unique<PracticeView>(QStringLiteral("Right Ctrl")); },
         "or use %1)"},
        {"meetings window", [this] { return std::make_unique<MeetingsView>(context); },
         "or use %1 during any call"},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        for (const bool tray : {false, true}) {
            TrayPresence::shared().setShown(tray);
            const std::unique_ptr<QWidget> view = v.make();
            const QString texts = textsOf(*view).join(QLatin1Char('\n'));
            EXPECT_TRUE(
                texts.contains(v.place.arg(tray ? "the tray icon" : "the Menu button in Talvoren's window")))
                << texts.toStdString();
            if (!tray) {
                EXPECT_FALSE(texts.contains(QLatin1String("tray"))) << texts.toStdString();
            }
            // A tray that comes or goes while the view is open changes what it says.
            TrayPresence::shared().setShown(!tray);
            EXPECT_EQ(textsOf(*view).join(QLatin1Char('\n')).contains(QLatin1String("the tray icon")), !tray);
        }
    }
    TrayPresence::shared().setShown(true);
}

// Before the user has set up, without a tray, the menu cannot be reached: starting Talvoren brings
// the setup back, whose window has no Menu button. The practice names no way to it.
TEST_F(TrayTexts, DuringTheSetupWithoutATrayThePracticeNamesNoMenu) {
    TrayPresence::shared().setShown(false);
    TrayPresence::shared().setSetUp(false);
    const PracticeView view(QStringLiteral("Right Ctrl"));
    const QString texts = textsOf(view).join(QLatin1Char('\n'));
    EXPECT_TRUE(texts.contains(QLatin1String("Press Ctrl+Alt+K to find anything"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QLatin1String("Menu button"))) << texts.toStdString();
    TrayPresence::shared().setSetUp(true);
    EXPECT_TRUE(textsOf(view).join(QLatin1Char('\n')).contains(QLatin1String("the Menu button")));
    TrayPresence::shared().setShown(true);
}

} // namespace
} // namespace talvoren
