#include "TarnwickApp/Support/FreedOffThread.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Says on which thread it was freed.
struct FreeRecord {
    std::mutex mutex;
    std::atomic<bool> freed = false;
    std::thread::id thread;
};

struct Probe {
    std::shared_ptr<FreeRecord> record;
    Probe(std::shared_ptr<FreeRecord> record) : record(std::move(record)) {}
    Probe(Probe&& other) noexcept = default;
    ~Probe() {
        if (!record) return;  // moved from
        std::lock_guard lock(record->mutex);
        record->thread = std::this_thread::get_id();
        record->freed = true;
    }
};

// However the last holder lets go (the only one, the last of several, on another thread), the
// value is freed, and never on the thread that let go of it: that is often the window's.
TEST(FreedOffThread, AValueIsFreedOffTheThreadThatDropsItLast) {
    struct Case {
        std::string name;
        std::function<std::thread::id(std::shared_ptr<const Probe>)> drop;  // gives the dropping thread
    } cases[] = {
        {"its only holder, here",
         [](std::shared_ptr<const Probe> value) {
             value.reset();
             return std::this_thread::get_id();
         }},
        {"the last of two holders, here",
         [](std::shared_ptr<const Probe> value) {
             auto copy = value;
             value.reset();
             copy.reset();
             return std::this_thread::get_id();
         }},
        {"a worker",
         [](std::shared_ptr<const Probe> value) {
             std::thread::id dropper;
             std::thread([&] {
                 dropper = std::this_thread::get_id();
                 value.reset();
             }).join();
             return dropper;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<FreeRecord>();
        auto shared = FreedOffThread::share(Probe(record));
        EXPECT_EQ(shared->record, record);
        EXPECT_FALSE(record->freed);
        const std::thread::id dropper = c.drop(std::move(shared));
        ASSERT_TRUE(runMainLoopUntil([&] { return record->freed.load(); }, std::chrono::seconds(60)));
        std::lock_guard lock(record->mutex);
        EXPECT_NE(record->thread, dropper);
    }
}

} // namespace
