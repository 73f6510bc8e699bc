/*
 * Runs MCPServer's connect, disconnect and isConnected against client configuration files in a
 * temporary home and checks the bytes left on disk. A test puts a file in place with the fixture's
 * helpers, calls the server's functions on its path, then reads the file back, raw where layout
 * counts and parsed where only structure does. The tables share one path, and each row starts by
 * overwriting what the row before left. Refused input gets the opposite check: an exception, and a
 * file that is still as it was.
 */
#include "knowledge/MCPServer.h"

#include "support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Client files in a temporary home, where the clients keep them.
class MCPClientConfig : public ::testing::Test {
protected:
    QTemporaryDir home;
    // Neither path exists when a test begins; a test has to write the file, or let connect create
    // it.
    QString claude() const { return home.filePath(".config/Claude/claude_desktop_config.json"); }
    QString cursor() const { return home.filePath(".cursor/mcp.json"); }

    // Opening with WriteOnly truncates, so a shorter row leaves no tail of a longer one behind.
    // The file closes on return, which flushes the bytes before the server reads them. A failed
    // ASSERT here leaves this helper only, and the calling test runs on.
    void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as "missing", which keeps it apart from an empty one: a
    // check against "" fails if the file has been deleted.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }
    // Text that does not parse comes back as an empty object, with no error. Use read() where
    // broken output has to show.
    static QJsonObject json(const QString& path) { return QJsonDocument::fromJson(read(path)).object(); }
};

// Nothing has made the client's folder at this point, so connect has to create the directories as
// well as the file.
TEST_F(MCPClientConfig, ConnectCreatesTheFileInTheClientsLayout) {
    EXPECT_FALSE(MCPServer::isConnected(claude()));
    MCPServer::connect(claude(), "/opt/Talvoren/bin/talvoren");
    EXPECT_TRUE(MCPServer::isConnected(claude()));
    // Compared as raw text, so spacing, key order and the lack of a final newline all count. JSON
    // reads the escaped \/ as a plain slash.
    EXPECT_EQ(read(claude()), "{\n"
                              "  \"mcpServers\" : {\n"
                              "    \"talvoren\" : {\n"
                              "      \"args\" : [\n"
                              "        \"--mcp\"\n"
                              "      ],\n"
                              "      \"command\" : \"\\/opt\\/Talvoren\\/bin\\/talvoren\"\n"
                              "    }\n"
                              "  }\n"
                              "}");
    // Without a second argument connect registers the running executable. The entry made above is
    // replaced, so the servers still count one.
    MCPServer::connect(claude());
    EXPECT_EQ(json(claude())["mcpServers"].toObject()["talvoren"].toObject()["command"].toString(),
              MCPServer::currentExecutable());
    EXPECT_EQ(json(claude())["mcpServers"].toObject().size(), 1);
}

// The user's file is theirs: connecting and disconnecting change only the app's own entry and
// keep every other byte, numbers beyond a double's precision included.
TEST_F(MCPClientConfig, OnlyTheAppsOwnEntryChanges) {
    // Expected bytes follow the file's own layout: a one-line file gets a compact entry, an
    // indented one gets an indented entry. A new entry goes after the last server, while an older
    // one is replaced where it stands, before "x" in that row. Numbers such as 1.10 and 0.1000
    // show that untouched values are copied as text, since parsing and writing them again would
    // drop the zeros.
    const struct {
        const char* name;
        QByteArray before;
        QByteArray connected;
        // Not always the same as before: connect adds "mcpServers" where it is absent and puts an
        // object in place of an array, and disconnect then leaves that object empty instead of
        // restoring what was there.
        QByteArray disconnected;
    } cases[] = {
        {"one line, two servers",
         R"({"zeta":[1,{"b":2}],"alpha":3.5,"mcpServers":{"one":{"command":"a"},"two":{"url":"http://x"}}})",
         R"({"zeta":[1,{"b":2}],"alpha":3.5,"mcpServers":{"one":{"command":"a"},"two":{"url":"http://x"},"talvoren":{"args":["--mcp"],"command":"\/bin\/t"}}})",
         R"({"zeta":[1,{"b":2}],"alpha":3.5,"mcpServers":{"one":{"command":"a"},"two":{"url":"http://x"}}})"},
        {"big number, indented",
         "{\n  \"telemetryId\": 12345678901234567890,\n  \"mcpServers\": {\n    \"one\": { \"command\": "
         "\"a\" }\n  }\n}\n",
         "{\n  \"telemetryId\": 12345678901234567890,\n  \"mcpServers\": {\n    \"one\": { \"command\": "
         "\"a\" },\n"
         "    \"talvoren\": {\n      \"args\" : [\n        \"--mcp\"\n      ],\n      \"command\" : "
         "\"\\/bin\\/t\"\n    }\n  }\n}\n",
         "{\n  \"telemetryId\": 12345678901234567890,\n  \"mcpServers\": {\n    \"one\": { \"command\": "
         "\"a\" }\n  }\n}\n"},
        {"no servers yet", "{\n  \"theme\": \"dark\",\n  \"n\": 1.10\n}",
         "{\n  \"theme\": \"dark\",\n  \"n\": 1.10,\n  \"mcpServers\": {\n    \"talvoren\" : {\n      "
         "\"args\" : [\n"
         "        \"--mcp\"\n      ],\n      \"command\" : \"\\/bin\\/t\"\n    }\n  }\n}",
         "{\n  \"theme\": \"dark\",\n  \"n\": 1.10,\n  \"mcpServers\": {}\n}"},
        {"an older entry first",
         R"({"mcpServers":{"talvoren":{"command":"old"},"x":1},"big":12345678901234567890})",
         R"({"mcpServers":{"talvoren":{"args":["--mcp"],"command":"\/bin\/t"},"x":1},"big":12345678901234567890})",
         R"({"mcpServers":{"x":1},"big":12345678901234567890})"},
        {"servers not an object", R"({"mcpServers":[1,2],"k":0.1000})",
         R"({"mcpServers":{"talvoren":{"args":["--mcp"],"command":"\/bin\/t"}},"k":0.1000})",
         R"({"mcpServers":{},"k":0.1000})"},
        {"emptied by an earlier disconnect", "{\n  \"mcpServers\" : {\n\n  }\n}",
         "{\n  \"mcpServers\" : {\n    \"talvoren\" : {\n      \"args\" : [\n        \"--mcp\"\n      ],\n"
         "      \"command\" : \"\\/bin\\/t\"\n    }\n  }\n}",
         "{\n  \"mcpServers\" : {}\n}"},
    };
    for (const auto& c : cases) {
        write(cursor(), c.before);
        MCPServer::connect(cursor(), "/bin/t");
        EXPECT_EQ(read(cursor()), c.connected) << c.name;
        EXPECT_TRUE(MCPServer::isConnected(cursor())) << c.name;
        // A second connect finds the same entry and must neither add another nor shift any
        // whitespace.
        MCPServer::connect(cursor(), "/bin/t");
        EXPECT_EQ(read(cursor()), c.connected) << c.name << ": connecting again";
        MCPServer::disconnect(cursor());
        EXPECT_EQ(read(cursor()), c.disconnected) << c.name;
        EXPECT_FALSE(MCPServer::isConnected(cursor())) << c.name;
        // With no entry left to take out, disconnect has to leave the bytes alone, the empty "{}"
        // included.
        MCPServer::disconnect(cursor());
        EXPECT_EQ(read(cursor()), c.disconnected) << c.name << ": disconnecting again";
    }
}

// Every member named "talvoren" goes, however many a file holds and wherever they stand, each
// with its separator, and nothing else of the file changes.
TEST_F(MCPClientConfig, DisconnectingTakesOutEveryDuplicateAtOnce) {
    // Input and expected output grow side by side: each of the 3,000 other servers goes into both,
    // and the input also gets an own entry before each one.
    QByteArray many = "{\n  \"mcpServers\": {\n";
    QByteArray kept = many;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray other = "    \"s" + QByteArray::number(i) + "\": {\"command\": \"x\"}";
        many += "    \"talvoren\": {\"command\": \"old\"},\n" + other + ",\n";
        // The last kept server loses its comma. In the input, s2999 is followed by a comma because
        // one more own entry comes after it; once that entry goes, the comma would stand before
        // the closing brace and break the JSON.
        kept += other + (i + 1 < 3000 ? ",\n" : "\n");
    }
    // The 3,001st entry closes the object, so it has no comma after it and the one before it must
    // go instead. Its value is null, which shows that the name alone decides.
    many += "    \"talvoren\": null\n  },\n  \"theme\": \"dark\"\n}\n";
    kept += "  },\n  \"theme\": \"dark\"\n}\n";
    // In the first row the values 1, 3, 4 and 6 go and "a":2,"b":5 stay, joined by a single comma.
    // Where nothing else is left, the whitespace between the braces goes too.
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"first, between and last",
         R"({"mcpServers":{"talvoren":1,"a":2,"talvoren":3,"talvoren":4,"b":5,"talvoren":6},"x":0})",
         R"({"mcpServers":{"a":2,"b":5},"x":0})"},
        {"a run at the start", R"({"mcpServers":{"talvoren":1, "talvoren":2, "a":3}})",
         R"({"mcpServers":{"a":3}})"},
        {"nothing but duplicates", "{\"mcpServers\": {\n  \"talvoren\": 1,\n  \"talvoren\": 2\n}}",
         "{\"mcpServers\": {}}"},
        {"3,001 of them among 3,000 others", many, kept},
    };
    for (const auto& c : cases) {
        write(cursor(), c.before);
        // One call has to clear them all; a single entry left over would make isConnected true
        // below.
        MCPServer::disconnect(cursor());
        EXPECT_EQ(read(cursor()), c.after) << c.name;
        EXPECT_FALSE(MCPServer::isConnected(cursor())) << c.name;
    }
}

TEST_F(MCPClientConfig, EdgeCasesOfTheFile) {
    // Anything under "talvoren" counts as connected.
    write(cursor(), R"({"mcpServers":{"talvoren":null}})");
    EXPECT_TRUE(MCPServer::isConnected(cursor()));
    // The only entry removed leaves an empty object.
    MCPServer::disconnect(cursor());
    EXPECT_EQ(json(cursor())["mcpServers"].toObject().size(), 0);
    // A missing "mcpServers" would also count as size 0 above, so its presence needs a check of
    // its own.
    EXPECT_TRUE(json(cursor()).contains("mcpServers"));
    // An array in place of the servers is replaced.
    write(cursor(), R"({"mcpServers":[1,2]})");
    EXPECT_FALSE(MCPServer::isConnected(cursor()));
    MCPServer::connect(cursor(), "/bin/t");
    EXPECT_EQ(json(cursor())["mcpServers"].toObject().keys(), QStringList{"talvoren"});
    // An empty file is an empty configuration for connect, and nothing to remove for disconnect.
    write(claude(), "");
    // Disconnect comes first, while the file still has no bytes, to show that it writes nothing;
    // connect then fills the same file.
    MCPServer::disconnect(claude());
    EXPECT_EQ(read(claude()), "");
    MCPServer::connect(claude(), "/bin/t");
    EXPECT_TRUE(MCPServer::isConnected(claude()));
    // A missing file: nothing written on disconnect.
    const QString missing = home.filePath("none/mcp.json");
    MCPServer::disconnect(missing);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(MCPClientConfig, FilesThatCannotBeReadAreLeftAlone) {
    // Broken JSON, valid JSON whose root is an array, and bytes that are not UTF-8.
    const struct { QByteArray bytes; } cases[] = {{"{not json"}, {"[1,2]"}, {"\xff\xfe{"}};
    for (const auto& c : cases) {
        write(cursor(), c.bytes);
        // Asking for the state does not throw on such a file; it answers no. The two calls that
        // would write throw ConfigError.
        EXPECT_FALSE(MCPServer::isConnected(cursor()));
        EXPECT_THROW(MCPServer::connect(cursor(), "/bin/t"), MCPServer::ConfigError) << c.bytes.constData();
        // The error has to come before anything is written, or the user's text would be lost.
        EXPECT_EQ(read(cursor()), c.bytes);
    }
    write(cursor(), "{not json");
    EXPECT_THROW(MCPServer::disconnect(cursor()), MCPServer::ConfigError);
    EXPECT_EQ(read(cursor()), "{not json");

    // A path that is not a regular file is an error, never an empty configuration.
    QDir().mkpath(claude());
    EXPECT_THROW(MCPServer::connect(claude(), "/bin/t"), MCPServer::ConfigError);
    EXPECT_THROW(MCPServer::disconnect(claude()), MCPServer::ConfigError);
    EXPECT_TRUE(QFileInfo(claude()).isDir());
}

// The client's path is a symbolic link to a file kept elsewhere. Both calls have to write through
// the link, and keep the target's permissions.
TEST_F(MCPClientConfig, WritingKeepsModeOwnerAndLinks) {
    const QString real = home.filePath("dotfiles/mcp.json");
    write(real, R"({"mcpServers":{"one":{}}})");
    QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner);
    // QFile::link does not create the folder the link goes into.
    QDir().mkpath(home.filePath(".cursor"));
    ASSERT_TRUE(QFile::link(real, cursor()));

    MCPServer::connect(cursor(), "/bin/t");
    // Replacing the file at the client's path would turn the link into a regular file and leave
    // the target without the entry; these two checks catch either.
    EXPECT_TRUE(QFileInfo(cursor()).isSymLink());
    EXPECT_TRUE(MCPServer::isConnected(real));
    EXPECT_EQ(testing::modeOf(real), 0600u);

    // A second, wider mode shows that the mode is carried over from the file: code that set 0600
    // each time would pass the first round and fail this one.
    QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    MCPServer::disconnect(cursor());
    EXPECT_TRUE(QFileInfo(cursor()).isSymLink());
    EXPECT_FALSE(MCPServer::isConnected(real));
    EXPECT_EQ(testing::modeOf(real), 0644u);
    EXPECT_EQ(QFileInfo(real).ownerId(), ::geteuid());
}

} // namespace
} // namespace talvoren
