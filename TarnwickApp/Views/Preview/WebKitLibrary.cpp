#include "TarnwickApp/Views/Preview/WebKitLibrary.h"

#include "TarnwickApp/Support/BackgroundTask.h"

#include <dlfcn.h>
#include <glib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace tarnwick {

namespace {

// Set before `main` by the forwarding functions; read-only after.
constinit const char* runTimeFileName = nullptr;
std::once_flag loadOnce;
constinit void* handle = nullptr;
constinit std::atomic<bool> tried{false};
std::string loadFailure;

void load() {
    std::call_once(loadOnce, [] {
        // Kept to itself: nothing else may bind to the engine's symbols through this handle.
        handle = dlopen(runTimeFileName, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            loadFailure = reason ? reason : runTimeFileName;
        }
        tried.store(true, std::memory_order_release);
    });
}

// Runs `job` on the main thread's loop once it is idle, as the web view was made before the
// engine was loaded at run time.
void postIdle(std::function<void()> job) {
    BackgroundTask::post(g_main_context_default(), std::move(job), G_PRIORITY_DEFAULT_IDLE);
}

} // namespace

void WebKitLibrary::loadAtRunTime(const char* fileName) { runTimeFileName = fileName; }

bool WebKitLibrary::isLoaded() { return !runTimeFileName || tried.load(std::memory_order_acquire); }

std::optional<std::string> WebKitLibrary::failure() {
    if (!runTimeFileName || !tried.load(std::memory_order_acquire) || handle) return std::nullopt;
    return loadFailure;
}

void WebKitLibrary::whenLoaded(std::function<void()> then) {
    if (isLoaded()) {
        postIdle(std::move(then));
        return;
    }
    // Detached: a process that ends meanwhile waits for the loader at exit, not for this thread.
    std::thread([then = std::move(then)]() mutable {
        load();
        postIdle(std::move(then));
    }).detach();
}

void* WebKitLibrary::function(const char* name) {
    load();
    if (!handle) g_error("The web preview's engine (%s) could not be loaded: %s", runTimeFileName, loadFailure.c_str());
    void* found = dlsym(handle, name);
    if (!found) g_error("The web preview's engine (%s) has no function %s", runTimeFileName, name);
    return found;
}

} // namespace tarnwick
