/*
 * Gives a test a fake HTTP server that plays the language model, settings that point at it, and
 * helpers to write its replies and read back what was asked. A test queues answer() on chatPath,
 * calls the code with cloud(), then checks chats() or the raw requests.
 */
#pragma once

#include "meetings/MeetingSettings.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace talvoren::testing {

// A cloud provider on 127.0.0.1 that the meetings work talks to, with settings that choose it.
class ProviderFixture : public ::testing::Test {
protected:
    using Response = FakeHttpServer::Response;
    static constexpr const char* chatPath = "/v1/chat/completions";
    static constexpr const char* uploadPath = "/v1/audio/transcriptions";

    // GoogleTest builds a new fixture for each test, so request(0) is the first request of the
    // running test.
    FakeHttpServer server;

    MeetingSettings cloud() const {
        MeetingSettings s;
        s.provider = Provider::openai;
        s.canUseCloud = true;
        s.endpoint = {server.url("/v1"), "sk-test", "whisper-1", "fast-model", "smart-model", "", "openai"};
        // MeetingTools::cleanTranscript still asks the model with this off when a test calls it
        // directly.
        s.meetingCleanTranscript = false;
        return s;
    }
    static MeetingSettings offline() {
        MeetingSettings s;
        s.provider = Provider::local;
        s.canUseCloud = false;
        return s;
    }

    // The reply names smart-model whichever model was asked, so tests check the model in the
    // request instead.
    static Response answer(const QString& content) {
        return Response::json(QJsonObject{
            {"model", "smart-model"},
            {"choices", QJsonArray{QJsonObject{
                            {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}});
    }

    // The system and user messages of every chat request so far.
    QList<std::pair<QString, QString>> chats() const {
        QList<std::pair<QString, QString>> out;
        for (const auto& r : server.requests()) {
            if (r.path != QLatin1String(chatPath)) continue;
            const QJsonArray messages = r.json().value("messages").toArray();
            // QJsonArray::at gives an undefined value past the end, so a missing message reads as
            // an empty string.
            out.append({messages.at(0).toObject().value("content").toString(),
                        messages.at(1).toObject().value("content").toString()});
        }
        return out;
    }
};

} // namespace talvoren::testing
