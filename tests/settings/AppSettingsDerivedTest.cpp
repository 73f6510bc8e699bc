#include "settings/AppSettings.h"

#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

class AppSettingsDerivedTest : public ::testing::Test {
protected:
    testing::MemoryPreferences standard;
    testing::MemoryPreferences scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{"US", {"en-US"}}};

    const KeyCombo ctrlOptK{40, KeyCombo::control | KeyCombo::option, "K"};
    const KeyCombo esc{53, 0, "Esc"};
};

TEST_F(AppSettingsDerivedTest, CloudReadiness) {
    const struct {
        Provider provider;
        const char* key;
        bool canUseCloud;
        bool isReady;
    } cases[] = {
        {Provider::local, "", false, true},       {Provider::local, "sk", false, true},
        {Provider::custom, "", true, true},       {Provider::groq, "   ", false, false},
        {Provider::groq, "\t gsk \t", true, true}, {Provider::openai, "", false, false},
        {Provider::nebius, "k", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toRaw(c.provider).toStdString() + " '" + c.key + "'");
        settings.setProvider(c.provider);
        settings.setApiKey(c.key);
        EXPECT_EQ(settings.canUseCloud(), c.canUseCloud);
        EXPECT_EQ(settings.isReady(), c.isReady);
    }
}

TEST_F(AppSettingsDerivedTest, EndpointIsTrimmedAndNamesItsProvider) {
    settings.setProvider(Provider::custom);
    settings.setBaseURL("  http://127.0.0.1:8000/v1/ \t");
    settings.setApiKey(" key\n");
    settings.setTranscriptionModel(" whisper-1 ");
    settings.setCleanupModel("\tsmall ");
    settings.setSmartModel(" ");
    settings.setLanguage(" HI ");
    const ProviderEndpoint e = settings.endpoint();
    EXPECT_EQ(e.baseURL, "http://127.0.0.1:8000/v1");
    EXPECT_EQ(e.apiKey, "key");
    EXPECT_EQ(e.transcriptionModel, "whisper-1");
    EXPECT_EQ(e.cleanupModel, "small");
    EXPECT_EQ(e.smartModel, "");
    EXPECT_EQ(e.language, "hi");
    EXPECT_EQ(e.provider, "custom");
    EXPECT_EQ(settings.baseURL(), "  http://127.0.0.1:8000/v1/ \t") << "the stored value is left as typed";
}

TEST_F(AppSettingsDerivedTest, IndianSpeakersGetTheFullWhisperModel) {
    settings.setTranscriptionModel("whisper-large-v3-turbo");
    settings.setSpokenLanguages({"en", "hi"});
    EXPECT_EQ(settings.endpoint().transcriptionModel, "whisper-large-v3");
    EXPECT_EQ(settings.transcriptionModel(), "whisper-large-v3-turbo");
    settings.setSpokenLanguages({"en"});
    EXPECT_EQ(settings.endpoint().transcriptionModel, "whisper-large-v3-turbo");
    settings.setSpokenLanguages({"ta"});
    settings.setTranscriptionModel("whisper-1");
    EXPECT_EQ(settings.endpoint().transcriptionModel, "whisper-1") << "no other model is changed";
}

TEST_F(AppSettingsDerivedTest, ToneForABundleIdentifier) {
    EXPECT_EQ(settings.tone(std::nullopt), Tone::casual) << "rules exist but no identifier was given";
    EXPECT_EQ(settings.tone(QStringLiteral("com.apple.mail")), Tone::formal);
    EXPECT_EQ(settings.tone(QStringLiteral("com.apple.Mail")), Tone::casual) << "identifiers match exactly";
    settings.setDefaultTone(Tone::formal);
    EXPECT_EQ(settings.tone(QStringLiteral("org.example.unknown")), Tone::formal);

    auto rules = settings.toneRules();
    rules.append(AppToneRule("com.apple.mail", "Mail again", Tone::prompt));
    settings.setToneRules(rules);
    EXPECT_EQ(settings.tone(QStringLiteral("com.apple.mail")), Tone::formal) << "the first rule wins";
}

TEST_F(AppSettingsDerivedTest, LearnReplacesCaseVariantsAtTheEnd) {
    settings.setDictionary({"talvoren", "Kubernetes"});
    EXPECT_TRUE(settings.learn("  Talvoren \n"));
    EXPECT_EQ(settings.dictionary(), (QStringList{"Kubernetes", "Talvoren"}));
    EXPECT_FALSE(settings.learn("Kubernetes"));
    EXPECT_FALSE(settings.learn(" \t\n"));
    EXPECT_EQ(settings.dictionary(), (QStringList{"Kubernetes", "Talvoren"}));
    EXPECT_EQ(standard.jsonValue("dictionary")->toArray().size(), 2);
}

TEST_F(AppSettingsDerivedTest, TalkKeyLabel) {
    const struct {
        HotkeyKey key;
        const char* label;
    } cases[] = {{HotkeyKey::fn, "Fn"},
                 {HotkeyKey::rightOption, "Right ⌥"},
                 {HotkeyKey::rightCommand, "Right ⌘"},
                 {HotkeyKey::rightControl, "Right ⌃"},
                 {HotkeyKey::leftOption, "Left ⌥"},
                 {HotkeyKey::leftControl, "Left ⌃"},
                 {HotkeyKey::rightShift, "Right ⇧"}};
    for (const auto& c : cases) {
        settings.setHotkey(c.key);
        EXPECT_EQ(settings.talkKeyLabel(), QString::fromUtf8(c.label));
    }
    settings.setTalkCombo(KeyCombo{49, KeyCombo::option, "Space"});
    EXPECT_EQ(settings.talkKeyLabel(), QString::fromUtf8("⌥Space"));
}

TEST_F(AppSettingsDerivedTest, BuiltInShortcuts) {
    for (ShortcutAction a : allCases<ShortcutAction>()) {
        SCOPED_TRACE(toRaw(a).toStdString());
        EXPECT_EQ(settings.shortcut(a), AppSettings::builtInShortcut(a));
    }
    EXPECT_EQ(settings.shortcut(ShortcutAction::cancel), esc);
    EXPECT_EQ(settings.shortcut(ShortcutAction::palette), ctrlOptK);
    EXPECT_EQ(settings.shortcut(ShortcutAction::writeIn), (KeyCombo{37, 0xC0000, "L"}));
    EXPECT_FALSE(settings.shortcut(ShortcutAction::meeting));
}

TEST_F(AppSettingsDerivedTest, ClearingAndAssigning) {
    settings.setShortcut(ShortcutAction::cancel, std::nullopt);
    EXPECT_FALSE(settings.shortcut(ShortcutAction::cancel));
    EXPECT_EQ(standard.stringListValue("clearedShortcuts"), QStringList{"cancel"});

    const KeyCombo f5{96, 0, "F5"};
    settings.setShortcut(ShortcutAction::cancel, f5);
    EXPECT_EQ(settings.shortcut(ShortcutAction::cancel), f5);
    EXPECT_EQ(standard.stringListValue("clearedShortcuts"), QStringList{});
    EXPECT_TRUE(standard.jsonValue("shortcuts")->toObject().contains("cancel"));
}

TEST_F(AppSettingsDerivedTest, OwnerOfACombination) {
    EXPECT_EQ(settings.owner(ctrlOptK, ShortcutAction::handsFree, false),
              QString::fromUtf8("Already used for “Find anything (command palette)”"));
    EXPECT_FALSE(settings.owner(ctrlOptK, ShortcutAction::palette, false));

    settings.setTalkCombo(ctrlOptK);
    EXPECT_EQ(settings.owner(ctrlOptK, std::nullopt, false), "Already your talk key");
    EXPECT_EQ(settings.owner(ctrlOptK, std::nullopt, true),
              QString::fromUtf8("Already used for “Find anything (command palette)”"));

    settings.setShortcut(ShortcutAction::palette, std::nullopt);
    EXPECT_FALSE(settings.owner(ctrlOptK, std::nullopt, true)) << "a cleared built-in frees its keys";

    settings.setShortcut(ShortcutAction::scratchpad, esc);
    EXPECT_EQ(settings.owner(esc, std::nullopt, false), QString::fromUtf8("Already used for “Cancel dictation”"))
        << "the first action in case order wins";
}

} // namespace
} // namespace talvoren
