/*
 * Checks how the texts of chunks transcribed while recording are joined with the text of the audio
 * left over, the tail, into one transcript, or into none when something fails. The chunks come in
 * as futures, and the tail's transcription and the language check are callbacks, so a test decides
 * what each answers and sees what it was given. One test runs a table of finished chunks; the
 * other holds a chunk open to see what happens to work still under way.
 */
#include "dictation/ChunkAssembly.h"

#include "support/TestAudio.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace talvoren {
namespace {

QFuture<QString> heard(const QString& text) {
    return QtFuture::makeReadyFuture(text);
}

// The exception is stored and the promise finished before it goes out of scope, so the future
// comes back finished and rethrows when its result is asked for.
QFuture<QString> failed() {
    QPromise<QString> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error("connection reset")));
    promise.finish();
    return promise.future();
}

ProviderEndpoint model() {
    ProviderEndpoint endpoint;
    endpoint.transcriptionModel = QStringLiteral("m");
    return endpoint;
}

const Samples silence(16000, 0.0f);
const Samples voiced = talvoren::testing::tone(1.0, 220, 0.4f);

// An expected value of nullopt means no transcript at all, while an empty string means a
// transcript without words. tailSent is judged apart from it: a row that gives up may still have
// sent its tail.
struct Case {
    const char* name;
    QList<QFuture<QString>> chunks;
    Samples tail;
    QString tailText;      // what the tail transcription answers; "!" throws
    QString foreignMarker; // a text containing it looks foreign
    std::optional<QString> expected;
    bool tailSent;
};

// Blank chunks drop out and outer spaces and tabs go before the join with single spaces: "one", "
// " and " two\t" give "one two". A line break at a chunk's end stays, so "Dear Sam,\n" and
// "thanks" keep it, followed by the joining space.
TEST(ChunkAssemblyTest, JoinsChunksAndTailOrGivesUp) {
    const Case cases[] = {
        {"silent tail is not sent",
         {heard("first part."), heard("second part.")},
         silence,
         "x",
         "",
         "first part. second part.",
         false},
        {"voiced tail comes last", {heard("one"), heard("two")}, voiced, "three", "", "one two three", true},
        {"blank chunk leaves no double space",
         {heard("one"), heard("   "), heard(" two\t")},
         silence,
         "",
         "",
         "one two",
         false},
        {"line breaks inside are kept",
         {heard("Dear Sam,\n"), heard("thanks")},
         silence,
         "",
         "",
         "Dear Sam,\n thanks",
         false},
        {"every chunk silent gives an empty transcript", {heard(""), heard(" ")}, silence, "", "", "", false},
        {"a failed chunk gives up", {heard("one"), failed()}, voiced, "three", "", std::nullopt, true},
        {"a failed tail gives up", {heard("one")}, voiced, "!", "", std::nullopt, true},
        {"a foreign tail gives up", {heard("one")}, voiced, "bonjour à tous", "bonjour", std::nullopt, true},
        {"a foreign chunk gives up",
         {heard("bonjour"), heard("two")},
         silence,
         "",
         "bonjour",
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> tailRequests = 0;
        QStringList vocabularySeen;
        const ChunkAssembly::Inputs inputs{model(), {QStringLiteral("Talvoren")}, {QStringLiteral("en")}};
        const auto result = ChunkAssembly::assemble(
            c.chunks, c.tail, inputs,
            [&](const Samples&, const ProviderEndpoint&, const QStringList& vocabulary,
                const CancellationToken&) {
                ++tailRequests;
                vocabularySeen = vocabulary;
                if (c.tailText == QLatin1String("!")) throw std::runtime_error("timed out");
                return c.tailText;
            },
            [&](const QString& text, const QStringList& hints) {
                EXPECT_EQ(hints, QStringList{QStringLiteral("en")});
                // Every string contains the empty string, so without the first check a row with no
                // marker would find all its texts foreign.
                return !c.foreignMarker.isEmpty() && text.contains(c.foreignMarker);
            });
        EXPECT_EQ(tailRequests > 0, c.tailSent);
        if (c.tailSent) {
            EXPECT_EQ(vocabularySeen, QStringList{QStringLiteral("Talvoren")});
        }
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (!result) continue;
        EXPECT_EQ(result->text, *c.expected);
        // The count is the chunks plus one, even if the silent tail was never sent: two chunks
        // give "m (×3 streamed)".
        EXPECT_EQ(result->engine, QStringLiteral("m (\u00d7%1 streamed)").arg(c.chunks.size() + 1));
        EXPECT_FALSE(result->language.has_value());
    }
}

TEST(ChunkAssemblyTest, AFailedChunkStopsTheTailAndLeavesLaterChunksUnawaited) {
    QPromise<QString> third;
    third.start();
    std::atomic<bool> tailCancelled = false;
    const QList<QFuture<QString>> chunks{heard("one"), failed(), third.future()};
    const ChunkAssembly::Inputs inputs{model(), {}, {}};

    QFuture<std::optional<Transcript>> work = QtConcurrent::run([&] {
        return ChunkAssembly::assemble(
            chunks, voiced, inputs,
            [&](const Samples&, const ProviderEndpoint&, const QStringList&,
                const CancellationToken& cancel) {
                // A slow upload that only ends when it is cancelled.
                while (!cancel.isCancelled())
                    cancel.wait(std::chrono::milliseconds(5));
                tailCancelled = true;
                throw Cancelled();
                // Never reached, but it gives the lambda its QString return type; a body that only
                // throws would return void.
                return QString();
            },
            [](const QString&, const QStringList&) { return false; });
    });
    // The third chunk never finishes: the answer must come without it.
    EXPECT_EQ(work.result(), std::nullopt);
    // The flag is read right after the result, so assemble may not return before the cancelled
    // tail has stopped.
    EXPECT_TRUE(tailCancelled);
    third.finish();
}

} // namespace
} // namespace talvoren
