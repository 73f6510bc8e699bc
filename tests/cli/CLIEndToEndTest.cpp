/*
 * Starts the command-line program as a child process and checks what it leaves behind: exit
 * status, output and error lines, the requests that arrived at local fake servers, and the
 * settings and files on disk. A test first scripts the servers' replies, then starts the program
 * and compares the collected result. Where something must happen in the middle of a run, the test
 * starts a QProcess itself and holds a reply behind a gate, so the child stands at a known point.
 * Three derived fixtures add synthetic speech, two-voice conversations and a model hub to the
 * shared one. Replies have to be registered before the run that needs them, and request counts add
 * up within a test, so later checks compare against a count taken earlier.
 */
#include "CLIEndToEnd.h"

#include "Version.h"
#include "cli/CLI.h"

#include "cleanup/CleanupInput.h"
#include "cleanup/CleanupRules.h"
#include "cleanup/CodeTerms.h"
#include "cleanup/Regional.h"
#include "cleanup/SpokenEnglish.h"
#include "cleanup/TextPolish.h"
#include "settings/Keychain.h"
#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/WhisperModel.h"
#endif
#include "cleanup/VocabularyFix.h"
#include "platform/Crypto.h"
#include "platform/Preferences.h"
#include "platform/linux/X11Workspace.h"
#include "speech/AudioRecorder.h"
#include "speech/IndicSpeech.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSyncService.h"
#include "support/ModelHubServer.h"
#include "support/PrivateHome.h"
#include "support/ProbeWindow.h"
#include "support/ReleaseFixture.h"
#include "support/Signals.h"
#include "support/TestAudio.h"
#include "support/TinyModels.h"
#include "support/WaitFor.h"
#include "web/SyncCrypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace talvoren {
namespace {

// The flag stands last, with nothing after it to use as a value. The run then ends with status 0
// and prints nothing, as if no command had been given. The second row puts complete options in
// front, which shows that options alone don't start a command either.
TEST_F(CLIEndToEnd, NoCommandRunsWithoutItsValue) {
    for (const QStringList& args :
         {QStringList{QStringLiteral("--transcribe")},
          QStringList{QStringLiteral("--provider"), QStringLiteral("Groq"), QStringLiteral("--region"),
                      QStringLiteral("IN"), QStringLiteral("--command")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.lines, QStringList());
    }
    // Checked after the loop, so one count covers both runs: even the row that names a provider
    // sent nothing.
    EXPECT_EQ(provider.requestCount(), 0);
}

// Help is printed and nothing starts; an unknown option is named on the error stream and
// starts nothing either.
TEST_F(CLIEndToEnd, HelpAndUnknownOptions) {
    // A null errorContains means the error stream isn't compared. In the last row -platform and
    // its value pass without complaint, since Qt understands them, and only --nosuch is named in
    // the message.
    const struct {
        QStringList args;
        int exitCode;
        bool helpOut;
        const char* errorContains;
    } cases[] = {
        {{"--help"}, 0, true, nullptr},
        {{"-h"}, 0, true, nullptr},
        {{"--halp"}, 2, false, "unknown option '--halp'"},
        {{"-platform", "offscreen", "--nosuch"}, 2, false, "unknown option '--nosuch'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        start(process, c.args);
        // A program that went on to start would not exit by itself, so running into the time limit
        // is the failure here. The assertion also keeps the lines below from reading the exit code
        // of a process that is still alive.
        ASSERT_TRUE(process.waitForFinished(talvoren::testing::scaled(15000))) << "it started instead";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Comparing with helpOut checks both directions: the usage text must be there for the help
        // rows and must be absent from standard output for the rows with an unknown option.
        EXPECT_EQ(out.startsWith(QStringLiteral("Usage: talvoren")), c.helpOut) << out.toStdString();
        if (c.helpOut) {
            EXPECT_TRUE(out.contains(QStringLiteral("--transcribe AUDIO")));
        }
        if (c.errorContains) {
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.errorContains))) << err.toStdString();
        }
    }
}

TEST_F(CLIEndToEnd, CalendarTestAndNumbersThatDoNotRead) {
    const Result calendar = run({QStringLiteral("--calendar-test")});
    EXPECT_EQ(calendar.exitCode, 0);
    // Fatal, because the next line indexes the first entry of a list that a failed run could leave
    // empty.
    ASSERT_FALSE(calendar.lines.isEmpty());
    EXPECT_EQ(calendar.lines[0], QStringLiteral("calendar access: 3 (3 = full)"));
    // A number has to be readable as it stands: letters, a unit behind the digits, and a space
    // before or after them all make the value unusable. The command is then dropped like one with
    // no value, with status 0 and no line, so no recording is attempted.
    for (const char* seconds : {"abc", "30s", " 10", "10 "}) {
        const Result r = run({QStringLiteral("--meeting-live"), QString::fromLatin1(seconds)});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.lines, QStringList()) << seconds;
    }
}

// Three shapes of prompt, chosen by the options given. A selection is quoted verbatim, with its
// three inner spaces. A conversation is placed before the instruction. A selection of nothing but
// white space counts as no selection, so the prompt is the bare instruction, and the text before
// the caret goes into the system message with its outer spaces trimmed.
TEST_F(CLIEndToEnd, CommandCases) {
    // The file ends in a line break that is passed on as it is. That is why the expected prompt
    // has three line breaks after "Me: maybe": the file's own one and the two that separate the
    // sections.
    const QString conversation = writeFile(QStringLiteral("chat.txt"), "Sam: lunch at one?\nMe: maybe\n");
    const struct {
        const char* name;
        QStringList args;
        QString systemHas;
        QString prompt;
    } cases[] = {
        {"selection",
         {QStringLiteral("--selection"), QStringLiteral("hello   world")},
         QStringLiteral("You edit text."),
         QStringLiteral("Instruction: make it shout\n\nSelected text:\nhello   world")},
        {"reply to a conversation",
         {QStringLiteral("--conversation"), conversation, QStringLiteral("--app"),
          QStringLiteral("com.tinyspeck.slackmacgap")},
         QStringLiteral(
             "\nThe result goes into com.tinyspeck.slackmacgap; format it appropriately for that app."),
         QStringLiteral(
             "The conversation on screen (newest last):\nSam: lunch at one?\nMe: maybe\n\n\nWhat the user "
             "wants to say: make it shout")},
        {"new text with the text before the caret",
         {QStringLiteral("--selection"), QStringLiteral(" \n "), QStringLiteral("--before"),
          QStringLiteral(" Dear team, ")},
         QStringLiteral("\nText before the cursor, for context: \u00abDear team,\u00bb"),
         QStringLiteral("make it shout")},
    };
    // The answer comes wrapped in a code fence with a line break after it. The expected output is
    // the bare HELLO WORLD, so this one reply also checks that the fence is taken off.
    provider.reply("POST", QStringLiteral("/chat/completions"),
                   chatAnswer(QStringLiteral("```\nHELLO WORLD\n```\n")));
    // Requests pile up over the whole loop. This index points at the first one not yet looked at:
    // with one request for each case, the first case reads request 0, the second request 1, and
    // the third request 2.
    qsizetype seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(QStringList{QStringLiteral("--command"), QStringLiteral("make it shout"),
                                         QStringLiteral("--provider"), QStringLiteral("custom")} +
                             c.args);
        ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
        // One line for the provider in use and one for the result. It must be fatal because both
        // are indexed below.
        ASSERT_EQ(r.lines.size(), 2) << r.output().toStdString();
        // The key part depends on the shared keyring, which the key test changes meanwhile.
        EXPECT_TRUE(r.lines[0].startsWith(QStringLiteral("provider: Custom (OpenAI-compatible) \u00b7 fast "
                                                         "fast-test \u00b7 smart smart-test \u00b7 key ")))
            << r.lines[0].toStdString();
        // The text inside the brackets differs from run to run, so only what stands before and
        // after it is compared.
        EXPECT_TRUE(timed(r.lines[1], QStringLiteral("command ["), QStringLiteral("]: HELLO WORLD")));
        // Exactly one more than before: a retry or a second request would break the pairing of
        // cases and requests.
        ASSERT_EQ(provider.requestCount(), seen + 1);
        const auto request = provider.request(seen++);
        // Commands go to the smart model. Getting fast-test here would mean that the wrong one of
        // the two configured models was picked.
        EXPECT_EQ(request.json().value(QStringLiteral("model")).toString(), QStringLiteral("smart-test"));
        const auto [system, prompt] = chatMessages(request);
        EXPECT_TRUE(system.contains(c.systemHas)) << system.toStdString();
        EXPECT_EQ(prompt, c.prompt);
    }
}

// The run overrides provider, language and smart model and then fails at the service. Afterwards
// the stored values must be the ones from before the run, so a failing exit path is held to the
// same rule as a successful one.
TEST_F(CLIEndToEnd, FailedCommandRestoresTheSettings) {
    setPreference(QStringLiteral("language"), QStringLiteral("de"));
    provider.reply("POST", QStringLiteral("/chat/completions"),
                   Response::json(R"({"error":{"message":"Invalid API key"}})", 401));
    const Result r =
        run({QStringLiteral("--provider"), QStringLiteral("custom"), QStringLiteral("--lang"),
             QStringLiteral("hi"), QStringLiteral("--smart-model"), QStringLiteral("other-smart"),
             QStringLiteral("--command"), QStringLiteral("write hi")});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.lines.size(), 1) << r.output().toStdString();
    // A refused request gives one line on each stream: the provider line was already printed on
    // standard output, and the reason follows on the error stream.
    ASSERT_EQ(r.errors.size(), 1) << r.output().toStdString();
    EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("error: "))) << r.errors[0].toStdString();
    // The prefix "error: " is 7 characters long, so a longer line proves that some reason follows
    // it without fixing its wording.
    EXPECT_GT(r.errors[0].size(), 7);
    EXPECT_EQ(chatMessages(provider.request(0)).first.isEmpty(), false);
    // Proof that the override was really in force during the request. Without it, the unchanged
    // settings checked below would also pass for a run that ignored its options.
    EXPECT_EQ(provider.request(0).json().value(QStringLiteral("model")).toString(),
              QStringLiteral("other-smart"));
    // This test sets only the language. The other two are the values it began with, and they
    // differ from what the run was given: groq against custom, and smart-test against other-smart.
    EXPECT_EQ(preference(QStringLiteral("provider")).toString(), QStringLiteral("groq"));
    EXPECT_EQ(preference(QStringLiteral("language")).toString(), QStringLiteral("de"));
    EXPECT_EQ(preference(QStringLiteral("smartModel.custom")).toString(), QStringLiteral("smart-test"));
}

// Every key of a settings file and its value as QSettings reads it, "key=value", in order.
QStringList settingsIn(const QString& path) {
    // The file is read through a new QSettings object in INI format, so the result is what is
    // stored on disk and not what a fixture remembers.
    QSettings conf(path, QSettings::IniFormat);
    QStringList all;
    for (const QString& key : conf.allKeys())
        all << key + QLatin1Char('=') + conf.value(key).toString();
    // Sorted so that two lists can be compared directly. Code that adds an entry to such a list
    // has to sort it again before comparing.
    all.sort();
    return all;
}

// What writes cut off mid-way leave beside a file.
QStringList leftoversBeside(const QString& path) {
    const QFileInfo info(path);
    // The pattern is a dot, the file's name, a dot and anything after it; for x.conf it finds
    // .x.conf.a1 but not x.conf itself. QDir leaves out names that begin with a dot unless Hidden
    // is asked for, so without that flag the list would be empty whatever is there.
    return QDir(info.absolutePath())
        .entryList({QLatin1Char('.') + info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

// A command's options are the command's: the user's file never has them, while it runs, when it
// is interrupted or killed at any moment, and when it ends after the user changed the same settings
// meanwhile (in the app's window, written as the app writes them).
TEST_F(CLIEndToEnd, ARunsOptionsNeverReachTheUsersFile) {
    // The user's values are chosen to differ from the options below, de against hi for the
    // language, so that an option leaking into the file changes the comparison.
    setPreference(QStringLiteral("language"), QStringLiteral("de"));
    setPreference(QStringLiteral("cleanupModel.groq"), QStringLiteral("groq-fast"));
    // Nothing left for a launch to repair: a run writes nothing of its own.
    setPreference(QStringLiteral("migrated.fastCleanup"), QStringLiteral("true"));
    setPreference(QStringLiteral("migrated.autoCleanup"), QStringLiteral("true"));
    setPreference(QStringLiteral("showAdvanced"), QStringLiteral("true"));
    // The reference for the whole test, taken after the last preparation. It holds every key, so a
    // run that adds a new key is caught as well as one that changes a value.
    const QStringList users = settingsIn(configFile());
    const QStringList options = {QStringLiteral("--provider"),      QStringLiteral("custom"),
                                 QStringLiteral("--lang"),          QStringLiteral("hi"),
                                 QStringLiteral("--smart-model"),   QStringLiteral("other-smart"),
                                 QStringLiteral("--cleanup-model"), QStringLiteral("zz"),
                                 QStringLiteral("--write-in"),      QStringLiteral("Tamil")};

    // Both ways of asking a run to stop, sent while it waits for the service's answer.
    for (const auto& [name, interrupt] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(name);
        // The count so far. Waiting for one more makes sure that the request seen below belongs to
        // this run and not to the round before.
        const qsizetype before = provider.requestCount();
        // The reply is held until the gate opens. The child therefore stays in the middle of its
        // request for as long as the test needs to look at the file and send the signal.
        auto gate = std::make_shared<talvoren::testing::Gate>();
        provider.reply("POST", QStringLiteral("/chat/completions"),
                       chatAnswer(QStringLiteral("late")).held(gate));
        QProcess process;
        start(process, options + QStringList{QStringLiteral("--command"), QStringLiteral("write hi")});
        // Once the request has arrived, the options have been read and applied. Looking at the
        // file any earlier could pass simply because the run had not come that far.
        ASSERT_TRUE(provider.waitForRequests(before + 1));
        EXPECT_EQ(provider.request(before).json().value(QStringLiteral("model")).toString(),
                  QStringLiteral("other-smart"))
            << "the run uses its options";
        EXPECT_EQ(settingsIn(configFile()), users) << "while it runs";
        talvoren::testing::signalChild(process, interrupt);
        ASSERT_TRUE(process.waitForFinished(talvoren::testing::scaled(30000)));
        // Opened only after the process has ended, so that the answer can't let the run finish
        // normally before the signal takes effect, and no held reply is left over for the next
        // round.
        gate->open();
        // QProcess reports CrashExit for a process that died of a signal. A run that caught the
        // signal and then exited with a status of its own would give NormalExit.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "the signal still ends the run";
        EXPECT_EQ(settingsIn(configFile()), users);
    }

    {
        SCOPED_TRACE("the user changes the same settings meanwhile");
        const qsizetype before = provider.requestCount();
        auto gate = std::make_shared<talvoren::testing::Gate>();
        provider.reply("POST", QStringLiteral("/chat/completions"),
                       chatAnswer(QStringLiteral("ok")).held(gate));
        QProcess process;
        start(process, options + QStringList{QStringLiteral("--command"), QStringLiteral("write hi")});
        ASSERT_TRUE(provider.waitForRequests(before + 1));
        {
            // This object lives only in the inner block, so it is gone before the gate opens and
            // the run goes on. The changes are on disk while the child is still waiting for its
            // answer.
            const std::unique_ptr<Preferences> app = PreferencesDomains::atPath(configFile());
            // The user picks hi, which is also the run's own --lang value. A run that put its
            // starting value de back at the end, or that took hi for its own leftover, would lose
            // this choice.
            ASSERT_TRUE(app->setString(QStringLiteral("language"), QStringLiteral("hi")));
            // A key that was not in the file when the run began. Writing back an old copy of the
            // whole file would drop it.
            ASSERT_TRUE(app->setString(QStringLiteral("outputLanguage"), QStringLiteral("Hindi")));
            ASSERT_TRUE(app->setString(QStringLiteral("smartModel.custom"), QStringLiteral("user-smart")));
        }
        gate->open();
        ASSERT_TRUE(process.waitForFinished(talvoren::testing::scaled(60000)));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // The expected list is the first snapshot with the user's three changes applied, and
        // nothing from the run: neither provider custom nor other-smart nor Tamil may show up.
        QStringList changed = users;
        changed.replaceInStrings(QStringLiteral("language=de"), QStringLiteral("language=hi"));
        changed.replaceInStrings(QStringLiteral("smartModel.custom=smart-test"),
                                 QStringLiteral("smartModel.custom=user-smart"));
        changed << QStringLiteral("outputLanguage=Hindi");
        // The new key was appended at the end, while settingsIn returns its list in order. Without
        // sorting, equal contents would compare as different.
        changed.sort();
        EXPECT_EQ(settingsIn(configFile()), changed) << "the user's choices made during the run stay";
        // The test's own change goes, for the rows below.
        const std::unique_ptr<Preferences> app = PreferencesDomains::atPath(configFile());
        app->setString(QStringLiteral("language"), QStringLiteral("de"));
        app->setString(QStringLiteral("smartModel.custom"), QStringLiteral("smart-test"));
        app->remove(QStringLiteral("outputLanguage"));
        // Fatal, because the thirty rounds below compare against the same snapshot. If the
        // clean-up failed, each of them would fail for a reason that has nothing to do with being
        // killed.
        ASSERT_EQ(settingsIn(configFile()), users);
    }

    // Killed at any moment of its run, as by the out-of-memory killer or a closed session.
    provider.reply("GET", QStringLiteral("/models"),
                   Response::json(R"({"data":[{"id":"whisper-test"},{"id":"fast-test"}]})"));
    // A fixed seed gives the same row of delays on each execution with the same C library, so a
    // failing round can be repeated.
    std::srand(84);
    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE(QStringLiteral("killed, round %1").arg(round).toStdString());
        QProcess process;
        start(process, options + QStringList{QStringLiteral("--models")});
        ASSERT_TRUE(process.waitForStarted(talvoren::testing::scaled(10000)));
        // The delay lies between 20 and 619 ms: a remainder of 0 gives 20, and 599 gives 619. The
        // range is meant to fall on different stages of a run, from its start to its end.
        const int ms = 20 + std::rand() % 600;
        // Used as a pause that stops early if the run finishes by itself. Its result is not
        // needed, because the state is asked for next.
        process.waitForFinished(ms);
        // A short run may already be over, and then there is no process left to signal. Such a
        // round still counts: the file is compared after it in the same way.
        if (process.state() != QProcess::NotRunning) {
            // SIGKILL can't be caught, so no clean-up code runs in the child. The file is only
            // right if nothing of the run had been written to it in the first place.
            talvoren::testing::signalChild(process, SIGKILL);
            ASSERT_TRUE(process.waitForFinished(talvoren::testing::scaled(30000)));
        }
        // Ends at the first bad round, and names the delay that led to it.
        ASSERT_EQ(settingsIn(configFile()), users) << "killed after " << ms << " ms";
    }
    // Looked at once, after all rounds: a temporary file left by any one of them would still be
    // lying there.
    EXPECT_EQ(leftoversBeside(configFile()), QStringList());
}

// Unlike a command that waits for an answer, the batch is busy with its own work from the first
// case to the last, so a signal can't rely on some wait being cut short. It still has to end the
// run, by that signal and at the first try.
TEST_F(CLIEndToEnd, AnInterruptEndsACommandThatNeverWaits) {
    // Enough cases that the batch is still running when the first lines are out.
    QByteArray body;
    // Each case is 54 bytes, so the file comes to about 10.8 MB. That is long enough to be caught
    // half-way and well below the 64 MB at which the readers refuse a file.
    for (int i = 0; i < 200000; ++i)
        body += "{\"text\":\"um so first we ship it and then we test it\"}\n";
    const QString cases = writeFile(QStringLiteral("many.jsonl"), body);
    setPreference(QStringLiteral("language"), QStringLiteral("de"));
    const int scale = talvoren::testing::buildSlowdown();
    // The grace time is 100 ms multiplied by the build's slowdown, so 300 ms with a factor of 3.
    // Slow builds get a proportionally longer time instead of failing at random.
    const QMap<QString, QString> env{
        {QStringLiteral("TALVOREN_INTERRUPT_GRACE_MS"), QString::number(100 * scale)}};
    for (const auto& [name, interrupt] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(name);
        QProcess process;
        start(process,
              {QStringLiteral("--lang"), QStringLiteral("hi"), QStringLiteral("--polish-batch"), cases}, env);
        // The first case is out only after the override is in force.
        ASSERT_TRUE(process.waitForReadyRead(talvoren::testing::scaled(60000)));
        ASSERT_EQ(preference(QStringLiteral("language")).toString(), QStringLiteral("de"))
            << "the run's own language stays the run's";
        talvoren::testing::signalChild(process, interrupt);
        ASSERT_TRUE(process.waitForFinished(talvoren::testing::scaled(30000)));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "one interrupt ends the run";
        // For a process that died of a signal, QProcess on Linux gives the signal's number as the
        // exit code. This tells an end by the signal that was sent from an end by some other one.
        EXPECT_EQ(process.exitCode(), interrupt) << "ended by that signal";
        const qsizetype lines = process.readAllStandardOutput().count('\n');
        // There is one output line for each case, so fewer than 200000 lines mean that the work
        // was really cut off and had not just finished before the signal came.
        EXPECT_LT(lines, 200000) << "the batch did not run to its end";
        EXPECT_EQ(preference(QStringLiteral("language")).toString(), QStringLiteral("de"));
    }
}

// The byte E9 opens a three-byte sequence in UTF-8, but a line break follows it, so the text can't
// be decoded. The command ends before it prints the provider line or sends anything, instead of
// passing damaged text to the service.
TEST_F(CLIEndToEnd, UnreadableConversationEndsTheCommand) {
    const Result r =
        run({QStringLiteral("--command"), QStringLiteral("reply"), QStringLiteral("--conversation"),
             writeFile(QStringLiteral("latin1.txt"), "caf\xe9\n")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lines.isEmpty());
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("error: ")));
    EXPECT_EQ(provider.requestCount(), 0);
}

// What a command reads is a file a person made: a pipe that never opens, a device without end, a
// folder or a missing file ends the command at once with the reason, and every command that failed
// says so in its status.
TEST_F(CLIEndToEnd, ReadersRefuseWhatIsNoFileAndEveryFailureExitsNonZero) {
    // Each path below is something other than a readable text file, yet most carry a .txt name, so
    // the name alone gives no hint. The checks have to look at what the path leads to.
    const QString pipe = home.filePath(QStringLiteral("never.fifo"));
    // Opening a pipe for reading blocks until somebody opens the other end, and here nobody does.
    // A reader that opens first and looks at the file type afterwards would hang until the
    // deadline.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zeros = home.filePath(QStringLiteral("zeros.txt"));
    // A link checks that the type is taken from the target. The link itself has an ordinary name,
    // but what is behind it delivers bytes without end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeros));
    const QString folder = home.filePath(QStringLiteral("a folder.txt"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString missing = home.filePath(QStringLiteral("missing.txt"));
    // mkpath makes folders all the way down, so cases.json is itself a folder. The benchmark is
    // given its parent and meets the folder where it expects its case file.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("bench/cases.json"))));
    const QString large = home.filePath(QStringLiteral("large.txt"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused. The limit comes from
        // the program's own constant, while the message in the table spells it out as 64 MB;
        // changing the constant means changing that text too.
        ASSERT_TRUE(file.resize(CLI::maxInputFileBytes + 1)) << "a sparse file: no room taken";
    }
    // Reading /dev/zero whole would pass this long before the deadline.
    m_childSetup = [] {
#ifndef __SANITIZE_ADDRESS__
        // The shift gives 4 GiB as both soft and hard limit on the child's address space, so a
        // runaway read fails in the child and doesn't exhaust the machine. The address sanitizer
        // reserves far more address space than that for itself, so its builds go without the
        // limit.
        const rlimit limit{rlim_t(4) << 30, rlim_t(4) << 30};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
    };
    FakeHttpServer feed;
    // The feed answers, but with a 404. This row is about a failed check setting the exit status,
    // not about reading a file.
    feed.reply("GET", "/updates.json", FakeHttpServer::Response::text("no such page", 404));
    const QMap<QString, QString> noFeed{{QStringLiteral("TALVOREN_UPDATE_FEED"), feed.url("/updates.json")}};
    struct Case {
        const char* name;
        QStringList args;
        QString firstLine; // the line's start
        QMap<QString, QString> env;
    };
    // Some rows give the full reason and others stop after "read: ". The latter fix only the path
    // and the beginning, and leave open which reason is printed. Since firstLine is compared as a
    // beginning, a longer message still matches.
    const Case cases[] = {
        {"a conversation from /dev/zero",
         {"--command", "reply", "--conversation", "/dev/zero"},
         "error: The file \u201c/dev/zero\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"a conversation through a link to /dev/zero",
         {"--command", "reply", "--conversation", zeros},
         "error: The file \u201c" + zeros + "\u201d couldn\u2019t be read: ",
         {}},
        {"a conversation from a pipe",
         {"--command", "reply", "--conversation", pipe},
         "error: The file \u201c" + pipe + "\u201d couldn\u2019t be read: ",
         {}},
        {"audio from a pipe",
         {"--transcribe", pipe, "--provider", "custom"},
         "error: The file \u201c" + pipe + "\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"a file transcription from a pipe",
         {"--provider", "custom", "--file", pipe},
         "error: The file \u201c" + pipe + "\u201d couldn\u2019t be read: ",
         {}},
        {"a conversation from a folder",
         {"--command", "reply", "--conversation", folder},
         "error: The file \u201c" + folder + "\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"a conversation past the ceiling",
         {"--command", "reply", "--conversation", large},
         "error: The file \u201c" + large + "\u201d couldn\u2019t be read: it\u2019s larger than 64 MB",
         {}},
        {"a missing conversation",
         {"--command", "reply", "--conversation", missing},
         "error: The file \u201c" + missing + "\u201d couldn\u2019t be read: No such file or directory",
         {}},
        {"audio from /dev/zero",
         {"--transcribe", zeros, "--provider", "custom"},
         "error: The file \u201c" + zeros + "\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"audio from a folder",
         {"--transcribe", folder, "--provider", "custom"},
         "error: The file \u201c" + folder + "\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"missing audio",
         {"--transcribe", missing, "--provider", "custom"},
         "error: The file \u201c" + missing + "\u201d couldn\u2019t be read: No such file or directory",
         {}},
        {"a file transcription from /dev/zero",
         {"--provider", "custom", "--file", zeros},
         "error: The file \u201c" + zeros + "\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"a file transcription from a folder",
         {"--provider", "custom", "--file", folder},
         "error: The file \u201c" + folder + "\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"a case file from a pipe",
         {"--polish-batch", pipe},
         "error: The file \u201c" + pipe + "\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"a case file that is a folder",
         {"--polish-batch", folder},
         "error: The file \u201c" + folder + "\u201d couldn\u2019t be read: it isn\u2019t a regular file",
         {}},
        {"grammar cases from a pipe",
         {"--grammar-eval", pipe},
         "error: The file \u201c" + pipe + "\u201d couldn\u2019t be read: ",
         {}},
        {"commitment cases from /dev/zero",
         {"--commitments-eval", zeros},
         "error: The file \u201c" + zeros + "\u201d couldn\u2019t be read: ",
         {}},
        {"benchmark cases that are a folder",
         {"--benchmark", home.filePath("bench")},
         "error: The file \u201c" + home.filePath("bench/cases.json") + "\u201d couldn\u2019t be read: ",
         {}},
        {"an update check that fails", {"--check-update"}, "update check failed: ", noFeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.args, c.env);
        EXPECT_EQ(r.exitCode, 1) << r.output().toStdString();
        // One matching error line is enough. A command may print other lines before or after it,
        // and their order is not part of this check.
        EXPECT_TRUE(std::any_of(r.errors.begin(), r.errors.end(), [&](const QString& line) {
            return line.startsWith(c.firstLine);
        })) << r.output().toStdString();
    }
    // The rows that name a provider would have uploaded something if the input had been accepted.
    // One count at the end covers all of them.
    EXPECT_EQ(provider.requestCount(), 0);
}

// With no sound server to record from, a recording command says it could not start and fails.
TEST_F(CLIEndToEnd, ARecordingThatCannotStartFailsTheCommand) {
    // The address names a socket that was never created, so the connection fails at once. The
    // result then doesn't depend on whether the machine has a sound server or a microphone.
    const QMap<QString, QString> noServer{
        {QStringLiteral("PULSE_SERVER"),
         QStringLiteral("unix:") + home.filePath(QStringLiteral("no-server"))}};
    const struct {
        QStringList args;
        QString lastLine;
    } cases[] = {
        {{"--mic-test", "0.5"}, "couldn't start: noInput"},
        {{"--meeting-live", "1"}, "couldn't start recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = run(c.args, noServer);
        EXPECT_EQ(r.exitCode, 1) << r.output().toStdString();
        ASSERT_FALSE(r.errors.isEmpty());
        // Only the last error line is compared, so notices printed before the command gives up
        // don't matter.
        EXPECT_EQ(r.errors.last(), c.lastLine);
    }
}

// The key given through the environment must be used for the request, and the keyring must be the
// same after the run as before it, both with no key stored and with one stored.
TEST_F(CLIEndToEnd, KeyFromTheEnvironmentIsNeverStored) {
    SecretStore& keyring = Keychain::systemStore();
    // The test needs a working Secret Service. Machines without one skip it, which shows up as
    // skipped and not as passed.
    if (!keyring.isAvailable()) GTEST_SKIP() << "no Secret Service on this session bus";
    provider.reply("POST", QStringLiteral("/chat/completions"), chatAnswer(QStringLiteral("ok")));
    const QString account = QStringLiteral("custom");
    // The keyring belongs to the whole session, so the value found here is put back at the end.
    // Other tests that print the key state may see the changes made in between.
    const QString before = Keychain::get(keyring, account);
    // The second value has a space on each side. It is read back exactly like that, so a run that
    // trimmed the stored key and saved it again would be noticed.
    for (const std::optional<QString>& stored :
         {std::optional<QString>(), std::optional(QStringLiteral(" stored key "))}) {
        SCOPED_TRACE(stored.value_or(QStringLiteral("(none)")).toStdString());
        // An absent value is passed on as an empty string, and the read at the end of the round
        // expects no entry then. Storing an empty key therefore amounts to having none.
        Keychain::set(keyring, stored.value_or(QString()), account);
        const Result r = run({QStringLiteral("--provider"), QStringLiteral("custom"),
                              QStringLiteral("--command"), QStringLiteral("hi")},
                             {{QStringLiteral("TALVOREN_API_KEY"), QStringLiteral(" env-key \n")}});
        ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
        EXPECT_TRUE(r.lines[0].endsWith(QStringLiteral("key set")));
        // The variable holds spaces and a line break around the key, and the header must not: a
        // line break there would end the header line. The last request is taken because the list
        // grows with each round.
        EXPECT_EQ(provider.requests().last().header("Authorization"), QByteArray("Bearer env-key"));
        // Read straight from the store and not through Keychain::get, so that no helper can tidy
        // up the value before it is compared.
        EXPECT_EQ(keyring.read(QString::fromLatin1(Keychain::service), account), stored);
    }
    Keychain::set(keyring, before, account);
}

// Goes through a whole sync against a fake service: refused codes, a first upload to an empty
// account, a merge with stored data, and three ways to fail.
TEST_F(CLIEndToEnd, SyncTestFetchesMergesAndUploads) {
    testing::FakeSyncService service;
    const QMap<QString, QString> env{{QStringLiteral("TALVOREN_SYNC_URL"), service.url()}};
    const QString code = QStringLiteral("R5TWH8NB3ZPYK6VM");
    // Derived here from the same code as the program uses, so the test can look up the stored
    // entry by its id and open or seal the contents with its key.
    const auto keys = *SyncCrypto::keys(code);

    // Only the last character differs from the valid code, M against U. That is enough for the
    // code to be refused on the spot with the usage line, before the service is asked.
    const Result usage = run({QStringLiteral("--sync-test"), QStringLiteral("R5TW-H8NB-3ZPY-K6VU")}, env);
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_EQ(usage.lines, QStringList());
    EXPECT_EQ(usage.errors, QStringList{"usage: --sync-test CODE [--word W]"});
    EXPECT_EQ(run({QStringLiteral("--sync-test")}, env).errors,
              QStringList{"usage: --sync-test CODE [--word W]"});
    // Covers the mistyped code and the absent one together.
    EXPECT_EQ(service.server.requestCount(), 0);

    // The same code in lower case and with dashes. That the upload is found below under the id
    // derived from the plain form shows that both spellings lead to the same account.
    Result r = run({QStringLiteral("--sync-test"), QStringLiteral("r5tw-h8nb-3zpy-k6vm")}, env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.lines, (QStringList{"remote: none", "uploaded: [\"FromMac\"]"}));
    // Opening the upload with the key derived in the test shows that the service got a sealed
    // payload which only needs the code to be read.
    const auto first = SyncCrypto::open(keys.key, *service.stored(keys.id));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->styles.size(), 1);
    EXPECT_EQ(first->styles[0], (SyncCrypto::Style{"com.apple.mail", "Mail", "formal"}));

    SyncCrypto::Payload remote;
    remote.dictionary = {QStringLiteral("kafka"), QStringLiteral("Priya")};
    remote.snippets = {{QStringLiteral("sig"), QStringLiteral("Best")}};
    // Replaces what the first run uploaded, so the next run meets a dictionary and a snippet it
    // didn't write itself.
    service.store(keys.id, *SyncCrypto::seal(keys.key, remote));
    // The stored word is kafka and the run brings Kafka. The upload has the two words Kafka and
    // Priya and not three: words that differ only in letter case count as one, and the run's
    // spelling wins.
    r = run({QStringLiteral("--sync-test"), code, QStringLiteral("--word"), QStringLiteral("Kafka")}, env);
    EXPECT_EQ(r.lines, (QStringList{"remote: [\"kafka\", \"Priya\"] snippets=[\"sig\"] styles=[]",
                                    "uploaded: [\"Kafka\", \"Priya\"]"}));

    // The three rows fail at different steps: the fetch is refused, the fetch succeeds but its
    // data can't be opened, and the upload is refused. Each has its own message.
    const struct {
        QByteArray method;
        FakeHttpServer::Response reply;
        QString line;
    } failures[] = {
        {"GET", FakeHttpServer::Response::text("down", 503),
         "error: Couldn't reach Talvoren sync. It'll retry."},
        {"GET", FakeHttpServer::Response::json(QJsonObject{{"data", "AAAA"}}),
         "error: The synced data couldn't be unlocked with this code."},
        {"PUT", FakeHttpServer::Response::json(QJsonObject{}, 500),
         "error: Couldn't save to Talvoren sync. It'll retry."},
    };
    for (const auto& f : failures) {
        // A new service for each row, so no earlier failure or stored data plays a part and its
        // request count starts at zero.
        testing::FakeSyncService failing;
        failing.failWith(f.method, f.reply);
        r = run({QStringLiteral("--sync-test"), code},
                {{QStringLiteral("TALVOREN_SYNC_URL"), failing.url()}});
        EXPECT_EQ(r.exitCode, 1) << "a sync that failed fails the command";
        EXPECT_EQ(r.errors.last(), f.line);
        // After a failed fetch or data that can't be opened, nothing may be uploaded, because that
        // would overwrite what the account holds. In the PUT row exactly one upload is tried, so
        // the run itself doesn't repeat it.
        EXPECT_EQ(failing.requests("PUT").size(), f.method == "PUT" ? 1 : 0);
    }
}

// The feed names an archive and its checksum, and the signature is fetched from the same address
// with .sig added. The command goes through all three checks and reads the version inside, but
// leaves no trace on the system.
TEST_F(CLIEndToEnd, CheckUpdateVerifiesASignedReleaseAndInstallsNothing) {
    testing::ReleaseFixture release;
    FakeHttpServer feed;
    // The checksum, the signature and the served body are all made from these same bytes. Anything
    // that changes the archive has to come before them.
    const QByteArray archive = release.archive(QStringLiteral("9.1.0"));
    feed.reply("GET", "/updates.json",
               FakeHttpServer::Response::json(
                   QJsonObject{{"version", "9.1.0"},
                               {"url", feed.url("/Talvoren-9.1.0.tar.gz")},
                               {"sha256", QString::fromLatin1(Crypto::sha256Hex(archive))},
                               {"notes", QJsonArray{"New"}}}));
    feed.reply("GET", "/Talvoren-9.1.0.tar.gz",
               FakeHttpServer::Response::text(archive, 200, "application/gzip"));
    feed.reply("GET", "/Talvoren-9.1.0.tar.gz.sig", FakeHttpServer::Response::text(release.sign(archive)));
    // The release is signed with a key made for the test, so its public half has to be handed to
    // the program through the environment for the signature to pass.
    QMap<QString, QString> env{
        {QStringLiteral("TALVOREN_UPDATE_FEED"), feed.url("/updates.json")},
        {QStringLiteral("TALVOREN_RELEASE_KEY"), QString::fromLatin1(release.publicKeyBase64())}};
    Result r = run({QStringLiteral("--check-update")}, env);
    EXPECT_EQ(r.exitCode, 0);
    // The expected line takes the built version from TALVOREN_VERSION. It holds while that version
    // is lower than the 9.1.0 the feed offers.
    EXPECT_EQ(r.lines,
              QStringList{
                  QStringLiteral("feed 9.1.0 (newer than %1); checksum ok; signature ok; app inside is 9.1.0")
                      .arg(QStringLiteral(TALVOREN_VERSION))});
    // A manual check doesn't mark the version as announced, so it can't silence a later notice
    // about the same version.
    EXPECT_FALSE(preference(QStringLiteral("update.announced")).isValid());
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral(".local/opt"))));

    // The built-in key did not sign this release.
    env.remove(QStringLiteral("TALVOREN_RELEASE_KEY"));
    // The archive and the checksum are the same as before and only the key differs, so the failure
    // comes from the signature alone. It also shows that a matching checksum is not enough.
    r = run({QStringLiteral("--check-update")}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, QStringList());
    EXPECT_EQ(r.errors,
              QStringList{"update check failed: The new version isn't signed by Talvoren's developer, so it "
                          "wasn't installed. (bad signature)"});
}

TEST_F(CLIEndToEnd, ScreenTextWritesTheFrontWindowsText) {
    const QString path = home.filePath(QStringLiteral("screen.txt"));
    Result r = run({QStringLiteral("--screen-text"), path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.lines.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The text opens with the app's line. What comes after it depends on the window that happens
    // to be in front, so it isn't compared.
    EXPECT_TRUE(text.startsWith(QStringLiteral("app: "))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\n')) >= 1, true);
    // Text from the screen can be private, so neither the group nor other users may read the file.
    // Masking the two bits leaves the owner's rights out of the comparison.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // The folder doesn't exist and isn't created for the user. A result that can't be written has
    // to show in the exit status.
    r = run({QStringLiteral("--screen-text"), home.filePath(QStringLiteral("missing/dir/screen.txt"))});
    EXPECT_NE(r.exitCode, 0);
}

// A GTK window in front: its text is read without a hang, and with the window stopped the first
// signal still ends the run, whatever it is waiting for.
TEST_F(CLIEndToEnd, ScreenTextReadsAGtkWindowAndASignalEndsIt) {
    // A real window is opened here, so the test is skipped where there is no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the private desktop";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
        << "zenity is missing: scripts/setup --tests installs it";
    // Held until the test ends. Which window is in front is one state for the whole desktop, and
    // another test opening its window meanwhile would change what is read.
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    QProcess zenity;
    const QString label = QStringLiteral("Where the meeting notes should go today");
    zenity.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=Screen probe"),
                                            QStringLiteral("--text=") + label});
    ASSERT_TRUE(zenity.waitForStarted(talvoren::testing::scaled(10000)));
    // A started process doesn't have a window yet. Waiting until the front window belongs to this
    // process id makes sure that the program reads this window and not the one in front before it.
    ASSERT_TRUE(talvoren::testing::waitFor([&] {
        const auto app = talvoren::X11Workspace::shared().frontmostApplication();
        return app && app->processIdentifier == zenity.processId();
    }));

    const QString path = home.filePath(QStringLiteral("screen.txt"));
    Result r = run({QStringLiteral("--screen-text"), path});
    EXPECT_EQ(r.exitCode, 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(label));

    // A stopped process keeps its window in front but no longer answers questions about its
    // contents. A reader that asks it has to wait, which is the situation the signal must be able
    // to end.
    talvoren::testing::signalChild(zenity, SIGSTOP);
    for (const auto& [name, interrupt] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(name);
        QProcess process;
        start(process, {QStringLiteral("--screen-text"), home.filePath(QStringLiteral("late.txt"))});
        ASSERT_TRUE(process.waitForStarted(talvoren::testing::scaled(10000)));
        // Sent right after the start, without waiting for a sign from the run. The signal may
        // therefore arrive before the reading has begun or during it, and one is enough in either
        // case.
        talvoren::testing::signalChild(process, interrupt);
        EXPECT_TRUE(process.waitForFinished(talvoren::testing::scaled(8000)))
            << "one signal must end the run";
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        // Reached with a live process only if the expectation above failed. It is then ended by
        // force so that it doesn't carry over into the next round.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(talvoren::testing::scaled(5000));
        }
    }
    talvoren::testing::signalChild(zenity, SIGCONT);
    zenity.kill();
    zenity.waitForFinished(talvoren::testing::scaled(5000));
}

TEST_F(CLIEndToEnd, PolishBatchPrintsOneObjectPerCase) {
    // Two lines hold an object whose text is a string, and these two give output. The blank lines,
    // the empty object, the number as text, the line that isn't JSON and the array are passed over
    // without an error and without changing the exit status.
    const QString cases = writeFile(QStringLiteral("cases.jsonl"),
                                    "{\"text\": \"um so we need milk and eggs\"}\n"
                                    "\n   \t\n{}\n{\"text\": 7}\nnot json\n[1]\n"
                                    "{\"text\": \"send it to a/b dot com\", \"tone\": \"formal\", "
                                    "\"regional\": \"india\", \"lists\": false, "
                                    "\"dictionary\": [\"Talvoren\"], \"profanity\": \"nope\"}\n");
    const Result r = run({QStringLiteral("--polish-batch"), cases});
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 2) << r.output().toStdString();

    // The options are filled in by position, so the order must follow the fields of
    // TextPolish::Options. In the second row the sixth value is false because of "lists": false.
    // The unknown profanity value "nope" falls back to cleanUp, the same as in the first row,
    // which names none.
    const struct {
        QString text;
        Tone tone;
        RegionalFormat region;
        TextPolish::Options options;
    } expected[] = {
        {QStringLiteral("um so we need milk and eggs"),
         Tone::casual,
         RegionalFormat::none,
         {ProfanityMode::cleanUp, {}, true, Tone::casual, false, true, QStringLiteral("\u2022 "), false}},
        {QStringLiteral("send it to a/b dot com"),
         Tone::formal,
         RegionalFormat::india,
         {ProfanityMode::cleanUp,
          {QStringLiteral("Talvoren")},
          true,
          Tone::formal,
          false,
          false,
          QStringLiteral("\u2022 "),
          false}},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QString line = r.lines[i];
        // Checked on the raw text, because QJsonObject returns its keys in sorted order and so
        // can't show which one was written first.
        EXPECT_TRUE(line.startsWith(QStringLiteral("{\"fast\":"))) << line.toStdString();
        const QStringList keys = QJsonDocument::fromJson(line.toUtf8()).object().keys();
        EXPECT_EQ(keys, (QStringList{"fast", "listItems", "listKind", "polish", "rules", "spoken"}));
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        const auto& e = expected[i];
        // The expected values are worked out with the same functions that the program links. This
        // checks which steps the command applies and in what order, and stays right when the
        // wording rules change.
        EXPECT_EQ(object.value("polish").toString(),
                  TextPolish::apply(Regional::apply(e.text, e.region), e.options));
        const QString spoken = SpokenEnglish::fix(e.text);
        EXPECT_EQ(object.value("spoken").toString(), spoken);
        // The longest chain: spoken forms first, then code terms, then the clean-up rules with the
        // case's tone, then the regional format and the final polish. Changing this order can
        // change the text.
        EXPECT_EQ(object.value("rules").toString(),
                  TextPolish::apply(
                      Regional::apply(Cleanup::rules(CodeTerms::apply(spoken), e.tone, false), e.region),
                      e.options));
        EXPECT_EQ(object.value("listKind").toString(), QStringLiteral("none"));
        // With -1 as the default, an absent or wrongly typed value can't pass for 0.
        EXPECT_EQ(object.value("listItems").toInt(-1), 0);
    }
    // Slashes inside strings are written escaped.
    EXPECT_FALSE(r.lines[1].contains(QStringLiteral("a/b")));
    EXPECT_TRUE(r.lines[1].contains(QStringLiteral("a\\/b")));

    const QString other = home.filePath(QStringLiteral("other.jsonl"));
    // An empty file is a batch of no cases and succeeds. The other one begins with the bytes FF
    // FE, which can't occur in UTF-8, and is refused as a whole although a readable object follows
    // them.
    for (const QByteArray& body : {QByteArray(), QByteArray("\xff\xfe{\"text\":\"x\"}\n")}) {
        writeFile(QStringLiteral("other.jsonl"), body);
        const Result unread = run({QStringLiteral("--polish-batch"), other});
        EXPECT_EQ(unread.exitCode, body.isEmpty() ? 0 : 1) << "a file it cannot read fails the command";
        EXPECT_EQ(unread.lines, QStringList());
        EXPECT_EQ(unread.errors, body.isEmpty() ? QStringList()
                                                : QStringList{"error: The file \u201c" + other +
                                                              "\u201d isn\u2019t UTF-8 text"});
    }
    const QString absent = home.filePath(QStringLiteral("missing.jsonl"));
    const Result missing = run({QStringLiteral("--polish-batch"), absent});
    EXPECT_EQ(missing.errors, QStringList{"error: The file \u201c" + absent +
                                          "\u201d couldn\u2019t be read: No such file or directory"});
    EXPECT_EQ(missing.exitCode, 1);
    // What never ends, or never begins, is no case file: read no further than a ceiling.
    const QString pipe = home.filePath(QStringLiteral("cases.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The device and the pipe give the same message as in the other readers, and the command ends
    // by itself in both cases.
    for (const QString& endless : {QStringLiteral("/dev/zero"), pipe}) {
        SCOPED_TRACE(endless.toStdString());
        const Result refused = run({QStringLiteral("--polish-batch"), endless});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.errors, QStringList{"error: The file \u201c" + endless +
                                              "\u201d couldn\u2019t be read: it isn\u2019t a regular file"});
    }
}

// Spoken English made at test time, and a long take of it with pauses between the sentences.
class CLIAudioEndToEnd : public CLIEndToEnd {
protected:
    // What the fake service answers to each upload, whatever the audio holds. It has no capitals
    // or punctuation and so differs from the polished text, which lets a test tell the two stages
    // apart in the output.
    const QString heardText =
        QStringLiteral("hello team the build is ready please review the report by friday");
    const QString polishedText =
        QStringLiteral("Hello team, the build is ready. Please review the report by Friday.");
    // Path of the finished take: 16 kHz, mono, 16 bits. The constructor sets it, so it can be used
    // from the start of each test.
    QString speech;

    CLIAudioEndToEnd() {
        const QString spoken = home.filePath(QStringLiteral("spoken.wav"));
        // Two steps, because the speech tool writes at its own sample rate and the second tool
        // brings it to the one needed. The option -D switches dithering off, so the same input
        // gives the same samples each time.
        talvoren::testing::runTool(
            QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("160"),
             QStringLiteral("-w"), spoken,
             QStringLiteral("Hello team, the build is ready. Please review the report by Friday.")});
        speech = home.filePath(QStringLiteral("speech.wav"));
        talvoren::testing::runTool(QStringLiteral("sox"),
                                   {QStringLiteral("-D"), spoken, QStringLiteral("-r"),
                                    QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                    QStringLiteral("-b"), QStringLiteral("16"), speech});
        // Both replies are the defaults for these tests. A test that registers another one for the
        // same path gets that one instead.
        provider.reply("POST", QStringLiteral("/audio/transcriptions"),
                       Response::json(QJsonObject{{QStringLiteral("text"), heardText},
                                                  {QStringLiteral("language"), QStringLiteral("english")}}));
        provider.reply("POST", QStringLiteral("/chat/completions"), chatAnswer(polishedText));
    }

    // About 24 s: the sentence four times with 1.5 s of silence after each.
    QString longTake() {
        const QString path = home.filePath(QStringLiteral("long.wav"));
        // The effects run in the order given: the silence is added first and the result is then
        // repeated three more times. With a sentence of about 4.5 s that makes 4 × 6 s = 24 s. In
        // the opposite order there would be one pause, at the very end, and no place to cut.
        talvoren::testing::runTool(QStringLiteral("sox"),
                                   {QStringLiteral("-D"), speech, path, QStringLiteral("pad"),
                                    QStringLiteral("0"), QStringLiteral("1.5"), QStringLiteral("repeat"),
                                    QStringLiteral("3")});
        return path;
    }

    QList<FakeHttpServer::Request> requestsTo(const QString& path) const {
        QList<FakeHttpServer::Request> out;
        // Compares the whole path and keeps the order of arrival, so the last entry is the newest
        // request to that address.
        for (const auto& r : provider.requests())
            if (r.path == path) out << r;
        return out;
    }
};

::testing::AssertionResult matches(const QString& line, const QString& pattern) {
    // The pattern is tied to both ends, so it must describe the whole line. One with alternatives
    // needs its own brackets, as the two anchors would otherwise belong to its first and last
    // alternative.
    const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
    if (re.match(line).hasMatch()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "line: " << line.toStdString() << "\npattern: " << pattern.toStdString();
}

// A short take goes through the whole path of a dictation: silence trimmed, uploaded, cleaned up
// by the service and fitted to the text before the caret. The four lines are the provider, the
// audio lengths, the raw text and the final text.
TEST_F(CLIAudioEndToEnd, TranscribeAShortTakeAsADictation) {
    const Result r =
        run({QStringLiteral("--transcribe"), speech, QStringLiteral("--provider"), QStringLiteral("custom"),
             QStringLiteral("--vocab"), QStringLiteral("Talvoren, Kestrel"), QStringLiteral("--cleanup"),
             QStringLiteral("api"), QStringLiteral("--app"), QStringLiteral("com.acme.Mailer"),
             QStringLiteral("--before"), QStringLiteral("Hi")});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    ASSERT_EQ(r.lines.size(), 4) << r.output().toStdString();
    EXPECT_TRUE(matches(
        r.lines[1], QStringLiteral("audio: 4\\.\\d\\ds → trimmed \\d\\.\\d\\ds \\(voiced \\d\\.\\d\\ds\\)")));
    // The service answers with "english" and the line shows English, so the language is printed by
    // its display name and not as it came in.
    EXPECT_TRUE(timed(r.lines[2], QStringLiteral("raw [whisper-test, "),
                      QStringLiteral("] (detected: English): ") + heardText));
    // The text continues "Hi", so it is set apart by one space inside the quotes.
    EXPECT_TRUE(timed(r.lines[3], QStringLiteral("final [api, "),
                      QStringLiteral("]: \" ") + polishedText + QStringLiteral("\"")));

    const auto uploads = requestsTo(QStringLiteral("/audio/transcriptions"));
    ASSERT_EQ(uploads.size(), 1);
    // The words from --vocab travel as the prompt of the transcription request. Only their
    // presence is checked, since the prompt may hold more.
    EXPECT_TRUE(
        uploads[0].part(QStringLiteral("prompt"))->text().contains(QStringLiteral("Talvoren, Kestrel")));
    // A short take goes up as WAV. The long one in the next test is sent compressed.
    EXPECT_EQ(uploads[0].part(QStringLiteral("file"))->contentType, QByteArray("audio/wav"));
    const auto chats = requestsTo(QStringLiteral("/chat/completions"));
    ASSERT_FALSE(chats.isEmpty());
    const auto [system, prompt] = chatMessages(chats.last());
    // The two messages are joined because it doesn't matter here which of them carries the heard
    // text, only that the clean-up was asked to work on it.
    EXPECT_TRUE((system + prompt).contains(heardText)) << (system + prompt).toStdString();
}

TEST_F(CLIAudioEndToEnd, LongTakeShowsItsUploadSizes) {
    const Result r = run(
        {QStringLiteral("--transcribe"), longTake(), QStringLiteral("--provider"), QStringLiteral("custom")});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    // One line more than for a short take: the sizes of both formats, placed before the raw text.
    ASSERT_EQ(r.lines.size(), 5) << r.output().toStdString();
    EXPECT_TRUE(matches(r.lines[2], QStringLiteral("upload size: wav \\d+ KB, aac \\d+ KB")));
    // Without --before the text is printed as it is, with no space added.
    EXPECT_TRUE(r.lines[4].endsWith(QStringLiteral("]: \"") + polishedText + QStringLiteral("\"")));
    const auto uploads = requestsTo(QStringLiteral("/audio/transcriptions"));
    ASSERT_EQ(uploads.size(), 1);
    // With about 24 s of audio the compressed form is the one that is sent, still in a single
    // upload.
    EXPECT_EQ(uploads[0].part(QStringLiteral("file"))->contentType, QByteArray("audio/mp4"));
}

TEST_F(CLIAudioEndToEnd, TranscriptionErrorEndsTheRun) {
    // Takes the place of the reply registered by the constructor, so it has to come before the
    // run.
    provider.reply("POST", QStringLiteral("/audio/transcriptions"),
                   Response::json(R"({"error":{"message":"no such model"}})", 400));
    const Result r =
        run({QStringLiteral("--transcribe"), speech, QStringLiteral("--provider"), QStringLiteral("custom")});
    EXPECT_EQ(r.exitCode, 1);
    // The take is measured and trimmed before it is sent. The provider and audio lines are
    // therefore already out when the service refuses, and no raw or final line follows.
    ASSERT_EQ(r.lines.size(), 2) << r.output().toStdString();
    EXPECT_TRUE(r.lines[1].startsWith(QStringLiteral("audio: ")));
    ASSERT_EQ(r.errors.size(), 1) << r.output().toStdString();
    EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("error: ")));
    EXPECT_EQ(preference(QStringLiteral("provider")).toString(), QStringLiteral("groq"));

    const Result missing =
        run({QStringLiteral("--transcribe"), home.filePath(QStringLiteral("missing.wav"))});
    EXPECT_EQ(missing.exitCode, 1);
    // A missing file is noticed before anything is printed, the provider line included.
    EXPECT_TRUE(missing.lines.isEmpty());
    ASSERT_EQ(missing.errors.size(), 1);
    EXPECT_TRUE(missing.errors[0].startsWith(QStringLiteral("error: ")));
}

// A given file is not treated as a dictation: its name and its bytes go up unchanged, without
// trimming or conversion. The final text gets a line of its own below its heading, as it may run
// over several lines.
TEST_F(CLIAudioEndToEnd, FileGoesUpWholeAndIsCleanedUpAsLongText) {
    const Result r =
        run({QStringLiteral("--provider"), QStringLiteral("custom"), QStringLiteral("--file"), speech});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    ASSERT_EQ(r.lines.size(), 4) << r.output().toStdString();
    EXPECT_TRUE(timed(r.lines[1], QStringLiteral("file raw ["), QStringLiteral("]: ") + heardText));
    EXPECT_EQ(r.lines[2], QStringLiteral("file final [api]:"));
    EXPECT_EQ(r.lines[3], polishedText);
    const auto uploads = requestsTo(QStringLiteral("/audio/transcriptions"));
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].part(QStringLiteral("file"))->filename, QStringLiteral("speech.wav"));
    QFile original(speech);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Byte for byte the same as the file on disk, which rules out any re-encoding on the way.
    EXPECT_EQ(uploads[0].part(QStringLiteral("file"))->data, original.readAll());
}

// A service's escape sequences never reach the terminal: the title is not set, the screen not
// cleared. Lines and tabs of the cleaned-up text stay.
TEST_F(CLIAudioEndToEnd, AServicesControlCharactersArePrintedAsText) {
    // Holds a sequence that sets the window title, a bell, a carriage return, one that clears the
    // screen, and a colour change opened by the single character U+009B instead of the usual two.
    // Dropping only the escape character would leave that last one working.
    const QString hostile = QStringLiteral("\x1b]0;owned\x07hello\r\x1b[2J\u009b31m team");
    provider.reply("POST", QStringLiteral("/audio/transcriptions"),
                   Response::json(QJsonObject{{QStringLiteral("text"), hostile},
                                              {QStringLiteral("language"), QStringLiteral("english")}}));
    provider.reply("POST", QStringLiteral("/chat/completions"),
                   chatAnswer(QStringLiteral("Hello\n\tteam\x1b[8m\u0085")));
    for (const QStringList& args :
         {QStringList{QStringLiteral("--provider"), QStringLiteral("custom"), QStringLiteral("--file"),
                      speech},
          QStringList{QStringLiteral("--transcribe"), speech, QStringLiteral("--provider"),
                      QStringLiteral("custom"), QStringLiteral("--cleanup"), QStringLiteral("api")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // Started directly because the whole output is looked at character by character, line
        // breaks included, and not as a list of lines.
        QProcess process;
        start(process, args);
        ASSERT_TRUE(process.waitForFinished(talvoren::testing::scaled(120000)));
        EXPECT_EQ(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        for (const QChar c : out) {
            // Refuses the ranges 00–1F and 7F–9F, apart from line break and tab. A carriage return
            // is refused too, since it would let later text cover what was printed before it.
            const char16_t u = c.unicode();
            EXPECT_FALSE((u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u <= 0x9f))
                << "U+" << std::hex << int(u) << " in:\n"
                << out.toStdString();
        }
        // The service's reply comes in without its control characters; what is left is printed.
        EXPECT_TRUE(out.contains(QStringLiteral("]0;ownedhello[2J31m team"))) << out.toStdString();
    }
}

// The same take goes two ways: cut at the pauses and sent in pieces while it plays, and sent once
// as a whole. The eleven lines report the time and text of both, so their order is fixed here.
TEST_F(CLIAudioEndToEnd, StreamTestCutsAtPausesAndComparesTheRoads) {
    const Result r = run({QStringLiteral("--stream-test"), longTake(), QStringLiteral("--provider"),
                          QStringLiteral("custom")});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    const QString out = r.output();
    ASSERT_EQ(r.lines.size(), 11) << out.toStdString();
    EXPECT_TRUE(
        matches(r.lines[1], QStringLiteral("  chunk 1 sent at \\d+\\.\\ds \\(\\d+\\.\\ds of audio\\)")));
    EXPECT_TRUE(
        matches(r.lines[2], QStringLiteral("  chunk 2 sent at \\d+\\.\\ds \\(\\d+\\.\\ds of audio\\)")));
    EXPECT_TRUE(timed(r.lines[3], QStringLiteral("streamed: release → transcript "),
                      QStringLiteral(" (2 chunks + tail)")));
    EXPECT_TRUE(matches(
        r.lines[4], QStringLiteral("streamed polish: transcript → text \\d+ ms, release → text \\d+ ms")));
    // Two chunks and the tail make three pieces, and the fake service answers each with the same
    // sentence, hence three copies. The take has four sentences, so a piece can hold more than
    // one.
    EXPECT_EQ(r.lines[5],
              QStringLiteral("streamed polished: ") + QStringList(3, polishedText).join(QLatin1Char(' ')));
    EXPECT_TRUE(
        timed(r.lines[6], QStringLiteral("whole polish: transcript → text "), QStringLiteral(" [api]")));
    EXPECT_EQ(r.lines[7], QStringLiteral("whole polished: ") + polishedText);
    EXPECT_TRUE(timed(r.lines[8], QStringLiteral("one-shot: release → transcript "), QString()));
    EXPECT_EQ(r.lines[9],
              QStringLiteral("streamed text: ") + QStringList(3, heardText).join(QLatin1Char(' ')));
    // The whole take is one upload and so gives a single copy. The difference to the line above
    // tells the two ways apart.
    EXPECT_EQ(r.lines[10], QStringLiteral("one-shot text: ") + heardText);
    // Two chunks, the tail and the one-shot upload.
    EXPECT_EQ(requestsTo(QStringLiteral("/audio/transcriptions")).size(), 4);
}

TEST_F(CLIAudioEndToEnd, ShortStreamIsAllTail) {
    const Result r = run(
        {QStringLiteral("--stream-test"), speech, QStringLiteral("--provider"), QStringLiteral("custom")});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    // Seven lines, four fewer than for the long take: the two chunk lines are absent, and so are
    // the two lines about polishing while streaming. The report of the whole polish therefore
    // moves up to the third line.
    ASSERT_EQ(r.lines.size(), 7) << r.output().toStdString();
    EXPECT_TRUE(timed(r.lines[1], QStringLiteral("streamed: release \u2192 transcript "),
                      QStringLiteral(" (0 chunks + tail)")));
    EXPECT_TRUE(r.lines[2].startsWith(QStringLiteral("whole polish: ")));
}

TEST_F(CLIAudioEndToEnd, PreviewReplaysTheFileToTheLiveRecogniser) {
    // Tamil has no recogniser ready here, so the preview ends at once with the reason and doesn't
    // fall back to the service.
    const Result notReady =
        run({QStringLiteral("--preview"), speech, QStringLiteral("--lang"), QStringLiteral("ta")});
    EXPECT_EQ(notReady.exitCode, 1);
    EXPECT_EQ(notReady.lines, QStringList());
    EXPECT_EQ(notReady.errors, QStringList{QStringLiteral("error: preview: on-device model not ready")});

    const Result r =
        run({QStringLiteral("--preview"), speech, QStringLiteral("--lang"), QStringLiteral("en")});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    ASSERT_FALSE(r.lines.isEmpty());
    // The recognised words are left open, because a real recogniser listens to a synthetic voice
    // here. Only the shape of the line is fixed.
    EXPECT_TRUE(matches(r.lines.last(), QStringLiteral("preview final \\[\\d+ updates, \\d+ ms\\]: .*")));
    // All lines but the last are live updates. There may be none, and the bound i + 1 < size then
    // skips the loop.
    for (qsizetype i = 0; i + 1 < r.lines.size(); ++i)
        EXPECT_TRUE(r.lines[i].startsWith(QStringLiteral("  live: ")));
    // Neither run contacted the service: the preview works on the device alone.
    EXPECT_EQ(provider.requestCount(), 0);
}

// Two synthetic people taking turns, and a call as the meeting commands see it.
class CLIMeetingEndToEnd : public CLIEndToEnd {
protected:
    // Start of each turn in seconds, as laid down by the latest call of conversation(). It is
    // emptied and filled again each time, so startList() has to be read after the conversation it
    // belongs to and before the next one is made.
    std::vector<double> starts;

    // Four turns of about 8 s, half a second apart: low, high, low, high voice (or one voice).
    QString conversation(bool twoVoices) {
        const QStringList texts{
            QStringLiteral(
                "Good morning everyone, thanks for joining the planning call today. We have a lot to "
                "cover, so let us get going with the first item on the list."),
            QStringLiteral(
                "Happy to be here. I have looked at the numbers from last quarter, and they are better "
                "than we expected, especially in the north region."),
            QStringLiteral(
                "Great, then let us start with the budget and the hiring plan. I would like to know how "
                "many people we can bring on before the summer.")};
        std::vector<float> all;
        starts.clear();
        for (int turn = 0; turn < 4; ++turn) {
            // Odd turns get the high voice. There are three texts for four turns, so turn 3 speaks
            // the text of turn 0 again, in the other voice; the words can't be what tells the
            // speakers apart.
            const bool high = twoVoices && turn % 2 == 1;
            const auto speech = talvoren::testing::spoken(
                texts[turn % 3], high ? QStringLiteral("en+f4") : QStringLiteral("en-us"), high ? 85 : 25);
            // Taken before the turn is added, as samples divided by 16000. If turn 0 has 128000
            // samples, turn 1 starts at (128000 + 8000) / 16000 = 8.5 s.
            starts.push_back(double(all.size()) / 16000);
            all.insert(all.end(), speech.begin(), speech.end());
            // 8000 zero samples are half a second of silence at 16 kHz.
            all.insert(all.end(), 8000, 0.0f);
        }
        // Two file names, so that a test can have both versions at the same time.
        return writeAudio(twoVoices ? QStringLiteral("two.wav") : QStringLiteral("one.wav"), all);
    }
    QString startList() const {
        QStringList parts;
        // Written with three decimals and a point, whatever the locale, in the comma-separated
        // form that --starts expects: for example 0.000,8.500.
        for (double s : starts)
            parts << QString::number(s, 'f', 3);
        return parts.join(',');
    }
};

TEST_F(CLIMeetingEndToEnd, DiarizeTellsVoicesApart) {
    const QString two = conversation(true);
    // Kept in a variable because the second conversation made further down overwrites the start
    // times.
    const QString list = startList();
    Result r = run({"--diarize", two, "--starts", list});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    // Numbered in the order of first appearance, so the first speaker is 0. The alternating turns
    // give 0 1 0 1.
    EXPECT_EQ(r.lines.last(), QStringLiteral("speakers: 0 1 0 1"));

    r = run({"--diarize", two, "--starts", list, "--dist"});
    // A table with a row and a column for each of the four turns takes the place of the speakers
    // line. It begins with 0.00, the distance of the first turn to itself.
    ASSERT_EQ(r.lines.size(), 4) << r.output().toStdString();
    EXPECT_TRUE(r.lines[0].startsWith(QStringLiteral(" 0.00 "))) << r.lines[0].toStdString();
    EXPECT_EQ(r.lines[1].split(' ', Qt::SkipEmptyParts).size(), 4);

    // The x is not a number and is dropped, leaving starts at 0 and 0.3. The first stretch then
    // lasts only 0.3 s and the second one runs to the end of the audio, which gives two lines.
    r = run({"--diarize", two, "--starts", "0,x,0.3", "--dump"});
    ASSERT_EQ(r.lines.size(), 2) << r.output().toStdString();
    EXPECT_EQ(r.lines[0], QStringLiteral("F nil")); // 0.3 s is too short to print
    EXPECT_EQ(r.lines[1].split(' ').size(), 25);

    // The items of a braced list are evaluated from left to right, so conversation(false) has
    // filled in the new start times by the time startList() reads them. With one voice in all
    // turns the answer is a sentence and not a row of equal numbers.
    EXPECT_EQ(
        run({"--diarize", conversation(false), "--starts", startList(), "--ends", "8,17,26,35"}).lines.last(),
        QStringLiteral("speakers: one voice"));

    // Refused are starts that go backwards, a start beyond the end of the audio, fewer ends than
    // starts, and a negative start.
    for (const QStringList& refused :
         {QStringList{"--starts", "5,2"}, QStringList{"--starts", "0,999"},
          QStringList{"--starts", "0,5", "--ends", "4"}, QStringList{"--starts", "-1,5"}}) {
        r = run(QStringList{"--diarize", two} + refused);
        EXPECT_EQ(r.exitCode, 1) << refused.join(' ').toStdString();
    }
}

// Follows one meeting through its life: recorded from two tracks, kept on disk, given a voice's
// name, and written again with another template. Each step works on what the one before it stored,
// so their order can't be changed.
TEST_F(CLIMeetingEndToEnd, MeetingTeachVoicesAndRewrite) {
    const QString them = conversation(true);
    const QString you = writeAudio(
        QStringLiteral("you.wav"),
        talvoren::testing::spoken(QStringLiteral("Thanks everyone, I am taking notes for the team today."),
                                  QStringLiteral("en-us"), 40));
    // One handler answers every kind of request, because a single run asks for transcripts,
    // clean-up, notes and messages. It tells them apart by the path and by how the system message
    // begins, so rewording those openings in the program means adapting it here.
    provider.setHandler([](const FakeHttpServer::Request& request) {
        // Both tracks get the same answer with times counted from zero. That is why the transcript
        // shows the same sentence at 00:00 for You and for Them.
        if (request.path.endsWith(QLatin1String("/audio/transcriptions")))
            return Response::json(QJsonObject{
                {"text", "Hello there."},
                {"segments",
                 QJsonArray{QJsonObject{{"start", 0.0}, {"end", 2.0}, {"text", " Hello there."}}}},
                {"words", QJsonArray{QJsonObject{{"word", "Hello"}, {"start", 0.1}},
                                     QJsonObject{{"word", "there"}, {"start", 0.6}}}}});
        const auto [system, prompt] = chatMessages(request);
        if (system.startsWith(QLatin1String("You read the start"))) return chatAnswer(QStringLiteral("{}"));
        // Hands the text back unchanged, so that the transcript in the output is still the one
        // given above.
        if (system.startsWith(QLatin1String("You clean up"))) return chatAnswer(prompt);
        // Has to come before the more general "You write" below, which would match this opening as
        // well and answer with the wrong notes.
        if (system.startsWith(QLatin1String("You write 1-on-1")))
            return chatAnswer(QStringLiteral("# Catch-up\n## Summary\nFine."));
        if (system.startsWith(QLatin1String("You write")))
            return chatAnswer(QStringLiteral("# Budget review\n## Summary\nAll agreed."));
        // All that is left, which here are the follow-up email and the Slack summary; hence the
        // same text under both headings.
        return chatAnswer(QStringLiteral("Hi all, thanks."));
    });
    // The meeting has to stay on disk after this run, since the teaching and rewriting below look
    // for it there.
    Result r =
        run({"--meeting", "--you", you, "--them", them, "--provider", "custom", "--actions", "--keep"});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    // The first line names the provider the run uses.
    EXPECT_TRUE(timed(r.lines[1], QStringLiteral("meeting [ready, "), QStringLiteral("] Budget review")))
        << r.output().toStdString();
    EXPECT_EQ(r.lines.mid(2, 3),
              (QStringList{"--- transcript ---", "[00:00] You: Hello there.", "[00:00] Them: Hello there."}));
    EXPECT_TRUE(
        r.output().contains(QStringLiteral("--- notes ---\n## Summary\nAll agreed.\n--- Follow-up email "
                                           "---\nHi all, thanks.\n--- Slack summary ---\nHi all, thanks.")))
        << r.output().toStdString();
    EXPECT_EQ(r.lines.last(), QStringLiteral("--- renamed speakers: [\"You\", \"Them\"]"));
    const QStringList folders =
        QDir(home.filePath(".local/share/Talvoren/Meetings")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    // The folder name starts with a fixed mark and goes on with a part that changes from run to
    // run, so it is looked up and not written down here.
    EXPECT_TRUE(folders.first().startsWith("cli-test-"));
    EXPECT_TRUE(
        QFile::exists(home.filePath(".local/share/Talvoren/Meetings/" + folders.first() + "/meeting.json")));

    // The name that reads is given; the piece that does not is said, and fails the run.
    r = run({"--teach-voices", "Them = Greta, nonsense", "--provider", "custom"});
    EXPECT_EQ(r.exitCode, 1) << r.output().toStdString();
    EXPECT_EQ(r.lines.last(), QStringLiteral("Budget review: voices [\"Greta\"] · known: [\"Greta\"]"));
    EXPECT_EQ(r.errors,
              QStringList{"skipped \"nonsense\": write a label and a new name, like Speaker 1=Ana"});
    // A blank label is refused and the stored meeting stays as it was.
    QFile stored(home.filePath(".local/share/Talvoren/Meetings/" + folders.first() + "/meeting.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Read after Greta was stored, so the comparison below is about the blank label alone.
    const QByteArray before = stored.readAll();
    stored.close();
    // There is a name but no label before the equals sign, apart from a space. The piece is
    // trimmed before it is quoted in the message, so it appears as "=Zed".
    r = run({"--teach-voices", " =Zed", "--provider", "custom"});
    EXPECT_EQ(r.exitCode, 1) << r.output().toStdString();
    EXPECT_TRUE(r.errors.join('\n').contains(QStringLiteral("skipped \"=Zed\""))) << r.output().toStdString();
    EXPECT_EQ(r.lines.last(), QStringLiteral("Budget review: voices [\"Greta\"] · known: [\"Greta\"]"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before);
    stored.close();

    // The title is found by a part of it and without regard to letter case: budget matches Budget
    // review.
    r = run({"--rewrite", "budget", "--template", "oneOnOne", "--provider", "custom"});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    // The reply for the 1-on-1 opening proves that the template reached the prompt. Any other
    // template would have brought back the budget notes.
    EXPECT_TRUE(timed(r.lines[1], QStringLiteral("[1-on-1, "), QStringLiteral("] # Catch-up")))
        << r.output().toStdString();
    EXPECT_EQ(r.lines.mid(2), (QStringList{"## Summary", "Fine."}));

    // What names no meeting or no template is said on the error stream, each in its own words, and
    // fails the run; nothing is written.
    const struct {
        QStringList args;
        QString error;
    } refusals[] = {
        {{"--teach-voices", "A=B", "--in", "no such title"},
         "error: no meeting's title holds \u201cno such title\u201d"},
        {{"--rewrite", "no such title", "--template", "general"},
         "error: no ready meeting's title holds \u201cno such title\u201d"},
        {{"--rewrite", "budget", "--template", "weekly"},
         "error: no template is named \u201cweekly\u201d: general, sales, interview, oneOnOne, standup, "
         "lecture"},
        {{"--rewrite", "budget"},
         "error: --rewrite needs --template: general, sales, interview, oneOnOne, standup, lecture"},
    };
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Read again, because the rewrite above may have changed the file on purpose. The copy from
    // before it would no longer be the right reference.
    const QByteArray written = stored.readAll();
    stored.close();
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.args.join(' ').toStdString());
        r = run(refusal.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.lines, QStringList());
        EXPECT_EQ(r.errors, QStringList{refusal.error});
    }
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Compared once after the four refusals, as a change made by any of them would remain in the
    // file.
    EXPECT_EQ(stored.readAll(), written);
}

} // namespace
} // namespace talvoren

namespace talvoren {
namespace {

// The speech-engine commands, with the model hub on 127.0.0.1.
class CLISpeechEngines : public CLIEndToEnd {
protected:
    // Belongs to the single test, so its files and its list of requests start out empty each time.
    ModelHubServer hub;

    Result runWithHub(const QStringList& args) {
        // Points the download code at the local hub. HF_TOKEN is set along with it, so the run
        // doesn't depend on one from the developer's own shell.
        return run(
            args, {{QStringLiteral("HF_ENDPOINT"), hub.endpoint()}, {QStringLiteral("HF_TOKEN"), QString()}});
    }
    // Where the program keeps its speech models below the private home. Tests use it both to check
    // what was installed and to put a model in place beforehand.
    QString dataFolder() const { return home.filePath(QStringLiteral(".local/share/Talvoren/Models")); }
};

TEST_F(CLISpeechEngines, ModelsAreListedInPlainTextOrder) {
    provider.reply(
        "GET", QStringLiteral("/models"),
        Response::json(QJsonObject{
            {QStringLiteral("data"), QJsonArray{QJsonObject{{"id", "b-model"}}, QJsonObject{{"id", "Zeta"}},
                                                QJsonObject{{"id", "alpha"}}}}}));
    const Result r =
        run({QStringLiteral("--models"), QStringLiteral("--provider"), QStringLiteral("custom")});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    ASSERT_EQ(r.lines.size(), 4) << r.output().toStdString();
    EXPECT_TRUE(r.lines[0].startsWith(QStringLiteral("provider: "))) << r.lines[0].toStdString();
    // Ordered by character code and not alphabetically: the capital Z (5A) comes before the small
    // a (61). The service sent b-model first, so this is neither its order nor one that ignores
    // letter case.
    EXPECT_EQ(r.lines.mid(1), (QStringList{"Zeta", "alpha", "b-model"}));

    // The same request is now refused, and the run has to report that with status 1 instead of
    // showing an empty list.
    provider.reply("GET", QStringLiteral("/models"),
                   Response::json(R"({"error":{"message":"Invalid API key"}})", 401));
    const Result refused =
        run({QStringLiteral("--models"), QStringLiteral("--provider"), QStringLiteral("custom")});
    EXPECT_EQ(refused.exitCode, 1);
    ASSERT_FALSE(refused.errors.isEmpty()) << refused.output().toStdString();
    EXPECT_TRUE(refused.errors.last().startsWith(QStringLiteral("error: ")))
        << refused.output().toStdString();
}

TEST_F(CLISpeechEngines, IndicDownloadPrintsEachTensStepOnceThenWhereItLives) {
    const QString repo = QStringLiteral("/ai4bharat/indic-conformer-600m-multilingual/resolve/main/");
    // The files come from the program's own list, so the hub always offers what the download will
    // ask for. A name missing here would end the download with an error.
    for (const auto& row : IndicSpeech::files()) {
        ModelHubServer::File file;
        file.body = QByteArray("contents of ") + row.name;
        hub.put(repo + row.name, file);
    }
    const Result r = runWithHub({QStringLiteral("--indic-download")});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    ASSERT_GE(r.lines.size(), 2) << r.output().toStdString();
    EXPECT_EQ(r.lines.last(),
              QStringLiteral("\u2713 installed at ") + dataFolder() + QStringLiteral("/IndicConformer"));
    EXPECT_EQ(r.lines[r.lines.size() - 2], QStringLiteral("100%"));
    QSet<int> tens;
    static const QRegularExpression percent(QStringLiteral("^(\\d+)%$"));
    // Every line but the last must be a percentage. The last one, which tells the place, was
    // checked above and is left out.
    for (const QString& line : r.lines.mid(0, r.lines.size() - 1)) {
        const auto m = percent.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // Whole-number division puts 30 to 39 into step 3, so 31% followed by 38% would count as
        // printed twice. 100% makes a step of its own, 10.
        EXPECT_FALSE(tens.contains(m.captured(1).toInt() / 10)) << "printed twice: " << line.toStdString();
        tens.insert(m.captured(1).toInt() / 10);
    }

    // Installed: no request, only the final step and the place.
    const qsizetype asked = hub.requests().size();
    const Result again = runWithHub({QStringLiteral("--indic-download")});
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.lines.last(), r.lines.last());
    EXPECT_EQ(hub.requests().size(), asked);
}

TEST_F(CLISpeechEngines, IndicWithoutTheModelEndsWithTheRecognisersError) {
    // A proper take, so that the absent model is the only thing that can go wrong.
    const QString take = writeAudio(QStringLiteral("take.wav"), talvoren::testing::tone(1.0, 300, 0.3f));
    const Result r = run({QStringLiteral("--indic"), take});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lines.isEmpty()) << r.output().toStdString();
    EXPECT_EQ(r.errors, QStringList{"error: The Indian-languages speech model isn't downloaded"});
}

#ifdef TALVOREN_HAVE_ONNXRUNTIME
TEST_F(CLISpeechEngines, IndicRunsTheAudioOfAFolderOrOneFile) {
    const QString model = dataFolder() + QStringLiteral("/IndicConformer");
    // The tiny model is written to the folder where the program looks for the real one, so no
    // download is needed. In all the checks below it yields xyz, whatever the audio.
    ASSERT_TRUE(TinyModels::Indic::writeData(model));
    const QString error = TinyModels::Indic::makeModels(model, TinyModels::Indic::table({5, 6, 7}));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString folder = home.filePath(QStringLiteral("takes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<float> tone = talvoren::testing::tone(1.0, 300, 0.3f);
    // Written to the home folder first and then copied, so the folder holds only what the test
    // puts there. The hidden file is there to show that a leading dot doesn't exclude it.
    for (const char* name : {"a.wav", ".e.wav"})
        ASSERT_TRUE(QFile::copy(writeAudio(QString::fromLatin1(name), tone),
                                folder + QLatin1Char('/') + QString::fromLatin1(name)));
    QFile m4a(folder + QStringLiteral("/d.m4a"));
    ASSERT_TRUE(m4a.open(QIODevice::WriteOnly));
    // Encoded with the program's own recorder, which gives a real M4A file and so checks that the
    // format is decoded and not just accepted by name.
    m4a.write(AudioRecorder::m4a(tone));
    m4a.close();
    // Neither is read: the letter case of the extension counts, and MP3 is not taken.
    writeFile(QStringLiteral("takes/b.M4A"), "not audio");
    writeFile(QStringLiteral("takes/c.mp3"), "not audio");
    const QString results = folder + QStringLiteral("/indic-results.json");

    // The ids also show the order, by character code: the dot (2E) comes before the letters. The
    // limit of 1 therefore picks the hidden file, and the value 2.5 is ignored and limits nothing.
    const struct {
        const char* name;
        QStringList options;
        QStringList ids;
    } cases[] = {
        {"every matching file, hidden ones too, by path", {}, {".e.wav", "a.wav", "d.m4a"}},
        {"a limit", {QStringLiteral("--limit"), QStringLiteral("1")}, {".e.wav"}},
        {"a limit that is no whole number",
         {QStringLiteral("--limit"), QStringLiteral("2.5")},
         {".e.wav", "a.wav", "d.m4a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(QStringList{QStringLiteral("--indic"), folder} + c.options);
        ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
        // Two lines even with three files: the first file is reported as 1 of the total, and the
        // summary follows.
        ASSERT_EQ(r.lines.size(), 2) << r.output().toStdString();
        EXPECT_TRUE(timed(r.lines[0], QStringLiteral("1/%1 ").arg(c.ids.size()), QStringLiteral(": xyz")));
        EXPECT_TRUE(timed(r.lines[1], QStringLiteral("median "), QStringLiteral(" \u00b7 wrote ") + results));
        QFile file(results);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The results are stored in the folder that is being read. They don't turn up as an input
        // in the next case, as their extension isn't one of those taken.
        const QJsonArray written = QJsonDocument::fromJson(file.readAll()).array();
        QStringList ids;
        for (const QJsonValue& v : written) {
            ids << v[QStringLiteral("id")].toString();
            EXPECT_EQ(v[QStringLiteral("output")].toString(), QStringLiteral("xyz"));
            EXPECT_TRUE(v[QStringLiteral("ms")].isDouble());
        }
        EXPECT_EQ(ids, c.ids);
    }

    // One file: its line, and nothing written.
    QFile::remove(results);
    const Result one = run({QStringLiteral("--indic"), folder + QStringLiteral("/a.wav")});
    ASSERT_EQ(one.exitCode, 0) << one.output().toStdString();
    ASSERT_EQ(one.lines.size(), 1);
    EXPECT_TRUE(timed(one.lines[0], QStringLiteral("1/1 "), QStringLiteral(": xyz")));
    EXPECT_FALSE(QFile::exists(results));

    // A language the recogniser lacks ends the run before anything is written.
    const Result other =
        run({QStringLiteral("--indic"), folder, QStringLiteral("--lang"), QStringLiteral("xx")});
    EXPECT_EQ(other.exitCode, 1);
    ASSERT_FALSE(other.errors.isEmpty()) << other.output().toStdString();
    EXPECT_TRUE(
        other.errors.last().startsWith(QStringLiteral("error: The Indian-languages model doesn't support ")))
        << other.output().toStdString();
    EXPECT_FALSE(QFile::exists(results));
}

TEST_F(CLISpeechEngines, WhisperLocalFetchesOnceAndTranscribesEachFile) {
    using namespace TinyModels::Whisper;
    QTemporaryDir staging;
    // A tiny model whose answer is fixed: each pair names a token and the one that follows it.
    // After <|notimestamps|> it goes through we, are and going and then ends, which gives "we are
    // going" for any audio.
    const QString error =
        TinyModels::Whisper::make(staging.path(), table({{"<|startoftranscript|>", "<|en|>"},
                                                         {"<|notimestamps|>", " we"},
                                                         {" we", " are"},
                                                         {" are", " going"},
                                                         {" going", "<|endoftext|>"}}));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (const QString& f : WhisperModel::files()) {
        QFile file(staging.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ModelHubServer::File served;
        served.body = file.readAll();
        // The hub offers the .onnx files through its large storage and the others through the
        // small one, so a single download goes through both ways of serving.
        served.storage = f.endsWith(QStringLiteral(".onnx")) ? ModelHubServer::Storage::large
                                                             : ModelHubServer::Storage::small;
        hub.put(QStringLiteral("/onnx-community/whisper-large-v3-turbo/resolve/main/") + f, served);
    }
    const QString a = writeAudio(QStringLiteral("a.wav"), talvoren::testing::tone(1.0, 300, 0.3f));
    const QString b = writeAudio(QStringLiteral("b.wav"), talvoren::testing::tone(0.5, 500, 0.3f));

    // The two commas in a row leave an empty entry between the paths. It is skipped: two files are
    // transcribed, and no error is printed for a third.
    const Result r = runWithHub({QStringLiteral("--whisper-local"), a + QStringLiteral(",,") + b,
                                 QStringLiteral("--vocab"), QStringLiteral("Walk, Going"),
                                 QStringLiteral("--lang"), QStringLiteral("en")});
    ASSERT_EQ(r.exitCode, 0) << r.output().toStdString();
    // The number of download lines before this one isn't fixed, so the ready line is searched for
    // and the positions below are counted from it.
    const qsizetype ready =
        r.lines.indexOf(QRegularExpression(QStringLiteral("^model ready \\[\\d+ ms\\]$")));
    // At least 1, so that there is a line before it to look at. It also fails with -1, which means
    // that the line wasn't found.
    ASSERT_GE(ready, 1) << r.output().toStdString();
    EXPECT_EQ(r.lines[ready - 1], QStringLiteral("download 100%"));
    for (const QString& line : r.lines.mid(0, ready))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^download \\d+%$")).match(line).hasMatch())
            << line.toStdString();
    // The second word reaches the fix without its leading space.
    const QString fixed = QStringLiteral("  with vocabulary fix: ") +
                          VocabularyFix::apply(QStringLiteral("we are going"), {"Walk", "Going"});
    // The lines up to and including the ready line are ready + 1, and each of the two files adds
    // its text and its fixed text: ready + 1 + 4.
    ASSERT_EQ(r.lines.size(), ready + 5) << r.output().toStdString();
    for (int file = 0; file < 2; ++file) {
        // Two lines for each file, so the first has ready + 1 and ready + 2, and the second ready
        // + 3 and ready + 4.
        EXPECT_TRUE(timed(r.lines[ready + 1 + 2 * file], QStringLiteral("whisper-local ["),
                          QStringLiteral("]: we are going")));
        EXPECT_EQ(r.lines[ready + 2 + 2 * file], fixed);
    }

    // Present: one report of the whole, no request; without --vocab no fix line.
    const qsizetype asked = hub.requests().size();
    const Result again = runWithHub({QStringLiteral("--whisper-local"), a});
    ASSERT_EQ(again.exitCode, 0) << again.output().toStdString();
    // The download line, the ready line and one text. No vocabulary was given this time, so the
    // line with the fix is absent.
    ASSERT_EQ(again.lines.size(), 3) << again.output().toStdString();
    EXPECT_EQ(again.lines[0], QStringLiteral("download 100%"));
    EXPECT_TRUE(timed(again.lines[2], QStringLiteral("whisper-local ["), QStringLiteral("]: we are going")));
    EXPECT_EQ(hub.requests().size(), asked);
}
#endif

} // namespace
} // namespace talvoren
