/*
 * Pins down when a continuation attached with Async::then runs, on which thread, and how the
 * returned future ends. A table crosses the moment the source future ends with the moment the
 * context object dies, and one parameterised test plays each row through in fixed stages: prepare
 * the source, attach, destroy or finish, then wait. A second test covers the order of state
 * changes around the attaching call, and chaining.
 */
#include "platform/Async.h"

#include "support/WaitFor.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace talvoren;
using talvoren::testing::waitFor;

namespace {

// When the source future ends, seen from the attaching call: before it with a result, after it
// from a second thread, or before it with an exception.
enum class Source { finishedBefore, finishesOnAnotherThread, threwBefore };
// destroyedBeforeFinishing removes the context while the job is still pending;
// destroyedBeforeTheLoop removes it once the job is done but before this thread has processed
// events.
enum class Context { kept, destroyedBeforeFinishing, destroyedBeforeTheLoop };

struct Case {
    const char* name;
    Source source;
    Context context;
    bool runs;     // the continuation runs, once
    bool canceled; // the returned future ends canceled
    bool threw;    // the returned future carries the job's exception
};

// In these rows a continuation that does not run always means a canceled result: the returned
// future must end either way, or its waiters would hang.
const Case cases[] = {
    {"AlreadyFinished", Source::finishedBefore, Context::kept, true, false, false},
    {"FinishesLaterOnAnotherThread", Source::finishesOnAnotherThread, Context::kept, true, false, false},
    {"AlreadyFinishedContextGone", Source::finishedBefore, Context::destroyedBeforeTheLoop, false, true,
     false},
    {"FinishesLaterContextGone", Source::finishesOnAnotherThread, Context::destroyedBeforeTheLoop, false,
     true, false},
    {"ContextGoneBeforeItFinishes", Source::finishesOnAnotherThread, Context::destroyedBeforeFinishing, false,
     true, false},
    {"JobThrew", Source::threwBefore, Context::kept, false, true, true},
};

class AsyncThen : public ::testing::TestWithParam<Case> {};

TEST_P(AsyncThen, NeverRunsInsideTheAttachingCall) {
    const Case& c = GetParam();
    QPromise<int> promise;
    QFuture<int> source = promise.future();
    promise.start();
    if (c.source == Source::finishedBefore) {
        promise.addResult(7);
        promise.finish();
    } else if (c.source == Source::threwBefore) {
        promise.setException(std::make_exception_ptr(std::runtime_error("refused")));
        promise.finish();
    }

    // Held by pointer so that the row can destroy it at its chosen stage.
    auto context = std::make_unique<QObject>();
    // Still true while Async::then is on the stack, so a continuation called from inside it would
    // record that in ranInside.
    bool attaching = true;
    std::atomic<int> runs = 0;
    bool ranInside = false;
    QThread* ranOn = nullptr;
    std::optional<int> seen;
    QFuture<int> result = Async::then(source, context.get(), [&](int value) {
        ++runs;
        ranInside = attaching;
        ranOn = QThread::currentThread();
        seen = value;
        return value * 2;
    });
    attaching = false;
    EXPECT_EQ(runs, 0) << "ran inside the attaching call";

    if (c.context == Context::destroyedBeforeFinishing) context.reset();
    std::thread finisher;
    if (c.source == Source::finishesOnAnotherThread) {
        finisher = std::thread([&promise] {
            promise.addResult(7);
            promise.finish();
        });
    }
    // The join comes first so that the job has surely finished while the context was alive. What
    // was posted to the context is then still undelivered when it is destroyed.
    if (c.context == Context::destroyedBeforeTheLoop) {
        if (finisher.joinable()) finisher.join();
        context.reset();
    }
    // An expectation, not an assertion: returning here with the finisher still joinable would end
    // the whole process in the std::thread destructor.
    EXPECT_TRUE(waitFor([&] { return result.isFinished(); }, 5000)) << "the returned future never ended";
    if (finisher.joinable()) finisher.join();
    // A continuation posted late still gets its chance before we count.
    QCoreApplication::processEvents();

    EXPECT_FALSE(ranInside);
    EXPECT_EQ(runs, c.runs ? 1 : 0);
    // The source's 7 must arrive unchanged, on the thread that attached, and come back doubled as
    // 14. Without a run there is no result to ask for.
    if (c.runs) {
        EXPECT_EQ(ranOn, QThread::currentThread());
        EXPECT_EQ(seen, 7);
        EXPECT_EQ(result.result(), 14);
    }
    // Qt counts a future that holds an exception as canceled, so the JobThrew row expects both;
    // waitForFinished then rethrows the exception.
    EXPECT_EQ(result.isCanceled(), c.canceled);
    if (c.threw) {
        EXPECT_THROW(result.waitForFinished(), std::runtime_error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AsyncThen, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// What the starting call sets after attaching is what the answer then replaces, even for a pool
// job quicker than the attaching call.
TEST(AsyncThenOrder, StateSetAfterAttachingComesBeforeTheAnswer) {
    QObject context;
    QStringList states;
    QFuture<void> job = QtConcurrent::run([] {});
    // Makes the job finished before attaching, the case in which an immediate call would put
    // "answered" first.
    job.waitForFinished();
    QFuture<void> done = Async::then(job, &context, [&] { states << QStringLiteral("answered"); });
    states << QStringLiteral("checking");
    ASSERT_TRUE(waitFor([&] { return done.isFinished(); }, 5000));
    EXPECT_EQ(states, (QStringList{QStringLiteral("checking"), QStringLiteral("answered")}));

    // A void future chains, and a continuation returning a future unwraps.
    auto nested = Async::then(QtFuture::makeReadyFuture(), &context, [] {
                      return QtConcurrent::run([] { return 3; });
                  }).unwrap();
    // unwrap turns the future of a future into a plain one, which ends only when the inner pool
    // job has ended as well.
    EXPECT_TRUE(waitFor([&] { return nested.isFinished(); }, 5000));
    EXPECT_FALSE(nested.isCanceled());
}

} // namespace
