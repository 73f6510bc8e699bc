// A provider's whole reply over real HTTP on loopback: a transcription with segments and words,
// and a chat answer. The first byte picks the status, so error bodies are read as well.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "cleanup/Chat.h"
#include "speech/Transcriber.h"

using namespace talvoren;

TALVOREN_FUZZ_TARGET(provider_reply) {
    if (size < 1) return 0;
    static const int statuses[] = {200, 200, 200, 200, 400, 401, 404, 429, 500, 503};
    const int status = statuses[data[0] % std::size(statuses)];
    fuzz::ReplyServer& server = fuzz::ReplyServer::shared();
    server.setReply(status, "application/json", fuzz::bytes(data + 1, size - 1));
    static const bool quiet = [] {
        // No waits between retries: each input is one answer.
        Transcriber::setRetryWait([](std::chrono::milliseconds, const CancellationToken&) {});
        return true;
    }();
    (void)quiet;
    ProviderEndpoint endpoint;
    endpoint.baseURL = server.baseURL();
    endpoint.apiKey = QStringLiteral("sk-fuzz");
    endpoint.transcriptionModel = QStringLiteral("whisper-1");
    endpoint.cleanupModel = QStringLiteral("gpt-4o-mini");
    try {
        (void)Transcriber::transcribeTimed(QByteArray("RIFF"), QStringLiteral("take.wav"), 30.0, endpoint,
                                           {});
    } catch (const std::exception&) {
    }
    try {
        (void)Cleanup::chat(QStringLiteral("Clean this up."), QStringLiteral("um hello"), endpoint, 0.0);
    } catch (const std::exception&) {
    }
    Cleanup::resetRateLimits();
    return 0;
}
