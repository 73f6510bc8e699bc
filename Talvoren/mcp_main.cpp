// The MCP server on its own: `talvoren --mcp` and `talvoren --mcp-http` hand over to this program,
// which links only what serving needs, so a server that never draws, records or recognises
// speech does not carry the libraries for them.
#include "knowledge/MCPHTTP.h"
#include "knowledge/MCPServer.h"
#include "platform/DamageNotices.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace talvoren;

int main(int argc, char* argv[]) {
    // A file of the user's the server cannot read is left for the app to set aside and tell.
    DamageNotices::leaveFilesInPlace();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--mcp"))) {
        MCPServer server(MCPServer::appSources());
        return server.run();
    }
    if (args.contains(QStringLiteral("--mcp-http"))) return MCPHTTP::runWithArguments(args);
    std::fputs("usage: talvoren-mcp --mcp | --mcp-http [--port N] [--bind ADDRESS]\n", stderr);
    return 2;
}
