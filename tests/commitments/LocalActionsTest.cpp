/*
 * Exercises the path from an approved proposal to its effect on the desktop: opening a link or
 * application, drafting mail, copying text, and adding reminders or events. Targets are resolved
 * against desktop entries in a temporary folder, and a recording opener stands in for the real
 * one. Runner tests pass the opener, calendar writer and clipboard as services, and run() turns
 * the callback into a returned outcome. The calendar round trip writes through the system writer
 * and reads back with findStored, and is skipped when the service is not running.
 */
#include "commitments/LocalActions.h"
#include "commitments/ActionRunner.h"

#include "commitments/EdsCalendar.h"
#include "support/RecordingUrlOpener.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::RecordingUrlOpener;

// Writes the smallest entry that can be resolved. The extra text lands at the end of the same
// group, so it must bring its own line break. A failed ASSERT leaves only this helper, but the
// test is still marked as failed.
void writeEntry(const QString& folder, const QString& file, const QString& name, const QString& extra = {}) {
    QDir().mkpath(folder);
    QFile f(folder + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra).toUtf8());
}

// Gives each test a fresh tree with a system and a home folder. The members initialise in order of
// declaration, so dir must stay ahead of the paths built from it, and those ahead of folders.
class LocalActionsOpen : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString system = dir.filePath("usr/share/applications");
    QString home = dir.filePath("home/.local/share/applications");
    // The order matters where both folders hold an entry of the same name: the system one is
    // expected to win.
    QStringList folders{system, home};

    void SetUp() override {
        writeEntry(system, "org.gnome.Calculator.desktop", "Calculator");
        writeEntry(system, "firefox-esr.desktop", "Firefox ESR");
        // Carries Hidden=true, so even its exact name must resolve to nothing.
        writeEntry(system, "hidden.desktop", "Hidden Tool", "Hidden=true\n");
        writeEntry(system, "com.slack.Slack.desktop", "Slack");
        writeEntry(home, "slack.desktop", "Slack");
        writeEntry(home, "my-notes.desktop", "Team Notes Pro");
    }
};

TEST_F(LocalActionsOpen, ResolvesTargetsTable) {
    using Kind = LocalActions::Target::Kind;
    struct Case {
        QString target;
        std::optional<Kind> kind;
        QString expected; // URL text or desktop file
        bool withoutAsking;
    };
    // Surrounding space is trimmed, and a bare host gets https. "notes.app" has no space and reads
    // as a host, while "Team Notes Pro.app" can't be one and is looked up as an application
    // without its suffix. Names match regardless of case, from the start ("calc") or from a later
    // word ("Notes Pro"). A URL with a scheme such as ftp resolves but has to ask first, as
    // applications do.
    const QList<Case> cases{
        {"  https://example.com/a?b=c \n", Kind::url, "https://example.com/a?b=c", true},
        {"http://example.com", Kind::url, "http://example.com", true},
        {"example.org", Kind::url, "https://example.org", true},
        {"notes.app", Kind::url, "https://notes.app", true},
        {"ftp://files.example.com/x", Kind::url, "ftp://files.example.com/x", false},
        {"javascript://alert(1)", std::nullopt, "", false},
        {"Calculator", Kind::application, "org.gnome.Calculator.desktop", false},
        {"calc", Kind::application, "org.gnome.Calculator.desktop", false},
        {"Firefox", Kind::application, "firefox-esr.desktop", false},
        {"Notes Pro", Kind::application, "my-notes.desktop", false},
        {"Team Notes Pro.app", Kind::application, "my-notes.desktop", false},
        {"slack", Kind::application, "com.slack.Slack.desktop", false},
        {"Hidden Tool", std::nullopt, "", false},
        {"Photoshop", std::nullopt, "", false},
        {"   ", std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        const auto target = LocalActions::resolve(c.target, folders);
        // Asserted, because the lines below dereference both optionals; a row expecting nothing
        // ends at the continue.
        ASSERT_EQ(target.has_value(), c.kind.has_value()) << c.target.toStdString();
        if (!target) continue;
        EXPECT_EQ(target->kind, *c.kind) << c.target.toStdString();
        // Applications are compared by file name alone, since the folder is temporary. The two
        // entries sharing a name have different file names, so a pick from the wrong folder still
        // shows.
        if (target->kind == Kind::url)
            EXPECT_EQ(target->url.toString(QUrl::FullyEncoded), c.expected) << c.target.toStdString();
        else
            EXPECT_EQ(QFileInfo(target->desktopFile).fileName(), c.expected) << c.target.toStdString();
        EXPECT_EQ(target->opensWithoutAsking(), c.withoutAsking) << c.target.toStdString();
    }
}

// Links and applications reach the opener by separate routes, the application as the full path of
// its desktop file. The opener's refusal has to come back as false and not be swallowed.
TEST_F(LocalActionsOpen, OpensThroughTheOpenerAndReportsRefusal) {
    RecordingUrlOpener opener;
    EXPECT_TRUE(LocalActions::open(*LocalActions::resolve("example.org", folders), opener));
    EXPECT_TRUE(LocalActions::open(*LocalActions::resolve("Calculator", folders), opener));
    EXPECT_EQ(opener.urls, QList<QUrl>{QUrl("https://example.org")});
    EXPECT_EQ(opener.applications, QStringList{system + "/org.gnome.Calculator.desktop"});
    opener.accepts = false;
    EXPECT_FALSE(LocalActions::search("anything", opener));
    EXPECT_FALSE(LocalActions::composeEmail("a@b.c", "s", "b", opener));
}

TEST(LocalActionsUrls, SearchAndMailDrafts) {
    RecordingUrlOpener opener;
    // The text holds an ampersand and a question mark on purpose. Left bare, the ampersand would
    // split the query in two, and the comparison with a single q item would fail.
    ASSERT_TRUE(LocalActions::search("café & prices?", opener));
    const QUrl search = opener.urls.last();
    EXPECT_EQ(search.path(), "/search");
    EXPECT_EQ(QUrlQuery(search).queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{"q", "café & prices?"}}));

    struct Case {
        QString to;
        QString path;
    };
    // A recipient that is only a name leaves the path empty, yet the draft still opens. One
    // holding a question mark must stay whole inside the path, so that its bcc and cc parts don't
    // become fields of the mail.
    const QList<Case> cases{
        {"lena@example.com", "lena@example.com"},
        {"Lena", ""},
        {"", ""},
        {"x@y.z?bcc=eve@evil.example&cc=mallory@evil.example",
         "x@y.z?bcc=eve@evil.example&cc=mallory@evil.example"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LocalActions::composeEmail(c.to, "Deck & notes", "Hi Lena,\nhere it is.", opener));
        const QUrl mail = opener.urls.last();
        EXPECT_EQ(mail.scheme(), "mailto");
        // Compared decoded, so an escaped question mark in the path reads as the plain one in the
        // table.
        EXPECT_EQ(mail.path(QUrl::FullyDecoded), c.path) << c.to.toStdString();
        // Exactly the two items of the draft, whatever the recipient held.
        EXPECT_EQ(QUrlQuery(mail).queryItems(QUrl::FullyDecoded),
                  (QList<std::pair<QString, QString>>{{"subject", "Deck & notes"},
                                                      {"body", "Hi Lena,\nhere it is."}}))
            << c.to.toStdString();
    }
}

// Varies only kind, title and body; the tests set to, due or sources on the returned value where
// the kind needs them.
ActionProposal proposal(ActionProposal::Kind kind, const QString& title, const QString& body = {}) {
    return ActionProposal::make(kind, "m1|task", "Task", title, body, {}, "gpt-x · OpenAI");
}

// Makes the asynchronous approval look like a plain call by waiting until the callback has
// delivered an outcome. If none arrives, the expectation fails and a default Outcome is returned,
// so the caller's comparison still has a value to work on.
ActionRunner::Outcome run(const ActionProposal& p, ActionRunner::Services services) {
    std::optional<ActionRunner::Outcome> outcome;
    int calls = 0;
    ActionRunner::approve(
        p,
        [&](const ActionRunner::Outcome& o) {
            outcome = o;
            ++calls;
        },
        services);
    EXPECT_TRUE(testing::waitFor([&] { return outcome.has_value(); }, 30000));
    // One more round of events gives a second, queued report the chance to arrive before the count
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    return outcome.value_or(ActionRunner::Outcome{});
}

TEST(ActionRunnerTest, EmailDraftAndClipboardTexts) {
    RecordingUrlOpener opener;
    ActionRunner::Services services{&opener, &CalendarWriters::system(), &Clipboards::system()};
    ActionProposal mail = proposal(ActionProposal::Kind::email, "Deck", "Here it is.");
    // A name without an address still counts as success: the draft opens with no recipient, hence
    // the empty path below.
    mail.to = "Lena";
    EXPECT_EQ(run(mail, services), (ActionRunner::Outcome{true, "Opened in Mail. Check it and press Send."}));
    EXPECT_EQ(opener.urls.last().path(), "");
    opener.accepts = false;
    EXPECT_FALSE(run(mail, services).ok) << "a draft nothing could open is reported";

    ActionProposal brief = proposal(ActionProposal::Kind::research, "Venue prices", "- Cheap [1]");
    // The blank middle source keeps its number in the copied text. Dropping it would turn the
    // third into [2] and break the citations in the body.
    brief.sources = QStringList{"https://a.example", "", "https://c.example"};
    EXPECT_EQ(run(brief, services), (ActionRunner::Outcome{true, "Copied to the clipboard."}));
    EXPECT_EQ(Clipboards::system().text(),
              "Venue prices\n\n- Cheap [1]\n\nSources:\n[1] https://a.example\n[2] \n[3] https://c.example");
    // Without a body the blank line after the title stays, and without sources there is no
    // "Sources:" section.
    EXPECT_EQ(ActionRunner::clipboardText(proposal(ActionProposal::Kind::note, "Title")), "Title\n\n");
}

TEST(ActionRunnerTest, CancelledApprovalNeverReports) {
    RecordingUrlOpener opener;
    bool called = false;
    // A reminder runs off the main thread, so a dismissal can still beat it.
    const CancellationToken token = ActionRunner::approve(
        proposal(ActionProposal::Kind::reminder, "Cancelled " + QUuid::createUuid().toString()),
        [&](const ActionRunner::Outcome&) { called = true; },
        {&opener, &CalendarWriters::system(), &Clipboards::system()});
    token.cancel();
    // The flag proves something only once the pool has finished; checked earlier, it would be
    // false even if the report were still to come.
    ASSERT_TRUE(testing::waitForIdlePool());
    EXPECT_FALSE(called);
}

TEST(ActionRunnerTest, RemindersAndEventsLandInTheCalendarService) {
    if (!testing::edsRunning()) GTEST_SKIP() << "no Evolution Data Server on the session bus";
    RecordingUrlOpener opener;
    ActionRunner::Services services{&opener, &CalendarWriters::system(), &Clipboards::system()};
    // Makes the titles unique to this run, because findStored returns the first item with an equal
    // summary and an older one could otherwise be picked.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);

    ActionProposal due =
        proposal(ActionProposal::Kind::reminder, "Book the room " + unique, "Ask for the big one");
    // The time of day is deliberately not nine: a reminder keeps only the day of its due date, so
    // 17:30 on 6 March is stored as 09:00 that day, with the alarm at the same moment.
    due.due = QDateTime(QDate(2026, 3, 6), QTime(17, 30));
    EXPECT_EQ(run(due, services), (ActionRunner::Outcome{true, "Added to Reminders."}));
    auto stored = testing::findStored(true, due.title);
    ASSERT_TRUE(stored);
    const QDateTime nine(QDate(2026, 3, 6), QTime(9, 0));
    EXPECT_EQ(stored->due, nine);
    EXPECT_EQ(stored->alarm, nine);
    EXPECT_EQ(stored->description, "Ask for the big one");

    // With no due date there must be neither a stored due time nor an alarm.
    ActionProposal plain = proposal(ActionProposal::Kind::reminder, "Plain " + unique);
    EXPECT_TRUE(run(plain, services).ok);
    stored = testing::findStored(true, plain.title);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->due);
    EXPECT_EQ(stored->alarms, 0);
    EXPECT_TRUE(stored->description.isEmpty());

    // Events go through LocalActions directly, without an approval. 14:00 plus 1800 seconds ends
    // at 14:30; unlike a dated reminder, an event gets no alarm.
    const QDateTime start(QDate(2026, 3, 9), QTime(14, 0));
    LocalActions::addEvent("Review " + unique, start, start.addSecs(1800), QString("Room 4"));
    stored = testing::findStored(false, "Review " + unique);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->start, start);
    EXPECT_EQ(stored->end, start.addSecs(1800));
    EXPECT_EQ(stored->location, "Room 4");
    EXPECT_EQ(stored->alarms, 0);
}

// A calendar service without the list a request needs refuses it with the access sentence.
class NoLists final : public CalendarWriter {
public:
    Access access(Kind) override { return Access::denied; }
    // Throws so that a caller that skips the access check can't end with the expected denial.
    QString addReminder(const Reminder&) override { throw CalendarError("unexpected"); }
    QString addEvent(const Event&) override { throw CalendarError("unexpected"); }
};

// The same refusal shows in two forms: the runner turns it into a failed outcome with a sentence,
// while a direct addEvent throws an error that names the service.
TEST(ActionRunnerTest, RefusedAccessIsTheDenialSentence) {
    NoLists none;
    RecordingUrlOpener opener;
    EXPECT_EQ(
        run(proposal(ActionProposal::Kind::reminder, "X"), {&opener, &none, &Clipboards::system()}),
        (ActionRunner::Outcome{false, "Talvoren needs access to Reminders. Check that it is set up on this "
                                      "computer."}));
    try {
        LocalActions::addEvent("E", QDateTime::currentDateTime(), QDateTime::currentDateTime(), std::nullopt,
                               none);
        // Reached only if addEvent returned normally despite the denied access.
        FAIL();
    } catch (const LocalActionError& error) {
        EXPECT_EQ(error.service(), "Calendar");
    }
}

} // namespace
} // namespace talvoren
