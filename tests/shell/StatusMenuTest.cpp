/*
 * Checks how a plain state value becomes the tray menu, the problem rows and the tray icon's look.
 * The path under test is State to StatusMenu::build, which returns a tree of Entry values, then
 * StatusMenu::fill, which turns that tree into QActions and reports triggers to a handler as an
 * action name plus data. Most menu tests stop at the Entry tree; those about triggering, drawing
 * and shortcut text go on to a real QMenu, which needs a QApplication to exist first. The default
 * locale and the appearance are shared by the whole process, so the tests that change them set
 * them again at their end.
 */
#include "shell/StatusMenu.h"
#include "settings/AppAppearance.h"
#include "shell/Problems.h"
#include "shell/StatusIcon.h"

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QStyleOptionMenuItem>

#include <gtest/gtest.h>

using namespace talvoren;
using StatusMenu::Entry;

namespace {

// The baseline the menu tests start from: no problems, no update, no history, modes off. A test
// then changes just the fields it is about. The empty string in quickLanguages is a real choice:
// it becomes the "Same as spoken" row.
StatusMenu::State calm() {
    StatusMenu::State s;
    s.talkHint = QStringLiteral("Hold Right Alt to talk");
    s.talkKeyLabel = QStringLiteral("Right Alt");
    s.providerLabel = QStringLiteral("Groq");
    s.quickLanguages = {QString(), QStringLiteral("Hindi (Devanagari)")};
    return s;
}

// Searches depth first by exact title, an entry before its children, so with equal titles the
// first in menu order wins. The pointer aims into the list passed in and is valid only while that
// list lives. A missing title gives nullptr.
const Entry* find(const QList<Entry>& entries, const QString& title) {
    for (const Entry& e : entries) {
        if (e.title == title) return &e;
        if (const Entry* inner = find(e.children, title)) return inner;
    }
    return nullptr;
}

// Flattens one level only: a submenu appears as its own title, and its children need a second call
// on entry->children.
QStringList titles(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries)
        out << (e.kind == Entry::Kind::separator ? QStringLiteral("---") : e.title);
    return out;
}

TEST(StatusMenu, calmMenuHasEveryItemInOrderWithoutLeadingSeparator) {
    const QList<Entry> menu = StatusMenu::build(calm());
    EXPECT_EQ(titles(menu),
              (QStringList{"Hold Right Alt to talk", "\u2601\uFE0E Groq", "---", "Paste Last Dictation",
                           "Copy Last Dictation", "Open Talvoren…", "● Start Meeting Notes", "Scratchpad…",
                           "Find Anything…", "Write in: Same as spoken", "---", "Tools", "Help", "Settings…",
                           "---", "Quit Talvoren"}));
    // An empty history: paste and copy are there but off, and there is no "Recent".
    EXPECT_FALSE(find(menu, "Paste Last Dictation")->enabled);
    EXPECT_FALSE(find(menu, "Copy Last Dictation")->enabled);
    EXPECT_FALSE(menu[0].enabled);
    // An information row is disabled and also has an empty action name.
    EXPECT_TRUE(menu[0].action.isEmpty());
    EXPECT_EQ(find(menu, "Settings…")->shortcut, "Ctrl+,");
    EXPECT_EQ(find(menu, "Quit Talvoren")->shortcut, "Ctrl+Q");
    // With command and ask modes off, Help starts with its items.
    EXPECT_EQ(titles(find(menu, "Help")->children),
              (QStringList{"Practice Dictating…", "Setup Guide…", "Contact Support…", "Share Talvoren…",
                           "Check for Updates…"}));
    // "Same as spoken" carries the check mark for an empty output language.
    const Entry* same = find(menu, "Same as spoken");
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->checked);
    // An empty output language is the value for "Same as spoken", and calm() leaves outputLanguage
    // unset, which is why this row is the checked one.
    EXPECT_EQ(same->data.toString(), QString());
    EXPECT_FALSE(find(menu, "Hindi (Devanagari)")->checked);
    // With writeInShortcut empty the row points to Settings; once it is set, the same row names
    // the keys, as in "Switch anytime: Ctrl+Alt+L".
    EXPECT_TRUE(find(menu, "Switch anytime: set a shortcut in Settings"));
}

TEST(StatusMenu, problemsAndUpdateLeadWithASeparator) {
    StatusMenu::State s = calm();
    // A problem takes two rows, its title and an indented fix. Two problems therefore fill indexes
    // 0 to 3, the update row is 4 and the separator 5.
    s.problems = {{"ax", "Talvoren can't see your talk key", "Allow Accessibility…", {}},
                  {"mic", "No microphone found", "Open Sound Settings…", {}}};
    s.updateVersion = QStringLiteral("1.4.0");
    QList<Entry> menu = StatusMenu::build(s);
    EXPECT_EQ(titles(menu.mid(0, 7)),
              (QStringList{"\u26A0\uFE0E Talvoren can't see your talk key", "    Allow Accessibility…",
                           "\u26A0\uFE0E No microphone found", "    Open Sound Settings…",
                           "\u2B06\uFE0E Update to Talvoren 1.4.0…", "---", "Hold Right Alt to talk"}));
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[1].action, "runProblemFix");
    // Both fix rows share the action "runProblemFix"; the data carries the problem's first string,
    // which is how a handler can tell them apart.
    EXPECT_EQ(menu[3].data.toString(), "mic");
    // With the problems cleared the update row moves up to index 0. Installing changes its title
    // but not its action name.
    s.updateInstalling = true;
    s.problems.clear();
    menu = StatusMenu::build(s);
    EXPECT_EQ(menu[0].title, "Installing Talvoren 1.4.0…");
    EXPECT_EQ(menu[0].action, "installUpdate");
}

// With no microphone the row says so and leads to the sound settings, where one is chosen.
TEST(Problems, NoMicrophoneLeadsToTheSoundSettings) {
    Problems::Conditions c;
    // These three conditions are met and the microphone is left at its default, so exactly one
    // problem is expected.
    c.keyMonitorRunning = c.accessibilityTrusted = c.settingsReady = true;
    QStringList ran;
    Problems::Fixes f;
    f.openSoundSettings = [&] { ran << "sound settings"; };
    const QList<Problem> problems = Problems::list(c, f);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].title, "No microphone found");
    EXPECT_EQ(problems[0].fix, "Open Sound Settings…");
    // Stops the test here if no action was attached, since the next line calls it.
    ASSERT_TRUE(problems[0].action);
    problems[0].action();
    EXPECT_EQ(ran, QStringList{"sound settings"});
}

TEST(StatusMenu, figuresLineAndTooltip) {
    struct Case {
        const char* name;
        bool onDevice;
        qint64 today, week, saved;
        int streak;
        QString line, tip;
    };
    // Parts of the line drop out on their own. No words today hides the count, and a week of 0
    // empties the tooltip. A streak of 1 or 0 shows no flame while 3 does. Zero minutes saved is
    // still written out once the week has words.
    const QList<Case> cases{
        {"quiet cloud", false, 0, 0, 0, 1, "\u2601\uFE0E Groq", ""},
        {"on device", true, 1234, 4000, 90, 3, "🔒 On this computer · today 1,234 words · 🔥 3",
         "This week: 4,000 words · 90 min saved"},
        {"little saved", false, 5, 20, 0, 0, "\u2601\uFE0E Groq · today 5 words",
         "This week: 20 words · 0 min saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusMenu::State s = calm();
        s.onDevice = c.onDevice;
        s.wordsToday = c.today;
        s.wordsWeek = c.week;
        s.minutesSavedWeek = c.saved;
        s.streak = c.streak;
        // The expected "1,234" needs a locale that groups digits with commas, so it is set before
        // build runs.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QList<Entry> menu = StatusMenu::build(s);
        EXPECT_EQ(menu[1].title, c.line);
        EXPECT_EQ(menu[1].toolTip, c.tip);
    }
    // The default locale is process-wide; later tests get the C locale, not the US one.
    QLocale::setDefault(QLocale::c());
}

TEST(StatusMenu, recentShowsTheNewestEightOnOneLineAndCopiesTheWholeText) {
    StatusMenu::State s = calm();
    // Turns on Paste Last Dictation. It is a separate field from the recent list filled below.
    s.hasLast = true;
    const QString sixty(60, QLatin1Char('a'));
    // Both sides of the length limit: 60 characters stay whole, while 61 are cut to 60 plus an
    // ellipsis. The third text has a line break, which becomes a space in the title but stays in
    // the data that gets copied.
    s.recent = {sixty, sixty + QLatin1Char('b'), QStringLiteral("first line\nsecond line")};
    // Brings the list to 3 + 497 = 500 texts, far beyond the 8 that may be shown.
    for (int i = 0; i < 497; ++i)
        s.recent << QStringLiteral("item %1").arg(i);
    const QList<Entry> menu = StatusMenu::build(s);
    EXPECT_TRUE(find(menu, "Paste Last Dictation")->enabled);
    const Entry* recent = find(menu, "Recent");
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->children.size(), 10); // 8 items, a separator, "All History…"
    EXPECT_EQ(recent->children[0].title, sixty);
    EXPECT_EQ(recent->children[1].title, sixty + QStringLiteral("…"));
    EXPECT_EQ(recent->children[2].title, "first line second line");
    EXPECT_EQ(recent->children[2].data.toString(), "first line\nsecond line");
    EXPECT_EQ(recent->children[2].toolTip, "Click to copy");
    EXPECT_EQ(recent->children[9].action, "openHistory");
}

TEST(StatusMenu, meetingToolsAndHelpFollowTheState) {
    StatusMenu::State s = calm();
    s.meetingRecording = true;
    // 754 seconds is 12 × 60 + 34, shown as 12:34 in the stop row.
    s.meetingSeconds = 754;
    s.frontBundleID = QStringLiteral("org.gnome.TextEditor");
    s.frontName = QStringLiteral("Text Editor");
    // A blocked front app makes the last Tools row offer "Turn On in" with the app's name, while
    // its data holds the bundle ID.
    s.frontBlocked = true;
    s.showCaptions = true;
    s.paletteShortcut = QStringLiteral("Ctrl+Alt+K");
    s.writeInShortcut = QStringLiteral("Ctrl+Alt+L");
    s.outputLanguage = QStringLiteral("Hindi (Devanagari)");
    s.tip = QStringLiteral("Say “new line” to start one.");
    s.commandMode = s.askMode = true;
    const QList<Entry> menu = StatusMenu::build(s);
    EXPECT_TRUE(find(menu, "■ Stop Meeting Notes (12:34)"));
    EXPECT_TRUE(find(menu, "Find Anything…  Ctrl+Alt+K"));
    EXPECT_TRUE(find(menu, "Write in: Hindi (Devanagari)"));
    EXPECT_TRUE(find(menu, "Hindi (Devanagari)")->checked);
    EXPECT_TRUE(find(menu, "Switch anytime: Ctrl+Alt+L"));
    const Entry* tools = find(menu, "Tools");
    EXPECT_EQ(titles(tools->children),
              (QStringList{"Meeting Notes…", "Transcribe Audio File…", "Your Week…", "History…", "---",
                           "Live Captions", "Turn On in Text Editor"}));
    EXPECT_TRUE(tools->children[5].checked);
    EXPECT_EQ(tools->children[6].data.toString(), "org.gnome.TextEditor");
    EXPECT_EQ(titles(find(menu, "Help")->children).mid(0, 4),
              (QStringList{"💡 Say “new line” to start one.", "Hold Right Alt + Ctrl for commands",
                           "Hold Right Alt + Shift to ask or take actions", "---"}));
    // elapsed() puts a space in front and never rolls over into hours: 3600 seconds reads 60:00.
    // The stop row above shows the time without that space.
    EXPECT_EQ(StatusMenu::elapsed(59), " 0:59");
    EXPECT_EQ(StatusMenu::elapsed(3600), " 60:00");
}

TEST(StatusMenu, fillPutsTitlesStatesAndActionsIntoTheMenu) {
    StatusMenu::State s = calm();
    QMenu menu;
    QStringList ran;
    // Joins action and data with a colon, so an entry without data is recorded with a bare colon
    // at its end, as in "openScratchpad:".
    auto run = [&ran](const QString& action, const QVariant& data) { ran << action + ":" + data.toString(); };
    StatusMenu::fill(menu, StatusMenu::build(s), run);
    // Filled twice: the old items go, nothing doubles.
    StatusMenu::fill(menu, StatusMenu::build(s), run);
    QStringList shown;
    for (QAction* a : menu.actions())
        shown << (a->isSeparator() ? QStringLiteral("---") : a->text());
    EXPECT_EQ(shown, titles(StatusMenu::build(s)));
    for (QAction* a : menu.actions())
        if (a->text() == "Paste Last Dictation") {
            EXPECT_FALSE(a->isEnabled());
        }
    for (QAction* a : menu.actions())
        if (a->text() == "Scratchpad…") a->trigger();
    // Triggers an item inside a submenu, to show that fill passes the handler down to children
    // too.
    for (QAction* a : menu.actions())
        if (QMenu* sub = a->menu(); sub && a->text() == "Tools")
            for (QAction* t : sub->actions())
                if (t->text() == "Live Captions") t->trigger();
    EXPECT_EQ(ran, (QStringList{"openScratchpad:", "toggleCaptions:"}));
}

// The lock and the flame of the figures line and the tip's bulb are drawn in colour from the
// emoji font, not as missing-glyph boxes (grey outlines).
TEST(StatusMenu, theFiguresLineDrawsItsSymbolsInColour) {
    StatusMenu::State s = calm();
    s.onDevice = true;
    s.wordsToday = 1200;
    s.streak = 5;
    QMenu menu;
    StatusMenu::fill(menu, StatusMenu::build(s), [](const QString&, const QVariant&) {});
    // The menu is never popped up, so it must be given its full size before it is grabbed.
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    // Saves the picture for viewing when the variable names a folder; the checks below don't
    // depend on it.
    if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(QStringLiteral("status-menu.png")));
    }
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds 1 for a pixel that is both saturated and bright enough. Greys have a saturation
            // near 0, so plain text and missing-glyph outlines don't count.
            coloured += c.hsvSaturationF() > 0.5f && c.valueF() > 0.4f;
        }
    EXPECT_GT(coloured, 40) << "no coloured symbol in the menu";
}

// In the dark appearance the information rows read once, grey: not etched beside in near-white.
TEST(StatusMenu, darkInformationRowsAreDrawnOnce) {
    StatusMenu::State s = calm();
    // Command mode puts the "for commands" row into Help, which is the row measured below.
    s.commandMode = true;
    // Applied before the menu is built and drawn, and set back to light at the end because it
    // outlasts this test.
    apply(AppAppearance::dark);
    QMenu help;
    // The list from build is a temporary that lives until this whole statement ends, so the
    // pointer from find is still valid while fill reads the children.
    StatusMenu::fill(help, find(StatusMenu::build(s), "Help")->children,
                     [](const QString&, const QVariant&) {});
    help.adjustSize();
    const QImage image = help.grab().toImage();
    if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty())
        image.save(QDir(folder).filePath(QStringLiteral("status-menu-help-dark.png")));
    QAction* row = nullptr;
    for (QAction* a : help.actions())
        if (a->text() == "Hold Right Alt + Ctrl for commands") row = a;
    ASSERT_TRUE(row);
    ASSERT_FALSE(row->isEnabled());
    // The rectangle is in widget coordinates and is used directly as pixel positions, which match
    // at a device pixel ratio of 1. QRect's right and bottom are inclusive, hence <= in the loops.
    const QRect r = help.actionGeometry(row);
    int brightest = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            brightest = std::max(brightest, image.pixelColor(x, y).lightness());
    // Lightness runs from 0 to 255. The brightest pixel must lie between 81 and 143: a near-white
    // second copy would go above that, and a row with no text drawn would stay below.
    EXPECT_LT(brightest, 0x90) << "a near-white etch beside the grey text";
    EXPECT_GT(brightest, 0x50) << "no text";
    apply(AppAppearance::light);
}

TEST(StatusIcon, looksFollowStateProblemsAndEngine) {
    using D = StatusIcon::Dictation;
    // One set of inputs is carried through the test and changed step by step, so earlier settings
    // still hold unless overwritten.
    StatusIcon::Inputs in;
    in.keyMonitorRunning = true;
    in.providerLabel = QStringLiteral("Groq");
    StatusIcon::Look look = StatusIcon::look(in);
    EXPECT_TRUE(look.brand);
    EXPECT_EQ(look.title, "");
    EXPECT_EQ(*look.toolTip, "Talvoren · Groq");
    in.onDevice = true;
    EXPECT_EQ(*StatusIcon::look(in).toolTip, "Talvoren · on this computer");
    // No key monitor: the problem list holds the talk-key problem.
    in.keyMonitorRunning = false;
    in.hasProblems = true;
    look = StatusIcon::look(in);
    EXPECT_FALSE(look.brand);
    EXPECT_EQ(look.symbol, "exclamationmark.triangle");
    EXPECT_EQ(look.description, "Talvoren needs attention");
    EXPECT_EQ(*look.toolTip, "Talvoren needs attention: click for the fix");
    // Recording with a problem: no attention.
    in.dictation = D::recording;
    look = StatusIcon::look(in);
    EXPECT_EQ(look.symbol, "waveform.circle.fill");
    EXPECT_EQ(*look.toolTip, "Talvoren · on this computer");
    // A meeting while a dictation records shows the dictation; once idle, the meeting.
    in.meetingRecording = true;
    // 725 seconds is 12 × 60 + 5, giving " 12:05" as the title.
    in.meetingSeconds = 725;
    EXPECT_EQ(StatusIcon::look(in).symbol, "waveform.circle.fill");
    // hasProblems is still true here, so a meeting also outranks the attention look. The order
    // shown is recording, then meeting, then problems, then the brand.
    in.dictation = D::idle;
    look = StatusIcon::look(in);
    EXPECT_EQ(look.symbol, "record.circle");
    EXPECT_EQ(look.title, " 12:05");
    EXPECT_FALSE(look.toolTip);
}

} // namespace

// What the tray's own menu shows beside an item: the key named, as a Linux user reads it; the
// action keeps the real key sequence, which the desktop's panel is given.
TEST(StatusMenu, shortcutsNameTheirPunctuationKey) {
    // Only the key itself is renamed, not the separators: in "Ctrl++" the last plus is the key,
    // and in "Ctrl+K, Ctrl+," the first comma parts two chords while the last one is a key.
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+,", "Ctrl+Comma"},
        {"Ctrl+Q", "Ctrl+Q"},
        {"Ctrl+Alt+K", "Ctrl+Alt+K"},
        {"Ctrl++", "Ctrl+Plus"},
        {"Ctrl+Shift+.", "Ctrl+Shift+Period"},
        {"Ctrl+/", "Ctrl+Slash"},
        {"Ctrl+K, Ctrl+,", "Ctrl+K, Ctrl+Comma"},
        {"F1", "F1"},
    };
    for (const auto& [keys, shown] : cases)
        EXPECT_EQ(StatusMenu::shortcutText(QKeySequence(QString::fromLatin1(keys))).toStdString(), shown)
            << keys;

    // The using line makes the protected initStyleOption public, so the test can read what would
    // be painted without painting it.
    struct Probe : StatusMenu::Menu {
        using Menu::initStyleOption;
    };
    Probe menu;
    StatusMenu::fill(menu, StatusMenu::build(calm()), [](const QString&, const QVariant&) {});
    QStringList shown;
    for (QAction* action : menu.actions()) {
        if (action->shortcut().isEmpty()) continue;
        QStyleOptionMenuItem option;
        menu.initStyleOption(&option, action);
        // QMenu splits an item's text at the tab and draws the second part in the shortcut column.
        shown << option.text;
    }
    EXPECT_EQ(shown, (QStringList{"Settings…\tCtrl+Comma", "Quit Talvoren\tCtrl+Q"}));
    for (QAction* action : menu.actions()) {
        if (action->text() == QStringLiteral("Settings…")) {
            // The readable name is display text only; the action still holds the true key
            // sequence.
            EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
        }
    }
}
