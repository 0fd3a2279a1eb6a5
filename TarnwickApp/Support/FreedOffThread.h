#pragma once
#include <memory>
#include <utility>

namespace tarnwick {

// Shares a large value (a site's map, its document list) whose last holder is often a view on
// the window's thread: freeing a site of many thousand pages takes that thread tens or hundreds
// of milliseconds, so the value is freed on a thread of its own, whoever drops it last.
struct FreedOffThread {
    // Runs `free` on a new thread (on the calling thread when none can be made).
    static void run(void (*free)(const void*), const void* value);

    // The shared pointer's deleter; std::get_deleter finds it.
    template <typename T>
    struct Deleter {
        void operator()(const T* value) const {
            run([](const void* held) { delete static_cast<const T*>(held); }, value);
        }
    };

    template <typename T>
    static std::shared_ptr<const T> share(T value) {
        return std::shared_ptr<const T>(new T(std::move(value)), Deleter<T>());
    }
};

} // namespace tarnwick
