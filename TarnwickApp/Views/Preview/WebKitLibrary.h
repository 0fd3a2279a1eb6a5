#pragma once
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// The web engine, as far as the preview needs to know whether it can be called yet. The
// application loads it at run time: linked in, it alone cost some 40 ms of the start before the
// window's first frame, which needs none of it. Programs linked against it directly (the tests,
// the benchmarks) have it from the start.
class WebKitLibrary {
public:
    // The application's calls into the engine go through functions that load it by this file
    // name; they say so before `main`.
    static void loadAtRunTime(const char* fileName);

    // True once the engine can be called without loading it first (it may have failed to load).
    static bool isLoaded();
    // Why the engine could not be loaded, once it was tried.
    static std::optional<std::string> failure();

    // Runs `then` on the main thread's loop once the engine is loaded or failed to load; loads it
    // on a worker meanwhile, so the window goes on drawing.
    static void whenLoaded(std::function<void()> then);

    // The engine's function `name`, for the forwarding functions. Loads the engine on the calling
    // thread first when it is not loaded yet; ends the process with the reason when the engine
    // cannot be loaded or lacks the function (an installation without its web engine).
    static void* function(const char* name);
};

} // namespace tarnwick
