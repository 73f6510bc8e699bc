/*
 * Drives the first-run window's model without a window, over in-memory services, and checks the
 * step changes, the talk key test, the language choices, the first dictation and the finish. A
 * test typically sets the fixture's state, makes a model at a step, acts on it as the window
 * would, and reads back the model and the services. Permission reads, key checks and downloads
 * answer later, so those outcomes are waited for with a time limit, while the effects of direct
 * calls are checked at once. The talk key pause and the keyboard check are static and outlive a
 * model, so they are put back after use.
 */
#include "onboarding/OnboardingModel.h"
#include "dictation/DictationController.h"
#include "settings/TalkKeys.h"
#include "support/FakeHttpServer.h"
#include "support/WaitFor.h"

#include "OnboardingFixture.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;

// Holds the services and makes models over them. The fixture is a member and the models are locals
// of the test body, so a model is gone before the services it points into.
class OnboardingModelTest : public ::testing::Test {
protected:
    testing::OnboardingFixture f;
    // Set by the callback handed to the model, which stands in for the window closing at the end
    // of setup.
    bool finished = false;

    // The model as the window sees it once the first permission read has answered.
    std::unique_ptr<OnboardingModel> make(int step = 0) {
        // The first read answers after the constructor returns. Without the wait, a test could
        // look at permissions that nobody has read yet.
        auto model = std::make_unique<OnboardingModel>(f.services(), step, [this] { finished = true; });
        EXPECT_TRUE(testing::waitFor([&] { return model->permissions().hasRead(); }, 5000));
        return model;
    }
    // The pause is static, so a test that ends on the Talk key step would otherwise leave it set
    // for the next one.
    void TearDown() override { DictationController::paused = false; }
};

// Microphone, accessibility and input simulation are needed with either provider in the table.
// Speech recognition counts only when the device transcribes: with neither speech flag set, local
// is not done and shows the speech card, while the same permissions with groq are done and show no
// card.
TEST_F(OnboardingModelTest, PermissionsDoneNeedsEveryPermissionAndSpeechOnlyOnTheDevice) {
    struct Case {
        const char* name;
        AuthorizationStatus mic;
        bool accessibility, input, speechAuthorized, speechAnalyser;
        Provider provider;
        bool done;
    };
    const Case cases[] = {
        {"all granted", AuthorizationStatus::authorized, true, true, true, true, Provider::local, true},
        {"no accessibility", AuthorizationStatus::authorized, false, true, true, true, Provider::local,
         false},
        {"mic denied", AuthorizationStatus::denied, true, true, true, true, Provider::local, false},
        {"no input simulation", AuthorizationStatus::authorized, true, false, true, true, Provider::local,
         false},
        {"speech missing on the device", AuthorizationStatus::authorized, true, true, false, false,
         Provider::local, false},
        {"speech missing, cloud transcribes", AuthorizationStatus::authorized, true, true, false, false,
         Provider::groq, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the model is made, so that its first read already sees this row's state.
        f.permissions.microphone = c.mic;
        f.permissions.accessibility = c.accessibility;
        f.permissions.recognizerAuthorized = c.speechAuthorized;
        f.permissions.speechAnalyser = c.speechAnalyser;
        f.keys.available = c.input;
        f.settings->setProvider(c.provider);
        auto model = make(1);
        EXPECT_EQ(model->permissionsDone(), c.done);
        EXPECT_EQ(model->showsSpeechCard(),
                  !c.speechAnalyser && !c.speechAuthorized && c.provider == Provider::local);
    }
}

TEST_F(OnboardingModelTest, TheLastGrantAdvancesFromPermissionsOnceUnlessTheUserMovedOn) {
    // Leaves accessibility as the one permission still to come, so the grant below is the last
    // one.
    f.permissions.microphone = AuthorizationStatus::authorized;
    auto model = make(1);
    model->appeared();
    EXPECT_FALSE(model->permissionsDone());
    f.permissions.accessibility = true;
    ASSERT_TRUE(testing::waitFor([&] { return model->step() == 2; }, 5000));

    // Granted again while the user already went back and forward: no step is skipped.
    model->setStep(1);
    // Withdrawn first, so the next grant is again a change from incomplete to complete and not a
    // state that was already there.
    f.permissions.accessibility = false;
    ASSERT_TRUE(testing::waitFor([&] { return !model->permissionsDone(); }, 5000));
    f.permissions.accessibility = true;
    ASSERT_TRUE(testing::waitFor([&] { return model->permissionsDone(); }, 5000));
    // Leaves the step while the move forward set off by the grant may still be waiting out its
    // delay. If that move still fired, it would pull the user off the step they chose.
    model->setStep(0);
    // Connected after setStep(0), so that move is not counted. A count of zero also rules out a
    // step that changed and changed back, which comparing the final step alone would miss.
    testing::SignalCount steps(model.get(), &OnboardingModel::stepChanged);
    // Longer than the advance delay, measured by the model's own poll turning a few times.
    int polls = 0;
    QObject::connect(&model->permissions(), &PermissionsModel::accessibilityChanged, [&] { ++polls; });
    f.permissions.accessibility = false;
    ASSERT_TRUE(testing::waitFor([&] { return polls == 1; }, 5000));
    EXPECT_EQ(model->step(), 0);
    EXPECT_EQ(steps.count(), 0);
}

// The step says "All set. Moving on…" whenever everything is granted: opened on it, or arriving
// from the welcome, it moves on by itself; gone back to, it stays for the user to look.
TEST_F(OnboardingModelTest, ArrivingWithEverythingGrantedMovesOnButGoingBackStays) {
    f.grantAll();
    {
        SCOPED_TRACE("opened on the step");
        auto model = make(1);
        model->appeared();
        EXPECT_TRUE(testing::waitFor([&] { return model->step() == 2; }, 5000));
    }
    {
        SCOPED_TRACE("from the welcome, then back");
        auto model = make(0);
        model->appeared();
        model->next();
        // The move onward waits for the advance delay, so right after next() the model still
        // stands on the permissions step.
        ASSERT_EQ(model->step(), 1);
        ASSERT_TRUE(testing::waitFor([&] { return model->step() == 2; }, 5000));
        // The permissions are still granted here, so only the way the step was reached differs
        // from the arrival above.
        model->back();
        ASSERT_EQ(model->step(), 1);
        // Longer than the advance delay, measured by the model's own poll turning a few times.
        const int reads = f.permissions.reads;
        ASSERT_TRUE(testing::waitFor([&] { return f.permissions.reads > reads + 3; }, 5000));
        EXPECT_EQ(model->step(), 1);
    }
}

// The pause keeps the talk key for the step's test. If one exit left it set, dictation would stay
// paused after the user has moved on, so each exit is checked for both the pause and the running
// test.
TEST_F(OnboardingModelTest, TheTalkKeyPauseIsUndoneOnEveryWayOut) {
    // No download at finish: it would report back after this test's services are gone.
    f.whisperPresent = true;
    struct Way {
        const char* name;
        std::function<void(OnboardingModel&)> leave;
    };
    const Way ways[] = {
        {"next step", [](OnboardingModel& m) { m.next(); }},
        {"back", [](OnboardingModel& m) { m.back(); }},
        {"hidden", [](OnboardingModel& m) { m.disappeared(); }},
        {"finished", [](OnboardingModel& m) { m.finish(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A fresh model for each way, so that one exit cannot hide what another failed to undo.
        auto model = make(1);
        model->appeared();
        // From the permissions step to the Talk key step; arriving there starts the test and sets
        // the pause.
        model->next();
        ASSERT_TRUE(DictationController::paused);
        ASSERT_TRUE(model->keyTestRunning());
        way.leave(*model);
        EXPECT_FALSE(DictationController::paused);
        EXPECT_FALSE(model->keyTestRunning());
    }
    {
        SCOPED_TRACE("window discarded");
        auto model = make(1);
        model->next();
        ASSERT_TRUE(DictationController::paused);
        // No step change or disappeared() comes first, so the destructor alone has to lift the
        // pause.
        model.reset();
        EXPECT_FALSE(DictationController::paused);
    }
    // Shown again on the Talk key step: the test resumes.
    auto model = make(1);
    model->next();
    // Hiding lifts the pause but keeps the step, which is why appeared() alone can start the test
    // again.
    model->disappeared();
    model->appeared();
    EXPECT_TRUE(DictationController::paused);
    EXPECT_TRUE(model->keyTestRunning());
}

// keyEvent returns whether the test took the event. keyDown follows the key being held, while
// keyWorks is a confirmation that outlasts the release and is cleared by choosing another key.
TEST_F(OnboardingModelTest, TheKeyTestReactsOnlyToTheChosenKey) {
    f.settings->setHotkey(HotkeyKey::rightCommand);
    auto model = make(1);
    // The code is the right one for the chosen key, so the refusal comes from the step, where no
    // test runs yet.
    EXPECT_FALSE(model->keyEvent(54, true)) << "no test before the step";
    model->next();
    EXPECT_FALSE(model->keyEvent(55, true)) << "left Command";
    EXPECT_FALSE(model->keyWorks());
    EXPECT_TRUE(model->keyEvent(54, true));
    EXPECT_TRUE(model->keyDown());
    EXPECT_TRUE(model->keyWorks());
    model->keyEvent(54, false);
    EXPECT_FALSE(model->keyDown());
    EXPECT_TRUE(model->keyWorks()) << "the confirmation stays after the release";

    // Choosing writes the setting at once and drops the confirmation, since that was earned by the
    // previous key.
    model->chooseHotkey(HotkeyKey::fn);
    EXPECT_EQ(f.settings->hotkey(), HotkeyKey::fn);
    EXPECT_FALSE(model->keyWorks());
    EXPECT_TRUE(model->keyEvent(179, true)) << "the globe key's code counts as fn";
    EXPECT_TRUE(model->keyWorks());

    // Leaving and coming back keeps the confirmation; leaving lifts the cap.
    model->next();
    // The globe key was pressed and never released, so leaving the step has to clear the held
    // state itself; no release event will reach the test.
    EXPECT_FALSE(model->keyDown());
    model->back();
    EXPECT_TRUE(model->keyWorks());
}

// Fn chosen on a keyboard without it: the step shows and waits for right Control, which talks.
TEST_F(OnboardingModelTest, TheKeyTestWaitsForTheKeyThatWorks) {
    f.settings->setHotkey(HotkeyKey::fn);
    // Replaces the keyboard check for the whole process, so it has to be reset before the test
    // ends.
    TalkKeys::setKeyboardHas([](HotkeyKey key) { return key != HotkeyKey::fn; });
    auto model = make(1);
    model->next();
    EXPECT_EQ(model->hotkeyLabel(), QStringLiteral("Right Ctrl"));
    EXPECT_FALSE(model->keyEvent(63, true)) << "fn";
    // The setting still says fn, but the test listens for the substitute, so the key the label
    // names is the key that confirms.
    EXPECT_TRUE(model->keyEvent(62, true));
    EXPECT_TRUE(model->keyWorks());
    model->keyEvent(62, false);
    // An empty function removes the override. The label then reads Fn again on the same model, so
    // it is worked out when asked for and not kept from the start of the step.
    TalkKeys::setKeyboardHas({});
    EXPECT_EQ(model->hotkeyLabel(), QStringLiteral("Fn"));
}

// The recognition language and the output language must stay possible for the set of spoken
// languages, so a toggle may change them too. An output choice that still makes sense is left
// alone.
TEST_F(OnboardingModelTest, ToggleSpokenKeepsRecognitionAndOutputLanguagesConsistent) {
    auto model = make(3);
    f.settings->setSpokenLanguages({"hi"});
    f.settings->setLanguage("hi");
    // With Hindi and English both spoken, recognition can no longer be fixed to "hi", so the
    // language becomes empty.
    model->toggleSpoken("en");
    EXPECT_EQ(f.settings->spokenLanguages(), (QStringList{"hi", "en"}));
    EXPECT_EQ(f.settings->language(), "");

    f.settings->setLanguage("en");
    f.settings->setOutputLanguage("Hinglish (Hindi in Latin letters)");
    model->toggleSpoken("hi");
    EXPECT_EQ(f.settings->spokenLanguages(), (QStringList{"en"}));
    EXPECT_EQ(f.settings->language(), "en");
    EXPECT_EQ(f.settings->outputLanguage(), "");

    // English as output does not depend on Hindi, so adding Hindi and removing it again must not
    // reset it.
    f.settings->setOutputLanguage("English");
    model->toggleSpoken("hi");
    model->toggleSpoken("hi");
    EXPECT_EQ(f.settings->outputLanguage(), "English");

    // Japanese is not among the common languages, so it gets a chip at the end while it is spoken
    // and loses it when toggled off.
    model->toggleSpoken("ja");
    EXPECT_EQ(model->chipLanguages().last(), "ja");
    EXPECT_EQ(OnboardingModel::displayName("ja"), "Japanese");
    // A code without a known name is shown as it is, not as an empty label.
    EXPECT_EQ(OnboardingModel::displayName("xx"), "xx");
    model->toggleSpoken("ja");
    EXPECT_EQ(model->chipLanguages(), OnboardingModel::commonLanguages());
    EXPECT_EQ(OnboardingModel::menuLanguages().size(), 88);
}

// The first argument is the spoken languages, the second the output language in use. Each choice
// pairs the stored value with its label, and the empty value means writing what is spoken.
TEST_F(OnboardingModelTest, WriteChoicesFollowTheSpokenLanguages) {
    using Choices = QList<std::pair<QString, QString>>;
    const std::pair<QString, QString> speak{"", "The language I speak"},
        english{"English", "English, always"}, hindi{"Hindi", "Hindi (हिन्दी)"},
        hinglish{"Hinglish (Hindi in Latin letters)", "Hinglish (Roman letters)"};
    EXPECT_EQ(OnboardingModel::writeChoices({}, ""), (Choices{speak, english}));
    // For someone who speaks only English, "English, always" would repeat the first choice, so it
    // is left out.
    EXPECT_EQ(OnboardingModel::writeChoices({"en"}, ""), (Choices{speak}));
    // Hindi brings two choices, one for each script, and their stored values differ so the output
    // can tell them apart.
    EXPECT_EQ(OnboardingModel::writeChoices({"en", "hi"}, "English"),
              (Choices{speak, english, hindi, hinglish}));
    EXPECT_EQ(OnboardingModel::writeChoices({"fr"}, "French"),
              (Choices{speak, english, {"French", "French"}}));
    EXPECT_EQ(OnboardingModel::exampleResult("English"),
              "“There's a meeting tomorrow, keep the deck ready.”");
    EXPECT_EQ(OnboardingModel::exampleResult("Hindi"), "“कल मीटिंग है, डेक तैयार रखना।”");
    EXPECT_EQ(OnboardingModel::exampleResult("Hinglish (Hindi in Latin letters)"),
              "“Kal meeting hai, deck ready rakhna.”");
}

// At the limit, adding an item pushes out an old one and the size stays the same. Success
// therefore has to come from recognising a new item, not from comparing counts.
TEST_F(OnboardingModelTest, FirstDictationSucceedsByANewItemEvenWithAFullHistory) {
    QList<HistoryItem> full;
    for (int i = 0; i < HistoryStore::limit; ++i)
        full << f.item(QStringLiteral("old %1").arg(i));
    f.history.setItems(full);
    auto model = make(3);
    // Enters the dictation step with the full history already in place, so none of those old items
    // may count as the first dictation.
    model->next();
    EXPECT_FALSE(model->succeeded());
    // The box holds the text with a trailing space, as typing leaves it, while the history item
    // has none; the two must still match.
    model->setPractice("Hey, this is my first test. ");
    f.history.add(f.item("Hey, this is my first test.", 310));
    ASSERT_EQ(f.history.items().size(), HistoryStore::limit) << "the count did not grow";
    EXPECT_TRUE(model->succeeded());
    EXPECT_EQ(model->newestItem()->text, "Hey, this is my first test.");
    // 310 ms is shown in seconds with two decimals, 0.31. An item without a latency gets a
    // sentence that names no time.
    EXPECT_EQ(OnboardingModel::latencyLine(model->newestItem()->latencyMs), "Typed 0.31 s after you let go.");
    EXPECT_EQ(OnboardingModel::latencyLine(std::nullopt), "That's all there is to it.");

    // Deleting the new item brings back an item that was there before: no success.
    QList<HistoryItem> items = f.history.items();
    // The newest item stands first in the list, so this removes the one just dictated and an old
    // one becomes the newest.
    items.removeFirst();
    f.history.setItems(items);
    EXPECT_FALSE(model->succeeded());

    // Coming back to the step starts from the instructions.
    model->setPractice("again");
    // The box and the history now agree on a new take. Leaving and returning must still forget it,
    // as items present on arrival are old ones.
    f.history.add(f.item("again"));
    model->next();
    model->back();
    EXPECT_FALSE(model->succeeded());
}

// The step succeeds only when its box got the words: a take that went to the Scratchpad (no field
// had the focus) or to another app is no success, and the step names where it went. Once the box
// showed a take's words the step stays a success, whatever the user does with the box; a take into
// our window whose words have not shown yet is not said to have gone elsewhere, until it is renamed
// Scratchpad because they never came.
TEST_F(OnboardingModelTest, FirstDictationSucceedsOnlyWhenTheBoxGotTheWords) {
    auto model = make(3);
    model->next();
    // Counts the model's change signals, so a row can check that the window is told and not just
    // that the getters answer differently.
    testing::SignalCount changes(model.get(), &OnboardingModel::changed);
    const auto dictated = [this](const QString& text, const QString& where) {
        HistoryItem item = f.item(text, 1240);
        item.appName = where;
        // Only the other app gets its own bundle identifier. A Scratchpad item keeps ours, so the
        // name is what sets it apart from a take into the box.
        if (where == QLatin1String("Text Editor")) item.bundleID = QStringLiteral("org.gnome.TextEditor");
        f.history.add(item);
    };
    // Changes the app name of a take already in the history and leaves its text and date alone, so
    // it is the same take seen again and not a new one.
    const auto renamed = [this](const QString& text, const QString& where) {
        QList<HistoryItem> items = f.history.items();
        for (HistoryItem& item : items)
            if (item.text == text) item.appName = where;
        f.history.setItems(items);
    };
    // The rows run in order on one model and build on each other: the third take makes the step a
    // success, and the rows after it check that it stays one.
    const struct {
        const char* name;
        std::function<void()> take;
        bool succeeded;
        std::optional<QString> strayTo; // where the newest words went instead of the box
        bool told;                      // the step hears of it
    } steps[] = {
        {"to the Scratchpad", [&] { dictated("Hey, this is my first test.", "Scratchpad"); }, false,
         "Scratchpad", true},
        {"typed by hand afterwards is no dictation into the box",
         [&] { model->setPractice("something else"); }, false, "Scratchpad", false},
        {"into another app", [&] { dictated("Second try.", "Text Editor"); }, false, "Text Editor", true},
        // The words may reach the box just before the history has them, or just after.
        {"into the box",
         [&] {
             // The words reach the box before the history item does. The text typed by hand stays
             // in front, so the take has to be found inside the box's content, not equal to it.
             model->setPractice("something else Third try. ");
             dictated("Third try.", "Talvoren");
         },
         true, std::nullopt, true},
        {"the next one elsewhere again", [&] { dictated("Fourth.", "Scratchpad"); }, true, "Scratchpad",
         true},
        {"its words arriving late",
         [&] {
             // The reverse order: the item comes first and its words follow, and the step must end
             // in the same state.
             dictated("Fifth.", "Talvoren");
             model->setPractice(model->practice() + "Fifth. ");
         },
         true, std::nullopt, true},
        {"the box cleared after it", [&] { model->setPractice(QString()); }, true, std::nullopt, false},
        {"a take into the box on its way", [&] { dictated("Sixth.", "Talvoren"); }, true, std::nullopt, true},
        {"the same take found refused", [&] { renamed("Sixth.", "Scratchpad"); }, true, "Scratchpad", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const int before = changes.count();
        s.take();
        EXPECT_EQ(model->succeeded(), s.succeeded);
        const std::optional<HistoryItem> stray = model->strayItem();
        // Reduces the stray item to its app name, so that no stray at all and a stray in the wrong
        // place both fail the same comparison.
        EXPECT_EQ(stray ? std::optional<QString>(stray->appName) : std::nullopt, s.strayTo);
        // Rows marked false are not checked for silence; an extra signal there is allowed.
        if (s.told) {
            EXPECT_GT(changes.count(), before) << "the step is told";
        }
    }
    // "Sixth." is newer but was renamed to Scratchpad, so the newest item is the last take whose
    // words the box really got.
    EXPECT_EQ(model->newestItem()->text, "Fifth.");
    EXPECT_EQ(
        OnboardingModel::strayLine("Scratchpad", "Right Ctrl"),
        "Your words went to Scratchpad, not into the box. Click in the box, then hold Right Ctrl again.");
}

// Groq is chosen but no key was ever stored, so finishing has to fall back to the engine that
// works without one. The login item is registered without being asked for, so that choice starts
// out on.
TEST_F(OnboardingModelTest, FinishFallsBackToLocalRegistersTheLoginItemAndRecordsTheMilestone) {
    f.settings->setProvider(Provider::groq);
    f.whisperPresent = true;
    // With the model already present there is nothing to download, and finishing must not turn
    // this setting back on.
    f.settings->setUseOnDeviceWhisper(false);
    auto model = make(5);
    model->finish();
    EXPECT_TRUE(finished);
    EXPECT_EQ(f.settings->provider(), Provider::local);
    EXPECT_TRUE(f.login.isEnabled());
    EXPECT_EQ(f.milestones, QStringList{"setup_finished"});
    EXPECT_EQ(f.downloads, 0);
    EXPECT_FALSE(f.settings->useOnDeviceWhisper());

    // A second fixture, because the first finish has already changed the provider, the login entry
    // and the milestones.
    testing::OnboardingFixture g;
    g.whisperPresent = true;
    g.settings->setProvider(Provider::groq);
    // A stored key is enough to keep Groq; finishing does not test it.
    g.settings->setApiKey("gsk_whole");
    OnboardingModel kept(g.services(), 5, [] {});
    kept.setOpenAtLogin(false);
    kept.finish();
    EXPECT_EQ(g.settings->provider(), Provider::groq);
    EXPECT_FALSE(g.login.isEnabled());
}

// A download that returns normally is not yet a success: the model files must be there afterwards.
// The third row returns without throwing and without the files, and is reported as incomplete.
TEST_F(OnboardingModelTest, TheWhisperDownloadAtFinishReportsItsOutcome) {
    struct Case {
        const char* name;
        std::function<void()> behaviour;
        bool presentAfter;
        QString notice;
    };
    const Case cases[] = {
        {"verified and placed", [] {}, true, "On-device Whisper is ready"},
        {"a file failed its check", [] { throw std::runtime_error("The model file failed its checksum."); },
         false, "Whisper couldn't be downloaded: The model file failed its checksum. Try again in Settings → General."},
        {"returned without the model", [] {}, false,
         "Whisper couldn't be downloaded: The model files are incomplete. Try again in Settings → General."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::OnboardingFixture g;
        // When the behaviour throws, the line that sets whisperPresent is never reached and it
        // stays false, as after a real failed download.
        g.downloadBehaviour = [&g, &c] {
            c.behaviour();
            g.whisperPresent = c.presentAfter;
        };
        OnboardingModel model(g.services(), 5, [] {});
        // The download is already chosen when the model is missing; the test never switches it on.
        EXPECT_TRUE(model.downloadWhisper());
        model.finish();
        EXPECT_TRUE(g.settings->useOnDeviceWhisper());
        // The notice is the last thing waited for before the fixture goes out of scope. The
        // download's callbacks point into it, so the wait also keeps them from reaching destroyed
        // services.
        ASSERT_TRUE(testing::waitFor([&] { return !g.notices.isEmpty(); }, 5000));
        // Compares only the beginning, so the success row can name the title and leave the body
        // open.
        EXPECT_TRUE(g.notices.first().startsWith(c.notice)) << g.notices.first().toStdString();
        EXPECT_EQ(g.downloads, 1);
    }
}

// Adds a local server in place of Groq, so that testing a key makes a real request whose answer
// the test controls.
class UpgradeTest : public OnboardingModelTest {
protected:
    FakeHttpServer server;
    std::atomic<int> checks = 0;

    void SetUp() override {
        // Accepts one key on one path and answers 401 to everything else, so a wrong path fails
        // just as a wrong key does.
        server.setHandler([this](const FakeHttpServer::Request& request) {
            ++checks;
            if (request.path == QLatin1String("/models") &&
                request.header("authorization") == "Bearer gsk_good")
                return FakeHttpServer::Response::json(QJsonObject{{"data", QJsonArray{}}});
            return FakeHttpServer::Response::json(
                QJsonObject{{"error", QJsonObject{{"message", "Invalid API Key"}}}}, 401);
        });
        // Written before the settings are rebuilt over the same stores, so they start with the
        // local address. The rebuild must also precede make(), which passes the model a raw
        // pointer to the settings.
        f.standard.setString("baseURL.groq", server.url());
        f.settings =
            std::make_unique<AppSettings>(f.standard, f.scratch, f.secrets, LocaleInfo{"US", {"en-US"}});
    }
};

TEST_F(UpgradeTest, APartlyTypedKeyChangesNothingUntilItIsSaved) {
    // setApiKey stores under the provider in use, hence the switch to Groq and back around it.
    f.settings->setProvider(Provider::groq);
    f.settings->setApiKey("gsk_stored");
    f.settings->setProvider(Provider::local);
    auto model = make(5);
    EXPECT_FALSE(model->canSaveKey());
    model->setKeyDraft("gsk_go");
    EXPECT_TRUE(model->canSaveKey());
    EXPECT_EQ(f.settings->provider(), Provider::local);
    // A key is stored for Groq, yet local is in use, so a stored key alone does not make Groq
    // ready.
    EXPECT_FALSE(model->groqReady());
    // apiKey() answers for the provider in use, so reading the Groq key needs a short switch,
    // undone below.
    f.settings->setProvider(Provider::groq);
    EXPECT_EQ(f.settings->apiKey(), "gsk_stored") << "the stored key is untouched by typing";
    f.settings->setProvider(Provider::local);

    model->setKeyDraft("gsk_good");
    model->saveAndTestKey();
    // Provider and key are saved before the server has answered; only the status waits for the
    // check, and saving is blocked until it is over.
    EXPECT_EQ(f.settings->provider(), Provider::groq);
    EXPECT_EQ(f.settings->apiKey(), "gsk_good");
    EXPECT_TRUE(model->testingKey());
    EXPECT_FALSE(model->canSaveKey());
    ASSERT_TRUE(testing::waitFor([&] { return !model->testingKey(); }, 10000));
    EXPECT_EQ(model->keyStatus(), OnboardingModel::keyWorksText());
    EXPECT_TRUE(model->groqReady());
    EXPECT_FALSE(model->offersWhisperDownload());

    // Emptying the draft afterwards keeps the outcome and disables saving.
    model->setKeyDraft("");
    EXPECT_EQ(model->keyStatus(), OnboardingModel::keyWorksText());
    EXPECT_FALSE(model->canSaveKey());

    model->useBuiltInEngine();
    // Going back to the built-in engine changes the provider and clears the status, which spoke of
    // a key no longer in use.
    EXPECT_EQ(f.settings->provider(), Provider::local);
    EXPECT_FALSE(model->keyStatus());
    f.settings->setProvider(Provider::groq);
    EXPECT_EQ(f.settings->apiKey(), "gsk_good") << "the built-in engine keeps the saved key";
}

// Keys are kept per provider. Saving a Groq key while OpenAI is in use switches the provider but
// must not overwrite the OpenAI key.
TEST_F(UpgradeTest, ARejectedKeyShowsTheProvidersAnswer) {
    f.settings->setProvider(Provider::openai);
    f.settings->setApiKey("sk-openai");
    auto model = make(5);
    model->setKeyDraft("gsk_bad");
    model->saveAndTestKey();
    ASSERT_TRUE(testing::waitFor([&] { return !model->testingKey(); }, 10000));
    // The status is the app's own wording for a 401, not the message in the server's reply. The
    // provider stays on Groq even though the key was refused.
    EXPECT_EQ(model->keyStatus(), "API key rejected: check it in Settings");
    EXPECT_EQ(f.settings->provider(), Provider::groq);
    f.settings->setProvider(Provider::openai);
    EXPECT_EQ(f.settings->apiKey(), "sk-openai") << "the OpenAI key is left alone";
}

} // namespace
} // namespace talvoren
