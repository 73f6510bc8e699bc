/*
 * Checks that a cancel reaches copies of a token but not a separately made one, wakes a waiting
 * thread, and runs a callback once, provided its registration object is still alive.
 */
#include "platform/Cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace talvoren;
using namespace std::chrono_literals;

TEST(CancellationTest, CopiesShareOneFlagAndFreshTokensDoNot) {
    const CancellationToken token;
    const CancellationToken copy = token;
    const CancellationToken other;
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_FALSE(other.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), Cancelled);
    EXPECT_NO_THROW(other.throwIfCancelled());
}

TEST(CancellationTest, WaitEndsAsSoonAsAnotherThreadCancels) {
    const CancellationToken token;
    // The cancel may land before the wait starts; wait must return false in that order too.
    std::thread canceller([token] { token.cancel(); });
    // An hour-long wait that returns at all proves the cancel woke it.
    EXPECT_FALSE(token.wait(1h));
    canceller.join();
    EXPECT_TRUE(CancellationToken().wait(0ms));
}

TEST(CancellationTest, CallbacksRunOnceWhileRegistered) {
    const CancellationToken token;
    std::atomic<int> kept = 0;
    std::atomic<int> dropped = 0;
    auto registration = token.onCancel([&] { ++kept; });
    {
        // The handle dies at the closing brace, before the cancel, which unregisters its callback,
        // so dropped stays 0.
        auto gone = token.onCancel([&] { ++dropped; });
    }
    token.cancel();
    token.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    // Registering on a cancelled token runs the callback at once.
    int late = 0;
    auto afterwards = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}
