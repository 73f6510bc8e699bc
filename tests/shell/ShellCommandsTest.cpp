/*
 * Checks the shell's command logic with plain data and lambdas in place of windows and a keyboard.
 * The palette test turns a State and its Actions into a list of commands and runs some of them;
 * the shortcut test feeds perform one table row at a time; the last test reads the shortcut map
 * from settings held in memory. Handlers append a line to a string list, so one comparison covers
 * which of them ran, in what order and with what argument.
 */
#include "shell/ShellCommands.h"

#include "settings/AppSettings.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using ShellCommands::DictationState;

// Keeps the order and any duplicates, so a single comparison checks the whole palette list.
QStringList ids(const QList<PaletteCommand>& commands) {
    QStringList out;
    for (const PaletteCommand& c : commands)
        out << c.id;
    return out;
}

TEST(ShellCommandsTest, PaletteListLeadsWithFixesInReverseThenFixedThemesAndSettings) {
    QStringList ran;
    // Only three handlers are set. The copy command is run below without one and must leave no
    // line in ran.
    ShellCommands::Actions actions;
    actions.pasteLast = [&] { ran << "paste"; };
    actions.setTheme = [&](IndicatorTheme t) { ran << "theme " + toRaw(t); };
    actions.openSettings = [&](const SettingsEntry& e) {
        ran << "settings " + e.title + (e.advanced ? " (advanced)" : "");
    };
    // The recording flag turns the meeting command's title into "Stop meeting notes"; captions
    // keep their default state, so theirs offers to turn them on.
    ShellCommands::State state;
    state.meetingRecording = true;
    state.themesAddress = QStringLiteral("talvoren.example/themes");
    // Settings entries keep this order in the list, unlike the problems below, which come out last
    // first: ax before mic.
    state.settingsIndex = {{"Sync", "cloud devices", SettingsTab::advanced, true},
                           {"Talk key", "hotkey", SettingsTab::general, false}};
    state.problems = {{"mic", "Microphone is silent", "Choose another", [&] { ran << "fix mic"; }},
                      {"ax", "Accessibility is off", "Open settings", [&] { ran << "fix ax"; }}};

    const QList<PaletteCommand> list = ShellCommands::paletteCommands(state, actions);
    // The list is compared in full, so adding, removing or moving a command means changing it here
    // too.
    EXPECT_EQ(ids(list),
              (QStringList{"fix-ax",       "fix-mic",    "paste",        "copy",         "meeting",
                           "home",         "appearance", "meetings",     "ask",          "commitments",
                           "scratch",      "file",       "week",         "captions",
                           "practice",     "themes",     "feedback",     "update",       "setup",
                           "theme-fluid",  "theme-talv", "theme-aurora", "theme-sunset", "theme-mono",
                           "theme-matrix", "set-Sync",   "set-Talk key"}));
    // Takes an id that is in the list and returns a copy of its command.
    const auto byId = [&](const QString& id) {
        return *std::find_if(list.cbegin(), list.cend(), [&](const PaletteCommand& c) { return c.id == id; });
    };
    EXPECT_EQ(byId("meeting").title, "Stop meeting notes");
    EXPECT_EQ(byId("captions").title, "Turn on live captions");
    EXPECT_EQ(byId("themes").subtitle, "talvoren.example/themes");
    EXPECT_EQ(byId("theme-aurora").title, "Theme: Aurora");
    EXPECT_EQ(byId("set-Sync").subtitle, "Settings \u2192 Advanced");
    // A problem's third string, the name of its remedy, becomes the subtitle.
    EXPECT_EQ(byId("fix-ax").subtitle, "Open settings");
    EXPECT_EQ(byId("fix-ax").keywords, "fix problem");

    for (const char* id : {"fix-ax", "paste", "copy", "theme-aurora", "set-Sync"})
        byId(id).run(); // a missing action does nothing
    EXPECT_EQ(ran, (QStringList{"fix ax", "paste", "theme aurora", "settings Sync (advanced)"}));
}

TEST(ShellCommandsTest, ShortcutAnswersTellWhetherTheKeyIsSwallowed) {
    // One row of the table: the first five fields are what perform can ask about, the last two
    // what it must return and do.
    struct Case {
        ShortcutAction action;
        DictationState state;
        bool paused;
        // Both {} and std::nullopt in the rows mean that there is no last text.
        std::optional<QString> last;
        bool trailingSpace;
        // Can be true with no effects: hands-free claims its key even when paused or while a take
        // is processed.
        bool swallowed;
        QStringList effects;
    };
    // Cancel claims its key only while recording, and pasteLast only when there is a text.
    // Hands-free begins from idle, finishes from recording and does nothing while processing.
    const QList<Case> cases{
        {ShortcutAction::cancel, DictationState::idle, false, {}, false, false, {}},
        {ShortcutAction::cancel, DictationState::processing, false, {}, false, false, {}},
        {ShortcutAction::cancel, DictationState::recording, false, {}, false, true, {"cancel Cancelled"}},
        {ShortcutAction::handsFree, DictationState::idle, true, {}, false, true, {}},
        {ShortcutAction::handsFree, DictationState::idle, false, {}, false, true, {"begin hands-free"}},
        {ShortcutAction::handsFree, DictationState::recording, false, {}, false, true, {"finish"}},
        {ShortcutAction::handsFree, DictationState::processing, false, {}, false, true, {}},
        {ShortcutAction::pasteLast, DictationState::idle, false, std::nullopt, true, false, {}},
        {ShortcutAction::pasteLast, DictationState::idle, false, "Hello.", true, true, {"type [Hello. ]"}},
        {ShortcutAction::pasteLast, DictationState::idle, false, "Hello.", false, true, {"type [Hello.]"}},
        {ShortcutAction::meeting, DictationState::idle, false, {}, false, true, {"meeting"}},
        {ShortcutAction::scratchpad, DictationState::idle, false, {}, false, true, {"scratchpad"}},
        {ShortcutAction::palette, DictationState::idle, false, {}, false, true, {"palette"}},
        {ShortcutAction::writeIn, DictationState::idle, false, {}, false, true, {"write in"}},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so effects can't carry over from the row before.
        QStringList effects;
        ShellCommands::Effects e;
        // The state, paused, lastText and addTrailingSpace callbacks answer from the row; the
        // others record that they were called.
        e.state = [&] { return c.state; };
        e.paused = [&] { return c.paused; };
        e.cancel = [&](const QString& m) { effects << "cancel " + m; };
        e.beginHandsFree = [&] { effects << "begin hands-free"; };
        e.finish = [&] { effects << "finish"; };
        e.lastText = [&] { return c.last; };
        e.addTrailingSpace = [&] { return c.trailingSpace; };
        // The brackets make a trailing space visible: "Hello." with the space added is recorded as
        // "type [Hello. ]".
        e.type = [&](const QString& t) { effects << "type [" + t + "]"; };
        e.toggleMeeting = [&] { effects << "meeting"; };
        e.openScratchpad = [&] { effects << "scratchpad"; };
        e.togglePalette = [&] { effects << "palette"; };
        e.nextOutputLanguage = [&] { effects << "write in"; };
        // Names the action in a failure message; rows that share an action are told apart by their
        // values.
        SCOPED_TRACE(toRaw(c.action).toStdString());
        EXPECT_EQ(ShellCommands::perform(c.action, e), c.swallowed);
        EXPECT_EQ(effects, c.effects);
    }
}

TEST(ShellCommandsTest, ShortcutMapHoldsDefaultsUntilTheUserClearsThem) {
    // Declared before settings, so the stores outlive the object built on them.
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings(standard, scratch, secrets, LocaleInfo{});
    QMap<ShortcutAction, KeyCombo> map = ShellCommands::shortcutMap(settings);
    // QMap returns its keys sorted, so this order is that of ShortcutAction's values, not of
    // insertion. Actions without a default combination are absent.
    EXPECT_EQ(map.keys(), (QList<ShortcutAction>{ShortcutAction::cancel, ShortcutAction::palette,
                                                 ShortcutAction::writeIn}));
    // Storing no combination must differ from never having set one, or the default would come
    // back.
    settings.setShortcut(ShortcutAction::palette, std::nullopt);
    // The map is a copy taken at the time of the call, so it has to be asked for again after a
    // change.
    map = ShellCommands::shortcutMap(settings);
    EXPECT_FALSE(map.contains(ShortcutAction::palette));
    EXPECT_TRUE(map.contains(ShortcutAction::cancel));
}

} // namespace
} // namespace talvoren
