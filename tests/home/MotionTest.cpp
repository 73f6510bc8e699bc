// The home window's transitions on an injected clock: the card's lift, the sidebar's highlight,
// the dashboard's fade-in and the figures counting up, each with and without reduce motion.
#include "HomeFixture.h"

#include "home/HomePageView.h"
#include "home/HomeView.h"
#include "ui/HomeKit.h"
#include "ui/Motion.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>

namespace talvoren {
namespace {

TEST(MotionCurves, SpringAndEaseOut) {
    const struct {
        // The bounds are inclusive, so a row with low and high both 0 demands exactly 0: the
        // spring must not have moved at time zero, nor for a negative time.
        double seconds, response, damping, low, high;
    } springs[] = {
        {0, 0.6, 0.85, 0, 0},         {-1, 0.6, 0.85, 0, 0},      {0.1, 0.6, 0.85, 0.05, 0.4},
        {0.3, 0.28, 0.82, 0.95, 1.1}, // an underdamped spring overshoots a little
        {2, 0.6, 0.85, 0.999, 1.001}, {0.3, 0.5, 1.0, 0.5, 0.95}, {3, 0.5, 1.0, 0.999, 1.0},
    };
    for (const auto& c : springs) {
        const double v = Motion::spring(c.seconds, c.response, c.damping);
        EXPECT_GE(v, c.low) << c.seconds << " " << c.response;
        EXPECT_LE(v, c.high) << c.seconds << " " << c.response;
    }
    EXPECT_EQ(Motion::easeOut(0, 0.15), 0);
    EXPECT_EQ(Motion::easeOut(0.15, 0.15), 1);
    EXPECT_EQ(Motion::easeOut(1, 0.15), 1);
    double last = 0;
    // Stops at 14 because the curve reaches 1 at 0.15 seconds. Each sample must beat the one
    // before, so a flat stretch fails as well as a dip. At i = 3, a fifth of the way through, the
    // value must already be above 0.2.
    for (int i = 1; i < 15; ++i) {
        const double v = Motion::easeOut(i / 100.0, 0.15);
        EXPECT_GT(v, last);
        EXPECT_GT(v, i / 15.0); // ahead of a straight line: it slows down at the end
        last = v;
    }
}

class MotionTest : public testing::HomeFixture {
protected:
    // The injected time in milliseconds. It stands still until advance() moves it, so values read
    // between two calls are exact.
    qint64 ms = 1000;
    bool reduce = false;
    // Copied as a member initializer, which runs before the constructor body replaces the two
    // functions.
    Motion::Environment saved = Motion::environment();

    MotionTest() {
        // Both functions read the fixture's members at each call, so a test can move the time or
        // flip reduce halfway through.
        Motion::environment().clock = [this] { return ms; };
        Motion::environment().reduceMotion = [this] { return reduce; };
    }
    // The environment outlives the fixture and its functions hold this, so they must be put back
    // before the members go.
    ~MotionTest() override { Motion::environment() = saved; }

    // Moves the shared clock but steps just the given transition; others catch up when they are
    // stepped themselves. Passing 0 steps one at the current time. The cast is there because the
    // parameter is a const reference.
    void advance(const Transition& transition, qint64 by) {
        ms += by;
        const_cast<Transition&>(transition).step();
    }
    // sendEvent delivers before it returns, so the widget's reaction can be checked on the next
    // line without an event loop or a real pointer.
    static void hover(QWidget& widget, bool over) {
        if (over) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&widget, &leave);
        }
    }
};

TEST_F(MotionTest, CardLiftsWithASpringOrAtOnceWhenMotionIsReduced) {
    TalvCard card(18, true);
    hover(card, true);
    EXPECT_TRUE(card.isOver());
    EXPECT_TRUE(card.lift().isRunning());
    // Running but still at 0, because the clock has not moved since the hover.
    EXPECT_EQ(card.lift().value(), 0);
    advance(card.lift(), 60);
    EXPECT_GT(card.lift().value(), 0.1);
    EXPECT_LT(card.lift().value(), 0.9);
    advance(card.lift(), 2000);
    EXPECT_FALSE(card.lift().isRunning());
    // Exactly 1, not merely near it: a finished lift lands on its target.
    EXPECT_EQ(card.lift().value(), 1);
    // The lift shows in the layout: the top margin goes from 18 at rest to 16 when fully lifted.
    EXPECT_EQ(card.body()->contentsMargins().top(), 16);

    reduce = true;
    // No advance() follows: with reduce set, leaving must drop the lift to 0 within the event
    // itself.
    hover(card, false);
    EXPECT_FALSE(card.lift().isRunning());
    EXPECT_EQ(card.lift().value(), 0);
    EXPECT_EQ(card.body()->contentsMargins().top(), 18);

    TalvCard still(18, false); // a card without hover never lifts
    reduce = false;
    hover(still, true);
    EXPECT_FALSE(still.isOver());
    EXPECT_FALSE(still.lift().isRunning());
}

TEST_F(MotionTest, SidebarHighlightFadesAndTheRowIsAnAccessibleButton) {
    HomeView view(context);
    view.show();
    SidebarRow* meetings = nullptr;
    SidebarRow* home = nullptr;
    for (SidebarRow* row : view.rows()) {
        if (row->page() == HomePage::meetings) meetings = row;
        if (row->page() == HomePage::home) home = row;
    }
    ASSERT_TRUE(meetings && home);
    EXPECT_EQ(home->highlight().value(), 1); // the first selection shows at once

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(meetings);
    ASSERT_TRUE(access);
    // One page of several: the one showing is the chosen one, which screen readers say.
    EXPECT_EQ(access->role(), QAccessible::RadioButton);
    EXPECT_EQ(access->text(QAccessible::Name), QString("Meetings"));
    EXPECT_FALSE(access->state().checked);
    ASSERT_TRUE(access->actionInterface());
    EXPECT_TRUE(access->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing through the accessibility interface must change the router's page just as a user's
    // choice would.
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(router.page(), HomePage::meetings);
    EXPECT_TRUE(access->state().checked);

    EXPECT_TRUE(meetings->highlight().isRunning());
    EXPECT_TRUE(home->highlight().isRunning());
    advance(meetings->highlight(), 50);
    // The clock already moved 50 ms in the line above, so home is stepped by 0. Both rows are then
    // read at the same moment, which the sum below depends on.
    advance(home->highlight(), 0);
    EXPECT_GT(meetings->highlight().value(), 0.3);
    EXPECT_LT(meetings->highlight().value(), 1);
    // The two fades start together and mirror each other, so the highlights add up to 1
    // throughout.
    EXPECT_NEAR(home->highlight().value(), 1 - meetings->highlight().value(), 1e-9);
    advance(meetings->highlight(), 150);
    EXPECT_EQ(meetings->highlight().value(), 1);

    reduce = true;
    // The row was fully lit, so this shows a fade-out being skipped: it reads 0 with no step.
    router.setPage(HomePage::history);
    EXPECT_FALSE(meetings->highlight().isRunning());
    EXPECT_EQ(meetings->highlight().value(), 0);
}

TEST_F(MotionTest, DashboardFadesInAndItsFiguresCountUp) {
    fill();
    router.setPage(HomePage::home);
    HomePageView page(context);
    page.resize(900, 720);
    auto* header = page.findChild<QWidget*>("dashboardHeader");
    auto* tiles = page.findChild<QWidget*>("statTiles");
    ASSERT_TRUE(header && tiles);
    // The effect is in place before the page is shown, so the fade can start from 0.
    EXPECT_TRUE(header->graphicsEffect());
    page.show();
    EXPECT_TRUE(page.appearance().isRunning());
    EXPECT_EQ(page.appearance().value(), 0);
    advance(page.appearance(), 200);
    EXPECT_GT(page.appearance().value(), 0.3);
    advance(page.appearance(), 2000);
    EXPECT_EQ(page.appearance().value(), 1);
    EXPECT_FALSE(header->graphicsEffect()); // drawn directly once in place
    EXPECT_FALSE(page.findChild<QWidget*>("statTiles")->graphicsEffect());

    // Looked up afresh each time, since a history change may replace the labels. value(0) gives
    // null when there are none, which the assertions catch.
    const auto figure = [&] { return page.findChildren<QLabel*>("statValue").value(0); };
    ASSERT_TRUE(figure());
    EXPECT_EQ(figure()->text(), "42");
    HistoryItem item;
    item.date = now;
    // Ten words, which take the first figure from 42 to 52.
    item.text = QStringLiteral("one two three four five six seven eight nine ten");
    item.raw = item.text;
    history.add(item);
    // Objects released with deleteLater() stay until their event is handled. Flushing those events
    // here keeps an outgoing label from being found in place of the current one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(figure());
    EXPECT_EQ(figure()->text(), "42"); // counts from what it showed
    // The count runs on a Transition that is a child of the label, so it can be found from there.
    Transition* count = figure()->findChild<Transition*>();
    ASSERT_TRUE(count);
    advance(*count, 150);
    // Strictly between the old and new totals, so neither a jump to 52 nor a count still stuck at
    // 42 passes.
    const int middle = figure()->text().toInt();
    EXPECT_GT(middle, 42);
    EXPECT_LT(middle, 52);
    advance(*count, 1000);
    EXPECT_EQ(figure()->text(), "52");

    // With reduce motion a new page is in place at once and figures change without counting.
    reduce = true;
    HomePageView still(context);
    still.show();
    EXPECT_FALSE(still.appearance().isRunning());
    EXPECT_EQ(still.appearance().value(), 1);
    // The same item again: its ten words count a second time, from 52 to 62.
    history.add(item);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(still.findChildren<QLabel*>("statValue").value(0)->text(), "62");
    // No counting means no Transition under the label at all, not one that has already finished.
    EXPECT_FALSE(still.findChildren<QLabel*>("statValue").value(0)->findChild<Transition*>());
}

} // namespace
} // namespace talvoren
