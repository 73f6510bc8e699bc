// Every store the app reads from its own folders, against files that are damaged or hostile: a
// file cut short, junk, JSON of the wrong types, one past the store's ceiling, a pipe and a link to
// an endless device. Each reader runs in a child with a deadline: it must return, read nothing,
// stay within bounded memory, and leave the file exactly as it was, where it was or set aside
// beside it.
#include "commitments/AgentInbox.h"
#include "commitments/Commitments.h"
#include "dictation/FailedStore.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/DamageNotices.h"
#include "platform/linux/IniPreferences.h"
#include "settings/Diagnostics.h"
#include "settings/HistoryStore.h"
#include "shell/ScratchpadStore.h"
#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/WhisperModel.h"
#endif
#include "support/InChild.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {
namespace {

constexpr qint64 mib = 1024 * 1024;
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate);

enum class Hostile { truncated, junk, wrongTypes, tooLarge, pipe, endlessLink };

const char* nameOf(Hostile kind) {
    switch (kind) {
    case Hostile::truncated:
        return "cut short";
    case Hostile::junk:
        return "junk";
    case Hostile::wrongTypes:
        return "wrong types";
    case Hostile::tooLarge:
        return "past the ceiling";
    case Hostile::pipe:
        return "a pipe";
    case Hostile::endlessLink:
        return "a link to /dev/zero";
    }
    return "";
}

enum class Shape { array, object, ini, lines };

struct Reader {
    const char* name;
    QString file; // below the data folder
    Shape shape;
    qint64 ceiling;
    // Reads the store of the data folder; true when it read nothing from the file.
    std::function<bool(const QString& root)> readsNothing;
    // Files the store needs beside the hostile one.
    std::function<void(const QString& root)> beside = {};
};

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // As the app makes them, so that making a store's file private changes nothing here.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Puts the hostile file at `path`.
void plant(const QString& path, Shape shape, Hostile kind, qint64 ceiling) {
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Hostile::truncated:
        write(path, shape == Shape::array    ? QByteArray(R"([{"id":"5B0E6C3A-2F)")
                    : shape == Shape::object ? QByteArray(R"({"id":"2026-03-05T14-30-00Z","ti)")
                    : shape == Shape::ini    ? QByteArray("[General]\ncustomTheme=\"{\\\"id\\\":\\\"5B")
                                             : QByteArray(R"({"date":"2026-03-05T14:30:00Z","app)"));
        break;
    case Hostile::junk: {
        QByteArray junk(64 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 131 + i / 7) & 0xff);
        write(path, junk);
        break;
    }
    case Hostile::wrongTypes:
        write(path, shape == Shape::array ? QByteArray(R"([{"id":1,"date":true,"text":[],"appName":{}}])")
                    : shape == Shape::object
                        ? QByteArray(R"({"id":[],"title":5,"people":"x","items":{},"date":"x"})")
                    : shape == Shape::ini ? QByteArray("[General]\ncustomTheme=@Variant(\\0\\0\\0\\x7f)\n")
                                          : QByteArray(R"({"date":5,"app":[],"words":"many"})"
                                                       "\n"));
        break;
    case Hostile::tooLarge: {
        // Sparse: the size is the ceiling's, the disk holds next to nothing.
        write(path, shape == Shape::array ? "[" : "{");
        ASSERT_EQ(::truncate(native.constData(), off_t(ceiling + 1)), 0);
        break;
    }
    case Hostile::pipe:
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        break;
    case Hostile::endlessLink:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    }
}

// Where a store sets a file it could not read aside: "name.json" as "name.unreadable.json".
QString setAside(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".unreadable.") +
           info.suffix();
}

// What the file is: its kind, identity, size, time and (when small) bytes, without following a link.
QByteArray fingerprint(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return "missing";
    QByteArray out = QByteArray::number(st.st_mode) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' ' +
                     QByteArray::number(qint64(st.st_size)) + ' ' +
                     QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                     QByteArray::number(qint64(st.st_mtim.tv_nsec));
    if (S_ISLNK(st.st_mode)) out += ' ' + QFile::encodeName(QFile::symLinkTarget(path));
    if (S_ISREG(st.st_mode) && st.st_size < mib) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            out += ' ' + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }
    return out;
}

QByteArray failedRecord() {
    const double reference = double(now.toMSecsSinceEpoch()) / 1000.0 - 978'307'200.0;
    return QByteArrayLiteral(R"({"appName":"Notes","bundleID":"notes","mode":"dictation","date":)") +
           QByteArray::number(reference, 'f', 0) + R"(,"audioSHA256":"00"})";
}

const QList<Reader>& readers() {
    static const QList<Reader> table{
        {"history", QStringLiteral("history.json"), Shape::array, HistoryStore::maxFileBytes,
         [](const QString& root) { return HistoryStore(root).items().isEmpty(); }},
        {"failed take record", QStringLiteral("Failed/last.json"), Shape::object, mib,
         [](const QString& root) { return !FailedStore::load(root + QStringLiteral("/Failed"), now); }},
        {"failed take audio", QStringLiteral("Failed/last.wav"), Shape::object, 256 * mib,
         [](const QString& root) { return !FailedStore::load(root + QStringLiteral("/Failed"), now); },
         [](const QString& root) { write(root + QStringLiteral("/Failed/last.json"), failedRecord()); }},
        {"meeting", QStringLiteral("Meetings/2026-03-05T14-30-00Z/meeting.json"), Shape::object,
         MeetingStore::maxRecordBytes,
         [](const QString& root) {
             return MeetingStore(root + QStringLiteral("/Meetings")).meetings().isEmpty();
         }},
        {"voices", QStringLiteral("voices.json"), Shape::object, VoiceStore::maxFileBytes,
         [](const QString& root) {
             return VoiceStore(root + QStringLiteral("/voices.json")).book().people.isEmpty();
         }},
        {"scratchpad", QStringLiteral("Scratchpad.json"), Shape::array, ScratchpadStore::maxFileBytes,
         [](const QString& root) { return ScratchpadStore(root).notes().isEmpty(); }},
        {"commitments", QStringLiteral("commitments.json"), Shape::object, 32 * mib,
         [](const QString& root) {
             return !Commitments::current({}, root + QStringLiteral("/commitments.json")).model;
         }},
        {"agent inbox", QStringLiteral("agent-inbox.json"), Shape::array, 64 * mib,
         [](const QString& root) {
             return AgentInbox::load(root + QStringLiteral("/agent-inbox.json")).isEmpty();
         }},
        {"trace log", QStringLiteral("logs/dictations.jsonl"), Shape::lines, Diagnostics::maxFileBytes,
         [](const QString& root) {
             return Diagnostics::recent(root + QStringLiteral("/logs"), 10).isEmpty();
         }},
        // QSettings reads text it cannot parse as keys of its own: what matters there is that it
        // returns, and reads nothing from a file it must refuse.
        {"settings", QStringLiteral("Talvoren.conf"), Shape::ini, IniPreferences::maxFileBytes,
         [](const QString& root) {
             return IniPreferences(root + QStringLiteral("/Talvoren.conf")).allKeys().isEmpty();
         }},
#ifdef TALVOREN_HAVE_ONNXRUNTIME // the on-device model, and its reader, come with ONNX Runtime
        {"speech model tokenizer", QStringLiteral("Models/tokenizer.json"), Shape::object, 64 * mib,
         [](const QString& root) {
             try {
                 WhisperTokenizer tokenizer(root + QStringLiteral("/Models/tokenizer.json"));
             } catch (const std::exception&) {
                 return true;
             }
             return false;
         }},
#endif
    };
    return table;
}

TEST(HostileFiles, EveryStoreReaderReturnsBoundedAndLeavesTheFile) {
    for (const Reader& reader : readers()) {
        for (const Hostile kind : {Hostile::truncated, Hostile::junk, Hostile::wrongTypes, Hostile::tooLarge,
                                   Hostile::pipe, Hostile::endlessLink}) {
            SCOPED_TRACE(std::string(reader.name) + ", " + nameOf(kind));
            QTemporaryDir dir;
            const QString root = dir.path();
            const QString path = root + QLatin1Char('/') + reader.file;
            if (reader.beside) reader.beside(root);
            plant(path, reader.shape, kind, reader.ceiling);
            const QByteArray before = fingerprint(path);

            const testing::ChildRun run =
                testing::inChild([&] { return reader.readsNothing(root) ? 0 : 1; }, 60000);

            const bool lenient =
                reader.shape == Shape::ini &&
                (kind == Hostile::truncated || kind == Hostile::junk || kind == Hostile::wrongTypes);
            EXPECT_NE(run.code, -1) << "the reader did not return";
            if (!lenient) {
                EXPECT_EQ(run.code, 0) << "the reader took something from the file";
            }
            // Beyond what the child shares with this process: no file's worth of memory.
            EXPECT_LT(run.grownKiB(), 48 * 1024) << "peak " << run.peakKiB << " KiB";
            if (fingerprint(path) == "missing")
                EXPECT_EQ(fingerprint(setAside(path)), before) << "moved, but not as it was";
            else
                EXPECT_EQ(fingerprint(path), before);
        }
    }
}

// A store that sets a file of the user's aside, or leaves it unread, says so once a run: what could
// not be read, and where the file is kept.
TEST(HostileFiles, ADamagedStoreIsToldOnceNamingWhereTheFileIsKept) {
    const struct {
        const char* name;
        QString file;
        Shape shape;
        qint64 ceiling;
        QString kept; // what the sentence names, below the data folder
        std::function<void(const QString& root)> load;
        std::function<void(const QString& root)> beside = {};
    } rows[] = {
        {"history", QStringLiteral("history.json"), Shape::array, HistoryStore::maxFileBytes,
         QStringLiteral("history.unreadable.json"), [](const QString& root) { HistoryStore store(root); }},
        {"meeting", QStringLiteral("Meetings/2026-03-05T14-30-00Z/meeting.json"), Shape::object,
         MeetingStore::maxRecordBytes, QStringLiteral("Meetings/2026-03-05T14-30-00Z"),
         [](const QString& root) { MeetingStore store(root + QStringLiteral("/Meetings")); }},
        {"failed take record", QStringLiteral("Failed/last.json"), Shape::object, mib,
         QStringLiteral("Failed/last.unreadable.wav"),
         [](const QString& root) { FailedStore::load(root + QStringLiteral("/Failed"), now); },
         [](const QString& root) {
             write(root + QStringLiteral("/Failed/last.wav"), QByteArray(96 * 1024, 'v'));
         }},
        {"scratchpad", QStringLiteral("Scratchpad.json"), Shape::array, ScratchpadStore::maxFileBytes,
         QStringLiteral("Scratchpad.unreadable.json"),
         [](const QString& root) { ScratchpadStore store(root); }},
        {"settings", QStringLiteral("Talvoren.conf"), Shape::ini, IniPreferences::maxFileBytes,
         QStringLiteral("Talvoren.unreadable.conf"),
         [](const QString& root) { IniPreferences prefs(root + QStringLiteral("/Talvoren.conf")); }},
    };
    DamageNotices::take();
    for (const auto& row : rows)
        for (const Hostile kind : {Hostile::junk, Hostile::tooLarge}) {
            SCOPED_TRACE(std::string(row.name) + ", " + nameOf(kind));
            QTemporaryDir dir;
            const QString root = dir.filePath(QStringLiteral("Talvoren"));
            plant(root + QLatin1Char('/') + row.file, row.shape, kind, row.ceiling);
            if (row.beside) row.beside(root);
            row.load(root);
            const QStringList told = DamageNotices::take();
            ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
            EXPECT_TRUE(told.first().contains(DamageNotices::named(root + QLatin1Char('/') + row.kept)))
                << told.first().toStdString();
            // Named where it is when the user reads it.
            EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + row.kept)) << row.kept.toStdString();
            row.load(root);
            EXPECT_TRUE(DamageNotices::take().isEmpty()) << "told once";
        }
}

} // namespace
} // namespace talvoren
