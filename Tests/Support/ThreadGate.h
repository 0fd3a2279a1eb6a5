#pragma once
// Holds a worker at a chosen point until the test lets it go, so a test can act while the
// worker is known to stand there.
#include <condition_variable>
#include <mutex>

namespace tarnwick::test {

struct ThreadGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false, released = false;
    // On the worker: says it is here, then waits to be let go.
    void arriveAndWait() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    void waitForArrival() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return arrived; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

} // namespace tarnwick::test
