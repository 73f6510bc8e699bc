#pragma once

#include "../home/HomeFixture.h"
#include "meetings-window/MeetingsWindowKit.h"
#include "meetings/MeetingController.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace talvoren::testing {

// Stands in for the sound server where a view only needs a running recording to show; the
// recording itself is exercised on the real server by the desktop tests. `speech`, when given,
// is what the first live slice hears from the mic.
class StillRecorder final : public MeetingController::Recorder {
public:
    explicit StillRecorder(QDateTime started, std::vector<float> speech = {})
        : m_started(std::move(started)), m_speech(std::move(speech)) {}
    void start(const QString&, const QString&) override {}
    MeetingRecorder::Stopped stop() override { return {true, true}; }
    MeetingRecorder::Live drainLive() override { return {std::exchange(m_speech, {}), {}}; }
    QDateTime startedAt() const override { return m_started; }
    bool capturesSystemAudio() const override { return false; }
    QStringList sources() const override { return {QStringLiteral("Zoom"), QStringLiteral("Slack")}; }
    std::optional<MeetingController::Side> mic() const override {
        return MeetingController::Side{0.05f, std::nullopt};
    }
    std::optional<MeetingController::Side> call() const override { return std::nullopt; }

private:
    QDateTime m_started;
    std::vector<float> m_speech;
};

// The meetings window's views over a temporary meetings folder, with a cloud provider on
// 127.0.0.1 that the model work talks to.
class MeetingsWindowFixture : public HomeFixture {
protected:
    using Response = FakeHttpServer::Response;
    static constexpr const char* chatPath = "/v1/chat/completions";

    FakeHttpServer server;
    MeetingsWindowContext context{store};
    std::mutex processedMutex;
    QStringList processed;
    QList<std::pair<QString, std::optional<VoicePrint>>> learned;
    int toggles = 0;
    QString exportTo;
    QStringList openedSettings;
    bool liveNotes = true;
    QString micUID;
    std::unique_ptr<MeetingController> controller;

    MeetingsWindowFixture();
    ~MeetingsWindowFixture() override;

    MeetingSettings cloud() const;
    static Response answer(const QString& content);
    // A data line of a streamed chat reply.
    static QByteArray delta(const QString& text);

    // A meeting of every status the window shows; "interrupted" is a failed meeting cut off by a quit.
    Meeting meeting(const QString& kind) const;
    // A controller whose meeting `meeting` records on the private sound server (none without it).
    void makeController(std::function<std::unique_ptr<MeetingController::Recorder>()> recorder);
};

} // namespace talvoren::testing
