/*
 * Drives the commitments page with the services the app itself builds, from notes saved in a store
 * to a draft handed to a mail app. The fixture's fake provider answers two kinds of request, one
 * that organises the list and one that picks a next step, and holds back the second until a gate
 * opens. Results arrive through the event loop, so the tests wait on the view's state before they
 * check it. Settings, clipboard, opened links and files are test doubles or live in a temporary
 * folder.
 */
#include "commitments/CommitmentsServices.h"

#include "cleanup/Cleanup.h"
#include "commitments/AgentInbox.h"
#include "meetings/MeetingStore.h"
#include "platform/CalendarWriter.h"
#include "settings/AppSettings.h"
#include "shell/ViewRender.h"
#include "ui/ModelBadge.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/RecordingUrlOpener.h"
#include "support/WaitFor.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

// The reply names its model, as the badge on the page is expected to credit "smart-test".
Response chat(const QJsonObject& message) {
    return Response::json(
        QJsonObject{{"model", "smart-test"}, {"choices", QJsonArray{QJsonObject{{"message", message}}}}});
}

// The page as the app builds it, against a provider on 127.0.0.1 and a desktop that records.
class CommitmentsServicesTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the folder has to precede the store
    // that lies in it, and the preferences and secrets have to precede the settings that use them.
    QTemporaryDir dir;
    MeetingStore store{dir.filePath("Meetings")};
    testing::MemoryPreferences standard, scratch, prefs;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
    FakeHttpServer provider;
    // Shared, because the server's handler keeps its own copy of the pointer along with the
    // fixture.
    std::shared_ptr<testing::Gate> agentGate = std::make_shared<testing::Gate>();
    testing::RecordingUrlOpener opener;
    testing::MemoryClipboard clipboard;

    CommitmentsServicesTest() {
        // The view's cache and the last model are static and outlive a fixture, so both are
        // cleared to keep one test from seeing the results of another.
        CommitmentsView::clearCache();
        Cleanup::setLastModel(std::nullopt);
        Meeting m;
        m.id = "m1";
        m.title = "Acme call";
        m.date = QDateTime::currentDateTime().addDays(-1);
        m.status = Meeting::Status::ready;
        m.notes = "## Action items\n- [ ] Send Marisol the quote — You\n- [ ] Book the venue — Dana";
        // Two lines mention the quote and the third does not, which gives the transcript search
        // something to select from.
        m.transcript = "[00:01] Marisol: can you send the quote?\n[00:04] You: I'll send the quote\n"
                       "[00:09] Dana: weather is nice";
        store.save(m);
        settings.setProvider(Provider::custom);
        settings.setBaseURL(provider.url());
        settings.setCleanupModel("fast-test");
        settings.setSmartModel("smart-test");
        provider.setHandler([gate = agentGate](const FakeHttpServer::Request& request) {
            // Only the agent's request carries "tools", so that field tells it apart from the
            // request to organise the list.
            if (request.json().contains("tools")) {
                // In the raw literal the \n stays as two characters, which the JSON parser later
                // reads as a line break in the email body.
                const QString arguments =
                    R"({"to":"marisol@acme.test","subject":"Your quote","body":"Hi Marisol,\nhere it is."})";
                return chat(QJsonObject{
                                {"content", QJsonValue()},
                                {"tool_calls", QJsonArray{QJsonObject{
                                                   {"type", "function"},
                                                   {"function", QJsonObject{{"name", "draft_email"},
                                                                            {"arguments", arguments}}}}}}})
                    .held(gate);
            }
            // The organising answer is JSON inside the content string. Its ids 0 and 1 stand for
            // the two bullets of the notes, and neither is merged or marked as done.
            return chat(QJsonObject{
                {"role", "assistant"},
                {"content",
                 R"({"items":[{"ids":[0],"task":"Send Marisol the quote","owner":"You","due":null,)"
                 R"("done":null},{"ids":[1],"task":"Book the venue","owner":"Dana","due":null,"done":null}]})"}});
        });
    }

    CommitmentsView::Services services() {
        // Starts from the app's own wiring and replaces only the two file paths, so the inbox and
        // the saved list stay in the temporary folder. Each call returns a new set that points to
        // the same files.
        CommitmentsView::Services s =
            CommitmentsServices::app(settings, {&opener, &CalendarWriters::system(), &clipboard});
        s.inboxPath = dir.filePath("agent-inbox.json");
        s.commitmentsFile = dir.filePath("commitments.json");
        return s;
    }

    // The rows of earlier redraws are hidden until deleted.
    static QString nextStepHelp(const CommitmentsView& view) {
        // isVisibleTo tells whether a child would show if the view were shown, so this works even
        // though the view itself is not on screen. With neither button nor spinner visible the
        // result is an empty string.
        for (auto* button : view.findChildren<QPushButton*>("nextStep"))
            if (button->isVisibleTo(&view)) return button->toolTip();
        // While the agent works the row shows a small spinner in the button's place.
        for (auto* spinner : view.findChildren<QWidget*>("thinking"))
            if (spinner->isVisibleTo(&view)) return spinner->toolTip();
        return {};
    }
};

TEST_F(CommitmentsServicesTest, OrganisesProposesAndApprovesThroughTheProvider) {
    CommitmentsView view(store, prefs, services(), nullptr);
    view.load(false);
    // Organising goes on after load() returns, so the items are not final until this wait ends.
    ASSERT_TRUE(testing::waitFor([&] { return !view.isOrganizing(); }));
    ASSERT_EQ(view.items().size(), 2) << view.note().value_or("").toStdString();
    // The model that organised the list is credited by its badge.
    const auto badges = view.findChildren<ModelBadge*>("modelBadge");
    ASSERT_FALSE(badges.isEmpty());
    EXPECT_EQ(badges.last()->text(), "smart-test · 127.0.0.1");
    // The agent's texts name the model in use.
    EXPECT_TRUE(nextStepHelp(view).startsWith("smart-test on 127.0.0.1 drafts the follow-up email"))
        << nextStepHelp(view).toStdString();

    view.nextStep(view.items().first());
    // Lets the row redraw with its spinner. The gate is still closed, so the reply cannot arrive
    // and replace the busy text before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(nextStepHelp(view), "smart-test on 127.0.0.1 is choosing a next step…");
    agentGate->open();
    ASSERT_TRUE(testing::waitFor([&] { return view.sheet() != nullptr; }))
        << view.note().value_or("").toStdString();
    const ActionProposal proposal = view.sheet()->proposal();
    EXPECT_EQ(proposal.kind, ActionProposal::Kind::email);
    EXPECT_EQ(proposal.to, "marisol@acme.test");
    EXPECT_EQ(proposal.proposedBy, "smart-test · 127.0.0.1");
    // The proposal is already on disk before anyone approves it.
    EXPECT_EQ(AgentInbox::load(dir.filePath("agent-inbox.json")).size(), 1);
    // The meeting search's excerpt reached the agent: the transcript lines about the quote.
    const FakeHttpServer::Request agentRequest = provider.request(provider.requestCount() - 1);
    const QString prompt = agentRequest.json()["messages"].toArray()[1].toObject()["content"].toString();
    EXPECT_TRUE(prompt.contains("Transcript lines about it:\n[00:01] Marisol: can you send the quote?\n"
                                "[00:04] You: I'll send the quote\n"))
        << prompt.toStdString();

    // Rows added while the page is shown appear at the next turn of the event loop, so the page
    // is drawn after one.
    testing::renderLightAndDark("commitments-app", [&] {
        // A second page is built for the pictures, so drawing it in both themes leaves alone the
        // view whose sheet is approved below.
        auto page = std::make_unique<CommitmentsView>(store, prefs, services(), nullptr);
        page->setMinimumSize(700, 520);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        QCoreApplication::processEvents();
        return page;
    });

    // A draft no mail app takes fails in the sheet and stays in the inbox.
    opener.accepts = false;
    view.sheet()->approve();
    ASSERT_TRUE(testing::waitFor([&] { return !view.sheet()->isRunning(); }));
    EXPECT_EQ(view.sheet()->error(),
              "No mail app could open the draft. Set a default mail app and try again.");
    EXPECT_EQ(AgentInbox::load(dir.filePath("agent-inbox.json")).size(), 1);

    opener.accepts = true;
    // The same sheet is approved again after the failure, which shows that a failed attempt can be
    // retried.
    view.sheet()->approve();
    ASSERT_TRUE(testing::waitFor([&] { return view.proposals().isEmpty(); }));
    EXPECT_EQ(view.note(), QString("Opened in Mail. Check it and press Send."));
    // The opener records refused links too, so the failed attempt and the successful one make two.
    ASSERT_EQ(opener.urls.size(), 2);
    EXPECT_EQ(opener.urls.last().scheme(), "mailto");
    EXPECT_TRUE(opener.urls.last().toString().contains("marisol@acme.test"));

    // A model changed in Settings shows at the next redraw.
    settings.setSmartModel("nvidia/nemotron-super");
    // Switching the filter forces a redraw, and the help text is then made from the current
    // settings. The row that stays visible is the one owned by "You".
    view.setMineOnly(true);
    EXPECT_TRUE(nextStepHelp(view).startsWith("NVIDIA Nemotron on 127.0.0.1 drafts"))
        << nextStepHelp(view).toStdString();
}

TEST_F(CommitmentsServicesTest, WithoutAModelTheNotesStayAsWritten) {
    settings.setProvider(Provider::local);
    CommitmentsView view(store, prefs, services(), nullptr);
    view.load(false);
    // No wait is needed here: without a model load() starts no organising, and the items come
    // straight from the notes.
    EXPECT_FALSE(view.isOrganizing());
    EXPECT_EQ(view.items().size(), 2);
    EXPECT_EQ(
        view.note(),
        QString("Add a model in Settings to merge duplicates, date deadlines and spot finished items."));
    EXPECT_EQ(provider.requestCount(), 0);
    // With no model to name, the texts fall back to a neutral subject.
    EXPECT_EQ(CommitmentsServices::modelName(settings), "The model");
}

} // namespace
} // namespace talvoren
