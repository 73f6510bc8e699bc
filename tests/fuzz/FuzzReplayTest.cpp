// What fuzzing found stays found: every input kept for a target (its corpus and the reproducers
// of faults since mended) is read again by that target, so a reader that regresses fails here.
#include "FuzzTarget.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace talvoren {
namespace {

QStringList kept(const QString& kind, const QString& target) {
    QStringList files;
    const QDir dir(QStringLiteral(TALVOREN_FUZZ_DIR "/%1/%2").arg(kind, target));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

TEST(FuzzReplay, EveryTargetReadsEachKeptInputAgain) {
    ASSERT_FALSE(fuzz::targets().empty());
    std::set<std::string> names;
    for (const fuzz::Target& target : fuzz::targets()) {
        EXPECT_TRUE(names.insert(target.name).second) << "two targets named " << target.name;
        const QStringList corpus = kept(QStringLiteral("corpus"), QString::fromLatin1(target.name));
        // A target without seeds would start from nothing and replay nothing.
        EXPECT_FALSE(corpus.isEmpty()) << target.name << " has no corpus in fuzz/corpus";
        for (const QString& path :
             corpus + kept(QStringLiteral("reproducers"), QString::fromLatin1(target.name))) {
            SCOPED_TRACE(path.toStdString());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray input = file.readAll();
            // Named first, so that an input that crashes the binary says which it was.
            std::fprintf(stderr, "fuzz replay: %s\n", qPrintable(path));
            EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                   std::size_t(input.size())),
                      0);
        }
    }
}

} // namespace
} // namespace talvoren
