/*
 * Exercises the command line layer in process: how arguments choose a launch mode, which options
 * are refused, how values, numbers and text are read or printed, and how one run's overrides sit
 * on top of the stored settings. Many tests are tables walked by a loop, with expected output
 * spelled out, so a change of wording in the program has to be matched here. The override tests
 * share a fixture of in-memory stores, an environment map and a list that gathers printed lines.
 * They seed a store, build the settings on it, apply the overrides, look at both, then restore and
 * look again. The last test runs whole commands on seeded random numbers and needs the sox tool
 * for its audio.
 */
#include "cli/CLI.h"

#include "cli/Commands.h"
#include "commitments/Ask.h"

#include "settings/AppSettings.h"
#include "settings/Keychain.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/TestAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace talvoren {
namespace {

using CLI::LaunchMode;

// Puts a program path at index 0, as a process receives it, so argv({}) holds one element and not
// none. The arguments are decoded as UTF-8.
QStringList argv(std::initializer_list<const char*> args) {
    QStringList out{QStringLiteral("/usr/bin/talvoren")};
    for (const char* a : args)
        out << QString::fromUtf8(a);
    return out;
}

// Precedence goes by mode and not by position: --mcp wins over --mcp-http even when it comes
// second, and the command --models wins over an earlier --demo-pill. A command flag decides the
// mode even when its value is left out, as with a bare --transcribe. With --chip-check the demo
// mode stays, so that option does not count as a command. When nothing matches, the app starts.
TEST(CLILaunch, FirstRequestedModeWins) {
    const struct {
        QStringList args;
        LaunchMode mode;
    } cases[] = {
        {argv({"--mcp", "--mcp-http"}), LaunchMode::mcp},
        {argv({"--mcp-http", "--mcp"}), LaunchMode::mcp},
        {argv({"--mcp", "--transcribe", "a.wav", "--demo-pill"}), LaunchMode::mcp},
        {argv({"--mcp-http", "--port", "9000"}), LaunchMode::mcpHTTP},
        {argv({"--demo-pill", "--models"}), LaunchMode::command},
        {argv({"--transcribe"}), LaunchMode::command},
        {argv({"--indic-download"}), LaunchMode::command},
        {argv({"--demo-pill", "--chip-check"}), LaunchMode::demo},
        {argv({}), LaunchMode::app},
        {argv({"--open-page", "home"}), LaunchMode::app},
        // Whole arguments only: no abbreviations, no joined values, no other case.
        {argv({"--mcp-https", "--transcribe=a.wav", "--TRANSCRIBE", "--model"}), LaunchMode::app},
        {argv({"-mcp"}), LaunchMode::app},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(CLI::launchMode(c.args), c.mode);
    }
    // The fixed count makes adding or removing a command flag a deliberate step: the number has to
    // be changed here too. --demo-pill has a mode of its own, so it must stay out of this list.
    EXPECT_EQ(CLI::commandFlags().size(), 42);
    EXPECT_FALSE(CLI::commandFlags().contains(QStringLiteral("--demo-pill")));
}

// An app launch starts only with options it knows: its own, the toolkit's, and the links the
// desktop hands over.
TEST(CLILaunch, AnUnknownOptionIsNamed) {
    // Takes the options alone and puts the program path in front, because unknownAppOption()
    // expects the whole argument list.
    const auto launch = [](QStringList rest) {
        rest.prepend(QStringLiteral("/usr/bin/talvoren"));
        return CLI::unknownAppOption(rest);
    };
    // A refused argument comes back exactly as typed, so --bogus=1 is named with its value.
    // Toolkit options pass with one dash or two and with a joined or separate value: -platform xcb
    // and --platform=xcb are both accepted. Arguments without a leading dash, and a dash alone,
    // are not taken for options.
    const struct {
        QStringList args;
        std::optional<QString> unknown;
    } cases[] = {
        {{}, std::nullopt},
        {{"--version"}, std::nullopt},
        {{"talvoren:settings", "file:///tmp/a.m4a"}, std::nullopt},
        {{"-platform", "xcb", "--style", "Fusion", "-reverse", "-session=abc"}, std::nullopt},
        {{"--halp"}, QStringLiteral("--halp")},
        {{"-x"}, QStringLiteral("-x")},
        // A developer command's option without its command is no app option.
        {{"--lang", "en"}, QStringLiteral("--lang")},
        {{"--platform=xcb", "--bogus=1"}, QStringLiteral("--bogus=1")},
        // The value of a toolkit option is not read as an option.
        {{"-style", "-weird"}, std::nullopt},
        {{"-"}, std::nullopt},
        // The app's developer options, with their values and steps.
        {{"--dictate-files", "a.wav,b.wav", "--out", "/tmp/r.txt"}, std::nullopt},
        {{"--open-page", "settings", "--snapshot", "s.png", "--then", "tab", "down", "--click", "1,2"},
         std::nullopt},
        {{"--open-page", "settings", "--then", "tab", "--nope"}, QStringLiteral("--nope")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launch(c.args), c.unknown) << c.args.join(' ').toStdString();
    // Every command and launch mode is in the help.
    const QString help = CLI::usage();
    // A flag counts as found only with a blank, a comma or a line end behind it. Otherwise --mcp
    // would pass merely because --mcp-http is in the text.
    for (const QString& flag : CLI::commandFlags() + QStringList{"--mcp", "--mcp-http", "--demo-pill",
                                                                 "--help", "--dictate-files", "--open-page"})
        EXPECT_TRUE(help.contains(flag + QLatin1Char(' ')) || help.contains(flag + QLatin1Char(',')) ||
                    help.contains(flag + QLatin1Char('\n')))
            << flag.toStdString();
}

// The help promises only what the app does: it opens no file URLs (a link of another scheme is
// refused and told), and on a desktop without a tray it starts with its window, not in the tray.
TEST(CLILaunch, TheHelpSaysWhatTheAppDoesWithLinksAndWithoutATray) {
    const QString help = CLI::usage();
    const struct {
        const char* text;
        bool said;
    } claims[] = {
        {"file:", false},
        {"open a link or a file", false},
        {"starts in the tray", false},
        {"talvoren://LINK", true},
        {"on a desktop that shows none, with its window open", true},
    };
    // Line ends become blanks first, so a phrase that the help wraps over two lines is still
    // found, and a phrase that must be absent cannot hide behind a wrap.
    for (const auto& c : claims)
        EXPECT_EQ(QString(help).replace(QLatin1Char('\n'), QLatin1Char(' ')).contains(QLatin1String(c.text)),
                  c.said)
            << c.text;
}

// The store edition's delegate takes none of the developer launch options and has no indicator
// or links to open: its help leaves them out and its launch refuses them.
TEST(CLILaunch, TheStoreEditionOffersOnlyWhatItDoes) {
    // The same check as for the app, with the program passed explicitly; the other tests leave
    // that argument out and get the app's rules.
    const auto launch = [](QStringList rest) {
        rest.prepend(QStringLiteral("/usr/bin/talvoren-store"));
        return CLI::unknownAppOption(rest, CLI::Program::store);
    };
    // The toolkit's options pass here as they do for the app. --dictate-files, --open-page and
    // --then, which the app accepts, must come back as unknown.
    const struct {
        QStringList args;
        std::optional<QString> unknown;
    } cases[] = {
        {{}, std::nullopt},
        {{"--version"}, std::nullopt},
        {{"-platform", "xcb", "-reverse"}, std::nullopt},
        {{"--dictate-files", "a.wav"}, QStringLiteral("--dictate-files")},
        {{"--open-page", "settings"}, QStringLiteral("--open-page")},
        {{"--then", "tab"}, QStringLiteral("--then")},
        {{"--halp"}, QStringLiteral("--halp")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launch(c.args), c.unknown) << c.args.join(' ').toStdString();

    const QString help = CLI::usage(CLI::Program::store);
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: talvoren-store ")));
    // The commands and both MCP modes belong to this edition too, so their flags are looked for in
    // the same way as in the app's help, with the same boundary behind the name.
    for (const QString& flag :
         CLI::commandFlags() + QStringList{"--mcp", "--mcp-http", "--help", "--version"})
        EXPECT_TRUE(help.contains(flag + QLatin1Char(' ')) || help.contains(flag + QLatin1Char(',')) ||
                    help.contains(flag + QLatin1Char('\n')))
            << flag.toStdString();
    // These are plain substring searches, so a word such as tray may not turn up anywhere in the
    // store help, not even inside a longer word.
    for (const char* absent : {"--dictate-files", "--open-page", "--demo-pill", "talvoren:LINK", "tray"})
        EXPECT_FALSE(help.contains(QLatin1String(absent))) << absent;
    EXPECT_NE(help, CLI::usage());
}

// The first occurrence of an option counts. --lang is in the list twice, and the answer is en from
// the first place, not hi from the second.
TEST(CLIHelpers, ValueOfAnOption) {
    const QStringList args = argv({"--lang", "en", "--vocab", "--lang", "hi", "--local"});
    EXPECT_EQ(CLI::value(args, QStringLiteral("--lang")), QStringLiteral("en"));
    // Whatever follows is the value, even another option.
    EXPECT_EQ(CLI::value(args, QStringLiteral("--vocab")), QStringLiteral("--lang"));
    // --local is the last argument and has nothing behind it, which gives the same answer as an
    // option that is not there: no value. A caller cannot tell the two apart by value() alone.
    EXPECT_EQ(CLI::value(args, QStringLiteral("--local")), std::nullopt);
    EXPECT_EQ(CLI::value(args, QStringLiteral("--app")), std::nullopt);
}

// Fractions of a millisecond are cut off: 1999600 µs are 1999.6 ms and print as 1999 ms, where
// rounding would give 2000 ms. Anything under a full millisecond prints as 0 ms.
TEST(CLIHelpers, MillisecondsAreTruncated) {
    // The start is the clock's epoch and the end is computed from it, so no real time is measured
    // and the results are exact.
    const auto start = CLI::Clock::time_point{};
    using std::chrono::microseconds;
    EXPECT_EQ(CLI::ms(start, start + microseconds(1999600)), QStringLiteral("1999 ms"));
    EXPECT_EQ(CLI::ms(start, start + microseconds(1234500)), QStringLiteral("1234 ms"));
    EXPECT_EQ(CLI::ms(start, start + microseconds(999)), QStringLiteral("0 ms"));
}

TEST(CLIHelpers, QuotedLiteral) {
    const struct {
        QString text;
        const char* quoted;
    } cases[] = {
        {QStringLiteral(" Hello there "), "\" Hello there \""},
        {QStringLiteral("say \"hi\" it's a\\b"), "\"say \\\"hi\\\" it\\'s a\\\\b\""},
        {QStringLiteral("a\nb\rc\td"), "\"a\\nb\\rc\\td\""},
        {QString(QChar(0)) + QChar(0x1b) + QChar(0x7f), "\"\\0\\u{1b}\\u{7f}\""},
        {QString(QChar(0x9b)) + "2J" + QChar(0x85) + QChar(0x9f), "\"\\u{9b}2J\\u{85}\\u{9f}\""},
        {QStringLiteral("नमस्ते • ok"), "\"नमस्ते • ok\""},
        {QString(), "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLI::quoted(c.text), QString::fromUtf8(c.quoted));
}

// What is printed plainly keeps its lines and tabs; nothing else can steer the terminal.
TEST(CLIHelpers, PrintedTextCarriesNoControlCharacters) {
    const struct {
        const char* name;
        QString text;
        const char* printed;
    } cases[] = {
        {"lines and tabs stay", QStringLiteral("Hello team,\n\t- ship it"), "Hello team,\n\t- ship it"},
        {"escape sequence", QStringLiteral("\x1b]0;owned\x07\x1b[2J"), "\\u{1b}]0;owned\\u{7}\\u{1b}[2J"},
        {"carriage return and backspace", QStringLiteral("safe\rrm -rf\b"), "safe\\u{d}rm -rf\\u{8}"},
        {"DEL and C1", QString(QChar(0x7f)) + QChar(0x9b) + "31m" + QChar(0x80), "\\u{7f}\\u{9b}31m\\u{80}"},
        {"text past C1 stays", QStringLiteral("café ñ € \u00a0 👋"), "café ñ € \u00a0 👋"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CLI::printable(c.text), QString::fromUtf8(c.printed));
    }
}

TEST(CLIHelpers, IntentAsAskPrintsIt) {
    using Kind = Ask::Intent::Kind;
    // A fixed UTC time keeps the printed text the same in whatever time zone the tests run. The
    // event's end is 3600 seconds later, which gives 10:00.
    const QDateTime nine(QDate(2026, 12, 17), QTime(9, 0), QTimeZone::utc());
    Ask::Intent reminder{Kind::reminder, "Call \"Dana\""};
    // The variants are copies with one field more, so the two reminder rows differ only in due and
    // the two event rows only in location.
    Ask::Intent dated = reminder;
    dated.due = nine;
    // The members are filled by position. The empty braces skip one, so that the two times land in
    // start and end; a new member in between would shift them.
    Ask::Intent event{Kind::event, "Review", {}, nine, nine.addSecs(3600)};
    Ask::Intent placed = event;
    placed.location = QStringLiteral("Room 4");
    Ask::Intent email{Kind::email};
    email.to = "dana@acme.test";
    email.subject = "Budget";
    email.body = "Hi Dana,\n\tsee C:\\budget\x01";
    const std::pair<Ask::Intent, QString> cases[] = {
        {Ask::Intent::answer("Paris."), R"(answer("Paris."))"},
        {reminder, R"(reminder(title: "Call \"Dana\"", due: nil))"},
        {dated, R"(reminder(title: "Call \"Dana\"", due: Optional(2026-12-17 09:00:00 +0000)))"},
        {event,
         R"(event(title: "Review", start: 2026-12-17 09:00:00 +0000, end: 2026-12-17 10:00:00 +0000, location: nil))"},
        {placed,
         R"(event(title: "Review", start: 2026-12-17 09:00:00 +0000, end: 2026-12-17 10:00:00 +0000, location: Optional("Room 4")))"},
        {email, R"(email(to: "dana@acme.test", subject: "Budget", body: "Hi Dana,\n\tsee C:\\budget\u{1}"))"},
        {Ask::Intent{Kind::open, "https://acme.test"}, R"(open("https://acme.test"))"},
        {Ask::Intent{Kind::search, "flights"}, R"(search("flights"))"},
    };
    for (const auto& [intent, printed] : cases)
        EXPECT_EQ(CLI::intentDescription(intent), printed);
}

// appName is the part of the --app value after its last dot, so com.tinyspeck.slackmacgap gives
// slackmacgap, and a value without dots is used whole. What the command line does not give stays
// unset: textBefore has no value at all rather than an empty text.
TEST(CLIHelpers, CommandLineFocusContext) {
    const FocusContext full =
        CLI::focusContext(argv({"--app", "com.tinyspeck.slackmacgap", "--before", "Hi"}));
    EXPECT_EQ(full.bundleID, QStringLiteral("com.tinyspeck.slackmacgap"));
    EXPECT_EQ(full.appName, QStringLiteral("slackmacgap"));
    EXPECT_EQ(full.textBefore, QStringLiteral("Hi"));
    EXPECT_EQ(full.windowTitle, QString());
    EXPECT_FALSE(full.conversation.has_value());
    EXPECT_FALSE(full.isSecureField);

    const FocusContext plain = CLI::focusContext(argv({"--app", "Notes"}));
    EXPECT_EQ(plain.appName, QStringLiteral("Notes"));
    EXPECT_FALSE(plain.textBefore.has_value());

    const FocusContext none = CLI::focusContext(argv({}));
    // QString() compares equal to an empty string as well as to a null one, so these checks ask
    // for no text and do not tell the two apart.
    EXPECT_EQ(none.bundleID, QString());
    EXPECT_EQ(none.appName, QString());
}

// The settings over memory stores, and the environment and output of one run.
class CLIOverridesTest : public ::testing::Test {
protected:
    // The settings write through to this store, so a test can compare what a getter says with what
    // was really stored. As fixture members the stores outlive the settings a test body builds on
    // them.
    testing::MemoryPreferences standard;
    testing::MemoryPreferences scratch;
    testing::MemorySecretStore secrets;
    // A fixed locale, so that nothing here depends on the region or language of the machine.
    LocaleInfo locale{QStringLiteral("US"), {QStringLiteral("en-US")}};
    // A name that is absent and a name with empty text are different cases, and the key test below
    // needs both.
    std::map<std::string, QString> env;
    QStringList printed;

    // Lookups and printed lines go to the fixture instead of the process. A name missing from env
    // gives no value, a name with empty text gives that empty text. The callbacks hold this and
    // read env when they are called, so the result must not outlive the fixture. The third one
    // does nothing and returns at once.
    CLI::Environment environment() {
        return {[this](const char* name) -> std::optional<QString> {
                    const auto it = env.find(name);
                    if (it == env.end()) return std::nullopt;
                    return it->second;
                },
                [this](const QString& line) { printed << line; }, [](double) {}};
    }
};

TEST_F(CLIOverridesTest, ProviderLineAndRestorationOfEverySetting) {
    standard.setValue(QStringLiteral("provider"), QStringLiteral("openai"));
    standard.setValue(QStringLiteral("cleanupModel.groq"), QStringLiteral("groq-fast"));
    // The key comes first and the account second. Only openai gets a key, which is why the run on
    // groq below reports its key as missing.
    Keychain::set(secrets, QStringLiteral("sk-openai"), QStringLiteral("openai"));
    AppSettings settings(standard, scratch, secrets, locale);
    settings.setLanguage(QStringLiteral("de"));
    settings.setOutputLanguage(QStringLiteral("French"));
    settings.setRegionalFormat(RegionalFormat::uk);
    // No model is stored for openai, so what the settings give now is noted and compared after the
    // run, without spelling out a default that may change.
    const QString openaiCleanup = settings.cleanupModel();
    const QString openaiSmart = settings.smartModel();
    const QString groqSmart = defaultSmartModel(Provider::groq);
    // Copies the whole store, so a write to a key that no check names shows up as a difference
    // too.
    const auto stored = [&] {
        QMap<QString, QVariant> all;
        for (const QString& key : standard.allKeys())
            all.insert(key, standard.value(key));
        return all;
    };
    // Taken after the three setters, so the language, output language and region chosen by the
    // user are part of what has to survive the run.
    const QMap<QString, QVariant> users = stored();

    {
        // --lang is given twice on purpose: en, the first, must win, as it does in CLI::value().
        // --cleanup-model has to apply to groq, the provider named in the same run, and cover its
        // stored groq-fast.
        CLI::Overrides overrides(settings,
                                 argv({"--provider", "groq", "--cleanup-model", "m1", "--lang", "en",
                                       "--lang", "hi", "--write-in", "Hindi", "--region", "india"}),
                                 environment());
        overrides.apply();
        EXPECT_EQ(settings.provider(), Provider::groq);
        EXPECT_EQ(settings.cleanupModel(), QStringLiteral("m1"));
        EXPECT_EQ(settings.language(), QStringLiteral("en"));
        EXPECT_EQ(settings.outputLanguage(), QStringLiteral("Hindi"));
        EXPECT_EQ(settings.regionalFormat(), RegionalFormat::india);
        // m1 comes from the override, while the smart model was not overridden and shows the
        // provider's default.
        EXPECT_EQ(printed, QStringList{QStringLiteral("provider: Groq \u00b7 fast m1 \u00b7 smart ") +
                                       groqSmart + QStringLiteral(" \u00b7 key missing")});
        EXPECT_EQ(stored(), users) << "the run's values are the run's alone";
        overrides.restore();
    }
    EXPECT_EQ(stored(), users) << "nothing was put back: nothing had changed";
    EXPECT_EQ(settings.provider(), Provider::openai);
    // The key in use follows the provider: back on openai, its stored key is found again although
    // the run had none.
    EXPECT_EQ(settings.apiKey(), QStringLiteral("sk-openai"));
    EXPECT_EQ(settings.cleanupModel(), openaiCleanup);
    EXPECT_EQ(settings.smartModel(), openaiSmart);
    EXPECT_EQ(settings.language(), QStringLiteral("de"));
    EXPECT_EQ(settings.outputLanguage(), QStringLiteral("French"));
    EXPECT_EQ(settings.regionalFormat(), RegionalFormat::uk);
    // The overridden provider's stored model is back; nothing the run did not override was written.
    EXPECT_EQ(standard.value(QStringLiteral("cleanupModel.groq")).toString(), QStringLiteral("groq-fast"));
    // The groq smart model and the openai cleanup model were only read as defaults. Reading them
    // must not leave them in the store, where they would pin the user to the default of that day.
    EXPECT_FALSE(standard.contains(QStringLiteral("smartModel.groq")));
    EXPECT_FALSE(standard.contains(QStringLiteral("cleanupModel.openai")));
}

// A model found retired during a run is replaced for good if it was the user's stored one, and for
// the run alone if it came from --cleanup-model. In the first two rows groq-old becomes groq-new
// in the settings and in the store, and restore() must not undo it. In the third row m1 becomes m2
// while the run lasts, and restore() brings back groq-old.
TEST_F(CLIOverridesTest, AReplacementTheRunFoundOutlivesIt) {
    const struct {
        const char* name;
        QStringList arguments;
        QString replaced; // the chat model the resolver found retired during the run
        QString expected; // the provider's chat model after the run
    } cases[] = {
        {"provider run", {"--provider", "groq"}, "groq-old", "groq-new"},
        {"stored provider", {"--lang", "hi"}, "groq-old", "groq-new"},
        // The override was the run's own: the user's model comes back.
        {"overridden model", {"--provider", "groq", "--cleanup-model", "m1"}, "m1", "groq-old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New stores for each case, so a replacement that one case writes cannot reach the next.
        testing::MemoryPreferences prefs, scratchPrefs;
        prefs.setValue(QStringLiteral("provider"), QStringLiteral("groq"));
        prefs.setValue(QStringLiteral("cleanupModel.groq"), QStringLiteral("groq-old"));
        AppSettings settings(prefs, scratchPrefs, secrets, locale);
        CLI::Overrides overrides(settings, c.arguments, environment());
        overrides.apply();
        const QString replacement =
            c.replaced == QStringLiteral("m1") ? QStringLiteral("m2") : QStringLiteral("groq-new");
        // Stands in for the resolver's report in the middle of a run, between apply() and
        // restore(). Kind::chat is the slot that cleanupModel() reads, and the last argument names
        // the provider the replacement belongs to.
        settings.applyResolvedModel(ModelResolver::Kind::chat, c.replaced, replacement,
                                    QStringLiteral("groq"));
        EXPECT_EQ(settings.cleanupModel(), replacement) << "the run goes on with the replacement";
        overrides.restore();
        EXPECT_EQ(settings.cleanupModel(), c.expected);
        EXPECT_EQ(prefs.value(QStringLiteral("cleanupModel.groq")).toString(), c.expected);
    }
}

// The names are matched exactly: Groq with a capital is not groq, and IN is not india. An unknown
// value raises no error here; it leaves the setting alone and prints no provider line.
TEST_F(CLIOverridesTest, UnknownProviderAndRegionChangeNothing) {
    AppSettings settings(standard, scratch, secrets, locale);
    const Provider before = settings.provider();
    const RegionalFormat region = settings.regionalFormat();
    CLI::Overrides overrides(settings, argv({"--provider", "Groq", "--region", "IN"}), environment());
    overrides.apply();
    EXPECT_EQ(settings.provider(), before);
    EXPECT_EQ(settings.regionalFormat(), region);
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(CLIOverridesTest, KeyFromTheEnvironmentServesTheRunOnly) {
    // TALVOREN_API_KEY is asked first, and NEBIUS_API_KEY counts only when the first is absent. In
    // the third row the first is present but empty: it supplies no key and still ends the search,
    // so stored-key stays in use and nebius-key is ignored.
    const struct {
        const char* name;
        std::optional<QString> stored; // the provider's key in the secret store before the run
        std::map<std::string, QString> env;
        QString keyInUse; // during the run; empty: none
    } cases[] = {
        {"talvoren key over a stored one",
         QStringLiteral("stored-key"),
         {{"TALVOREN_API_KEY", QStringLiteral("  env-key\n")}, {"NEBIUS_API_KEY", QStringLiteral("other")}},
         QStringLiteral("env-key")},
        {"nebius key with none stored",
         std::nullopt,
         {{"NEBIUS_API_KEY", QStringLiteral("nebius-key")}},
         QStringLiteral("nebius-key")},
        {"an empty talvoren key hides the nebius one",
         QStringLiteral("stored-key"),
         {{"TALVOREN_API_KEY", QString()}, {"NEBIUS_API_KEY", QStringLiteral("nebius-key")}},
         QStringLiteral("stored-key")},
        {"no key anywhere", std::nullopt, {}, QString()},
        // A stored key with surrounding blanks comes back as it was, not trimmed.
        {"stored key with blanks",
         QStringLiteral(" spaced key "),
         {{"TALVOREN_API_KEY", QStringLiteral("k")}},
         QStringLiteral("k")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::MemoryPreferences prefs, scratchPrefs;
        testing::MemorySecretStore store;
        // Already on the provider named, so the run's key replaces the stored one in use.
        prefs.setValue(QStringLiteral("provider"), QStringLiteral("custom"));
        // Written straight into the store, so it holds exactly the text of the row. Without a
        // stored key the entry is missing and not empty, and the reads below must then give no
        // value.
        if (c.stored)
            store.write(QString::fromLatin1(Keychain::service), QStringLiteral("custom"), *c.stored);
        // environment() looks names up in this member, so it has to be set before apply(). The
        // printed lines are cleared because the check below reads the first one of this case.
        env = c.env;
        printed.clear();
        AppSettings settings(prefs, scratchPrefs, store, locale);
        CLI::Overrides overrides(settings, argv({"--provider", "custom"}), environment());
        overrides.apply();
        // Trimmed, so blanks around the key in use do not matter during the run. The comparison
        // after restore() is exact.
        EXPECT_EQ(settings.apiKey().trimmed(), c.keyInUse);
        // value(0) gives empty text when nothing was printed, so a missing line fails the check
        // instead of reading past the list.
        EXPECT_TRUE(printed.value(0).endsWith(c.keyInUse.isEmpty() ? QStringLiteral(" \u00b7 key missing")
                                                                   : QStringLiteral(" \u00b7 key set")));
        // Nothing of the run's key reaches the store, neither during the run nor after it.
        EXPECT_EQ(store.read(QString::fromLatin1(Keychain::service), QStringLiteral("custom")), c.stored);
        overrides.restore();
        EXPECT_EQ(store.read(QString::fromLatin1(Keychain::service), QStringLiteral("custom")), c.stored);
        EXPECT_EQ(settings.apiKey(), c.stored.value_or(QString()));
    }
}

// number() has to use up the whole text: exponents and hex are read, so 1e1 is 10 and 0x10 is 16,
// but a blank at either end, a unit or a decimal comma refuses the text instead of reading part of
// it.
TEST(CLINumbers, ReadByThePosixRulesAndWhole) {
    EXPECT_EQ(CLI::number("1e1"), 10.0);
    EXPECT_EQ(CLI::number("-2.5"), -2.5);
    EXPECT_EQ(CLI::number("0x10"), 16.0);
    // On an optional this asks whether a value is there, not what it is.
    EXPECT_TRUE(CLI::number("inf"));
    for (const char* bad : {"", " 1", "1 ", "30s", "1,5", "abc"})
        EXPECT_FALSE(CLI::number(QString::fromLatin1(bad))) << bad;
    // Read, but nothing a command can count with.
    for (const char* endless : {"inf", "-inf", "nan", "infinity", "1e400", "0x1p2000"}) {
        // 1e400 and 0x1p2000 are well formed but too large for a double, so they read as infinity.
        // number() accepts them and finiteNumber() does not.
        EXPECT_TRUE(CLI::number(QString::fromLatin1(endless))) << endless;
        EXPECT_FALSE(CLI::finiteNumber(QString::fromLatin1(endless))) << endless;
    }
    EXPECT_EQ(CLI::finiteNumber("1e1"), 10.0);
    // Items that are no numbers are dropped: the empty one, x, and the 2 with its leading blank
    // go, which leaves 0 and 1.5. An item that reads as infinity voids the whole list instead.
    EXPECT_EQ(CLI::secondsList("0,,1.5,x, 2"), (std::vector<double>{0, 1.5}));
    EXPECT_EQ(CLI::secondsList("0,inf"), std::nullopt);
}

// Numbers as the commands meet them, from a fixed seed: whatever the text, a command counts
// with a finite number or refuses with its own sentence, and never reads past its audio.
TEST_F(CLIOverridesTest, CommandsUnderASeededFuzzOfNumbers) {
    // The pieces sit at the edges of what can be read: values near and past the ends of the double
    // range, infinity and nan in several spellings, hex floats, unfinished numbers, and text
    // spoiled by a blank or a unit.
    const char* pieces[] = {"0",     "1",      "0.5",   "2.5",      "-1",  "1e1",      "1e308",
                            "1e400", "-1e400", "inf",   "-inf",     "INF", "infinity", "nan",
                            "-nan",  "NAN(1)", "0x1p3", "0x1p2000", ".5",  "5.",       "1e",
                            "--1",   "+3",     " 1",    "1 ",       "3s",  "4.9e-324", "9007199254740993"};
    // All draws come from this one engine, so adding, removing or reordering a draw changes the
    // cases that follow it.
    std::mt19937 random(20261216);
    const auto piece = [&] { return QString::fromLatin1(pieces[random() % std::size(pieces)]); };
    // About one text in three is two pieces joined. 1 and 1e1 make 11e1, which reads as 110, while
    // 0.5 and 2.5 make 0.52.5, which is no number.
    const auto text = [&] { return random() % 3 == 0 ? piece() + piece() : piece(); };
    const auto list = [&] {
        QStringList items;
        for (int n = 1 + int(random() % 3); n > 0; --n)
            items << text();
        return items.join(QLatin1Char(','));
    };

    QTemporaryDir dir;
    const QString raw = dir.filePath("two.raw");
    const QString audio = dir.filePath("two.wav");
    {
        // The block ends before sox starts, so the file is closed and its buffered samples are
        // written out by then.
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testing::floatsToPcm(testing::tone(2.0, 220, 0.3f)));
    }
    testing::runTool(
        "sox", {"-D", "-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", raw, audio});
    ASSERT_TRUE(QFile::exists(audio));
    AppSettings settings(standard, scratch, secrets, locale);
    // Runs a whole command in process and returns the message of its exception, or empty text if
    // it ran to its end. The printed lines are cleared first, so what they hold afterwards belongs
    // to this run.
    const auto refusal = [&](const QStringList& args) -> QString {
        printed.clear();
        try {
            CLI::execute(settings, QStringList{"/usr/bin/talvoren"} + args, environment());
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    };

    for (int i = 0; i < 300; ++i) {
        const QString t = text();
        const std::optional<double> read = CLI::number(t);
        EXPECT_EQ(CLI::finiteNumber(t).has_value(), read && std::isfinite(*read)) << t.toStdString();
        // Every flag of seconds refuses the same numbers: none can be waited out.
        if (read && (!std::isfinite(*read) || *read < 0)) {
            // Only numbers that must be refused get here, so no round goes on to record. The
            // sentences are compared in full, since a message about something else would mean that
            // the number had slipped through.
            EXPECT_EQ(refusal({"--meeting-live", t}),
                      "--meeting-live: the seconds must be a finite number, 0 or more")
                << t.toStdString();
            // The 0 in front is an accepted number of seconds, so the refusal can only be about
            // the quiet limit.
            EXPECT_EQ(refusal({"--meeting-live", "0", "--quiet-limit", t}),
                      "--meeting-live: --quiet-limit must be a finite number of seconds, 0 or more")
                << t.toStdString();
            EXPECT_EQ(refusal({"--mic-test", t, "--mute"}),
                      "--mic-test: the seconds must be a finite number, 0 or more")
                << t.toStdString();
        }
        // A list with an endless number gives no value and is passed over. One that is accepted
        // may be shorter than what was drawn, even empty, but what it holds must be finite.
        if (const auto seconds = CLI::secondsList(list())) {
            for (double value : *seconds) {
                EXPECT_TRUE(std::isfinite(value));
            }
        }
    }
    // Either outcome is fine as long as it is orderly: the command ends with its speakers line, or
    // it refuses in a sentence that starts with its own name. Starts and ends are drawn
    // separately, so they may differ in number, run backwards or lie far beyond the audio.
    for (int i = 0; i < 60; ++i) {
        QStringList args{"--diarize", audio, "--starts", list()};
        if (random() % 2) args << "--ends" << list();
        if (random() % 4 == 0) args << "--threshold" << text();
        const QString refused = refusal(args);
        if (refused.isEmpty()) {
            EXPECT_TRUE(!printed.isEmpty() && printed.last().startsWith("speakers: "))
                << args.join(' ').toStdString();
        } else {
            EXPECT_TRUE(refused.startsWith("--diarize: "))
                << args.join(' ').toStdString() << ": " << refused.toStdString();
        }
    }
}

} // namespace
} // namespace talvoren
