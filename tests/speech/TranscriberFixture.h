/*
 * Sets up a local HTTP server, an endpoint that points at it, and hooks in process-wide
 * Transcriber and ModelResolver state. The constructor installs the recording wait and clears the
 * last language; the destructor undoes this, so no test sees another's hooks. Tests script replies
 * with text() and failure(), then read the recorded delays through waits().
 */
#pragma once

#include "settings/ModelResolver.h"
#include "speech/Transcriber.h"
#include "support/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <mutex>

namespace talvoren::testing {

// A provider on 127.0.0.1 and a transcriber whose waits between retries are recorded instead
// of slept.
class TranscriberFixture : public ::testing::Test {
protected:
    using Response = FakeHttpServer::Response;
    static constexpr const char* uploadPath = "/v1/audio/transcriptions";

    FakeHttpServer server;
    // Must stay below the server, whose address its initializer uses.
    ProviderEndpoint endpoint{server.url("/v1"), "sk-test", "whisper-1", "gpt-4o-mini", "", "", "openai"};

    TranscriberFixture() {
        m_previousWait =
            Transcriber::setRetryWait([this](std::chrono::milliseconds duration, const CancellationToken&) {
                std::lock_guard lock(m_waitsMutex);
                m_waits << duration.count();
            });
        Transcriber::setLastLanguage(std::nullopt);
    }
    ~TranscriberFixture() override {
        // The recording hook captures this object, so it has to go before the members do.
        Transcriber::setRetryWait(m_previousWait);
        ModelResolver::setOnResolved({});
        Transcriber::setLastLanguage(std::nullopt);
    }

    // The waits between attempts so far, in milliseconds.
    QList<qint64> waits() {
        std::lock_guard lock(m_waitsMutex);
        return m_waits;
    }

    static Response text(const QString& transcript, const QJsonObject& extra = {}) {
        QJsonObject reply = extra;
        reply.insert(QStringLiteral("text"), transcript);
        return Response::json(reply);
    }
    static Response failure(int status, const QByteArray& message = "upstream failed") {
        // The message is spliced in unescaped, so it must already be valid inside a JSON string.
        return Response::json(R"({"error":{"message":")" + message + R"("}})", status);
    }

private:
    Transcriber::RetryWait m_previousWait;
    std::mutex m_waitsMutex;
    QList<qint64> m_waits;
};

} // namespace talvoren::testing
