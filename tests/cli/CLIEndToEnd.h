/*
 * Provides the fixture for running the built program as a separate process against a fake
 * provider. The constructor writes the settings into a temporary home; a test then adds files or
 * settings, scripts the provider, and calls run, or start when it wants to handle the process
 * itself. Settings, working directory and environment all derive from that one home, so they have
 * to be in place before the process starts.
 */
#pragma once

#include "support/FakeHttpServer.h"
#include "support/PrivateHome.h"
#include "support/QtPrinters.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace talvoren {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

// The real executable in a home of its own, talking to a provider on 127.0.0.1.
class CLIEndToEnd : public ::testing::Test {
protected:
    // The exit code stays -1 unless the process ends normally, so a crash or a missed deadline
    // cannot pass for success.
    struct Result {
        int exitCode = -1;
        QStringList lines;  // standard output
        QStringList errors; // standard error
        // Both, for a failure's message.
        QString output() const {
            return (lines + QStringList{QStringLiteral("--- stderr ---")} + errors).join(QLatin1Char('\n'));
        }
    };

    // Deleted with the fixture, so paths handed out by the helpers are valid only during the test.
    QTemporaryDir home;
    FakeHttpServer provider;
    // Runs in each started process before it becomes talvoren.
    std::function<void()> m_childSetup;

    // Members are built before this body runs, so the provider's URL can be written here. The
    // three model names differ, which lets a test tell from a request which one was used.
    CLIEndToEnd() {
        setPreference(QStringLiteral("provider"), QStringLiteral("groq"));
        setPreference(QStringLiteral("baseURL.custom"), provider.url());
        setPreference(QStringLiteral("transcriptionModel.custom"), QStringLiteral("whisper-test"));
        setPreference(QStringLiteral("cleanupModel.custom"), QStringLiteral("fast-test"));
        setPreference(QStringLiteral("smartModel.custom"), QStringLiteral("smart-test"));
    }

    QString configFile() const { return home.filePath(QStringLiteral(".config/Talvoren/Talvoren.conf")); }
    void setPreference(const QString& key, const QString& value) {
        // The temporary QSettings writes the file when it is destroyed at the end of this
        // statement, so a process started afterwards finds the value.
        QSettings(configFile(), QSettings::IniFormat).setValue(key, value);
    }
    QVariant preference(const QString& key) const {
        // Opens the file anew on each call, to pick up what the program has written. A missing key
        // gives an invalid QVariant.
        return QSettings(configFile(), QSettings::IniFormat).value(key);
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = home.filePath(name);
        QFile file(path);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is
        // recorded and the path is still returned.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A WAV file of the given samples, as a recorder on disk would leave it.
    QString writeAudio(const QString& name, const std::vector<float>& samples) {
        // Raw samples carry no header, so the options below have to describe them: 16000 Hz, one
        // channel, 16-bit signed. The .raw file stays in the home beside the result.
        const QString raw = writeFile(name + QStringLiteral(".raw"), talvoren::testing::floatsToPcm(samples));
        const QString path = home.filePath(name);
        // The -D option turns off dithering, which would otherwise be able to add noise to the
        // samples.
        talvoren::testing::runTool(QStringLiteral("sox"),
                                   {QStringLiteral("-D"), QStringLiteral("-t"), QStringLiteral("raw"),
                                    QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                    QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                    QStringLiteral("-e"), QStringLiteral("signed-integer"), raw, path});
        return path;
    }

    // Blocks until the process ends or the scaled deadline passes; the default is two minutes
    // before scaling. Output is read after the end, so a test that must react to a running process
    // uses start instead.
    Result run(const QStringList& args, const QMap<QString, QString>& env = {}, int deadlineMs = 120000) {
        QProcess process;
        start(process, args, env);
        Result result;
        // This is also false when the program could not be started, and that case gets the same
        // message. The result returned then has exit code -1 and no lines.
        if (!process.waitForFinished(talvoren::testing::scaled(deadlineMs))) {
            process.kill();
            ADD_FAILURE() << "talvoren " << args.join(' ').toStdString() << " did not finish";
            return result;
        }
        // QProcess gives a meaningful exit code only after a normal exit.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.lines = linesOf(process.readAllStandardOutput());
        result.errors = linesOf(process.readAllStandardError());
        return result;
    }

    static QStringList linesOf(const QByteArray& bytes) {
        QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        // Output that ends in a newline leaves an empty last piece: "a\nb\n" splits into a, b and
        // an empty string. Dropping one piece keeps real blank lines before it. Empty output
        // splits into one empty piece, so last() is valid and the list ends up empty.
        if (lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    // The environment of a run in the home, with `env` on top.
    QProcessEnvironment environment(const QMap<QString, QString>& env = {}) const {
        QProcessEnvironment environment = talvoren::testing::environmentInHome(home.path());
        // Keys and the debug switch set in the developer's shell would change the outcome, so they
        // are taken out here. The caller's values go in last and can put them back or replace the
        // pace.
        environment.remove(QStringLiteral("TALVOREN_API_KEY"));
        environment.remove(QStringLiteral("NEBIUS_API_KEY"));
        environment.remove(QStringLiteral("TALVOREN_DEBUG"));
        environment.insert(QStringLiteral("TALVOREN_REPLAY_PACE"), QStringLiteral("0"));
        for (auto it = env.begin(); it != env.end(); ++it)
            environment.insert(it.key(), it.value());
        return environment;
    }
    static QString binary() {
        // The environment variable wins over the path compiled in. The fallback applies when the
        // variable is unset, not when it is set to an empty string.
        return qEnvironmentVariable("TALVOREN_BINARY", QStringLiteral(TALVOREN_BINARY_PATH));
    }

    // Returns without waiting, and the caller must keep the process object alive. Environment,
    // working directory and child hook are set first because they take effect at launch; relative
    // paths in the arguments resolve against the home.
    void start(QProcess& process, const QStringList& args, const QMap<QString, QString>& env = {}) {
        process.setProcessEnvironment(environment(env));
        process.setWorkingDirectory(home.path());
        // The hook runs in the child between fork and exec, so it should keep to calls that are
        // allowed there and not rely on locks or memory allocation.
        if (m_childSetup) process.setChildProcessModifier(m_childSetup);
        process.start(binary(), args);
    }

    static Response chatAnswer(const QString& content) {
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                            {QStringLiteral("content"), content}};
        QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
        return Response::json(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}},
                                          {QStringLiteral("model"), QStringLiteral("smart-test")}});
    }

    // The system and user messages of a chat request.
    static std::pair<QString, QString> chatMessages(const FakeHttpServer::Request& request) {
        // Relies on the system message being first and the user message second. A message that is
        // absent gives an empty string.
        const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
        return {messages.at(0).toObject().value(QStringLiteral("content")).toString(),
                messages.at(1).toObject().value(QStringLiteral("content")).toString()};
    }
};

// Matches "<prefix><digits> ms<suffix>" and gives the text after the suffix.
inline ::testing::AssertionResult timed(const QString& line, const QString& prefix, const QString& suffix) {
    // The first group is lazy, so it ends before the first number followed by " ms" and leaves all
    // its digits to the second: "took 123 ms" splits into "took " and 123, where a greedy group
    // would take "took 12". The last group may span line breaks.
    static const QRegularExpression pattern(QStringLiteral("^(.*?)(\\d+) ms(.*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const auto match = pattern.match(line);
    // The number itself is not compared, since timings vary from run to run; the text on both
    // sides must match exactly.
    if (!match.hasMatch() || match.captured(1) != prefix || match.captured(3) != suffix)
        return ::testing::AssertionFailure() << "line: " << line.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace talvoren
