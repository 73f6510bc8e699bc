/*
 * Drives the scratchpad window against a real store in a temporary folder, with hand-moved time in
 * place of clocks and timers. The fixture's shared clock stamps the notes and decides when delayed
 * actions are due, so a test advances it and then calls runDue() to let them happen. Most checks
 * go both ways: an action on the view must show in the store's notes, and a change in the store
 * must show in the view's list, draft and selection. The last two tests read rendered pixels
 * instead.
 */
#include "shell/ScratchpadView.h"
#include "shell/ManualSaveDelay.h"
#include "shell/ViewRender.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using namespace std::chrono_literals;

class ScratchpadViewTest : public ::testing::Test {
protected:
    ScratchpadViewTest() {
        // The clock lambda holds its own shared pointer to the time, so the store reads the same
        // moment the tests advance.
        store = std::make_unique<ScratchpadStore>(
            dir.path(), [t = time] { return t->now; }, std::make_unique<testing::ManualSaveDelay>(time));
    }
    // Replaces the view's timer with the fixture's list: each action is kept with its due time,
    // counted from the moment it was scheduled, and waits there until runDue().
    std::unique_ptr<ScratchpadView> makeView() {
        auto view = std::make_unique<ScratchpadView>(*store, [this](int ms, std::function<void()> action) {
            scheduled.append({time->now.addMSecs(ms), std::move(action)});
        });
        // Set before show(), so the view counts as shown and is laid out without a window
        // appearing.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        return view;
    }
    // Runs what is due at the current time, an action due exactly now included. Each entry leaves
    // the list before its action is called, so it runs once.
    void runDue() {
        for (auto it = scheduled.begin(); it != scheduled.end();) {
            if (it->first <= time->now) {
                auto action = std::move(it->second);
                it = scheduled.erase(it);
                action();
            } else {
                ++it;
            }
        }
    }
    ScratchNote note(const QString& text, int minutesAgo) {
        const QDateTime at = time->now.addSecs(-60 * minutesAgo);
        return {QUuid::createUuid(), at, at, text};
    }

    QTemporaryDir dir;
    std::shared_ptr<testing::ManualTime> time = std::make_shared<testing::ManualTime>();
    // Declared after the folder, so it is destroyed before the folder is removed.
    std::unique_ptr<ScratchpadStore> store;
    QList<std::pair<QDateTime, std::function<void()>>> scheduled;
};

TEST_F(ScratchpadViewTest, EmptyStateThenNewNote) {
    auto view = makeView();
    EXPECT_FALSE(view->showsEditor());
    view->newNote();
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_TRUE(view->showsEditor());
    EXPECT_EQ(view->selection(), store->notes()[0].id);
    EXPECT_EQ(view->list()->item(0)->text(), "New note");
    // The clock has not moved since the note was made, so the file must come from flush() itself.
    store->flush();
    EXPECT_TRUE(QFile::exists(store->url()));

    // The footer's Copy and Delete stand apart, not touching.
    view->resize(680, 440);
    QPushButton *copy = nullptr, *remove = nullptr;
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        if (button->text() == "Copy") copy = button;
        if (button->text() == "Delete") remove = button;
    }
    ASSERT_TRUE(copy && remove);
    // QRect::right() is the last pixel inside, hence the extra 1: right 99 and left 106 leave a
    // gap of 6.
    EXPECT_GE(remove->geometry().left() - copy->geometry().right() - 1, 6);
}

TEST_F(ScratchpadViewTest, OpeningSelectsTheNewestAndEditsGoToTheStore) {
    store->setNotes({note("newest", 1), note("older", 10)});
    auto view = makeView();
    EXPECT_EQ(view->selection(), store->notes()[0].id);
    EXPECT_EQ(view->draft(), "newest");

    // Editing an older note keeps its place and the selection.
    view->list()->setCurrentRow(1);
    EXPECT_EQ(view->draft(), "older");
    view->editor()->setPlainText(QStringLiteral("older, edited"));
    EXPECT_EQ(store->notes()[1].text, "older, edited");
    EXPECT_EQ(store->notes()[1].updated, time->now);
    EXPECT_EQ(view->selection(), store->notes()[1].id);
    EXPECT_EQ(view->list()->item(1)->text(), "older, edited");

    // A capture moves the selection to the note that took it.
    store->capture(QStringLiteral("dictated"));
    EXPECT_EQ(view->selection(), store->notes()[0].id);
    // The text joins the first note after a blank line, although the other note was both selected
    // and edited later.
    EXPECT_EQ(view->draft(), "newest\n\ndictated");
}

TEST_F(ScratchpadViewTest, DeleteSelectsTheNewestRemainingOrShowsTheEmptyState) {
    store->setNotes({note("a", 1), note("b", 2), note("c", 3)});
    auto view = makeView();
    const QUuid a = store->notes()[0].id;
    const QUuid c = store->notes()[2].id;
    view->select(c);
    // Removing a note that is not selected must leave the selection alone.
    view->remove(store->notes()[1].id);
    EXPECT_EQ(view->selection(), c);
    view->remove(c);
    EXPECT_EQ(view->selection(), a);
    view->remove(a);
    EXPECT_FALSE(view->selection());
    EXPECT_FALSE(view->showsEditor());
}

TEST_F(ScratchpadViewTest, CopyPutsTheWholeNoteOnTheClipboardAndSaysSoFor1_5Seconds) {
    store->setNotes({note("whole note\nsecond line", 1)});
    auto view = makeView();
    QTextCursor cursor = view->editor()->textCursor();
    // Selects only "ole", to show that copying ignores the selection.
    cursor.setPosition(2);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    view->editor()->setTextCursor(cursor);

    view->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "whole note\nsecond line");
    EXPECT_EQ(view->copyButton()->text(), "Copied");
    // With a 1.5 second reset, the presses at 0 and 1000 ms fall due at 1500 and 2500 ms. The
    // label is back at 1500, and the second reset has run by 2500.
    time->advance(1000ms);
    runDue();
    view->copy();
    time->advance(500ms);
    runDue();
    // The first press's reset is not cancelled by the second.
    EXPECT_EQ(view->copyButton()->text(), "Copy");
    time->advance(1000ms);
    runDue();
    EXPECT_FALSE(view->copied());
}

// The empty state's "New Note" reads on its accent fill in both appearances, from the pixels.
TEST_F(ScratchpadViewTest, TheEmptyStatesNewNoteReadsOnItsFill) {
    for (const auto& [look, lookName] :
         {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
        apply(look);
        ScratchpadView view(*store);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(680, 440);
        view.show();
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        QPushButton* button = nullptr;
        for (auto* b : view.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("New Note") && b->isVisibleTo(&view)) button = b;
        ASSERT_TRUE(button) << lookName;
        // Widget geometry is in logical pixels and the image in device pixels: at a ratio of 2, a
        // corner at (10, 20) is read at (20, 40).
        const qreal ratio = image.devicePixelRatio();
        // Inside its edge, where the fill is.
        const QRect inside = QRect(button->mapTo(&view, QPoint()), button->size()).adjusted(3, 3, -3, -3);
        EXPECT_GE(testing::textContrast(image, QRect(inside.topLeft() * ratio, inside.size() * ratio)), 4.5)
            << lookName;
    }
    // The loop ends in dark, so light is put back for what runs next.
    apply(AppAppearance::light);
}

TEST_F(ScratchpadViewTest, RendersInLightAndDark) {
    // Must come before setNotes(), while the store is still empty.
    testing::renderLightAndDark("scratchpad-empty", [this] {
        auto view = std::make_unique<ScratchpadView>(*store);
        view->resize(680, 440);
        return view;
    });
    // Ages of 3 minutes, 26 hours and 9 days, the last with no text, give the list differing rows
    // to draw.
    store->setNotes({note("Call the bank about the card\nThey close at five.", 3),
                     note("Ideas for the talk: start with the demo, then the numbers.", 60 * 26),
                     note("", 60 * 24 * 9)});
    const auto [light, dark] = testing::renderLightAndDark("scratchpad", [this] {
        auto view = std::make_unique<ScratchpadView>(*store);
        view->resize(680, 440);
        return view;
    });
    EXPECT_EQ(light.deviceIndependentSize().toSize(), QSize(680, 440));
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark) + 60);
}

} // namespace
} // namespace talvoren
