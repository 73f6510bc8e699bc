/*
 * Starts the built program as a child process and judges it by its standard output, the report
 * files it writes and the settings files it leaves behind. The fixture redirects the child's home
 * and configuration folders into a temporary directory, then the test plants a user preference
 * there, runs two evaluations and reads both settings files back. The preference has to be on disk
 * before the first run, and the files are inspected after the last.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The real executable running the evaluations in a home of its own, with no provider key, so
// everything stays on this machine.
class EvalEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir home;

    // Has to name the same folder that run() passes as XDG_CONFIG_HOME, otherwise the test and the
    // child would look at different settings.
    QString config(const QString& name) const {
        return home.filePath(QStringLiteral(".config/Talvoren/") + name);
    }
    // Creates missing parent folders, which "corpus/cases.json" needs. The file closes on return,
    // so its bytes are on disk before a child starts.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = home.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Returns standard output split at newlines, so output ending in a newline yields an empty
    // last entry. Failures use EXPECT because ASSERT needs a function returning void.
    QStringList run(const QStringList& args) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the caller's environment, so a key set in the developer's shell would
        // otherwise reach it.
        for (const char* name :
             {"TALVOREN_API_KEY", "NEBIUS_API_KEY", "TALVOREN_BENCH_RAW", "TALVOREN_INDIC"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        // XDG variables take precedence over HOME, so an inherited value would lead out of the
        // temporary directory if HOME alone were changed.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TALVOREN_REPLAY_PACE"), QStringLiteral("0"));
        process.setProcessEnvironment(environment);
        // Lets a relative argument such as "corpus" resolve inside the temporary home.
        process.setWorkingDirectory(home.path());
        process.start(QStringLiteral(TALVOREN_BINARY_PATH), args);
        // Waits up to 60 seconds; a timeout is reported as a failed expectation.
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    }
};

TEST_F(EvalEndToEnd, EvaluationsKeepTheirSettingsOutOfTheUsersPreferences) {
    // The temporary QSettings object is destroyed at the end of this statement, which writes the
    // value out before the child reads it.
    QSettings(config(QStringLiteral("Talvoren.conf")), QSettings::IniFormat)
        .setValue(QStringLiteral("outputLanguage"), QStringLiteral("French"));

    const QString cases = write(QStringLiteral("cases.json"),
                                R"([{"raw":"hello there","must":["hello"],"region":"india","writeIn":""}])");
    const QStringList grammar =
        run({QStringLiteral("--grammar-eval"), cases, QStringLiteral("--cleanup"), QStringLiteral("rules"),
             QStringLiteral("--pace"), QStringLiteral("10")});
    // The passing case itself is not listed, leaving a blank line, the tag heading, one tag, the
    // engines and the total. A case without a tag is tallied under "other".
    ASSERT_GE(grammar.size(), 5);
    EXPECT_EQ(grammar.mid(0, 3), (QStringList{"", "by tag:", "  other: 1/1"}));
    EXPECT_TRUE(grammar[3].startsWith(QStringLiteral("engines: [\"rules\": 1]  avg ")))
        << grammar[3].toStdString();
    EXPECT_EQ(grammar[4], QStringLiteral("GRAMMAR 1/1"));

    write(QStringLiteral("corpus/cases.json"),
          R"([{"id":"note","reference":"","command":"write a note","mustContain":["note"]}])");
    const QStringList bench = run({QStringLiteral("--benchmark"), QStringLiteral("corpus")});
    ASSERT_FALSE(bench.isEmpty());
    // No key and no on-device model: the command's error is its output, and the run goes on.
    EXPECT_TRUE(bench[0].startsWith(QStringLiteral("  note: 0/1 checks, WER n/a, ")))
        << bench[0].toStdString();
    // The argument was relative, but the report path is printed in full.
    EXPECT_TRUE(bench.contains(QStringLiteral("Saved ") + home.filePath(QStringLiteral("corpus/REPORT.md"))));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("corpus/results-talvoren.json"))));

    // What the runs set went to the scratch suite; the user's own values never moved.
    const QSettings user(config(QStringLiteral("Talvoren.conf")), QSettings::IniFormat);
    EXPECT_EQ(user.value(QStringLiteral("outputLanguage")).toString(), QStringLiteral("French"));
    // Tests for the key rather than its value, since even writing a default here would alter the
    // user's file.
    EXPECT_FALSE(user.contains(QStringLiteral("regionalFormat")));
    EXPECT_FALSE(user.contains(QStringLiteral("spokenLanguages")));
    const QSettings scratch(config(QStringLiteral("com.talvoren.test-run.conf")), QSettings::IniFormat);
    EXPECT_TRUE(scratch.contains(QStringLiteral("regionalFormat")));
    EXPECT_TRUE(scratch.contains(QStringLiteral("spokenLanguages")));
}

} // namespace
} // namespace talvoren
