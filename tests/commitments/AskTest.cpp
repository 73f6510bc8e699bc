/*
 * Follows a spoken request from its text to the answer card. The first tests check the pure parts:
 * parsing the model's reply into an intent, reading dates and building the prompt. The rest run
 * Ask::Mode against a local HTTP server that plays the model, then read the card's model and press
 * its buttons. Window activation, links, key presses and card timers go to fakes, so a test
 * decides which application is in front and when a delay ends. Copy uses the system clipboard, and
 * the calendar test needs a running Evolution Data Server.
 */
#include "commitments/Ask.h"
#include "commitments/AnswerCard.h"

#include "commitments/EdsCalendar.h"
#include "dictation/TextInserter.h"
#include "shell/ViewRender.h"
#include "support/FakeHttpServer.h"
#include "support/ManualTimers.h"
#include "support/MemoryClipboard.h"
#include "support/RecordingUrlOpener.h"
#include "support/WaitFor.h"
#include "ui/FocusRing.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUuid>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Intent = Ask::Intent;
using testing::FakeHttpServer;

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

TEST(AskParse, RepliesTable) {
    // An empty intent means that the reply must be refused.
    struct Case {
        QString reply;
        std::optional<Intent> intent;
    };
    Intent reminder{Intent::Kind::reminder, "Call Lena", local(2026, 3, 6, 9, 30)};
    Intent reminderNoDue{Intent::Kind::reminder, "Call Lena"};
    // The reply for this event gives no end, so the expected 15:00 is the default length of one
    // hour after the 14:00 start.
    Intent event{Intent::Kind::event,   "Review",         {}, local(2026, 3, 6, 14),
                 local(2026, 3, 6, 15), QString("Room 4")};
    // Events last at least 15 minutes. An end at 13:00, before the start, and one at 14:05, too
    // soon after it, both become 14:15.
    Intent shortEvent{Intent::Kind::event, "Review", {}, local(2026, 3, 6, 14), local(2026, 3, 6, 14, 15)};
    Intent email{Intent::Kind::email};
    // The JSON object may sit inside other text. A due of "NULL" or "" means no date, while a
    // missing title, an unreadable start, a number as query or a missing type refuses the whole
    // reply. Where a search also brings an answer, the answer wins.
    const QList<Case> cases{
        {R"(Sure: {"type":"reminder","title":"Call Lena","due":"2026-03-06T09:30:00"} done)", reminder},
        {R"({"type":"reminder","title":"Call Lena","due":"NULL"})", reminderNoDue},
        {R"({"type":"reminder","title":"Call Lena","due":""})", reminderNoDue},
        {R"({"type":"reminder","due":"2026-03-06"})", std::nullopt},
        {R"({"type":"event","title":"Review","start":"2026-03-06 14:00","location":"Room 4"})", event},
        {R"({"type":"event","title":"Review","start":"2026-03-06T14:00","end":"2026-03-06T13:00"})",
         shortEvent},
        {R"({"type":"event","title":"Review","start":"2026-03-06T14:00","end":"2026-03-06T14:05:00"})",
         shortEvent},
        {R"({"type":"event","title":"Review","start":"soon"})", std::nullopt},
        {R"({"type":"email"})", email},
        {R"({"type":"open","target":"example.org"})", Intent{Intent::Kind::open, "example.org"}},
        {R"({"type":"search","query":42})", std::nullopt},
        {R"({"type":"Search","query":"x","answer":"It is **x**."})", Intent::answer("It is **x**.")},
        {R"({"type":"answer","answer":"Hello"})", Intent::answer("Hello")},
        {"no braces at all", std::nullopt},
        {R"({"answer":"typeless"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask::parse(c.reply), c.intent) << c.reply.toStdString();
}

TEST(AskParse, DatesTable) {
    // Text without an offset is local time, and a bare date is local midnight. Text with an offset
    // names an instant: 09:30 at +02:00 equals 07:30 UTC. QDateTime compares instants, so the zone
    // the result is held in does not matter.
    const QList<std::pair<QString, std::optional<QDateTime>>> cases{
        {"2026-03-06T09:30:15", QDateTime(QDate(2026, 3, 6), QTime(9, 30, 15))},
        {"2026-03-06T09:30", local(2026, 3, 6, 9, 30)},
        {"2026-03-06 09:30", local(2026, 3, 6, 9, 30)},
        {"2026-03-06", local(2026, 3, 6)},
        {"2026-03-06T09:30:00Z", QDateTime(QDate(2026, 3, 6), QTime(9, 30), Qt::UTC)},
        {"2026-03-06T09:30:00+02:00", QDateTime(QDate(2026, 3, 6), QTime(7, 30), Qt::UTC)},
        {"tomorrow", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Ask::parseDate(text), expected) << text.toStdString();
}

TEST(AskRequest, InstructionsAndRequestText) {
    const QString text = Ask::instructions(QDateTime(QDate(2026, 3, 4), QTime(15, 20, 5)), "");
    EXPECT_TRUE(text.startsWith("You are the voice assistant inside Talvoren, a desktop dictation app. Now: "
                                "2026-03-04T15:20:05 (Wednesday), time zone "));
    // The prompt spells out the coming days with their weekdays, so the model can look up "next
    // Friday" instead of computing it. From 4 March the list runs from the 5th to the 18th, 14
    // days.
    EXPECT_TRUE(text.contains(" listed): Thursday 2026-03-05, Friday 2026-03-06, "));
    EXPECT_TRUE(text.contains(", Wednesday 2026-03-18.\nThe user's name is unknown; sign emails"));
    EXPECT_TRUE(text.endsWith("If unsure of a fact, say so."));

    FocusContext context;
    context.windowTitle = "Inbox";
    // A window title without an application name is left out of the request.
    EXPECT_EQ(Ask::request("What is this?", "", context), "Request: What is this?");
    context.appName = "Firefox";
    // The selection is cut to 12000 characters, so the last 5 of the 12005 are dropped.
    EXPECT_EQ(Ask::request("What is this?", QString(12005, 'a'), context),
              "Request: What is this?\n\nSelected text:\n" + QString(12000, 'a') +
                  "\n\nFrontmost app: Firefox — Inbox");
}

// The window manager as far as the card needs it: which application is in front.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> front;
    std::optional<RunningApplication> frontmostApplication() const override { return front; }
    std::optional<QString> activeWindowTitle(qint64) const override { return std::nullopt; }
    // Records the request and reports success but leaves front as it was. A test sets front itself
    // to decide which application really arrived.
    bool activate(qint64 pid) override {
        activated << pid;
        return true;
    }
    QList<qint64> activated;
};

// Holds the fakes and the real inserter and card that are wired to them. The order of the members
// matters: the inserter refers to the clipboard and keys, and the card to the workspace, inserter
// and timers, so these must be built earlier and destroyed later.
class AskEndToEnd : public ::testing::Test {
protected:
    FakeHttpServer server;
    FakeWorkspace workspace;
    testing::MemoryClipboard clipboard;
    testing::RecordingKeys keys;
    testing::ManualTimers timers;
    // The target is fixed to an application. The last function drops the callback it is given, so
    // what the inserter hands to it does not run.
    TextInserter inserter{clipboard, keys, [] { return TextInserter::Target::application; },
                          [](int, std::function<void()>) {}};
    // Copy writes to the system clipboard, while the inserter above has the in-memory one. That is
    // how the tests tell a copied answer from an inserted one.
    AnswerCard card{workspace, Clipboards::system(), &inserter, timers};
    testing::RecordingUrlOpener opener;
    RunningApplication editor{4242, "Editor", "org.example.Editor"};

    // The services point into the fixture, so the mode must not outlive the test. choose sends the
    // requests to the local server's address.
    Ask::Mode mode() {
        Ask::Mode::Services services;
        services.card = &card;
        services.opener = &opener;
        services.calendar = &CalendarWriters::system();
        services.clipboard = &Clipboards::system();
        services.inserter = &inserter;
        services.choose = [this] {
            return Assistant::Choice{true, {server.url(), "key", "", "small", "smart", "en", "custom"}};
        };
        return Ask::Mode(services);
    }

    // Wraps the text as choices[0].message.content, the shape of an OpenAI chat completion. Call
    // it before the request it should answer.
    void reply(const QString& content) {
        server.reply(
            "POST", "/chat/completions",
            FakeHttpServer::Response::json(QJsonObject{
                {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", content}}}}}}}));
    }

    // Runs one spoken request to its end on the card.
    void ask(const QString& question, const FocusContext& context) {
        Ask::Mode m = mode();
        bool done = false;
        // handle returns before the answer is in, and the callback writes to the local done. The
        // wait below keeps both done and the mode alive until then.
        m.handle(question, context, [&] { done = true; });
        EXPECT_TRUE(card.isVisible());
        ASSERT_TRUE(testing::waitFor([&] { return done; }, 20000));
    }

    FocusContext editorContext() {
        FocusContext context;
        context.appName = "Editor";
        context.windowTitle = "notes.txt";
        context.selectedText = QString("Selected words");
        return context;
    }
};

// A screen reader says what takes the focus: the card as it appears with the question and
// "Thinking…", then the answer's words once they arrive.
TEST_F(AskEndToEnd, TheCardIsHeardWithItsQuestionThenItsAnswer) {
    workspace.front = editor;
    // The answer is Markdown, but the spoken name checked further down has neither the list dash
    // nor the asterisks.
    reply("{\"type\":\"answer\",\"answer\":\"- **Paris** is the capital\"}");
    Ask::Mode m = mode();
    bool done = false;
    m.handle("What is the capital of France?", editorContext(), [&] { done = true; });
    ASSERT_TRUE(card.view());
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(card.view());
    ASSERT_TRUE(face);
    EXPECT_EQ(face->text(QAccessible::Name), "What is the capital of France?");
    EXPECT_EQ(face->text(QAccessible::Description), "Thinking\u2026");
    // The card's window is named by the question too: a screen reader says it as the card becomes
    // active, though the answer may already have taken the focus by then.
    ASSERT_TRUE(card.panel());
    EXPECT_EQ(card.panel()->windowTitle(), "What is the capital of France?");
    ASSERT_TRUE(testing::waitFor([&] { return done; }, 20000));
    QAccessibleInterface* answer = QAccessible::queryAccessibleInterface(card.view()->answer());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text(QAccessible::Name), "Paris is the capital");
    // Once loading ends, the description changes from "Thinking…" to the card's subtitle.
    EXPECT_EQ(face->text(QAccessible::Description), "In Editor");
    // The focus may arrive some time after done, so it is waited for. The message names the widget
    // that has it instead.
    ASSERT_TRUE(testing::waitFor([&] { return card.view()->answer()->hasFocus(); }, 5000))
        << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

TEST_F(AskEndToEnd, SpokenQuestionToMarkdownAnswerWithCopyAndInsert) {
    workspace.front = editor;
    // The think block must be dropped before the JSON is read. The doubled backslashes leave \n
    // escapes in the JSON, which become the line breaks of the body.
    reply("<think>hmm</think>{\"type\":\"answer\",\"answer\":\"## Short answer\\n- **Paris** is the "
          "capital\\n- "
          "See [France](https://example.com/france)\\n\\nIt has `2.1M` people.\"}");
    Ask::Mode m = mode();
    bool done = false;
    m.handle("What is the capital of France?", editorContext(), [&] { done = true; });
    // The card already shows the question and its subtitle while the request is under way.
    EXPECT_TRUE(card.model().isLoading);
    EXPECT_EQ(card.model().title, "What is the capital of France?");
    EXPECT_EQ(card.model().subtitle, "In Editor");
    ASSERT_TRUE(testing::waitFor([&] { return done; }, 20000));

    // Reads back what the server received. The second message carries the request with the
    // selection and the front window, taken from editorContext.
    const QJsonObject body = server.request(0).json();
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.2);
    EXPECT_EQ(body["messages"].toArray()[1].toObject()["content"].toString(),
              "Request: What is the capital of France?\n\nSelected text:\nSelected words\n\nFrontmost app: "
              "Editor — "
              "notes.txt");
    EXPECT_FALSE(card.model().isLoading);
    EXPECT_TRUE(card.model().body.startsWith("## Short answer\n- **Paris**"));
    ASSERT_EQ(card.model().actions.size(), 2);
    EXPECT_EQ(card.model().actions[0].title, "Copy");
    EXPECT_EQ(card.model().actions[1].title, "Insert");
    EXPECT_TRUE(card.model().actions[1].isPrimary);

    const auto [light, dark] = testing::renderLightAndDark("answer-card", [&] {
        // A separate view is built for each picture from the same model, with a close handler that
        // does nothing, so the card's own view is left for the clicks below.
        auto view = std::make_unique<AnswerCardView>(card.model(), [] {});
        return std::unique_ptr<QWidget>(std::move(view));
    });
    // The card is 480 wide in logical pixels, while the image is in device pixels: at a ratio of 2
    // it measures 960.
    EXPECT_EQ(light.width(), 480 * light.devicePixelRatio());
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark));

    // Copy leaves exactly the answer on the clipboard and hides the card.
    card.view()->button("Copy")->click();
    EXPECT_EQ(Clipboards::system().text(), card.model().body);
    EXPECT_FALSE(card.isVisible());

    // Insert brings the editor forward and types the answer once it is in front, and only then;
    // when it did not come, the card says so and keeps the answer to copy.
    card.show("sparkles", "Again", "", false);
    card.update("Answer text", card.textActions("Answer text"));
    card.view()->button("Insert")->click();
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(workspace.activated, QList<qint64>{editor.processIdentifier});
    // Another application is in front when the delay ends. Typing now would put the answer in the
    // wrong window, so no key may be sent.
    workspace.front = RunningApplication{1, "Other", "org.example.Other"};
    timers.advance(AnswerCard::insertDelay);
    EXPECT_TRUE(keys.sent.isEmpty()) << "another application came to the front";
    EXPECT_TRUE(card.isVisible());
    EXPECT_TRUE(card.model().body.startsWith("**Couldn't bring Editor to the front to type this.**"))
        << card.model().body.toStdString();
    EXPECT_TRUE(card.model().body.endsWith("Answer text"));
    ASSERT_EQ(card.model().actions.size(), 1);
    EXPECT_EQ(card.model().actions[0].title, "Copy");
    // Restores the plain answer with both actions, since the failure left just Copy. The editor is
    // still the target, although another application was in front in between.
    card.update("Answer text", card.textActions("Answer text"));
    workspace.front = editor;
    card.view()->button("Insert")->click();
    timers.advance(AnswerCard::insertDelay);
    // One key press is sent, with the answer on the inserter's clipboard, so the text goes in as a
    // paste rather than letter by letter.
    EXPECT_EQ(keys.sent.size(), 1);
    EXPECT_EQ(clipboard.text(), "Answer text");
}

// Tab reaches the card's Close and each action, ringed; Return presses the one Tab is on.
TEST_F(AskEndToEnd, TheCardsButtonsAreReachedByTab) {
    // Must be in place before the focus moves, as the loop asks which widget has the ring at each
    // step.
    FocusRing::install();
    workspace.front = editor;
    card.show("sparkles", "Who owns the launch?", "", false);
    // The actions get just the first sentence, so the check at the end shows that Copy takes the
    // text given to textActions and not the whole body.
    card.update("Ana owns it.\n\nMarcus checks the emails.\n\nLegal reads the terms.",
                card.textActions("Ana owns it."));
    QWidget* panel = card.panel();
    ASSERT_TRUE(panel);
    // Qt gives keyboard focus to widgets of the active window, so the panel is made active and the
    // pending events are handled before the first Tab.
    QApplication::setActiveWindow(panel);
    QCoreApplication::processEvents();
    const auto press = [](QWidget* target, Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
    };
    QStringList reached;
    // Twelve presses leave room for stops that are not buttons and for going round again. Repeats
    // do no harm, because the checks below just look for each name.
    for (int i = 0; i < 12; ++i) {
        QWidget* at = QApplication::focusWidget();
        press(at ? at : panel, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now);
        if (auto* button = qobject_cast<QAbstractButton*>(now)) {
            // A button without text is listed under its accessible name.
            reached << (button->text().isEmpty() ? button->accessibleName() : button->text());
            EXPECT_EQ(FocusRing::ringed(), now) << reached.last().toStdString();
        }
    }
    EXPECT_TRUE(reached.contains("Close"));
    EXPECT_TRUE(reached.contains("Copy"));
    EXPECT_TRUE(reached.contains("Insert"));

    card.view()->button("Copy")->setFocus(Qt::TabFocusReason);
    press(card.view()->button("Copy"), Qt::Key_Return);
    EXPECT_EQ(Clipboards::system().text(), QStringLiteral("Ana owns it.")) << "Return on Copy copies";
}

// A long question and subtitle keep to two lines each, whole in their tooltips; the card moves
// where it is dragged.
TEST_F(AskEndToEnd, TheHeaderKeepsToTwoLinesAndTheCardMovesWhenDragged) {
    workspace.front = editor;
    const QString question = QStringLiteral(
        "Could you compare the three vendors we talked about in last week's planning meeting on price, "
        "support hours, data residency and the length of the contract, and say which one fits best?");
    const QString subtitle =
        QStringLiteral("In ") + QString(QStringLiteral("Mozilla Thunderbird — ")).repeated(8);
    // Shown as still loading, with a question and a subtitle that are both far too long for two
    // lines.
    card.show("sparkles", question, subtitle, true);
    ASSERT_TRUE(card.view());
    QCoreApplication::processEvents();
    for (QLabel* line : card.view()->findChildren<QLabel*>()) {
        // The labels are found by their tooltips, which keep the full text, since the visible text
        // has been shortened.
        const bool title = line->toolTip() == question, sub = line->toolTip() == subtitle;
        if (!title && !sub) continue;
        // Measures the height the text needs at the label's real width: two line spacings, with 2
        // pixels for rounding.
        EXPECT_LE(line->heightForWidth(line->width()), 2 * line->fontMetrics().lineSpacing() + 2);
        EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
        // The text must end at least 16 pixels before the card's right edge.
        EXPECT_LE(line->geometry().right(), AnswerCardView::width - 16);
    }
    // The loop above would also pass if it matched no label. Counting two matches proves that both
    // the title and the subtitle were checked.
    int whole = 0;
    for (QLabel* line : card.view()->findChildren<QLabel*>())
        whole += line->toolTip() == question || line->toolTip() == subtitle;
    EXPECT_EQ(whole, 2);
    testing::renderLightAndDark("answer-card-long-question", [&] {
        auto view = std::make_unique<AnswerCardView>(card.model(), [] {});
        return std::unique_ptr<QWidget>(std::move(view));
    });

    QWidget* panel = card.panel();
    const QPoint before = panel->pos();
    // The same point in the card's and in the screen's coordinates. The card moves under the
    // pointer during a drag, so the events carry both.
    const QPointF grip(200, 8), global = card.view()->mapToGlobal(grip);
    QMouseEvent press(QEvent::MouseButtonPress, grip, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card.view(), &press);
    // A move event names no button of its own. The left button appears among those held down,
    // which marks it as a drag.
    QMouseEvent move(QEvent::MouseMove, grip + QPointF(60, 45), global + QPointF(60, 45), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card.view(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grip + QPointF(60, 45), global + QPointF(60, 45),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card.view(), &release);
    EXPECT_EQ(panel->pos(), before + QPoint(60, 45));
    card.hide();
}

TEST_F(AskEndToEnd, NoTargetNoInsertAndErrorsOnTheCard) {
    // Shown from our own window with no application seen before: nothing to insert into.
    workspace.front = RunningApplication{QCoreApplication::applicationPid(), "Talvoren", "com.talvoren.app"};
    // The service refuses with status 401 and a message. The error appears on the card as its
    // body, with no actions.
    server.reply(
        "POST", "/chat/completions",
        FakeHttpServer::Response::json(QJsonObject{{"error", QJsonObject{{"message", "bad key"}}}}, 401));
    ask("Anything?", FocusContext{});
    EXPECT_EQ(card.model().subtitle, "");
    EXPECT_TRUE(card.model().body.startsWith("⚠️ ")) << card.model().body.toStdString();
    EXPECT_TRUE(card.model().actions.isEmpty());
    // Even for ordinary text there is one action left, Copy, as there is no application to insert
    // into.
    EXPECT_TRUE(card.textActions("x").size() == 1);

    Ask::Mode::Services offline;
    offline.card = &card;
    offline.opener = &opener;
    offline.calendar = &CalendarWriters::system();
    offline.clipboard = &clipboard;
    // No model can be chosen, so the mode has to finish with an explanation on the card and still
    // call done.
    offline.choose = [] { return Assistant::Choice{false, {}}; };
    Ask::Mode m(offline);
    bool done = false;
    m.handle("Hi", FocusContext{}, [&] { done = true; });
    ASSERT_TRUE(testing::waitFor([&] { return done; }, 20000));
    EXPECT_EQ(card.model().body, "⚠️ Command mode needs a cloud API key or an on-device language model");
}

TEST_F(AskEndToEnd, OpenSearchAndMailGoThroughTheOpener) {
    workspace.front = editor;
    // A bare host name counts as a web address and gets https in front.
    reply(R"({"type":"open","target":"example.org"})");
    ask("Open example.org", editorContext());
    EXPECT_EQ(opener.urls.last(), QUrl("https://example.org"));
    EXPECT_EQ(card.model().body, "✓ Opening example.org");
    EXPECT_EQ(card.model().icon, "arrow.up.forward.app");

    // Another scheme from the model waits for the user.
    reply(R"({"type":"open","target":"ftp://files.example.com/x"})");
    ask("Open the files", editorContext());
    // Still one address: the ftp link has not been opened, and the card offers an Open button
    // instead.
    EXPECT_EQ(opener.urls.size(), 1);
    ASSERT_TRUE(card.view()->button("Open"));
    card.view()->button("Open")->click();
    EXPECT_EQ(opener.urls.last(), QUrl("ftp://files.example.com/x"));

    // The name is neither an address nor an installed application, so the card reports that it was
    // not found.
    reply(R"({"type":"open","target":"No Such App Anywhere"})");
    ask("Open it", editorContext());
    EXPECT_EQ(card.model().body, "Couldn’t find “No Such App Anywhere”.");

    reply(R"({"type":"search","query":"flights to Rome"})");
    ask("Search flights", editorContext());
    EXPECT_EQ(opener.urls.last().host(), "www.google.com");
    EXPECT_EQ(card.model().body, "✓ Searching for “flights to Rome”");
    // The opener now refuses, as if the desktop could not open the address. The card must not
    // claim that the search is under way.
    opener.accepts = false;
    ask("Search flights", editorContext());
    EXPECT_TRUE(card.model().body.startsWith("⚠️ ")) << "a search that could not open is reported";
    opener.accepts = true;

    // The draft is shown on the card first. The click hands a mailto link to the opener and hides
    // the card.
    reply(R"({"type":"email","to":"lena@example.com","subject":"Deck","body":"Hi Lena"})");
    ask("Mail Lena", editorContext());
    EXPECT_EQ(card.model().body, "**To:** lena@example.com\n**Subject:** Deck\n\nHi Lena");
    card.view()->button("Open in Mail")->click();
    EXPECT_EQ(opener.urls.last().scheme(), "mailto");
    EXPECT_FALSE(card.isVisible());
}

TEST_F(AskEndToEnd, ReminderAndEventButtonsWriteTheCalendar) {
    if (!testing::edsRunning()) GTEST_SKIP() << "no Evolution Data Server on the session bus";
    workspace.front = editor;
    // The data server keeps its entries between runs, so a random part in the title makes sure
    // that the lookup finds the entry of this run.
    const QString title = "Water plants " + QUuid::createUuid().toString(QUuid::WithoutBraces);
    reply(QString(R"({"type":"reminder","title":"%1","due":"2026-03-06T18:00:00"})").arg(title));
    ask("Remind me", editorContext());
    EXPECT_TRUE(card.model().body.startsWith("**Add reminder:** " + title + "\n\nDue: "));
    // The entry is written on the click, not when the card appears. Writing takes a while, so the
    // test waits for the tick mark on the card.
    card.view()->button("Add Reminder")->click();
    ASSERT_TRUE(testing::waitFor([&] { return card.model().body.startsWith("✓"); }, 30000));
    EXPECT_EQ(card.model().body, "✓ Added to Reminders");
    // true looks among the reminders, false further down among the events.
    const auto stored = testing::findStored(true, title);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->due, local(2026, 3, 6, 18));
    EXPECT_TRUE(stored->description.isEmpty());
    // After the confirmation the card closes by itself once this delay has passed.
    timers.advance(AnswerCard::doneDelay);
    EXPECT_FALSE(card.isVisible());

    const QString meeting = "Review " + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // No end is given, so the stored event must end at 15:00, one hour after its start.
    reply(QString(R"({"type":"event","title":"%1","start":"2026-03-09T14:00"})").arg(meeting));
    ask("Book a review", editorContext());
    card.view()->button("Add to Calendar")->click();
    ASSERT_TRUE(testing::waitFor([&] { return card.model().body.startsWith("✓"); }, 30000));
    const auto stored2 = testing::findStored(false, meeting);
    ASSERT_TRUE(stored2);
    EXPECT_EQ(stored2->end, local(2026, 3, 9, 15));
}

TEST_F(AskEndToEnd, ASecondCardShownSoonAfterADoneFlashStays) {
    workspace.front = editor;
    card.show("sparkles", "First", "", true);
    // Shows the confirmation and starts the delay after which the card hides.
    card.flashDone("Added to Reminders");
    EXPECT_EQ(card.model().body, "✓ Added to Reminders");
    EXPECT_TRUE(card.model().actions.isEmpty());
    timers.advance(0.5);
    // The delay of the first card is still running here. 1.5 seconds after the flash the second
    // card must still be visible, so showing a card has to cancel the old hide.
    card.show("sparkles", "Second", "", true);
    timers.advance(1.0);
    EXPECT_TRUE(card.isVisible());
    // Hiding keeps the window. The pointer is compared after the next show to prove that the same
    // panel comes back.
    const QWidget* panel = card.panel();
    card.hide();
    card.show("sparkles", "Third", "", false);
    EXPECT_EQ(card.panel(), panel) << "one panel, reused";
}

} // namespace
} // namespace talvoren
