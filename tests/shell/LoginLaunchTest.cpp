/*
 * Checks that a launch counts as made at login only with the flag set and one of the two numbers
 * small.
 */
#include "shell/LoginLaunch.h"

#include <gtest/gtest.h>

using namespace talvoren;

namespace {

TEST(LoginLaunch, launchAtLoginNeedsTheEntryAndAFreshBootOrSession) {
    EXPECT_FALSE(LoginLaunch::launchedAtLogin(false, 10, 10));
    EXPECT_TRUE(LoginLaunch::launchedAtLogin(true, 179, std::nullopt));
    EXPECT_TRUE(LoginLaunch::launchedAtLogin(true, 5000, 60));
    // 180 is already too much, while 179 above still passes.
    EXPECT_FALSE(LoginLaunch::launchedAtLogin(true, 5000, 180));
    EXPECT_FALSE(LoginLaunch::launchedAtLogin(true, 5000, std::nullopt));
}

} // namespace
