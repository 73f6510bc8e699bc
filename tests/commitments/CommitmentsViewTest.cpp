/*
 * Runs the commitments page against demo meetings in a temporary folder, with the model, the
 * approval and the announcements replaced by functions the tests supply. A load parses the
 * meetings and, where an organize function is set, hands the items to it on a pool thread; the
 * answer comes back through the event loop. Tests of timing therefore hold a worker back, act on
 * the page, release the worker, wait for the pool and process events before they check the
 * outcome. Ticks go through the preferences and proposals through the inbox file, both of which
 * outlive a single page.
 */
#include "commitments/CommitmentsView.h"
#include "commitments/AgentInbox.h"
#include "commitments/ProposalSheet.h"
#include "home/DemoMeetings.h"
#include "meetings/MeetingStore.h"
#include "shell/ViewRender.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPreferences.h"
#include "support/WaitFor.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

#include <future>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// dir is declared before store because members are initialised in that order and the store's path
// comes from it. It is also destroyed after the store, so the folder outlives the store.
class CommitmentsViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MeetingStore store{dir.filePath("Meetings")};
    testing::MemoryPreferences prefs;
    QDateTime now{QDate(2026, 12, 16), QTime(10, 0)};

    // The page's cache is static and would carry a list over from an earlier test in the same
    // process. Seeding gets the same fixed now as the page's clock, so the two agree whatever day
    // the tests run.
    CommitmentsViewTest() {
        CommitmentsView::clearCache();
        DemoMeetings::seed(store, {}, now);
    }
    // Sets neither organize nor propose nor approve, so a page given just this shows the items as
    // parsed. The clock reads the fixture's now at each call and so needs the fixture to be alive.
    CommitmentsView::Services services() {
        CommitmentsView::Services s;
        s.inboxPath = dir.filePath("agent-inbox.json");
        s.commitmentsFile = dir.filePath("commitments.json");
        s.now = [this] { return now; };
        return s;
    }
    ActionProposal proposal(ActionProposal::Kind kind, const QString& title) {
        return ActionProposal::make(kind, "c1", "Send Acme the quote", title, "Body", "marisol@acme.test",
                                    "model-x");
    }
};

// Everyone chosen through the bus, as a screen reader's toggle action chooses it, lists
// everyone's commitments, as a click does.
TEST_F(CommitmentsViewTest, EveryoneChosenThroughTheBusIsApplied) {
    CommitmentsView view(store, prefs, services(), [](const QString&) {});
    view.load(false);
    const QStringList mine = view.shownRows();
    QPushButton* everyone = nullptr;
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->isCheckable() && b->text() == QStringLiteral("Everyone")) everyone = b;
    ASSERT_TRUE(everyone);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(everyone);
    ASSERT_TRUE(read && read->actionInterface());
    // Qt carries out toggleAction with toggle(), which emits toggled but not clicked, so a filter
    // wired to clicked alone would leave the list unchanged.
    read->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCoreApplication::processEvents();
    EXPECT_TRUE(everyone->isChecked());
    EXPECT_GT(view.shownRows().size(), mine.size());
    EXPECT_TRUE(view.shownRows().contains("Scope SAML SSO with Okta and estimate the work"));
}

TEST_F(CommitmentsViewTest, ParsedListSectionsFilterAndTicks) {
    QString opened;
    CommitmentsView view(store, prefs, services(), [&](const QString& id) { opened = id; });
    view.load(false);
    EXPECT_FALSE(view.items().isEmpty());
    EXPECT_EQ(
        view.note(),
        QString("Add a model in Settings to merge duplicates, date deadlines and spot finished items."));
    const QStringList mine = view.shownRows();
    // The page starts out showing only the user's own items; the Okta task is not among them and
    // appears once the filter is off.
    view.setMineOnly(false);
    QCoreApplication::processEvents();
    const QStringList everyone = view.shownRows();
    EXPECT_GT(everyone.size(), mine.size());
    EXPECT_TRUE(everyone.contains("Scope SAML SSO with Okta and estimate the work"));
    EXPECT_FALSE(mine.contains("Scope SAML SSO with Okta and estimate the work"));

    const Commitments::Item first = view.items().first();
    view.toggle(first);
    EXPECT_TRUE(Commitments::ticked(prefs).contains(first.id));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.shownRows().contains("Done"));
    view.findChild<QPushButton*>("openMeeting")->click();
    EXPECT_TRUE(opened.startsWith("demo-"));
    // Ticks, refresh and dismiss draw the app's symbols, not text characters, and say what they do.
    QCoreApplication::processEvents();
    int ticks = 0;
    for (QToolButton* button : view.findChildren<QToolButton*>()) {
        // The page itself is never shown here, so isVisible would be false for its buttons.
        // isVisibleTo asks whether a button would show if the page did.
        if (!button->isVisibleTo(&view)) continue;
        EXPECT_TRUE(button->text().isEmpty()) << button->text().toStdString();
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
        ticks += button->objectName() == "tick";
    }
    EXPECT_GT(ticks, 0);
    testing::renderLightAndDark("commitments", [&] {
        auto page = std::make_unique<CommitmentsView>(store, prefs, services(), nullptr);
        page->resize(700, 800);
        return page;
    });
}

// The page and the agents' listing read the same ticks: a tick on any item merged into a
// commitment marks it done in both, and unticking it opens it in both.
TEST_F(CommitmentsViewTest, TicksOfMergedItemsShowTheSameOnThePageAndToAgents) {
    auto services = this->services();
    services.organize = [](const QList<Commitments::Item>& items, const QList<Meeting>&,
                           const CancellationToken&) {
        // Plays a model that merges the first two items: the result keeps the first id and lists
        // both as sources. It has no owner, and the rows expected below count on such an item
        // passing the default filter.
        Commitments::Item merged = items.at(0);
        merged.owner.clear();
        merged.sourceIDs = QStringList{items.at(0).id, items.at(1).id};
        return Commitments::Organized{{merged}, QStringLiteral("model-x")};
    };
    const QList<Commitments::Item> parsed = Commitments::parse(store.meetings());
    ASSERT_GE(parsed.size(), 2);
    // Ticks the second item, whose id is not the merged item's own, so the commitment counts as
    // done only through its sourceIDs.
    Commitments::setTicked(prefs, {parsed.at(1).id});
    CommitmentsView view(store, prefs, services, nullptr);
    view.load(true);
    // The parsed list has at least two items, so a count of one shows that the merged answer has
    // arrived.
    ASSERT_TRUE(testing::waitFor([&] { return !view.isOrganizing() && view.items().size() == 1; }));
    const Commitments::Item merged = view.items().first();
    const auto agent = [&] {
        return Commitments::agentText(view.items(), QStringLiteral("model-x"), Commitments::ticked(prefs),
                                      true, true, now);
    };
    const auto shown = [&] {
        // Outside a running event loop processEvents leaves deleteLater calls pending, so they are
        // carried out by name here, before the rows are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.shownRows();
    };
    EXPECT_EQ(shown(), (QStringList{"Done", merged.task}));
    EXPECT_TRUE(agent().contains(QStringLiteral("## Done (1)\n- ") + merged.task)) << agent().toStdString();

    // Only the second item's id was stored; unticking drops both source ids, so the set ends up
    // empty.
    view.toggle(merged);
    EXPECT_TRUE(Commitments::ticked(prefs).isEmpty());
    EXPECT_NE(shown().first(), QStringLiteral("Done"));
    EXPECT_FALSE(agent().contains(QStringLiteral("## Done"))) << agent().toStdString();

    view.toggle(merged);
    // Ticking stores both source ids, so each item still counts as done if the list is later
    // parsed without the merge.
    EXPECT_EQ(Commitments::ticked(prefs), (QSet<QString>{parsed.at(0).id, parsed.at(1).id}));
    EXPECT_EQ(shown(), (QStringList{"Done", merged.task}));
}

TEST_F(CommitmentsViewTest, AForcedReReadNeverReplacesANewerListWithAnOlderOne) {
    auto services = this->services();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    // The first call blocks its pool thread until released, while the second answers at once, so
    // the answers come back in the reverse of the order they were asked for.
    services.organize = [&](const QList<Commitments::Item>& items, const QList<Meeting>&,
                            const CancellationToken&) {
        const int call = ++calls;
        if (call == 1) released.wait(); // the first, older run finishes last
        QList<Commitments::Item> out = items.mid(0, 1);
        out.first().task = call == 1 ? "old" : "new";
        return Commitments::Organized{out, QStringLiteral("model-%1").arg(call)};
    };
    CommitmentsView view(store, prefs, services, nullptr);
    view.load(true);
    // The older run is the one that asks first, whichever pool thread starts sooner.
    ASSERT_TRUE(testing::waitFor([&] { return calls == 1; }));
    view.load(true);
    ASSERT_TRUE(
        testing::waitFor([&] { return !view.items().isEmpty() && view.items().first().task == "new"; }));
    release.set_value();
    ASSERT_TRUE(testing::waitFor([&] { return !view.isOrganizing() && calls == 2; }));
    // The old answer could still be on its way. Once the pool is empty the worker has finished
    // with it, and the second pass over the events handles whatever the first one queued; only
    // then does an unchanged list show that the old answer was dropped.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.items().first().task, "new");
}

// The page's own load stops when the page goes away, and whatever the model still returns is
// neither cached nor saved; a re-read the user asked for is kept even after the page has gone.
TEST_F(CommitmentsViewTest, OrganisingStopsWithThePageUnlessTheUserAskedForIt) {
    // forced is a re-read by load(true); otherwise showing the page starts the load. saved stands
    // for the whole outcome: the file is written, the token is not cancelled and the next page
    // need not ask.
    const struct {
        const char* name;
        bool forced;
        bool destroy;
        bool saved;
    } cases[] = {
        {"page hidden", false, false, false},
        {"page closed", false, true, false},
        {"re-read, page closed", true, true, true},
    };
    for (const auto& c : cases) {
        CommitmentsView::clearCache();
        QFile::remove(dir.filePath("commitments.json"));
        // The closure keeps its own share of the gate, since the run can outlast the page that
        // started it.
        auto gate = std::make_shared<testing::Gate>();
        std::atomic<bool> sawCancel{false};
        auto services = this->services();
        services.organize = [&, gate](const QList<Commitments::Item>& items, const QList<Meeting>&,
                                      const CancellationToken& cancel) {
            gate->wait();
            sawCancel = cancel.isCancelled();
            // A model that answers anyway: the page must not keep its answer.
            return Commitments::Organized{items.mid(0, 1), QStringLiteral("model-x")};
        };
        auto view = std::make_unique<CommitmentsView>(store, prefs, services, nullptr);
        if (c.forced)
            view->load(true);
        else
            view->show();
        ASSERT_TRUE(view->isOrganizing()) << c.name;
        if (c.destroy)
            view.reset();
        else
            view->hide();
        // Opened once the page is hidden or destroyed; opening it earlier could let the run finish
        // uncancelled.
        gate->open();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(sawCancel, !c.saved) << c.name;
        EXPECT_EQ(QFile::exists(dir.filePath("commitments.json")), c.saved) << c.name;
        if (view) {
            EXPECT_FALSE(view->isOrganizing()) << c.name;
        }
        // A new page finds the kept answer without asking again, or organises anew.
        std::atomic<int> asked{0};
        services.organize = [&](const QList<Commitments::Item>& items, const QList<Meeting>&,
                                const CancellationToken&) {
            ++asked;
            return Commitments::Organized{items, QStringLiteral("model-y")};
        };
        CommitmentsView next(store, prefs, services, nullptr);
        next.load(false);
        ASSERT_TRUE(testing::waitFor([&] { return !next.isOrganizing(); })) << c.name;
        EXPECT_EQ(asked, c.saved ? 0 : 1) << c.name;
    }
}

TEST_F(CommitmentsViewTest, ANextStepThatCannotBeSavedSaysSo) {
    // A plain file where the inbox's folder should be makes the write fail whatever the user's
    // rights.
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto services = this->services();
    services.inboxPath = dir.filePath("not-a-folder/agent-inbox.json");
    services.propose = [this](const Commitments::Item&, const QList<Meeting>&) {
        return proposal(ActionProposal::Kind::note, "Security questionnaire");
    };
    CommitmentsView view(store, prefs, services, nullptr);
    view.load(false);
    view.nextStep(view.items().first());
    // With no organize function the page already shows the note about adding a model, so having a
    // note is not enough; the wait is for a different one.
    ASSERT_TRUE(
        testing::waitFor([&] { return view.note().has_value() && !view.note()->startsWith("Add a model"); }));
    EXPECT_TRUE(view.note()->startsWith("Couldn't save the next step: ")) << view.note()->toStdString();
    EXPECT_FALSE(view.sheet());
}

// The page's title, which a button opening the page hands the focus, says the intro and the status
// too: no Tab reaches either. News that comes while the page shows is told as it comes.
TEST_F(CommitmentsViewTest, TheTitleSaysTheStatusAndNewsIsTold) {
    const struct Row {
        const char* name;
        bool organizeFails;
        bool proposeFails;
        const char* told;
    } rows[] = {
        {"the model's answer cannot be read", true, false,
         "Showing the items as written in your notes (Unexpected API response)."},
        {"no next step could be worked out", false, true,
         "Couldn't work out a next step: no provider answered"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommitmentsView::clearCache();
        QStringList told;
        auto services = this->services();
        services.announce = [&told](const QString& text) { told << text; };
        services.organize = [&row](const QList<Commitments::Item>& items, const QList<Meeting>&,
                                   const CancellationToken&) {
            // Thrown on the worker thread; the page has to catch it and put its text in the
            // brackets of the note.
            if (row.organizeFails) throw std::runtime_error("Unexpected API response");
            return Commitments::Organized{items, QStringLiteral("model-x")};
        };
        services.propose = [](const Commitments::Item&, const QList<Meeting>&) -> ActionProposal {
            throw std::runtime_error("no provider answered");
        };
        CommitmentsView view(store, prefs, services, nullptr);
        // Lets show() make the page count as visible, and so start its load, without putting a
        // window on the screen.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        ASSERT_TRUE(testing::waitFor([&] { return !view.isOrganizing(); }));
        if (row.proposeFails) {
            view.nextStep(view.items().first());
            // organize succeeds in this row and leaves no note, so the first note to appear is the
            // failed proposal's.
            ASSERT_TRUE(testing::waitFor([&] { return view.note().has_value(); }));
        }
        // The whole list is compared: the news is told exactly once and nothing else is announced
        // along the way.
        EXPECT_EQ(told, QStringList{QString::fromUtf8(row.told)});
        auto* heading = view.findChild<QWidget*>(QStringLiteral("paneHeading"));
        ASSERT_TRUE(heading);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(heading);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text(QAccessible::Name), "Open commitments");
        const QString said = read->text(QAccessible::Description);
        EXPECT_TRUE(said.startsWith("Every action item from every meeting in one list"))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(row.told))) << said.toStdString();
        EXPECT_FALSE(heading->focusPolicy() & Qt::TabFocus) << "a Tab stop that says nothing of its own";
    }
}

TEST_F(CommitmentsViewTest, ReviewApproveAndDismissAgainstTheInbox) {
    const QString inbox = dir.filePath("agent-inbox.json");
    const ActionProposal email = proposal(ActionProposal::Kind::email, "Quote for 40 seats");
    const ActionProposal note = proposal(ActionProposal::Kind::note, "Security questionnaire");
    ASSERT_TRUE(AgentInbox::add(email, inbox));
    ASSERT_TRUE(AgentInbox::add(note, inbox));

    // approve captures this pointer by reference, so each pass below can swap in a closed gate. It
    // may be swapped only while no run is waiting, which the waitForDone in each pass ensures.
    std::shared_ptr<testing::Gate> gate = std::make_shared<testing::Gate>();
    std::atomic<bool> actedAfterStop{false};
    auto services = this->services();
    // The email is approved at once. The note waits at the gate, so its approval is still running
    // when the test presses a button.
    services.approve = [&](const ActionProposal& p, const CancellationToken& cancel) -> QString {
        if (p.kind == ActionProposal::Kind::note) {
            gate->wait();
            // The runner checks the token before acting: a stopped approval is never carried out.
            if (cancel.isCancelled()) return {};
            actedAfterStop = true;
        }
        return QStringLiteral("Opened “%1” in Mail.").arg(p.title);
    };
    CommitmentsView view(store, prefs, services, nullptr);
    // The inbox is read when the page is built; no load is needed for the proposals.
    ASSERT_EQ(view.proposals().size(), 2);
    for (const ActionProposal& shown : {email, note})
        testing::renderLightAndDark(
            QStringLiteral("proposal-sheet-%1").arg(ActionProposal::toRaw(shown.kind)),
            [&] { return std::make_unique<ProposalSheet>(shown, nullptr, nullptr, inbox); });

    view.review(view.proposals().at(0));
    ProposalSheet* sheet = view.sheet();
    auto* title = sheet->findChild<QLineEdit*>("title");
    title->setText(" \t ");
    EXPECT_FALSE(sheet->findChild<QPushButton*>("approve")->isEnabled());
    title->setText("Quote for 40 seats, DPA attached");
    sheet->findChild<QPushButton*>("approve")->click();
    ASSERT_TRUE(testing::waitFor([&] { return view.proposals().size() == 1; }));
    // The message carries the title as edited in the sheet, not the one stored in the inbox, and
    // the approved proposal leaves the file.
    EXPECT_EQ(view.note(), QString("Opened “Quote for 40 seats, DPA attached” in Mail."));
    EXPECT_EQ(AgentInbox::load(inbox).size(), 1);

    // Both stop an approval still running: nothing of it takes effect and the opener hears
    // nothing. "Not now" keeps the proposal as stored; Dismiss removes it.
    const struct {
        const char* button;
        bool kept;
    } stops[] = {{"notNow", true}, {"dismiss", false}};
    for (const auto& stop : stops) {
        gate = std::make_shared<testing::Gate>();
        view.review(view.proposals().at(0));
        sheet = view.sheet();
        // An edit that must not reach the stored proposal, which is compared with the original
        // note below.
        sheet->findChild<QLineEdit*>("title")->setText("Edited");
        const std::optional<QString> noteBefore = view.note();
        sheet->findChild<QPushButton*>("approve")->click();
        EXPECT_TRUE(sheet->isRunning()) << stop.button;
        // A running approval shows a spinner in its button instead of words.
        EXPECT_TRUE(sheet->findChild<QPushButton*>("approve")->text().isEmpty());
        EXPECT_TRUE(sheet->findChild<QWidget*>("working")->isVisibleTo(sheet)) << stop.button;
        sheet->findChild<QPushButton*>(stop.button)->click();
        // Opened after the stop button, so the worker finds the token cancelled and returns before
        // setting actedAfterStop.
        gate->open();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(actedAfterStop) << stop.button;
        // No confirmation: Dismiss tells the page with no text, "Not now" tells it nothing.
        EXPECT_EQ(view.note(), stop.kept ? noteBefore : std::nullopt) << stop.button;
        const QList<ActionProposal> left = AgentInbox::load(inbox);
        if (stop.kept) {
            ASSERT_EQ(left.size(), 1) << stop.button;
            EXPECT_EQ(left.first(), note) << stop.button;
        } else {
            EXPECT_TRUE(left.isEmpty()) << stop.button;
        }
    }
}

} // namespace
} // namespace talvoren
