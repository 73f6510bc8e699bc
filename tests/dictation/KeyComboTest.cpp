/*
 * Checks the pure value side of the hotkeys: how a key combination is labelled, stored, named and
 * refused, and what releasing the talk key means for a take. No keyboard, window or event loop is
 * involved. Nearly every test walks a table of inputs and expected answers using non-fatal checks,
 * so one wrong row does not hide the rows after it. The tests share only the modifier constants,
 * so they can run in any order.
 */
#include "dictation/KeyCombo.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace talvoren;

namespace {

constexpr quint64 ctl = KeyCombo::control, opt = KeyCombo::option, sh = KeyCombo::shift,
                  cmd = KeyCombo::command;

TEST(KeyComboTest, LabelsAndJsonRoundTrips) {
    struct Case {
        KeyCombo combo;
        const char* label;
    };
    // Labels list modifiers as Ctrl, Alt, Shift, Super, then the key. In the renamed rows the key
    // code decides: "Delete" stored with code 51 reads Backspace, while code 117 reads Delete.
    const Case cases[] = {
        {{49, ctl | opt | sh | cmd, "Space"}, "Ctrl+Alt+Shift+Super+Space"},
        {{6, sh | cmd, "Z"}, "Shift+Super+Z"},
        {{40, ctl | opt, "K"}, "Ctrl+Alt+K"},
        {{53, 0, "Esc"}, "Esc"},
        {{96, sh, "F5"}, "Shift+F5"},
        // A name an earlier version stored reads as the key is called now.
        {{117, ctl | sh, "⌦"}, "Ctrl+Shift+Delete"},
        {{51, opt, "Delete"}, "Alt+Backspace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.combo.label(), QString::fromUtf8(c.label));
        // Through stored text, as the settings keep it.
        const QByteArray text = QJsonDocument(c.combo.toJson()).toJson(QJsonDocument::Compact);
        EXPECT_EQ(KeyCombo::fromJson(QJsonDocument::fromJson(text).object()), c.combo);
    }
    // The field names and the number are spelled out because a round trip alone would still pass
    // if writing and reading changed together, and settings already stored would then no longer
    // load.
    EXPECT_EQ((KeyCombo{40, 786432, "K"}.toJson()),
              (QJsonObject{{"keyCode", 40}, {"modifiers", 786432}, {"key", "K"}}));
    // A stored combination without its key name is rejected as a whole, not loaded with an empty
    // name.
    EXPECT_FALSE(KeyCombo::fromJson(QJsonObject{{"keyCode", 40}, {"modifiers", 786432}}));
    // The name is part of the value: the same key under another name is another combination.
    EXPECT_NE((KeyCombo{40, ctl, "K"}), (KeyCombo{40, ctl, "k"}));
}

TEST(KeyComboTest, KeyNames) {
    struct Case {
        qint64 code;
        std::optional<QString> characters;
        const char* name;
    };
    // Keys with a fixed name ignore the typed character, so code 53 with "x" is still Esc. Other
    // keys use the character in upper case, é becoming É, and fall back to the code when there is
    // no character or only white space.
    const Case cases[] = {
        {53, QStringLiteral("x"), "Esc"},    {122, std::nullopt, "F1"},
        {90, QStringLiteral("a"), "F20"},    {126, std::nullopt, "↑"},
        {116, std::nullopt, "Page Up"},      {40, QStringLiteral("k"), "K"},
        {14, QStringLiteral("é"), "É"},      {10, std::nullopt, "Key 10"},
        {10, QStringLiteral(" "), "Key 10"}, {10, QStringLiteral("\n"), "Key 10"},
        {51, std::nullopt, "Backspace"},     {117, std::nullopt, "Delete"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyCombo::keyName(c.code, c.characters), QString::fromUtf8(c.name)) << c.code;
}

TEST(KeyComboTest, RefusalTexts) {
    struct Case {
        KeyCombo combo;
        bool allowBare;
        const char* problem; // nullptr: allowed
    };
    const char* addModifier = "Add a modifier (Ctrl, Alt, Shift or Super), or use an F-key";
    const char* shiftAlone = "Shift alone would block capital letters";
    // allowBare lifts only the demand for a modifier: a bare A passes with it, but Shift+A and
    // Ctrl+V are still refused. Adding Shift to a reserved combination does not free it, as
    // Shift+Super+C shows, whereas adding Ctrl to Super+C or Alt to Ctrl+C does.
    const Case cases[] = {
        {{96, 0, "F5"}, false, nullptr},
        {{96, sh, "F5"}, false, nullptr},
        {{0, 0, "A"}, false, addModifier},
        {{0, sh, "A"}, false, shiftAlone},
        {{0, sh, "A"}, true, shiftAlone},
        {{0, 0, "A"}, true, nullptr},
        {{53, 0, "Esc"}, true, nullptr},
        {{8, cmd, "C"}, false, "Super+C is a standard desktop shortcut"},
        {{8, sh | cmd, "C"}, false, "Shift+Super+C is a standard desktop shortcut"},
        {{9, cmd, "V"}, false, "Super+V is a standard desktop shortcut"},
        {{49, cmd, "Space"}, false, "Super+Space is a standard desktop shortcut"},
        {{8, ctl | cmd, "C"}, false, nullptr},
        {{12, opt | cmd, "Q"}, false, nullptr},
        {{48, cmd, "Tab"}, false, "Super+Tab is a standard desktop shortcut"},
        // A Tab key renamed by the keyboard still switches applications.
        {{48, cmd, "⇥"}, false, "Super+Tab switches apps"},
        {{40, ctl | opt, "K"}, false, nullptr},
        // The editing, file and tab keys of Linux applications are Control ones.
        {{8, ctl, "C"}, false, "Ctrl+C is a standard Linux shortcut"},
        {{9, ctl, "V"}, true, "Ctrl+V is a standard Linux shortcut"},
        {{6, ctl | sh, "Z"}, false, "Ctrl+Shift+Z is a standard Linux shortcut"},
        {{16, ctl, "Y"}, false, "Ctrl+Y is a standard Linux shortcut"},
        {{12, ctl, "Q"}, false, "Ctrl+Q is a standard Linux shortcut"},
        {{48, ctl, "Tab"}, false, "Ctrl+Tab is a standard Linux shortcut"},
        {{121, ctl, "Page Down"}, false, "Ctrl+Page Down is a standard Linux shortcut"},
        {{8, ctl | opt, "C"}, false, nullptr},
        {{40, ctl, "K"}, false, nullptr},
        // Caps Lock and other event bits play no part.
        {{0, sh | 0x10000, "A"}, false, shiftAlone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combo.label().toStdString());
        // An allowed combination must give no value at all. An empty text would still count as a
        // refusal, hence the separate branch for nullptr.
        const auto problem = c.combo.problem(c.allowBare);
        if (c.problem)
            EXPECT_EQ(problem, QString::fromUtf8(c.problem));
        else
            EXPECT_EQ(problem, std::nullopt);
    }
}

TEST(TalkKeyLogicTest, TapVersusHold) {
    using R = TalkKeyLogic::Release;
    struct Case {
        TalkMode mode;
        double held;
        bool locked;
        R release;
    };
    // The limit between tap and hold is 0.3, and exactly 0.3 already counts as a hold. Toggle
    // ignores the duration, and a locked take outranks the mode: a 0.1 tap in holdOrTap locks
    // hands-free at first, but keeps going once locked.
    const Case cases[] = {
        {TalkMode::holdOrTap, 0.29, false, R::lockHandsFree},
        {TalkMode::holdOrTap, 0.3, false, R::finish},
        {TalkMode::hold, 0.1, false, R::noteTap},
        {TalkMode::hold, 2.0, false, R::finish},
        {TalkMode::doubleTap, 0.29, false, R::noteTap},
        {TalkMode::doubleTap, 0.3, false, R::finish},
        {TalkMode::toggle, 0.1, false, R::keepGoing},
        {TalkMode::toggle, 5.0, false, R::keepGoing},
        {TalkMode::holdOrTap, 0.1, true, R::keepGoing},
        {TalkMode::hold, 5.0, true, R::keepGoing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TalkKeyLogic::onRelease(c.mode, c.held, c.locked), c.release)
            << toRaw(c.mode).toStdString() << " " << c.held << " " << c.locked;
}

TEST(TalkKeyLogicTest, ModesHintsAndTitles) {
    EXPECT_EQ(hint(TalkMode::holdOrTap, "Fn"), "Hold Fn to dictate · tap for hands-free");
    EXPECT_EQ(hint(TalkMode::hold, "Fn"), "Hold Fn to dictate");
    EXPECT_EQ(hint(TalkMode::toggle, "Fn"), "Press Fn to start and stop dictating");
    EXPECT_EQ(hint(TalkMode::doubleTap, "Fn"), "Hold Fn to dictate · double-tap for hands-free");
    EXPECT_EQ(fromRaw<TalkMode>(u"doubleTap"), TalkMode::doubleTap);
    // An unknown stored mode yields no value instead of a default, leaving the fallback to the
    // caller.
    EXPECT_EQ(fromRaw<TalkMode>(u"pushToTalk"), std::nullopt);
    EXPECT_EQ(title(ShortcutAction::palette), "Find anything (command palette)");
}

} // namespace
