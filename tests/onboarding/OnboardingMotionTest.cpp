// The first-run window's transitions on an injected clock: each starts with its own curve, ends in
// place, and with reduce motion lands at once.
#include "onboarding/OnboardingView.h"

#include "OnboardingFixture.h"
#include "dictation/DictationController.h"
#include "onboarding/DemoReplay.h"
#include "onboarding/Keycap.h"
#include "onboarding/OnboardingKit.h"
#include "support/PaintRecorder.h"
#include "support/WaitFor.h"
#include "ui/Motion.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

class OnboardingMotionTest : public ::testing::Test {
protected:
    testing::OnboardingFixture f;
    qint64 ms = 1000;
    bool reduce = false;
    Motion::Environment saved = Motion::environment();

    OnboardingMotionTest() {
        Motion::environment().clock = [this] { return ms; };
        Motion::environment().reduceMotion = [this] { return reduce; };
        // No download at finish: it would report back after the services are gone.
        f.whisperPresent = true;
    }
    ~OnboardingMotionTest() override {
        Motion::environment() = saved;
        DictationController::paused = false;
    }

    // Shown on the offscreen screen, so it may move.
    std::unique_ptr<OnboardingView> make(int step) {
        auto view = std::make_unique<OnboardingView>(f.services(), step, [] {});
        view->show();
        // As the user first sees it: once the permissions have been read.
        EXPECT_TRUE(testing::waitFor([&] { return view->model().permissions().hasRead(); }, 5000));
        return view;
    }
    // Moves the clock on and lets every running transition take its frame. Widgets added to a
    // shown window appear through a posted call, which goes first.
    void advance(QWidget& root, qint64 by) {
        QCoreApplication::sendPostedEvents();
        ms += by;
        for (Transition* t : root.findChildren<Transition*>())
            t->step();
        QCoreApplication::sendPostedEvents();
    }
    template <typename T = QWidget> static T* shown(QWidget* root, const QString& name) {
        QCoreApplication::sendPostedEvents();
        for (T* w : root->findChildren<T*>(name))
            if (w->isVisibleTo(root)) return w;
        return nullptr;
    }
    // A frame in the middle of a transition, for a look at it when views are being checked.
    static void keep(QWidget& view, const QString& name) {
        if (!qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR")) return;
        view.grab().save(
            QStringLiteral("%1/motion-%2.png").arg(qEnvironmentVariable("TALVOREN_VIEW_DIR"), name));
    }
    static Transition* transition(QWidget* root, const QString& name) {
        return root->findChild<Transition*>(name);
    }
};

TEST_F(OnboardingMotionTest, ANewStepSlidesInWithTheSpringWhileTheOldOneFadesOut) {
    auto view = make(0);
    const Transition& entrance = view->stepEntrance();
    EXPECT_EQ(entrance.value(), 1) << "the first step is simply there";
    EXPECT_FALSE(view->leavingStep());

    view->model().next();
    QWidget* leaving = view->leavingStep();
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->findChild<QObject*>("step0"));
    Transition* fade = transition(leaving, "fade");
    ASSERT_TRUE(fade);
    QWidget* entering = view->stepWidget();
    ASSERT_TRUE(entering->graphicsEffect());
    EXPECT_TRUE(entrance.isRunning());
    EXPECT_EQ(entrance.value(), 0);

    for (const qint64 at : {60, 150, 300}) {
        advance(*view, 1000 + at - ms);
        const double expected = Motion::spring(at / 1000.0, 0.42, 0.86);
        EXPECT_NEAR(entrance.value(), expected, 1e-9) << at;
        EXPECT_NEAR(fade->value(), 1 - expected, 1e-9) << at;
        keep(*view, QStringLiteral("step-%1ms").arg(at));
    }
    advance(*view, 2000);
    EXPECT_FALSE(entrance.isRunning());
    EXPECT_EQ(entrance.value(), 1);
    EXPECT_FALSE(entering->graphicsEffect()) << "in place, the step draws directly";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view->leavingStep()) << "the old step goes once faded";

    reduce = true;
    view->model().next();
    EXPECT_FALSE(view->leavingStep());
    EXPECT_FALSE(entrance.isRunning());
    EXPECT_EQ(entrance.value(), 1);
    EXPECT_TRUE(view->stepWidget()->findChild<Keycap*>("bigKey"));
}

TEST_F(OnboardingMotionTest, GrantsEaseTheCardsAndAllSetComesAndGoes) {
    f.keys.available = true;
    auto view = make(1);
    QWidget* step = view->stepWidget();
    Transition* microphone = transition(step, "granted:Microphone");
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone->value(), 0);

    f.permissions.microphone = AuthorizationStatus::authorized;
    view->model().permissions().refresh();
    ASSERT_TRUE(testing::waitForIdlePool());
    EXPECT_TRUE(microphone->isRunning());
    auto* card = dynamic_cast<OnboardingKit::Surface*>(shown(step, "card:Microphone"));
    ASSERT_TRUE(card);
    advance(*view, 125);
    EXPECT_NEAR(microphone->value(), Motion::easeOut(0.125, 0.25), 1e-9);
    // The card is on its way from the plain look (white 90%) to the granted one (white 60%).
    card = dynamic_cast<OnboardingKit::Surface*>(shown(step, "card:Microphone"));
    EXPECT_LT(card->fill().alphaF(), 0.88);
    EXPECT_GT(card->fill().alphaF(), 0.62);
    EXPECT_TRUE(shown(card, "allowed")->graphicsEffect()) << "\"Allowed\" grows in";
    advance(*view, 200);
    EXPECT_EQ(microphone->value(), 1);
    card = dynamic_cast<OnboardingKit::Surface*>(shown(step, "card:Microphone"));
    EXPECT_NEAR(card->fill().alphaF(), 0.6, 0.01);
    EXPECT_FALSE(shown(card, "allowed")->graphicsEffect());

    // The last grant: "All set" grows in along 0.3 s and the guide goes.
    f.permissions.accessibility = true;
    view->model().permissions().refresh();
    ASSERT_TRUE(testing::waitForIdlePool());
    Transition* allSet = transition(step, "allSet");
    ASSERT_TRUE(allSet);
    EXPECT_TRUE(allSet->isRunning());
    advance(*view, 150);
    EXPECT_NEAR(allSet->value(), Motion::easeOut(0.15, 0.3), 1e-9);
    ASSERT_TRUE(shown(step, "allSet"));
    EXPECT_TRUE(shown(step, "allSet")->graphicsEffect());
    EXPECT_FALSE(shown(step, "accessibilityGuide"));
    keep(*view, QStringLiteral("all-set"));
    advance(*view, 200);
    EXPECT_EQ(allSet->value(), 1);

    // Withdrawn: "All set" leaves the reverse way, still drawn until it is out.
    f.permissions.accessibility = false;
    view->model().permissions().refresh();
    ASSERT_TRUE(testing::waitForIdlePool());
    advance(*view, 100);
    EXPECT_GT(allSet->value(), 0);
    EXPECT_LT(allSet->value(), 1);
    EXPECT_TRUE(shown(step, "allSet"));
    EXPECT_TRUE(shown(step, "accessibilityGuide"));
    advance(*view, 300);
    EXPECT_EQ(allSet->value(), 0);
    EXPECT_FALSE(shown(step, "allSet"));

    reduce = true;
    f.permissions.accessibility = true;
    view->model().permissions().refresh();
    ASSERT_TRUE(testing::waitForIdlePool());
    EXPECT_FALSE(allSet->isRunning());
    EXPECT_EQ(allSet->value(), 1);
    EXPECT_FALSE(shown(step, "allSet")->graphicsEffect());
}

TEST_F(OnboardingMotionTest, ItWorksGrowsInWithASpringAndTheKeyCapEasesDown) {
    auto view = make(1);
    view->model().next();
    advance(*view, 2000); // the step is in place
    view->model().chooseHotkey(HotkeyKey::rightOption);
    QWidget* step = view->stepWidget();
    auto* cap = shown<Keycap>(step, "bigKey");
    ASSERT_TRUE(cap);
    Transition* works = transition(step, "works");
    ASSERT_TRUE(works);
    EXPECT_EQ(works->value(), 0);

    ASSERT_TRUE(view->model().keyEvent(61, true));
    EXPECT_TRUE(cap->press().isRunning());
    EXPECT_TRUE(works->isRunning());
    advance(*view, 60);
    EXPECT_NEAR(cap->press().value(), Motion::easeOut(0.06, 0.12), 1e-9);
    EXPECT_NEAR(works->value(), Motion::spring(0.06, 0.35, 0.7), 1e-9);
    ASSERT_TRUE(shown(step, "itWorks"));
    EXPECT_TRUE(shown(step, "itWorks")->graphicsEffect()) << "grows from nothing while fading in";
    keep(*view, QStringLiteral("it-works"));
    advance(*view, 100);
    EXPECT_EQ(cap->press().value(), 1);
    advance(*view, 2000);
    EXPECT_EQ(works->value(), 1);
    EXPECT_FALSE(shown(step, "itWorks")->graphicsEffect());

    view->model().keyEvent(61, false);
    advance(*view, 60);
    EXPECT_NEAR(cap->press().value(), 1 - Motion::easeOut(0.06, 0.12), 1e-9);

    // With reduce motion every change lands at once.
    reduce = true;
    view->model().chooseHotkey(HotkeyKey::rightShift);
    EXPECT_EQ(works->value(), 0);
    EXPECT_FALSE(shown(step, "itWorks"));
    view->model().keyEvent(60, true);
    EXPECT_EQ(works->value(), 1);
    EXPECT_EQ(cap->press().value(), 1);
    EXPECT_FALSE(cap->press().isRunning());
}

TEST_F(OnboardingMotionTest, TheFirstDictationBouncesOnceAndTheBoxShrinksWithTheSpring) {
    f.grantAll();
    auto view = make(3);
    view->model().next();
    advance(*view, 2000);
    QWidget* step = view->stepWidget();
    Transition* bounce = transition(step, "bounce");
    Transition* success = transition(step, "succeeded");
    ASSERT_TRUE(bounce && success);
    auto* box = shown<QPlainTextEdit>(step, "practice");
    EXPECT_EQ(box->maximumHeight(), 110);
    EXPECT_FALSE(bounce->isRunning());

    // A dictation as it reaches the step: its words typed into the box, its item in the history.
    const auto dictate = [this](QPlainTextEdit* into, const QString& text,
                                std::optional<qint64> latency = {}) {
        into->insertPlainText(text + QLatin1Char(' '));
        f.history.add(f.item(text, latency));
    };
    const bool before = view->model().celebrate();
    dictate(box, "Hey, this is my first test.", 310);
    QCoreApplication::processEvents();
    EXPECT_NE(view->model().celebrate(), before) << "the success row flips celebrate";
    EXPECT_TRUE(bounce->isRunning());
    EXPECT_TRUE(success->isRunning());
    ASSERT_TRUE(shown(step, "checkMark"));
    EXPECT_TRUE(shown(step, "checkMark")->graphicsEffect()) << "the mark's glow";
    advance(*view, 100);
    const double arrived = Motion::spring(0.1, 0.45, 0.8);
    EXPECT_NEAR(success->value(), arrived, 1e-9);
    EXPECT_EQ(box->maximumHeight(), qRound(110 - 40 * arrived));
    EXPECT_NEAR(bounce->value(), Motion::spring(0.1, 0.5, 0.55), 1e-9);
    keep(*view, QStringLiteral("success"));
    advance(*view, 200);
    keep(*view, QStringLiteral("success-bounce"));
    advance(*view, 3000);
    keep(*view, QStringLiteral("success-end"));
    // The glow, 12 pt round the mark, lies inside its row, which would cut it off square.
    QWidget* mark = shown(step, "checkMark");
    EXPECT_TRUE(mark->parentWidget()->rect().contains(mark->geometry().adjusted(-12, -12, 12, 12)))
        << "the glow is cut at the row's edges";
    EXPECT_EQ(box->maximumHeight(), 70);
    EXPECT_FALSE(bounce->isRunning());

    // A second dictation shows the newer text without a second bounce.
    dictate(box, "And a second one.");
    QCoreApplication::processEvents();
    EXPECT_FALSE(bounce->isRunning());
    EXPECT_EQ(view->model().celebrate(), !before);
    ASSERT_TRUE(shown<QLabel>(step, "typed"));
    EXPECT_EQ(shown<QLabel>(step, "typed")->text(), "“And a second one.”");

    // Coming back starts over; with reduce motion the success view is in place at once.
    reduce = true;
    view->model().next();
    view->model().back();
    step = view->stepWidget();
    bounce = transition(step, "bounce");
    success = transition(step, "succeeded");
    dictate(shown<QPlainTextEdit>(step, "practice"), "Third.");
    QCoreApplication::processEvents();
    EXPECT_EQ(view->model().celebrate(), before);
    EXPECT_FALSE(bounce->isRunning());
    EXPECT_EQ(success->value(), 1);
    EXPECT_EQ(shown<QPlainTextEdit>(step, "practice")->maximumHeight(), 70);
}

TEST(DemoReplayMotion, TheResultEasesInWhenDoneAndOutWhenTheLoopStartsOver) {
    const auto script = DemoReplay::Script::builtIn();
    DemoReplay::Script brief = script;
    brief.cycle = 4.5; // the result is only 0.2 s in when the loop starts over
    const struct {
        const DemoReplay::Script& script;
        double p;
        bool reduce;
        double result;
    } cases[] = {
        {script, 4.3, false, 0},
        {script, 4.5, false, Motion::easeOut(0.2, 0.4)},
        {script, 4.7, false, 1},
        {script, 7.9, false, 1},
        {script, 0.1, false, 1 - Motion::easeOut(0.1, 0.4)},
        {script, 0.4, false, 0},
        {script, 2, false, 0},
        {brief, 0.1, false, Motion::easeOut(0.2, 0.4) * (1 - Motion::easeOut(0.1, 0.4))},
        {script, 4.5, true, 1},
        {script, 0.1, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(DemoReplay::frame(c.script, c.p, c.reduce).result, c.result, 1e-9)
            << c.p << (c.reduce ? " reduced" : "");
}

// Everything painted in a widget and its children, in the widget's coordinates, and what painted
// the widget itself.
class PaintLog final : public QObject {
public:
    explicit PaintLog(QWidget& root) : m_root(root) {
        root.installEventFilter(this);
        for (QWidget* w : root.findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    QRegion painted;
    QRegion paintedItself;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            painted += region.translated(w->mapTo(&m_root, QPoint()));
            if (w == &m_root) paintedItself += region;
        }
        return false;
    }

private:
    QWidget& m_root;
};

TEST(DemoReplayCost, WhileListeningOnlyThePillRepaints) {
    // One second into a loop: the words arrive and the level bars move until 3.3 s.
    QDateTime now(QDate(2001, 1, 1), QTime(0, 0, 1), QTimeZone::utc());
    DemoReplay demo(DemoReplay::Script::builtIn(), nullptr, [&] { return now; });
    demo.resize(demo.sizeHint());
    demo.show();
    ASSERT_TRUE(testing::waitFor([&] { return demo.isVisible() && demo.isAnimating(); }));
    QCoreApplication::processEvents();
    PaintLog log(demo);
    // Moves the clock to `ms` into the loop and waits for the repaint.
    const auto to = [&](int ms) {
        now = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).addMSecs(ms);
        log.painted = log.paintedItself = QRegion();
        return testing::waitFor([&] { return !log.painted.isEmpty(); }, 2000);
    };
    // Steps within one word's time (a word every 0.28 s): only the bars change.
    for (const int ms : {1020, 1040, 1060, 1080, 1100}) {
        ASSERT_TRUE(to(ms)) << ms;
        const QRect painted = log.painted.boundingRect();
        EXPECT_LT(painted.height(), demo.height() / 2) << ms << " ms: the card repainted whole";
        EXPECT_LT(painted.width(), demo.width() / 2) << ms << " ms: the card repainted whole";
        // The bars cover what lies beneath them: nothing under them repaints.
        EXPECT_TRUE(log.paintedItself.isEmpty()) << ms << " ms: the card repainted under the bars";
    }
    // A new word repaints the words below the pill; the status, later, the whole card.
    ASSERT_TRUE(to(1130));
    EXPECT_GT(log.paintedItself.boundingRect().top(), 16 + 36) << "the pill repainted for a word";
    EXPECT_EQ(log.paintedItself.boundingRect().width(), demo.width());
    ASSERT_TRUE(to(3350)); // "Polishing…"
    EXPECT_EQ(log.painted.boundingRect(), demo.rect());
}

TEST(SurfaceCost, RepaintedInBandsItLooksAsDrawnWhole) {
    // The waves behind the welcome step's chips repaint thin bands of them, drawn from what the
    // chip kept; a new look is drawn afresh.
    QWidget host;
    testing::paintGround(host, QSize(300, 120), QColor(0xF3F8F6));
    auto* chip = new OnboardingKit::Chip(&host);
    chip->setGeometry(20, 20, 240, 60);
    host.show();
    ASSERT_TRUE(testing::waitFor([&] { return chip->isVisible(); }));
    QRegion bands;
    for (int y = 12; y < 110; y += 17)
        bands += QRect(0, y, 300, 5);
    const auto worst = [&](const QImage& a, const QImage& b) {
        return testing::worstDifference(a, b, bands);
    };
    for (const QColor fill : {QColor(Qt::white), QColor(0x1F9E7A)}) {
        chip->setLook(fill, QColor::fromRgbF(0, 0, 0, 0.14f), -1, 0.08, 2);
        QImage whole(host.size(), QImage::Format_RGB32);
        host.render(&whole);
        // Within two levels: the kept look is in premultiplied alpha.
        for (int pass = 0; pass < 2; ++pass) { // drawn, then from what was kept
            QImage banded(host.size(), QImage::Format_RGB32);
            banded.fill(Qt::black);
            host.render(&banded, bands.boundingRect().topLeft(), bands);
            EXPECT_LE(worst(whole, banded), 2) << fill.name().toStdString() << " pass " << pass;
        }
    }
}

} // namespace
} // namespace talvoren
