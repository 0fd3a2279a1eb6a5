#pragma once
#include <ctime>

namespace tarnwick::test {

// CPU time this thread has used, in milliseconds: what the main thread itself spends, which
// other processes on a loaded machine do not inflate the way they inflate the wall clock.
inline double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace tarnwick::test
