/*
 * Drives the real meetings window views over a temporary store and a fake model server, and checks
 * what they draw, select and say. Some tests render a view in the light and dark looks or measure
 * contrast in a grabbed image; others act on the controller, the store or a button and wait for
 * the view to follow. Store and controller changes can reach a view later, so the tests wait on a
 * condition before they check the result. One test stands apart from the fixture and uses the
 * process-wide settings and store, which it fills first and puts back at the end.
 */
#include "MeetingsWindowFixture.h"
#include "shell/ViewRender.h"

#include "commitments/CommitmentsView.h"
#include "knowledge/Knowledge.h"
#include "meetings-window/AskMeetingsView.h"
#include "meetings-window/LiveRecordingCard.h"
#include "meetings-window/LiveTranscript.h"
#include "meetings-window/MeetingDetail.h"
#include "meetings-window/MeetingsView.h"
#include "meetings/MeetingStore.h"
#include "settings/AppSettings.h"
#include "support/FakeHttpServer.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"
#include "ui/ModelBadge.h"
#include "ui/Motion.h"
#include "ui/SettingsKit.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::MeetingsWindowFixture;
using testing::waitFor;

using testing::StillRecorder;

class MeetingsWindowViews : public MeetingsWindowFixture {
protected:
    // The start lies 4503 s before the fixture's clock, so an elapsed time of 75:03 is on show.
    // The status is refreshed by hand because the controller's own interval is an hour. A failed
    // assertion here leaves only this helper, not the calling test.
    void recordNow() {
        makeController([this] { return std::make_unique<StillRecorder>(now.addSecs(-4503)); });
        controller->start();
        ASSERT_TRUE(controller->isRecording());
        controller->refreshStatus();
    }
    // Sets up a controller without starting it. The recorder is made by a callback that reads now
    // when it is called, so the start time is not fixed here.
    void recordNowStopped() {
        makeController([this] { return std::make_unique<StillRecorder>(now); });
    }
    // Gives one answered turn and one failed turn, so a single chat shows both forms. Only the
    // answered one carries sources.
    static QList<Knowledge::Turn> turns(const QList<Meeting>& sources) {
        Knowledge::Turn asked;
        asked.question = QStringLiteral("What did we decide about pricing?");
        // The bracketed citation repeats the title and day of the fixture's sample meeting.
        asked.answer =
            QStringLiteral("Prices go up 5% in March [Pricing review / Q1 (Dec 16, 2026)]; Ana sends the "
                           "new sheet.");
        asked.sources = sources;
        asked.model = QStringLiteral("smart-model \u00b7 127.0.0.1");
        asked.seconds = 2.34;
        Knowledge::Turn failed;
        failed.question = QStringLiteral("And the budget?");
        failed.answer = QStringLiteral("Invalid API key");
        failed.failed = true;
        return {asked, failed};
    }
    // Besides the size, the two images must differ: a view that ignored the appearance would draw
    // the same picture twice.
    void expectDrawn(const std::pair<QImage, QImage>& images, QSize size) {
        EXPECT_EQ(images.first.size(), size);
        EXPECT_EQ(images.second.size(), size);
        EXPECT_NE(images.first, images.second);
    }
};

// Covers the saved states first and the recording last, because the recording needs a running
// controller that the others do without.
TEST_F(MeetingsWindowViews, EveryStatusRendersLightAndDark) {
    for (const char* kind : {"processing", "ready", "failed", "interrupted"}) {
        const Meeting m = meeting(QString::fromUtf8(kind));
        store.save(m);
        const QSize size(760, 560);
        expectDrawn(testing::renderLightAndDark(
                        QStringLiteral("detail-%1").arg(kind),
                        [&] { return std::make_unique<MeetingDetail>(context, m); }, size),
                    size);
    }
    // The transcript page with a clean copy.
    Meeting ready = meeting("ready");
    ready.cleanTranscript = QStringLiteral("[00:04] You: So the prices go up in March.");
    store.save(ready);
    testing::renderLightAndDark(QStringLiteral("detail-transcript"),
                                [&] {
                                    auto view = std::make_unique<MeetingDetail>(context, ready);
                                    // Index 1 is the transcript page; it is chosen inside the
                                    // factory so that the view is already on it when it is drawn.
                                    view->tabPicker()->activated(1);
                                    return view;
                                },
                                {760, 560});

    recordNow();
    // The full window further down is opened by the recording's id, so the meeting is put into the
    // store first.
    store.save(*controller->current());
    controller->transcribeLiveSlice(); // nothing to transcribe: the empty state stays
    expectDrawn(testing::renderLightAndDark(
                    QStringLiteral("detail-recording"),
                    [&] { return std::make_unique<MeetingDetail>(context, *controller->current()); },
                    {760, 760}),
                {760, 760});
    expectDrawn(testing::renderLightAndDark(
                    QStringLiteral("screen-recording"),
                    [&] { return std::make_unique<MeetingsView>(context, controller->current()->id); },
                    {1120, 720}),
                {1120, 720});
}

// The live boxes and lines come in on an injected clock, the transcript glides down to the
// newest line, and nothing is left running or wrapped in an effect once they have arrived;
// with reduce motion every change lands at once.
TEST_F(MeetingsWindowViews, LiveBoxesAndLinesComeInOnTheClockOrAtOnce) {
    // Time stands still unless the test moves this value, which makes the position of a transition
    // exact instead of dependent on the machine's speed.
    qint64 ms = 1000;
    bool reduce = false;
    // Saves the motion settings before they are replaced below and puts them back on any exit,
    // including a failed assertion. It is declared after ms and reduce, so it is destroyed before
    // them and the lambdas that refer to them do not outlive them.
    struct Restore {
        Motion::Environment saved = Motion::environment();
        ~Restore() { Motion::environment() = saved; }
    } restore;
    Motion::environment().clock = [&] { return ms; };
    Motion::environment().reduceMotion = [&] { return reduce; };
    // Moves the shared clock but steps only the transition it is given. Others that are running
    // see the new time when they are stepped themselves, which is why a later call may pass 0. The
    // cast is needed because the views hand out their transitions as const.
    const auto advance = [&](const Transition* transition, qint64 by) {
        ms += by;
        const_cast<Transition*>(transition)->step();
    };
    // Finds widgets with a running transition in either direction, so a box on its way out is
    // listed too.
    const auto entering = [](QWidget& root) {
        QList<QWidget*> out;
        for (QWidget* w : root.findChildren<QWidget*>())
            if (runningEntrance(w)) out << w;
        return out;
    };

    // Thirty sentences in one line wrap to more than the view's height, which gives the transcript
    // something to scroll.
    QStringList words;
    for (int i = 0; i < 30; ++i)
        words << QStringLiteral("We agreed the launch moves to Friday once the pricing page is signed off.");
    const QString spoken = words.join(QLatin1Char(' '));
    // Transcription requests get the long text; the summary and the questions all get the same
    // short answer, since only the movement of their boxes is checked.
    server.setHandler([&](const testing::FakeHttpServer::Request& r) {
        if (r.path.endsWith("/audio/transcriptions")) return Response::json(QJsonObject{{"text", spoken}});
        return answer(QStringLiteral("- Launch on Friday."));
    });
    // The recorder gives up its speech on the first drain and is empty afterwards, so only the
    // first slice has something to transcribe.
    makeController(
        [this] { return std::make_unique<StillRecorder>(now, testing::pcmToFloats(testing::speechPcm())); });
    controller->start();
    ASSERT_TRUE(controller->isRecording());
    LiveTranscript view(*controller);
    view.resize(420, 760);
    // The view is shown before a line exists. What is there at first display does not move, so a
    // line already present would have no entrance to test.
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(entering(view).isEmpty()) << "the first display shows what is there as it is";

    // A new line fades in and the list glides to it with the ease-out of 0.3 s.
    QFuture<void> slice = controller->transcribeLiveSlice();
    // The finished future alone is not enough, as the view may take up the new line a little
    // later.
    ASSERT_TRUE(waitFor([&] { return slice.isFinished() && !view.shownLines().isEmpty(); }));
    QCoreApplication::processEvents();
    const QList<QWidget*> rows = entering(view);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0]->graphicsEffect());
    QScrollBar* bar = view.lines()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the line is long enough to scroll";
    ASSERT_TRUE(view.scrollMotion().isRunning());
    const Transition* row = runningEntrance(rows[0]);
    ASSERT_TRUE(row);
    // 100 ms of 300 is a third of the way. The scroll bar must be between its ends, and the fade
    // has to be past 0.3 but not complete.
    advance(&view.scrollMotion(), 100);
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), bar->maximum());
    // The clock has already moved for the scroll, so the row is stepped without adding time and is
    // checked at the same 100 ms.
    advance(row, 0);
    EXPECT_GT(row->value(), 0.3);
    EXPECT_LT(row->value(), 1);
    // 100 + 250 = 350 ms, past the 300 ms the glide takes, so it must have stopped exactly at the
    // bottom.
    advance(&view.scrollMotion(), 250);
    EXPECT_FALSE(view.scrollMotion().isRunning());
    EXPECT_EQ(bar->value(), bar->maximum());
    advance(row, 0);
    EXPECT_FALSE(runningEntrance(rows[0]));
    EXPECT_FALSE(rows[0]->graphicsEffect()) << "a row that has arrived is drawn plainly";
    EXPECT_TRUE(rows[0]->isVisible());

    // The summary box comes in from above in 0.25 s.
    QFuture<void> summary = controller->catchMeUp();
    ASSERT_TRUE(waitFor([&] { return summary.isFinished() && view.isSummaryShown(); }));
    const Transition* box = runningEntrance(view.summaryPanel());
    ASSERT_TRUE(box);
    EXPECT_LT(box->value(), 1);
    // 260 ms is just over the box's 250 ms; its effect must be gone by then, while the box itself
    // stays.
    advance(box, 260);
    EXPECT_FALSE(runningEntrance(view.summaryPanel()));
    EXPECT_FALSE(view.summaryPanel()->graphicsEffect());
    EXPECT_TRUE(view.summaryPanel()->isVisible());

    // A question's box comes in in 0.2 s; its answer later fills the same box without a move.
    QFuture<void> asked = controller->askLive(QStringLiteral("When do we ship?"));
    // The box is looked for straight after the call, before the answer is waited for, because it
    // comes in with the question.
    QList<QWidget*> boxes = entering(*view.ask());
    ASSERT_EQ(boxes.size(), 1);
    advance(runningEntrance(boxes[0]), 210);
    EXPECT_TRUE(entering(*view.ask()).isEmpty());
    ASSERT_TRUE(waitFor([&] { return asked.isFinished(); }));
    // Gives the view a chance to put the answer in, so that a second entrance, if it started one,
    // would be seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(entering(*view.ask()).isEmpty());

    // Reduced: the next question's box is there at once, with no effect.
    reduce = true;
    controller->askLive(QStringLiteral("Who sends the deck?"));
    EXPECT_TRUE(entering(view).isEmpty());
    EXPECT_EQ(view.ask()->shownQuestions().size(), 2);
    // Looks through the whole view, so an effect left behind by the earlier animated steps would
    // be found here as well.
    for (QWidget* w : view.findChildren<QWidget*>())
        EXPECT_FALSE(w->graphicsEffect()) << w->metaObject()->className();

    // A fourth question pushes the oldest box out: it leaves upwards and is gone once it has.
    reduce = false;
    controller->askLive(QStringLiteral("And the budget?"));
    QList<QWidget*> moving = entering(*view.ask());
    ASSERT_EQ(moving.size(), 1);
    // A target of 1 means a widget is coming in and 0 that it is leaving; the search below relies
    // on this to tell the two apart.
    ASSERT_EQ(runningEntrance(moving[0])->target(), 1);
    // This box has to arrive before the next question is asked. Otherwise it would still be
    // listed, and the count of two below would be wrong.
    advance(runningEntrance(moving[0]), 210);
    QCoreApplication::processEvents(); // the boxes are on screen
    controller->askLive(QStringLiteral("Who talks to legal?"));
    // Three questions are kept. The first one drops out of the list at once, although its box is
    // still on screen.
    EXPECT_EQ(view.ask()->shownQuestions(),
              (QStringList{"Who sends the deck?", "And the budget?", "Who talks to legal?"}));
    moving = entering(*view.ask());
    // The two are the new box coming in and the oldest one going out.
    ASSERT_EQ(moving.size(), 2);
    // The view may delete the box once it has left, and a QPointer then turns null instead of
    // dangling.
    QPointer<QWidget> leaving;
    for (QWidget* w : moving)
        if (runningEntrance(w)->target() == 0) leaving = w;
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->isVisible());
    advance(runningEntrance(leaving), 210);
    // Either outcome counts as gone: the widget has been deleted, or it is hidden and still
    // waiting for deletion.
    EXPECT_TRUE(!leaving || leaving->isHidden());
    // The 210 ms spent on the leaving box also cover the 200 ms of the new one, so a step without
    // more time finishes it.
    for (QWidget* w : entering(*view.ask()))
        advance(runningEntrance(w), 0);
    EXPECT_TRUE(entering(*view.ask()).isEmpty());
}

// Relies on fill() to store at least two meetings, as the chat's sources are taken from the first
// two.
TEST_F(MeetingsWindowViews, ScreenAndChatRender) {
    fill();
    const QList<Meeting> meetings = store.meetings();
    expectDrawn(testing::renderLightAndDark(
                    QStringLiteral("screen-meeting"),
                    [&] { return std::make_unique<MeetingsView>(context, meetings.first().id); },
                    {1120, 720}),
                {1120, 720});
    expectDrawn(testing::renderLightAndDark(QStringLiteral("screen-chat"),
                                            [&] {
                                                return std::make_unique<MeetingsView>(
                                                    context, QStringLiteral("ask"),
                                                    turns({meetings[0], meetings[1]}));
                                            },
                                            {1120, 720}),
                {1120, 720});
    expectDrawn(testing::renderLightAndDark(
                    QStringLiteral("chat-empty"),
                    [&] { return std::make_unique<AskMeetingsView>(context, nullptr); }, {760, 600}),
                {760, 600});
    // A second store in its own folder gives the window no meetings, whatever the fixture's store
    // holds. The folder is declared first, so it is removed after the store and context are gone.
    QTemporaryDir other;
    MeetingStore empty(other.filePath("Meetings"));
    MeetingsWindowContext emptyContext{empty};
    testing::renderLightAndDark(QStringLiteral("screen-empty"),
                                [&] { return std::make_unique<MeetingsView>(emptyContext); }, {1120, 720});
}

// The two fixed entries keep their symbols in sight when selected, in both appearances: the
// symbol stands out from the selected row's fill at least as far as a control must (3:1).
TEST_F(MeetingsWindowViews, TheFixedEntriesKeepTheirSymbolsWhenSelected) {
    fill();
    for (const auto& [look, lookName] :
         {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
        apply(look);
        for (const QString& tag : {QStringLiteral("ask"), QStringLiteral("commitments")}) {
            MeetingsView view(context, tag);
            // Lets the view go through show and layout without a window appearing, so it can be
            // grabbed at its full size.
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.resize(1120, 720);
            view.show();
            QCoreApplication::processEvents();
            // Handling the first round of events can post new ones, such as layout requests, and
            // the second round picks those up before the grab.
            QCoreApplication::processEvents();
            const QImage image = view.grab().toImage();
            // The picture is written only when the variable names a folder; the checks do not
            // depend on it.
            if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty())
                image.save(
                    QDir(folder).filePath(QStringLiteral("screen-selected-%1-%2.png").arg(tag, lookName)));
            QListWidget* list = view.sidebar();
            QListWidgetItem* item = list->currentItem();
            ASSERT_TRUE(item && item->data(Qt::UserRole).toString() == tag) << tag.toStdString();
            const QRect row = list->visualItemRect(item);
            // The row's rectangle is in the list viewport's coordinates and the image covers the
            // whole view, so the corner is mapped first.
            const QRect symbol(list->viewport()->mapTo(&view, row.topLeft()),
                               QSize(22, row.height())); // the symbol, short of the text
            // The grabbed image is in device pixels. At a ratio of 2 the 22-wide symbol area
            // covers 44 pixels, so position and size are both scaled.
            const qreal ratio = image.devicePixelRatio();
            EXPECT_GE(testing::textContrast(image, QRect(symbol.topLeft() * ratio, symbol.size() * ratio)),
                      3.0)
                << lookName << ", " << item->text().toStdString();
        }
    }
    // The appearance outlasts the views, so it goes back to light for whatever runs next.
    apply(AppAppearance::light);
}

TEST_F(MeetingsWindowViews, SelectedRowsAndChosenSegmentsReadOnTheirFill) {
    fill();
    // An area function returns nothing when its target is absent, so the test fails with the row's
    // name instead of measuring some other part of the picture.
    struct Row {
        const char* name;
        // Where the text sits in the view, in the view's coordinates.
        std::function<std::optional<QRect>(MeetingsView&)> area;
    };
    const QList<Row> rows{
        {"selected list row",
         [](MeetingsView& view) -> std::optional<QRect> {
             QListWidget* list = view.sidebar();
             if (!list->currentItem()) return std::nullopt;
             // Starts 24 in from the left, so the symbol's colours do not count towards the
             // contrast of the text.
             const QRect row =
                 list->visualItemRect(list->currentItem()).adjusted(24, 0, 0, 0); // past the symbol
             return QRect(list->viewport()->mapTo(&view, row.topLeft()), row.size());
         }},
        {"chosen segment",
         [](MeetingsView& view) -> std::optional<QRect> {
             // The button is found by its label and must be both checked and visible. Three pixels
             // are cut from each side to keep the border and the surroundings out of the
             // measurement.
             for (auto* button : view.findChildren<QPushButton*>())
                 if (button->text() == "Mine" && button->isChecked() && button->isVisibleTo(&view))
                     return QRect(button->mapTo(&view, QPoint()), button->size()).adjusted(3, 3, -3, -3);
             return std::nullopt;
         }},
    };
    for (const auto& [look, lookName] :
         {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
        apply(look);
        MeetingsView view(context, QStringLiteral("commitments"));
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1120, 720);
        view.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("screen-highlight-%1.png").arg(lookName)));
        const qreal ratio = image.devicePixelRatio();
        for (const Row& row : rows) {
            const std::optional<QRect> area = row.area(view);
            ASSERT_TRUE(area) << lookName << ", " << row.name;
            // Text needs 4.5:1, the usual accessibility minimum for normal text, which is stricter
            // than the 3:1 asked of symbols.
            EXPECT_GE(testing::textContrast(image, QRect(area->topLeft() * ratio, area->size() * ratio)), 4.5)
                << lookName << ", " << row.name;
        }
    }
    apply(AppAppearance::light);
}

// Follows one view through a deletion, a new recording and its stop. The list of meetings is a
// copy taken at the start, so its ids and its size stay fixed while the store changes.
TEST_F(MeetingsWindowViews, TheSelectionFollowsNewRecordingsOnly) {
    fill();
    const QList<Meeting> meetings = store.meetings();
    recordNowStopped();
    MeetingsView view(context);
    view.show();
    EXPECT_EQ(view.selection(), meetings.first().id);
    EXPECT_EQ(view.detailKind(), "meeting:" + meetings.first().id);
    // The sidebar has two fixed entries, the chat and the commitments, besides the meetings.
    EXPECT_EQ(view.sidebar()->count(), meetings.size() + 2);
    EXPECT_EQ(view.toggleButton()->text(), "New meeting notes");

    view.setSelection(meetings[2].id);
    store.remove(meetings.first());
    // One meeting fewer with the two fixed entries makes the original size plus 1. Waiting for
    // that count shows the view has seen the removal before the selection is checked.
    ASSERT_TRUE(waitFor([&] { return view.sidebar()->count() == meetings.size() + 1; }));
    EXPECT_EQ(view.selection(), meetings[2].id);

    controller->start();
    ASSERT_TRUE(controller->isRecording());
    // Unlike the removal, a new recording takes the selection away from the meeting that was
    // chosen.
    ASSERT_TRUE(waitFor([&] { return view.selection() == controller->current()->id; }));
    EXPECT_EQ(view.toggleButton()->text(), "Stop and write notes");
    EXPECT_EQ(view.toggleButton()->toolTip(), "Stop recording and write the notes");
    auto* detail = qobject_cast<MeetingDetail*>(view.detail());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->liveCard());
    EXPECT_FALSE(detail->deleteButton()->isVisible());
    // The click goes through the context's callback, which counts it and then toggles the
    // controller. The count is there at once, but the stop takes time and is waited for.
    view.toggleButton()->click();
    EXPECT_EQ(toggles, 1);
    ASSERT_TRUE(waitFor([&] { return !controller->isRecording(); }));
    EXPECT_EQ(view.toggleButton()->text(), "New meeting notes");

    // An id that is not in the store stays selected but shows no detail; the view does not fall
    // back to another meeting.
    MeetingsView missing(context, QStringLiteral("no-such-meeting"));
    missing.show();
    EXPECT_EQ(missing.detailKind(), "none");
    EXPECT_EQ(missing.selection(), "no-such-meeting");
}

TEST_F(MeetingsWindowViews, SampleMeetingsOpenTheChat) {
    // The store is still empty here, so the window starts with its empty state and hides the
    // sidebar.
    MeetingsView view(context, std::nullopt);
    view.show();
    EXPECT_TRUE(view.sidebar()->isHidden());
    EXPECT_FALSE(view.emptyState()->isHidden());
    EXPECT_EQ(view.detailKind(), "none");
    view.sampleButton()->click();
    ASSERT_TRUE(waitFor([&] { return view.selection() == "ask"; }));
    // Six rows are the two fixed entries plus four samples.
    ASSERT_TRUE(waitFor([&] { return view.sidebar()->count() == 6; }));
    EXPECT_EQ(view.sidebar()->item(0)->text(), "Chat with your meetings");
    EXPECT_EQ(view.sidebar()->item(1)->text(), "Open commitments");
    EXPECT_EQ(view.detailKind(), "ask");
    EXPECT_TRUE(view.emptyState()->isHidden());
    EXPECT_EQ(view.selection(), "ask");

    EXPECT_TRUE(view.sampleMessage()->isHidden());

    MeetingsView commitments(context, QStringLiteral("commitments"));
    EXPECT_EQ(commitments.detailKind(), "commitments");
}

// The meetings window as the app builds it: its commitments column reads the meetings' notes and
// organises them with the models the settings choose, as the main window's page does.
TEST(MeetingsWindowApp, TheCommitmentsColumnOrganisesWithTheAppsModels) {
    testing::FakeHttpServer provider;
    // The reply's content is itself JSON written as a string, in the usual chat reply. Its two
    // items match the two action lines of the meeting saved below.
    provider.setHandler([](const testing::FakeHttpServer::Request&) {
        const QString items =
            R"({"items":[{"ids":[0],"task":"Send Marisol the quote","owner":"You","due":null,)"
            R"("done":null},{"ids":[1],"task":"Book the venue","owner":"Dana","due":null,"done":null}]})";
        const QJsonObject message{{"role", "assistant"}, {"content", items}};
        return testing::FakeHttpServer::Response::json(
            QJsonObject{{"model", "smart-test"}, {"choices", QJsonArray{QJsonObject{{"message", message}}}}});
    });
    // This process's own home holds the shared settings and meetings; both are put back after.
    AppSettings& settings = AppSettings::shared();
    // The old values are read before any setter runs, as they could not be recovered afterwards.
    const Provider oldProvider = settings.provider();
    const QString oldURL = settings.baseURL(), oldFast = settings.cleanupModel(),
                  oldSmart = settings.smartModel();
    settings.setProvider(Provider::custom);
    settings.setBaseURL(provider.url());
    settings.setCleanupModel(QStringLiteral("fast-test"));
    settings.setSmartModel(QStringLiteral("smart-test"));
    Meeting m;
    m.id = QStringLiteral("acme-call");
    m.title = QStringLiteral("Acme call");
    m.date = QDateTime::currentDateTime().addDays(-1);
    m.status = Meeting::Status::ready;
    m.notes =
        QStringLiteral("## Action items\n- [ ] Send Marisol the quote — You\n- [ ] Book the venue — Dana");
    MeetingStore::shared().save(m);
    // The cache is static and could hold a result from an earlier test in this process; clearing
    // it makes the column ask the server.
    CommitmentsView::clearCache();

    MeetingsWindowContext context = MeetingsWindowContext::app();
    {
        // The inner scope destroys the view before the meeting is removed and the settings change
        // back, so it does not react to the clean-up.
        MeetingsView view(context, QStringLiteral("commitments"));
        view.resize(1120, 720);
        view.show();
        ASSERT_EQ(view.detailKind(), "commitments");
        auto* column = view.findChild<CommitmentsView*>();
        ASSERT_TRUE(column);
        // Not organising is also true before the work has begun, so the wait asks for at least one
        // request as well.
        ASSERT_TRUE(waitFor([&] { return provider.requestCount() > 0 && !column->isOrganizing(); }));
        EXPECT_FALSE(column->note().has_value()) << column->note().value_or(QString()).toStdString();
        ASSERT_EQ(column->items().size(), 2);
        EXPECT_EQ(column->items().first().task, "Send Marisol the quote");
        // The first request must contain a line from the saved notes, which shows that the column
        // read the store and did not merely display the reply.
        const QString asked = QString::fromUtf8(QJsonDocument(provider.request(0).json()).toJson());
        EXPECT_TRUE(asked.contains("Book the venue")) << "the notes reach the model";
        const auto badges = column->findChildren<ModelBadge*>("modelBadge");
        ASSERT_FALSE(badges.isEmpty());
        // The badge names the smart model, not the fast one, with the host taken from the base URL
        // set above.
        EXPECT_EQ(badges.last()->text(), "smart-test · 127.0.0.1");
    }

    MeetingStore::shared().remove(m);
    CommitmentsView::clearCache();
    settings.setProvider(oldProvider);
    settings.setBaseURL(oldURL);
    settings.setCleanupModel(oldFast);
    settings.setSmartModel(oldSmart);
}

// A sample that cannot be saved is said so in the sidebar; the others are listed.
TEST_F(MeetingsWindowViews, SampleMeetingsThatCouldNotBeSavedAreSaidSo) {
    // A file where the first sample's folder would go refuses that one write.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Meetings")));
    // A plain file with the name of the sample's folder keeps that folder from being created, so
    // one save fails while the others go through.
    QFile blocker(dir.filePath("Meetings/demo-hiring"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MeetingsView view(context, std::nullopt);
    view.show();
    view.sampleButton()->click();
    // Five rows are the two fixed entries and the three samples that were saved.
    ASSERT_TRUE(waitFor([&] { return view.sidebar()->count() == 5; }));
    ASSERT_TRUE(waitFor([&] { return view.sampleMessage()->isVisible(); }));
    // The message gives the number that failed and names the meeting by its title, not by its
    // folder.
    EXPECT_EQ(
        view.sampleMessage()->text(),
        "Couldn't save 1 of the sample meetings (Backend hiring: final loop debrief). Check that the disk "
        "has room.");
}

} // namespace
} // namespace talvoren
