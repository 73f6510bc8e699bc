#include "commitments/CommitmentsView.h"
#include "commitments/AgentInbox.h"
#include "commitments/ProposalSheet.h"
#include "home/DemoMeetings.h"
#include "meetings/MeetingStore.h"
#include "shell/ViewRender.h"
#include "support/MemoryPreferences.h"
#include "support/WaitFor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>

#include <future>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

class CommitmentsViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MeetingStore store{dir.filePath("Meetings")};
    testing::MemoryPreferences prefs;
    QDateTime now{QDate(2026, 12, 16), QTime(10, 0)};

    CommitmentsViewTest() {
        CommitmentsView::clearCache();
        DemoMeetings::seed(store, {}, now);
    }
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

TEST_F(CommitmentsViewTest, ParsedListSectionsFilterAndTicks) {
    QString opened;
    CommitmentsView view(store, prefs, services(), [&](const QString& id) { opened = id; });
    view.load(false);
    EXPECT_FALSE(view.items().isEmpty());
    EXPECT_EQ(
        view.note(),
        QString("Add a model in Settings to merge duplicates, date deadlines and spot finished items."));
    const QStringList mine = view.shownRows();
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
    testing::renderLightAndDark("commitments", [&] {
        auto page = std::make_unique<CommitmentsView>(store, prefs, services(), nullptr);
        page->resize(700, 800);
        return page;
    });
}

TEST_F(CommitmentsViewTest, AForcedReReadNeverReplacesANewerListWithAnOlderOne) {
    auto services = this->services();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    services.organize = [&](const QList<Commitments::Item>& items, const QList<Meeting>&) {
        const int call = ++calls;
        if (call == 1) released.wait(); // the first, older run finishes last
        QList<Commitments::Item> out = items.mid(0, 1);
        out.first().task = call == 1 ? "old" : "new";
        return Commitments::Organized{out, QStringLiteral("model-%1").arg(call)};
    };
    CommitmentsView view(store, prefs, services, nullptr);
    view.load(true);
    view.load(true);
    ASSERT_TRUE(
        testing::waitFor([&] { return !view.items().isEmpty() && view.items().first().task == "new"; }));
    release.set_value();
    ASSERT_TRUE(testing::waitFor([&] { return !view.isOrganizing() && calls == 2; }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.items().first().task, "new");
}

TEST_F(CommitmentsViewTest, ReviewApproveAndDismissAgainstTheInbox) {
    const QString inbox = dir.filePath("agent-inbox.json");
    const ActionProposal email = proposal(ActionProposal::Kind::email, "Quote for 40 seats");
    const ActionProposal note = proposal(ActionProposal::Kind::note, "Security questionnaire");
    ASSERT_TRUE(AgentInbox::add(email, inbox));
    ASSERT_TRUE(AgentInbox::add(note, inbox));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> actedAfterDismiss{false};
    auto services = this->services();
    services.approve = [&](const ActionProposal& p, const CancellationToken& cancel) -> QString {
        if (p.kind == ActionProposal::Kind::note) {
            released.wait();
            // The runner checks the token before acting: a dismissed proposal is never carried out.
            if (cancel.isCancelled()) return {};
            actedAfterDismiss = true;
        }
        return QStringLiteral("Opened “%1” in Mail.").arg(p.title);
    };
    CommitmentsView view(store, prefs, services, nullptr);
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
    EXPECT_EQ(view.note(), QString("Opened “Quote for 40 seats, DPA attached” in Mail."));
    EXPECT_EQ(AgentInbox::load(inbox).size(), 1);

    view.review(view.proposals().at(0));
    sheet = view.sheet();
    sheet->findChild<QPushButton*>("approve")->click();
    EXPECT_TRUE(sheet->isRunning());
    sheet->findChild<QPushButton*>("dismiss")->click();
    EXPECT_TRUE(AgentInbox::load(inbox).isEmpty());
    EXPECT_FALSE(view.note());
    release.set_value();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(actedAfterDismiss);
    EXPECT_FALSE(view.note()); // no confirmation after Dismiss
}

} // namespace
} // namespace talvoren
