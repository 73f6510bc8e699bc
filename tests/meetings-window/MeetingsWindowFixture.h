#pragma once

#include "../home/HomeFixture.h"
#include "meetings-window/MeetingsWindowKit.h"
#include "meetings/MeetingController.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <mutex>

namespace talvoren::testing {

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
