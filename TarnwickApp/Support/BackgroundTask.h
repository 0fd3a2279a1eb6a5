#pragma once
#include <glib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include <sigc++/connection.h>

namespace tarnwick {

// Blocking work off the main thread, with its result handed back to the main context.
struct BackgroundTask {
    // Queues `job` to run on `context`'s thread as an idle source. Unlike
    // g_main_context_invoke, never runs the job on the calling thread, whoever owns the context.
    static void post(GMainContext* context, std::function<void()> job, int priority = G_PRIORITY_DEFAULT);

    // Runs `work` on a new worker thread, then `deliver(result)` on `context`'s thread.
    template <typename Work, typename Deliver>
    static void run(GMainContext* context, Work work, Deliver deliver) {
        using Result = std::invoke_result_t<Work&>;
        ++underWay_;
        ++working_;
        g_main_context_ref(context);
        std::thread([context, work = std::move(work), deliver = std::move(deliver)]() mutable {
            auto result = std::make_shared<Result>(work());
            auto sharedDeliver = std::make_shared<Deliver>(std::move(deliver));
            post(context, [sharedDeliver, result] {
                (*sharedDeliver)(std::move(*result));
                --underWay_;
            });
            --working_;
            g_main_context_unref(context);
        }).detach();
    }

    // Tasks of `run` in this process whose result has not been handed back yet. Once none is
    // left, every result a store dropped as stale has come back and been dropped: tests wait for
    // this to show that such a result never lands.
    static int underWay() { return underWay_.load(); }
    // Tasks of `run` in this process whose work has not finished and queued its result yet:
    // once none is left, every result under way waits for its context's loop.
    static int working() { return working_.load(); }

    // The same, but `deliver` runs only while its owner lives: `alive` is the owner's token,
    // dropped when the owner goes.
    template <typename Work, typename Deliver>
    static void runWhileAlive(GMainContext* context, std::weak_ptr<bool> alive, Work work, Deliver deliver) {
        run(context, std::move(work), [alive = std::move(alive), deliver = std::move(deliver)](auto result) mutable {
            if (alive.lock()) deliver(std::move(result));
        });
    }

private:
    inline static std::atomic<int> underWay_ = 0;
    inline static std::atomic<int> working_ = 0;
};

// One slot for one kind of task: starting a task cancels the one before it, and a result is
// applied only while its ticket is still the current one.
class TaskSlot {
public:
    using Ticket = std::uint64_t;

    Ticket start() {
        cancel();
        active_ = true;
        return generation_;
    }
    void cancel() {
        timer_.disconnect();
        ++generation_;
        active_ = false;
    }
    bool isCurrent(Ticket ticket) const { return active_ && ticket == generation_; }
    // The task of `ticket` has delivered; the slot is free unless a newer task holds it.
    void finish(Ticket ticket) {
        if (isCurrent(ticket)) active_ = false;
    }
    bool isActive() const { return active_; }
    // A delay before the task's work, cancelled with the task.
    void setTimer(sigc::connection timer) { timer_ = timer; }

private:
    Ticket generation_ = 0;
    bool active_ = false;
    sigc::connection timer_;
};

} // namespace tarnwick
