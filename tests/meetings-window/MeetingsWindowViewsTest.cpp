#include "MeetingsWindowFixture.h"
#include "shell/ViewRender.h"

#include "knowledge/Knowledge.h"
#include "meetings-window/AskMeetingsView.h"
#include "meetings-window/LiveRecordingCard.h"
#include "meetings-window/LiveTranscript.h"
#include "meetings-window/MeetingDetail.h"
#include "meetings-window/MeetingsView.h"
#include "meetings/MeetingStore.h"
#include "support/WaitFor.h"
#include "ui/SettingsKit.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::MeetingsWindowFixture;
using testing::waitFor;

// Stands in for the sound server where a view only needs a running recording to show; the
// recording itself is exercised on the real server by the desktop tests.
class StillRecorder final : public MeetingController::Recorder {
public:
    explicit StillRecorder(QDateTime started) : m_started(std::move(started)) {}
    void start(const QString&, const QString&) override {}
    MeetingRecorder::Stopped stop() override { return {true, true}; }
    MeetingRecorder::Live drainLive() override { return {}; }
    QDateTime startedAt() const override { return m_started; }
    bool capturesSystemAudio() const override { return false; }
    QStringList sources() const override { return {QStringLiteral("Zoom"), QStringLiteral("Slack")}; }
    std::optional<MeetingController::Side> mic() const override {
        return MeetingController::Side{0.05f, std::nullopt};
    }
    std::optional<MeetingController::Side> call() const override { return std::nullopt; }

private:
    QDateTime m_started;
};

class MeetingsWindowViews : public MeetingsWindowFixture {
protected:
    void recordNow() {
        makeController([this] { return std::make_unique<StillRecorder>(now.addSecs(-4503)); });
        controller->start();
        ASSERT_TRUE(controller->isRecording());
        controller->refreshStatus();
    }
    void recordNowStopped() {
        makeController([this] { return std::make_unique<StillRecorder>(now); });
    }
    static QList<Knowledge::Turn> turns(const QList<Meeting>& sources) {
        Knowledge::Turn asked;
        asked.question = QStringLiteral("What did we decide about pricing?");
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
    void expectDrawn(const std::pair<QImage, QImage>& images, QSize size) {
        EXPECT_EQ(images.first.size(), size);
        EXPECT_EQ(images.second.size(), size);
        EXPECT_NE(images.first, images.second);
    }
};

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
                                    view->tabPicker()->activated(1);
                                    return view;
                                },
                                {760, 560});

    recordNow();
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
    QTemporaryDir other;
    MeetingStore empty(other.filePath("Meetings"));
    MeetingsWindowContext emptyContext{empty};
    testing::renderLightAndDark(QStringLiteral("screen-empty"),
                                [&] { return std::make_unique<MeetingsView>(emptyContext); }, {1120, 720});
}

TEST_F(MeetingsWindowViews, TheSelectionFollowsNewRecordingsOnly) {
    fill();
    const QList<Meeting> meetings = store.meetings();
    recordNowStopped();
    MeetingsView view(context);
    view.show();
    EXPECT_EQ(view.selection(), meetings.first().id);
    EXPECT_EQ(view.detailKind(), "meeting:" + meetings.first().id);
    EXPECT_EQ(view.sidebar()->count(), meetings.size() + 2);
    EXPECT_EQ(view.toggleButton()->text(), "New meeting notes");

    view.setSelection(meetings[2].id);
    store.remove(meetings.first());
    ASSERT_TRUE(waitFor([&] { return view.sidebar()->count() == meetings.size() + 1; }));
    EXPECT_EQ(view.selection(), meetings[2].id);

    controller->start();
    ASSERT_TRUE(controller->isRecording());
    ASSERT_TRUE(waitFor([&] { return view.selection() == controller->current()->id; }));
    EXPECT_EQ(view.toggleButton()->text(), "Stop and write notes");
    EXPECT_EQ(view.toggleButton()->toolTip(), "Stop recording and write the notes");
    auto* detail = qobject_cast<MeetingDetail*>(view.detail());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->liveCard());
    EXPECT_FALSE(detail->deleteButton()->isVisible());
    view.toggleButton()->click();
    EXPECT_EQ(toggles, 1);
    ASSERT_TRUE(waitFor([&] { return !controller->isRecording(); }));
    EXPECT_EQ(view.toggleButton()->text(), "New meeting notes");

    MeetingsView missing(context, QStringLiteral("no-such-meeting"));
    missing.show();
    EXPECT_EQ(missing.detailKind(), "none");
    EXPECT_EQ(missing.selection(), "no-such-meeting");
}

TEST_F(MeetingsWindowViews, SampleMeetingsOpenTheChat) {
    MeetingsView view(context, std::nullopt);
    view.show();
    EXPECT_TRUE(view.sidebar()->isHidden());
    EXPECT_FALSE(view.emptyState()->isHidden());
    EXPECT_EQ(view.detailKind(), "none");
    view.sampleButton()->click();
    ASSERT_TRUE(waitFor([&] { return view.selection() == "ask"; }));
    ASSERT_TRUE(waitFor([&] { return view.sidebar()->count() == 6; }));
    EXPECT_EQ(view.sidebar()->item(0)->text(), "Chat with your meetings");
    EXPECT_EQ(view.sidebar()->item(1)->text(), "Open commitments");
    EXPECT_EQ(view.detailKind(), "ask");
    EXPECT_TRUE(view.emptyState()->isHidden());
    EXPECT_EQ(view.selection(), "ask");

    MeetingsView commitments(context, QStringLiteral("commitments"));
    EXPECT_EQ(commitments.detailKind(), "commitments");
}

} // namespace
} // namespace talvoren
