/*
 * Checks the values AppSettings works out from what is stored: cloud readiness, the trimmed
 * endpoint, the tone for an app or a focused field, the talk key's label, and the shortcuts in
 * force with their owners. A test sets properties on one AppSettings over in-memory stores and
 * reads the result back; several also look into the store to see which entry was written. The talk
 * key's label also depends on a keyboard predicate in TalkKeys, which is static state and has to
 * be cleared after use.
 */
#include "settings/AppSettings.h"

#include "settings/TalkKeys.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Starts with empty stores, so the built-in tone rules, shortcuts and default models apply until a
// test changes them. The standard store is the one tests look into to see what was written.
class AppSettingsDerivedTest : public ::testing::Test {
protected:
    testing::MemoryPreferences standard;
    testing::MemoryPreferences scratch;
    testing::MemorySecretStore secrets;
    // Holds on to the three stores above, so it is declared after them and destroyed first.
    AppSettings settings{standard, scratch, secrets, LocaleInfo{"US", {"en-US"}}};

    // These two equal the built-in shortcuts of the palette and of cancelling, which the owner
    // test relies on to provoke clashes.
    const KeyCombo ctrlOptK{40, KeyCombo::control | KeyCombo::option, "K"};
    const KeyCombo esc{53, 0, "Esc"};
};

// The local provider is ready without a key but never counts as cloud, even when a key is set. A
// custom provider needs no key, while the hosted ones do, and a key of nothing but white space
// counts as none.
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
        // The provider goes first because a key belongs to the provider in force: a switch reloads
        // the key, so one set earlier would go to the previous provider.
        settings.setProvider(c.provider);
        settings.setApiKey(c.key);
        EXPECT_EQ(settings.canUseCloud(), c.canUseCloud);
        EXPECT_EQ(settings.isReady(), c.isReady);
    }
}

// The endpoint is a cleaned copy of the settings: white space around each value goes, the base URL
// also loses its closing slash, and the language is lowercased, so " HI " becomes "hi".
TEST_F(AppSettingsDerivedTest, EndpointIsTrimmedAndNamesItsProvider) {
    settings.setProvider(Provider::custom);
    settings.setBaseURL("  http://127.0.0.1:8000/v1/ \t");
    settings.setApiKey(" key\n");
    settings.setTranscriptionModel(" whisper-1 ");
    settings.setCleanupModel("\tsmall ");
    // A single space trims down to an empty string, so the endpoint carries no smart model.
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

// The swap happens only while the endpoint is built, and only for the turbo model. With English
// and Hindi the endpoint names the full model while the property still gives turbo, and with
// English alone turbo goes through.
TEST_F(AppSettingsDerivedTest, IndianSpeakersGetTheFullWhisperModel) {
    settings.setTranscriptionModel("whisper-large-v3-turbo");
    settings.setSpokenLanguages({"en", "hi"});
    EXPECT_EQ(settings.endpoint().transcriptionModel, "whisper-large-v3");
    EXPECT_EQ(settings.transcriptionModel(), "whisper-large-v3-turbo");
    settings.setSpokenLanguages({"en"});
    EXPECT_EQ(settings.endpoint().transcriptionModel, "whisper-large-v3-turbo");
    // Tamil alone also asks for the full model, but the chosen one is not turbo, so there is
    // nothing to swap.
    settings.setSpokenLanguages({"ta"});
    settings.setTranscriptionModel("whisper-1");
    EXPECT_EQ(settings.endpoint().transcriptionModel, "whisper-1") << "no other model is changed";
}

TEST_F(AppSettingsDerivedTest, ToneForABundleIdentifier) {
    EXPECT_EQ(settings.tone(std::nullopt), Tone::casual) << "rules exist but no identifier was given";
    EXPECT_EQ(settings.tone(QStringLiteral("org.mozilla.Thunderbird")), Tone::formal);
    // Only the case of one letter differs from the built-in rule, which is enough to miss it and
    // get the default tone.
    EXPECT_EQ(settings.tone(QStringLiteral("org.mozilla.thunderbird")), Tone::casual)
        << "identifiers match exactly";
    // The default tone answers for identifiers that no rule names, so the unknown program below
    // turns formal.
    settings.setDefaultTone(Tone::formal);
    EXPECT_EQ(settings.tone(QStringLiteral("org.example.unknown")), Tone::formal);

    auto rules = settings.toneRules();
    // Appended behind the built-in rule for the same identifier. Rules are tried in list order, so
    // this later one never gets its turn.
    rules.append(AppToneRule("org.mozilla.Thunderbird", "Mail again", Tone::prompt));
    settings.setToneRules(rules);
    EXPECT_EQ(settings.tone(QStringLiteral("org.mozilla.Thunderbird")), Tone::formal)
        << "the first rule wins";
}

// The order of precedence is a rule for the program, then an agent recognised by its identifier or
// window title, then the default tone. The Thunderbird row shows the first step: its title is
// "Claude", yet the program's rule makes it formal.
TEST_F(AppSettingsDerivedTest, ToneForTheFocusedField) {
    auto focus = [](const char* bundleID, const char* title) {
        FocusContext c;
        c.bundleID = bundleID;
        c.windowTitle = title;
        return c;
    };
    const struct {
        FocusContext context;
        Tone expected;
    } cases[] = {
        {focus("com.openai.chat", ""), Tone::prompt},
        {focus("com.google.Chrome", "New chat - Claude"), Tone::prompt},
        {focus("com.google.Chrome", "Inbox - Gmail"), Tone::casual},
        {focus("com.apple.Terminal", "~/src: claude code"), Tone::prompt},
        {focus("com.apple.Terminal", "~/src: make"), Tone::casual},
        {focus("org.mozilla.Thunderbird", "Claude"), Tone::formal},
        {focus("", ""), Tone::casual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.context.bundleID + " / " + c.context.windowTitle).toStdString());
        EXPECT_EQ(settings.tone(c.context), c.expected);
    }

    auto rules = settings.toneRules();
    // The same program with a similar title gave the prompt tone in the table above; with a rule
    // of its own, the title no longer decides.
    rules.prepend(AppToneRule("com.apple.Terminal", "Terminal", Tone::formal));
    settings.setToneRules(rules);
    EXPECT_EQ(settings.tone(focus("com.apple.Terminal", "claude")), Tone::formal) << "a rule wins over an agent title";
    // With the automatic choice off, the chat program has no rule to fall back on and gets the
    // casual default.
    settings.setAutoPromptMode(false);
    EXPECT_EQ(settings.tone(focus("com.openai.chat", "")), Tone::casual);
}

// A resolved model is passed with its kind, the missing id, the id found and the provider that was
// asked. The tests follow which entry the new id lands in.
TEST_F(AppSettingsDerivedTest, ResolvedModelsGoToTheProviderThatFoundThem) {
    secrets.write("com.talvoren.app", "groq", "gsk");
    settings.setProvider(Provider::groq);
    // Stored with spaces around it. The missing id below has none and still matches, so the
    // comparison uses the trimmed value.
    settings.setSmartModel(" openai/gpt-oss-120b ");

    // The chat kind covers both the cleanup and the smart model. The missing id equals the smart
    // one, so only that is replaced and the cleanup model keeps its default.
    settings.applyResolvedModel(ModelResolver::Kind::chat, "openai/gpt-oss-120b", "openai/gpt-oss-200b", "groq");
    EXPECT_EQ(settings.smartModel(), "openai/gpt-oss-200b") << "the smart model was the missing one";
    EXPECT_EQ(settings.cleanupModel(), defaultCleanupModel(Provider::groq));

    // This missing id is not the smart model, so the replacement goes to the cleanup model.
    settings.applyResolvedModel(ModelResolver::Kind::chat, "qwen/old", "qwen/new", "groq");
    EXPECT_EQ(settings.cleanupModel(), "qwen/new");
    // An empty provider name stands for the current one, so the new id is stored under Groq.
    settings.applyResolvedModel(ModelResolver::Kind::transcription, "whisper-old", "whisper-new", "");
    EXPECT_EQ(settings.transcriptionModel(), "whisper-new");
    EXPECT_EQ(standard.stringValue("transcriptionModel.groq"), "whisper-new");

    // The answer arrives after the user switched to OpenAI: Groq's entry changes, OpenAI's stays.
    settings.setProvider(Provider::openai);
    settings.applyResolvedModel(ModelResolver::Kind::chat, "qwen/new", "qwen/newer", "groq");
    settings.applyResolvedModel(ModelResolver::Kind::transcription, "whisper-new", "whisper-3", "groq");
    EXPECT_EQ(settings.cleanupModel(), defaultCleanupModel(Provider::openai));
    EXPECT_EQ(settings.transcriptionModel(), defaultTranscriptionModel(Provider::openai));
    EXPECT_EQ(standard.stringValue("cleanupModel.groq"), "qwen/newer");
    EXPECT_EQ(standard.stringValue("transcriptionModel.groq"), "whisper-3");
    // OpenAI's cleanup model was read as a default all along, so no entry was created for it by
    // the late answer.
    EXPECT_FALSE(standard.contains("cleanupModel.openai"));
    // Switching back loads Groq's stored entry, which is how the late answer finally shows in the
    // property.
    settings.setProvider(Provider::groq);
    EXPECT_EQ(settings.cleanupModel(), "qwen/newer");
}

TEST_F(AppSettingsDerivedTest, LearnReplacesCaseVariantsAtTheEnd) {
    settings.setDictionary({"talvoren", "Kubernetes"});
    // The word is trimmed, entries that differ only in case are removed, and the new spelling goes
    // to the end: "talvoren", "Kubernetes" becomes "Kubernetes", "Talvoren". The result is true
    // because the list changed.
    EXPECT_TRUE(settings.learn("  Talvoren \n"));
    EXPECT_EQ(settings.dictionary(), (QStringList{"Kubernetes", "Talvoren"}));
    // A word already present in the same spelling changes nothing and keeps its place, and white
    // space alone is no word; both report false.
    EXPECT_FALSE(settings.learn("Kubernetes"));
    EXPECT_FALSE(settings.learn(" \t\n"));
    EXPECT_EQ(settings.dictionary(), (QStringList{"Kubernetes", "Talvoren"}));
    EXPECT_EQ(standard.jsonValue("dictionary")->toArray().size(), 2);
}

// The enumerators say option and command, while the label uses the names of a PC keyboard, Alt and
// Super.
TEST_F(AppSettingsDerivedTest, TalkKeyLabel) {
    const struct {
        HotkeyKey key;
        const char* label;
    } cases[] = {{HotkeyKey::fn, "Fn"},
                 {HotkeyKey::rightOption, "Right Alt"},
                 {HotkeyKey::rightCommand, "Right Super"},
                 {HotkeyKey::rightControl, "Right Ctrl"},
                 {HotkeyKey::leftOption, "Left Alt"},
                 {HotkeyKey::leftControl, "Left Ctrl"},
                 {HotkeyKey::rightShift, "Right Shift"}};
    for (const auto& c : cases) {
        settings.setHotkey(c.key);
        EXPECT_EQ(settings.talkKeyLabel(), QString::fromUtf8(c.label));
    }
    // The right Shift key from the table's last row is still chosen, but a combination takes its
    // place in the label.
    settings.setTalkCombo(KeyCombo{49, KeyCombo::option, "Space"});
    EXPECT_EQ(settings.talkKeyLabel(), QStringLiteral("Alt+Space"));
}

// A keyboard without the chosen key talks with right Control, and that is the key named.
TEST_F(AppSettingsDerivedTest, TheTalkKeyNamedIsTheOneThatWorks) {
    settings.setHotkey(HotkeyKey::fn);
    // The predicate describes a keyboard that lacks only the Fn key. It applies to the whole
    // process until it is replaced.
    TalkKeys::setKeyboardHas([](HotkeyKey key) { return key != HotkeyKey::fn; });
    EXPECT_EQ(settings.hotkey(), HotkeyKey::fn); // the choice stays as it was
    EXPECT_EQ(TalkKeys::working(HotkeyKey::fn), HotkeyKey::rightControl);
    EXPECT_EQ(TalkKeys::working(HotkeyKey::leftOption), HotkeyKey::leftOption);
    EXPECT_EQ(settings.talkKeyLabel(), QString::fromUtf8("Right Ctrl"));
    settings.setHotkey(HotkeyKey::rightOption);
    EXPECT_EQ(settings.talkKeyLabel(), QString::fromUtf8("Right Alt"));
    settings.setHotkey(HotkeyKey::fn);
    // A combination is named as it is, without the fallback, although the chosen single key is
    // again the missing one.
    settings.setTalkCombo(KeyCombo{49, KeyCombo::option, "Space"});
    EXPECT_EQ(settings.talkKeyLabel(), QStringLiteral("Alt+Space"));
    settings.setTalkCombo(std::nullopt);
    // An empty function removes the predicate, so Fn counts as present again. Without this, later
    // tests in the process would still see a keyboard that lacks it.
    TalkKeys::setKeyboardHas({});
    EXPECT_EQ(settings.talkKeyLabel(), QStringLiteral("Fn"));
}

TEST_F(AppSettingsDerivedTest, BuiltInShortcuts) {
    for (ShortcutAction a : allCases<ShortcutAction>()) {
        SCOPED_TRACE(toRaw(a).toStdString());
        // With nothing stored, each action falls through to its built-in shortcut, including the
        // actions that have none.
        EXPECT_EQ(settings.shortcut(a), AppSettings::builtInShortcut(a));
    }
    EXPECT_EQ(settings.shortcut(ShortcutAction::cancel), esc);
    EXPECT_EQ(settings.shortcut(ShortcutAction::palette), ctrlOptK);
    EXPECT_EQ(settings.shortcut(ShortcutAction::writeIn), (KeyCombo{37, 0xC0000, "L"}));
    EXPECT_FALSE(settings.shortcut(ShortcutAction::meeting));
}

TEST_F(AppSettingsDerivedTest, ClearingAndAssigning) {
    // An action without an entry means its built-in shortcut, so clearing one has to be recorded
    // by name in a list of its own.
    settings.setShortcut(ShortcutAction::cancel, std::nullopt);
    EXPECT_FALSE(settings.shortcut(ShortcutAction::cancel));
    EXPECT_EQ(standard.stringListValue("clearedShortcuts"), QStringList{"cancel"});

    const KeyCombo f5{96, 0, "F5"};
    // Assigning takes the action off the cleared list as well; left there, the two entries would
    // contradict each other.
    settings.setShortcut(ShortcutAction::cancel, f5);
    EXPECT_EQ(settings.shortcut(ShortcutAction::cancel), f5);
    EXPECT_EQ(standard.stringListValue("clearedShortcuts"), QStringList{});
    EXPECT_TRUE(standard.jsonValue("shortcuts")->toObject().contains("cancel"));
}

TEST_F(AppSettingsDerivedTest, OwnerOfACombination) {
    // The second argument is the action being edited. Its own use of the keys is no clash, so the
    // palette gets no owner for its own combination.
    EXPECT_EQ(settings.owner(ctrlOptK, ShortcutAction::handsFree, false),
              QString::fromUtf8("Already used for “Find anything (command palette)”"));
    EXPECT_FALSE(settings.owner(ctrlOptK, ShortcutAction::palette, false));

    // The talk combination and the palette now share keys. With the last argument false the talk
    // key is reported first; with true it is left out and the palette is named.
    settings.setTalkCombo(ctrlOptK);
    EXPECT_EQ(settings.owner(ctrlOptK, std::nullopt, false), "Already your talk key");
    EXPECT_EQ(settings.owner(ctrlOptK, std::nullopt, true),
              QString::fromUtf8("Already used for “Find anything (command palette)”"));

    settings.setShortcut(ShortcutAction::palette, std::nullopt);
    EXPECT_FALSE(settings.owner(ctrlOptK, std::nullopt, true)) << "a cleared built-in frees its keys";

    // Cancel holds these keys as a built-in and the scratchpad by assignment, so two actions match
    // and their order decides.
    settings.setShortcut(ShortcutAction::scratchpad, esc);
    EXPECT_EQ(settings.owner(esc, std::nullopt, false), QString::fromUtf8("Already used for “Cancel dictation”"))
        << "the first action in case order wins";
}

} // namespace
} // namespace talvoren
