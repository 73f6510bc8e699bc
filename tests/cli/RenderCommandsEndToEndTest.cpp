/*
 * Drives the render flags from outside the process: a test builds an argument list, the fixture
 * starts the program and collects its exit code and output, and the test compares those with what
 * it expects before loading the pictures by path. Test and program share state through files in a
 * temporary home, where meetings, inbox and settings are planted before a run and looked at after
 * it; one test also stands in for the model provider with a local server. Runs within a test see
 * what earlier ones left, so their order matters.
 */
#include "commitments/AgentInbox.h"
#include "meetings/Meeting.h"
#include "meetings/MeetingStore.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateHome.h"
#include "support/WaitFor.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The render commands run by the real executable, headless, in a home of their own: the lines
// they print and the pictures they leave. TALVOREN_RENDER_DIR keeps the pictures for a look.
namespace talvoren {
namespace {

// googletest builds a new fixture for each test, so a home starts out empty and nothing leaks from
// one test to the next. Within a test it lasts across the runs.
class RenderCommands : public ::testing::Test {
protected:
    // The -1 stays when the program did not finish or crashed. It equals neither the 0 nor the 1
    // that the tests ask for, so such a run cannot pass for a success or for a clean refusal.
    struct Result {
        int exitCode = -1;
        QStringList lines;  // standard output
        QStringList errors; // standard error
    };

    // Runs the program to its end and blocks meanwhile. Whatever it should find in the home has to
    // be on disk, written and closed, before the call.
    Result run(const QStringList& args) {
        QProcess process;
        const QString root = m_home.path();
        QProcessEnvironment environment = talvoren::testing::environmentInHome(root);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The windows' settle time is a wait of the replay kind; the test does not sit through it.
        environment.insert(QStringLiteral("TALVOREN_REPLAY_PACE"), QStringLiteral("0"));
        process.setProcessEnvironment(environment);
        // Relative output paths resolve against the home, which is how a bare file name given to
        // --render-styles ends up where path() finds it.
        process.setWorkingDirectory(root);
        process.start(QStringLiteral(TALVOREN_BINARY_PATH), args);
        Result result;
        // A false result covers a program that could not be started as well as one past the
        // deadline. ADD_FAILURE records the failure without leaving the function, hence the return
        // of a Result that still holds its defaults.
        if (!process.waitForFinished(talvoren::testing::scaled(120000))) {
            process.kill();
            ADD_FAILURE() << "talvoren " << args.join(' ').toStdString() << " did not finish";
            return result;
        }
        // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned
        // into -1 here.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Each printed line ends in a newline, which would leave an empty last entry: "a\nb\n"
        // gives two lines, not three. Blank lines in the output go unseen for the same reason.
        result.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        result.errors = QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        return result;
    }

    // Only joins the name to the home and creates nothing, so tests can also use it to name
    // folders that must not exist.
    QString path(const QString& name) const { return m_home.filePath(name); }

    // Loads a picture and, if asked to by the environment, keeps a copy under its bare file name.
    // Copies of the same name replace each other, so of a card drawn twice the later one remains.
    QImage picture(const QString& file) {
        const QImage image(file);
        const QString folder = qEnvironmentVariable("TALVOREN_RENDER_DIR");
        if (!folder.isEmpty() && !image.isNull()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(QFileInfo(file).fileName()));
        }
        // A file that is missing or is no picture comes back as a null image of size 0 by 0, so
        // the callers' size checks fail on it without a check of their own.
        return image;
    }

    // The mean HSL lightness, from 0 for black to 255 for white, over every seventh pixel of every
    // seventh row. A 1120 by 720 page gives 160 x 103 = 16480 samples, enough to tell a light page
    // from a dark one.
    static int lightness(const QImage& image) {
        qint64 sum = 0;
        qint64 count = 0;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7, ++count)
                sum += QColor(image.pixel(x, y)).lightness();
        // A null image yields no samples; 0 is returned rather than dividing by zero.
        return count ? int(sum / count) : 0;
    }

    QTemporaryDir m_home;
};

TEST_F(RenderCommands, PillAndStyleSheets) {
    const QString pill = path(QStringLiteral("render-pill.png"));
    // An old file of that name is replaced.
    {
        // The inner scope closes the file, and so flushes it, before the program is started on the
        // same path.
        QFile old(pill);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const Result p = run({QStringLiteral("--render-pill"), pill});
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(p.lines, QStringList{QStringLiteral("rendered ") + pill});
    EXPECT_EQ(picture(pill).width(), 2160);

    // A relative path is the working folder's, and is printed as typed.
    const Result s = run({QStringLiteral("--render-styles"), QStringLiteral("render-styles.png")});
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_EQ(s.lines, QStringList{QStringLiteral("rendered render-styles.png")});
    const QImage styles = picture(path(QStringLiteral("render-styles.png")));
    EXPECT_EQ(styles.width(), 1684);
    // A lower bound of 1324 pixels, not an exact height: the sheet may grow without breaking the
    // test.
    EXPECT_GT(styles.height(), 2 * (32 + 3 * 210));

    // Nothing can be written into a missing folder: said so, not claimed as rendered.
    const QString lost = path(QStringLiteral("missing/pill.png"));
    const Result m = run({QStringLiteral("--render-pill"), lost});
    EXPECT_EQ(m.exitCode, 1);
    EXPECT_EQ(m.lines, QStringList());
    EXPECT_EQ(m.errors, QStringList{QStringLiteral("error: could not write ") + lost});
}

// Every render flag whose file cannot be written ends as an error, with no line claiming it.
TEST_F(RenderCommands, AFileThatCannotBeWrittenIsAFailedRun) {
    // The folder is never made. Flags that take a file get a path inside it, and flags that take a
    // folder get the folder itself.
    const QString lost = path(QStringLiteral("missing"));
    const QString file = lost + QStringLiteral("/out.png");
    const QList<QStringList> runs{
        {QStringLiteral("--render-pill"), file},       {QStringLiteral("--render-styles"), file},
        {QStringLiteral("--render-appearance"), file}, {QStringLiteral("--render-home"), lost},
        {QStringLiteral("--render-brief"), file},      {QStringLiteral("--render-stats"), file},
        {QStringLiteral("--render-onboarding"), file}, {QStringLiteral("--render-onboarding-steps"), lost},
    };
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        // last() must not be called on an empty list, so this has to stop the test instead of
        // merely noting the failure.
        ASSERT_FALSE(r.errors.isEmpty());
        // Only the last line is compared, which leaves room for other messages before the error.
        EXPECT_TRUE(r.errors.last().startsWith(QStringLiteral("error: "))) << r.errors.last().toStdString();
        for (const QString& line : r.lines)
            EXPECT_FALSE(line.startsWith(QStringLiteral("wrote ")) ||
                         line.startsWith(QStringLiteral("rendered ")))
                << line.toStdString();
        // Checked after each run, because a command that made the folder would let the ones after
        // it succeed.
        EXPECT_FALSE(QFileInfo::exists(lost));
    }
}

TEST_F(RenderCommands, AppearanceOrGeneralTab) {
    const QString appearance = path(QStringLiteral("render-appearance.png"));
    const QString general = path(QStringLiteral("render-general.png"));
    const Result a = run({QStringLiteral("--render-appearance"), appearance});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.lines, QStringList{QStringLiteral("wrote ") + appearance});
    // --general counts wherever it stands.
    const Result g = run({QStringLiteral("--general"), QStringLiteral("--render-appearance"), general});
    EXPECT_EQ(g.lines, QStringList{QStringLiteral("wrote ") + general});
    const QImage first = picture(appearance);
    const QImage second = picture(general);
    EXPECT_EQ(first.size(), QSize(640, 1500));
    EXPECT_EQ(second.size(), QSize(640, 1500));
    // The sizes are equal, so only the content can differ: this is what shows that --general had
    // an effect.
    EXPECT_NE(first, second);
}

TEST_F(RenderCommands, BriefForTheLastPeopleMet) {
    const QString card = path(QStringLiteral("render-brief.png"));
    const Result empty = run({QStringLiteral("--render-brief"), card});
    EXPECT_EQ(empty.exitCode, 0);
    // With no meeting in the store the card is still drawn, for the name Maya.
    EXPECT_EQ(empty.lines, QStringList{QStringLiteral("rendered %1 for [\"Maya\"]").arg(card)});
    const QImage alone = picture(card);
    EXPECT_GT(alone.width(), 2 * 40);
    EXPECT_EQ(alone.width() % 2, 0);

    // The folder the program reads in this home, so what is saved here is what the next run finds.
    MeetingStore store(path(QStringLiteral(".local/share/Talvoren/Meetings")));
    // The notes are the same in each meeting and name Priya. Tom and Zed occur in one transcript
    // each, so their names tell which meeting was used.
    auto meeting = [](const char* id, int daysAgo, Meeting::Status status, const char* transcript) {
        Meeting m;
        m.id = QString::fromLatin1(id);
        m.title = QStringLiteral("Planning");
        m.date = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
        m.status = status;
        m.transcript = QString::fromUtf8(transcript);
        m.notes = QStringLiteral("## Action items\n- Priya: send the budget by Friday");
        return m;
    };
    ASSERT_TRUE(store.save(meeting("older", 9, Meeting::Status::ready,
                                   "[00:01] You: hello\n[00:04] Priya Shah: hi\n[00:06] Speaker 2: yes\n"
                                   "[00:09] Tom: later")));
    // More recent than the older one but not ready; Zed in the output would mean that the status
    // was ignored.
    ASSERT_TRUE(store.save(meeting("failed", 3, Meeting::Status::failed, "[00:01] Zed: hi")));
    // Newest, but only the user and unnamed voices: passed over.
    ASSERT_TRUE(
        store.save(meeting("newest", 1, Meeting::Status::ready, "[00:01] You: hi\n[00:02] Speaker 1: hey")));
    // Going back from today, "newest" has only You and Speaker 1, "failed" is not ready, and
    // "older" is taken. Of its four voices You and Speaker 2 drop out, leaving Priya Shah and Tom
    // in the order they spoke.
    const Result named = run({QStringLiteral("--render-brief"), card});
    EXPECT_EQ(named.lines,
              QStringList{QStringLiteral("rendered %1 for [\"Priya Shah\", \"Tom\"]").arg(card)});
    EXPECT_FALSE(picture(card).isNull());

    const QString lost = path(QStringLiteral("missing/brief.png"));
    const Result m = run({QStringLiteral("--render-brief"), lost});
    EXPECT_EQ(m.exitCode, 1);
    EXPECT_TRUE(m.lines.isEmpty());
    ASSERT_FALSE(m.errors.isEmpty());
    // The text after the path is left open; only the wording up to it is fixed.
    EXPECT_TRUE(m.errors.last().startsWith(QStringLiteral("error: Couldn't save ") + lost))
        << m.errors.last().toStdString();
}

TEST_F(RenderCommands, StatisticsWithTheDemoFigures) {
    const QString stats = path(QStringLiteral("render-stats.png"));
    const Result r = run({QStringLiteral("--render-stats"), stats});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.lines, QStringList{QStringLiteral("rendered ") + stats});
    EXPECT_EQ(picture(stats).size(), QSize(1280, 1120));
}

TEST_F(RenderCommands, EveryHomePageLightThenDark) {
    const QStringList pages{QStringLiteral("home"),     QStringLiteral("meetings"),
                            QStringLiteral("history"),  QStringLiteral("appearance"),
                            QStringLiteral("style"),    QStringLiteral("dictionary"),
                            QStringLiteral("snippets"), QStringLiteral("settings")};
    const QString folder = path(QStringLiteral("home"));
    // --render-home does not make its folder and fails without one, so the test makes it.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const bool appStore : {false, true}) {
        SCOPED_TRACE(appStore ? "App Store edition" : "direct edition");
        QStringList args{QStringLiteral("--render-home"), folder};
        if (appStore) args.prepend(QStringLiteral("--appstore"));
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        QStringList expected;
        // The order is part of the check: all light pages, then all dark ones. That makes 8 x 2 =
        // 16 lines for the direct edition and 7 x 2 = 14 for the other, which has no appearance
        // page.
        for (const char* look : {"light", "dark"})
            for (const QString& page : pages)
                if (!(appStore && page == QLatin1String("appearance")))
                    expected
                        << QStringLiteral("wrote %1/%2-%3.png").arg(folder, page, QString::fromLatin1(look));
        EXPECT_EQ(r.lines, expected);
        // Dropping the six characters of "wrote " leaves the path.
        for (const QString& line : expected)
            EXPECT_EQ(picture(line.mid(6)).size(), QSize(1120, 720)) << line.toStdString();
        // The margin of 40 on a scale of 255 fails if both looks come out in the same colours.
        EXPECT_GT(lightness(picture(folder + QStringLiteral("/home-light.png"))),
                  lightness(picture(folder + QStringLiteral("/home-dark.png"))) + 40);
        // Emptied between the editions, so that a picture left by the first cannot stand in for
        // one the second failed to write.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
}

TEST_F(RenderCommands, WalkthroughWithoutACloudModel) {
    // Neither level of this path exists yet: unlike --render-home, --render-ui makes its folder.
    const QString folder = path(QStringLiteral("walk/through"));
    const QString root = path(QStringLiteral(".local/share/Talvoren/Meetings"));
    const QStringList images{QStringLiteral("1-meeting-notes.png"), QStringLiteral("2-chat.png"),
                             QStringLiteral("3-commitments.png")};
    QStringList expected{QStringLiteral("seeded 4 sample meetings")};
    for (const QString& image : images)
        expected << QStringLiteral("rendered ") + image;

    // The sample meetings keep their own notes; with an empty inbox there is no fourth picture.
    const Result first = run({QStringLiteral("--render-ui"), folder});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.lines, expected);
    for (const QString& image : images)
        EXPECT_EQ(picture(QDir(folder).filePath(image)).size(), QSize(2560, 1600)) << image.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("4-next-step.png"))));

    // A proposal waiting in the inbox is drawn, also when no model ran; --question changes nothing.
    const QString inbox = path(QStringLiteral(".local/share/Talvoren/agent-inbox.json"));
    // Written to the file the program reads as its inbox, between the two runs, so the inbox is
    // the difference that brings the fourth picture.
    ASSERT_TRUE(
        AgentInbox::add(ActionProposal::make(ActionProposal::Kind::email, QStringLiteral("c1"),
                                             QStringLiteral("Send Acme the revised quote"),
                                             QStringLiteral("Revised quote"), QStringLiteral("Hi Dana,"),
                                             QStringLiteral("dana@acme.example"), QStringLiteral("Nemotron")),
                        inbox));
    const Result second =
        run({QStringLiteral("--render-ui"), folder, QStringLiteral("--question"), QStringLiteral("Why?")});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.lines, expected + QStringList{QStringLiteral("rendered 4-next-step.png")});
    EXPECT_EQ(picture(QDir(folder).filePath(QStringLiteral("4-next-step.png"))).size(), QSize(1160, 1280));
    // Seeded again under the same ids: the store does not grow.
    EXPECT_EQ(MeetingStore(root).meetings().size(), 4);

    // An output path naming a file fails before anything is seeded.
    QDir(root).removeRecursively();
    const QString file = path(QStringLiteral("taken"));
    {
        // Opening for writing is enough to create the file, and a folder cannot be made in its
        // place.
        QFile taken(file);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    const Result blocked = run({QStringLiteral("--render-ui"), file});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.lines.isEmpty());
    ASSERT_FALSE(blocked.errors.isEmpty());
    EXPECT_TRUE(blocked.errors.last().startsWith(QStringLiteral("error: "))) << blocked.errors.last().toStdString();
    // The store was removed just before this run, so even one seeded meeting would show here.
    EXPECT_TRUE(MeetingStore(root).meetings().isEmpty());
}

TEST_F(RenderCommands, WalkthroughWithACloudModel) {
    // The organiser gets one grouped item; every other call (notes, chat) gets notes with one.
    testing::FakeHttpServer provider;
    provider.setHandler([](const testing::FakeHttpServer::Request& request) {
        // The search runs on JSON text, where a newline is written as a backslash and an n, hence
        // the doubled backslash. The colon matters too: the notes returned below have "## Action
        // items" without one, so quoting them in a chat request does not make it look like the
        // organiser's.
        const bool organise = QJsonDocument(request.json()).toJson().contains("Action items:\\n");
        // The organiser's answer is JSON carried as a string inside the message, not as part of
        // the reply's own structure. Its ids refer to the items by index, here the first.
        const QString content =
            organise ? QStringLiteral(R"({"items":[{"ids":[0],"task":"Send Nandini the offer","owner":"You",)"
                                      R"("due":null,"done":null}]})")
                     : QStringLiteral("## Action items\n- You: send Nandini the offer");
        // The usual chat completion shape, with the text in choices[0].message.content. The model
        // is given as smart-test whatever the request asked for.
        return testing::FakeHttpServer::Response::json(QJsonObject{
            {"model", "smart-test"},
            {"choices", QJsonArray{QJsonObject{
                            {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}});
    });
    {
        // QSettings writes its changes out at the latest when destroyed, so the scope has to end
        // before the program starts and reads the file.
        QSettings settings(path(QStringLiteral(".config/Talvoren/Talvoren.conf")), QSettings::IniFormat);
        settings.setValue("baseURL.custom", provider.url());
        settings.setValue("cleanupModel.custom", "fast-test");
        settings.setValue("smartModel.custom", "smart-test");
    }
    const QString folder = path(QStringLiteral("walk"));
    Result r =
        run({QStringLiteral("--render-ui"), folder, QStringLiteral("--provider"), QStringLiteral("custom")});
    // The provider line is optional and is dropped, so that the indexes below count from the
    // seeding line. value(0) gives an empty string when nothing was printed, where [0] would be
    // out of range.
    if (r.lines.value(0).startsWith(QStringLiteral("provider: "))) r.lines.removeFirst();
    EXPECT_EQ(r.exitCode, 0);
    // Three status lines and three pictures. It stops the test on any other count, since the lines
    // are indexed next.
    ASSERT_EQ(r.lines.size(), 6) << r.lines.join(u'\n').toStdString();
    EXPECT_EQ(r.lines[0], QStringLiteral("seeded 4 sample meetings (notes by smart-test · 127.0.0.1)"));
    EXPECT_EQ(r.lines[1], QStringLiteral("commitments organised by smart-test · 127.0.0.1"));
    EXPECT_TRUE(r.lines[2].startsWith(QStringLiteral("chat answered by "))) << r.lines[2].toStdString();
    // The one open commitment of the user does not mention Acme: no next step is looked for.
    EXPECT_EQ(r.lines.mid(3), (QStringList{QStringLiteral("rendered 1-meeting-notes.png"),
                                           QStringLiteral("rendered 2-chat.png"),
                                           QStringLiteral("rendered 3-commitments.png")}));
    // The organised commitments are also kept on disk, not just drawn.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral(".local/share/Talvoren/commitments.json"))));
    EXPECT_EQ(picture(QDir(folder).filePath(QStringLiteral("2-chat.png"))).size(), QSize(2560, 1600));
}

} // namespace
} // namespace talvoren
