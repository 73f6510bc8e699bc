// The files a person names to the real executable: audio it reads, files it writes, and what it
// says when it cannot.
#include "CLIEndToEnd.h"

#include "support/MeasuredRun.h"
#include "support/ModelHubServer.h"
#include "support/NotFiles.h"
#include "support/TinyModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {
namespace {

// Standard output without the line a --provider run starts with.
QStringList outputOf(QStringList lines) {
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("provider: ")); });
    return lines;
}

class NamedFiles : public CLIEndToEnd {
protected:
    NamedFiles() { setPreference(QStringLiteral("onboarded"), QStringLiteral("true")); }

    // `bytes` long, `head` first and a hole after it that takes no room on the disk.
    QString sparse(const QString& name, const QByteArray& head, qint64 bytes) {
        const QString path = home.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(head);
        EXPECT_TRUE(file.resize(bytes));
        return path;
    }

    // Every writer to a path a person names, and how it is asked to write there.
    struct Writer {
        const char* name;
        const char* inside; // the file a command writes into the named folder; none: the path is the file
        std::function<QStringList(const QString&)> args;
        bool app = false;
    };
    std::vector<Writer> namedWriters(const QString& take) const {
        return {
            {"--screen-text", nullptr,
             [](const QString& p) {
                 return QStringList{"--screen-text", p};
             }},
            {"--mic-test --save", nullptr,
             [](const QString& p) {
                 return QStringList{"--mic-test", "0.1", "--save", p};
             }},
            {"--render-pill", nullptr,
             [](const QString& p) {
                 return QStringList{"--render-pill", p};
             }},
            {"--render-stats", nullptr,
             [](const QString& p) {
                 return QStringList{"--render-stats", p};
             }},
            {"--render-onboarding", nullptr,
             [](const QString& p) {
                 return QStringList{"--render-onboarding", p};
             }},
            {"--render-onboarding-steps", "setup-0.png",
             [](const QString& folder) {
                 return QStringList{"--render-onboarding-steps", folder};
             }},
            {"--indic", "indic-results.json",
             [](const QString& folder) {
                 return QStringList{"--indic", folder};
             }},
            {"--open-page --snapshot", nullptr,
             [](const QString& p) {
                 return QStringList{"--open-page", "home", "--snapshot", p};
             },
             true},
            {"--dictate-files --out", nullptr,
             [take](const QString& p) {
                 return QStringList{"--dictate-files", take, "--out", p};
             },
             true},
        };
    }

    ModelHubServer hub;
    // Every model download goes to the hub on 127.0.0.1.
    QMap<QString, QString> hubEnvironment() const {
        return {{QStringLiteral("HF_ENDPOINT"), hub.endpoint()}, {QStringLiteral("HF_TOKEN"), QString()}};
    }
};

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow and quarantine come on top.
constexpr qint64 mostKiB = 1024 * 1024;
#else
constexpr qint64 mostKiB = 256 * 1024;
#endif

// Every reader of an audio file is bounded by what a recording is: a file whose header says it
// plays for most of a day, and one that pads half a second of sound out to 2 GB, are each refused
// with the reason at once, without memory for what they claim; nothing of them is uploaded.
TEST_F(NamedFiles, EveryAudioReaderIsBoundedByWhatARecordingIs) {
    constexpr qint64 twoGB = qint64(2) << 30;
    const QString honest = sparse(QStringLiteral("honest.wav"),
                                  talvoren::testing::wavHeader(16000, 1, quint32(twoGB - 44)), twoGB);
    const QString padded =
        sparse(QStringLiteral("padded.wav"), talvoren::testing::wavHeader(16000, 1, 16000), twoGB);
    const QString shortSide = writeAudio(QStringLiteral("you.wav"), talvoren::testing::tone(1.0, 300, 0.3f));
    struct Reader {
        const char* name;
        std::function<QStringList(const QString&)> args;
        enum { take, meeting, upload } kind;
    };
    const Reader readers[] = {
        {"--transcribe",
         [](const QString& f) {
             return QStringList{"--transcribe", f, "--provider", "custom"};
         },
         Reader::take},
        {"--file",
         [](const QString& f) {
             return QStringList{"--provider", "custom", "--file", f};
         },
         Reader::upload},
        {"--preview",
         [](const QString& f) {
             return QStringList{"--preview", f, "--lang", "en"};
         },
         Reader::take},
        {"--stream-test",
         [](const QString& f) {
             return QStringList{"--stream-test", f, "--provider", "custom"};
         },
         Reader::take},
        {"--indic",
         [](const QString& f) {
             return QStringList{"--indic", f};
         },
         Reader::take},
        {"--voice-sense",
         [](const QString& f) {
             return QStringList{"--voice-sense", f};
         },
         Reader::take},
#ifdef TALVOREN_HAVE_ONNXRUNTIME
        {"--whisper-local",
         [](const QString& f) {
             return QStringList{"--whisper-local", f};
         },
         Reader::take},
#endif
        {"--meeting",
         [&](const QString& f) {
             return QStringList{"--meeting", "--you", shortSide, "--them", f, "--provider", "custom"};
         },
         Reader::meeting},
        {"--diarize",
         [](const QString& f) {
             return QStringList{"--diarize", f, "--starts", "0,1"};
         },
         Reader::meeting},
        // The app's own file run: nothing is dictated, and no result is written.
        {"--dictate-files",
         [&](const QString& f) {
             return QStringList{"--dictate-files", f, "--out", home.filePath(QStringLiteral("result.txt"))};
         },
         Reader::take},
    };
    for (const QString& file : {honest, padded})
        for (const Reader& reader : readers) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(reader.name, QFileInfo(file).fileName()).toStdString());
            const QString why =
                reader.kind == Reader::upload
                    ? QStringLiteral("uploaded: it\u2019s larger than 24 MB, the most a provider takes")
                : file == padded ? QStringLiteral("read: it\u2019s damaged: 64 MB in a row hold no audio")
                : reader.kind == Reader::take
                    ? QStringLiteral("read: it\u2019s longer than 20 minutes, the longest a take can be")
                    : QStringLiteral("read: it\u2019s longer than 12 hours, the longest a meeting can be");
            const talvoren::testing::MeasuredRun r =
                talvoren::testing::runMeasured(binary(), reader.args(file), environment(hubEnvironment()),
                                               home.path(), talvoren::testing::scaled(20000));
            EXPECT_TRUE(r.finished) << "still reading at the deadline";
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(outputOf(linesOf(r.out)), QStringList());
            QStringList errors = linesOf(r.err);
            // The app, with no tray on the tests' display, shows its window there, which cannot be
            // raised on it.
            errors.removeAll(QStringLiteral("This plugin does not support raise()"));
            EXPECT_EQ(
                errors,
                QStringList{
                    QStringLiteral("error: The file \u201c%1\u201d couldn\u2019t be %2").arg(file, why)});
            EXPECT_LT(r.peakKiB, mostKiB);
        }
    EXPECT_EQ(provider.requestCount(), 0);
    EXPECT_EQ(hub.requests(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("result.txt"))));
    // A meeting whose track was refused leaves no meeting behind.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral(".local/share/Talvoren/Meetings")))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// Every writer to a path a person names writes a file there, or a new one: a pipe, a device, a
// socket or a folder in its place is refused with the reason and a failed run, before the work,
// and is left as it was. The app itself refuses to start for its own outputs.
TEST_F(NamedFiles, EveryNamedOutputTakesOnlyAFile) {
    const QString take = writeAudio(QStringLiteral("take.wav"), talvoren::testing::tone(0.5, 300, 0.3f));
    const std::vector<Writer> writers = namedWriters(take);
    int n = 0;
    for (const talvoren::testing::NotAFile& kind : talvoren::testing::notFiles)
        for (const Writer& writer : writers) {
            SCOPED_TRACE(QStringLiteral("%1 at %2")
                             .arg(QLatin1String(kind.name), QLatin1String(writer.name))
                             .toStdString());
            const QString folder = home.filePath(QStringLiteral("out%1").arg(++n));
            ASSERT_TRUE(QDir().mkdir(folder));
            // A folder of takes for the one that reads its audio from the folder it writes into.
            ASSERT_TRUE(QFile::copy(take, folder + QStringLiteral("/a.wav")));
            const QString target =
                folder + QLatin1Char('/') + QLatin1String(writer.inside ? writer.inside : "out");
            const talvoren::testing::Planted planted(target, kind.type);
            ASSERT_TRUE(planted.made());
            const Result r =
                run(writer.args(writer.inside ? folder : target), {}, writer.app ? 30000 : 120000);
            EXPECT_EQ(r.exitCode, 1) << r.output().toStdString();
            EXPECT_EQ(r.lines, QStringList());
            EXPECT_EQ(r.errors, QStringList{QStringLiteral("%1Couldn't save %2: it isn't a regular file")
                                                .arg(writer.app ? QStringLiteral("talvoren: ")
                                                                : QStringLiteral("error: "),
                                                     target)});
            EXPECT_TRUE(planted.intact());
        }
}

// A path a person names may be a link to their file: a symbolic link stays a link and the file it
// names gets what was written, and a file of two names (a hard link) is written in place, so both
// names keep the one file with the new bytes. The run succeeds as it would on a plain file.
TEST_F(NamedFiles, EveryNamedOutputWritesThroughALinkToTheUsersFile) {
    const QString take = writeAudio(QStringLiteral("take.wav"), talvoren::testing::tone(0.5, 300, 0.3f));
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    // The recogniser's results are written only once it has heard the folder.
    const QString model = home.filePath(QStringLiteral(".local/share/Talvoren/Models/IndicConformer"));
    ASSERT_TRUE(TinyModels::Indic::writeData(model));
    ASSERT_EQ(TinyModels::Indic::makeModels(model, TinyModels::Indic::table({5, 6, 7})), QString());
#endif
    const QByteArray old = "the user's file as it was\n";
    int n = 0;
    for (const char* kind : {"a symbolic link", "a hard link"})
        for (const Writer& writer : namedWriters(take)) {
#ifndef TALVOREN_HAVE_ONNXRUNTIME
            if (QLatin1String(writer.name) == QLatin1String("--indic")) continue;
#endif
            SCOPED_TRACE(QStringLiteral("%1 at %2")
                             .arg(QLatin1String(kind), QLatin1String(writer.name))
                             .toStdString());
            const QString folder = home.filePath(QStringLiteral("linked%1").arg(++n));
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_TRUE(QFile::copy(take, folder + QStringLiteral("/a.wav")));
            const QString named =
                folder + QLatin1Char('/') + QLatin1String(writer.inside ? writer.inside : "out");
            // The user's own file, elsewhere.
            const QString users = home.filePath(QStringLiteral("kept%1").arg(n));
            {
                QFile f(users);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(old);
            }
            const bool symbolic = QLatin1String(kind) == QLatin1String("a symbolic link");
            const QByteArray from = QFile::encodeName(users), to = QFile::encodeName(named);
            ASSERT_EQ(symbolic ? ::symlink(from.constData(), to.constData())
                               : ::link(from.constData(), to.constData()),
                      0);
            struct stat before {};
            ASSERT_EQ(::stat(from.constData(), &before), 0);

            const auto changed = [&] {
                QFile f(users);
                return f.open(QIODevice::ReadOnly) && f.readAll() != old;
            };
            if (writer.app) {
                // The app stays once it has written, as it does for a person.
                QProcess app;
                start(app, writer.args(named));
                EXPECT_TRUE(talvoren::testing::waitFor(changed, 60000))
                    << app.readAllStandardError().toStdString();
                if (app.state() != QProcess::NotRunning) {
                    app.terminate();
                    app.waitForFinished(talvoren::testing::scaled(30000));
                }
                EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
            } else {
                const Result r = run(writer.args(writer.inside ? folder : named));
                EXPECT_EQ(r.exitCode, 0) << r.output().toStdString();
            }
            struct stat link {
            }, file{};
            ASSERT_EQ(::lstat(to.constData(), &link), 0) << "the named path is gone";
            ASSERT_EQ(::stat(from.constData(), &file), 0) << "the user's file is gone";
            if (symbolic) {
                EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced";
            } else {
                EXPECT_EQ(link.st_ino, file.st_ino) << "one name got a file of its own";
                EXPECT_EQ(file.st_ino, before.st_ino) << "both names got a new file";
                EXPECT_EQ(file.st_nlink, 2u);
            }
            QFile written(users);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            const QByteArray bytes = written.readAll();
            EXPECT_NE(bytes, old) << "the user's file was left as it was";
            EXPECT_FALSE(bytes.isEmpty());
        }
}

// Every failure ends the run with a status that says so and its own message on standard error;
// standard output keeps only what the command put out. One kind of refusal has one wording,
// whichever command reads the file.
TEST_F(NamedFiles, EveryFailureIsSaidOnTheErrorStreamAndFailsTheRun) {
    const QString empty = home.filePath(QStringLiteral("no audio"));
    ASSERT_TRUE(QDir().mkdir(empty));
    writeFile(QStringLiteral("no audio/notes.txt"), "not a recording");
    const QString missing = home.filePath(QStringLiteral("missing.wav"));
    const QString notRegular = QStringLiteral(
        "error: The file \u201c/dev/zero\u201d couldn\u2019t be read: it isn\u2019t a regular file");
    const struct {
        const char* name;
        QStringList args;
        QStringList errors;
    } failures[] = {
        {"audio from a device to transcribe", {"--transcribe", "/dev/zero"}, {notRegular}},
        {"audio from a device to upload", {"--provider", "custom", "--file", "/dev/zero"}, {notRegular}},
        {"audio from a device to analyse", {"--voice-sense", "/dev/zero"}, {notRegular}},
        {"a meeting to rewrite that is not there",
         {"--rewrite", "Quarterly", "--template", "general"},
         {"error: no ready meeting's title holds \u201cQuarterly\u201d"}},
        {"a meeting to name voices in that is not there",
         {"--teach-voices", "Speaker 1=Ana", "--in", "Quarterly"},
         {"error: no meeting's title holds \u201cQuarterly\u201d"}},
        {"no test meeting to name voices in",
         {"--teach-voices", "Speaker 1=Ana"},
         {"error: no test meeting (run --meeting --keep first)"}},
        {"a folder with no audio",
         {"--indic", empty},
         {"error: " + empty + " holds no audio files (.wav or .m4a)"}},
        // Looked at before any model is fetched.
        {"a missing file to hear on the device",
         {"--whisper-local", missing},
         {"error: The file \u201c" + missing + "\u201d couldn\u2019t be read: No such file or directory"}},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        const Result r = run(f.args, hubEnvironment());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(outputOf(r.lines), QStringList());
        EXPECT_EQ(r.errors, f.errors);
    }
    EXPECT_FALSE(QFileInfo::exists(empty + QStringLiteral("/indic-results.json")));
    EXPECT_EQ(hub.requests(), QStringList());
    EXPECT_EQ(provider.requestCount(), 0);
}

// A live meeting whose processing failed shows what it has on standard output, says why on
// standard error and fails the run.
TEST_F(NamedFiles, ALiveMeetingThatFailedFailsTheRun) {
    // A quiet microphone and a quiet call: nothing is heard.
    const Result r =
        run({QStringLiteral("--meeting-live"), QStringLiteral("1"), QStringLiteral("--discard")});
    EXPECT_EQ(r.exitCode, 1) << r.output().toStdString();
    ASSERT_FALSE(r.lines.isEmpty());
    EXPECT_TRUE(std::any_of(r.lines.begin(), r.lines.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("meeting [failed, "));
    })) << r.output().toStdString();
    EXPECT_FALSE(std::any_of(r.lines.begin(), r.lines.end(),
                             [](const QString& line) { return line.startsWith(QLatin1String("error: ")); }));
    EXPECT_EQ(r.errors.filter(QRegularExpression(QStringLiteral("^error: "))),
              QStringList{QStringLiteral("error: No speech was recorded")});
}

} // namespace
} // namespace talvoren
