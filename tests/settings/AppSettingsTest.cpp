/*
 * Checks how AppSettings loads, converts, stores and announces its values, and how provider keys
 * travel through Keychain. Most tests fill a preferences store, build AppSettings over it and
 * compare properties, signals and written entries. The later tests use a secret store that blocks
 * on a prompt: a worker waits inside it while the main thread has to carry on, and the prompt must
 * be answered before the test waits for that work. Keychain writes run in the background, so they
 * are finished before a store is inspected. The last test sends the values through a real INI
 * file.
 */
#include "settings/AppSettings.h"

#include "dictation/Pipeline.h"
#include "platform/AppIdentity.h"
#include "platform/linux/IniPreferences.h"
#include "settings/Keychain.h"
#include "support/AskingSecretStore.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace talvoren {
namespace {

using testing::MemoryPreferences;
using testing::MemorySecretStore;

// The stores live as long as the test, while the settings are made anew with each load, so a
// second load sees what the first one left behind, as after a restart.
class AppSettingsTest : public ::testing::Test {
protected:
    MemoryPreferences standard;
    MemoryPreferences scratch;
    MemorySecretStore secrets;
    LocaleInfo locale{QStringLiteral("US"), {QStringLiteral("en-US")}};

    // Reads the stores and the locale as they are at the moment of the call, so changes to them
    // must come before it.
    std::unique_ptr<AppSettings> load() {
        return std::make_unique<AppSettings>(standard, scratch, secrets, locale);
    }
    // Writes straight into the store and not through Keychain, so the key is there at once with no
    // background write to wait for.
    void storeKey(const QString& account, const QString& key) {
        secrets.write(QStringLiteral("com.talvoren.app"), account, key);
    }
    // A missing item reads as an empty string, which is how tests see that a key was removed or
    // never stored.
    QString keyOf(const QString& account) {
        return secrets.read(QStringLiteral("com.talvoren.app"), account).value_or(QString());
    }
    // The flag is static, so it is cleared after each test, even one that stopped early at a
    // failed assertion.
    void TearDown() override { AppSettings::testRun = false; }
};

TEST_F(AppSettingsTest, EmptyDomainGivesFirstRunDefaults) {
    const auto s = load();
    EXPECT_EQ(s->provider(), Provider::local);
    EXPECT_FALSE(s->showAdvanced());
    EXPECT_EQ(s->playbackMode(), PlaybackMode::ask);
    EXPECT_EQ(s->soundTheme(), SoundTheme::chimes);
    EXPECT_EQ(s->hotkey(), HotkeyKey::fn);
    EXPECT_FALSE(s->talkCombo());
    EXPECT_EQ(s->cleanupMode(), CleanupMode::automatic);
    EXPECT_EQ(s->defaultTone(), Tone::casual);
    // Asserted and not merely expected, since first() and last() below must not be called on an
    // empty list.
    ASSERT_EQ(s->toneRules().size(), 7);
    EXPECT_EQ(s->toneRules().first().bundleID, "org.mozilla.Thunderbird");
    EXPECT_EQ(s->toneRules().last().tone, Tone::veryCasual);
    EXPECT_EQ(s->spokenLanguages().value(0), "en");
    EXPECT_FALSE(s->indicSpeech());
    EXPECT_EQ(s->handsFreePause(), 2.5);
    EXPECT_EQ(s->indicatorScale(), 1.0);
    EXPECT_EQ(s->customTheme(), UserTheme::starter());
    EXPECT_EQ(s->regionalFormat(), RegionalFormat::none);
    EXPECT_TRUE(s->addTrailingSpace());
    EXPECT_FALSE(s->shareUsage());
    EXPECT_EQ(s->baseURL(), "");

    // Loading writes only the two migration flags, and the advanced settings' first state, which
    // a provider chosen later must not change.
    EXPECT_EQ(standard.allKeys(),
              (QStringList{"migrated.autoCleanup", "migrated.fastCleanup", "showAdvanced"}));
    // A normal run leaves the scratch store alone; only test runs write there.
    EXPECT_EQ(scratch.totalWrites(), 0);
}

// The built-in styles name programs a Linux desktop runs, under the identifier the workspace
// reports for each, so every rule can take effect.
TEST(AppSettingsDefaults, EachBuiltInStyleMatchesALinuxProgram) {
    // Lists the programs in the same order as the built-in rules, because the two are compared by
    // index.
    const struct {
        const char* desktopId;
        const char* wmClass;
        const char* appName;
        Tone tone;
    } cases[] = {
        {"thunderbird", "thunderbird", "Thunderbird", Tone::formal},
        {"org.gnome.Evolution", "evolution", "Evolution", Tone::formal},
        {"libreoffice-writer", "libreoffice-writer", "LibreOffice Writer", Tone::formal},
        {"com.slack.Slack", "Slack", "Slack", Tone::casual},
        {"org.telegram.desktop", "TelegramDesktop", "Telegram", Tone::veryCasual},
        {"", "whatsapp-for-linux", "WhatsApp", Tone::veryCasual},
        {"", "discord", "Discord", Tone::veryCasual},
    };
    const QList<AppToneRule>& rules = AppSettings::defaultToneRules();
    ASSERT_EQ(rules.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The last two programs have no desktop id, so their identifier has to come from the
        // window class.
        const QString id = AppIdentity::bundleIdentifier(QString::fromUtf8(c.desktopId), QString(),
                                                         QString::fromUtf8(c.wmClass));
        EXPECT_EQ(rules[int(i)].bundleID, id) << c.appName;
        EXPECT_EQ(rules[int(i)].appName, QString::fromUtf8(c.appName));
        EXPECT_EQ(rules[int(i)].tone, c.tone) << c.appName;
    }
}

TEST_F(AppSettingsTest, ProviderComesFromTheKeychainWhenNotStored) {
    // The key is stored before the load, which finds no chosen provider and takes the one that has
    // a key.
    storeKey("groq", "gsk_1");
    auto s = load();
    EXPECT_EQ(s->provider(), Provider::groq);
    EXPECT_EQ(s->apiKey(), "gsk_1");
    EXPECT_EQ(s->baseURL(), defaultBaseURL(Provider::groq));
    EXPECT_FALSE(s->showAdvanced());

    // A provider stored later changes nothing the user saw: the advanced settings stay off.
    standard.setString("provider", "mystery");
    // "mystery" names no provider, so the load falls back to the key again. The advanced settings
    // were stored as off by the first load, and that entry now outweighs the presence of a
    // provider.
    s = load();
    EXPECT_EQ(s->provider(), Provider::groq);
    EXPECT_FALSE(s->showAdvanced());
    // An earlier version's user, whose settings hold a provider and no such choice, gets them on,
    // and keeps them on.
    standard.remove("showAdvanced");
    s = load();
    EXPECT_TRUE(s->showAdvanced()) << "any stored provider entry shows the advanced tab";
    // The previous load stored the advanced settings as on, so they stay on even though the
    // provider entry that caused it is gone.
    standard.remove("provider");
    s = load();
    EXPECT_TRUE(s->showAdvanced());
    standard.setString("provider", "mystery");

    // A readable provider wins over the stored Groq key. OpenAI has no key of its own, so the key
    // is empty and not Groq's.
    standard.setString("provider", "openai");
    s = load();
    EXPECT_EQ(s->provider(), Provider::openai);
    EXPECT_EQ(s->apiKey(), "");
}

// The pause is held between 1.5 and 5 and the scale between 0.8 and 1.4: a stored 10 loads as 5,
// and a scale of 0.5 as 0.8. A value that is no number, such as text or a Boolean, gives the
// default instead, while NaN ends at the lower bound.
TEST_F(AppSettingsTest, ClampsApplyOnLoadOnly) {
    const struct {
        const char* key;
        QVariant stored;
        double expected;
    } cases[] = {
        {"handsFreePause", 10.0, 5.0},
        {"handsFreePause", 0.5, 1.5},
        {"handsFreePause", QStringLiteral("long"), 2.5},
        {"handsFreePause", std::numeric_limits<double>::quiet_NaN(), 1.5},
        {"handsFreePause", 3.25, 3.25},
        {"indicatorScale", 2.0, 1.4},
        {"indicatorScale", 0.5, 0.8},
        {"indicatorScale", true, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(c.key, c.stored.toString()).toStdString());
        standard.setValue(c.key, c.stored);
        const auto s = load();
        // Each row concerns one of two properties, so the getter is picked by the row's key.
        EXPECT_EQ(QString(c.key) == "handsFreePause" ? s->handsFreePause() : s->indicatorScale(), c.expected);
        // Removed again so that a row's value does not carry over into the next load.
        standard.remove(c.key);
    }

    const auto s = load();
    // The setter takes 7 as it is and stores it. Only the next load would bring it down to 5.
    s->setHandsFreePause(7);
    EXPECT_EQ(standard.doubleValue("handsFreePause"), 7.0);
    EXPECT_EQ(s->handsFreePause(), 7.0);
}

// The two old Booleans serve as a fallback for entries that are not stored yet. Not muting becomes
// hearing, and sounds turned off become the off theme.
TEST_F(AppSettingsTest, OldSwitchesPickPlaybackAndSounds) {
    standard.setBool("muteWhileDictating", false);
    standard.setBool("playSounds", false);
    auto s = load();
    EXPECT_EQ(s->playbackMode(), PlaybackMode::hear);
    EXPECT_EQ(s->soundTheme(), SoundTheme::off);

    // The old switch being on does not turn into the mute mode; it leads to the same "ask" as
    // having no entry.
    standard.setBool("muteWhileDictating", true);
    standard.setString("playSounds", "yes"); // not a Boolean
    s = load();
    EXPECT_EQ(s->playbackMode(), PlaybackMode::ask);
    EXPECT_EQ(s->soundTheme(), SoundTheme::chimes);

    // Both old switches say one thing and the new entries another, and the new entries win.
    standard.setBool("muteWhileDictating", false);
    standard.setString("playbackMode", "mute");
    standard.setBool("playSounds", false);
    standard.setString("soundTheme", "classic");
    s = load();
    EXPECT_EQ(s->playbackMode(), PlaybackMode::mute);
    EXPECT_EQ(s->soundTheme(), SoundTheme::classic);
}

TEST_F(AppSettingsTest, RegionalFormatFollowsTheLocaleRegion) {
    const struct {
        const char* region;
        RegionalFormat expected;
    } cases[] = {{"IN", RegionalFormat::india}, {"US", RegionalFormat::none}, {"", RegionalFormat::none}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        // The region belongs to the fixture and is handed over at the load, so it is changed
        // before that call.
        locale.region = c.region;
        EXPECT_EQ(load()->regionalFormat(), c.expected);
    }
    // A stored format wins over the region: India would give its own format, but the stored "uk"
    // stays.
    standard.setString("regionalFormat", "uk");
    locale.region = "IN";
    EXPECT_EQ(load()->regionalFormat(), RegionalFormat::uk);
}

TEST_F(AppSettingsTest, OnceOnlyMigrations) {
    // The provider is stored too, so that the Groq entry below is the one the cleanupModel
    // property reads.
    standard.setString("provider", "groq");
    standard.setString("cleanupModel.groq", "llama-3.3-70b-versatile");
    standard.setString("cleanupMode", "apple");
    auto s = load();
    EXPECT_EQ(s->cleanupModel(), defaultCleanupModel(Provider::groq));
    EXPECT_FALSE(standard.contains("cleanupModel.groq"));
    // The old mode is dropped in favour of the automatic one, and its entry is removed, not
    // rewritten.
    EXPECT_EQ(s->cleanupMode(), CleanupMode::automatic);
    EXPECT_FALSE(standard.contains("cleanupMode"));

    // After the flags are set, the same values stay.
    standard.setString("cleanupModel.groq", "llama-3.3-70b-versatile");
    standard.setString("cleanupMode", "apple");
    s = load();
    EXPECT_EQ(s->cleanupModel(), "llama-3.3-70b-versatile");
    EXPECT_EQ(s->cleanupMode(), CleanupMode::apple);
}

// Dropping takes the known trigger together with its placeholder text. The first and third entries
// go; "sign off" and "my email" with real text stay, and so does "brb", though its text contains
// "Your Name".
TEST_F(AppSettingsTest, LegacyPlaceholderSnippetsAreDroppedOnLoad) {
    const QList<Snippet> stored{
        {"sign off", "Best,\nYour Name"},   {"sign off", "Cheers, Asha"},
        {"my email", "you@example.com"},    {"my email", "asha@talvoren.test"},
        {"brb", "be right back Your Name"},
    };
    QJsonArray array;
    for (const Snippet& sn : stored)
        array.append(sn.toJson());
    // This is the one write that the last check counts. A load that stored the filtered list would
    // make it two.
    standard.setJson("snippets", array);

    const auto s = load();
    QStringList kept;
    for (const Snippet& sn : s->snippets())
        kept << sn.trigger + "=" + sn.expansion;
    EXPECT_EQ(kept, (QStringList{"sign off=Cheers, Asha", "my email=asha@talvoren.test",
                                 "brb=be right back Your Name"}));
    EXPECT_EQ(standard.writes("snippets"), 1) << "the filtered list is not written back at load";
}

TEST_F(AppSettingsTest, IndicSpeechDefaultFollowsSpokenLanguages) {
    standard.setJson("spokenLanguages", QJsonArray{"en", "hi"});
    EXPECT_TRUE(load()->indicSpeech());
    // An explicit off wins over the default that Hindi among the spoken languages would give.
    standard.setBool("indicSpeech", false);
    EXPECT_FALSE(load()->indicSpeech());
}

TEST_F(AppSettingsTest, DefaultSpokenLanguagesFromTheSystem) {
    // English comes first, region tags are cut to the language, and repeats and unknown codes are
    // skipped. At most three languages are taken from the system: in the second row fr, de and es
    // are, with en put in front, while in the last row en, fr and de use up the three and es is
    // left out. The Indian region adds Hindi if it is missing, so ta-IN gives en, ta, hi.
    const struct {
        QStringList preferred;
        const char* region;
        QStringList expected;
    } cases[] = {
        {{"en-US"}, "US", {"en"}},
        {{"fr-FR", "de-DE", "es-ES", "it-IT"}, "FR", {"en", "fr", "de", "es"}},
        {{"hi-IN", "en-IN"}, "IN", {"en", "hi"}},
        {{"ta-IN"}, "IN", {"en", "ta", "hi"}},
        {{"xx-YY", "C"}, "", {"en"}},
        {{"en-US", "en", "hi-IN", "hi"}, "", {"en", "hi"}},
        {{"en-GB", "en", "fr-FR", "fr", "de", "es"}, "", {"en", "fr", "de"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred.join(',').toStdString());
        EXPECT_EQ(AppSettings::defaultSpokenLanguages(LocaleInfo{c.region, c.preferred}), c.expected);
    }
}

TEST_F(AppSettingsTest, OneUnreadableEntryFallsBackAlone) {
    // This entry and the known names at the end are sound. They sit among the bad ones to show
    // that a failure in one entry does not stop the others from loading.
    standard.setString("hotkey", "rightOption");
    // Valid JSON of the wrong shape, while the next entry is no JSON at all and the one after it
    // is an empty array where a combination belongs. Each gives its property's default.
    standard.setString("toneRules", "[{\"id\": 1}]");
    standard.setString("dictionary", "{not json");
    standard.setString("talkCombo", "[]");
    // Text that is no Boolean is not taken as off; the default, on, applies.
    standard.setValue("addTrailingSpace", QStringLiteral("perhaps"));
    standard.setString("indicatorStyle", "Orb");
    standard.setJson("knownNames", QJsonArray{"Asha", "Ravi"});

    const auto s = load();
    EXPECT_EQ(s->hotkey(), HotkeyKey::rightOption);
    EXPECT_EQ(s->toneRules().size(), 7);
    EXPECT_TRUE(s->dictionary().isEmpty());
    EXPECT_FALSE(s->talkCombo());
    EXPECT_TRUE(s->addTrailingSpace());
    EXPECT_EQ(s->indicatorStyle(), IndicatorStyle::halo);
    EXPECT_EQ(s->knownNames(), (QStringList{"Asha", "Ravi"}));
    // Nothing is written over the bad entries until their property changes.
    EXPECT_EQ(standard.stringValue("toneRules"), "[{\"id\": 1}]");
    EXPECT_EQ(standard.stringValue("dictionary"), "{not json");
}

// Writing and announcing are separate: the write happens on each assignment, the signal only when
// the value differs from the one held.
TEST_F(AppSettingsTest, EveryAssignmentWritesAndOnlyChangesSignal) {
    const auto s = load();
    int signals_ = 0;
    // Connected after the load, so only assignments made by the test are counted.
    QObject::connect(s.get(), &AppSettings::dictionaryChanged, [&] { ++signals_; });

    QStringList words = s->dictionary();
    words << "Talvoren";
    s->setDictionary(words);
    EXPECT_EQ(standard.writes("dictionary"), 1);
    EXPECT_EQ(standard.jsonValue("dictionary")->toArray(), QJsonArray{"Talvoren"});
    EXPECT_EQ(signals_, 1);

    // The same list again brings the write count to 2 and leaves the signal count at 1.
    s->setDictionary(words);
    EXPECT_EQ(standard.writes("dictionary"), 2) << "unchanged values are written too";
    EXPECT_EQ(signals_, 1) << "but announce nothing";
}

TEST_F(AppSettingsTest, CaptionsWarmUpOnlyWhenTurnedOn) {
    const auto s = load();
    QStringList warmUps;
    s->onCaptionsTurnedOn = [&](const QString& language) { warmUps << language; };
    // The callback is given the language in force, so that is set before captions are turned on.
    s->setLanguage("hi");
    s->setShowCaptions(true);
    // Captions are already on, so this assignment is written but starts no second warm-up; nor
    // does turning them off below.
    s->setShowCaptions(true);
    s->setShowCaptions(false);
    EXPECT_EQ(warmUps, QStringList{"hi"}) << "once per change from off to on";
    EXPECT_EQ(standard.writes("showCaptions"), 3);
}

TEST_F(AppSettingsTest, TalkComboNoneRemovesItsEntry) {
    const auto s = load();
    s->setTalkCombo(KeyCombo{49, KeyCombo::control, "Space"});
    EXPECT_TRUE(standard.contains("talkCombo"));
    // A fresh load over the same store shows that the combination can be read back, not just that
    // an entry exists.
    EXPECT_EQ(load()->talkCombo(), (KeyCombo{49, KeyCombo::control, "Space"}));
    // The absence of the entry is what means no combination, so it is removed and not stored as an
    // empty value.
    s->setTalkCombo(std::nullopt);
    EXPECT_FALSE(standard.contains("talkCombo"));
}

TEST_F(AppSettingsTest, ProviderSwitchRestoresEachProvidersValues) {
    storeKey("groq", "gsk_1");
    const auto s = load();
    ASSERT_EQ(s->provider(), Provider::groq);
    // These two go to entries that belong to Groq, the provider in force, which is why the switch
    // below can leave them behind and find them again.
    s->setBaseURL("https://groq.example/v1");
    s->setCleanupModel("fast-1");

    // Counted before the switch: the key, URL and models change as properties, but they are read
    // from the new provider's entries and must not be written.
    const int writesBefore = standard.totalWrites();
    s->setProvider(Provider::openai);
    EXPECT_EQ(standard.stringValue("provider"), "openai");
    EXPECT_EQ(standard.totalWrites(), writesBefore + 1) << "a switch writes only the provider";
    EXPECT_EQ(s->apiKey(), "");
    EXPECT_EQ(s->baseURL(), defaultBaseURL(Provider::openai));
    EXPECT_EQ(s->cleanupModel(), defaultCleanupModel(Provider::openai));
    EXPECT_EQ(keyOf("groq"), "gsk_1") << "the old provider's key is left alone";

    s->setApiKey("  sk-2\n");
    // Keys are written in the background, so the store may only be read once the writes are done.
    Keychain::finishWrites();
    EXPECT_EQ(keyOf("openai"), "sk-2") << "stored trimmed";
    // The property keeps the text as typed while the stored key is trimmed, so the user's field
    // does not change under the cursor.
    EXPECT_EQ(s->apiKey(), "  sk-2\n");

    s->setProvider(Provider::groq);
    EXPECT_EQ(s->apiKey(), "gsk_1");
    EXPECT_EQ(s->baseURL(), "https://groq.example/v1");
    EXPECT_EQ(s->cleanupModel(), "fast-1");
    // No transcription model was set under Groq, so this one comes from the default and not from a
    // stored entry.
    EXPECT_EQ(s->transcriptionModel(), defaultTranscriptionModel(Provider::groq));

    s->setApiKey("");
    Keychain::finishWrites();
    EXPECT_EQ(keyOf("groq"), "") << "an empty key removes the item";
}

TEST_F(AppSettingsTest, KeysNeverFallBackToPreferences) {
    // Made unavailable before the load, so both the switch and the typed key meet a store that
    // refuses.
    secrets.available = false;
    const auto s = load();
    QStringList messages;
    QObject::connect(s.get(), &AppSettings::keyNotSaved, [&](const QString& m) { messages << m; });

    s->setProvider(Provider::openai);
    EXPECT_TRUE(messages.isEmpty()) << "reloading the key on a switch writes nothing";
    s->setApiKey("sk-secret");
    // When this returns, the failed write has also been announced, so the messages can be counted
    // right away.
    Keychain::finishWrites();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages.first().isEmpty());
    // Searches the text of each stored entry, whatever its name, so a key saved under an
    // unexpected one would be found too.
    for (const QString& key : standard.allKeys())
        EXPECT_FALSE(standard.value(key).toString().contains("sk-secret")) << key.toStdString();
}

// A keyring that must be unlocked holds the write until the user answers its prompt: the app keeps
// answering meanwhile, the writes keep their order, and a refusal or a dismissed prompt is told.
TEST_F(AppSettingsTest, KeysAreWrittenOffTheMainThreadWhileTheKeyringAsks) {
    // A store whose first write blocks as if a prompt were open, until answerPrompt is called or a
    // minute passes. The mutex guards the prompt's state and the records, which the writing thread
    // and the test both use.
    struct AskingStore : SecretStore {
        // Holds only what was accepted, whereas the list of written secrets also records refused
        // attempts.
        MemorySecretStore inner;
        WriteResult answer = WriteResult::ok;
        std::mutex mutex;
        std::condition_variable answered;
        bool open = true;
        bool onMainThread = false;
        QStringList written;
        bool isAvailable() const override { return true; }
        std::optional<QString> read(const QString& service, const QString& account) const override {
            return inner.read(service, account);
        }
        WriteResult write(const QString& service, const QString& account, const QString& secret) override {
            // The lock is taken before the records are touched. Waiting on the condition gives it
            // up for the time being, which is what lets answerPrompt take it.
            std::unique_lock lock(mutex);
            // Once true it stays true, so a single write on the main thread is remembered,
            // whatever thread the later ones use.
            onMainThread = onMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
            // Held open far longer than any loaded machine needs; the old code sat here on the main thread.
            answered.wait_for(lock, std::chrono::seconds(60), [&] { return !open; });
            // One answer settles the prompt for good: the second write finds it closed and goes
            // straight through.
            open = false;
            written << secret;
            return answer == WriteResult::ok ? inner.write(service, account, secret) : answer;
        }
        // The state changes under the lock, so a waiting write cannot miss the answer. If the
        // answer comes first, the write finds the prompt already closed and does not wait.
        void answerPrompt() {
            std::lock_guard lock(mutex);
            open = false;
            answered.notify_all();
        }
    };
    const struct {
        SecretStore::WriteResult answer;
        const char* stored;
    } rows[] = {
        {SecretStore::WriteResult::ok, "sk-2"},
        {SecretStore::WriteResult::dismissed, ""},
        {SecretStore::WriteResult::failed, ""},
        {SecretStore::WriteResult::unavailable, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Keychain::message(row.answer).toStdString());
        // Each row gets its own store with the prompt open again. The settings are declared after
        // it and so go away first.
        AskingStore store;
        store.answer = row.answer;
        AppSettings s(standard, scratch, store, locale);
        s.setProvider(Provider::openai);
        QStringList messages;
        QObject::connect(&s, &AppSettings::keyNotSaved, [&](const QString& m) { messages << m; });

        s.setApiKey("sk-1");
        // The second key is typed while the first is still held by the prompt, so both writes have
        // to queue up in order.
        s.setApiKey(" sk-2 ");
        s.setProvider(Provider::groq);
        // Switching away and back makes the settings load the key anew. The store has neither key
        // yet, so the value must come from the write still waiting, which is trimmed.
        s.setProvider(Provider::openai);
        EXPECT_EQ(s.apiKey(), "sk-2") << "a key still being written reads back at once";

        bool answeredFromTheLoop = false;
        // A zero timer fires only when the main event loop runs, so its answer proves that the
        // main thread was not stuck in the store.
        QTimer::singleShot(0, [&] {
            answeredFromTheLoop = true;
            store.answerPrompt();
        });
        // Bounds the wait, so a loop that never delivers the timer fails the test and does not
        // hang it.
        QElapsedTimer waited;
        waited.start();
        while (!answeredFromTheLoop && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_TRUE(answeredFromTheLoop) << "the main loop ran while the prompt was open";
        // Called only after the prompt was answered, since it waits for the two queued writes,
        // which could not end before that.
        Keychain::finishWrites();

        // Taken because the records below were filled in on another thread.
        std::lock_guard lock(store.mutex);
        EXPECT_FALSE(store.onMainThread);
        EXPECT_EQ(store.written, QStringList({"sk-1", "sk-2"})) << "in the order typed, trimmed";
        EXPECT_EQ(store.inner.read("com.talvoren.app", "openai").value_or(QString()), row.stored);
        // Two keys were typed, so a refusal is told twice, once for each write.
        const QStringList told =
            row.answer == SecretStore::WriteResult::ok
                ? QStringList()
                : QStringList({Keychain::message(row.answer), Keychain::message(row.answer)});
        EXPECT_EQ(messages, told);
    }
}

// A locked keyring holding the key: the settings load without waiting on it, a take started
// before the read answers waits for the key off the main thread, and a dismissed read is told once
// and asked no more in the run.
TEST_F(AppSettingsTest, TheKeyIsReadOnceOffTheMainThreadAndATakeWaitsForIt) {
    const struct {
        SecretStore::WriteResult answer;
        const char* key;
    } rows[] = {
        {SecretStore::WriteResult::ok, "gsk_held"},
        {SecretStore::WriteResult::dismissed, ""},
        {SecretStore::WriteResult::failed, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Keychain::message(row.answer).toStdString());
        testing::AskingSecretStore store;
        // Placed in the inner store directly, so the key is there without any prompt or counted
        // read.
        store.inner.write(QStringLiteral("com.talvoren.app"), QStringLiteral("groq"),
                          QStringLiteral("gsk_held"));
        store.locked = true;
        // With Groq stored as the provider, the settings need this one key from the start, and the
        // read begins at the load.
        standard.setString("provider", "groq");
        AppSettings s(standard, scratch, store, locale);
        QStringList told;
        QObject::connect(&s, &AppSettings::keyNotRead, [&](const QString& m) { told << m; });
        EXPECT_FALSE(store.wroteOnMainThread()) << "the main thread never reads a keyring that asks";
        EXPECT_EQ(s.apiKey(), "") << "not yet known";

        Pipeline::Settings take = Pipeline::Settings::from(s);
        // Asserted, because without a pending key the worker below would never open the prompt
        // this test then waits for.
        ASSERT_TRUE(take.pendingKey) << "a take started now waits for the key";
        // The worker gets its own copy of the take and returns it once settled, so it shares no
        // settings object with the main thread.
        QFuture<Pipeline::Settings> settled = QtConcurrent::run([take]() mutable {
            take.settleKey();
            return take;
        });
        // Once the prompt is known to be open, an unfinished take proves that it is waiting and
        // not merely slow to start.
        ASSERT_TRUE(store.waitForPrompt());
        EXPECT_FALSE(settled.isFinished());
        // Unlocked by the answer: the reads after it need no prompt.
        if (row.answer == SecretStore::WriteResult::ok) store.locked = false;
        store.answer(row.answer);
        settled.waitForFinished();
        EXPECT_EQ(settled.result().endpoint.apiKey, row.key);
        // Whether the cloud can be used is settled along with the key: true once it arrives, false
        // when the read was refused.
        EXPECT_EQ(settled.result().canUseCloud, row.answer == SecretStore::WriteResult::ok);

        // The worker's copy is settled first; the settings get their key separately, when the main
        // thread handles the answer.
        ASSERT_TRUE(testing::waitFor([&] { return !s.pendingKey(); }, 60000));
        EXPECT_EQ(s.apiKey(), row.key);
        // A successful read has an empty message, so nothing is expected to be told for that row.
        const QString message = Keychain::readMessage(row.answer);
        EXPECT_EQ(told, message.isEmpty() ? QStringList() : QStringList{message});

        // Other secrets, a second load and the provider's switch back ask the keyring no more.
        EXPECT_EQ(Keychain::get(store, QStringLiteral("tavily")), "");
        // A second AppSettings over the same store, as another window might make, has to share the
        // answer and not ask for itself.
        AppSettings again(standard, scratch, store, locale);
        s.setProvider(Provider::openai);
        s.setProvider(Provider::groq);
        Keychain::finishWrites();
        // Delivers what background reads may have queued for the main thread, so the counts below
        // include a late prompt or message.
        QCoreApplication::processEvents();
        EXPECT_EQ(s.apiKey(), row.key);
        EXPECT_EQ(again.apiKey(), row.key);
        const int asked = store.reads();
        // After a refusal exactly one read may have reached the store. After an unlock, further
        // reads need no prompt, so their number is left open.
        EXPECT_TRUE(row.answer == SecretStore::WriteResult::ok || asked == 1) << asked << " prompts";
        EXPECT_FALSE(store.wroteOnMainThread());
        EXPECT_EQ(told.size(), message.isEmpty() ? 0 : 1) << "told once";
    }
}

// A secret the locked keyring would not give (its prompt dismissed) is read again by the next worker
// that needs it, once the keyring is open, though nothing has told the app that it was unlocked;
// while the keyring stays locked such a read asks again without a prompt. Alike for a request's
// provider key and for any other secret read off the main thread.
TEST_F(AppSettingsTest, AWorkerReadsAgainASecretTheKeyringWouldNotGive) {
    // Each row brings its own way of reading: a provider key through awaitedKey, which takes no
    // store, and another secret through get, which is handed one.
    const struct {
        const char* name;
        const char* account;
        std::function<QString(SecretStore&)> read;
        // The unlock heard (its retry made, the reads' holders not yet called back), or not yet.
        bool heard;
    } rows[] = {
        {"a request's provider key", "groq", [](SecretStore&) { return Keychain::awaitedKey(QStringLiteral("groq")); },
         false},
        {"a request's provider key, the unlock heard", "groq",
         [](SecretStore&) { return Keychain::awaitedKey(QStringLiteral("groq")); }, true},
        {"the web search's key", "tavily",
         [](SecretStore& store) { return Keychain::get(store, QStringLiteral("tavily")); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::AskingSecretStore store;
        store.inner.write(QStringLiteral("com.talvoren.app"), QString::fromLatin1(row.account),
                          QStringLiteral("held"));
        store.locked = true;
        // Names the store that awaitedKey reads from, since that call has no argument for it.
        Keychain::setProviderKeys(&store);
        // Declared after the store, so it runs before the store is destroyed and Keychain is not
        // left pointing at it.
        const auto unset = qScopeGuard([] { Keychain::setProviderKeys(nullptr); });
        // On a thread of its own, as a request or the agent's work runs.
        const auto onWorker = [](const std::function<QString()>& read) {
            QString value;
            std::thread([&] { value = read(); }).join();
            return value;
        };
        QString first;
        // This read blocks until the prompt is answered, so it needs a thread that the test can
        // leave waiting.
        std::thread asking([&] { first = Keychain::get(store, QString::fromLatin1(row.account)); });
        ASSERT_TRUE(store.waitForPrompt());
        store.answer(SecretStore::WriteResult::dismissed);
        // The join comes before the value is looked at, since the other thread writes to it.
        asking.join();
        EXPECT_EQ(first, "");
        // The keyring is still locked, so this read comes back empty. The count below stays at 1,
        // which shows that it opened no second prompt.
        EXPECT_EQ(onWorker([&] { return row.read(store); }), "");
        EXPECT_EQ(store.reads(), 1) << "a read prompted again";
        // Unlocked from another program.
        store.locked = false;
        // Without this call the worker has to find out by itself that the keyring is open; with it
        // the retry has already been made. Both must lead to the same value.
        if (row.heard) Keychain::retryReads(store);
        EXPECT_EQ(onWorker([&] { return row.read(store); }), "held");
        // Read twice, so that the value is shown to stay available after the first success.
        EXPECT_EQ(onWorker([&] { return row.read(store); }), "held");
    }
}

// A keyring reached over the bus, open or locked: at launch the main thread makes no call to it,
// not even to ask whether it is there or would ask, since any call may wait on a keyring busy
// with a prompt; every secret is read in the background and comes as the keyring answers.
TEST_F(AppSettingsTest, AtLaunchTheMainThreadNeverCallsAKeyringOverTheBus) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "open");
        testing::AskingSecretStore store;
        // Marks the store as one where any call may block, even a question about its state.
        store.overBus = true;
        store.inner.write(QStringLiteral("com.talvoren.app"), QStringLiteral("groq"),
                          QStringLiteral("gsk_held"));
        store.locked = locked;
        // Comes before the settings are built, so that the reads are under way when those first
        // ask for a key.
        Keychain::readAtLaunch(store);
        standard.setString("provider", "groq");
        AppSettings s(standard, scratch, store, locale);
        // Answered on the main thread without asking the store, as the count of main-thread calls
        // at the end confirms.
        EXPECT_TRUE(Keychain::isAvailable(store));
        EXPECT_EQ(Keychain::get(store, QStringLiteral("tavily")), "");
        // Read in the background: still on its way, or, on a quick keyring, already answered.
        EXPECT_TRUE(Keychain::readsLater(store, QStringLiteral("account-session")) ||
                    Keychain::known(store, QStringLiteral("account-session")));
        if (locked) {
            ASSERT_TRUE(store.waitForPrompt());
            // Unlocked before the answer is given, so the reads that go on from there meet an open
            // keyring.
            store.locked = false;
            store.answer(SecretStore::WriteResult::ok);
        }
        ASSERT_TRUE(testing::waitFor([&] { return s.apiKey() == "gsk_held"; }, 60000));
        // Checked after the key has arrived, so it covers the whole way from launch to the answer.
        EXPECT_EQ(store.mainThreadCalls(), 0);
        // Other background reads may still be using the store, which goes away at the end of this
        // round.
        Keychain::finishWrites();
    }
}

// With no provider chosen, a key found once the locked keyring answers still makes it the one.
TEST_F(AppSettingsTest, AProviderKeyReadLateStillPicksTheProvider) {
    testing::AskingSecretStore store;
    store.inner.write(QStringLiteral("com.talvoren.app"), QStringLiteral("groq"), QStringLiteral("gsk_late"));
    store.locked = true;
    // No provider is stored and the keyring has not answered, so the load can only settle for the
    // local one.
    AppSettings s(standard, scratch, store, locale);
    EXPECT_EQ(s.provider(), Provider::local) << "not yet known";
    ASSERT_TRUE(store.waitForPrompt());
    store.locked = false;
    store.answer(SecretStore::WriteResult::ok);
    // Runs the main loop until the answer arrives, since the provider changes there and not in the
    // worker.
    ASSERT_TRUE(testing::waitFor([&] { return s.provider() == Provider::groq; }, 60000));
    EXPECT_EQ(s.apiKey(), "gsk_late");
    EXPECT_TRUE(s.canUseCloud());
    // The provider found this way is held in memory only, so a later load decides again by the
    // keys it finds.
    EXPECT_FALSE(standard.contains("provider")) << "still not chosen by the user";
    EXPECT_FALSE(store.wroteOnMainThread());
}

TEST_F(AppSettingsTest, TestRunWritesToTheScratchSuite) {
    standard.setString("hotkey", "rightCommand");
    // Set before the load, so the settings are in a test run from the start. Reads still go to the
    // standard store and only writes are redirected.
    AppSettings::testRun = true;
    const auto s = load();
    EXPECT_EQ(s->hotkey(), HotkeyKey::rightCommand) << "values load from the user's domain";

    // Counted after the load, so that only the three assignments below are measured.
    const int before = standard.totalWrites();
    s->setHotkey(HotkeyKey::leftOption);
    s->setDictionary({"x"});
    s->setCleanupModel("m");
    EXPECT_EQ(standard.totalWrites(), before);
    EXPECT_EQ(standard.stringValue("hotkey"), "rightCommand");
    EXPECT_EQ(scratch.stringValue("hotkey"), "leftOption");
    EXPECT_TRUE(scratch.contains("dictionary"));
    // The entry's name carries the provider, which is the local one because none was stored and no
    // key exists.
    EXPECT_EQ(scratch.stringValue("cleanupModel.local"), "m");
}

// The real INI store reads every value back as text; each stored form must survive that.
TEST(AppSettingsIni, EveryKindOfValueSurvivesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Talvoren.conf");
    MemorySecretStore secrets;
    const LocaleInfo locale{"US", {"en-US"}};
    UserTheme saved{QUuid::createUuid(), "Night", "#112233", "#445566", "#778899"};
    {
        // The stores and settings in this inner scope are gone before the file is opened again, so
        // the values checked later can only come from the file.
        IniPreferences standard(path);
        IniPreferences scratch(dir.filePath("scratch.conf"));
        AppSettings s(standard, scratch, secrets, locale);
        s.setHotkey(HotkeyKey::rightShift);
        s.setTalkCombo(KeyCombo{49, KeyCombo::control | KeyCombo::option, "Space"});
        s.setShortcuts({{"cancel", KeyCombo{53, 0, "Esc"}}});
        s.setClearedShortcuts({"palette"});
        // The provider is set before the base URL, because the URL is stored under the provider in
        // force.
        s.setProvider(Provider::custom);
        s.setBaseURL("http://127.0.0.1:9/v1");
        s.setLanguage("hi");
        // The opposite of the default, so an entry lost on the way would show as true and be
        // noticed.
        s.setAddTrailingSpace(false);
        // A comma inside a word, a leading at sign and letters outside ASCII are what a list kept
        // as text could split or garble.
        s.setDictionary({"Talvoren", "a, b", "@home", "ünïcode"});
        // An empty list is a value too: it is assigned on purpose and has to come back empty.
        s.setBlockedApps({});
        s.setSnippets({{"brb", "be right back"}});
        s.setHandsFreePause(3.75);
        s.setSavedThemes({saved});
        s.setIndicatorTheme(IndicatorTheme::matrix);
        // Quotes, a semicolon, a line break and an equals sign can all mean something in an INI
        // file, so they must be stored in a way that keeps them plain text.
        s.setCustomInstructions("Use \"quotes\";\nand = signs");
        // Puts pending values into the file before the second set of objects reads it.
        standard.sync();
    }
    IniPreferences standard(path);
    IniPreferences scratch(dir.filePath("scratch.conf"));
    // Loads from text alone, so numbers, Booleans, enumerators and JSON values all have to be
    // parsed back to what was set above.
    AppSettings s(standard, scratch, secrets, locale);
    EXPECT_EQ(s.hotkey(), HotkeyKey::rightShift);
    EXPECT_EQ(s.talkCombo(), (KeyCombo{49, KeyCombo::control | KeyCombo::option, "Space"}));
    EXPECT_EQ(s.shortcuts().value("cancel"), (KeyCombo{53, 0, "Esc"}));
    EXPECT_EQ(s.clearedShortcuts(), (QSet<QString>{"palette"}));
    EXPECT_EQ(s.provider(), Provider::custom);
    EXPECT_EQ(s.baseURL(), "http://127.0.0.1:9/v1");
    EXPECT_EQ(s.language(), "hi");
    EXPECT_FALSE(s.addTrailingSpace());
    EXPECT_EQ(s.dictionary(), (QStringList{"Talvoren", "a, b", "@home", "ünïcode"}));
    EXPECT_TRUE(s.blockedApps().isEmpty());
    EXPECT_EQ(s.snippets().size(), 1);
    EXPECT_EQ(s.handsFreePause(), 3.75);
    EXPECT_EQ(s.savedThemes(), QList<UserTheme>{saved});
    EXPECT_EQ(s.indicatorTheme(), IndicatorTheme::matrix);
    EXPECT_EQ(s.customInstructions(), "Use \"quotes\";\nand = signs");
    // As first read, before a provider was chosen.
    EXPECT_FALSE(s.showAdvanced());
}

} // namespace
} // namespace talvoren
