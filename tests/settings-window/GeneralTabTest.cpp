/*
 * Tests the General settings tab in both directions: controls are worked and the settings read
 * back, and settings are changed and the rows, texts and states read from the tab. The fixture
 * supplies the settings and the services behind the tab, such as devices, permissions, login item,
 * chosen apps and model status, so a test decides what each of them answers. Reopening the
 * fixture's settings plays the next launch. Keyring, permission and model work finishes in the
 * background, so tests wait for it with waitFor, settle or finishWrites, or hold it back with a
 * gate to fix the order of events.
 */
#include "settings-window/GeneralTab.h"
#include "settings/Keychain.h"

#include "dictation/ShortcutRecorder.h"
#include "platform/AppNotifications.h"
#include "settings-window/SettingsFixture.h"
#include "settings/Permissions.h"
#include "settings/TalkKeys.h"
#include "speech/LocalSpeech.h"
#include "support/AskingSecretStore.h"
#include "support/FakeHttpServer.h"
#include "support/WaitFor.h"
#include "ui/SettingsKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::buttonTitled;
using testing::child;
using testing::SettingsFixture;
using testing::settle;
using testing::shown;

// Qt sends activated only when a user chooses an item, not for setCurrentIndex, so the signal is
// emitted by hand to make the change count as a user's choice.
void pick(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Typed whole, then done with (Return, or the focus leaving).
void type(QLineEdit* field, const QString& text) {
    // setText does not send textEdited, and editingFinished needs Return or a loss of focus, so
    // both are emitted here in the order typing would produce them.
    field->setText(text);
    Q_EMIT field->textEdited(text);
    Q_EMIT field->editingFinished();
}

QString labelText(QWidget* root, const QString& name) {
    auto* label = child<QLabel>(root, name);
    // A label that is not found gives a text no status uses, so the comparison fails with a
    // readable message instead of a null pointer.
    return label ? label->text() : QStringLiteral("<missing>");
}

// Every control writes its setting, and a tab built over the next launch's settings shows it.
TEST(GeneralTabTest, EveryControlStoresItsSettingAndShowsItOnReopen) {
    // One row of the table. The stored check runs twice, on the settings the tab wrote to and
    // again after they are reopened, and shows runs on a second tab. A change must lead away from
    // the default, or the row would pass with a control that stores nothing.
    struct Control {
        const char* name;
        std::function<void(QWidget*)> change;           // what the user does
        std::function<bool(const AppSettings&)> stored; // what the next launch reads
        std::function<bool(QWidget*)> shows;            // what the reopened tab shows
    };
    // These helpers build the row functions. They capture by value because the returned functions
    // run long after the helper's own parameters are gone.
    const auto combo = [](const char* name, int index) {
        return std::function<void(QWidget*)>([=](QWidget* tab) { pick(child<QComboBox>(tab, name), index); });
    };
    const auto showsIndex = [](const char* name, int index) {
        return std::function<bool(QWidget*)>(
            [=](QWidget* tab) { return child<QComboBox>(tab, name)->currentIndex() == index; });
    };
    const auto flip = [](const char* name) {
        return std::function<void(QWidget*)>([=](QWidget* tab) { child<QCheckBox>(tab, name)->click(); });
    };
    const auto showsChecked = [](const char* name, bool on) {
        return std::function<bool(QWidget*)>(
            [=](QWidget* tab) { return child<QCheckBox>(tab, name)->isChecked() == on; });
    };
    // Combo rows name list positions, so adding or moving a choice shifts them. For the
    // microphone, 0 is Automatic, 1 the divider, 2 the built-in device and 3 the USB one, given
    // the two devices set up below. The pause slider counts in halves: position 7 is stored as
    // 3.5.
    const QList<Control> controls{
        {"hotkey", combo("hotkey", 3),
         [](const AppSettings& s) { return s.hotkey() == HotkeyKey::rightControl; }, showsIndex("hotkey", 3)},
        {"talkMode", combo("talkMode", 2),
         [](const AppSettings& s) { return s.talkMode() == TalkMode::toggle; }, showsIndex("talkMode", 2)},
        {"autoStopHandsFree", flip("autoStopHandsFree"),
         [](const AppSettings& s) { return !s.autoStopHandsFree(); },
         showsChecked("autoStopHandsFree", false)},
        {"handsFreePause", [](QWidget* tab) { child<QSlider>(tab, "handsFreePause")->setValue(7); },
         [](const AppSettings& s) { return s.handsFreePause() == 3.5; },
         [](QWidget* tab) { return child<QSlider>(tab, "handsFreePause")->value() == 7; }},
        {"commandModeEnabled", flip("commandModeEnabled"),
         [](const AppSettings& s) { return !s.commandModeEnabled(); },
         showsChecked("commandModeEnabled", false)},
        {"askModeEnabled", flip("askModeEnabled"), [](const AppSettings& s) { return !s.askModeEnabled(); },
         showsChecked("askModeEnabled", false)},
        {"showAdvanced", flip("showAdvanced"), [](const AppSettings& s) { return s.showAdvanced(); },
         showsChecked("showAdvanced", true)},
        {"provider", combo("provider", 3),
         [](const AppSettings& s) { return s.provider() == Provider::custom; }, showsIndex("provider", 3)},
        {"baseURL",
         [](QWidget* tab) { type(child<QLineEdit>(tab, "field:Base URL"), "http://127.0.0.1:9/v1"); },
         [](const AppSettings& s) { return s.baseURL() == "http://127.0.0.1:9/v1"; },
         [](QWidget* tab) {
             return child<QLineEdit>(tab, "field:Base URL")->text() == "http://127.0.0.1:9/v1";
         }},
        {"apiKey", [](QWidget* tab) { type(child<QLineEdit>(tab, "apiKey"), "sk-test-123"); },
         [](const AppSettings& s) { return s.apiKey() == "sk-test-123"; },
         [](QWidget* tab) { return child<QLineEdit>(tab, "apiKey")->text() == "sk-test-123"; }},
        {"transcriptionModel",
         [](QWidget* tab) { type(child<QLineEdit>(tab, "field:Speech model"), "whisper-x"); },
         [](const AppSettings& s) { return s.transcriptionModel() == "whisper-x"; },
         [](QWidget* tab) { return child<QLineEdit>(tab, "field:Speech model")->text() == "whisper-x"; }},
        {"offlineFallback", flip("offlineFallback"),
         [](const AppSettings& s) { return !s.offlineFallback(); }, showsChecked("offlineFallback", false)},
        {"language", combo("language", 1), [](const AppSettings& s) { return s.language() == "en"; },
         showsIndex("language", 1)},
        {"cleanupMode", combo("cleanupMode", 3),
         [](const AppSettings& s) { return s.cleanupMode() == CleanupMode::rules; },
         showsIndex("cleanupMode", 3)},
        {"indicatorStyle", combo("indicatorStyle", 2),
         [](const AppSettings& s) { return s.indicatorStyle() == IndicatorStyle::island; },
         showsIndex("indicatorStyle", 2)},
        {"indicatorTheme",
         [](QWidget* tab) { child<SettingsKit::SegmentedPicker>(tab, "indicatorTheme")->button(4)->click(); },
         [](const AppSettings& s) { return s.indicatorTheme() == IndicatorTheme::mono; },
         [](QWidget* tab) {
             // Position 4 is Mono in the order Fluid, Talv, Aurora, Sunset, Mono.
             return child<SettingsKit::SegmentedPicker>(tab, "indicatorTheme")->current() == 4;
         }},
        {"indicatorPosition", combo("indicatorPosition", 1),
         [](const AppSettings& s) { return s.indicatorPosition() == IndicatorPosition::bottom; },
         showsIndex("indicatorPosition", 1)},
        {"soundTheme", combo("soundTheme", 2),
         [](const AppSettings& s) { return s.soundTheme() == SoundTheme::off; }, showsIndex("soundTheme", 2)},
        {"inputDeviceUID", combo("inputDeviceUID", 3),
         [](const AppSettings& s) { return s.inputDeviceUID() == "usb-mic"; },
         [](QWidget* tab) { return child<QComboBox>(tab, "inputDeviceUID")->currentText() == "USB Mic"; }},
        {"playbackMode", combo("playbackMode", 2),
         [](const AppSettings& s) { return s.playbackMode() == PlaybackMode::hear; },
         showsIndex("playbackMode", 2)},
        {"preferBuiltInMic", flip("preferBuiltInMic"),
         [](const AppSettings& s) { return !s.preferBuiltInMic(); }, showsChecked("preferBuiltInMic", false)},
        {"showCaptions", flip("showCaptions"), [](const AppSettings& s) { return s.showCaptions(); },
         showsChecked("showCaptions", true)},
        {"useScreenContext", flip("useScreenContext"),
         [](const AppSettings& s) { return !s.useScreenContext(); }, showsChecked("useScreenContext", false)},
        {"autoLearn", flip("autoLearn"), [](const AppSettings& s) { return !s.autoLearn(); },
         showsChecked("autoLearn", false)},
        {"weeklyRecap", flip("weeklyRecap"), [](const AppSettings& s) { return !s.weeklyRecap(); },
         showsChecked("weeklyRecap", false)},
        {"addTrailingSpace", flip("addTrailingSpace"),
         [](const AppSettings& s) { return !s.addTrailingSpace(); }, showsChecked("addTrailingSpace", false)},
        {"showInDock", flip("showInDock"), [](const AppSettings& s) { return !s.showInDock(); },
         showsChecked("showInDock", false)},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps one control's change from reaching the next. Advanced
        // rows are switched on except for showAdvanced itself, whose click has to turn the setting
        // from off to on.
        SettingsFixture f;
        f.devices = {{1, "builtin", "Built-in Microphone"}, {2, "usb-mic", "USB Mic"}};
        // The rows that only some providers show are there for their controls.
        f.settings->setShowAdvanced(QLatin1String(c.name) != QLatin1String("showAdvanced"));
        // Base URL has a row under the custom provider and not under groq, nebius or local, so the
        // provider is set before the tab is built. For the apiKey row this also means that the key
        // is stored and read back for custom.
        if (QLatin1String(c.name) == QLatin1String("baseURL") ||
            QLatin1String(c.name) == QLatin1String("apiKey") ||
            QLatin1String(c.name) == QLatin1String("transcriptionModel") ||
            QLatin1String(c.name) == QLatin1String("offlineFallback"))
            f.settings->setProvider(Provider::custom);
        {
            // The first tab ends with this block, before the settings are reopened, so what the
            // second tab shows can come only from what was stored. Devices are loaded first
            // because the microphone row picks one by position.
            GeneralTab tab(f.services());
            tab.reloadDevices();
            c.change(&tab);
            EXPECT_TRUE(c.stored(*f.settings));
        }
        f.reopen();
        EXPECT_TRUE(c.stored(*f.settings));
        GeneralTab reopened(f.services());
        reopened.reloadDevices();
        EXPECT_TRUE(c.shows(&reopened));
    }
}

TEST(GeneralTabTest, TypedKeysReachOnlyTheKeyringAndAKeyThatCannotBeKeptSaysWhy) {
    SettingsFixture f;
    f.settings->setProvider(Provider::groq);
    GeneralTab tab(f.services());
    EXPECT_EQ(labelText(&tab, "keyStatusText"), "No key saved");
    EXPECT_FALSE(child<QPushButton>(&tab, "testKey")->isEnabled());
    type(child<QLineEdit>(&tab, "apiKey"), "gsk_secret");
    // The key is written in the background, so the status is read only after the pending write has
    // finished.
    Keychain::finishWrites();
    EXPECT_EQ(labelText(&tab, "keyStatusText"), "Key saved in the keyring");
    EXPECT_TRUE(child<QPushButton>(&tab, "testKey")->isEnabled());
    // Looks through every stored preference, not one expected name, so a key that leaked under any
    // name would be found.
    for (const QString& key : f.prefs.allKeys())
        EXPECT_FALSE(f.prefs.value(key).toString().contains("gsk_secret")) << key.toStdString();

    // From here the store reports itself unavailable. The second key is typed over a saved one,
    // and the status has to change from saved to the reason why the new key was not kept.
    f.secrets.available = false;
    type(child<QLineEdit>(&tab, "apiKey"), "gsk_other");
    Keychain::finishWrites();
    EXPECT_EQ(labelText(&tab, "keyStatusText"),
              "No keyring is available to keep the key: start your desktop's keyring (Secret "
              "Service) and try again");
    // Another provider's key is loaded, not written: nothing to report for it.
    pick(child<QComboBox>(&tab, "provider"), 2);
    EXPECT_EQ(labelText(&tab, "keyStatusText"), "No key saved");
}

// A locked keyring whose prompt was dismissed at launch: the key's status says the saved key was
// not read, and the tab opened again asks the keyring nothing more.
TEST(GeneralTabTest, AKeyTheLockedKeyringDidNotGiveIsSaidOnce) {
    SettingsFixture f;
    testing::AskingSecretStore locked;
    // Written straight into the inner store, so the key is there without a prompt; the lock is
    // switched on only afterwards.
    locked.inner.write(Keychain::service, "groq", "gsk_held");
    locked.locked = true;
    // The provider goes into the preferences before the settings are built over the locked store,
    // so that their first read is for groq's key.
    f.prefs.setString("provider", "groq");
    f.settings = std::make_unique<AppSettings>(f.prefs, f.scratch, locked, LocaleInfo{});
    GeneralTab tab(f.services());
    ASSERT_TRUE(locked.waitForPrompt());
    EXPECT_EQ(labelText(&tab, "keyStatusText"), "Waiting for the keyring…") << "not \"No key saved\": one is";
    locked.answer(SecretStore::WriteResult::dismissed);
    const QString told = Keychain::readMessage(SecretStore::WriteResult::dismissed);
    EXPECT_TRUE(testing::waitFor([&] { return labelText(&tab, "keyStatusText") == told; }))
        << labelText(&tab, "keyStatusText").toStdString();
    // A second tab over the same settings gets the earlier outcome from them: the status is right
    // at once, and the count of reads stays at 1.
    GeneralTab again(f.services());
    EXPECT_EQ(labelText(&again, "keyStatusText"), told);
    EXPECT_EQ(locked.reads(), 1);
    EXPECT_FALSE(locked.wroteOnMainThread());

    // The row's Try again asks the keyring once more; unlocked this time, the key is read.
    auto* readAgain = child<QPushButton>(&again, "readKeyAgain");
    ASSERT_TRUE(readAgain);
    EXPECT_FALSE(readAgain->isHidden());
    // This is the second read, and the first since the prompt was dismissed. Once it succeeds the
    // button hides itself, as there is nothing left to ask for.
    readAgain->click();
    ASSERT_TRUE(locked.waitForPrompt());
    EXPECT_EQ(labelText(&again, "keyStatusText"), "Waiting for the keyring…");
    locked.answer(SecretStore::WriteResult::ok);
    EXPECT_TRUE(testing::waitFor([&] {
        return labelText(&again, "keyStatusText") == "Key saved in the keyring";
    })) << labelText(&again, "keyStatusText").toStdString();
    EXPECT_EQ(f.settings->apiKey(), "gsk_held");
    EXPECT_TRUE(readAgain->isHidden());
    EXPECT_EQ(locked.reads(), 2);
    // The settings were built over the locked store, which is declared after the fixture and so is
    // destroyed before it. They are dropped here, while the store still exists.
    f.settings.reset();
}

// A key the keyring did not give is read again, without the user asking, once the keyring is
// unlocked (another holder's Try again, the desktop's unlock) and when a take or a test needs it;
// a request meanwhile waits for it rather than going out without it.
TEST(GeneralTabTest, AKeyNotReadIsReadAgainWhenTheKeyringOpensOrATestNeedsIt) {
    // Both rounds start from the same dismissed prompt and differ in what triggers the second
    // read: the keyring reporting that it can be read again, or a press of Test.
    for (const char* when : {"the keyring unlocked", "Test"}) {
        SCOPED_TRACE(when);
        SettingsFixture f;
        testing::FakeHttpServer server;
        server.reply("GET", "/v1/models", testing::FakeHttpServer::Response::json(R"({"data":[]})"));
        testing::AskingSecretStore locked;
        locked.inner.write(Keychain::service, "custom", "sk-held");
        locked.locked = true;
        f.prefs.setString("provider", "custom");
        // The address is stored under the provider's own name, so the settings built next already
        // point at the local server.
        f.prefs.setString("baseURL.custom", server.url("/v1"));
        f.settings = std::make_unique<AppSettings>(f.prefs, f.scratch, locked, LocaleInfo{});
        // This pointer is shared by the whole process. It is cleared at the end of the round,
        // before the store it points to goes out of scope.
        Keychain::setProviderKeys(&locked);
        GeneralTab tab(f.services());
        ASSERT_TRUE(locked.waitForPrompt());
        locked.answer(SecretStore::WriteResult::dismissed);
        ASSERT_TRUE(testing::waitFor([&] { return f.settings->keyReadProblem().has_value(); }));
        // Opens the store without telling anyone, so nothing is read until one of the two triggers
        // below.
        locked.locked = false;
        if (QLatin1String(when) == QLatin1String("Test"))
            child<QPushButton>(&tab, "testKey")->click();
        else
            Keychain::retryReads(locked);
        EXPECT_TRUE(testing::waitFor([&] { return f.settings->apiKey() == "sk-held"; }))
            << labelText(&tab, "keyStatusText").toStdString();
        // The first request already carries the key, which shows that the test waited for the read
        // instead of going out without it.
        if (QLatin1String(when) == QLatin1String("Test")) {
            EXPECT_TRUE(testing::waitFor([&] { return server.requestCount() > 0; }));
            EXPECT_EQ(server.request(0).header("Authorization"), "Bearer sk-held");
        }
        Keychain::setProviderKeys(nullptr);
        f.settings.reset();
    }
}

// A typed key is saved once the keyring has it: while its prompt to unlock or create the keyring
// is open the status waits with it, and then says what the keyring answered.
TEST(GeneralTabTest, TheKeyIsSavedOnlyOnceTheKeyringHasIt) {
    using Result = SecretStore::WriteResult;
    // Said once, by the keyring's own sentence.
    const auto notSaved = [](Result r) { return Keychain::message(r); };
    // Pairs each answer the keyring can give with the status that must follow. Failures are
    // compared with the keyring's own message, so a change of wording there needs no change here.
    const struct {
        Result answer;
        QString then;
    } rows[] = {
        {Result::ok, QStringLiteral("Key saved in the keyring")},
        {Result::dismissed, notSaved(Result::dismissed)},
        {Result::notCreated, notSaved(Result::notCreated)},
        {Result::failed, notSaved(Result::failed)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.then.toStdString());
        SettingsFixture f;
        testing::AskingSecretStore asking;
        f.settings = std::make_unique<AppSettings>(f.prefs, f.scratch, asking, LocaleInfo{});
        f.settings->setProvider(Provider::groq);
        GeneralTab tab(f.services());
        type(child<QLineEdit>(&tab, "apiKey"), "gsk_typed");
        // The prompt is now open and unanswered, which holds the write in the state the next check
        // looks at. Without this wait the status might be read before the write has begun.
        ASSERT_TRUE(asking.waitForPrompt());
        EXPECT_EQ(labelText(&tab, "keyStatusText"), "Waiting for the keyring…");
        asking.answer(row.answer);
        EXPECT_TRUE(testing::waitFor([&] { return labelText(&tab, "keyStatusText") == row.then; }))
            << labelText(&tab, "keyStatusText").toStdString();
        // Reads the inner store directly, past the prompt. The typed key is there after ok, and
        // for the other answers the store has nothing under that account.
        EXPECT_EQ(asking.inner.read(Keychain::service, "groq").value_or(QString()),
                  row.answer == Result::ok ? "gsk_typed" : "");
        f.settings.reset();
    }
}

// A keyring that must be unlocked asks at every write: a key typed one character at a time is
// written once, when the user is done with the field or presses Test.
TEST(GeneralTabTest, ATypedKeyIsKeptOnceWhenTheFieldIsDone) {
    // Passes reads and writes through to a memory store and counts the writes, since a write is
    // what would make a locked keyring ask.
    struct CountingStore : SecretStore {
        testing::MemorySecretStore inner;
        int writes = 0;
        bool isAvailable() const override { return true; }
        std::optional<QString> read(const QString& service, const QString& account) const override {
            return inner.read(service, account);
        }
        WriteResult write(const QString& service, const QString& account, const QString& secret) override {
            ++writes;
            return inner.write(service, account, secret);
        }
    };
    const struct {
        const char* name;
        std::function<void(GeneralTab&, QLineEdit*)> finish;
    } ways[] = {
        {"field done", [](GeneralTab&, QLineEdit* field) { Q_EMIT field->editingFinished(); }},
        {"Test pressed", [](GeneralTab& tab, QLineEdit*) { child<QPushButton>(&tab, "testKey")->click(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        SettingsFixture f;
        CountingStore store;
        auto services = f.services();
        // Declared after the store and before the tab, so the tab is destroyed first, then the
        // settings, then the store they were built over.
        AppSettings settings(f.prefs, f.scratch, store, LocaleInfo{});
        // A server of one's own on this machine: Test asks nobody outside it.
        settings.setProvider(Provider::custom);
        settings.setBaseURL(QStringLiteral("http://127.0.0.1:9/v1"));
        services.settings = &settings;
        GeneralTab tab(services);
        auto* field = child<QLineEdit>(&tab, "apiKey");
        // Setting up may already have written something, so the checks compare against this count
        // instead of zero.
        const int before = store.writes;
        QString typed;
        // Each character sends textEdited but not editingFinished, as when the user is still in
        // the field.
        for (const QChar c : QStringLiteral("gsk_12345678")) {
            typed += c;
            field->setText(typed);
            Q_EMIT field->textEdited(typed);
        }
        EXPECT_EQ(store.writes, before) << "nothing written while typing";
        // The button goes by the text in the field here, since the typed key has not been written
        // yet.
        EXPECT_TRUE(child<QPushButton>(&tab, "testKey")->isEnabled());
        way.finish(tab, field);
        Keychain::finishWrites();
        EXPECT_EQ(store.writes, before + 1);
        EXPECT_EQ(settings.apiKey(), "gsk_12345678");
        Q_EMIT field->editingFinished();
        Keychain::finishWrites();
        EXPECT_EQ(store.writes, before + 1) << "done again with nothing new: no second write";
    }
}

TEST(GeneralTabTest, RowsComeAndGoWithTheSettings) {
    SettingsFixture f;
    GeneralTab tab(f.services());
    AppSettings& s = *f.settings;
    // The tab is not shown in this test, so QWidget::isVisible would be false for everything in
    // it. Visibility is therefore judged relative to the tab.
    const auto visible = [&](const char* name) { return shown(tab.findChild<QWidget*>(name), &tab); };
    // A row's object name is "row:" followed by its label, so rewording a label means changing the
    // name looked up here too.
    const auto rowVisible = [&](const char* label) {
        return shown(tab.findChild<QWidget*>(QStringLiteral("row:") + label), &tab);
    };

    s.setIndicatorStyle(IndicatorStyle::minimal);
    EXPECT_FALSE(rowVisible("Theme"));
    s.setIndicatorStyle(IndicatorStyle::orb);
    EXPECT_TRUE(rowVisible("Theme"));
    EXPECT_EQ(child<SettingsKit::SegmentedPicker>(&tab, "indicatorTheme")->segments(),
              (QStringList{"Fluid", "Talv", "Aurora", "Sunset", "Mono", "Matrix", "Custom"}));

    // Stopping by itself concerns hands-free talking, so holding the key hides both rows. The
    // waiting time also needs the automatic stop to be on: with toggle mode and the box off, the
    // box stays and the time goes.
    s.setTalkMode(TalkMode::hold);
    EXPECT_FALSE(visible("autoStopHandsFree"));
    EXPECT_FALSE(rowVisible("Wait after I stop"));
    s.setTalkMode(TalkMode::toggle);
    EXPECT_TRUE(visible("autoStopHandsFree"));
    EXPECT_TRUE(rowVisible("Wait after I stop"));
    s.setAutoStopHandsFree(false);
    EXPECT_FALSE(rowVisible("Wait after I stop"));

    s.setHotkey(HotkeyKey::fn);
    EXPECT_TRUE(visible("fnAdvice"));
    EXPECT_FALSE(visible("talkKeyServedBy"));
    s.setHotkey(HotkeyKey::rightOption);
    EXPECT_FALSE(visible("fnAdvice"));
    // On a keyboard without Fn, right Control talks: the note says so, and the texts name it.
    TalkKeys::setKeyboardHas([](HotkeyKey key) { return key != HotkeyKey::fn; });
    // Chosen again after the keyboard's answer has been replaced. The talk key was moved away from
    // Fn above, so this is a real change and the tab updates its texts.
    s.setHotkey(HotkeyKey::fn);
    EXPECT_TRUE(visible("talkKeyServedBy"));
    EXPECT_EQ(child<QLabel>(&tab, "talkKeyServedBy")->text(),
              "This keyboard has no Fn key Talvoren can watch, so Right Ctrl is the talk key.");
    // The picker names the key that talks, as onboarding and the menu do.
    EXPECT_EQ(child<QComboBox>(&tab, "hotkey")->currentText(),
              GeneralTab::talkKeyChoiceLabel(int(HotkeyKey::rightControl)));
    EXPECT_FALSE(visible("fnAdvice"));
    // Right Ctrl talks, so the command key is the other Ctrl.
    EXPECT_EQ(child<QCheckBox>(&tab, "commandModeEnabled")->text(),
              "Command mode: hold Right Ctrl + Left Ctrl");
    EXPECT_EQ(child<QCheckBox>(&tab, "askModeEnabled")->text(), "Ask mode: hold Right Ctrl + Shift");
    s.setHotkey(HotkeyKey::rightOption);
    EXPECT_FALSE(visible("talkKeyServedBy"));
    EXPECT_EQ(child<QCheckBox>(&tab, "commandModeEnabled")->text(), "Command mode: hold Right Alt + Ctrl");
    // Ask mode normally adds Shift. With Right Shift as the talk key the text has to name the
    // other one, Left Shift.
    s.setHotkey(HotkeyKey::rightShift);
    EXPECT_EQ(child<QCheckBox>(&tab, "askModeEnabled")->text(), "Ask mode: hold Right Shift + Left Shift");
    // The keyboard check is shared by the whole process; an empty function removes the one set
    // above so that later tests do not see a keyboard without Fn.
    TalkKeys::setKeyboardHas({});

    // A recorded combination takes the place of the single talk key: the picker is disabled while
    // it is set, and the mode texts name the combination. Clearing it enables the picker again.
    s.setTalkCombo(KeyCombo{38, KeyCombo::control | KeyCombo::option, "J"});
    EXPECT_FALSE(child<QComboBox>(&tab, "hotkey")->isEnabled());
    EXPECT_EQ(child<QCheckBox>(&tab, "commandModeEnabled")->text(), "Command mode: hold Ctrl+Alt+J + Ctrl");
    s.setTalkCombo(std::nullopt);
    EXPECT_TRUE(child<QComboBox>(&tab, "hotkey")->isEnabled());

    struct ProviderRows {
        Provider provider;
        // Expected visibility of the rows; apple is compared with the row titled "PocketSphinx
        // speech model".
        bool baseURL, key, speechModel, apple;
    };
    // Advanced rows are on for the table, because the speech model row depends on them: with them
    // off, openai does not show it below.
    s.setShowAdvanced(true);
    for (const ProviderRows& p : {ProviderRows{Provider::custom, true, true, true, false},
                                  ProviderRows{Provider::groq, false, true, true, false},
                                  ProviderRows{Provider::nebius, false, false, false, true},
                                  ProviderRows{Provider::local, false, false, false, true}}) {
        SCOPED_TRACE(toRaw(p.provider).toStdString());
        s.setProvider(p.provider);
        EXPECT_EQ(rowVisible("Base URL"), p.baseURL);
        EXPECT_EQ(rowVisible("API key"), p.key);
        EXPECT_EQ(rowVisible("Speech model"), p.speechModel);
        EXPECT_EQ(rowVisible("PocketSphinx speech model"), p.apple);
    }
    s.setShowAdvanced(false);
    s.setProvider(Provider::openai);
    EXPECT_FALSE(rowVisible("Speech model"));

    struct CleanupRows {
        CleanupMode mode;
        Provider provider;
        // Here apple is compared with the "On-device model" row, and models with both the fast and
        // the smart model rows, which appear and go together.
        bool apple, models;
    };
    s.setShowAdvanced(true);
    // Automatic cleanup can use either kind of model and shows both groups, rules need neither,
    // and the other two modes show one group each.
    for (const CleanupRows& c : {CleanupRows{CleanupMode::automatic, Provider::nebius, true, true},
                                 CleanupRows{CleanupMode::api, Provider::groq, false, true},
                                 CleanupRows{CleanupMode::rules, Provider::groq, false, false},
                                 CleanupRows{CleanupMode::apple, Provider::local, true, false}}) {
        s.setProvider(c.provider);
        s.setCleanupMode(c.mode);
        EXPECT_EQ(rowVisible("On-device model"), c.apple);
        EXPECT_EQ(rowVisible("Cleanup model (fast)"), c.models);
        EXPECT_EQ(rowVisible("Smart model (translate, Command, Ask)"), c.models);
    }

    // The badge needs the cleanup to stay on the device as well as the speech: with the local
    // provider it shows for rules and goes for the API.
    s.setProvider(Provider::local);
    s.setCleanupMode(CleanupMode::rules);
    EXPECT_TRUE(visible("onDeviceBadge"));
    s.setCleanupMode(CleanupMode::api);
    EXPECT_FALSE(visible("onDeviceBadge"));

    // A language code that is not in the list gets an entry of its own, so the current value can
    // still be shown. The entry goes when another language is set: 104 items with it, 103 without.
    s.setLanguage("xx-custom");
    auto* language = child<QComboBox>(&tab, "language");
    EXPECT_EQ(language->currentText(), "xx-custom");
    EXPECT_EQ(language->count(), 104);
    s.setLanguage("");
    EXPECT_EQ(language->currentText(), "Detect automatically");
    EXPECT_EQ(language->count(), 103);
}

TEST(GeneralTabTest, TalkHelpAndShortcutConflicts) {
    SettingsFixture f;
    AppSettings& s = *f.settings;
    s.setHotkey(HotkeyKey::rightOption);
    GeneralTab tab(f.services());
    EXPECT_EQ(tab.talkHelp(),
              "Hold Right Alt to talk and let go to insert. Tap it once for hands-free, then tap again "
              "to finish. Press Esc to cancel.");
    // With no shortcut for cancelling, the help text must not mention one, and hold mode has no
    // hands-free part, so both sentences disappear.
    s.setShortcut(ShortcutAction::cancel, std::nullopt);
    s.setTalkMode(TalkMode::hold);
    EXPECT_EQ(tab.talkHelp(), "Hold Right Alt while you talk; let go to insert. Quick taps are ignored.");
    EXPECT_EQ(labelText(&tab, "talkHelp"), tab.talkHelp());

    // The palette's combination is refused as the talk combination and for another shortcut.
    auto* talk = child<ShortcutRecorder>(&tab, "talkCombo");
    talk->beep = [] {};
    // start() puts the recorder in the state a click would, and handleKey then feeds it a key
    // code, modifiers and a text without a real key press.
    talk->start();
    talk->handleKey(40, KeyCombo::control | KeyCombo::option, QStringLiteral("k"));
    EXPECT_EQ(talk->error(), QStringLiteral("Already used for “Find anything (command palette)”"));
    EXPECT_EQ(s.talkCombo(), std::nullopt);
    // No second start() is needed, because the refusal left the recorder running. The letter comes
    // in as "j" and is stored as "J".
    talk->handleKey(38, KeyCombo::control | KeyCombo::option, QStringLiteral("j"));
    EXPECT_EQ(s.talkCombo(), (KeyCombo{38, KeyCombo::control | KeyCombo::option, "J"}));

    // The same conflict from the other side: a shortcut may not take the combination that was just
    // recorded for talking.
    auto* paste = child<ShortcutRecorder>(&tab, "shortcut:pasteLast");
    paste->beep = [] {};
    paste->start();
    paste->handleKey(38, KeyCombo::control | KeyCombo::option, QStringLiteral("j"));
    EXPECT_EQ(paste->error(), QStringLiteral("Already your talk key"));
    paste->handleKey(0, 0, QStringLiteral("a"));
    EXPECT_TRUE(paste->error().has_value());
    // No combination was accepted for this row, so the recording is ended by hand before another
    // recorder starts.
    paste->stop();
    // A bare key is fine for cancelling; re-recording a row's own combination is accepted.
    auto* cancel = child<ShortcutRecorder>(&tab, "shortcut:cancel");
    cancel->start();
    cancel->handleKey(0, 0, QStringLiteral("a"));
    EXPECT_EQ(s.shortcut(ShortcutAction::cancel), (KeyCombo{0, 0, "A"}));
    auto* palette = child<ShortcutRecorder>(&tab, "shortcut:palette");
    palette->start();
    palette->handleKey(40, KeyCombo::control | KeyCombo::option, QStringLiteral("k"));
    EXPECT_FALSE(palette->isRecording());

    // The reset covers more than the shortcut rows: the talk combination is cleared, the talk mode
    // goes from hold back to holdOrTap, and cancel returns to Esc. The button shows only while
    // something differs from the defaults, so it hides itself after its own click.
    auto* reset = child<QPushButton>(&tab, "resetShortcuts");
    EXPECT_TRUE(shown(reset, &tab));
    reset->click();
    EXPECT_EQ(s.talkCombo(), std::nullopt);
    EXPECT_EQ(s.talkMode(), TalkMode::holdOrTap);
    EXPECT_EQ(s.hotkey(), HotkeyKey::rightOption);
    EXPECT_EQ(s.shortcut(ShortcutAction::cancel), (KeyCombo{53, 0, "Esc"}));
    EXPECT_EQ(child<ShortcutRecorder>(&tab, "shortcut:cancel")->combo(), (KeyCombo{53, 0, "Esc"}));
    EXPECT_FALSE(shown(reset, &tab));

    int practice = 0;
    // The notifications object outlives the test. Giving the tab as context ends the connection
    // with the tab, so a later signal cannot reach this local counter.
    QObject::connect(&AppNotifications::shared(), &AppNotifications::openPractice, &tab, [&] { ++practice; });
    child<QPushButton>(&tab, "practice")->click();
    EXPECT_EQ(practice, 1);
}

TEST(GeneralTabTest, MicrophoneChoices) {
    // The automatic field is the device that the automatic choice would use, or nothing when there
    // is none; the label of the first entry depends on it.
    struct Case {
        const char* name;
        std::vector<AudioDevice> devices;
        std::optional<QString> automatic;
        QString chosen;
        QStringList labels; // "" = divider
    };
    const QList<Case> cases{
        {"no device", {}, std::nullopt, "", {"Automatic (none found)", ""}},
        {"loopback marked",
         {{1, "mic", "Desk Mic"}, {2, "mon", "Monitor of Speakers"}},
         "Desk Mic",
         "",
         {"Automatic (Desk Mic)", "", "Desk Mic", "Monitor of Speakers (system audio)"}},
        {"remembered but gone",
         {{1, "mic", "Desk Mic"}},
         "Desk Mic",
         "usb-gone",
         {"Automatic (Desk Mic)", "", "Desk Mic", "Not connected: using Automatic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        f.devices = c.devices;
        f.automatic = c.automatic;
        // The device with this uid counts as system audio, which adds "(system audio)" to its
        // label in the second case.
        f.loopbacks = {"mon"};
        f.settings->setInputDeviceUID(c.chosen);
        GeneralTab tab(f.services());
        tab.reloadDevices();
        QStringList labels;
        for (const auto& [uid, label] : tab.microphoneChoices())
            labels << (label.isNull() ? QString("") : label);
        EXPECT_EQ(labels, c.labels);
        auto* box = child<QComboBox>(&tab, "inputDeviceUID");
        // An empty choice means Automatic, the first entry. The one case with a chosen device
        // names a uid that is not in the list, and its entry is added at the end.
        EXPECT_EQ(box->currentText(), c.chosen.isEmpty() ? c.labels.first() : c.labels.last());
        EXPECT_EQ(shown(child<QCheckBox>(&tab, "preferBuiltInMic"), &tab), c.chosen.isEmpty());
    }

    // A device plugged in while the tab shows is offered without reopening it.
    SettingsFixture f;
    GeneralTab tab(f.services());
    tab.show();
    f.devices = {{7, "new", "New Headset"}};
    // Neither reloadDevices() nor a new tab is involved: the signal alone has to refill the list,
    // and before it returns, as the next line does not wait.
    Q_EMIT AppNotifications::shared().audioDevicesChanged();
    EXPECT_GE(child<QComboBox>(&tab, "inputDeviceUID")->findText("New Headset"), 0);
}

TEST(GeneralTabTest, BlockedAppsAreAddedOnceAndRemovedByTheirButton) {
    QTemporaryDir dir;
    // Returns the full path of the file. It is closed when the function ends, so its contents are
    // complete before the tab reads them.
    const auto write = [&](const QString& file, const QByteArray& text) {
        QFile out(dir.filePath(file));
        out.open(QIODevice::WriteOnly);
        out.write(text);
        return out.fileName();
    };
    const QString firefox = write("firefox.desktop", "[Desktop Entry]\nType=Application\nName=Firefox\n");
    const QString notes =
        write("org.example.Notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\n");
    const QString link = write("site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n");
    const QString text = write("readme.txt", "hello");

    SettingsFixture f;
    GeneralTab tab(f.services());
    auto* add = child<QPushButton>(&tab, "addBlockedApp");
    EXPECT_EQ(add->text(), "Choose apps…");
    // Five paths go in and two ids come out, in the order chosen: the link is not an application,
    // the text file is no desktop entry, and the second Firefox is a duplicate. The file
    // firefox.desktop is stored as org.mozilla.firefox, so an id need not equal the file name.
    f.chosenApps = {firefox, link, text, notes, firefox};
    add->click();
    settle();
    EXPECT_EQ(f.settings->blockedApps(), (QStringList{"org.mozilla.firefox", "org.example.Notes"}));
    EXPECT_EQ(child<QPushButton>(&tab, "addBlockedApp")->text(), "Add app…");
    QStringList names;
    for (QLabel* label : child<QWidget>(&tab, "blockedApps")->findChildren<QLabel*>())
        names << label->text();
    // The second app is listed by its id although its desktop file says Name=Notes, so the label
    // is not taken from the chosen file.
    EXPECT_EQ(names, (QStringList{"Firefox", "org.example.Notes"}));

    f.chosenApps = {notes};
    // The button is looked up again because the row is rebuilt when the list changes, and the
    // earlier pointer may no longer be valid.
    child<QPushButton>(&tab, "addBlockedApp")->click();
    settle();
    EXPECT_EQ(f.settings->blockedApps().size(), 2);

    child<QToolButton>(&tab, "unblock:org.mozilla.firefox")->click();
    settle();
    EXPECT_EQ(f.settings->blockedApps(), (QStringList{"org.example.Notes"}));
    f.reopen();
    EXPECT_EQ(f.settings->blockedApps(), (QStringList{"org.example.Notes"}));
}

TEST(GeneralTabTest, LaunchAtLoginShowsTheRealStateAfterARefusal) {
    SettingsFixture f;
    // The click ticks the box before the system has answered, so after a refusal the tab has to
    // untick it again.
    f.login.refuse = true;
    GeneralTab tab(f.services());
    auto* box = child<QCheckBox>(&tab, "launchAtLogin");
    box->click();
    EXPECT_FALSE(box->isChecked());
    // The refused registration is followed by one removal request.
    EXPECT_EQ(f.login.requests, (QList<bool>{true, false}));
    f.login.refuse = false;
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(f.login.enabled);
    // A second tab is built without any saved choice being set by the test, and it has to show the
    // state that the registration left behind.
    GeneralTab reopened(f.services());
    EXPECT_TRUE(child<QCheckBox>(&reopened, "launchAtLogin")->isChecked());
}

TEST(GeneralTabTest, PermissionRowsFollowThePollAndGrantAsTheStatusAsks) {
    SettingsFixture f;
    // The status decides what the button does: while it is undetermined, a click asks for the
    // permission; once it is denied, a click opens the settings page instead.
    f.permissions.microphone = AuthorizationStatus::notDetermined;
    GeneralTab tab(f.services());
    tab.show();
    ASSERT_TRUE(tab.permissions().isPolling());
    auto* grantMic = child<QPushButton>(&tab, "grant:microphone");
    auto* grantAx = child<QPushButton>(&tab, "grant:accessibility");
    EXPECT_TRUE(shown(grantMic, &tab));
    grantMic->click();
    // The request is made in the background, so its count is waited for.
    EXPECT_TRUE(testing::waitFor([&] { return f.permissions.microphoneRequests == 1; }));
    f.permissions.microphone = AuthorizationStatus::denied;
    // Refreshes at once instead of waiting for the next poll. The answer still arrives later, and
    // the button must not be clicked again before the tab knows the new status.
    tab.permissions().refresh();
    ASSERT_TRUE(
        testing::waitFor([&] { return tab.permissions().microphone() == AuthorizationStatus::denied; }));
    grantMic->click();
    EXPECT_EQ(f.permissions.calls().last(), Permissions::microphoneSettingsLink);
    grantAx->click();
    EXPECT_TRUE(f.permissions.calls().contains("accessibility?"));

    f.permissions.microphone = AuthorizationStatus::authorized;
    f.permissions.accessibility = true;
    tab.permissions().refresh();
    ASSERT_TRUE(testing::waitFor([&] { return tab.permissions().accessibility(); }));
    EXPECT_FALSE(shown(grantMic, &tab));
    EXPECT_FALSE(shown(grantAx, &tab));
    // Polling follows the tab's visibility, so a hidden tab stops asking the system.
    tab.hide();
    EXPECT_FALSE(tab.permissions().isPolling());
}

TEST(GeneralTabTest, OnlyTheNewestModelStatusIsShownAndADownloadReportsItsFailure) {
    SettingsFixture f;
    // The checks for the first language hang until the newest one has answered; the pool may run
    // them in any order.
    const auto stale = std::make_shared<testing::Gate>();
    f.localStatus = [stale](const QString& language) {
        if (language == QLatin1String("de")) return QStringLiteral("Ready");
        stale->wait();
        return QStringLiteral("Model not downloaded yet");
    };
    f.settings->setProvider(Provider::local);
    GeneralTab tab(f.services());
    EXPECT_EQ(tab.localStatus(), "Checking…");
    // Starts another check for the first language while the earlier one hangs, so there is more
    // than one old answer to ignore.
    tab.refreshLocalStatus();
    f.settings->setLanguage("de");
    EXPECT_TRUE(testing::waitFor([&] { return tab.localStatus() == "Ready"; }));
    // Now the old checks answer after the newest. settle() gives their results time to arrive;
    // without it the next check could pass before they had any chance to overwrite "Ready".
    stale->open();
    settle();
    EXPECT_EQ(tab.localStatus(), "Ready");
    EXPECT_EQ(labelText(&tab, "localStatus"), "Ready");

    const auto release = std::make_shared<testing::Gate>();
    f.localStatus = [](const QString&) { return QStringLiteral("Model not downloaded yet"); };
    // The download waits at its gate, so the busy state can be read, and then fails by throwing.
    // The tab has to turn that into the error's message.
    f.download = [release](const QString&) {
        release->wait();
        throw LocalSpeechError::notAuthorized();
    };
    // A third language starts a new check with the replaced function, which brings up the download
    // button.
    f.settings->setLanguage("fr");
    EXPECT_TRUE(testing::waitFor([&] { return tab.localStatus() == "Model not downloaded yet"; }));
    auto* button = child<QPushButton>(&tab, "downloadLocal");
    ASSERT_TRUE(shown(button, &tab));
    button->click();
    EXPECT_EQ(button->text(), "Downloading…");
    // Disabled while it runs, so a second click cannot start another download.
    EXPECT_FALSE(button->isEnabled());
    // Hold the status check the failed download starts, so the failure can be read first.
    const auto later = std::make_shared<testing::Gate>();
    f.localStatus = [later](const QString&) {
        later->wait();
        return QStringLiteral("Model not downloaded yet");
    };
    release->open();
    EXPECT_TRUE(testing::waitFor([&] { return !tab.downloading(); }));
    EXPECT_EQ(tab.localStatus(), LocalSpeechError::notAuthorized().message());
    EXPECT_EQ(button->text(), "Download");
    // Lets the held check finish, so no thread is left waiting at the gate when the test ends.
    later->open();
    settle();
}

TEST(GeneralTabTest, CaptionsShowTheModelRowUntilTheModelIsReady) {
    SettingsFixture f;
    f.localStatus = [](const QString&) { return QStringLiteral("Language not supported"); };
    f.settings->setProvider(Provider::groq);
    // Turns off the other settings that could ask for the on-device model, so the captions box
    // alone decides whether the row shows.
    f.settings->setOfflineFallback(false);
    f.settings->setLivePreview(false);
    GeneralTab tab(f.services());
    auto* row = tab.findChild<QWidget*>("row:On-device speech model");
    EXPECT_FALSE(shown(row, &tab));
    child<QCheckBox>(&tab, "showCaptions")->click();
    // The row has to stay for any status other than ready, including a language for which there is
    // no model to download.
    EXPECT_TRUE(testing::waitFor([&] { return tab.localStatus() == "Language not supported"; }));
    EXPECT_TRUE(shown(row, &tab));
}

} // namespace
} // namespace talvoren
