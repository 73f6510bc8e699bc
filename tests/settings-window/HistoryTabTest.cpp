#include "settings-window/HistoryTab.h"
#include "settings-window/AnswerRedoCard.h"
#include "settings-window/StatsRow.h"
#include "ui/DeletionQuestion.h"

#include "commitments/AnswerCard.h"
#include "platform/DamageNotices.h"
#include "settings/AppSettings.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "support/FakeHttpServer.h"
#include "support/ManualTimers.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/WaitFor.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Makes an item whose raw transcript equals its text, so a test about their difference must set
// raw itself. The fixed date keeps results independent of the day of the run. The duration is in
// seconds: the figures test gives 300 twice for ten minutes.
HistoryItem item(const QString& text, const QString& app = QStringLiteral("Notes"), double duration = 0) {
    HistoryItem i;
    i.date = QDateTime(QDate(2026, 12, 16), QTime(9, 41, 0), Qt::UTC);
    i.text = text;
    i.raw = text;
    i.appName = app;
    i.duration = duration;
    i.cleanup = QStringLiteral("rules");
    return i;
}

// A card that records what it was asked to show.
struct RecordingCard : RedoCard {
    // One entry per call, in call order and prefixed with its kind, so a finished redo leaves
    // exactly two: the loading entry, then the answer or the failure.
    QStringList shown;
    void showLoading(const QString& title, const QString& subtitle) override {
        shown << "loading:" + title + "|" + subtitle;
    }
    void showAnswer(const QString& text) override { shown << "answer:" + text; }
    void showFailure(const QString& text) override { shown << "failure:" + text; }
};

// Member order matters here. Members are destroyed in reverse, so the store goes before the usage
// figures its counter reaches through a lambda, and the temporary folder goes last. The redo is
// built on the card and so must be declared after it.
class HistoryTabTest : public ::testing::Test {
protected:
    HistoryTabTest() {
        store = std::make_unique<HistoryStore>(dir.path());
        // The counter gets at the usage figures through a function returning a reference to the
        // fixture's member. A test that replaces the store gets one without this counter.
        new UsageCounter(
            *store, [this]() -> UsageStats& { return usage; }, [](const QString&) {}, store.get());
    }
    HistoryServices services() {
        // The store is dereferenced at the moment of the call, so a test that swaps the store must
        // do so before asking for services. The settings are passed as a function, so they are
        // read when a redo wants them and not when the tab is made.
        return {*store, clipboard, redo, [this] { return Pipeline::Settings::from(*settings); }, {}};
    }
    // Shared by two tests, which run the same steps with the toolkit's accessibility as it happens
    // to be and with it switched on.
    void expectFirstKeyRowsBuiltAhead();
    // Reads the file from disk on each call, so a test sees what was really written and not the
    // store's memory. Text that does not parse as JSON also comes back as an empty array, while a
    // file that cannot be opened fails the test.
    QJsonArray file() const {
        QFile f(store->fileURL());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).array();
    }

    // Declared first so that it is destroyed last, after the store that keeps its file in it.
    QTemporaryDir dir;
    testing::MemoryPreferences standard, scratch, usagePrefs;
    UsageStats usage{usagePrefs, [] { return QDateTime::currentDateTime(); }, nullptr};
    std::unique_ptr<HistoryStore> store;
    testing::MemoryClipboard clipboard;
    RecordingCard card;
    HistoryRedo redo{card};
    testing::MemorySecretStore secrets;
    std::unique_ptr<AppSettings> settings =
        std::make_unique<AppSettings>(standard, scratch, secrets, LocaleInfo{});
};

TEST(HistorySearchTest, MatchesTextThenAppNameIgnoringCase) {
    HistoryItem raw = item(QStringLiteral("Shipped it"), QStringLiteral("Slack"));
    // A word found in the raw transcript alone. The "kubernetes" query expects no result, which
    // pins that the search leaves the transcript out.
    raw.raw = QStringLiteral("kubernetes only in the transcript");
    // The second item has no space in its text or its app name, so it is the one a query of a
    // single space drops. That query is therefore matched as typed and not trimmed to an empty
    // one, which would return everything.
    const QList<HistoryItem> items{item(QStringLiteral("Hello there"), QStringLiteral("Mail")),
                                   item(QStringLiteral("nospace"), QStringLiteral("Notes")), raw,
                                   item(QStringLiteral("Ünïcode"), QStringLiteral("Visual Studio Code"))};
    const struct {
        QString query;
        QStringList texts;
    } cases[] = {
        {"", {"Hello there", "nospace", "Shipped it", "Ünïcode"}},
        {" ", {"Hello there", "Shipped it", "Ünïcode"}}, // the app name "Visual Studio Code" has spaces
        {"HELLO", {"Hello there"}},
        {"slack", {"Shipped it"}},
        {"kubernetes", {}},
        {"üNÏ", {"Ünïcode"}},
    };
    // Whole lists are compared, so the order counts too: the filter must keep the items in the
    // order it was given.
    for (const auto& c : cases) {
        QStringList texts;
        for (const HistoryItem& i : HistoryTab::filtered(items, c.query))
            texts << i.text;
        EXPECT_EQ(texts, c.texts) << c.query.toStdString();
    }
}

// The values are words, words per minute, time saved and number of dictations. Time saved is
// typing at 40 words a minute less the time spoken: 1,200 words take 30 minutes to type, less 10
// spoken, gives "20 min". For 4,000 words it is 100 less 10, and 90 minutes reads "1.5 h". Ten
// words in two minutes would come out negative and show as "0 min". Without a duration there is no
// speed, and 100 words give 2.5 minutes, shown as "2 min".
TEST(StatsRowTest, Figures) {
    // Joins n copies of "w" with single spaces, so words(3) is "w w w" and counts as three words.
    const auto words = [](int n) { return QStringList(n, QStringLiteral("w")).join(u' '); };
    const struct {
        const char* name;
        QList<HistoryItem> items;
        QStringList values;
    } cases[] = {
        {"empty", {}, {"0", "–", "0 min", "0"}},
        {"no duration: full words / 40", {item(words(100))}, {"100", "–", "2 min", "1"}},
        {"1,200 words in 10 minutes",
         {item(words(600), "A", 300), item(words(600), "B", 300)},
         {"1,200", "120", "20 min", "2"}},
        {"4,000 words in 10 minutes", {item(words(4000), "A", 600)}, {"4,000", "400", "1.5 h", "1"}},
        {"slower than typing saves nothing", {item(words(10), "A", 120)}, {"10", "5", "0 min", "1"}},
        {"tabs and line breaks separate words",
         {item("one\ttwo\nthree  four", "A", 60)},
         {"4", "4", "0 min", "1"}},
    };
    // The locale is fixed because the expected texts hold its digit grouping, as in "1,200"; the
    // machine's own locale could group differently.
    for (const auto& c : cases)
        EXPECT_EQ(
            StatsRow::values(StatsRow::figures(c.items), QLocale(QLocale::English, QLocale::UnitedStates)),
            c.values)
            << c.name;
}

TEST_F(HistoryTabTest, ShowsListNoMatchesAndEmptyState) {
    store->add(item(QStringLiteral("first")));
    store->add(item(QStringLiteral("second")));
    // The second argument takes the place of the confirmation question. Returning true agrees at
    // once, so no modal dialog opens and blocks the test.
    HistoryTab tab(services(), [](QWidget*) { return true; });
    ASSERT_EQ(tab.rows().size(), 2);
    EXPECT_EQ(tab.emptyText(), QString());
    // Below its rows the list shows the card it stands on, no grey panel of its own.
    auto* list = tab.findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->widget()->autoFillBackground());
    EXPECT_FALSE(list->viewport()->autoFillBackground());

    // A search without matches empties the list but not the store, so the message differs from the
    // one for an empty history, and clearing stays possible because it acts on the whole store.
    tab.search()->setText(QStringLiteral("nothing like it"));
    EXPECT_EQ(tab.rows().size(), 0);
    EXPECT_EQ(tab.emptyText(), "No matches.");
    EXPECT_TRUE(tab.clearButton()->isEnabled());

    tab.search()->clear();
    tab.clearButton()->click();
    EXPECT_TRUE(store->items().isEmpty());
    // Clearing must leave a file that can be opened and holds an empty array; file() fails the
    // test if the file is gone.
    EXPECT_EQ(file(), QJsonArray());
    EXPECT_EQ(tab.emptyText(), "Your dictations will appear here.");
    EXPECT_FALSE(tab.clearButton()->isEnabled());
}

// A history file that could not be read is set aside and named where the list would look merely
// empty, until the first new dictation.
TEST_F(HistoryTabTest, AnUnreadableHistorySaysWhereItIsKept) {
    // The text stops inside a string, so it cannot be parsed as JSON. It is written over the
    // store's own path and must be closed, and so flushed, before the next store reads it.
    QFile junk(store->fileURL());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("[{\"text\": \"half");
    junk.close();
    // A new store is needed because the history is read when a store is made. It has to be in
    // place before services() is called for the tab.
    store = std::make_unique<HistoryStore>(dir.path());
    HistoryTab tab(services(), [](QWidget*) { return true; });
    EXPECT_EQ(
        tab.emptyText(),
        "Your dictation history couldn't be read, so the list starts empty. The file is kept as it was: " +
            DamageNotices::named(dir.filePath("history.unreadable.json")));

    // Adding an item and clearing again empties the list a second time. The ordinary message must
    // show now, so the notice about the damaged file does not return once there has been a new
    // dictation.
    store->add(item(QStringLiteral("after")));
    tab.clearButton()->click();
    EXPECT_EQ(tab.emptyText(), "Your dictations will appear here.");
}

TEST_F(HistoryTabTest, CancelledConfirmationKeepsEverything) {
    store->add(item(QStringLiteral("kept")));
    HistoryTab tab(services(), [](QWidget*) { return false; });
    tab.clearButton()->click();
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(file().size(), 1);
}

// The real question: Return and Escape keep the history, and so does a click on "Delete All" made
// as the question appears, before it could be read; only a deliberate "Delete All" wipes it.
TEST_F(HistoryTabTest, TheQuestionDefaultsToCancel) {
    store->add(item(QStringLiteral("kept")));
    HistoryTab tab(services());
    // The click on the clear button does not return until the question is closed, so the answer is
    // queued first and runs inside the dialog's own event loop. The text starts out empty, so
    // comparing it after the click also proves that the question appeared.
    const auto answer = [&](const std::function<void(QMessageBox&)>& act) {
        QString asked;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(testing::waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked = box->text();
            // Wide enough for the window manager to show the title whole.
            EXPECT_GE(box->width(), DeletionQuestion::widthForTitle(box->windowTitle()));
            act(*box);
        });
        tab.clearButton()->click();
        EXPECT_EQ(asked, QStringLiteral("Delete all history?"));
    };
    // Makes an action that sends one key press to the widget holding the focus in the box, or to
    // the box itself if none does. Qt passes a key the widget does not accept up to its parents,
    // which is how the dialog gets to see it.
    const auto press = [](Qt::Key key) {
        return [key](QMessageBox& box) {
            QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &down);
            // A key the dialog did not act on would leave it open; Cancel closes it then.
            if (box.isVisible()) box.button(QMessageBox::Cancel)->click();
        };
    };
    // Return and the keypad's Enter are separate keys in Qt, so both are tried. Memory and file
    // are checked after each key, since a wipe could reach one without the other.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        answer(press(key));
        EXPECT_EQ(store->items().size(), 1) << key;
        EXPECT_EQ(file().size(), 1) << key;
    }
    // Finds the button by its role, then sends it a press and a release at its centre. Qt buttons
    // act on a release inside them, so the press alone would click nothing. The release lists no
    // held buttons because the left one has just come up.
    const auto clickDestructive = [](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            if (box.buttonRole(button) == QMessageBox::DestructiveRole) {
                EXPECT_EQ(button->text(), QStringLiteral("Delete All"));
                EXPECT_FALSE(box.defaultButton() == button);
                const QPointF middle = QRectF(button->rect()).center();
                QMouseEvent down(QEvent::MouseButtonPress, middle, button->mapToGlobal(middle),
                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(button, &down);
                QMouseEvent up(QEvent::MouseButtonRelease, middle, button->mapToGlobal(middle),
                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(button, &up);
            }
    };
    answer([&](QMessageBox& box) {
        clickDestructive(box);
        EXPECT_TRUE(box.isVisible()) << "a click as the question appeared answered it";
        // The box must be closed here by hand: while it is open, the click that opened it does not
        // return and the test cannot go on.
        if (box.isVisible()) box.button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(store->items().size(), 1);
    answer([&](QMessageBox& box) {
        auto& question = static_cast<DeletionQuestion&>(box);
        // The delete button starts out disabled and becomes enabled after a while. Waiting for
        // that is what separates this deliberate click from the early one above. The cast relies
        // on the tab's own question being a DeletionQuestion.
        ASSERT_TRUE(testing::waitFor([&] { return question.deleteButton()->isEnabled(); }));
        clickDestructive(box);
    });
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(file(), QJsonArray());
}

TEST_F(HistoryTabTest, ARowDeletesItsEntryFromTheFile) {
    store->add(item(QStringLiteral("older")));
    store->add(item(QStringLiteral("newer")));
    // No confirmation function is given, yet removing one row opens no question; a modal one would
    // block here with nobody to answer it.
    HistoryTab tab(services());
    // Rows run from newest to oldest, so index 1 is "older", the item added first.
    tab.rows()[1]->remove();
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].text, "newer");
    ASSERT_EQ(file().size(), 1);
    EXPECT_EQ(file()[0].toObject()["text"].toString(), "newer");
    // The store and the file are already checked straight after the removal, but the rows are
    // counted only after a turn of the event loop, in which the list may catch up.
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.rows().size(), 1);
}

TEST_F(HistoryTabTest, AFailedWriteDeletesNothingAndSaysSo) {
    store->add(item(QStringLiteral("stays")));
    // A folder where the file should be: the atomic replace cannot succeed.
    ASSERT_TRUE(QFile::remove(store->fileURL()));
    // The store still holds its item in memory, so the tab has a row to delete although the file
    // can no longer be written.
    ASSERT_TRUE(QDir().mkdir(store->fileURL()));
    HistoryTab tab(services(), [](QWidget*) { return true; });

    EXPECT_FALSE(tab.rows()[0]->remove());
    // The item must still be in memory after the failed write, otherwise the list and the file
    // would disagree until the next start.
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_TRUE(tab.rows()[0]->error().startsWith("Couldn't delete this dictation."))
        << tab.rows()[0]->error().toStdString();

    // The same failure for the whole history is reported by the tab, while that of a single entry
    // is reported by its row.
    tab.clearButton()->click();
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_TRUE(tab.error().startsWith("Couldn't delete the history.")) << tab.error().toStdString();
}

TEST_F(HistoryTabTest, RowTextsAndCopy) {
    HistoryItem plain = item(QStringLiteral("text"), QString());
    // The helper's date is in UTC and would show another hour depending on the machine's time
    // zone. A local time reads 9:41 wherever the test runs.
    plain.date = QDateTime(QDate(2026, 12, 16), QTime(9, 41), Qt::LocalTime);
    // The date in the locale's abbreviated style, the time in its short one.
    const struct {
        QLocale locale;
        const char* details;
    } locales[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "· Dec 16, 2026, 9:41 AM · Casual · rules"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "· 16 Dec 2026, 09:41 · Casual · rules"},
        {QLocale(QLocale::German, QLocale::Germany), "· 16. Dez. 2026, 09:41 · Casual · rules"},
        {QLocale::c(), "· 16 Dec 2026, 09:41 · Casual · rules"},
    };
    for (const auto& l : locales)
        EXPECT_EQ(HistoryRow::details(plain, l.locale), QString::fromUtf8(l.details))
            << l.locale.name().toStdString();
    // A latency adds a last part, in seconds with two decimals: 1234 ms reads "1.23 s". The cases
    // above leave it unset and end with the clean-up name.
    plain.latencyMs = 1234;
    plain.tone = Tone::prompt;
    EXPECT_TRUE(HistoryRow::details(plain).endsWith("· Prompt (for AI tools) · rules · 1.23 s"));

    // The subtitle is cut after 80 characters, never inside one.
    const QString long200 = QString(199, u'a') + QStringLiteral("e\u0301");
    EXPECT_EQ(HistoryRow::redoSubtitle(long200), QString(80, u'a'));
    // The accented letter is an "e" followed by a combining accent, two code units but one
    // character to the reader. It is the 80th character, so the cut text is 81 units long. Cutting
    // at 80 units would keep the "e" and lose its accent.
    const QString accents = QString(79, u'a') + QStringLiteral("e\u0301z");
    EXPECT_EQ(HistoryRow::redoSubtitle(accents), QString(79, u'a') + QStringLiteral("e\u0301"));
    EXPECT_EQ(HistoryRow::redoSubtitle(QStringLiteral("short")), "short");

    store->add(item(QStringLiteral("copy me")));
    HistoryRow row(store->items()[0], services());
    row.copy();
    EXPECT_EQ(clipboard.text(), "copy me");
}

// The comparison under a row is built when first opened; it opens in place, and Tab goes from
// the disclosure into it, not past the rest of the window.
TEST_F(HistoryTabTest, TheComparisonOpensUnderItsRowAndInTabOrder) {
    HistoryItem cleaned = item(QStringLiteral("I think we should ship it on Friday."));
    // The transcript differs from the text in filler, a repeated word, capitals and punctuation,
    // so the comparison has something to show.
    cleaned.raw = QStringLiteral("um so I I think we should ship it on friday");
    HistoryItem command = cleaned;
    command.mode = DictationMode::command;
    // For a command the raw text is the instruction that was spoken and not an earlier form of the
    // result, so the row shows it as a plain label and builds no comparison.
    command.raw = QStringLiteral("make this shorter");
    const struct {
        const char* name;
        HistoryItem item;
        const char* disclosure;
    } cases[] = {{"clean-up", cleaned, "What changed"}, {"command", command, "Spoken instruction"}};
    for (const auto& c : cases) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* row = new HistoryRow(c.item, services(), &window);
        column->addWidget(row);
        // A field after the row marks where the walk along the tab order must end.
        auto* after = new QLineEdit(&window);
        column->addWidget(after);
        QToolButton* disclosure = nullptr;
        for (QToolButton* button : row->findChildren<QToolButton*>())
            if (button->text() == QLatin1String(c.disclosure)) disclosure = button;
        ASSERT_TRUE(disclosure) << c.name;
        // The window has to be shown first, because isVisible() is false for a child while its
        // window is hidden.
        window.show();

        disclosure->click();
        // Looked up after the click, since nothing is there before the first opening. A command
        // has no ChangeView, so its label is found by the raw text instead.
        QWidget* opened = row->findChild<ChangeView*>();
        if (!opened)
            for (QLabel* label : row->findChildren<QLabel*>())
                if (label->text() == c.item.raw) opened = label;
        ASSERT_TRUE(opened) << c.name;
        EXPECT_TRUE(opened->isVisible()) << c.name;
        EXPECT_GT(opened->y(), disclosure->y()) << c.name;
        // What Tab reaches after the disclosure, up to the field after the row.
        QList<QWidget*> tabbed;
        // The focus chain is a ring that also holds widgets Tab skips, hence the filter on focus
        // policy. Coming back to the disclosure ends the loop even if the field after the row is
        // not met.
        for (QWidget* w = disclosure->nextInFocusChain(); w != after && w != disclosure;
             w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus) tabbed << w;
        for (QWidget* w : tabbed)
            EXPECT_TRUE(opened->isAncestorOf(w)) << c.name << " " << w->metaObject()->className();
        // The command's plain label need not take the focus, so nothing between the disclosure and
        // the next field is fine there. A clean-up comparison must be reachable.
        if (c.item.mode != DictationMode::command) {
            EXPECT_FALSE(tabbed.isEmpty()) << c.name;
        }

        // Closing and opening again must hide and show the same widget. The count of comparisons
        // stays at one, so a second opening does not build another.
        disclosure->click();
        EXPECT_FALSE(opened->isVisible()) << c.name;
        disclosure->click();
        EXPECT_TRUE(opened->isVisible()) << c.name;
        EXPECT_EQ(row->findChildren<ChangeView*>().size(), c.item.mode == DictationMode::command ? 0 : 1)
            << c.name;
    }
}

TEST_F(HistoryTabTest, RedoWithoutAModelShowsTheWarning) {
    settings->setProvider(Provider::local);
    HistoryItem spoken = item(QStringLiteral("let's meet at noon"));
    // The outcome arrives later than this call, so the test waits for the second entry. The item's
    // text becomes the subtitle in the loading entry, after the bar.
    redo.run(spoken, HistoryRow::redoOptions()[0].second, Pipeline::Settings::from(*settings));
    ASSERT_TRUE(testing::waitFor([&] { return card.shown.size() == 2; }));
    EXPECT_EQ(card.shown[0], "loading:Rewrite this more formally.|let's meet at noon");
    EXPECT_EQ(card.shown[1],
              "failure:\u26A0\uFE0E Command mode needs a cloud API key or an on-device language model");
}

// The history list rebuilds its rows while a redo waits for the model (typing in Search, a new
// dictation, a delete); the answer still reaches the card, and the row built anew shows it ended.
TEST_F(HistoryTabTest, ARedoAnswerOutlivesTheRowsThatStartedIt) {
    testing::FakeHttpServer provider;
    // Holds back the server's reply until it is opened, which gives the test time to replace the
    // rows while the redo is under way.
    auto gate = std::make_shared<testing::Gate>();
    provider.reply(
        "POST", QStringLiteral("/v1/chat/completions"),
        testing::FakeHttpServer::Response::json(
            QJsonObject{{"model", "smart-model"},
                        {"choices", QJsonArray{QJsonObject{
                                        {"message", QJsonObject{{"role", "assistant"},
                                                                {"content", "Let us meet at noon."}}}}}}})
            .held(gate));
    Pipeline::Settings cloud;
    cloud.provider = Provider::openai;
    cloud.canUseCloud = true;
    cloud.endpoint = {provider.url("/v1"), "sk-test", "whisper-1", "fast-model", "smart-model", "", "openai"};
    store->add(item(QStringLiteral("let's meet at noon")));
    // The settings are filled in by hand to point at the local fake server. They are captured by
    // reference, which holds because they are declared before the tab and outlive it.
    HistoryTab tab(HistoryServices{*store, clipboard, redo, [&] { return cloud; }, {}});
    ASSERT_EQ(tab.rows().size(), 1);
    // Looks the button up anew on each use, because the row it belongs to may be replaced between
    // two calls.
    const auto redoButton = [&] {
        return tab.rows().first()->findChild<QToolButton*>(QStringLiteral("redo"));
    };
    redoButton()->menu()->actions().at(2)->trigger();
    // The request must have reached the server before the rows change, or the test would not cover
    // a redo that is waiting.
    ASSERT_TRUE(provider.waitForInFlight(1));
    EXPECT_EQ(redoButton()->toolTip(), QStringLiteral("Redoing this dictation…"));

    tab.search()->setText(QStringLiteral("noon"));
    store->add(item(QStringLiteral("a new dictation")));
    tab.search()->clear();
    // Widgets given to deleteLater() go only when their deferred delete events are delivered.
    // Sending those now makes sure that discarded rows are really gone before the answer comes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(tab.rows().size(), 2);
    const auto waiting = [&] {
        int count = 0;
        for (HistoryRow* row : tab.rows())
            if (row->findChild<QToolButton*>(QStringLiteral("redo"))->toolTip() ==
                QStringLiteral("Redoing this dictation…"))
                ++count;
        return count;
    };
    // One of the two rows shows as waiting: the state belongs to the item being redone and is
    // picked up by its row, while the new dictation's row stays idle.
    EXPECT_EQ(waiting(), 1);

    gate->open();
    ASSERT_TRUE(testing::waitFor([&] { return card.shown.size() == 2; }));
    EXPECT_EQ(card.shown[1], QStringLiteral("answer:Let us meet at noon."));
    EXPECT_FALSE(redo.pending());
    EXPECT_EQ(waiting(), 0);
}

// A desktop with no application in front and no window title, enough to build an answer card
// without looking at real windows.
class NoWindows final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    std::optional<QString> activeWindowTitle(qint64) const override { return std::nullopt; }
};

TEST_F(HistoryTabTest, SearchAndChangesKeepTheRowsOfUnchangedItemsAndRowsBuildAsTheyShow) {
    constexpr int total = 60;
    // Every fourth note is an "alpha", 15 of the 60, so a search for it leaves gaps between items
    // that were neighbours.
    for (int i = 0; i < total; ++i)
        store->add(item(QStringLiteral("note %1 %2").arg(i).arg(i % 4 == 0 ? "alpha" : "beta")));
    HistoryTab tab(services(), [](QWidget*) { return true; });
    tab.resize(700, 500);
    ASSERT_FALSE(tab.rows().isEmpty());
    EXPECT_LT(tab.rows().size(), total) << "rows were built that nobody can see yet";

    // Rows by the id of the item they show: the list shows the search's items in order.
    QHash<QUuid, QPointer<HistoryRow>> built;
    // Row i shows the i-th item that passes the search. The loop runs over the rows and not the
    // items, because the list may have built fewer rows than there are matches.
    const auto shownIds = [&] {
        QList<QUuid> ids;
        const QList<HistoryItem> kept = HistoryTab::filtered(store->items(), tab.search()->text());
        for (qsizetype i = 0; i < tab.rows().size(); ++i)
            ids << kept.at(i).id;
        return ids;
    };
    // Adds to what is remembered without dropping ids that are not shown now, so a row hidden by a
    // search is still compared when it comes back.
    const auto remember = [&] {
        const QList<QUuid> ids = shownIds();
        for (qsizetype i = 0; i < ids.size(); ++i)
            built.insert(ids[i], tab.rows()[i]);
    };
    // Returns the texts of items that now have another row than the remembered one. Items not seen
    // before are left out, since they need a first row. The QPointer turns null when its row is
    // deleted, so a new row at the same address cannot pass for the old one.
    const auto rebuilt = [&] {
        QStringList texts;
        const QList<QUuid> ids = shownIds();
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (built.contains(ids[i]) && built.value(ids[i]) != tab.rows()[i])
                for (const HistoryItem& h : store->items())
                    if (h.id == ids[i]) texts << h.text;
        return texts;
    };
    remember();
    const struct {
        const char* step;
        std::function<void()> act;
    } steps[] = {
        {"typing a search", [&] { tab.search()->setText(QStringLiteral("alp")); }},
        {"typing on", [&] { tab.search()->setText(QStringLiteral("alpha")); }},
        {"clearing the search", [&] { tab.search()->clear(); }},
        {"a new dictation", [&] { store->add(item(QStringLiteral("newest"))); }},
        {"deleting one", [&] { tab.rows()[3]->remove(); }},
    };
    // Each step starts from the state the last one left, so their order matters. The rows are
    // remembered again only after the check, which would otherwise compare them with themselves.
    for (const auto& s : steps) {
        s.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(rebuilt(), QStringList()) << s.step;
        remember();
    }
    // The stripes alternate by place in the list shown, not in the store.
    tab.search()->setText(QStringLiteral("alpha"));
    ASSERT_GE(tab.rows().size(), 3);
    // The alpha notes lie four places apart in the store, so stripes counted there would give
    // neighbours in this list the same colour. The colour is read from the widget around the row.
    const auto stripe = [&](int i) {
        return tab.rows()[i]->parentWidget()->palette().color(QPalette::Window);
    };
    EXPECT_NE(stripe(0), stripe(1));
    EXPECT_EQ(stripe(0), stripe(2));
    tab.search()->clear();

    tab.show();
    ASSERT_TRUE(testing::waitFor([&] { return tab.isVisible(); }));
    auto* bar = tab.findChild<QScrollArea*>()->verticalScrollBar();
    // More rows are built as the view nears the end, which moves the end further down. The bar is
    // therefore set to its new maximum on each try, until each item has a row.
    ASSERT_TRUE(testing::waitFor([&] {
        bar->setValue(bar->maximum());
        return tab.rows().size() == store->items().size();
    }));
    EXPECT_EQ(rebuilt(), QStringList());
}

// The rows built for the screenful below the view come back with the key that empties the search,
// not a few a frame after it: the list is whole at once, and nothing is left for later turns to
// grow (each growth repaints the scroll bar).
TEST_F(HistoryTabTest, EmptyingTheSearchBringsTheBuiltListBackAtOnce) {
    for (int i = 0; i < 60; ++i)
        store->add(item(QStringLiteral("note %1 %2").arg(i).arg(i % 4 == 0 ? "alpha" : "beta")));
    HistoryTab tab(services(), [](QWidget*) { return true; });
    tab.resize(700, 500);
    tab.show();
    auto* scroll = tab.findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    // The bar's maximum less its value is the distance left to scroll. With a view 400 pixels high
    // and scrolled to the top, the list must be more than 800 high for this to hold.
    const auto screenfulBelow = [&] { return bar->maximum() - bar->value() > scroll->viewport()->height(); };
    ASSERT_TRUE(testing::waitFor(screenfulBelow)) << "the list never built a screenful below the view";
    tab.search()->setText(QStringLiteral("alpha"));
    QCoreApplication::processEvents();
    tab.search()->clear();
    // Delivers the events already posted, such as layout requests, without running the event loop
    // as processEvents() would. The check that follows thus sees the list as the key itself leaves
    // it.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(screenfulBelow()) << tab.rows().size() << " rows, the scroll bar at " << bar->value()
                                  << " of " << bar->maximum() << ", the view "
                                  << scroll->viewport()->height();
}

// Between the click on the search and its first key, the rows that key may show are built, so
// the key only places them.
void HistoryTabTest::expectFirstKeyRowsBuiltAhead() {
    // Items 80 to 85 of 160 are the six zebras. With the newest first they sit at places 74 to 79,
    // well below what the list builds on opening. No other text or app name holds a "z", so that
    // key matches just these.
    for (int i = 0; i < 160; ++i)
        store->add(
            item(i >= 80 && i < 86 ? QStringLiteral("zebra %1").arg(i) : QStringLiteral("note %1").arg(i)));
    HistoryTab tab(services(), [](QWidget*) { return true; });
    tab.resize(700, 500);
    // Focus elsewhere first: the page opens with it on the button, as a user reaches the field later.
    tab.clearButton()->setFocus();
    tab.show();
    tab.activateWindow();
    ASSERT_TRUE(testing::waitFor([&] { return tab.isActiveWindow() && tab.clearButton()->hasFocus(); }));
    // Collects the parents of the zebra labels, hidden ones included, since rows built ahead are
    // not yet in rows(). The later comparison with the tab's rows needs each such label to be a
    // direct child of its row.
    const auto zebraRows = [&] {
        QSet<QWidget*> found;
        for (QLabel* label : tab.findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1String("zebra"))) found.insert(label->parentWidget());
        return found;
    };
    ASSERT_TRUE(zebraRows().isEmpty()) << "the zebra rows are further down than the list builds";
    tab.search()->setFocus();
    ASSERT_TRUE(testing::waitFor([&] { return zebraRows().size() == 6; }))
        << zebraRows().size() << " of the 6 zebra rows built ahead";
    const QSet<QWidget*> ahead = zebraRows();
    for (QWidget* row : ahead)
        EXPECT_FALSE(row->isVisible()) << "a row built ahead shows before its key";

    tab.search()->setText(QStringLiteral("z"));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(tab.rows().size(), 6);
    // The rows must be the very widgets collected before the key, now visible. An equal count
    // alone would also pass if they had been built again.
    for (HistoryRow* row : tab.rows()) {
        EXPECT_TRUE(ahead.contains(row)) << "the key built a row of its own";
        EXPECT_TRUE(row->isVisible());
    }
}

TEST_F(HistoryTabTest, RowsAFirstKeyMayShowAreBuiltOnceTheSearchHasFocus) {
    expectFirstKeyRowsBuiltAhead();
}

// A first key whose matches lie further down than the list builds: the rows for the view and the
// screenful below it are built before the key, and placed with it, so the list's length, and with
// it the scroll bar, changes once, with the key, rather than in frames after it.
TEST_F(HistoryTabTest, AFirstKeyBuildsNoRowAndGrowsTheListOnce) {
    // Every fourth item from 80 on is a zebra, 40 in all, enough to fill the view and a screenful
    // below it. Spread among notes, most lie beyond the rows the list builds at first.
    for (int i = 0; i < 240; ++i)
        store->add(item(i >= 80 && i % 4 == 0 ? QStringLiteral("zebra %1").arg(i)
                                              : QStringLiteral("note %1").arg(i)));
    HistoryTab tab(services(), [](QWidget*) { return true; });
    tab.resize(700, 500);
    tab.clearButton()->setFocus();
    tab.show();
    tab.activateWindow();
    ASSERT_TRUE(testing::waitFor([&] { return tab.isActiveWindow() && tab.clearButton()->hasFocus(); }));
    auto* scroll = tab.findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    const auto screenfulBelow = [&] { return bar->maximum() - bar->value() > scroll->viewport()->height(); };
    ASSERT_TRUE(testing::waitFor(screenfulBelow));
    tab.search()->setFocus();
    ASSERT_TRUE(testing::waitFor([&] { return !tab.buildingAhead(); }));
    // Counts every row widget under the tab, including hidden ones built ahead, which rows() does
    // not list. An unchanged count after the key means that none was created for it.
    const qsizetype built = tab.findChildren<HistoryRow*>().size();

    int lengths = 0;
    // Connected only after the building has settled, so that changes of length from opening the
    // page are not counted.
    QObject::connect(bar, &QScrollBar::rangeChanged, &tab, [&] { ++lengths; });
    tab.search()->setText(QStringLiteral("z"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tab.findChildren<HistoryRow*>().size(), built) << "the key built rows of its own";
    ASSERT_TRUE(screenfulBelow()) << tab.rows().size() << " of the 40 zebra rows at the key";
    const int atKey = lengths;
    // What the next key may show is built ahead now, and nothing of this one's is left to later turns.
    ASSERT_TRUE(testing::waitFor([&] { return !tab.buildingAhead(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(lengths, atKey) << "the list's length changed after the key's turn";
}

// Every later key too, typed on or taken back, once the rows its search shows have been built
// while the user looked at the last: it builds no row of its own and shows the view and the
// screenful below it at once, so the list and its scroll bar change in the key's turn only. "ze"
// keeps the zebras among the z words, most of them further down than "z" showed.
TEST_F(HistoryTabTest, EveryLaterKeyBuildsNoRowAndChangesTheListOnlyInItsTurn) {
    // Of the 320 items, 30 are zebras and 90 are zulus, so "z" matches 120, "ze" and "zeb" 30 and
    // "zu" 90. The first 80, the oldest, are all notes.
    for (int i = 0; i < 320; ++i)
        store->add(item(i < 80       ? QStringLiteral("note %1").arg(i)
                        : i % 8 == 0 ? QStringLiteral("zebra %1").arg(i)
                        : i % 2 == 0 ? QStringLiteral("zulu %1").arg(i)
                                     : QStringLiteral("note %1").arg(i)));
    HistoryTab tab(services(), [](QWidget*) { return true; });
    tab.resize(700, 500);
    tab.show();
    tab.activateWindow();
    ASSERT_TRUE(testing::waitFor([&] { return tab.isActiveWindow(); }));
    auto* scroll = tab.findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    tab.search()->setFocus();
    int lengths = 0;
    QObject::connect(bar, &QScrollBar::rangeChanged, &tab, [&] { ++lengths; });
    // Types on, takes letters back, turns to another branch with "zu" and ends with an empty
    // field. Each round starts from the list the last one left.
    for (const char* typed : {"z", "ze", "zeb", "ze", "z", "zu", "z", ""}) {
        SCOPED_TRACE(typed);
        // The promise holds for keys that come after a pause, so each round first waits until the
        // rows for the next key are ready.
        ASSERT_TRUE(testing::waitFor([&] { return !tab.buildingAhead(); }));
        QCoreApplication::processEvents();
        const qsizetype built = tab.findChildren<HistoryRow*>().size();
        const int before = lengths;
        tab.search()->setText(QString::fromLatin1(typed));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(tab.findChildren<HistoryRow*>().size(), built) << "the key built rows of its own";
        const qsizetype matching = HistoryTab::filtered(store->items(), tab.search()->text()).size();
        // A search with few matches may not fill a screenful below the view. It is then enough
        // that each match has its row.
        EXPECT_TRUE(bar->maximum() - bar->value() > scroll->viewport()->height() ||
                    tab.rows().size() == matching)
            << tab.rows().size() << " of " << matching << " rows at the key, the scroll bar at "
            << bar->value() << " of " << bar->maximum() << ", the view " << scroll->viewport()->height();
        const int atKey = lengths;
        // No change at all is allowed too: "zeb" matches the same 30 items as "ze", so the length
        // can stay as it was.
        EXPECT_LE(atKey - before, 1) << "the list's length changed " << atKey - before
                                     << " times in the key's turn";
        ASSERT_TRUE(testing::waitFor([&] { return !tab.buildingAhead(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(lengths, atKey) << "the list's length changed after the key's turn";
    }
}

// The same with the toolkit's accessibility on, as it always is in the app (which turns the
// desktop's switch on at its launch): its handling of a field gaining the focus must not keep that
// from the page. Run in a copy of this test binary started with it on, since the toolkit reads the
// switch once, as the process starts.
TEST_F(HistoryTabTest, RowsAFirstKeyMayShowAreBuiltAheadWithAccessibilityOn) {
    // The variable marks the copy. It runs the shared steps and returns here, before the part that
    // starts a process, so a copy does not start another.
    if (qEnvironmentVariableIsSet("TALVOREN_TEST_ACCESSIBLE_COPY")) {
        if (!testing::waitFor([] { return QAccessible::isActive(); }, 10000))
            GTEST_SKIP() << "needs the accessibility bus of scripts/with-services";
        expectFirstKeyRowsBuiltAhead();
        return;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display and accessibility bus of scripts/with-services";
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("TALVOREN_TEST_ACCESSIBLE_COPY"), QStringLiteral("1"));
    copy.setProcessEnvironment(env);
    // Error output is merged in, so that a failure message in this process shows all that the copy
    // printed.
    copy.setProcessChannelMode(QProcess::MergedChannels);
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter is made from this test's own suite and name, so the copy runs this test alone
    // even if it is renamed.
    copy.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
    ASSERT_TRUE(copy.waitForFinished(testing::scaled(120000)));
    const QString output = QString::fromUtf8(copy.readAll());
    // A skipped test still exits with 0, so the copy's output is searched first and its skip is
    // passed on instead of counting as a pass.
    if (output.contains(QLatin1String("[  SKIPPED ]"))) GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
    // The exit code alone would not tell whether the test ran, as a filter that matches nothing
    // can exit with 0 as well. The summary must name one passed test.
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(AnswerRedoCardTest, ARedoShowsOnTheAnswerCard) {
    NoWindows workspace;
    testing::MemoryClipboard clipboard;
    testing::ManualTimers timers;
    AnswerCard answer(workspace, clipboard, nullptr, timers);
    AnswerRedoCard card(answer);
    AnswerCardModel& model = answer.model();

    card.showLoading("Make it shorter", "The start of the text");
    EXPECT_TRUE(answer.isVisible());
    EXPECT_EQ(model.icon, "wand.and.stars");
    EXPECT_EQ(model.title, "Make it shorter");
    EXPECT_EQ(model.subtitle, "The start of the text");
    EXPECT_TRUE(model.isLoading);

    card.showAnswer("Shorter.");
    EXPECT_FALSE(model.isLoading);
    EXPECT_EQ(model.body, "Shorter.");
    // Stops the test if there is no action, since first() must not be called on an empty list.
    ASSERT_FALSE(model.actions.isEmpty());
    EXPECT_EQ(model.actions.first().title, "Copy");
    // Runs what a click on the action would run; the answer must then be on the clipboard.
    model.actions.first().handler();
    EXPECT_EQ(clipboard.text(), "Shorter.");

    // A second redo on the same card: the failure takes the answer's place as the body, and the
    // Copy action of the earlier answer must be gone.
    card.showLoading("Fix grammar", "Text");
    card.showFailure("\u26A0\uFE0E The model is not reachable");
    EXPECT_FALSE(model.isLoading);
    EXPECT_EQ(model.body, "\u26A0\uFE0E The model is not reachable");
    EXPECT_TRUE(model.actions.isEmpty());
    answer.hide();
}

} // namespace
} // namespace talvoren
