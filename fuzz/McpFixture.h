/*
 * Builds one in-memory MCP server with fixed content, so that a fuzz input gets the same data on
 * every run. The first call fills the sources with callbacks over sample meetings and one
 * dictation; later calls return the same server, so anything it keeps carries over between inputs.
 */
#pragma once

#include "knowledge/MCPServer.h"

#include <QTimeZone>

namespace talvoren::fuzz {

// A server over a few meetings and dictations held in memory, shared, as a client would find it.
inline MCPServer& mcpServer() {
    static MCPServer server([] {
        const QDateTime start(QDate(2026, 10, 3), QTime(9, 30), Qt::UTC);
        QList<Meeting> meetings;
        for (int i = 0; i < 3; ++i) {
            Meeting m;
            m.id = QStringLiteral("2026-10-0%1T09-30-00Z").arg(i + 1);
            m.title = QStringLiteral("Pricing sync %1").arg(i);
            m.date = start.addDays(i);
            m.duration = 1800 + i;
            m.status = Meeting::Status::ready;
            m.notes = QStringLiteral("## Summary\n- Agreed on the **Pro** plan\n- [ ] Send the draft");
            m.transcript = QStringLiteral("Me: Hello there.\nThem: Let's talk pricing.");
            meetings << m;
        }
        HistoryItem item;
        item.date = start;
        item.appName = QStringLiteral("Notes");
        item.text = QStringLiteral("Please send the launch email.");
        MCPServer::Sources s;
        // The callbacks capture by value because the local lists are gone once this initialiser
        // returns.
        s.meetings = [meetings] { return meetings; };
        s.history = [item] { return QList<HistoryItem>{item}; };
        s.shareHistory = [] { return true; };
        s.listCommitments = [](const QJsonObject&, const QList<Meeting>&) {
            return MCPServer::ToolResult{QStringLiteral("No open commitments."), false};
        };
        s.proposeAction = [](const QJsonObject&, const QList<Meeting>&, const QString& proposer) {
            return MCPServer::ToolResult{QStringLiteral("queued by ") + proposer, false};
        };
        // The clock stands still at 8 October 2026, 09:30 UTC, three days after the last meeting
        // (3 October plus 2 days), so results don't drift with the real date.
        s.now = [start] { return start.addDays(5); };
        s.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        return s;
    }());
    return server;
}

} // namespace talvoren::fuzz
