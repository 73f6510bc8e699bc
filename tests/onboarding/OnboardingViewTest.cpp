#include "onboarding/OnboardingView.h"
#include "dictation/DictationController.h"
#include "onboarding/Keycap.h"
#include "onboarding/OnboardingKit.h"
#include "settings/AppAppearance.h"
#include "settings/TalkKeys.h"
#include "settings/TrayPresence.h"
#include "shell/ViewRender.h"
#include "support/WaitFor.h"

#include "OnboardingFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using OnboardingKit::Button;

class OnboardingViewTest : public ::testing::Test {
protected:
    testing::OnboardingFixture f;
    int finishes = 0;

    std::unique_ptr<OnboardingView> make(int step) {
        auto view = std::make_unique<OnboardingView>(f.services(), step, [this] { ++finishes; });
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        // As the user first sees it: once the permissions have been read.
        EXPECT_TRUE(testing::waitFor([&] { return view->model().permissions().hasRead(); }, 5000));
        // Parts rebuilt for it appear through a posted call.
        QCoreApplication::sendPostedEvents();
        return view;
    }
    static QStringList texts(const OnboardingView& view) {
        QStringList out;
        for (Button* b : view.footerButtons())
            out << b->text() + (b->isEnabled() ? "" : " (off)");
        return out;
    }
    static bool shows(QWidget* root, const QString& text) {
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root) && label->text().contains(text)) return true;
        return false;
    }
    template <typename T> static T* named(QWidget* root, const QString& name) {
        for (T* w : root->findChildren<T*>(name))
            if (w->isVisibleTo(root)) return w;
        return nullptr;
    }
    void TearDown() override { DictationController::paused = false; }
};

// Every step in the light and the dark appearance; the window stays light in both.
TEST_F(OnboardingViewTest, RendersEveryStepLightInBothAppearances) {
    static QTemporaryDir fallback;
    const QString folder = qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR")
                               ? qEnvironmentVariable("TALVOREN_VIEW_DIR")
                               : fallback.path();
    QDir().mkpath(folder);
    f.permissions.microphone = AuthorizationStatus::authorized;
    f.settings->setSpokenLanguages({"en", "hi"});
    for (int step = 0; step < OnboardingModel::stepCount; ++step) {
        for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
            apply(look);
            auto view = make(step);
            const QImage image = view->grab().toImage();
            image.save(QStringLiteral("%1/onboarding-%2-%3.png")
                           .arg(folder)
                           .arg(step)
                           .arg(look == AppAppearance::light ? "light" : "dark"));
            EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(820, 580));
            // The content column's backdrop is near white in both appearances.
            EXPECT_GT(qGray(image.pixel(image.width() - 4, 4)), 235) << step;
        }
    }
    apply(AppAppearance::light);
}

// What the permissions step says once granted ("Allowed", "All set. Moving on…") reads on what is
// drawn behind it, in both appearances, measured on the pixels.
TEST_F(OnboardingViewTest, TheGrantedPermissionsReadOnWhatIsBehindThem) {
    // The step stays while its labels are measured, however slowly they grow in here.
    f.advanceDelayMs = 10 * 60 * 1000;
    f.grantAll();
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        apply(look);
        auto view = make(1);
        QList<QWidget*> said;
        for (const char* name : {"allowed", "allSet"})
            for (QWidget* w : view->stepWidget()->findChildren<QWidget*>(QLatin1String(name)))
                if (w->isVisibleTo(view.get())) said << w;
        ASSERT_EQ(said.size(), 4); // three permissions and the line under them
        // Once they have grown in.
        ASSERT_TRUE(testing::waitFor([&] {
            for (QWidget* w : said)
                for (QWidget* up = w; up && up != view.get(); up = up->parentWidget())
                    if (up->graphicsEffect()) return false;
            return true;
        }));
        const QImage image = view->grab().toImage();
        if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("onboarding-granted-%1.png")
                                                 .arg(look == AppAppearance::light ? "light" : "dark")));
        const qreal ratio = image.devicePixelRatio();
        for (QWidget* w : said) {
            const QRect r(w->mapTo(view.get(), QPoint()) * ratio, w->size() * ratio);
            EXPECT_GE(testing::textContrast(image, r), 4.5)
                << (look == AppAppearance::light ? "light, " : "dark, ") << w->objectName().toStdString();
        }
    }
    apply(AppAppearance::light);
}

TEST_F(OnboardingViewTest, TheFooterFollowsTheStepAndReturnPressesItsMainButton) {
    // No download at finish: it would report back after this test's services are gone.
    f.whisperPresent = true;
    auto view = make(0);
    EXPECT_EQ(texts(*view), QStringList{"Set up in a minute"});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_EQ(view->model().step(), 1);
    EXPECT_EQ(texts(*view), (QStringList{"Back", "Skip for now", "Continue (off)"}));
    EXPECT_TRUE(shows(view->stepWidget(), "Allow three things"));
    EXPECT_TRUE(named<QWidget>(view->stepWidget(), "accessibilityGuide"));
    EXPECT_TRUE(
        shows(view->stepWidget(), "After you click Allow, your desktop's settings open. Switch this on:"));

    f.grantAll();
    ASSERT_TRUE(testing::waitFor([&] { return view->model().step() == 2; }, 5000));
    EXPECT_EQ(texts(*view), (QStringList{"Back", "Continue"}));
    view->footerButton("Back")->click();
    EXPECT_EQ(view->model().step(), 1);
    EXPECT_EQ(texts(*view), (QStringList{"Back", "Continue"}));
    EXPECT_TRUE(named<QWidget>(view->stepWidget(), "allSet"));

    view->model().setStep(3);
    f.settings->setSpokenLanguages({});
    EXPECT_EQ(texts(*view), (QStringList{"Back", "Continue (off)"}));
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_EQ(view->model().step(), 3) << "Return does nothing while Continue is off";
    named<OnboardingKit::Chip>(view->stepWidget(), "lang:hi")->click();
    EXPECT_EQ(f.settings->spokenLanguages(), QStringList{"hi"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(named<QWidget>(view->stepWidget(), "write:Hinglish (Roman letters)"));
    EXPECT_FALSE(named<QWidget>(view->stepWidget(), "example"));
    named<OnboardingKit::Chip>(view->stepWidget(), "lang:en")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(named<QWidget>(view->stepWidget(), "example"));
    EXPECT_EQ(texts(*view), (QStringList{"Back", "Continue"}));

    view->footerButton("Continue")->click();
    EXPECT_EQ(texts(*view), (QStringList{"Back", "Skip"}));
    // A dictation into the box: its words typed there, its item in the history.
    named<QPlainTextEdit>(view->stepWidget(), "practice")->insertPlainText("Hey, this is my first test. ");
    f.history.add(f.item("Hey, this is my first test.", 310));
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(*view), (QStringList{"Back", "Continue"}));
    EXPECT_TRUE(shows(view->stepWidget(), "Typed 0.31 s after you let go."));
    EXPECT_TRUE(shows(view->stepWidget(), "“Hey, this is my first test.”"));
    EXPECT_EQ(named<QPlainTextEdit>(view->stepWidget(), "practice")->height(), 70);

    view->footerButton("Continue")->click();
    EXPECT_EQ(texts(*view), (QStringList{"Back", "Start using Talvoren"}));
    view->footerButton("Start using Talvoren")->click();
    EXPECT_EQ(finishes, 1);
}

// In the app the view sits in a window of its own: keys go to the focused widget, and a step's
// change must leave the focus where Return reaches the new main button.
TEST_F(OnboardingViewTest, ReturnKeepsWorkingAfterEachStepChangeInsideItsWindow) {
    f.whisperPresent = true;
    f.grantAll();
    // Only Return moves the steps here: the granted step's own advance waits past the test.
    f.advanceDelayMs = 10 * 60 * 1000;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new OnboardingView(f.services(), 0, [this] { ++finishes; });
    column->addWidget(view);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    const auto pressReturn = [&] {
        // Where the window system delivers a key: the focused widget, else the window.
        QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::processEvents();
    };
    for (int expected = 1; expected <= 3; ++expected) {
        pressReturn();
        ASSERT_EQ(view->model().step(), expected) << "Return after step " << expected - 1;
        ASSERT_TRUE(window.focusWidget());
        EXPECT_TRUE(view->isAncestorOf(window.focusWidget()) || window.focusWidget() == view);
        // A screen reader says what takes the focus: the new step, named by its heading, which no
        // Tab reaches.
        auto* heading = view->stepWidget()->findChild<QLabel*>("title");
        ASSERT_TRUE(heading) << "step " << expected;
        EXPECT_EQ(window.focusWidget(), view->stepWidget())
            << "step " << expected << " focuses " << window.focusWidget()->metaObject()->className() << " '"
            << window.focusWidget()->accessibleName().toStdString() << "'";
        EXPECT_EQ(QAccessible::queryAccessibleInterface(window.focusWidget())->text(QAccessible::Name),
                  heading->text());
    }
}

// The lines above the practice box are no Tab stops, and the box has the focus as the step
// arrives: the box itself says the step's heading and what to say into it.
TEST_F(OnboardingViewTest, TheFirstDictationBoxSaysWhatToSay) {
    auto view = make(4);
    auto* box = named<QPlainTextEdit>(view->stepWidget(), "practice");
    ASSERT_TRUE(box);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(QAccessible::Name), "Your first dictation");
    const QString said = read->text(QAccessible::Description);
    for (const QString& part :
         {QStringLiteral("Click in the box, hold"), view->model().hotkeyLabel(), QStringLiteral("and say:"),
          QStringLiteral("“um, hey, this is my first dictation, no wait, my first test”"),
          QStringLiteral("Then let go and watch the ums disappear.")})
        EXPECT_TRUE(said.contains(part))
            << "no \"" << part.toStdString() << "\" in \"" << said.toStdString() << "\"";
}

// The words go where the focus is: the box has it as the step shows. A take that went elsewhere
// is no success, and the step says where it went; one whose words the box got is.
TEST_F(OnboardingViewTest, TheFirstDictationBoxHasTheFocusAndATakeElsewhereIsSaid) {
    f.grantAll();
    auto view = make(3);
    view->model().next();
    ASSERT_TRUE(testing::waitFor([&] { return named<QPlainTextEdit>(view->stepWidget(), "practice"); }));
    auto* box = named<QPlainTextEdit>(view->stepWidget(), "practice");
    EXPECT_TRUE(testing::waitFor([&] { return view->focusWidget() == box; }, 5000))
        << (view->focusWidget() ? view->focusWidget()->objectName().toStdString() : "nothing") << " has it";

    HistoryItem stray = f.item("Hey, this is my first test.", 1240);
    stray.appName = QStringLiteral("Scratchpad");
    f.history.add(stray);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(named<QWidget>(view->stepWidget(), "success"));
    EXPECT_TRUE(shows(view->stepWidget(), "Your words went to Scratchpad, not into the box."));
    EXPECT_EQ(texts(*view).last(), "Skip");

    box->insertPlainText("Hey, this is my first test. ");
    f.history.add(f.item("Hey, this is my first test.", 1240));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(named<QWidget>(view->stepWidget(), "success"));
    EXPECT_FALSE(shows(view->stepWidget(), "not into the box"));
    EXPECT_EQ(texts(*view).last(), "Continue");
}

// Gone back to with everything granted, the permissions step stays, and says nothing of moving on.
TEST_F(OnboardingViewTest, ThePermissionsStepSaysItMovesOnOnlyWhenItDoes) {
    f.grantAll();
    auto view = make(0);
    view->model().next();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(shows(view->stepWidget(), "All set. Moving on…"));
    ASSERT_TRUE(testing::waitFor([&] { return view->model().step() == 2; }, 5000));
    view->model().back();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(view->model().step(), 1);
    EXPECT_TRUE(shows(view->stepWidget(), "All set."));
    EXPECT_FALSE(shows(view->stepWidget(), "Moving on")) << "said on a step that stays";
}

// Only the keys the app can watch on this keyboard are offered, as Settings says; and without a
// tray the last step names where the menu is.
TEST_F(OnboardingViewTest, TheStepsOfferOnlyWhatThisDesktopHas) {
    TalkKeys::setKeyboardHas([](HotkeyKey key) { return key != HotkeyKey::fn; });
    TrayPresence::shared().setShown(false);
    {
        auto view = make(2);
        EXPECT_FALSE(named<QWidget>(view->stepWidget(), "keyChip:Fn")) << "a key this keyboard lacks";
        EXPECT_TRUE(named<QWidget>(view->stepWidget(), "keyChip:Right Alt"));
    }
    {
        auto view = make(5);
        // This window has no Menu button: the one that opens next has.
        EXPECT_TRUE(
            shows(view->stepWidget(), "Talvoren's menu is the Menu button in the window that opens next."));
        EXPECT_FALSE(shows(view->stepWidget(), "tray"));
    }
    TalkKeys::setKeyboardHas({});
    TrayPresence::shared().setShown(true);
}

TEST_F(OnboardingViewTest, TheTalkKeyStepShowsTheKeyTheChipsAndTheFnAdvice) {
    auto view = make(1);
    view->model().next();
    auto* cap = named<Keycap>(view->stepWidget(), "bigKey");
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->label(), OnboardingModel::keyLabel(f.settings->hotkey()));
    named<OnboardingKit::Chip>(view->stepWidget(), "keyChip:Fn")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(cap->label(), "Fn");
    EXPECT_TRUE(shows(view->stepWidget(), "No fn key on your keyboard? Pick Right Alt below."));
    EXPECT_TRUE(named<QWidget>(view->stepWidget(), "fnTip")) << "unknown fn use gives the tip";
    view->model().keyEvent(63, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(cap->isPressed());
    EXPECT_TRUE(named<QWidget>(view->stepWidget(), "itWorks"));
    named<OnboardingKit::Chip>(view->stepWidget(), "keyChip:Right Shift")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(cap->label(), "Right Shift");
    EXPECT_FALSE(named<QWidget>(view->stepWidget(), "itWorks"));
    EXPECT_FALSE(named<QWidget>(view->stepWidget(), "fnTip"));
    view->hide();
    EXPECT_FALSE(DictationController::paused);
}

// The keys to remember carry the names on a PC keyboard; with a Ctrl talk key the command key
// is the other Ctrl.
TEST_F(OnboardingViewTest, TheFinishStepNamesTheKeysAsTheKeyboardDoes) {
    f.settings->setHotkey(HotkeyKey::rightControl);
    auto view = make(5);
    QStringList caps;
    // Keycaps carry no meta-object of their own: found among the widgets by their type.
    for (const QWidget* widget : view->stepWidget()->findChildren<QWidget*>())
        if (const auto* cap = dynamic_cast<const Keycap*>(widget)) caps << cap->label();
    EXPECT_EQ(caps, (QStringList{"Right Ctrl", "Right Ctrl", "Left Ctrl", "Right Ctrl", "Shift"}));
}

TEST_F(OnboardingViewTest, TheFinishStepOffersTheDownloadUntilGroqIsSavedAndTheKeyFieldIsADraft) {
    auto view = make(5);
    EXPECT_TRUE(shows(view->stepWidget(), "Get sharper offline accuracy"));
    EXPECT_TRUE(shows(view->stepWidget(), "Want sharper accuracy for names and accents? (optional)"));
    named<OnboardingKit::Chip>(view->stepWidget(), "upgradeDisclosure")->click();
    QCoreApplication::processEvents();
    auto* field = named<QLineEdit>(view->stepWidget(), "groqKey");
    ASSERT_TRUE(field);
    field->setFocus();
    field->insert("gsk_partial");
    emit field->textEdited(field->text());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.settings->provider(), Provider::local);
    EXPECT_TRUE(shows(view->stepWidget(), "Get sharper offline accuracy"));
    EXPECT_TRUE(named<Button>(view->stepWidget(), "checkKey")->isEnabled());
    EXPECT_EQ(field->text(), "gsk_partial") << "the field keeps what is typed";
}

} // namespace
} // namespace talvoren
