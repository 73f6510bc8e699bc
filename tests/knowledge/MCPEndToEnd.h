/*
 * Starts the built executable as a child process inside a temporary home and exchanges JSON-RPC
 * messages with it, over its pipes or a local HTTP port. The fixture writes meetings, a dictation
 * history and, on request, a setting into that home, and the process finds them there once
 * started. Tests send a line, read the next line and pull the tool's text out of it. One QProcess
 * serves a whole test, so a run has to end before the next start.
 */
#pragma once

#include "meetings/MeetingStore.h"
#include "settings/HistoryStore.h"
#include "support/PrivateHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {

// The real executable as an MCP server over the home `root`, ended with the test.
struct MCPServerProcess {
    QProcess process;

    // Waits up to five seconds after the kill, so the child is gone before the QProcess object is
    // destroyed.
    ~MCPServerProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The assertion is fatal only inside this void function: after a failed start the caller still
    // goes on to its next statement.
    void start(const QString& root, const QStringList& args, const QMap<QString, QString>& env = {}) {
        QProcessEnvironment environment = talvoren::testing::environmentInHome(root);
        // A token inherited from the developer's shell would change the server's answers. It is
        // removed before `env` is applied, so a test can still set its own.
        environment.remove("TALVOREN_MCP_TOKEN");
        for (auto it = env.begin(); it != env.end(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(root);
        process.start(QStringLiteral(TALVOREN_BINARY_PATH), args);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Starts --mcp-http on a free port and gives that port.
    int startHTTP(const QString& root, const QStringList& extra = {},
                  const QMap<QString, QString>& env = {}) {
        // Port 0 lets the system pick a free port, which only the start line then tells.
        start(root, QStringList{"--mcp-http", "--port", "0"} + extra, env);
        if (!process.waitForReadyRead(10000)) return 0;
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        static const QRegularExpression startLine(
            R"(^Talvoren MCP over HTTP on http://127\.0\.0\.1:(\d+)/mcp · bearer token (required|off \(loopback only\))$)");
        const auto match = startLine.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        // Without a match the capture is empty and converts to 0, the same result as a silent
        // server, so callers check for a port above 0.
        return match.captured(1).toInt();
    }
};

// The real executable as an MCP server in a home of its own.
class MCPEndToEnd : public ::testing::Test {
protected:
    // Declared before the server because members are destroyed in reverse order: the process ends
    // first, then its directory is deleted.
    QTemporaryDir home;
    MCPServerProcess server;
    QProcess& process = server.process;

    MCPEndToEnd() {
        MeetingStore store(home.filePath(".local/share/Talvoren/Meetings"));
        Meeting ready;
        ready.id = "m1";
        ready.title = "Budget review";
        ready.date = QDateTime::currentDateTimeUtc().addDays(-1);
        ready.duration = 600;
        ready.status = Meeting::Status::ready;
        ready.notes = "- Dana sends the budget";
        ready.transcript = "[00:01] Dana: the budget is done";
        store.save(ready);
        // Being recorded by the app right now, audio and all.
        Meeting live = ready;
        live.id = "live";
        live.title = "Standup";
        live.status = Meeting::Status::recording;
        store.save(live);
        QFile audio(store.folder("live") + "/you.m4a");
        EXPECT_TRUE(audio.open(QIODevice::WriteOnly));

        HistoryItem item;
        item.date = QDateTime::currentDateTimeUtc().addSecs(-60);
        item.date = item.date.addMSecs(-item.date.time().msec());
        item.appName = "Mail";
        item.raw = item.text = "the quarterly budget is approved";
        QFile history(home.filePath(".local/share/Talvoren/history.json"));
        EXPECT_TRUE(history.open(QIODevice::WriteOnly));
        history.write(QJsonDocument(QJsonArray{item.toJson()}).toJson());
    }
    void setShareHistory(bool on) {
        // The temporary QSettings writes the file when it is destroyed at the end of this
        // statement, so a running server can see the change once this returns.
        QSettings(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat)
            .setValue("mcpShareHistory", on);
    }

    void start(const QStringList& args, const QMap<QString, QString>& env = {}) {
        server.start(home.path(), args, env);
    }

    // One request line in, the next response line out.
    const QJsonObject ask(const QByteArray& line) {
        process.write(line + "\n");
        return nextLine();
    }
    // Output can arrive in pieces, so it waits until a whole line is there. Ten seconds without
    // new output give an empty object, as does a line that is no JSON object.
    const QJsonObject nextLine() {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(10000)) return {};
        return QJsonDocument::fromJson(process.readLine()).object();
    }
    static QString toolText(const QJsonObject& response) {
        return response["result"]["content"][0]["text"].toString();
    }

    // Starts --mcp-http on a free port and gives that port.
    int startHTTP(const QStringList& extra = {}, const QMap<QString, QString>& env = {}) {
        return server.startHTTP(home.path(), extra, env);
    }
};

} // namespace talvoren
