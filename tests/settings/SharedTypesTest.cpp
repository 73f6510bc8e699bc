/*
 * Pins the values that settings types share: raw enum names, JSON forms, provider defaults, the
 * language table, key combinations and the starter theme. The enum tests go through fromRaw, toRaw
 * and allCases, and the record tests write with toJson and read back with fromJson, which gives
 * nothing for input that is incomplete or malformed. Many expectations are literal strings and
 * counts, so a change to a name, an order or a default has to be made here as well.
 */
#include "settings/SharedTypes.h"
#include "dictation/KeyCombo.h"
#include "settings/Languages.h"
#include "settings/Provider.h"
#include "settings/ProviderEndpoint.h"
#include "settings/UserTheme.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(RawEnums, MatchExactlyAndListInOrder) {
    EXPECT_EQ(fromRaw<Tone>(u"casual"), Tone::casual);
    EXPECT_EQ(fromRaw<Tone>(u"Casual"), std::nullopt);
    EXPECT_EQ(fromRaw<Provider>(u"groq"), Provider::groq);
    EXPECT_EQ(fromRaw<Provider>(u"Groq"), std::nullopt);
    // The enumerator cannot be called auto, a C++ keyword, so its name and its raw text differ.
    EXPECT_EQ(fromRaw<CleanupMode>(u"auto"), CleanupMode::automatic);
    EXPECT_EQ(toRaw(CleanupMode::automatic), "auto");
    EXPECT_EQ(fromRaw<HotkeyKey>(u""), std::nullopt);

    // Joins the raw names into one string, so that a single comparison covers spelling, order and
    // completeness, and a failure prints the whole list.
    auto raws = [](auto cases) {
        QStringList out;
        for (auto c : cases)
            out << toRaw(c);
        return out.join(u' ');
    };
    EXPECT_EQ(raws(allCases<Tone>()), "formal casual veryCasual prompt");
    EXPECT_EQ(raws(allCases<CleanupMode>()), "auto apple api rules off");
    EXPECT_EQ(raws(allCases<RegionalFormat>()), "none india us uk");
    EXPECT_EQ(raws(allCases<HotkeyKey>()),
              "fn rightOption rightCommand rightControl leftOption leftControl rightShift");
    EXPECT_EQ(raws(allCases<Provider>()), "nebius groq openai custom local");
    EXPECT_EQ(raws(allCases<PlaybackMode>()), "ask mute hear");
    EXPECT_EQ(raws(allCases<ShortcutAction>()),
              "cancel handsFree pasteLast meeting scratchpad palette writeIn");
}

TEST(RawEnums, FnIsTheOnlyKeyWithTwoCodes) {
    for (HotkeyKey key : allCases<HotkeyKey>()) {
        SCOPED_TRACE(toRaw(key).toStdString());
        // Code that compares a pressed key with a hotkey must look in the set and not expect a
        // single code, because fn can arrive as 63 or 179.
        EXPECT_EQ(keyCodes(key).size(), key == HotkeyKey::fn ? 2 : 1);
    }
    EXPECT_EQ(keyCodes(HotkeyKey::fn), (QSet<qint64>{63, 179}));
    EXPECT_EQ(keyCodes(HotkeyKey::rightShift), (QSet<qint64>{60}));
}

TEST(Records, SnippetRoundTripsWithItsId) {
    const Snippet s(QStringLiteral("brb"), QStringLiteral("be right back"));
    const QJsonObject json = s.toJson();
    // The id is written in upper case without braces. Reading has to accept both cases and still
    // give an equal record.
    EXPECT_EQ(json.value("id").toString(), s.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(Snippet::fromJson(json), s);

    // Lower-case ids are read too.
    QJsonObject lower = json;
    lower["id"] = s.id.toString(QUuid::WithoutBraces).toLower();
    EXPECT_EQ(Snippet::fromJson(lower), s);
}

TEST(Records, DecodingRejectsIncompleteOrUnknownValues) {
    // Both base objects are complete, so the one alteration in each row is the sole cause of its
    // refusal. The last check of the test confirms that the unaltered rule decodes.
    const QJsonObject snippet = Snippet(QStringLiteral("a"), QStringLiteral("b")).toJson();
    const QJsonObject rule = AppToneRule(QStringLiteral("com.x"), QStringLiteral("X"), Tone::formal).toJson();

    struct Case {
        const char* name;
        QJsonObject json;
        // Selects which type's fromJson reads the row.
        bool isRule;
    };
    // Takes the object by value, so the shared base stays intact for the other rows.
    auto without = [](QJsonObject o, const char* key) {
        o.remove(QLatin1String(key));
        return o;
    };
    auto with = [](QJsonObject o, const char* key, const QJsonValue& v) {
        o[QLatin1String(key)] = v;
        return o;
    };
    const Case cases[] = {
        {"snippet without id", without(snippet, "id"), false},
        {"snippet without expansion", without(snippet, "expansion"), false},
        {"snippet with a bad id", with(snippet, "id", "not-a-uuid"), false},
        {"snippet with a numeric trigger", with(snippet, "trigger", 3), false},
        {"rule with an unknown tone", with(rule, "tone", "shouty"), true},
        {"rule with a capitalised tone", with(rule, "tone", "Formal"), true},
        {"rule without bundleID", without(rule, "bundleID"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isRule)
            EXPECT_FALSE(AppToneRule::fromJson(c.json));
        else
            EXPECT_FALSE(Snippet::fromJson(c.json));
    }
    EXPECT_TRUE(AppToneRule::fromJson(rule));
}

// Each construction makes a new id, so two snippets with the same text are still different
// records. Comparing by content needs the fields themselves.
TEST(Records, EqualityCoversTheId) {
    const Snippet a(QStringLiteral("x"), QStringLiteral("y"));
    const Snippet b(QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_NE(a, b);
}

TEST(ProviderCatalogue, DefaultsPerProvider) {
    EXPECT_EQ(defaultBaseURL(Provider::local), "");
    EXPECT_EQ(defaultTranscriptionModel(Provider::local), "");
    EXPECT_EQ(defaultCleanupModel(Provider::local), "");
    EXPECT_EQ(defaultSmartModel(Provider::local), "");
    EXPECT_FALSE(transcribesInCloud(Provider::local));

    // This provider has clean-up and smart models but no default for transcription, so it must not
    // count as transcribing in the cloud.
    EXPECT_EQ(defaultTranscriptionModel(Provider::nebius), "");
    EXPECT_FALSE(defaultCleanupModel(Provider::nebius).isEmpty());
    EXPECT_FALSE(defaultSmartModel(Provider::nebius).isEmpty());
    EXPECT_FALSE(transcribesInCloud(Provider::nebius));

    EXPECT_EQ(defaultBaseURL(Provider::custom), "http://localhost:8000/v1");
    EXPECT_TRUE(defaultBaseURL(Provider::groq).startsWith("https://"));
    EXPECT_TRUE(defaultBaseURL(Provider::groq).endsWith("/openai/v1"));
    EXPECT_TRUE(defaultBaseURL(Provider::openai).endsWith("/v1"));
    EXPECT_EQ(label(Provider::local),
              QString::fromUtf8("Built-in (on this computer \u00b7 free \u00b7 no key)"));
    // Paths are added to the base URL, as "/v1" becomes "/v1/models" when models are listed; a
    // slash at the end would be doubled.
    for (Provider p : allCases<Provider>())
        EXPECT_FALSE(defaultBaseURL(p).endsWith('/'));
    EXPECT_TRUE(transcribesInCloud(Provider::groq) && transcribesInCloud(Provider::openai) &&
                transcribesInCloud(Provider::custom));
}

TEST(ProviderEndpointTest, SmartSwapsInTheSmartModelOnlyWhenSet) {
    // No smart model is set here, so smart() must give back an equal endpoint instead of blanking
    // the clean-up model. With "b" set, the clean-up model changes from "a" to "b" and the other
    // fields checked stay as they were.
    const ProviderEndpoint e{"u", "k", "t", "a", "", "en", "groq"};
    EXPECT_EQ(e.smart(), e);
    ProviderEndpoint withSmart = e;
    withSmart.smartModel = "b";
    const ProviderEndpoint s = withSmart.smart();
    EXPECT_EQ(s.cleanupModel, "b");
    EXPECT_EQ(s.smartModel, "b");
    EXPECT_EQ(s.baseURL, "u");
    EXPECT_EQ(s.transcriptionModel, "t");
}

TEST(LanguagesTable, OrderAndCodes) {
    const auto& table = Languages::spoken();
    // Stops the test on a wrong size, so that first, at and last are not called on a table too
    // short for them. The entry for automatic detection leads, followed by English.
    ASSERT_EQ(table.size(), 103);
    EXPECT_EQ(table.first().code, "");
    EXPECT_EQ(table.first().name, "Detect automatically");
    EXPECT_EQ(table.at(1).code, "en");
    EXPECT_EQ(table.last().code, "zu");
    QStringList threeLetter;
    for (const auto& l : table)
        if (l.code.size() == 3) threeLetter << l.code;
    // The order is that of the table, with "yue" before "haw", so the list is not sorted by code.
    // Code that assumes two letters would fail on both.
    EXPECT_EQ(threeLetter, (QStringList{"yue", "haw"}));
    EXPECT_EQ(Languages::spokenByCode("my")->name, "Myanmar (Burmese)");
    EXPECT_EQ(Languages::spokenByName("Hindi")->code, "hi");
    EXPECT_FALSE(Languages::spokenByCode("xx"));
}

TEST(KeyComboTest, LabelAndJson) {
    // The modifiers are combined in a different order from the label, which has a fixed one: Ctrl,
    // Alt, Shift, Super. Option is shown as Alt and command as Super.
    const KeyCombo combo{49, KeyCombo::command | KeyCombo::shift | KeyCombo::control | KeyCombo::option,
                         "Space"};
    EXPECT_EQ(combo.label(), QStringLiteral("Ctrl+Alt+Shift+Super+Space"));
    EXPECT_EQ((KeyCombo{2, 0, "D"}.label()), "D");
    EXPECT_EQ(KeyCombo::fromJson(combo.toJson()), combo);
    // The four modifiers together set four neighbouring bits, 17 to 20, which gives 0x1E0000.
    // These numbers are the stored form, so changing a constant would alter the meaning of saved
    // combinations.
    EXPECT_EQ(combo.toJson().value("modifiers").toInteger(), 0x1E0000);
    EXPECT_FALSE(KeyCombo::fromJson(QJsonObject{{"keyCode", 1}, {"key", "A"}}));
    EXPECT_FALSE(KeyCombo::fromJson(QJsonObject{{"keyCode", 1.5}, {"modifiers", 0}, {"key", "A"}}));
    // Numbers no integer holds are refused before any cast.
    for (const double huge : {1e300, -1e300, 9223372036854775808.0, 18446744073709551616.0 * 2})
        EXPECT_FALSE(KeyCombo::fromJson(QJsonObject{{"keyCode", huge}, {"modifiers", 0}, {"key", "A"}}))
            << huge;
    // Modifiers are unsigned, so the limits differ from those of the key code: 2^64 is the first
    // value too large, and -1 is refused.
    for (const double bad : {1e300, 18446744073709551616.0, -1.0})
        EXPECT_FALSE(KeyCombo::fromJson(QJsonObject{{"keyCode", 1}, {"modifiers", bad}, {"key", "A"}}))
            << bad;
    // A negative key code is valid, and 2^32 as modifiers shows that the field is wider than 32
    // bits and must not be narrowed on the way.
    EXPECT_EQ(KeyCombo::fromJson(QJsonObject{{"keyCode", -3}, {"modifiers", 4294967296.0}, {"key", "A"}}),
              (KeyCombo{-3, 4294967296ULL, "A"}));
}

TEST(UserThemeTest, JsonFormAndStarter) {
    const UserTheme& starter = UserTheme::starter();
    EXPECT_EQ(starter.name, "My theme");
    EXPECT_EQ(starter.accent, "#FF6FB5");
    EXPECT_EQ(starter.command, "#B894FF");
    EXPECT_EQ(starter.ask, "#6BAAFF");
    // The starter is one shared object, so its id stays the same between calls. Building a new one
    // at each call could give unequal themes.
    EXPECT_EQ(&UserTheme::starter(), &starter);
    EXPECT_EQ(UserTheme::fromJson(starter.toJson()), starter);

    // A theme with a colour missing or an id that is not a UUID is refused as a whole, not filled
    // in from the starter.
    QJsonObject missing = starter.toJson();
    missing.remove("ask");
    EXPECT_FALSE(UserTheme::fromJson(missing));
    QJsonObject badId = starter.toJson();
    badId["id"] = "theme-1";
    EXPECT_FALSE(UserTheme::fromJson(badId));
}

} // namespace
} // namespace talvoren
