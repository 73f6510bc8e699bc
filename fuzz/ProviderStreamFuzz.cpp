// A provider's streamed answer (server-sent events) over real HTTP on loopback, and each of its
// lines on its own.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "cleanup/Chat.h"

using namespace talvoren;

TALVOREN_FUZZ_TARGET(provider_stream) {
    const QByteArray body = fuzz::bytes(data, size);
    for (const QByteArray& line : body.split('\n'))
        (void)Cleanup::sseDelta(QString::fromUtf8(line));
    fuzz::ReplyServer& server = fuzz::ReplyServer::shared();
    server.setReply(200, "text/event-stream", body);
    ProviderEndpoint endpoint;
    endpoint.baseURL = server.baseURL();
    endpoint.cleanupModel = QStringLiteral("gpt-4o-mini");
    qsizetype shown = 0;
    try {
        (void)Cleanup::chatStream(QStringLiteral("Answer."), QStringLiteral("What was agreed?"), endpoint,
                                  0.0, [&](const QString& visible) { shown = visible.size(); });
    } catch (const std::exception&) {
    }
    (void)shown;
    Cleanup::resetRateLimits();
    return 0;
}
