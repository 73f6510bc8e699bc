/*
 * Drives the settings pages in real windows through their fields and buttons, then checks both
 * what the page shows and what was stored. The fixture keeps preferences and secrets in memory,
 * while history, client configuration and the downloaded model go through real files. Input is
 * sent straight to the widgets, but pages may finish their work from the event loop or another
 * thread. The tests therefore process events or poll with waitFor before they read the result.
 */
#include "meetings/VoiceBook.h"
#include "settings-window/ConnectRow.h"
#include "settings-window/DictionaryTab.h"
#include "settings-window/HistoryTab.h"
#include "settings-window/MeetingsTab.h"
#include "settings-window/ModelRows.h"
#include "settings-window/SnippetsTab.h"

#include "settings/AppSettings.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "speech/IndicSpeech.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/ModelHubServer.h"
#include "support/ProbeWindow.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The pages shown in real windows on the private X display, used through their controls.
class SettingsWindowDesktopTest : public ::testing::Test {
protected:
    // A skip or a fatal failure here keeps the test body from running, so no page is opened on
    // another platform or without the lock.
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the private X display";
        ASSERT_TRUE(lock.isLocked());
    }
    // The window handle is null until the native window exists, hence the check before
    // isExposed(). A failed assertion leaves only this helper, and the calling test goes on.
    void show(QWidget& page) {
        page.resize(640, 560);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(
            testing::waitFor([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    }
    // Keys as the keyboard delivers them to the focused control.
    static void type(QWidget* field, const QString& text) {
        field->setFocus();
        for (const QChar c : text) {
            // The key code is 0 because the text fields insert the event's text, so no character
            // needs a key of its own. sendEvent delivers directly, and the edit is done when it
            // returns.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
    static void pressReturn(QWidget* field) {
        // Here the key code matters and the text stays empty: the field treats Return as a
        // command, not as input.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
    }
    // Returns the first match, or nullptr. isHidden() skips controls that were hidden themselves,
    // whatever the state of their parents.
    template <typename T> static T* named(QWidget& page, const QString& name) {
        for (T* child : page.findChildren<T*>())
            if (child->accessibleName() == name && !child->isHidden()) return child;
        return nullptr;
    }

    testing::DesktopLock lock;
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    // Built from the stores above, so it must stay below them: members are constructed in order of
    // declaration and destroyed in reverse.
    AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
};

TEST_F(SettingsWindowDesktopTest, AddingAndRemovingDictionaryWords) {
    DictionaryTab page(settings, [] { return NameBook::Result{}; });
    show(page);
    EXPECT_FALSE(page.addButton()->isEnabled());
    // Splitting at the commas gives four pieces. Spaces around each are trimmed and the blank
    // third piece is dropped, which leaves three words.
    type(page.entry(), QStringLiteral("  Siobhan , kubernetes,  ,gRPC"));
    pressReturn(page.entry());
    EXPECT_EQ(page.entry()->text(), QString());
    EXPECT_EQ(settings.dictionary(), (QStringList{"Siobhan", "kubernetes", "gRPC"}));

    // Differs from a stored word only in case. The old spelling goes and the new one is added at
    // the end, so the word moves from second to last place.
    type(page.entry(), QStringLiteral("Kubernetes"));
    page.addButton()->click();
    EXPECT_EQ(settings.dictionary(), (QStringList{"Siobhan", "gRPC", "Kubernetes"}));
    // Gives the page a chance to rebuild its chips before they are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.chips(), settings.dictionary());

    QToolButton* remove = named<QToolButton>(page, QStringLiteral("Remove gRPC"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.chips(), (QStringList{"Siobhan", "Kubernetes"}));
    EXPECT_EQ(standard.jsonValue(QStringLiteral("dictionary")),
              QJsonValue(QJsonArray{"Siobhan", "Kubernetes"}));
}

TEST_F(SettingsWindowDesktopTest, ImportingNames) {
    // Holds the import open so that the "Reading…" state can be seen. The reader has to run on
    // another thread, since on this one click() would spin forever; that is also why the flag is
    // atomic. It is declared before the page and so outlives it.
    std::atomic<bool> release = false;
    DictionaryTab page(settings, [&] {
        while (!release)
            std::this_thread::yield();
        NameBook::Result result;
        result.note = QStringLiteral("Calendar access wasn't allowed");
        return result;
    });
    show(page);
    // A name known beforehand shows that an import ending with only a note does not wipe the list.
    settings.setKnownNames({"Ana"});
    page.importButton()->click();
    EXPECT_EQ(page.importButton()->text(), "Reading…");
    EXPECT_FALSE(page.importButton()->isEnabled());
    release = true;
    ASSERT_TRUE(testing::waitFor([&] { return !page.importing(); }));
    EXPECT_EQ(page.importNote(), "Calendar access wasn't allowed");
    EXPECT_EQ(settings.knownNames(), QStringList{"Ana"});
    EXPECT_EQ(page.importButton()->text(), "Refresh");
    // Clearing the names brings back the title for an empty list but leaves the note of the last
    // import standing.
    page.clearNamesButton()->click();
    EXPECT_EQ(page.namesTitle(), "Spell the people you know correctly");
    EXPECT_EQ(page.importNote(), "Calendar access wasn't allowed");
}

TEST_F(SettingsWindowDesktopTest, AddingEditingAndRemovingSnippets) {
    // Starts from an empty list, so that row 0 and snippet 0 are the first one added below.
    settings.setSnippets({});
    SnippetsTab page(settings);
    show(page);
    QPushButton* add = nullptr;
    for (QPushButton* button : page.findChildren<QPushButton*>())
        if (button->text() == "Add snippet") add = button;
    ASSERT_NE(add, nullptr);
    // Two presses in a row give two blank snippets; the first need not be filled in before the
    // second is added.
    add->click();
    add->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(page.rows().size(), 2);
    ASSERT_EQ(settings.snippets().size(), 2);

    auto* trigger = page.rows()[0]->findChild<QLineEdit*>();
    type(trigger, QStringLiteral("sig"));
    auto* expansion = page.rows()[0]->findChild<QPlainTextEdit*>();
    expansion->setFocus();
    expansion->insertPlainText(QStringLiteral("Best,\nAna"));
    type(page.rows()[1]->findChild<QLineEdit*>(), QStringLiteral("sig"));
    EXPECT_EQ(settings.snippets()[0].trigger, "sig");
    EXPECT_EQ(settings.snippets()[0].expansion, "Best,\nAna");
    EXPECT_EQ(settings.snippets()[1].trigger, "sig"); // repeated triggers are kept

    // Both triggers are "sig" by now, so only the id can tell which of the two survives the
    // removal.
    const QUuid second = settings.snippets()[1].id;
    page.rows()[0]->findChild<QToolButton*>()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(settings.snippets().size(), 1);
    EXPECT_EQ(settings.snippets()[0].id, second);
    EXPECT_EQ(page.rows().size(), 1);
    const QJsonArray stored = standard.jsonValue(QStringLiteral("snippets"))->toArray();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toObject()["trigger"].toString(), "sig");
}

TEST_F(SettingsWindowDesktopTest, DeletingHistoryItems) {
    // HistoryRedo needs a card to report to, but no item is redone here, so its answers can be
    // dropped.
    struct NoCard : RedoCard {
        void showLoading(const QString&, const QString&) override {}
        void showAnswer(const QString&) override {}
        void showFailure(const QString&) override {}
    } card;
    QTemporaryDir dir;
    testing::MemoryPreferences usagePrefs;
    UsageStats usage(
        usagePrefs, [] { return QDateTime::currentDateTime(); }, nullptr);
    HistoryStore store(dir.path());
    UsageCounter counting(
        store, [&]() -> UsageStats& { return usage; }, [](const QString&) {});
    for (const char* text : {"first", "second", "third"}) {
        HistoryItem item;
        item.date = QDateTime::currentDateTimeUtc().addSecs(-60);
        // Cuts the time to whole seconds: 12:00:05.432 becomes 12:00:05.000. Items added in the
        // same second then have equal dates, so the order expected below cannot come from the
        // dates alone.
        item.date = item.date.addMSecs(-item.date.time().msec());
        item.text = item.raw = QString::fromLatin1(text);
        item.cleanup = "rules";
        store.add(item);
    }
    testing::MemoryClipboard clipboard;
    HistoryRedo redo(card);
    // The settings are handed over as a function, to be read when needed. The last argument
    // returns true at once, so clearing the history waits for nobody.
    HistoryTab page({store, clipboard, redo, [this] { return Pipeline::Settings::from(settings); }, {}},
                    [](QWidget*) { return true; });
    show(page);
    // Reads the file anew on each call, so the checks are about what reached the disk and not what
    // the store holds in memory. A missing file fails the test; after clearing, the file must
    // still open and hold no items.
    const auto fileTexts = [&] {
        QFile file(store.fileURL());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList texts;
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array())
            texts << v.toObject()["text"].toString();
        return texts;
    };
    ASSERT_EQ(fileTexts(), (QStringList{"third", "second", "first"}));

    // The accessible name carries the item's text in curly quotes, so finding the button also
    // proves that row 1 belongs to "second".
    QToolButton* trash = named<QToolButton>(*page.rows()[1], QStringLiteral("Delete \u201csecond\u201d"));
    ASSERT_NE(trash, nullptr);
    trash->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(fileTexts(), (QStringList{"third", "first"}));
    EXPECT_EQ(page.rows().size(), 2);

    page.clearButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(fileTexts(), QStringList());
    EXPECT_EQ(page.emptyText(), "Your dictations will appear here.");
}

TEST_F(SettingsWindowDesktopTest, DownloadingTheIndianLanguagesModelShowsProgress) {
    // A model left in the folder would make the row ready from the start, with nothing to
    // download. The same removal at the end keeps this one from later tests.
    QDir(IndicSpeech::folder()).removeRecursively();
    ModelHubServer hub;
    const QString repoPath = QStringLiteral("/ai4bharat/indic-conformer-600m-multilingual/resolve/main/");
    for (const auto& file : IndicSpeech::files()) {
        // Each body is 262144 filler bytes followed by the file's own name, so no two files have
        // the same content.
        ModelHubServer::File served;
        // Large enough that the transfer reports its way through.
        served.body = QByteArray(256 * 1024, 'x') + file.name;
        served.storage = QByteArray(file.name).endsWith(".onnx") ? ModelHubServer::Storage::large
                                                                 : ModelHubServer::Storage::small;
        hub.put(repoPath + file.name, served);
    }
    // The variable holds for the whole process. It is set before the row exists and cleared once
    // the download is over.
    qputenv("HF_ENDPOINT", hub.endpoint().toUtf8());
    settings.setIndicSpeech(true);
    IndicRow row(settings);
    show(row);
    ASSERT_FALSE(row.ready());
    row.downloadButton()->click();
    QStringList labels;
    ASSERT_TRUE(testing::waitFor([&] {
        const QString label = row.progressLabel();
        // Keeps a label only when it differs from the last one, so 0%, 0%, 40% is stored as two
        // entries. Polling can miss steps in between, which is why only the first label is checked
        // exactly.
        if (!label.isEmpty() && (labels.isEmpty() || labels.last() != label)) labels << label;
        return row.ready();
    }));
    qunsetenv("HF_ENDPOINT");
    EXPECT_TRUE(IndicSpeech::isInstalled());
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first(), "Downloading… 0%");
    EXPECT_TRUE(row.downloadButton()->isHidden());
    EXPECT_EQ(row.error(), QString());
    QDir(IndicSpeech::folder()).removeRecursively();
}

// The client configuration edits as the MCP server's owner makes them: the "talvoren" member of
// "mcpServers", everything else kept; text that is not a JSON object is refused.
McpClientConfig fileConfig() {
    // A file that is missing, cannot be opened or is blank counts as an empty object, so
    // connecting can start from nothing. Text that does not parse, or is not an object, throws.
    const auto read = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        const QByteArray text = file.readAll();
        if (text.trimmed().isEmpty()) return QJsonObject();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error(error.errorString().toStdString());
        if (!doc.isObject()) throw std::runtime_error("The file is corrupt.");
        return doc.object();
    };
    // Makes the folder first, since opening a file for writing does not create it. WriteOnly
    // replaces the old content, so callers must pass the complete object.
    const auto write = [](const QString& path, const QJsonObject& object) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        file.write(QJsonDocument(object).toJson());
    };
    // The functions are, in order: is it connected, connect, disconnect. The first turns an
    // unreadable configuration into "not connected"; the other two let the exception out, and its
    // text reaches the user as the row's error.
    return {[read](const QString& path) {
                try {
                    return read(path)["mcpServers"].toObject().contains("talvoren");
                } catch (const std::exception&) {
                    return false;
                }
            },
            [read, write](const QString& path) {
                // The read comes first, so a broken file throws before anything is written.
                // QJsonObject is a value type: servers is a copy and has to be put back into
                // object, or the change would be lost.
                QJsonObject object = read(path);
                QJsonObject servers = object["mcpServers"].toObject();
                servers["talvoren"] =
                    QJsonObject{{"command", "/usr/bin/talvoren"}, {"args", QJsonArray{"--mcp"}}};
                object["mcpServers"] = servers;
                write(path, object);
            },
            [read, write](const QString& path) {
                // Without a file there is nothing to disconnect, and none is created.
                if (!QFile::exists(path)) return;
                QJsonObject object = read(path);
                QJsonObject servers = object["mcpServers"].toObject();
                servers.remove("talvoren");
                object["mcpServers"] = servers;
                write(path, object);
            },
            {}};
}

TEST_F(SettingsWindowDesktopTest, ConnectingAndDisconnectingMcpClients) {
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    // HOME points to the temporary folder only while the page is built and shown. The rows keep
    // working on files there after it is restored, so their paths are settled by then.
    qputenv("HOME", home.path().toUtf8());
    VoiceStore voices(home.filePath("voices.json"));
    testing::MemoryClipboard clipboard;
    MeetingsTab page(
        {settings, voices, secrets, clipboard, fileConfig(), {}, {}, QStringLiteral("/usr/bin/talvoren")});
    show(page);
    qputenv("HOME", realHome);
    QList<ConnectRow*> rows;
    for (QWidget* child : page.findChildren<QWidget*>())
        if (auto* row = dynamic_cast<ConnectRow*>(child)) rows << row;
    ASSERT_EQ(rows.size(), 2);
    ConnectRow* claude = rows[0];
    ConnectRow* cursor = rows[1];
    const QString claudeFile = home.filePath(".config/Claude/claude_desktop_config.json");
    const QString cursorFile = home.filePath(".cursor/mcp.json");
    EXPECT_EQ(claude->button()->text(), "Connect");
    EXPECT_EQ(claude->toolTip(), "Restart Claude after connecting.");
    // The edit runs off the main thread; the row shows its outcome when it is done.
    const auto press = [](ConnectRow* row) {
        // The wait depends on click() making the row busy before it returns; otherwise it would
        // end before the edit had begun.
        row->button()->click();
        ASSERT_TRUE(testing::waitFor([row] { return !row->busy(); }));
    };

    // No file yet: connecting makes the folder and the file.
    press(claude);
    EXPECT_TRUE(claude->connected());
    EXPECT_EQ(claude->button()->text(), "Disconnect");
    QFile written(claudeFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(written.readAll())["mcpServers"]["talvoren"].isObject());
    // On a connected row the same button disconnects.
    press(claude);
    EXPECT_FALSE(claude->connected());

    // Other servers are kept; a broken file is left alone and named in the tooltip.
    QDir().mkpath(QFileInfo(cursorFile).absolutePath());
    QFile other(cursorFile);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(R"({"mcpServers": {"notes": {"command": "notes"}}, "theme": "dark"})");
    other.close();
    // The file was changed behind the row's back, so the row has to look again before its button
    // is used.
    cursor->refresh();
    press(cursor);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(other.readAll()).object();
    other.close();
    EXPECT_TRUE(stored["mcpServers"]["notes"].isObject());
    EXPECT_EQ(stored["theme"].toString(), "dark");
    EXPECT_TRUE(cursor->connected());

    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write("{not json");
    other.close();
    // The broken file reads as not connected, so the next press tries to connect. That edit throws
    // while reading and never gets to the write.
    cursor->refresh();
    EXPECT_FALSE(cursor->connected());
    press(cursor);
    EXPECT_TRUE(cursor->toolTip().startsWith("Couldn't update mcp.json: "))
        << cursor->toolTip().toStdString();
    // Shown in the row, where the user looks after pressing the button.
    EXPECT_TRUE(cursor->errorLabel()->isVisibleTo(cursor));
    EXPECT_EQ(cursor->errorLabel()->text(), cursor->error());
    // Compares the whole content, since even a rewrite that parsed would have lost the user's
    // text.
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "{not json");

    // A path that cannot be read at all: the same, and it goes once a press works.
    ASSERT_TRUE(QFile::remove(cursorFile));
    // A folder now stands where the file should be. Reading cannot open it and yields an empty
    // object, so this time the write is what fails.
    ASSERT_TRUE(QDir().mkpath(cursorFile));
    cursor->refresh();
    press(cursor);
    EXPECT_TRUE(cursor->errorLabel()->text().startsWith("Couldn't update mcp.json: "))
        << cursor->errorLabel()->text().toStdString();
    EXPECT_TRUE(cursor->errorLabel()->isVisibleTo(cursor));
    ASSERT_TRUE(QDir(cursorFile).removeRecursively());
    // No refresh is needed here: the failed press left the row unconnected, so this one connects
    // again, creates the file and hides the old error.
    press(cursor);
    EXPECT_TRUE(cursor->connected());
    EXPECT_FALSE(cursor->errorLabel()->isVisibleTo(cursor));
}

} // namespace
} // namespace talvoren
