// An HTTP request to the MCP server, as any program on the network may send it: parsed, checked
// and answered with and without a token.
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "McpFixture.h"

#include "knowledge/MCPHTTP.h"

using namespace talvoren;

TALVOREN_FUZZ_TARGET(mcp_http) {
    const QByteArray received = fuzz::bytes(data, size);
    const MCPHTTP::Parsed head = MCPHTTP::parseHead(received);
    if (head.kind == MCPHTTP::Parsed::Kind::request) {
        (void)MCPHTTP::refuseHead(head.request, QString());
        (void)MCPHTTP::refuseHead(head.request, QStringLiteral("s3cret"));
    }
    const MCPHTTP::Parsed parsed = MCPHTTP::parse(received);
    if (parsed.kind != MCPHTTP::Parsed::Kind::request) return 0;
    for (const QString& token : {QString(), QStringLiteral("s3cret")})
        (void)MCPHTTP::serialize(MCPHTTP::respond(parsed.request, token, fuzz::mcpServer()));
    return 0;
}

// An AI client's configuration file, which the client and the user edit too: read, then the
// server's entry added and removed.
TALVOREN_FUZZ_TARGET(mcp_client_config) {
    const QString path = fuzz::freshFolder() + QStringLiteral("/claude_desktop_config.json");
    fuzz::plant(path, fuzz::bytes(data, size));
    try {
        (void)MCPServer::isConnected(path);
        (void)MCPServer::readProblem(path);
        MCPServer::connect(path, QStringLiteral("/opt/talvoren/bin/talvoren"));
        MCPServer::disconnect(path);
    } catch (const std::exception&) {
    }
    return 0;
}
