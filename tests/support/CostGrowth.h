#pragma once

#include <algorithm>
#include <ctime>
#include <functional>

namespace talvoren::testing {

// CPU time the calling thread spends in work(), in milliseconds: what the code under test costs,
// whatever else the machine is doing and however slow the build is.
inline double threadCpuMs(const std::function<void()>& work) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
}

// How many times more CPU work(large) costs than work(small). Code whose cost follows its input
// grows by about large / small; code that grows with the square by its square. The small size is
// timed three times and its cheapest run kept, so one preempted run does not halve the figure,
// and a floor of a millisecond keeps a cost too small to time from dividing by nothing.
inline double costGrowth(const std::function<void(int)>& work, int small, int large) {
    double smallMs = 1e300;
    for (int i = 0; i < 3; ++i)
        smallMs = std::min(smallMs, threadCpuMs([&] { work(small); }));
    const double largeMs = threadCpuMs([&] { work(large); });
    return largeMs / std::max(smallMs, 1.0);
}

} // namespace talvoren::testing
