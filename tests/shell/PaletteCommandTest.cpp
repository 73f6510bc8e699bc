#include "shell/CommandPalette.h"
#include "shell/ManualSaveDelay.h"
#include "shell/ViewRender.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

PaletteCommand command(const QString& id, const QString& title, const QString& subtitle = {},
                       const QString& keywords = {}) {
    return {id, title, subtitle, keywords, QStringLiteral("gearshape"), {}};
}

const QList<PaletteCommand> sample{
    command("paste", "Paste last dictation", {}, "insert again"),
    command("copy", "Copy last dictation", {}, "clipboard"),
    command("meeting", "Start meeting notes", {}, "record call zoom meet"),
    command("week", "Your week", "Words and time saved", "stats streak"),
};

QStringList ids(const QList<PaletteCommand>& commands) {
    QStringList out;
    for (const PaletteCommand& c : commands)
        out << c.id;
    return out;
}

TEST(PaletteCommandTest, ScoresFollowTheFirstRuleThatMatches) {
    struct Case {
        QString query;
        QString id;
        int score;
    };
    const QList<Case> cases{
        {"", "week", 1},
        {" \t ", "paste", 1},
        {"paste", "paste", 100},
        {"PASTE", "paste", 100},
        {"  paste\t", "paste", 100},
        {"last", "paste", 80},
        {"last", "copy", 80},
        {"zoom", "meeting", 50},
        {"time saved", "week", 50},
        {"e last", "paste", 50},
        {"dictation paste", "paste", 30},
        {"DICTATION  Paste", "paste", 30},
        {"dictation nowhere", "paste", 0},
        {"paste\n", "paste", 0},
        {"pästé", "paste", 0},
        {"xyz", "week", 0},
    };
    for (const Case& c : cases) {
        const auto it = std::find_if(sample.cbegin(), sample.cend(),
                                     [&](const PaletteCommand& p) { return p.id == c.id; });
        EXPECT_EQ(it->score(c.query), c.score) << c.query.toStdString() << " / " << c.id.toStdString();
    }
}

TEST(PaletteCommandTest, SearchRanksBestFirstAndKeepsTheGivenOrderOnTies) {
    EXPECT_EQ(ids(PaletteCommand::search("", sample)), (QStringList{"paste", "copy", "meeting", "week"}));
    EXPECT_EQ(ids(PaletteCommand::search("last", sample)), (QStringList{"paste", "copy"}));
    // "co" starts Copy's title (100) and sits inside "record call" of the meeting keywords (50).
    EXPECT_EQ(ids(PaletteCommand::search("co", sample)), (QStringList{"copy", "meeting"}));
    const QList<PaletteCommand> tie{command("b", "Notes"), command("a", "My notes"),
                                    command("c", "Keep notes", {}, "x")};
    EXPECT_EQ(ids(PaletteCommand::search("notes", tie)), (QStringList{"b", "a", "c"}));
    EXPECT_TRUE(PaletteCommand::search("nothing here", sample).isEmpty());
}

void press(QWidget* target, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
}

class CommandPaletteTest : public ::testing::Test {
protected:
    CommandPaletteTest() {
        palette.setCommands([this] { return commands; });
    }
    ~CommandPaletteTest() override { palette.close(); }

    // The palette over forty commands, more than it shows at once.
    PaletteView* showForty() {
        commands.clear();
        for (int i = 0; i < 40; ++i)
            commands << command(QString::number(i), QStringLiteral("Command %1").arg(i));
        palette.show();
        return palette.view();
    }

    CommandPalette palette;
    QList<PaletteCommand> commands = sample;
};

TEST_F(CommandPaletteTest, KeysMoveTheSelectionWithinTheFirst30Results) {
    PaletteView* view = showForty();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(palette.panel()->focusWidget(), view->field());
    ASSERT_EQ(view->results().size(), 30);

    press(view->field(), Qt::Key_Up);
    EXPECT_EQ(view->selected(), 0);
    for (int i = 0; i < 35; ++i)
        press(view->field(), Qt::Key_Down);
    EXPECT_EQ(view->selected(), 29);
    // Typing starts again from the top.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(view->field(), &typed);
    EXPECT_EQ(view->query(), "1");
    EXPECT_EQ(view->selected(), 0);

    view->setQuery(QStringLiteral("nothing like it"));
    press(view->field(), Qt::Key_Down);
    EXPECT_EQ(view->selected(), 0);
    press(view->field(), Qt::Key_Return);
    EXPECT_NE(palette.panel(), nullptr);
}

// The rows as a screen reader finds them; the desktop test hears Down announce them.
TEST_F(CommandPaletteTest, TheRowsAreOnTheBusAndTheSelectionMovesOnItWithDown) {
    palette.show();
    PaletteView* view = palette.view();
    ASSERT_NE(view, nullptr);
    view->setQuery(QStringLiteral("last"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(palette.panel()));
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(view->field());
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->text(QAccessible::Name).isEmpty()) << "the field has a name besides its placeholder";

    // The list and its rows, named by their commands; the first is the selected one.
    QAccessibleInterface* list = nullptr;
    for (QWidget* w : view->findChildren<QWidget*>())
        if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(w);
            read && read->role() == QAccessible::List)
            list = read;
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_TRUE(row && row->isValid());
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), view->results().at(i).title);
        EXPECT_EQ(row->state().selected, i == 0);
        // The keyboard stays in the field: a row that said it had the focus would be taken for the
        // focus by a screen reader catching up, which then hears nothing when told of it.
        EXPECT_FALSE(row->state().focused);
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_FALSE(row->rect().isEmpty());
    }

    press(view->field(), Qt::Key_Down);
    ASSERT_EQ(view->selected(), 1);
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);

    // Fewer results: the rows past them are gone from the bus.
    view->setQuery(QStringLiteral("paste"));
    EXPECT_EQ(list->childCount(), 1);

    // Where a row leads is in its name: a screen reader says no description of a list's row.
    view->setQuery(QStringLiteral("week"));
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("Your week, Words and time saved"));
}

// A row is one object on the bus while its command is among the results, wherever the query moves
// it, so a screen reader still behind the keys finds alive the row it was told of. Once its command
// has left the results the object is gone for good and reads nothing, not the row in its place;
// so is the no-match message of an earlier query.
TEST_F(CommandPaletteTest, ARowIsOneObjectOnTheBusWhileItsCommandShows) {
    palette.show();
    PaletteView* view = palette.view();
    ASSERT_NE(view, nullptr);
    QAccessibleInterface* list = nullptr;
    QAccessibleInterface* message = nullptr;
    for (QWidget* w : view->findChildren<QWidget*>()) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(w);
        if (read && read->role() == QAccessible::List) list = read;
        if (read && read->role() == QAccessible::Pane && read->childCount() == 1) message = read;
    }
    ASSERT_TRUE(list && message);

    enum class Is { first, same, gone };
    struct Step {
        const char* query;
        // The command whose row is followed; none for the no-match message.
        const char* command;
        Is is;
    };
    const Step steps[] = {
        {"", "paste", Is::first},   {"", "copy", Is::first},    {"co", "paste", Is::gone},
        {"co", "copy", Is::same},   {"copy", "copy", Is::same}, {"zoom", "copy", Is::gone},
        {"zz", nullptr, Is::first}, {"zzz", nullptr, Is::gone},
    };
    // The object each followed row had when last seen.
    QHash<QString, QAccessible::Id> seen;
    for (const Step& step : steps) {
        const QString command = QString::fromLatin1(step.command);
        SCOPED_TRACE(QStringLiteral("\"%1\": %2").arg(step.query, command).toStdString());
        view->setQuery(QString::fromLatin1(step.query));
        const qsizetype at = step.command ? ids(view->results()).indexOf(command) : 0;
        QAccessibleInterface* row = at >= 0 ? (step.command ? list : message)->child(int(at)) : nullptr;
        if (step.is == Is::gone) {
            QAccessibleInterface* before = QAccessible::accessibleInterface(seen.value(command));
            EXPECT_TRUE(!before ||
                        (!before->isValid() && before->text(QAccessible::Name).isEmpty() && before != row))
                << "the row that went still answers, read as \""
                << before->text(QAccessible::Name).toStdString() << "\"";
        } else {
            ASSERT_TRUE(row && row->isValid());
            if (step.is == Is::same) {
                EXPECT_EQ(QAccessible::uniqueId(row), seen.value(command));
            }
            EXPECT_EQ((step.command ? list : message)->indexOfChild(row), at);
        }
        if (row) {
            const QString name = step.command
                                     ? view->results().at(at).title
                                     : QStringLiteral("Nothing matches \u201c%1\u201d").arg(step.query);
            EXPECT_EQ(row->text(QAccessible::Name), name);
            seen.insert(command, QAccessible::uniqueId(row));
        }
    }
}

// A screen reader asks a scroll area for a child by a count it read a moment before; the palette's
// loses its scroll bar as the rows shrink, and a child asked past its last is none.
TEST_F(CommandPaletteTest, ItsScrollAreaHasNoChildPastItsLast) {
    PaletteView* view = showForty();
    ASSERT_NE(view, nullptr);
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(scroll);
    ASSERT_TRUE(area);
    // The viewport and the scroll bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->childCount() == 2; })) << area->childCount();
    view->setQuery(QStringLiteral("Command 7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->childCount() == 1; })) << area->childCount();
    EXPECT_TRUE(area->child(0));
    EXPECT_EQ(area->child(1), nullptr);
    EXPECT_EQ(area->child(-1), nullptr);
}

TEST_F(CommandPaletteTest, ACommandRunsOnlyAfterThePanelHasGone) {
    QStringList ran;
    bool panelGoneWhenRun = false;
    for (PaletteCommand& c : commands)
        c.run = [this, &ran, &panelGoneWhenRun, id = c.id] {
            ran << id;
            panelGoneWhenRun = palette.panel() == nullptr;
        };
    palette.show();
    PaletteView* view = palette.view();
    view->setQuery(QStringLiteral("last"));
    press(view->field(), Qt::Key_Down);
    press(view->field(), Qt::Key_Return);
    EXPECT_EQ(palette.panel(), nullptr);
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_TRUE(testing::waitFor([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{"copy"});
    EXPECT_TRUE(panelGoneWhenRun);
}

TEST_F(CommandPaletteTest, EscapeAndLosingTheKeyboardCloseWithoutRunning) {
    bool ran = false;
    for (PaletteCommand& c : commands)
        c.run = [&ran] { ran = true; };
    palette.show();
    press(palette.view()->field(), Qt::Key_Escape);
    EXPECT_EQ(palette.panel(), nullptr);

    palette.show();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(palette.panel(), &deactivate);
    EXPECT_EQ(palette.panel(), nullptr);

    // The shortcut toggles.
    palette.toggle();
    EXPECT_NE(palette.panel(), nullptr);
    palette.toggle();
    EXPECT_EQ(palette.panel(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(CommandPaletteTest, WithoutACommandSourceTheListIsEmpty) {
    CommandPalette bare;
    bare.show();
    EXPECT_TRUE(bare.view()->results().isEmpty());
    bare.close();
}

TEST(PaletteViewTest, RendersInLightAndDark) {
    QList<PaletteCommand> commands = sample;
    commands.prepend({"fix-mic",
                      "Microphone is silent",
                      "Choose another microphone",
                      "fix problem",
                      "exclamationmark.triangle",
                      {}});
    const auto [light, dark] = testing::renderLightAndDark("palette", [&] {
        auto view = std::make_unique<PaletteView>(commands, [] {});
        return view;
    });
    EXPECT_EQ(light.deviceIndependentSize().toSize(), QSize(560, 380));
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark) + 60);

    testing::renderLightAndDark("palette-nomatch", [&] {
        auto view = std::make_unique<PaletteView>(commands, [] {});
        view->setQuery(QStringLiteral("zebra"));
        return view;
    });

    // "Nothing matches" stands 30 points in from the list's edges.
    PaletteView view(commands, [] {});
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(560, 380);
    view.show();
    view.setQuery(QStringLiteral("zebra"));
    QCoreApplication::processEvents();
    QLabel* none = nullptr;
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view) && label->text().startsWith("Nothing matches")) none = label;
    ASSERT_TRUE(none);
    auto* list =
        qobject_cast<QScrollArea*>(none->parentWidget()->parentWidget()->parentWidget()->parentWidget());
    ASSERT_TRUE(list);
    const QPoint at = none->mapTo(list->widget(), QPoint());
    EXPECT_GE(at.y(), 30);
    EXPECT_GE(at.x(), 30);
}

} // namespace
} // namespace talvoren
